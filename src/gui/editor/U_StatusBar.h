#pragma once
// The status bar below the work area: probe activity and short messages in four panels.
// Panels 0 to 2 (180 pixels each) show the latest request, reply and time-out; panel 3 takes
// the rest and shows general messages and the selected monitored service.
#include <QStatusBar>
#include <Qt>

class QLabel;
class TServiceToMonitor;
struct TMoment;
class TLogIndex;

class ClStatusBar : public QStatusBar {
public:
    explicit ClStatusBar(QWidget* parent);
    ~ClStatusBar() override;
    // Makes this the program's status bar: the model and the reports reach it through the events.
    void ConnectEvents();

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

    // A past moment shown (the time bar): the panels show the statuses as they were, the mark in
    // panel 0, the services per status in panels 1 and 2 and the selected service with its status
    // then in panel 3; what the probes and messages write meanwhile is kept and comes back with
    // the return to live (null). The moment stays its caller's and must outlive the showing.
    // index: where a service's "since" is looked up (none: not shown).
    void ShowMoment(const TMoment* moment, const TLogIndex* index = nullptr);
    bool ShowsMoment() const { return FMoment != nullptr; }
    // The texts of the four panels at a moment, the selected service's "since" from its caller.
    static QStringList MomentTexts(const TMoment& moment, const TServiceToMonitor* selected, const QString& since);
    // The selected service's line of panel 3, or "No Service Selected".
    static QString ActiveText(const TServiceToMonitor* selected);

    static QString HintText() { return QStringLiteral("<StatusBar>\r\n\r\nShows activity of Nyvora"); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void SetCursor(Qt::CursorShape cursor);
    void ShowMomentTexts();
    bool FOwnCursor = false;
    const TMoment* FMoment = nullptr;
    const TLogIndex* FIndex = nullptr;
    QString FLive[PanelCount]; // the live texts while a moment is shown
};
