/*
 * Fills a window of labels at two rates: start times and model counts are read when the program
 * shows the window, while the clock and the uptimes are redone by a one-second timer. The show and
 * hide events drive this through FormShow and FormClose, which start and stop the timer. App and
 * Session may be null, and their labels are then blank. The model counts come from lists held by
 * the model classes themselves, so the window keeps no data of its own beyond the label texts.
 */
#include "gui/dialogs/U_FormInfo.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "platform/P_SysInfo.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const char* const ClassName = "TFormInfo";
// Date values here count in days, so a time in milliseconds must be divided by this before it is
// added to or taken from one.
const double MsPerDay = 86400000.0;
} // namespace

TFormInfo::TFormInfo(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormInfo"));
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        BuildLayout();
        // The dialog is the timer's parent and deletes it. It is not started here: a window that
        // is built but never shown does no work.
        Refresh = new QTimer(this);
        Refresh->setObjectName(QStringLiteral("Refresh"));
        Refresh->setInterval(1000);
        connect(Refresh, &QTimer::timeout, this, &TFormInfo::RefreshTimer);
    });
}

void TFormInfo::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    // The box is passed by reference so that the member itself is set, and the returned grid takes
    // the rows that follow.
    const auto group = [&](QGroupBox*& box, const char* name, const QString& caption) {
        box = Named(new QGroupBox(caption), name);
        auto* g = new QGridLayout(box);
        g->setColumnStretch(1, 1);
        g->setVerticalSpacing(2);
        top->addWidget(box);
        return g;
    };
    QGridLayout* g = group(GB_Uptimes, "GB_Uptimes", QStringLiteral("Uptimes"));
    int row = 0;
    // Works on g and row by reference: pointing g at the next group's grid and setting row back to
    // 0 is enough to send later pairs there.
    const auto pair = [&](const char* caption, const char* name) {
        auto* value = Named(new QLabel, name);
        g->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
        g->addWidget(value, row++, 1);
        return value;
    };
    L_Now = pair("Now :", "L_Now");
    L_WindowsStarted = pair("System started :", "L_WindowsStarted");
    L_WindowsUpTime = pair("System Uptime :", "L_WindowsUpTime");
    L_NyvoraStarted = pair("Nyvora started :", "L_NyvoraStarted");
    L_NyvoraUptime = pair("Nyvora Uptime", "L_NyvoraUptime");
    L_SessionStarted = pair("Session started :", "L_SessionStarted");
    L_SessionUptime = pair("Session Uptime :", "L_SessionUptime");
    g = group(GB_Model, "GB_Model", QStringLiteral("Model : "));
    row = 0;
    L_NumberOfNetworks = pair("Number of Networks :", "L_NumberOfNetworks");
    L_NumberOfSegments = pair("Number of Segments", "L_NumberOfSegments");
    L_NumberOfNodes = pair("Number of Nodes :", "L_NumberOfNodes");
    L_NumberOfInterfaces = pair("Number of Interfaces :", "L_NumberOfInterfaces");
    L_NumberOfServices = pair("Number of Services :", "L_NumberOfServices");
    top->addStretch(1);
    resize(std::max(minimumSizeHint().width(), 376), std::max(minimumSizeHint().height(), 352));
}

void TFormInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program reads the start times and counts again.
    if (!event->spontaneous()) FormShow();
}

void TFormInfo::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimizing leaves the timer running, which matches showEvent: the later restore does not
    // start it again.
    if (!event->spontaneous()) FormClose();
}

void TFormInfo::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        Refresh->start();
        // The first timeout comes a full second after the start, so the labels are filled once by
        // hand.
        RefreshTimer();
        const TDateTime now = Clock::Now();
        // The system start is worked out backwards from the uptime: 43200000 ms / 86400000 is 0.5,
        // so the start lies half a day before now.
        L_WindowsStarted->setText(DateTimeToStr(now - double(SysInfo::UptimeMs()) / MsPerDay));
        L_NyvoraStarted->setText(App ? DateTimeToStr(App->StartTime) : QString());
        L_SessionStarted->setText(Session ? DateTimeToStr(Session->StartTime) : QString());
        GB_Model->setTitle(QStringLiteral("Model : ") +
                           (ModelFile && !ModelFile->FileName.isEmpty() ? QFileInfo(ModelFile->FileName).fileName()
                                                                         : QString()));
        // The counts are not part of the timer's work, so a model that changes while the window is
        // open shows its new size at the next show.
        L_NumberOfNetworks->setText(QString::number(TFormView::ClassVar().List.Count()));
        L_NumberOfSegments->setText(QString::number(TSegment::ClassVar().List.Count()));
        L_NumberOfNodes->setText(QString::number(TNode::ClassVar().List.Count()));
        L_NumberOfInterfaces->setText(QString::number(TNodeInt::ClassVar().List.Count()));
        L_NumberOfServices->setText(QString::number(TServiceToMonitor::ClassVar().List.Count()));
    });
}

void TFormInfo::RefreshTimer() {
    Guard(ClassName, "Refresh", [&] {
        // One clock reading serves the whole pass, so the program and session uptimes agree with
        // the time shown beside them.
        const TDateTime now = Clock::Now();
        L_Now->setText(DateTimeToStr(now));
        L_WindowsUpTime->setText(DecodeDateTime(double(SysInfo::UptimeMs()) / MsPerDay));
        L_NyvoraUptime->setText(App ? DecodeDateTime(now - App->StartTime) : QString());
        L_SessionUptime->setText(Session ? DecodeDateTime(now - Session->StartTime) : QString());
    });
}

void TFormInfo::FormClose() {
    Guard(ClassName, "FormClose", [&] { Refresh->stop(); });
}
