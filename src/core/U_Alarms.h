#pragma once
// The two message panels at the bottom of the main window: Alarms (network events) and Bugs
// (programming errors, which should never appear). Both keep at most 200 lines.
#include <QPlainTextEdit>
#include <functional>

class QStackedWidget;
class QRadioButton;

class TRootAlarms : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MaxLines = 200;

    // bottomPanel is the stack the panel lives in; the panel fills it.
    TRootAlarms(QWidget* owner, QStackedWidget* bottomPanel);

    void LimitLines();
    // priority: the journal's, for the line printed without a display (Journal::TPriority).
    void Info(const QString& message, int priority = 6);
    void Activate();
    void Fatal(const QString& message);
    // Whether this panel is the one in front of the bottom panel.
    bool InFront() const;

    int LineCount() const { return int(FText.size()); }
    // How lines read in the panel: a blank before every tab keeps the fields apart.
    static QString DisplayText(const QString& lines);
    QStringList Lines() const;

    // Numbers the status-change lines of the Alarms panel.
    int LineCounter = 0;

    // Without a display every line also goes to a stream (Alarms to stdout, Bugs to stderr).
    static bool EchoLines;

protected:
    void AddLine(const QString& line, bool echo = true, int priority = 6);
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    virtual FILE* EchoStream() const = 0;

private:
    // Brings the widget's text up to the panel's lines.
    void Flush();

    QStackedWidget* FBottomPanel;
    QStringList FText;        // the panel's lines
    int FShown = 0;           // how many of them the widget shows
    bool FRebuild = false;    // lines were cut: the widget's text is rebuilt
    bool FFlushQueued = false;
};

class TAlarms : public TRootAlarms {
    Q_OBJECT
public:
    TAlarms(QWidget* owner, QStackedWidget* bottomPanel);
    // A status-change line (numbered by the alarm actions); toDown: a warning in the journal.
    void AddStatusLine(const QString& line, bool toDown = false) { AddLine(line, true, toDown ? 4 : 5); }
    // A status change that is no alarm: printed without a display, not shown in the panel.
    static void EchoStatusChange(const QString& line, bool toDown);

protected:
    FILE* EchoStream() const override { return stdout; }
};

class TBugs : public TRootAlarms {
    Q_OBJECT
public:
    TBugs(QWidget* owner, QStackedWidget* bottomPanel);
    static QString BugLine(const QString& className, const QString& methodName, const QString& message);
    void AddBug(const QString& className, const QString& methodName, const QString& message);

    // The bottom panel's "Bugs" radio button: AddBug marks it (bold) while the Bugs panel is
    // not in sight, and showing the panel clears the mark.
    QRadioButton* RB_Bugs = nullptr;
    void MarkUnseen(bool unseen);
    // Brings the Bugs panel to the front and clears the mark.
    void Activate();

protected:
    FILE* EchoStream() const override { return stderr; }
};

extern TAlarms* Alarms;
extern TBugs* Bugs;

