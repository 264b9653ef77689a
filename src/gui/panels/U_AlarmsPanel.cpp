#include "gui/panels/U_AlarmsPanel.h"

#include "core/U_Alarms.h"
#include "core/U_AppEvents.h"

#include <QApplication>
#include <QRadioButton>
#include <QStackedWidget>

TAlarmsPanel::TAlarmsPanel(TRootAlarms* list, QWidget* owner, QStackedWidget* bottomPanel)
    : QPlainTextEdit(owner), FList(list), FBottomPanel(bottomPanel) {
    if (bottomPanel) bottomPanel->addWidget(this);
    setMinimumHeight(36);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const bool bugs = qobject_cast<TBugs*>(list) != nullptr;
    setObjectName(bugs ? QStringLiteral("Bugs") : QStringLiteral("Alarms"));
    setAccessibleName(objectName());
    setToolTip(bugs ? QStringLiteral("<BugsArea>\r\n\r\nShows all Nyvora application errors that occurred since Nyvora "
                                     "started.\r\n\r\nThis box should be empty.")
                    : QStringLiteral("<AlarmsArea>\r\n\r\nShows all events of all services since Nyvora started.\r\n\r\n"
                                     "If the maximum number of lines (200) is exceeded, the oldest\r\nevents will be deleted."));
    connect(list, &TRootAlarms::LineAdded, this, &TAlarmsPanel::LineAdded);
    connect(list, &TRootAlarms::LinesCut, this, [this] { FRebuild = true; });
    connect(list, &TRootAlarms::ActivateRequested, this, [this] {
        if (FBottomPanel) FBottomPanel->setCurrentWidget(this);
        MarkUnseen(false);
    });
    if (auto* b = qobject_cast<TBugs*>(list)) connect(b, &TBugs::BugAdded, this, &TAlarmsPanel::BugAdded);
    // The list may go first (its owner is not the panel's): the panel then shows what it has.
    connect(list, &QObject::destroyed, this, [this] { FList = nullptr; });
}

void TAlarmsPanel::LineAdded() {
    // Laying out text is the costly part of a line: the widget takes all lines that arrived in
    // one turn of the event loop at once, and none while it is hidden.
    if (!FFlushQueued && isVisible()) {
        FFlushQueued = true;
        QMetaObject::invokeMethod(this, &TAlarmsPanel::Flush, Qt::QueuedConnection);
    }
}

void TAlarmsPanel::BugAdded() {
    QApplication::beep();
    // The main window comes back as it was before it was minimised.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) Q_EMIT AppEvents()->RestoreWindowWanted();
    // The panel the user looks at stays in front: the Bugs button is marked until the Bugs
    // panel is shown.
    if (!FBottomPanel || FBottomPanel->currentWidget() != this) MarkUnseen(true);
}

void TAlarmsPanel::MarkUnseen(bool unseen) {
    if (!RB_Bugs) return;
    QFont font = RB_Bugs->font();
    font.setBold(unseen);
    RB_Bugs->setFont(font);
    RB_Bugs->setProperty("unseenBugs", unseen);
}

void TAlarmsPanel::Flush() {
    FFlushQueued = false;
    if (!FList) return;
    const QStringList lines = FList->Lines();
    if (FRebuild) {
        setPlainText(TRootAlarms::DisplayText(lines.join(QLatin1Char('\n'))));
        FRebuild = false;
    } else if (FShown < lines.size()) {
        appendPlainText(TRootAlarms::DisplayText(QStringList(lines.mid(FShown)).join(QLatin1Char('\n'))));
    }
    FShown = int(lines.size());
    moveCursor(QTextCursor::End);
}

void TAlarmsPanel::showEvent(QShowEvent* event) {
    Flush();
    QPlainTextEdit::showEvent(event);
}

void TAlarmsPanel::mousePressEvent(QMouseEvent* event) {
    Q_EMIT AppEvents()->EditEnded();
    QPlainTextEdit::mousePressEvent(event);
}
