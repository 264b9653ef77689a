// The alarm actions of a status change: the numbered Alarms line, trimming the panel, the
// switches taken from the settings source, and the alarm mail through a real aiosmtpd server.
#include "monitor/U_AlarmActions.h"
#include "MonitorFixture.h"
#include "SmtpPeer.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_Services.h"

#include <QTest>

class tst_AlarmActions : public QObject {
    Q_OBJECT
private slots:
    void Switches_data();
    void Switches();
    void Mail();
};

void tst_AlarmActions::Switches_data() {
    QTest::addColumn<bool>("useDefault");
    QTest::addColumn<bool>("defaultLine");
    QTest::addColumn<bool>("ownLine");
    QTest::addColumn<bool>("expectLine");
    QTest::newRow("default on") << true << true << false << true;
    QTest::newRow("default off") << true << false << true << false;
    QTest::newRow("own on") << false << false << true << true;
    QTest::newRow("own off") << false << true << false << false;
}

void tst_AlarmActions::Switches() {
    QFETCH(bool, useDefault);
    QFETCH(bool, defaultLine);
    QFETCH(bool, ownLine);
    QFETCH(bool, expectLine);
    TMonitorFixture f;
    f.Int->SetUseDefault(useDefault);
    App->DefaultInterface->Settings->Alarm = TAlarmSettings{};
    App->DefaultInterface->Settings->Alarm.AddToWindow = defaultLine;
    if (!useDefault) {
        f.Int->Settings->Alarm = TAlarmSettings{};
        f.Int->Settings->Alarm.AddToWindow = ownLine;
        f.Int->Settings->SelectedServices.Add(ServicesList->Icmp());
        f.Int->UpDateServicesICMP();
        f.Ping = f.Int->ServicesToMonitor.at(0);
    }
    // A full panel is trimmed by every alarm, whatever the switches say.
    for (int i = 0; i < 201; ++i)
        Alarms->Info(QStringLiteral("filler"));
    QVERIFY(Alarms->LineCount() > 200);
    const int before = Alarms->LineCounter;
    f.Ping->Status = UP;
    f.Ping->LastResult = DOWN;
    AlarmStatusChanged(f.Ping);
    QCOMPARE(Alarms->LineCount(), 101 + (expectLine ? 1 : 0));
    QCOMPARE(Alarms->LineCounter, before + (expectLine ? 1 : 0));
    const QString last = f.AlarmLines().last();
    QCOMPARE(
        last.endsWith(QLatin1String("node1 (127.0.0.1 Ping) on network Net\tStatus changed from UP to DOWN")),
        expectLine);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_AlarmActions::Mail() {
    TMonitorFixture f;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start");
    TSmtpClient::ServerPort = peer.Port;
    TSettings& d = *App->DefaultInterface->Settings;
    d.Alarm = TAlarmSettings{};
    d.Alarm.SendMail = true;
    d.Mail.ToAddresses = {QStringLiteral("ops@x.test")};
    d.Mail.FromAddress = QStringLiteral("nyvora@x.test");
    d.Mail.Subject = QStringLiteral("replaced");
    d.Mail.Contents = {QStringLiteral("configured line")};
    d.Mail.SmtpClientAddress = QStringLiteral("monitor.test");
    d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");
    f.Ping->Status = DOWN;
    f.Ping->LastResult = UP;
    AlarmStatusChanged(f.Ping);
    QVERIFY(QTest::qWaitFor([&] { return !peer.Record().Data.isEmpty(); }, 10000));
    QCOMPARE(
        peer.Record().Data,
        QStringList{"SUBJECT:Nyvora 1.5 : node1 Net UP\r\nTo: <ops@x.test>\r\nFROM: <nyvora@x.test>\r\n\r\n"
                    "configured line\r\nTime: 22 Dec 2026 10:00:00"
                    "\r\nService: Ping\r\nInterface: 127.0.0.1\r\n"
                    "Node: node1\r\nNetwork: Net\r\nStatus changed from DOWN to UP\r\n\r\n"});
    QCOMPARE(d.Mail.Contents, QStringList{"configured line"}); // the settings keep their own lines
    QCOMPARE(f.AlarmLines(), QStringList());                   // no Alarms line when that switch is off
    // The client hands itself to the release list once the server has closed.
    QVERIFY(QTest::qWaitFor([] { return GarbageList->Count() == 1; }, 10000));
    GarbageList->Release();
    QCOMPARE(GarbageList->Count(), 0);
    QCOMPARE(f.BugLines(), QStringList());
}

QTEST_MAIN(tst_AlarmActions)
#include "tst_AlarmActions.moc"
