#pragma once
// The two message lists of the program: Alarms (network events) and Bugs (programming errors,
// which should never appear). Both keep at most 200 lines. They hold their lines only; the
// panels that show them at the bottom of the main window follow them by their signals.
#include <QObject>
#include <QStringList>
#include <cstdio>

class TRootAlarms : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLines = 200;

    explicit TRootAlarms(QObject* owner = nullptr);

    void LimitLines();
    // priority: the journal's, for the line printed without a display (Journal::TPriority).
    void Info(const QString& message, int priority = 6);
    void Activate();
    void Fatal(const QString& message);

    int LineCount() const { return int(FText.size()); }
    // How lines read in the panel: a blank before every tab keeps the fields apart.
    static QString DisplayText(const QString& lines);
    QStringList Lines() const;

    // Numbers the status-change lines of the Alarms panel.
    int LineCounter = 0;

    // Without a display every line also goes to a stream (Alarms to stdout, Bugs to stderr).
    static bool EchoLines;

Q_SIGNALS:
    // A line was appended; LinesCut: the oldest lines gave way to the notice (the panel
    // rebuilds its text).
    void LineAdded();
    void LinesCut();
    // The list's panel is wanted in front of the bottom panel.
    void ActivateRequested();

protected:
    void AddLine(const QString& line, bool echo = true, int priority = 6);
    virtual FILE* EchoStream() const = 0;

private:
    QStringList FText; // the panel's lines
};

class TAlarms : public TRootAlarms {
    Q_OBJECT
public:
    explicit TAlarms(QObject* owner = nullptr);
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
    explicit TBugs(QObject* owner = nullptr);
    static QString BugLine(const QString& className, const QString& methodName, const QString& message);
    void AddBug(const QString& className, const QString& methodName, const QString& message);

Q_SIGNALS:
    // A bug line was added: the desktop beeps, brings its window forward and marks the Bugs
    // button while another panel is in front (the panel the user chose stays).
    void BugAdded();

protected:
    FILE* EchoStream() const override { return stderr; }
};

extern TAlarms* Alarms;
extern TBugs* Bugs;
