/*
 * Turns a status change into an alarm's visible and mailed effects, or hands it to the path check
 * to be decided later. A fresh change enters through AlarmStatusChanged and may be held; one
 * released from holding comes back through RaiseAlarm, which runs the same steps with holding
 * switched off. AnnounceHeldBack instead writes a single line naming the failed node in front. The
 * Alarms window's LineCounter is shared by both kinds of line, so their numbers form one sequence.
 */
#include "monitor/U_AlarmActions.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_GenProc.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Reachability.h"
#include "monitor/U_PathCheck.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_ServiceToMonitor.h"


namespace {
// Takes from and to as arguments because a released alarm brings its own pair, whatever the
// service's fields hold by then. Without an Alarms object nothing happens at all, neither beep nor
// mail.
void Actions(TServiceToMonitor* service, int32_t from, int32_t to, bool mayHold) {
    if (!Alarms) return;
    Alarms->LimitLines();
    TNodeInt* nodeInt = service->NodeInt;
    const TSettings& settings = *nodeInt->SettingsSource->Settings;
    const QString node = nodeInt->Node() ? nodeInt->Node()->Name() : QString();
    const QString network = nodeInt->View ? nodeInt->View->Caption() : QString();
    const QString address = nodeInt->IpAddress;
    const QString description = service->Description();
    const QString change = QStringLiteral("Status changed from ") + StatusName(from) + QStringLiteral(" to ") + StatusName(to);
    // Read once, so the Alarms line and the mail carry the same time.
    const TDateTime now = Clock::Now();

    // Behind a failed node the node's own alarms would only repeat that node's: an alarm waits
    // until the path to its node is known, and the failed node's mail names the nodes behind it.
    TNode* nodeObject = nodeInt->Node();
    TReachability* reach = Reachability();
    // An interface without a node has no path to wait for, so its actions run at once. With
    // mayHold false the alarm goes past this branch; otherwise a released alarm would be handed
    // straight back to Hold.
    if (reach->Suppress() && nodeObject && mayHold) {
        PathCheck()->Hold(service, from, to); // raised, dropped or held
        return;
    }
    std::vector<TNode*> behind;
    if (reach->Suppress() && nodeObject) {
        // A service can go down while its node does not count as failed; the list then stays empty
        // and the mail names no other nodes.
        if (to == DOWN && TReachability::Failed(nodeObject, true)) behind = reach->NodesBehind(nodeObject);
        // Asked for on a recovery too, not only on DOWN.
        reach->ScheduleRefresh();
    }

    if (settings.Alarm.AddToWindow) {
        // Two tabs split the line into three parts: number and time, where it happened, and the
        // change. The number is used before it is raised: at 7 the line shows 7 and the next one
        // gets 8.
        Alarms->AddStatusLine(QString::number(Alarms->LineCounter) + QLatin1Char(' ') + DateTimeToStr(now) + QLatin1Char('\t') +
                node + QStringLiteral(" (") + address + QLatin1Char(' ') + description + QLatin1Char(')') +
                QStringLiteral(" on network ") + network + QLatin1Char('\t') + change, to == DOWN);
        ++Alarms->LineCounter;
    }
    // The main window beeps and comes back; without one nobody hears or sees it.
    if (settings.Alarm.BeepSpeaker) Q_EMIT AppEvents()->BeepWanted();
    if (settings.Alarm.RestoreWindow) Q_EMIT AppEvents()->RestoreWindowWanted();
    if (settings.Alarm.SendMail) {
        auto* client = new TSmtpClient(App ? App->MainWindow.data() : nullptr);
        // Comes before the subject and contents are filled in, so that the settings cannot
        // overwrite them.
        client->Mail.Assign(settings.Mail);
        client->Mail.Subject = App->FullName + QStringLiteral(" : ") + node + QLatin1Char(' ') + network +
                               QLatin1Char(' ') + StatusName(to);
        client->Mail.Contents << QStringLiteral("Time: ") + DateTimeToStr(now)
                              << QStringLiteral("Service: ") + description
                              << QStringLiteral("Interface: ") + address << QStringLiteral("Node: ") + node
                              << QStringLiteral("Network: ") + network << change;
        if (!behind.empty()) {
            client->Mail.Contents << QStringLiteral("Unreachable behind this node:");
            for (TNode* n : behind) client->Mail.Contents << QStringLiteral("  ") + n->Name();
        }
        client->SendMail(); // works on by itself; released after the server closes
    }
}
} // namespace

void AlarmStatusChanged(TServiceToMonitor* service) {
    // No guard of its own: an exception goes on to the calling ShowStatus, which reports it
    // and leaves the status as it was.
    Actions(service, service->Status, service->LastResult, true);
}

void ReleaseHeldAlarms(TServiceToMonitor* shown) { PathCheck()->Review(shown); }

void RaiseAlarm(TServiceToMonitor* service, int32_t from, int32_t to) { Actions(service, from, to, false); }

// With no node or no failed node it returns before marking anything, so a later call can still
// announce.
void AnnounceHeldBack(TServiceToMonitor* service, TNode* failed, int32_t from, int32_t to) {
    TNodeInt* nodeInt = service->NodeInt;
    TNode* nodeObject = nodeInt ? nodeInt->Node() : nullptr;
    TReachability* reach = Reachability();
    if (!nodeObject || !failed) return;
    if (Alarms && nodeInt->SettingsSource->Settings->Alarm.AddToWindow && !reach->Announced(nodeObject)) {
        Alarms->LimitLines();
        const QString change = QStringLiteral("Status changed from ") + StatusName(from) + QStringLiteral(" to ") + StatusName(to);
        Alarms->AddStatusLine(QString::number(Alarms->LineCounter) + QLatin1Char(' ') + DateTimeToStr(Clock::Now()) +
                              QLatin1Char('\t') + nodeObject->Name() + QStringLiteral(" (") + nodeInt->IpAddress +
                              QLatin1Char(' ') + service->Description() + QLatin1Char(')') + QStringLiteral(" on network ") +
                              (nodeInt->View ? nodeInt->View->Caption() : QString()) +
                              QStringLiteral("\tUnreachable behind ") + failed->Name() +
                              QStringLiteral(", its alarms are held back (") + change + QLatin1Char(')'),
                              to == DOWN);
        ++Alarms->LineCounter;
    }
    // Marks the node even when no line was written, for instance with AddToWindow off: turning the
    // setting on later brings no line while the mark stands.
    reach->SetAnnounced(nodeObject);
    reach->ScheduleRefresh();
}
