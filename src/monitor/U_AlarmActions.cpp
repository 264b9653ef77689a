// The alarm actions of a status change (TAlarms::StatusChanged): the numbered Alarms line, the
// beep, bringing the main window back and the alarm mail, as the interface's settings ask.
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "app/U_FormMain.h"
#include "core/U_GenProc.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_ServiceToMonitor.h"

#include <QApplication>

void TAlarms::StatusChanged(TServiceToMonitor* service) {
    // No guard of its own: an exception goes on to the calling ShowStatus, which reports it
    // and leaves the status as it was.
    LimitLines();
    TNodeInt* nodeInt = service->NodeInt;
    const TSettings& settings = *nodeInt->SettingsSource->Settings;
    const QString node = nodeInt->Node() ? nodeInt->Node()->Name() : QString();
    const QString network = nodeInt->View ? nodeInt->View->Caption() : QString();
    const QString address = nodeInt->IpAddress;
    const QString description = service->Description();
    const QString change = QStringLiteral("Status changed from ") + StatusName(service->Status) +
                           QStringLiteral(" to ") + StatusName(service->LastResult);
    const TDateTime now = Clock::Now();

    if (settings.Alarm.AddToWindow) {
        AddLine(QString::number(LineCounter) + QLatin1Char(' ') + DateTimeToStr(now) + QLatin1Char('\t') +
                node + QStringLiteral(" (") + address + QLatin1Char(' ') + description + QLatin1Char(')') +
                QStringLiteral(" on network ") + network + QLatin1Char('\t') + change);
        ++LineCounter;
    }
    if (settings.Alarm.BeepSpeaker) QApplication::beep();
    if (settings.Alarm.RestoreWindow && FormMain && !QApplication::activeWindow()) {
        if (FormMain->isMinimized()) FormMain->showNormal();
        FormMain->raise();
        FormMain->activateWindow();
    }
    if (settings.Alarm.SendMail) {
        auto* client = new TSmtpClient(FormMain);
        client->Mail.Assign(settings.Mail);
        client->Mail.Subject = App->FullName + QStringLiteral(" : ") + node + QLatin1Char(' ') + network +
                               QLatin1Char(' ') + StatusName(service->LastResult);
        client->Mail.Contents << QStringLiteral("Time: ") + DateTimeToStr(now)
                              << QStringLiteral("Service: ") + description
                              << QStringLiteral("Interface: ") + address << QStringLiteral("Node: ") + node
                              << QStringLiteral("Network: ") + network << change;
        client->SendMail(); // works on by itself; released after the server closes
    }
}
