// The sample model of the installation folder: built here through the model's own classes (run
// with NYVORA_WRITE_SAMPLE=path to write it anew), and checked to read without a report, to
// monitor this machine and to save back byte for byte.
#include "ModelDump.h"
#include "ModelEnv.h"

#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_NodeIcons.h"
#include "model/U_ServicesFile.h"

#include <QPixmap>
#include <QtTest>

namespace {
const QString SampleFile = QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl");
const QString ServicesSource = QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Services");

TServiceTcp* Tcp(int port) {
    for (TService* s : *ServicesList)
        if (auto* t = dynamic_cast<TServiceTcp*>(s); t && t->Port == port) return t;
    return nullptr;
}

// This machine on two loopback addresses, joined by the loopback segment.
void BuildSample() {
    TSettings& d = *App->DefaultInterface->Settings.Edit();
    d.Ping.Timeout = 1000;
    d.Ping.IcmpDataSize = 32;
    d.Alarm.Retries = 2;
    d.Alarm.BeepSpeaker = false;
    d.Alarm.RestoreWindow = false;
    d.Alarm.AddToWindow = true;
    d.Alarm.SendMail = false;
    d.Report.IncludeInReport = true;
    d.Mail.ToAddresses = QStringList{QStringLiteral("root@localhost")};
    d.Mail.FromAddress = QStringLiteral("nyvora@localhost");
    d.Mail.SmtpClientAddress = QStringLiteral("localhost");
    d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");
    d.Mail.Contents = QStringList{QStringLiteral("A service of this machine changed its status.")};
    d.SelectedServices.Clear();
    for (TService* s : {static_cast<TService*>(ServicesList->Icmp()), static_cast<TService*>(Tcp(22)),
                        static_cast<TService*>(Tcp(80)), static_cast<TService*>(Tcp(23))})
        d.SelectedServices.Add(s);

    auto* view = new TFormView(QStringLiteral("This machine"), 0, 0, true);
    const QPixmap icon = QPixmap::fromImage(NewItemImage());
    auto* segment = new TSegment(120, 360, 520, 6, view, QStringLiteral("Loopback 127.0.0.0/8"), true);
    segment->NetworkAddress = QStringLiteral("127.0.0.0");
    segment->Netmask = QStringLiteral("255.0.0.0");
    struct Host {
        const char* Name;
        int Left;
        const char* Ip;
        const char* Dns;
        bool OwnSettings;
    };
    for (const Host& h : {Host{"localhost", 220, "127.0.0.1", "localhost", true}, Host{"loopback two", 480, "127.0.0.2", "", false}}) {
        auto* node = new TNode(icon, QStringLiteral("Computer.bmp"), h.Left, 200, 32, 32, QString::fromLatin1(h.Name), view, true);
        auto* connection = new TConnection(view);
        auto* i = new TNodeInt(node, connection, 14, 32, view, true, true);
        new TSegmentInt(segment, connection, h.Left - 120 + 14, 0, view);
        i->InterfaceType = QStringLiteral("ethernet");
        i->InterfaceName = QStringLiteral("lo");
        i->DnsName = QString::fromLatin1(h.Dns);
        i->SetIpAddress(QString::fromLatin1(h.Ip));
        // The address label stands right of the picture, clear of the icon.
        i->Balloon->OffsetX = 22;
        i->Balloon->OffsetY = -15;
        i->SettingsSource = h.OwnSettings ? static_cast<TRootNodeInt*>(i) : App->DefaultInterface;
        if (h.OwnSettings) {
            // The web status page of this program itself is watched as well.
            i->Settings.Edit()->SelectedServices.Add(Tcp(8080));
            i->Settings.Edit()->Mail.ToAddresses.clear();
        }
        connection->Draww(false);
        node->Memo = QStringList{QStringLiteral("This machine, address ") + QString::fromLatin1(h.Ip) + QLatin1Char('.')};
    }
    auto* memo = new TComments(120, 440, 520, 96, view, true);
    memo->SetText(QStringLiteral("Sample network: this machine on two loopback addresses.\n"
                                 "Watched: Ping, ssh (22), http (80), telnet (23, closed on most systems)\n"
                                 "and, on 127.0.0.1, the web status page of Nyvora itself (8080).\n"
                                 "Open http://127.0.0.1:8080/ in a browser to see the status pages."));
    ModelFile->Globals.Interval = 60000;
    ModelFile->Globals.LogFile.clear(); // the log stays where the program puts it
    ModelFile->Globals.LogFileCleanUpEnabled = false;
    ModelFile->Globals.LogFileCleanUpPeriod = 10;
    ModelFile->Globals.HttpPortNumber = 8080;
    ModelFile->Globals.HttpEnabled = true;
    ModelFile->Globals.GridEnabled = true;
    ModelFile->Globals.GridSize = 20;
    ModelFile->Globals.ShowGrid = false;
    ModelFile->Globals.TimescalePeriod = 1440;
}
} // namespace

class tst_SampleModel : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Env = std::make_unique<ModelEnv>();
        // The owners of the global properties are not part of this test: the file keeps them.
        ModelFile->CollectGlobals = nullptr;
        ModelFile->ApplyGlobals = nullptr;
        QVERIFY(QFile::copy(ServicesSource, ServicesFileName()));
        ClearTcpUdpServices();
        ServicesListInit();
    }
    void cleanup() { Env.reset(); }

    void sampleMonitorsThisMachine() {
        if (const QByteArray out = qgetenv("NYVORA_WRITE_SAMPLE"); !out.isEmpty()) {
            BuildSample();
            QVERIFY(Env->SaveAs(QString::fromLocal8Bit(out)));
            App->Model->Close();
            QSKIP("sample written");
        }
        const QString path = Env->Models() + "Sample1.mdl";
        QVERIFY(QFile::copy(SampleFile, path));
        QVERIFY(Env->Load(path));
        QCOMPARE(Env->Env->BugLines(), QStringList());
        QCOMPARE(ModelFile->FileVersion, QStringLiteral("1.5"));
        QCOMPARE(ModelFile->Globals.HttpPortNumber, 8080);
        QVERIFY(ModelFile->Globals.HttpEnabled);
        QStringList watched;
        for (const TNodeInt* i : TNodeInt::ClassVar().List)
            watched << i->IpAddress + ": " + ModelDump::Services(i->SettingsSource->Settings->SelectedServices);
        QCOMPARE(watched, QStringList({"127.0.0.1: [Ping|ssh (22)|http (80)|telnet (23)|http-alt (8080)]",
                                       "127.0.0.2: [Ping|ssh (22)|http (80)|telnet (23)]"}));
        // Every selected service is monitored once the file is read.
        int monitored = 0;
        for (const TNodeInt* i : TNodeInt::ClassVar().List) monitored += int(i->ServicesToMonitor.size());
        QCOMPARE(monitored, 9);
        for (const TConnection* c : TConnection::ClassVar().List) QCOMPARE(int(c->Interfaces.size()), 2);
        // Nothing overlaps on the page: the pictures lie apart and above the segment.
        const auto& nodes = TNode::ClassVar().List;
        QVERIFY(!Views::Control(nodes[0])->geometry().intersects(Views::Control(nodes[1])->geometry()));
        QVERIFY(Views::Control(nodes[0])->geometry().bottom() < Views::Control(TSegment::ClassVar().List[0])->y());
        // It is the program's own writing: saved again, the same bytes.
        const QString again = Env->Models() + "again.mdl";
        QVERIFY(Env->SaveAs(again));
        QCOMPARE(ModelEnv::Read(again), ModelEnv::Read(SampleFile));
    }

private:
    std::unique_ptr<ModelEnv> Env;
};

QTEST_MAIN(tst_SampleModel)
#include "tst_SampleModel.moc"
