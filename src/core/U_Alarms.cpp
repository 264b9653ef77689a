#include "core/U_Alarms.h"

#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "platform/P_Journal.h"

#include <QApplication>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <cstdio>

TAlarms* Alarms = nullptr;
TBugs* Bugs = nullptr;
bool TRootAlarms::EchoLines = false;

TRootAlarms::TRootAlarms(QWidget* owner, QStackedWidget* bottomPanel) : QPlainTextEdit(owner), FBottomPanel(bottomPanel) {
    if (bottomPanel) bottomPanel->addWidget(this);
    setMinimumHeight(36);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QStringList TRootAlarms::Lines() const { return FText; }

void TRootAlarms::LimitLines() {
    if (FText.size() <= MaxLines) return;
    FText.erase(FText.begin(), FText.begin() + 101);
    FText.prepend(QStringLiteral("All previous lines have been deleted, because the maximum number of lines (") +
                  QString::number(MaxLines) + QStringLiteral(") has been exceeded"));
    FRebuild = true;
}

void TRootAlarms::AddLine(const QString& line, bool echo, int priority) {
    FText << line;
    if (echo && EchoLines) {
        std::fprintf(EchoStream(), "%s%s\n", Journal::Prefix(EchoStream(), Journal::TPriority(priority)),
                     line.toLocal8Bit().constData());
        std::fflush(EchoStream());
    }
    // Laying out text is the costly part of a line: the widget takes all lines that arrived in
    // one turn of the event loop at once, and none while it is hidden.
    if (!FFlushQueued && isVisible()) {
        FFlushQueued = true;
        QMetaObject::invokeMethod(this, &TRootAlarms::Flush, Qt::QueuedConnection);
    }
}

QString TRootAlarms::DisplayText(const QString& lines) {
    // A field that ends just short of a tab stop would otherwise touch the next one.
    QString text = lines;
    text.replace(QLatin1Char('\t'), QLatin1String(" \t"));
    return text;
}

void TRootAlarms::Flush() {
    FFlushQueued = false;
    if (FRebuild) {
        setPlainText(DisplayText(FText.join(QLatin1Char('\n'))));
        FRebuild = false;
    } else if (FShown < FText.size()) {
        appendPlainText(DisplayText(QStringList(FText.mid(FShown)).join(QLatin1Char('\n'))));
    }
    FShown = int(FText.size());
    moveCursor(QTextCursor::End);
}

void TRootAlarms::showEvent(QShowEvent* event) {
    Flush();
    QPlainTextEdit::showEvent(event);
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
    if (FBottomPanel) FBottomPanel->setCurrentWidget(this);
    Q_EMIT AppEvents()->PanelActivated();
}

bool TRootAlarms::InFront() const { return FBottomPanel && FBottomPanel->currentWidget() == this; }

void TRootAlarms::Fatal(const QString& message) {
    if (App) App->Stop();
    MessageDlg(window(), QMessageBox::Critical, App ? App->FullName : QStringLiteral("Nyvora"),
               QStringLiteral("A fatal error has occurred :\r\n\r\n") + message + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("Nyvora has stopped."),
               QMessageBox::Ok, QMessageBox::Ok);
}

void TRootAlarms::mousePressEvent(QMouseEvent* event) {
    Q_EMIT AppEvents()->EditEnded();
    QPlainTextEdit::mousePressEvent(event);
}

TAlarms::TAlarms(QWidget* owner, QStackedWidget* bottomPanel) : TRootAlarms(owner, bottomPanel) {
    setObjectName(QStringLiteral("Alarms"));
    setAccessibleName(QStringLiteral("Alarms"));
    setToolTip(QStringLiteral("<AlarmsArea>\r\n\r\nShows all events of all services since Nyvora started.\r\n\r\n"
                              "If the maximum number of lines (200) is exceeded, the oldest\r\nevents will be deleted."));
}

TBugs::TBugs(QWidget* owner, QStackedWidget* bottomPanel) : TRootAlarms(owner, bottomPanel) {
    setObjectName(QStringLiteral("Bugs"));
    setAccessibleName(QStringLiteral("Bugs"));
    setToolTip(QStringLiteral("<BugsArea>\r\n\r\nShows all Nyvora application errors that occurred since Nyvora "
                              "started.\r\n\r\nThis box should be empty."));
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
    QApplication::beep();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        QWidget* main = window();
        if (main->isMinimized() || main->isHidden()) AppEvents()->RestoreMainWindow(main);
        main->raise();
        main->activateWindow();
    }
    // The panel the user looks at stays in front: the Bugs button is marked until the Bugs
    // panel is shown.
    if (!InFront()) MarkUnseen(true);
}

void TBugs::MarkUnseen(bool unseen) {
    if (!RB_Bugs) return;
    QFont font = RB_Bugs->font();
    font.setBold(unseen);
    RB_Bugs->setFont(font);
    RB_Bugs->setProperty("unseenBugs", unseen);
}

void TBugs::Activate() {
    TRootAlarms::Activate();
    MarkUnseen(false);
}
