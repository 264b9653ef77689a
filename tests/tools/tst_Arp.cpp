/*
 * Checks the path from an ARP listing to the Ethernet addresses of the model's interfaces. Listing
 * turns the kernel's table into text, ParsePairs reduces that text to "address=hardware address"
 * pairs, and GetCache2 applies the pairs to the interfaces and writes them to a result file.
 * GetCache1 starts the same path with a wait in between. Files in temporary folders stand in for
 * the real ones, so the expected pairs are fixed.
 */
#include "model/ModelTestEnv.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "platform/P_Arp.h"
#include "tools/U_Arp.h"

#include <QFile>
#include <QtTest>

class TestArp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pairs_data();
    void pairs();
    void listingFromKernelTable();
    void appliesToInterfaces();
    void missingListingIsReported();
};

void TestArp::pairs_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("pair");
    QTest::newRow("dynamic column") << "  192.168.1.1          00-11-22-33-44-55     dynamic" << "192.168.1.1=00-11-22-33-44-55";
    QTest::newRow("static column") << "10.0.0.9 aa-bb-cc-dd-ee-ff static" << "10.0.0.9=aa-bb-cc-dd-ee-ff";
    QTest::newRow("no columns beyond") << "10.0.0.8 aa-bb-cc-dd-ee-f0" << "10.0.0.8=aa-bb-cc-dd-ee-f0";
    // From here on the lines hold no pair: headers, the wrong separator, or an address with a part
    // above 255. An empty pair column stands for an empty result list.
    QTest::newRow("interface header") << "Interface: 10.0.0.2 --- 0x2" << "";
    QTest::newRow("column titles") << "  Internet Address      Physical Address      Type" << "";
    QTest::newRow("colon separators") << "10.0.0.7 00:11:22:33:44:55 dynamic" << "";
    QTest::newRow("bad address") << "10.0.0.256 00-11-22-33-44-55 dynamic" << "";
    QTest::newRow("empty") << "" << "";
}

void TestArp::pairs() {
    QFETCH(QString, line);
    QFETCH(QString, pair);
    const QStringList got = TArp::ParsePairs({line});
    QCOMPARE(got, pair.isEmpty() ? QStringList() : QStringList{pair});
}

void TestArp::listingFromKernelTable() {
    QTemporaryDir dir;
    const QString proc = dir.filePath("arp");
    QFile f(proc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Flags 0x2 marks a complete entry and 0x0 an incomplete one; 0x6 adds the permanent bit 0x4.
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "192.0.2.1        0x1         0x2         02:fc:00:00:00:05     *        eth0\n"
            "192.0.2.7        0x1         0x0         00:00:00:00:00:00     *        eth0\n"
            "192.0.2.9        0x1         0x6         0a:0b:0c:0d:0e:0f     *        eth1\n");
    f.close();
    const QStringList listing = ArpSource::Listing(proc).split(QStringLiteral("\r\n"));
    // Incomplete entries are left out; the separators become dashes; the kind follows.
    QCOMPARE(TArp::ParsePairs(listing), (QStringList{"192.0.2.1=02-fc-00-00-00-05", "192.0.2.9=0a-0b-0c-0d-0e-0f"}));
    // The permanent entry is expected in the fourth line of the listing.
    QVERIFY(listing.at(3).trimmed().endsWith(QStringLiteral("static")));
}

void TestArp::appliesToInterfaces() {
    ModelTestEnv env;
    TFormView* v = ModelTestEnv::NewView();
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32,
                           QStringLiteral("pc"), v, true);
    auto* c1 = new TConnection(v);
    auto* listed = new TNodeInt(node, c1, 0, 0, v, true, false);
    listed->SetIpAddress(QStringLiteral("192.0.2.1"));
    auto* c2 = new TConnection(v);
    auto* unlisted = new TNodeInt(node, c2, 4, 0, v, true, false);
    unlisted->SetIpAddress(QStringLiteral("no ip address"));
    unlisted->EthAddress = QStringLiteral("kept");
    // Cleared after the set-up, so that the check below can only be met by what GetCache2 does.
    App->Model->Changed = false;

    TArp arp;
    arp.OutputFile = env.HomeDir() + QStringLiteral("bin/arp.txt");
    arp.ResultFile = env.HomeDir() + QStringLiteral("bin/arpOut.txt");
    QFile out(arp.OutputFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("Interface: 192.0.2.2 --- 0x2\r\n  Internet Address      Physical Address      Type\r\n"
              "  192.0.2.1             02-fc-00-00-00-05     dynamic\r\n"
              "  192.0.2.3             02-fc-00-00-00-07     dynamic\r\n");
    // Closing flushes the text, which GetCache2 reads through a file handle of its own.
    out.close();
    arp.GetCache2();
    QCOMPARE(listed->EthAddress, QStringLiteral("02-fc-00-00-00-05"));
    QCOMPARE(unlisted->EthAddress, QStringLiteral("kept"));
    QVERIFY(App->Model->Changed);
    QFile result(arp.ResultFile);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("192.0.2.1=02-fc-00-00-00-05\r\n192.0.2.3=02-fc-00-00-00-07\r\n"));
    QVERIFY(env.BugLines().isEmpty());
}

void TestArp::missingListingIsReported() {
    ModelTestEnv env;
    TArp arp;
    arp.OutputFile = env.HomeDir() + QStringLiteral("bin/none.txt");
    arp.ResultFile = env.HomeDir() + QStringLiteral("bin/arpOut.txt");
    // Keeps the test short; the wait itself needs the event loop, which QTRY_VERIFY turns below.
    // The listing is therefore removed before the wait can run out.
    arp.WaitMs = 10;
    arp.GetCache1(); // writes the listing of this machine's table, then waits
    QFile::remove(arp.OutputFile); // as if the listing never came
    QTRY_VERIFY(arp.WaitTimer == nullptr);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines().first().contains(QStringLiteral("Method:  GetCache2.")));
    QVERIFY(!QFile::exists(arp.ResultFile));
}

QTEST_MAIN(TestArp)
#include "tst_Arp.moc"
