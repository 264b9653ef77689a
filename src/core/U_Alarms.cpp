/*
 * Keeps the text of two message lists and announces changes by signals, so the panels need not be
 * known here. Info and AddBug call LimitLines to make room and then AddLine, which stores the
 * line, prints it to the subclass's stream if EchoLines is on, and emits LineAdded.
 * EchoStatusChange prints without storing, and Fatal stops the application before telling the
 * user.
 */
#include "core/U_Alarms.h"

#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "platform/P_Journal.h"

#include <cstdio>

TAlarms* Alarms = nullptr;
TBugs* Bugs = nullptr;
bool TRootAlarms::EchoLines = false;

TRootAlarms::TRootAlarms(QObject* owner) : QObject(owner) {}

QStringList TRootAlarms::Lines() const { return FText; }

// Must run before the new line is added. Exactly 200 lines are left as they are; with 201, the
// oldest 101 go, 100 stay, the notice makes 101 and the caller's line becomes the 102nd.
void TRootAlarms::LimitLines() {
    if (FText.size() <= MaxLines) return;
    FText.erase(FText.begin(), FText.begin() + 101);
    FText.prepend(QStringLiteral("All previous lines have been deleted, because the maximum number of lines (") +
                  QString::number(MaxLines) + QStringLiteral(") has been exceeded"));
    // Comes before the caller's LineAdded, so a listener can rebuild its text before the new line
    // is announced.
    Q_EMIT LinesCut();
}

void TRootAlarms::AddLine(const QString& line, bool echo, int priority) {
    FText << line;
    if (echo && EchoLines) {
        std::fprintf(EchoStream(), "%s%s\n", Journal::Prefix(EchoStream(), Journal::TPriority(priority)),
                     line.toLocal8Bit().constData());
        // Standard output is block-buffered when it goes to a pipe or file; without the flush,
        // lines would show up late.
        std::fflush(EchoStream());
    }
    Q_EMIT LineAdded();
}

QString TRootAlarms::DisplayText(const QString& lines) {
    // A field that ends just short of a tab stop would otherwise touch the next one.
    QString text = lines;
    text.replace(QLatin1Char('\t'), QLatin1String(" \t"));
    return text;
}

void TRootAlarms::Info(const QString& message, int priority) {
    LimitLines();
    AddLine(DateTimeToStr(Clock::Now()) + QStringLiteral(": ") + message, true, priority);
}

void TAlarms::EchoStatusChange(const QString& line, bool toDown) {
    if (!EchoLines) return;
    const Journal::TPriority priority = toDown ? Journal::Warning : Journal::Notice;
    std::fprintf(stdout, "%s%s\n", Journal::Prefix(stdout, priority), line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void TRootAlarms::Activate() {
    Q_EMIT ActivateRequested();
    Q_EMIT AppEvents()->PanelActivated();
}

void TRootAlarms::Fatal(const QString& message) {
    // Stops first, because the dialog may wait for an answer; App may still be null here.
    if (App) App->Stop();
    MessageDlg(nullptr, MsgDlg::Critical,
               App ? App->FullName : QStringLiteral("Nyvora"),
               QStringLiteral("A fatal error has occurred :\r\n\r\n") + message + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("Nyvora has stopped."),
               MsgDlg::Ok, MsgDlg::Ok);
}

TAlarms::TAlarms(QObject* owner) : TRootAlarms(owner) { setObjectName(QStringLiteral("Alarms")); }

TBugs::TBugs(QObject* owner) : TRootAlarms(owner) {
    setObjectName(QStringLiteral("Bugs"));
    // Passing false for echo keeps this standing introduction off standard error, where it would
    // look like a real bug line.
    AddLine(QStringLiteral("Nyvora run-time application errors (programming bugs) are trapped as much as ") +
            QStringLiteral("possible and listed here. This panel should remain empty."),
            false);
}

QString TBugs::BugLine(const QString& className, const QString& methodName, const QString& message) {
    return QStringLiteral("Nyvora application error in class: ") + className + QStringLiteral(". Method:  ") +
           methodName + QStringLiteral(". Error: ") + message;
}

void TBugs::AddBug(const QString& className, const QString& methodName, const QString& message) {
    LimitLines();
    AddLine(BugLine(className, methodName, message), true, Journal::Err);
    // The panel the user looks at stays in front.
    Q_EMIT BugAdded();
}
