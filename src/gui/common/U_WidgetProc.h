#pragma once
// Procedures of the window layer's fields and controls: validation with the colour cue (yellow
// for a wrong value, white for a right one), date-time drop-down widths, decorative controls,
// and holding back painting of the model's windows.
#include "core/U_GenProc.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

// The main window as a widget (App->MainWindow); null without one.
QWidget* MainWidget();

void SetFieldColor(QWidget* field, const QColor& color);
QColor FieldColor(const QWidget* field);

bool ValidateFieldInt(QLineEdit* edit, int min, int max, int& value);
bool ValidateFieldIntEven(QLineEdit* edit, int min, int max, int& value);
bool ValidateFieldIp(QLineEdit* edit, QString& address);
// The same for a field that may hold an IPv4 or an IPv6 address (an interface's, a server's):
// an IPv6 text in any valid form passes, and address gets its RFC 5952 form, the one reply
// sources and the model file carry.
bool ValidateFieldHostIp(QLineEdit* edit, QString& address);
bool ValidateFileExists(QLineEdit* edit);
bool ValidateFieldsDateTime(QComboBox* start, QComboBox* end);

// The width a drop-down list needs to show any date-time text whole (the widest month, a time
// of day with two-digit hours); at least minimum. The list is left empty.
int DateTimeListWidth(QComboBox* list, int minimum = 0);

// Leaves a purely decorative control (a tick of a scale) out of what assistive tools read.
void SetDecorative(QWidget* control);

// Holds back painting of the windows it is given until it goes (core's TPaintPause asks for one
// through the application's paint holder).
class TWidgetPaintPause final : public TPaintHold {
public:
    TWidgetPaintPause() = default;
    TWidgetPaintPause(const TWidgetPaintPause&) = delete;
    TWidgetPaintPause& operator=(const TWidgetPaintPause&) = delete;
    // Nothing for none, for a window that is no widget, or for one paused already (by this pause
    // or another).
    void Add(QObject* window) override;
    // The main window and the view area of the pages (which may stand alone, without a main
    // window around it).
    void AddModelWindows() override;
    ~TWidgetPaintPause() override;

private:
    std::vector<QPointer<QWidget>> FPaused;
    std::vector<bool> FExposed; // per paused widget: a window already on screen when paused
};

// The paint holder the window layer gives the application with its windows (TApp::Painting).
TPaintHolder* WidgetPaintHolder();
