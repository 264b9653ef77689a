// The log and the reports on real model objects: what a monitored service is called in its
// records, the record its destruction leaves, the closing records, and the interfaces the
// reports walk.
#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "history/U_LogModel.h"
#include "monitor/MonitorFixture.h"

#include <QtTest>

class TestLogModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }

    void serviceRecords() {
        TMonitorFixture f;
        const TLogService s = LogServiceOf(f.Ping);
        QCOMPARE(s.Description, QStringLiteral("Ping"));
        QCOMPARE(s.IpAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.DnsName, QString());
        QCOMPARE(s.NodeName, QStringLiteral("node1"));
        QCOMPARE(s.NetworkName, QStringLiteral("Net"));
        QCOMPARE(s.Status, int(UNKNOWN));

        f.Ping->Status = UP;
        LogFile->WriteCloseToLog();
        QCOMPARE(LogFile->Buffer, QStringList()); // written at once
        QFile file(LogFile->FileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("1\t22 Dec 2026 10:00:00\tPing\t127.0.0.1\t\tnode1\tNet\tUP\tUNKNOWN\t\r\n"));

        // A service that goes away leaves a record from its shown status to UNKNOWN.
        f.Wait(1000);
        f.Ping->Destroy();
        QCOMPARE(LogFile->Buffer,
                 QStringList{QStringLiteral("1\t22 Dec 2026 10:00:01\tPing\t127.0.0.1\t\tnode1\tNet\tUP\tUNKNOWN\t")});
    }

    void reportInterfaces() {
        TMonitorFixture f;
        QCOMPARE(ModelReportModel(LogFile).Interfaces.size(), size_t(0)); // Reports unchecked
        App->DefaultInterface->Settings.Edit()->Report.IncludeInReport = true;
        f.Ping->ReplyCount = 2;
        f.Ping->MinTurnaround = 3;
        const TReportModel m = ModelReportModel(LogFile);
        QCOMPARE(m.Interfaces.size(), size_t(1));
        QCOMPARE(m.Interfaces[0].NodeName, QStringLiteral("node1"));
        QCOMPARE(m.Interfaces[0].IpAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(m.Interfaces[0].Services.size(), size_t(1));
        QCOMPARE(m.Interfaces[0].Services[0].Log.NodeName, QStringLiteral("node1"));
        QCOMPARE(m.Interfaces[0].Services[0].ReplyCount, 2);
        QCOMPARE(m.Interfaces[0].Services[0].MinTurnaround, 3);
        QCOMPARE(m.DescriptionWidth, 4);
        QCOMPARE(m.LogFileName, LogFile->FileName);
        App->DefaultInterface->Settings.Edit()->Report.IncludeInReport = false;
    }
};

QTEST_MAIN(TestLogModel)
#include "tst_LogModel.moc"
