// The model file: fixtures of every version read object by object, save and read back, the
// conversion of old versions, the global sections' edge cases and damaged files.
#include "ModelDump.h"
#include "ModelEnv.h"

#include "core/U_Alarms.h"
#include "core/U_Dialogs.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_HistoryColumns.h"
#include "history/U_LogFile.h"
#include "model/U_Grid.h"
#include "model/U_ServiceToMonitor.h"

#include <QtTest>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
// Tests the model file by comparing text dumps: a fixture, or a file a test writes itself, is
// loaded through ModelEnv, and the loaded objects are turned into one line each and checked
// against expected lines. The expectation for an older version is made by editing the 1.5 list
// step by step, so a change there reaches the older versions too. Each test starts with a fresh
// environment and a hook that records the global settings a load hands over. A load returns true
// even for a damaged file, so those tests rely on the bug reports, the object counts and a final
// save and close.
const QString T = QStringLiteral("\t");

// What every fixture holds, as version 1.5 reads it; older versions differ as Expected() says.
QStringList Expected150() {
    // The order matters because Expected() edits by index: 0 is the default interface, 1-2 the
    // views, 3-6 the nodes, 7 the segment, 8-11 the connections, 12-17 the node interfaces, 18-19
    // the segment interfaces and 20-21 the memos. A line added in the middle shifts those indices.
    return {
        "default t=1500 size=48 r=2 beep=0 restore=1 mail=1 add=1 report=1 from=nyvora@example.org "
        "client=monitor.example.org server=127.0.0.1 sel=[Ping|http (80)|web (80)|ssh (22)] "
        "to=[ops@example.org|[Nodes]x@example.org] text=[Status of %s|line\twith tab]",
        "view LAN 1 0",
        "view DMZ 0 1",
        "node Server 96,72 32x32 v0 label=0,36 icon=Server.bmp memo=[Main server|since 2019\twith TABs]",
        "node Router 304,72 32x32 v0 label=-4,36 icon=Router.bmp memo=[]",
        "node Web 96,136 32x32 v1 label=0,36 icon=Pc.bmp memo=[Web node]",
        "node Mail 304,136 32x32 v1 label=2,-14 icon=Missing.bmp memo=[]",
        "segment Backbone 10.0.0.0/255.255.255.0 64,200 400x6 v0 label=10,8",
        "connection v0 id=uplink 1 label=20,-10 ends=ni0,si0",
        "connection v0 id=uplink 2 label=20,-10 ends=ni1,si1",
        "connection v1 id= label=0,12 ends=ni2,ni3",
        "connection v1 id=backup label=4,4 ends=ni4,ni5",
        "ni node0 c0 14,32 v0 label=6,-2 type=ethernet name=eth0 dns=server.example.org ip=127.0.0.1 "
        "eth=00-11-22-33-44-55 def=0 mon=1 t=900 size=32 r=3 beep=1 restore=0 mail=1 add=1 report=1 from=a@example.org "
        "client=client.example.org server=smtp.example.org sel=[Ping|ssh (22)|http (80)|web (80)] to=[n0@example.org] "
        "text=[server mail line]",
        "ni node1 c1 14,32 v0 label=6,-2 type=ethernet name=eth1 dns= ip=127.0.0.2 eth= def=1 mon=1 t=1000 size=64 r=1 "
        "beep=0 restore=0 mail=0 add=1 report=0 from= client= server= sel=[] to=[] text=[]",
        "ni node2 c2 32,14 v1 label=6,-2 type=serial name=ser0 dns=web.example.org ip=127.0.0.3 eth= def=0 mon=0 t=2500 "
        "size=128 r=4 beep=0 restore=1 mail=0 add=0 report=0 from=w@example.org client= server=127.0.0.1 sel=[] to=[] text=[]",
        "ni node3 c2 0,14 v1 label=-30,-2 type= name= dns= ip=127.0.0.4 eth= def=1 mon=1 t=1000 size=64 r=1 beep=0 "
        "restore=0 mail=0 add=1 report=1 from= client= server= sel=[Ping|http (80)|web (80)] "
        "to=[n3a@example.org|n3b@example.org] text=[mail line one|mail\tline two]",
        "ni node3 c3 0,28 v1 label=-30,8 type=ethernet name=eth9 dns= ip=127.0.0.5 eth= def=0 mon=1 t=700 size=16 r=9 "
        "beep=1 restore=1 mail=1 add=1 report=1 from=x@example.org client=c5 server=s5 sel=[smtp (25)] to=[] text=[]",
        "ni node2 c3 32,28 v1 label=6,8 type= name= dns= ip=127.0.0.6 eth= def=1 mon=0 t=1000 size=64 r=1 beep=0 "
        "restore=0 mail=0 add=1 report=0 from= client= server= sel=[Ping] to=[] text=[]",
        "si seg0 c0 62,0 v0",
        "si seg0 c1 270,0 v0",
        "memo 400,64 120x60 v0 text=[Rack 3\tfloor 2|second line]",
        QString::fromUtf8("memo 64,300 200x40 v1 text=[Café été]"),
    };
}

// Replaces the field "key=..." (up to the next " key2=" or the end) in every line that starts
// with prefix.
void Set(QStringList& lines, const QString& prefix, const QString& key, const QString& value) {
    // With key "t", the line "... mon=1 t=900 size=32" and value "905", the search for " t=" finds
    // the field and only "900" is replaced.
    for (QString& l : lines) {
        if (!l.startsWith(prefix)) continue;
        // The leading space and the "=" keep a short key from matching inside a longer one: " t="
        // does not hit " text=" or " restore=".
        const qsizetype at = l.indexOf(QLatin1Char(' ') + key + QLatin1Char('='));
        // On failure QVERIFY2 returns from this helper only. The failure is recorded, but the
        // caller carries on with the lines as they are.
        QVERIFY2(at >= 0, qPrintable(l + " has no " + key));
        // The 2 stands for the space before the key and the "=" after it.
        const qsizetype from = at + key.size() + 2;
        qsizetype to = from;
        // A value ends where the next " word=" begins.
        static const QRegularExpression next(QStringLiteral(" [a-z]+="));
        const auto m = next.match(l, from);
        to = m.hasMatch() ? m.capturedStart() : l.size();
        l.replace(from, to - from, value);
    }
}

// The interface lines with their own settings of a 1.3 node.
struct NodeSettings {
    // These are texts, not numbers, because Set() pastes them into dump lines. The table in
    // Expected() fills them by position, so a field moved here must be moved there too.
    const char* def;
    const char* mon;
    const char* t;
    const char* size;
    const char* r;
    const char* beep;
    const char* restore;
    const char* mail;
    const char* add;
    const char* from;
    const char* client;
    const char* server;
};

// Works backwards from 1.5: each block applies what one older version lacks and returns if that is
// the level asked for, otherwise it falls through to the next. Level 110, for example, collects
// the changes of 140, 130 and 120 and then its own, so the blocks must stay in descending order.
QStringList Expected(int level) {
    QStringList e = Expected150();
    if (level == 150) return e;
    // Without services sections the catalogue stays built-in: no ssh, no second port-80 entry,
    // nothing at 161.
    Set(e, "default", "sel", level >= 140 ? "[Ping|http (80)]" : "[Ping]");
    // Applies to the six interface lines in every version before 1.5, whatever the 1.5 line says.
    Set(e, "ni", "report", "0");
    if (level == 140) {
        e[12].replace("sel=[Ping|ssh (22)|http (80)|web (80)]", "sel=[Ping|http (80)]");
        e[15].replace("sel=[Ping|http (80)|web (80)]", "sel=[Ping|http (80)]");
        return e;
    }
    // 1.3: per-node settings on every interface of the node, per-node mail on each interface.
    const NodeSettings node[4] = {
        {"0", "1", "905", "32", "5", "1", "0", "1", "1", "a@example.org", "client.example.org", "smtp.example.org"},
        {"1", "1", "1005", "64", "3", "0", "0", "0", "1", "", "", ""},
        {"0", "0", "2505", "128", "6", "0", "1", "0", "0", "w@example.org", "", "127.0.0.1"},
        {"1", "1", "1005", "64", "3", "0", "0", "0", "1", "", "", ""}};
    const int nodeOf[6] = {0, 1, 2, 3, 3, 2};
    for (int i = 0; i < 6; ++i) {
        // Set() changes each line with the given prefix, so the interface is put in a list of its
        // own and copied back at the end of the step.
        QStringList one{e[12 + i]};
        // Below 1.3 the node's settings are not used, and index 0 only gives the reference
        // something valid to bind to.
        const NodeSettings& s = node[level == 130 ? nodeOf[i] : 0];
        const bool own = level == 130;
        // Where a version has no per-node settings, an interface is expected to use the defaults
        // and be monitored, with its own numbers 0 and its own texts empty.
        Set(one, "ni", "def", own ? s.def : "1");
        Set(one, "ni", "mon", own ? s.mon : "1");
        Set(one, "ni", "t", own ? s.t : "0");
        Set(one, "ni", "size", own ? s.size : "0");
        Set(one, "ni", "r", own ? s.r : "0");
        Set(one, "ni", "beep", own ? s.beep : "0");
        Set(one, "ni", "restore", own ? s.restore : "0");
        Set(one, "ni", "mail", own ? s.mail : "0");
        Set(one, "ni", "add", own ? s.add : "0");
        Set(one, "ni", "from", own ? s.from : "");
        Set(one, "ni", "client", own ? s.client : "");
        Set(one, "ni", "server", own ? s.server : "");
        // No interface has a selection of its own before 1.4, not even those whose node has
        // settings of its own.
        Set(one, "ni", "sel", "[]");
        const int n = nodeOf[i];
        Set(one, "ni", "to",
            !own ? "[]" : n == 0 ? "[n0@example.org]" : n == 3 ? "[n3a@example.org|n3b@example.org]" : "[]");
        Set(one, "ni", "text",
            !own ? "[]" : n == 0 ? "[server mail line]" : n == 3 ? "[mail line one|mail\tline two]" : "[]");
        e[12 + i] = one[0];
    }
    if (level == 130) return e;
    // 1.2 and earlier: no default mail text; comments and memo texts from side files (node 2
    // has none).
    Set(e, "default", "text", "[]");
    // At 1.2 the memo of Server, node 0, is still expected; it goes only at 1.1.
    e[5].replace("memo=[Web node]", "memo=[]");
    if (level == 120) return e;
    // At 1.1 the views lose their two settings and the segment its address and mask, which leaves
    // a lone "/" in the dump.
    e[0 + 1] = "view LAN 0 0";
    e[2] = "view DMZ 0 0";
    e[3].replace("memo=[Main server|since 2019\twith TABs]", "memo=[]");
    e[7] = "segment Backbone / 64,200 400x6 v0 label=10,8";
    if (level == 110) return e;
    // Reached only by level 100, where the interfaces have no DNS name either.
    for (int i = 12; i < 18; ++i) {
        QStringList one{e[i]};
        Set(one, "ni", "dns", "");
        e[i] = one[0];
    }
    return e;
}

// A file that ends in CRLF gives one empty string at the end. Callers look lines up by header, so
// that does not disturb them.
QStringList Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
}
} // namespace

class tst_ModelFile : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Env = std::make_unique<ModelEnv>();
        Globals.clear();
        ModelFile->ApplyGlobals = [this](const TModelGlobals& g, bool httpRead) {
            Globals << QString::number(g.Interval) << g.LogFile << QString::number(g.LogFileCleanUpEnabled)
                    << QString::number(g.LogFileCleanUpPeriod) << QString::number(g.HttpPortNumber)
                    << QString::number(g.HttpEnabled) << QString::number(g.GridEnabled) << QString::number(g.GridSize)
                    << QString::number(g.ShowGrid) << QString::number(g.TimescalePeriod) << QString::number(httpRead);
        };
    }
    void cleanup() { Env.reset(); }

    void readsEveryVersion_data();
    void readsEveryVersion();
    void saveReadSaveIsStable();
    void olderFileIsSavedAsCurrent();
    void currentFileKeepsItsBytes();
    void ip6AddressesBesideIp4_data();
    void ip6AddressesBesideIp4();
    void icmpSelectedAndHttpKeys_data();
    void icmpSelectedAndHttpKeys();
    void relativeLogFile();
    void mailLineEqualToHeaderEndsSection();
    void nodeMemoRunsAndEmptyForms();
    void damagedFiles_data();
    void damagedFiles();
    void repeatedTextsShared();
    void equalSettingsShareUntilWritten_data();
    void equalSettingsShareUntilWritten();
    void newInterfaceSharesDefaultsUntilEdited();

private:
    // Owned here and replaced for each run; null between cleanup() and the next init().
    std::unique_ptr<ModelEnv> Env;
    // What the ApplyGlobals hook has recorded since the last init().
    QStringList Globals;
};

void tst_ModelFile::readsEveryVersion_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("lf"); // lines end in LF alone, as a text editor may save the file
    for (int level : {100, 110, 120, 130, 140, 150}) {
        QTest::newRow(qPrintable(QString::number(level))) << QStringLiteral("v%1.mdl").arg(level) << level << false;
        QTest::newRow(qPrintable(QString::number(level) + " LF")) << QStringLiteral("v%1.mdl").arg(level) << level << true;
    }
}

void tst_ModelFile::readsEveryVersion() {
    QFETCH(QString, file);
    QFETCH(int, level);
    QFETCH(bool, lf);
    const QString path = Env->Fixture(file);
    if (lf) {
        QByteArray bytes = Env->Read(path);
        QVERIFY(bytes.contains("\r\n"));
        bytes.replace("\r\n", "\n");
        Env->Write(path, bytes);
    }
    QVERIFY(Env->Load(path));
    QCOMPARE(Env->Env->BugLines(), QStringList());
    const QStringList got = ModelDump::Model();
    const QStringList want = Expected(level);
    for (int i = 0; i < qMax(got.size(), want.size()); ++i) QCOMPARE(got.value(i), want.value(i));
    QCOMPARE(ModelFile->FileVersion, App->Versions[(level - 100) / 10]);
    QVERIFY(!App->Model->Changed);
    QCOMPARE(Globals, QStringList({"30000", "Fixture.log", "1", "30", level >= 140 ? "8081" : "80", level >= 140 ? "1" : "0",
                                   "1", "8", "0", "720", "1"}));
    const QStringList catalogue = ModelDump::Catalogue();
    if (level == 150)
        QCOMPARE(catalogue, QStringList({"Ping", "tcp ssh (22)  []", "tcp http (80) /usr/bin/firefox [GET / HTTP/1.0|HEAD / HTTP/1.0]",
                                         "tcp web (80)  []", "tcp smtp (25)  [Helo <smtpclientaddress>]", "udp echo (7)  []",
                                         "udp snmp (161)  [get sysName]"}));
    else
        QCOMPARE(catalogue.size(), 14); // the built-in catalogue stays
}

void tst_ModelFile::saveReadSaveIsStable() {
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    const QStringList first = ModelDump::Model();
    const QStringList catalogue = ModelDump::Catalogue();
    const QString a = Env->Models() + "a.mdl", b = Env->Models() + "b.mdl";
    // A scrolled view is written in page coordinates and left at its origin.
    TFormView* lan = TFormView::ClassVar().List[0];
    Views::Widget(lan)->resize(150, 150);
    lan->SetScrollPositions(40, 30);
    QCOMPARE(lan->HorzPosition(), 40);
    QCOMPARE(Views::Control(TNode::ClassVar().List[0])->x(), 96 - 40);
    QVERIFY(Env->SaveAs(a));
    QCOMPARE(lan->HorzPosition() + lan->VertPosition(), 0);
    QVERIFY(!App->Model->Changed);
    QVERIFY(Env->Load(a));
    QCOMPARE(ModelDump::Model(), first);
    QCOMPARE(ModelDump::Catalogue(), catalogue);
    QVERIFY(Env->SaveAs(b));
    QCOMPARE(Env->Read(b), Env->Read(a));
    QCOMPARE(Env->Env->BugLines(), QStringList());
    // The layout as written: command lines numbered as the reader rebuilds the catalogue (Ping
    // 0, TCP entries from 1, then the UDP entries), interfaces with all 26 fields.
    const QStringList lines = Lines(Env->Read(a));
    const qsizetype commands = lines.indexOf("[TcpServiceCommandList]");
    QCOMPARE(lines.mid(commands + 1, 4),
             QStringList({"2\tGET / HTTP/1.0", "2\tHEAD / HTTP/1.0", "4\tHelo <smtpclientaddress>", "[UdpServices]"}));
    QCOMPARE(lines[lines.indexOf("[UdpServiceCommandList]") + 1], QStringLiteral("6\tget sysName"));
    QCOMPARE(lines[lines.indexOf("[NodeInterfaces]") + 1],
             QStringLiteral("0\t0\t14\t32\t0\t6\t-2\tethernet\teth0\tserver.example.org\t127.0.0.1\t00-11-22-33-44-55\t0\t1\t1\t"
                            "900\t32\t3\t1\t0\t1\t1\ta@example.org\tclient.example.org\tsmtp.example.org\t1"));
    QCOMPARE(lines[lines.indexOf("[Forms]") + 1], QStringLiteral("LAN\t1\t0\t0\t0"));
    QCOMPARE(lines.mid(0, 3), QStringList({"[Properties]", "Application=Nyvora", "Version=1.5"}));
    // A save that cannot complete keeps the old file.
    const QByteArray before = Env->Read(a);
    QVERIFY(!Env->SaveAs(Env->Models() + "missing/folder/x.mdl"));
    QCOMPARE(Env->Read(a), before);
}

void tst_ModelFile::olderFileIsSavedAsCurrent() {
    // A 1.3 file: its per-node settings are per interface once saved, and DlgSave writes the
    // unchanged model because it is not yet in the current version.
    for (const char* name : {"v130.mdl", "v140.mdl"}) {
        const QString path = Env->Fixture(name);
        QVERIFY(Env->Load(path));
        // Taken after the conversion. That the same dump comes back after saving and reloading
        // shows that the 1.5 file holds the converted values and that nothing is converted twice.
        const QStringList read = ModelDump::Model();
        QVERIFY(!App->Model->Changed);
        QVERIFY(ModelFile->DlgSave());
        QCOMPARE(ModelFile->FileVersion, QStringLiteral("1.5"));
        QVERIFY(Lines(Env->Read(path)).contains("Version=1.5"));
        QVERIFY(!ModelFile->DlgSave()); // now current and unchanged: nothing to write
        QVERIFY(Env->Load(path));
        QCOMPARE(ModelDump::Model(), read);
    }
}

void tst_ModelFile::currentFileKeepsItsBytes() {
    // A file written by this version, read and written again, comes out byte for byte: what the
    // IPv6 addresses added to the address field must not change for IPv4 models.
    const QString a = Env->Models() + "a.mdl", b = Env->Models() + "b.mdl";
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    QVERIFY(Env->SaveAs(a));
    const QByteArray written = Env->Read(a);
    QVERIFY(Env->Load(a));
    QVERIFY(Env->SaveAs(b));
    QCOMPARE(Env->Read(b), written);
    QVERIFY(Env->Load(b));
    QCOMPARE(Env->Read(b), written); // reading leaves it as it is
    for (TNodeInt* i : TNodeInt::ClassVar().List) QVERIFY2(i->IpAddressValid(), qPrintable(i->IpAddress));
}

void tst_ModelFile::ip6AddressesBesideIp4_data() {
    QTest::addColumn<QString>("typed");  // the address field of the interface as the file holds it
    QTest::addColumn<bool>("probeable"); // the probes send to it
    QTest::newRow("ula") << "fd00:211::2" << true;
    QTest::newRow("documentation") << "2001:db8::10" << true;
    QTest::newRow("loopback") << "::1" << true;
    // A hand-edited text not in RFC 5952 form is kept as it stands, as an IPv4 text with
    // leading zeros is, but never matches a reply source: it is not probed.
    QTest::newRow("not canonical") << "2001:DB8:0::10" << false;
    QTest::newRow("placeholder") << "no ip address" << false;
}

void tst_ModelFile::ip6AddressesBesideIp4() {
    QFETCH(QString, typed);
    QFETCH(bool, probeable);
    // The fixture with the second and fifth interfaces moved to IPv6 (or another text).
    QByteArray bytes = Env->Read(Env->Fixture("v150.mdl"));
    const QString a = Env->Models() + "a.mdl", b = Env->Models() + "b.mdl";
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    QVERIFY(Env->SaveAs(a));
    bytes = Env->Read(a);
    for (const char* old : {"\t127.0.0.2\t", "\t127.0.0.5\t"}) {
        QCOMPARE(bytes.count(old), 1);
        bytes.replace(old, QByteArray("\t" + typed.toUtf8() + "\t"));
    }
    const QString path = Env->Models() + "dual.mdl";
    Env->Write(path, bytes);
    QVERIFY(Env->Load(path));
    QCOMPARE(Env->Env->BugLines(), QStringList());
    QStringList want = Expected150();
    for (QString& l : want) {
        l.replace(" ip=127.0.0.2 ", " ip=" + typed + " ");
        l.replace(" ip=127.0.0.5 ", " ip=" + typed + " ");
    }
    QCOMPARE(ModelDump::Model(), want);
    const auto& list = TNodeInt::ClassVar().List;
    QCOMPARE(list[1]->IpAddress, typed);
    QCOMPARE(list[1]->IpAddressValid(), probeable);
    QCOMPARE(list[4]->IpAddressValid(), probeable);
    QVERIFY(list[0]->IpAddressValid()); // the IPv4 ones beside them
    QVERIFY(Env->SaveAs(b));
    QCOMPARE(Env->Read(b), bytes);
    QVERIFY(Env->Load(b));
    QCOMPARE(ModelDump::Model(), want);
}

// The rows share one 1.4 file and differ only in its property keys. The http column is port and
// enabled flag joined by a space.
void tst_ModelFile::icmpSelectedAndHttpKeys_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("http");
    QTest::newRow("selected") << "IcmpSelected=1\r\nHttpPortNumber=8080\r\nHttpEnabled=1\r\n" << "[Ping]" << "8080 1";
    QTest::newRow("not selected") << "IcmpSelected=0\r\n" << "[]" << "80 0";
    QTest::newRow("absent") << "Retries=4\r\n" << "[]" << "80 0";
}

void tst_ModelFile::icmpSelectedAndHttpKeys() {
    QFETCH(QString, keys);
    QFETCH(QString, selection);
    QFETCH(QString, http);
    const QString path = Env->Models() + "k.mdl";
    Env->Write(path, ("[Properties]\r\nApplication=Nyvora\r\nVersion=1.4\r\nFileType=Model\r\nLogFile=\r\n" + keys +
                      "[DefaultSelectedServices]\r\n[MailToAddresses]\r\n")
                         .toUtf8());
    ModelFile->CollectGlobals = [](TModelGlobals& g) {
        g.LogFile = "current.log";
        g.HttpPortNumber = 1234;
        g.HttpEnabled = true;
    };
    QVERIFY(App->DefaultInterface->Settings->SelectedServices.Contains(ServicesList->Icmp()));
    QVERIFY(Env->Load(path));
    QCOMPARE(ModelDump::Services(App->DefaultInterface->Settings->SelectedServices), selection);
    // An empty LogFile keeps the current name; absent HTTP keys stop the service on port 80.
    QCOMPARE(Globals[1], QStringLiteral("current.log"));
    QCOMPARE(Globals[4] + " " + Globals[5], http);
    QCOMPARE(Globals[10], QStringLiteral("1"));
}

// A relative log name is the model folder's file, wherever the program was started; saving
// writes the name back as the file had it while it still names that file.
void tst_ModelFile::relativeLogFile() {
    // The model's other properties go to process-wide owners: they are put back for the next tests.
    const TGrid grid = ModelGrid() ? *ModelGrid() : TGrid();
    const int columns = TServiceToMonitor::HistoryColumns;
    InstallModelGlobals(ModelFile);
    LogFile = new TLogFile;
    ModelFile->LogFile = LogFile;
    const QString elsewhere = Env->Env->HomeDir() + QStringLiteral("elsewhere/");
    QVERIFY(QDir().mkpath(elsewhere));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere));
    const bool loaded = Env->Load(Env->Fixture("v150.mdl"));
    const QString resolved = LogFile->FileName;
    const bool saved = Env->SaveAs(Env->Models() + "resaved.mdl");
    const bool moved = Env->SaveAs(elsewhere + "moved.mdl");
    LogFile->FileName = Env->Models() + "chosen.log";
    const bool chosen = Env->SaveAs(Env->Models() + "chosen.mdl");
    QDir::setCurrent(cwd);
    delete LogFile;
    LogFile = nullptr;
    if (ModelGrid()) *ModelGrid() = grid;
    SetHistoryColumns(columns);
    QVERIFY(loaded);
    QCOMPARE(resolved, QString(Env->Models() + "Fixture.log"));
    QVERIFY(saved && moved && chosen);
    QVERIFY(Env->Read(Env->Models() + "resaved.mdl").contains("\r\nLogFile=Fixture.log\r\n"));
    // From another folder the short name would name another file: the full one is written.
    QVERIFY(Env->Read(elsewhere + "moved.mdl").contains(QByteArray("\r\nLogFile=" + resolved.toUtf8() + "\r\n")));
    QVERIFY(Env->Read(Env->Models() + "chosen.mdl").contains(QByteArray("\r\nLogFile=" + Env->Models().toUtf8() + "chosen.log\r\n")));
    QCOMPARE(Env->Env->BugLines(), QStringList());
}

void tst_ModelFile::mailLineEqualToHeaderEndsSection() {
    // "[Forms]" as a mail line is the next section's header: the mail text stops there and the
    // rest of the file is read out of step, which the reports show.
    const QString path = Env->Models() + "m.mdl";
    // The empty services sections are there because a 1.5 file has them before the mail text. The
    // first "[Forms]" is the mail line and the second the real header.
    Env->Write(path, "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Model\r\n[TcpServices]\r\n"
                     "[TcpServiceCommandList]\r\n[UdpServices]\r\n[UdpServiceCommandList]\r\n[DefaultSelectedServices]\r\n"
                     "[MailToAddresses]\r\n[MailContents]\r\nfirst line\r\n[Forms]\r\nafter\r\n[Forms]\r\nLAN\t0\t0\t0\t0\r\n"
                     "[Nodes]\r\n0\t36\tA\t96\t48\t32\t32\t0\tx.bmp\r\n[Segments]\r\n");
    QVERIFY(Env->Load(path));
    QCOMPARE(App->DefaultInterface->Settings->Mail.Contents, QStringList{"first line"});
    // "after" was taken for a view line (caption "after", then numbers that are not there).
    QCOMPARE(TFormView::ClassVar().List.Count(), 0);
    const QStringList bugs = Env->Env->BugLines();
    QVERIFY(!bugs.isEmpty());
    // Exactly one report: reading the views stops at the first bad line instead of reporting the
    // lines that follow as well.
    QVERIFY2(bugs.filter("ReadFile - Read forms").size() == 1, qPrintable(bugs.join('\n')));
    // Closing has to work on a half-read model and remove whatever nodes it holds.
    App->Model->Close();
    QCOMPARE(TNode::ClassVar().List.Count(), 0);
}

void tst_ModelFile::nodeMemoRunsAndEmptyForms() {
    const QString path = Env->Models() + "n.mdl";
    QByteArray head = "[Properties]\r\nApplication=Nyvora\r\nVersion=1.4\r\nFileType=Model\r\n[DefaultSelectedServices]\r\n"
                      "[MailToAddresses]\r\n[MailContents]\r\n[Forms]\r\n";
    // No views at all reads without an error.
    Env->Write(path, head + "[Nodes]\r\n[Segments]\r\n[Connections]\r\n[NodeInterfaces]\r\n[SegmentInterfaces]\r\n"
                            "[SelectedServices]\r\n[Comments]\r\n[CommentContents]\r\n[NodeMemo]\r\n[NodeMailToAddresses]\r\n"
                            "[NodeMailContents]\r\n");
    // In this file the sections are present but empty, which is different from missing ones: those
    // are reported.
    QVERIFY(Env->Load(path));
    QCOMPARE(TFormView::ClassVar().List.Count(), 0);
    QCOMPARE(Env->Env->BugLines(), QStringList());
    Env->Write(path, head + "LAN\t0\t0\t0\t0\r\n[Nodes]\r\n0\t0\tA\t10\t60\t32\t32\t0\t\r\n0\t0\tB\t60\t60\t32\t32\t0\t\r\n"
                            "0\t0\tC\t120\t60\t32\t32\t0\t\r\n[Segments]\r\n[Connections]\r\n[NodeInterfaces]\r\n"
                            "[SegmentInterfaces]\r\n[SelectedServices]\r\n[Comments]\r\n[CommentContents]\r\n[NodeMemo]\r\n"
                            "2\tfirst\r\n1\tone\r\n2\tsecond\r\n2\tthird\twith tab\r\n[NodeMailToAddresses]\r\n[NodeMailContents]\r\n");
    QVERIFY(Env->Load(path));
    // A run of lines with the same node number forms one memo, and a later run for that node
    // replaces the earlier. The numbers come as 2, 1, 2, 2, so "first" is dropped and node 2 keeps
    // the last two lines. Only the tab after the number separates; the one inside "third" is text.
    QCOMPARE(TNode::ClassVar().List[2]->Memo, QStringList({"second", "third\twith tab"}));
    QCOMPARE(TNode::ClassVar().List[1]->Memo, QStringList({"one"}));
    // The repeated run for node 2 is accepted without a report.
    QCOMPARE(Env->Env->BugLines(), QStringList());
}

void tst_ModelFile::damagedFiles_data() {
    QTest::addColumn<QString>("from");   // text of the 1.5 fixture to replace
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("report"); // the method that reports it; empty: nothing reported
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("connections");
    QTest::newRow("node on a network that does not exist")
        << "304\t72\t32\t32\t0\tRouter.bmp" << "304\t72\t32\t32\t7\tRouter.bmp" << "ReadFile - Read Nodes" << 1 << 1;
    QTest::newRow("not a number") << "\t96\t136\t32\t32\t1\tPc.bmp" << "\t96\tabc\t32\t32\t1\tPc.bmp"
                                  << "ReadFile - Read Nodes" << 2 << 2;
    QTest::newRow("interface on a missing connection") << "1\t1\t14\t32\t0\t6" << "1\t99\t14\t32\t0\t6"
                                                       << "ReadFile - Read Node Interfaces" << 4 << 1;
    QTest::newRow("third end of a connection") << "1\t1\t14\t32\t0\t6" << "1\t0\t14\t32\t0\t6"
                                               << "ReadFile - Read Segment Interfaces" << 4 << 3;
    QTest::newRow("interface on another network") << "1\t1\t14\t32\t0\t6" << "1\t1\t14\t32\t1\t6"
                                                  << "ReadFile - Read Node Interfaces" << 4 << 1;
    QTest::newRow("paper size out of range") << "LAN\t1\t0" << "LAN\t9\t0" << "ReadFile - Read forms" << 0 << 0;
    QTest::newRow("memo text of a missing memo") << "1\tCaf" << "5\tCaf" << "ReadFile - Read Comment Properties" << 4 << 4;
    QTest::newRow("recipient of a missing interface") << "3\tn3a@" << "-1\tn3a@" << "ReadFile - Read Mail.ToAddresses" << 4 << 4;
    QTest::newRow("enormous name") << "\tRouter\t" << "\t" + QString(2'000'000, 'R') + "\t" << "" << 4 << 4;
    QTest::newRow("not UTF-8") << "\tRouter\t" << QString::fromLatin1("\tR\xF6uter\t") << "" << 4 << 4;
    QTest::newRow("grid size zero") << "GridSize=8" << "GridSize=0" << "ReadFile - Read Properties" << 4 << 4;
    // An alarm threshold the dialogs refuse: with 0 a service shows DOWN but is never logged or alarmed.
    QTest::newRow("retries zero") << "Retries=2" << "Retries=0" << "ReadFile - Read Properties" << 4 << 4;
    QTest::newRow("retries 101") << "Retries=2" << "Retries=101" << "ReadFile - Read Properties" << 4 << 4;
    QTest::newRow("interface retries zero") << "\t900\t32\t3\t1\t" << "\t900\t32\t0\t1\t"
                                            << "ReadFile - Read Node Interfaces" << 4 << 0;
    QTest::newRow("truncated in the interfaces") << "@@cut:[NodeInterfaces]+40" << "" << "ReadFile - Read Node Interfaces" << 4 << 0;
    // A file that ends before a section its version has lost its tail: the first missing one is named.
    QTest::newRow("truncated in a number") << "@@cut:[Forms]+6" << "" << "ReadFile" << 0 << 0;
    QTest::newRow("cut before the nodes") << "@@cut:\n[Nodes]\r+1" << "[Nodes]" << "ReadFile" << 0 << 0;
    QTest::newRow("cut before the segment interfaces")
        << "@@cut:[SegmentInterfaces]+0" << "[SegmentInterfaces]" << "ReadFile" << 4 << 2;
    QTest::newRow("cut before the last section") << "@@cut:[NodeMailContents]+0" << "[NodeMailContents]" << "ReadFile" << 4 << 4;
    QTest::newRow("header, then random bytes") << "@@cut:[TcpServices]+0@@random" << "[TcpServices]" << "ReadFile" << 0 << 0;
    // Coordinates near the integer limits: refused like the other numbers out of range.
    QTest::newRow("node left near 2^31") << "\t304\t136\t32\t32\t1\tMissing" << "\t2147483600\t136\t32\t32\t1\tMissing"
                                         << "ReadFile - Read Nodes" << 3 << 2;
    QTest::newRow("node width near 2^31") << "\t304\t136\t32\t32\t1\tMissing" << "\t304\t136\t2147483647\t32\t1\tMissing"
                                         << "ReadFile - Read Nodes" << 3 << 2;
    QTest::newRow("node top near -2^31") << "\t304\t136\t32\t32\t1\tMissing" << "\t304\t-2147483648\t32\t32\t1\tMissing"
                                         << "ReadFile - Read Nodes" << 3 << 2;
    QTest::newRow("node label offset near -2^31") << "2\t-14\tMail\t" << "2\t-2147483647\tMail\t"
                                                  << "ReadFile - Read Nodes" << 3 << 2;
    QTest::newRow("interface position near 2^31") << "1\t1\t14\t32\t0\t6" << "1\t1\t2147483647\t32\t0\t6"
                                                  << "ReadFile - Read Node Interfaces" << 4 << 1;
    QTest::newRow("segment interface near -2^31") << "0\t0\t62\t0\t0" << "0\t0\t-2147483648\t0\t0"
                                                  << "ReadFile - Read Segment Interfaces" << 4 << 2;
    QTest::newRow("memo height near 2^31") << "400\t64\t120\t60\t0" << "400\t64\t120\t2147483647\t0"
                                           << "ReadFile - Read Comments" << 4 << 4;
    QTest::newRow("segment size near 2^31") << "64\t200\t400\t6\t0" << "64\t200\t2147483647\t6\t0"
                                            << "ReadFile - Read Segments" << 4 << 2;
    QTest::newRow("scroll position near 2^31") << "LAN\t1\t0\t0\t0" << "LAN\t1\t0\t2147483647\t0"
                                               << "ReadFile - Read forms" << 0 << 0;
}

void tst_ModelFile::damagedFiles() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, report);
    QFETCH(int, nodes);
    QFETCH(int, connections);
    QByteArray bytes = Env->Read(Env->Fixture("v150.mdl"));
    if (from.startsWith("@@cut:")) {
        // "@@cut:[TcpServices]+0@@random" becomes "[TcpServices]+0" at the first "@" after the
        // prefix, then text and offset at the "+". The search text may therefore contain neither
        // character.
        const QStringList p = from.mid(6).split('@').first().split('+');
        // Fails the row if the text is no longer in the fixture, where indexOf gives -1 and the
        // cut would be meaningless.
        QVERIFY(bytes.indexOf(p[0].toUtf8()) > 0);
        bytes.truncate(bytes.indexOf(p[0].toUtf8()) + p[1].toInt());
        if (from.endsWith("@@random")) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 4096
            // bytes on each run, so a failure can be repeated.
            quint32 x = 12345;
            for (int i = 0; i < 4096; ++i) {
                x = x * 1103515245u + 12345u;
                bytes += char(x >> 24);
            }
        }
    } else {
        // Guards against a row that damages nothing after a change to the fixture. The replacement
        // below affects each match, so the text has to be specific: the tabs around "Router" keep
        // it from hitting "Router.bmp".
        QVERIFY(bytes.contains(from.toUtf8()));
        // The not-UTF-8 row writes its replacement as single bytes.
        bytes.replace(from.toUtf8(), QTest::currentDataTag() == QByteArray("not UTF-8") ? to.toLatin1() : to.toUtf8());
    }
    const QString path = Env->Models() + "damaged.mdl";
    Env->Write(path, bytes);
    QVERIFY(Env->Load(path));
    const QStringList bugs = Env->Env->BugLines();
    // The period after the method name makes the match exact: "ReadFile." does not accept a report
    // from "ReadFile - Read Nodes.".
    if (report.isEmpty())
        QVERIFY2(bugs.filter("TModelFile").isEmpty(), qPrintable(bugs.join('\n')));
    else
        QVERIFY2(!bugs.filter("Method:  " + report + ".").isEmpty(), qPrintable(bugs.join('\n')));
    // A cut file names the first section it lost, once.
    if (from.startsWith("@@cut:") && !to.isEmpty()) {
        QCOMPARE(bugs.filter("ends before its section").size(), 1);
        QVERIFY2(!bugs.filter("ends before its section " + to + "; it is damaged").isEmpty(), qPrintable(bugs.join('\n')));
    }
    // Rows with a number near the limits must be refused by the range check, with the number
    // quoted in the report; a failure further on would not satisfy this.
    if (!from.startsWith("@@cut:") && to.contains("214748"))
        QVERIFY2(!bugs.filter(QRegularExpression(" -?214748\\d+ is outside -?\\d+ to \\d+")).isEmpty(), qPrintable(bugs.join('\n')));
    QCOMPARE(TNode::ClassVar().List.Count(), nodes);
    QCOMPARE(TConnection::ClassVar().List.Count(), connections);
    // Whatever was read is complete: every connection has its two ends, every interface its
    // connection, and the model saves and closes.
    for (const TConnection* c : TConnection::ClassVar().List) QCOMPARE(int(c->Interfaces.size()), 2);
    // A grid size the snapping would divide by is refused, and the keys after it are not applied.
    if (QTest::currentDataTag() == QByteArray("grid size zero"))
        QCOMPARE(Globals.mid(6, 4), QStringList({"1", "20", "0", "1440"}));
    // A lone F6 byte is not valid UTF-8, yet the name must arrive as the intended letter and not
    // as a replacement character.
    if (QTest::currentDataTag() == QByteArray("not UTF-8"))
        QCOMPARE(TNode::ClassVar().List[1]->Name(), QString::fromUtf8("Röuter"));
    // What is left of a damaged model must still be fit to save.
    QVERIFY(Env->SaveAs(Env->Models() + "resaved.mdl"));
    App->Model->Close();
    // Counts cannot be negative, so a sum of 0 means that each of the six lists is empty.
    QCOMPARE(TNode::ClassVar().List.Count() + TNodeInt::ClassVar().List.Count() + TSegmentInt::ClassVar().List.Count() +
                 TConnection::ClassVar().List.Count() + TComments::ClassVar().List.Count() + TFormView::ClassVar().List.Count(),
             0);
}

void tst_ModelFile::repeatedTextsShared() {
    // Three interfaces of the fixture are "ethernet": they hold one copy of the text, and an
    // interface whose type changes later gets its own without touching the others'.
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    QList<TNodeInt*> ethernet;
    for (TNodeInt* i : TNodeInt::ClassVar().List)
        if (i->InterfaceType == QLatin1String("ethernet")) ethernet << i;
    QCOMPARE(ethernet.size(), 3);
    for (TNodeInt* i : ethernet) QCOMPARE(i->InterfaceType.constData(), ethernet[0]->InterfaceType.constData());
    QCOMPARE(QStringList({ethernet[0]->InterfaceName, ethernet[1]->InterfaceName, ethernet[2]->InterfaceName}),
             QStringList({"eth0", "eth1", "eth9"}));
    ethernet[1]->InterfaceType[0] = QLatin1Char('E');
    QCOMPARE(ethernet[0]->InterfaceType, QStringLiteral("ethernet"));
    QCOMPARE(ethernet[2]->InterfaceType, QStringLiteral("ethernet"));
    QCOMPARE(ethernet[1]->InterfaceType, QStringLiteral("Ethernet"));
    QCOMPARE(Env->Env->BugLines(), QStringList());
}

using TSettingsChange = std::function<void(TSettings&)>;
Q_DECLARE_METATYPE(TSettingsChange)

void tst_ModelFile::equalSettingsShareUntilWritten_data() {
    QTest::addColumn<TSettingsChange>("change");
    QTest::newRow("retries") << TSettingsChange([](TSettings& s) { s.Alarm.Retries = 7; });
    QTest::newRow("beep") << TSettingsChange([](TSettings& s) { s.Alarm.BeepSpeaker = !s.Alarm.BeepSpeaker; });
    QTest::newRow("timeout") << TSettingsChange([](TSettings& s) { s.Ping.Timeout = 4321; });
    QTest::newRow("data size") << TSettingsChange([](TSettings& s) { s.Ping.IcmpDataSize = 1200; });
    QTest::newRow("mail recipient added") << TSettingsChange([](TSettings& s) { s.Mail.ToAddresses << "b@example.org"; });
    QTest::newRow("mail line changed") << TSettingsChange([](TSettings& s) { s.Mail.Contents[0] = "other line"; });
    QTest::newRow("sender") << TSettingsChange([](TSettings& s) { s.Mail.FromAddress = "z@example.org"; });
    QTest::newRow("report") << TSettingsChange([](TSettings& s) { s.Report.IncludeInReport = !s.Report.IncludeInReport; });
    QTest::newRow("service removed") << TSettingsChange([](TSettings& s) {
        s.SelectedServices.RemoveAll(ServicesList->FindTcp("ssh"));
    });
}

void tst_ModelFile::equalSettingsShareUntilWritten() {
    // Interfaces whose settings are equal share one record after a read, the lists read in later
    // sections (services, mail) included; a change to one interface's settings reaches neither
    // the others nor the file's other records.
    QFETCH(TSettingsChange, change);
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    const auto& list = TNodeInt::ClassVar().List;
    QVERIFY(list.Count() >= 4);
    TSettings values = *list[0]->Settings;
    QCOMPARE(values.Mail.ToAddresses, QStringList({"n0@example.org"}));
    QCOMPARE(values.Mail.Contents, QStringList({"server mail line"}));
    QCOMPARE(values.SelectedServices.Count(), 4); // Ping, ssh and both entries of port 80
    for (TNodeInt* i : list) *i->Settings.Edit() = values;
    for (int k = 1; k < list.Count(); ++k) QVERIFY(!list[k]->Settings.SharesWith(list[0]->Settings));
    // A read makes the catalogue anew: values are compared by their texts across reads.
    const QString valuesText = ModelDump::Settings(values);
    const QString a = Env->Models() + "a.mdl", b = Env->Models() + "b.mdl";
    QVERIFY(Env->SaveAs(a));
    QVERIFY(Env->Load(a));
    values = *list[0]->Settings;
    QCOMPARE(ModelDump::Settings(values), valuesText);
    for (TNodeInt* i : list) QVERIFY(i->Settings.SharesWith(list[0]->Settings));
    QVERIFY(!list[0]->Settings.SharesWith(App->DefaultInterface->Settings));
    const TSettings defaults = *App->DefaultInterface->Settings;
    const QString defaultsText = ModelDump::Settings(defaults);

    TNodeInt* edited = list[2];
    change(*edited->Settings.Edit());
    QVERIFY(!(*edited->Settings == values));
    const QString changedText = ModelDump::Settings(*edited->Settings);
    for (TNodeInt* i : list)
        if (i != edited) {
            QCOMPARE(*i->Settings, values);
            QVERIFY(i->Settings.SharesWith(list[0]->Settings));
        }
    QCOMPARE(*App->DefaultInterface->Settings, defaults);

    // The file says the same: only the edited interface reads back changed.
    QVERIFY(Env->SaveAs(b));
    QVERIFY(Env->Load(b));
    for (int k = 0; k < list.Count(); ++k) QCOMPARE(ModelDump::Settings(*list[k]->Settings), k == 2 ? changedText : valuesText);
    QCOMPARE(ModelDump::Settings(*App->DefaultInterface->Settings), defaultsText);
    QCOMPARE(Env->Env->BugLines(), QStringList());
}

void tst_ModelFile::newInterfaceSharesDefaultsUntilEdited() {
    // A new interface takes the default's values by sharing its record; a later change of the
    // defaults (the default interface properties dialog) or of the interface's own settings
    // (the Properties window) stays where it was made. A catalogue entry that goes away leaves
    // the interfaces that shared a record sharing one.
    QVERIFY(Env->Load(Env->Fixture("v150.mdl")));
    TNode* node = TNode::ClassVar().List[0];
    TFormView* view = TFormView::ClassVar().List[0];
    auto* a = new TNodeInt(node, new TConnection(view), 0, 8, view, true, true);
    TSharedSettings& defaults = App->DefaultInterface->Settings;
    // The report flag is not copied: the file's defaults include the interfaces in reports,
    // the new interface does not, so it has a record of its own.
    QVERIFY(defaults->Report.IncludeInReport);
    QVERIFY(!a->Settings.SharesWith(defaults));
    QVERIFY(!a->Settings->Report.IncludeInReport);
    TSettings expected = *defaults;
    expected.Report.IncludeInReport = false;
    QCOMPARE(*a->Settings, expected);
    defaults.Edit()->Report.IncludeInReport = false;
    a = new TNodeInt(node, new TConnection(view), 0, 8, view, true, true);
    auto* b = new TNodeInt(node, new TConnection(view), 0, 16, view, true, true);
    QVERIFY(a->Settings.SharesWith(defaults));
    QVERIFY(b->Settings.SharesWith(defaults));
    const TSettings factory = *defaults;
    QVERIFY(a->ActiveTcp(ServicesList->Icmp()));

    defaults.Edit()->Ping.Timeout = factory.Ping.Timeout + 1000;
    defaults.Edit()->Mail.ToAddresses << "more@example.org";
    QCOMPARE(*a->Settings, factory);
    QCOMPARE(*b->Settings, factory);
    QVERIFY(a->Settings.SharesWith(b->Settings));

    a->Settings.Edit()->Alarm.Retries = 9;
    QCOMPARE(a->Settings->Alarm.Retries, 9);
    QCOMPARE(b->Settings->Alarm.Retries, factory.Alarm.Retries);
    QCOMPARE(defaults->Alarm.Retries, factory.Alarm.Retries);
    QCOMPARE(defaults->Ping.Timeout, factory.Ping.Timeout + 1000);

    // a and b differ in the retries, b and c not at all.
    TServiceTcp* http = ServicesList->FindTcp("http");
    for (TNodeInt* i : {a, b}) i->Settings.Edit()->SelectedServices.Add(http);
    TNodeInt* c = new TNodeInt(node, new TConnection(view), 0, 24, view, true, true);
    c->Settings = b->Settings;
    QVERIFY(!a->Settings.SharesWith(b->Settings));
    const auto kept = std::count_if(b->Settings->SelectedServices.begin(), b->Settings->SelectedServices.end(),
                                    [http](const TService* s) { return s != http; });
    delete http;
    QVERIFY(!a->Settings->SelectedServices.Contains(http));
    QVERIFY(!b->Settings->SelectedServices.Contains(http));
    QVERIFY(b->Settings.SharesWith(c->Settings));
    QCOMPARE(a->Settings->Alarm.Retries, 9);
    QCOMPARE(b->Settings->SelectedServices.Count(), int(kept));
    QCOMPARE(Env->Env->BugLines(), QStringList());
}

// Provides main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_ModelFile)
#include "tst_ModelFile.moc"
