#pragma once
// The Alarms and Bugs panels at the bottom of the main window: each shows the lines of its list
// (core/U_Alarms.h) and follows it by its signals.
#include <QPlainTextEdit>

class QRadioButton;
class QStackedWidget;
class TRootAlarms;
class TBugs;

class TAlarmsPanel : public QPlainTextEdit {
    Q_OBJECT
public:
    // bottomPanel is the stack the panel lives in; the panel fills it.
    TAlarmsPanel(TRootAlarms* list, QWidget* owner, QStackedWidget* bottomPanel);

    TRootAlarms* List() const { return FList; }
    // The bottom panel's "Bugs" radio button (Bugs panel only): marked (bold) when a bug line
    // comes while another panel is in front, until the Bugs panel is shown.
    QRadioButton* RB_Bugs = nullptr;
    void MarkUnseen(bool unseen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LineAdded();
    void BugAdded();
    // Brings the widget's text up to the list's lines.
    void Flush();

    TRootAlarms* FList;
    QStackedWidget* FBottomPanel;
    int FShown = 0;           // how many of the list's lines the widget shows
    bool FRebuild = false;    // lines were cut: the widget's text is rebuilt
    bool FFlushQueued = false;
};
