#pragma once
// The status bar below the work area: probe activity and short messages in four panels.
// Panels 0 to 2 (180 pixels each) show the latest request, reply and time-out; panel 3 takes
// the rest and shows general messages and the selected monitored service.
#include <QStatusBar>
#include <Qt>

class QLabel;

class ClStatusBar : public QStatusBar {
public:
    explicit ClStatusBar(QWidget* parent);
    ~ClStatusBar() override;

    static constexpr int PanelCount = 4;
    static constexpr int PanelWidth = 180; // panels 0 to 2; panel 3 takes the rest
    QLabel* Panels[PanelCount] = {};

    // When the bar is visible: the panel's text, and the screen cursor (the default one ends a
    // cursor the bar set before).
    void Display(const QString& text, Qt::CursorShape cursor, int panel);
    // The selected monitored service, or "No Service Selected", in panel 3.
    void DisplayActive();
    void ClearPanel(int panel);
    void ClearPanels();
    QString PanelText(int panel) const;

    static QString HintText() { return QStringLiteral("<StatusBar>\r\n\r\nShows activity of Nyvora"); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void SetCursor(Qt::CursorShape cursor);
    bool FOwnCursor = false;
};

// The main window's status bar (none without one).
extern ClStatusBar* AppStatusBar;
