#pragma once
// Network namespaces with a DNS resolver the test controls. The test program creates them once
// (as root), then runs each look-up test function again as a child of itself inside one of them:
// `ip netns exec` lays /etc/netns/NAME/resolv.conf and hosts over /etc for that child only.
//
//   answering: dnsmasq on the namespace's 127.0.0.1 with the records of tests/data/dns/records
//              and 10.77.1.0/24 behind a veth pair that swallows what it is sent, of which only
//              10.77.1.5 and 10.77.1.9 (addresses of the namespace itself) answer
//   silent:    resolv.conf names 127.0.0.1, where the child itself binds a UDP socket that reads
//              and drops every query
//
// Both have the same hosts file (tests/data/dns/hosts). A child sees NYVORA_DNS_NS=kind.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <memory>

class TDnsNamespaces {
public:
    // The kind of namespace this process runs in ("answering", "silent"), empty outside.
    static QString Inside() { return qEnvironmentVariable("NYVORA_DNS_NS"); }

    // Why the namespaces cannot be made here, or empty when they can.
    static QString Unavailable() {
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) return QStringLiteral("ip not found");
        if (Dnsmasq().isEmpty()) return QStringLiteral("dnsmasq not found (package dnsmasq-base)");
        QString uid;
        if (Run({QStringLiteral("id"), QStringLiteral("-u")}, &uid) != 0 || uid.trimmed() != QLatin1String("0"))
            return QStringLiteral("network namespaces need root");
        return QString();
    }

    static QString Dnsmasq() {
        QString path = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"));
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return path;
    }

    static QString Name(const QString& kind) {
        return QStringLiteral("nyvdns%1%2").arg(QCoreApplication::applicationPid()).arg(kind.left(1));
    }

    static int Run(const QStringList& args, QString* output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(args.first(), args.mid(1));
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (output) *output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static bool Ip(const QStringList& args) { return Run(QStringList{QStringLiteral("ip")} + args) == 0; }

    // Creates both namespaces and starts dnsmasq with the configuration records; false with a
    // reason when something failed.
    // The start of a look-up test program outside the namespaces: makes them. why gets the
    // reason when they cannot be made here (the namespace tests then skip); where they can be made,
    // failing to make them fails the test program.
    void SetUp(QString& why) {
        if (!Inside().isEmpty()) return;
        why = Unavailable();
        if (!why.isEmpty()) {
            qWarning("namespace tests skip: %s", qPrintable(why));
            return;
        }
        if (!Create(why)) {
            Destroy();
            QFAIL(qPrintable(why));
        }
    }

    bool Create(QString& why, const QString& records = QStringLiteral(NYVORA_TEST_DATA "/dns/records")) {
        MadeEtcNetns = !QDir(QStringLiteral("/etc/netns")).exists();
        for (const char* kindText : {"answering", "silent"}) {
            const QString kind = QString::fromLatin1(kindText);
            const QString ns = Name(kind);
            if (!Ip({QStringLiteral("netns"), QStringLiteral("add"), ns})) {
                why = QStringLiteral("ip netns add ") + ns + QStringLiteral(" failed");
                return false;
            }
            Made << ns;
            Ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
            const QString etc = QStringLiteral("/etc/netns/") + ns;
            QDir().mkpath(etc);
            QFile::remove(etc + QStringLiteral("/hosts"));
            QFile::copy(QStringLiteral(NYVORA_TEST_DATA "/dns/hosts"), etc + QStringLiteral("/hosts"));
            QFile conf(etc + QStringLiteral("/resolv.conf"));
            if (!conf.open(QIODevice::WriteOnly)) {
                why = QStringLiteral("cannot write ") + conf.fileName();
                return false;
            }
            conf.write("nameserver 127.0.0.1\n");
        }
        const QString a = Name(QStringLiteral("answering"));
        // Both ends of a veth pair stay here; the far end has no address, so what goes out to
        // 10.77.1.0/24 waits for an ARP answer that never comes and is dropped.
        if (!(Ip({"-n", a, "link", "add", "nyva", "type", "veth", "peer", "name", "nyvb"}) &&
              Ip({"-n", a, "link", "set", "nyva", "up"}) && Ip({"-n", a, "link", "set", "nyvb", "up"}) &&
              Ip({"-n", a, "addr", "add", "10.77.1.5/32", "dev", "lo"}) &&
              Ip({"-n", a, "addr", "add", "10.77.1.9/32", "dev", "lo"}) &&
              Ip({"-n", a, "route", "add", "10.77.1.0/24", "dev", "nyva"}))) {
            why = QStringLiteral("cannot set up the veth pair");
            return false;
        }
        QStringList args{QStringLiteral("netns"), QStringLiteral("exec"), Name(QStringLiteral("answering")), Dnsmasq(),
                         QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=") + records,
                         QStringLiteral("--pid-file="), QStringLiteral("--user=root")};
        Server = std::make_unique<QProcess>();
        Server->setProcessChannelMode(QProcess::MergedChannels);
        Server->start(QStringLiteral("ip"), args);
        if (!Server->waitForStarted(5000)) {
            why = QStringLiteral("dnsmasq did not start");
            return false;
        }
        // Ready when it answers one of its own records.
        for (int i = 0; i < 100; ++i) {
            QString out;
            if (Run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), Name(QStringLiteral("answering")),
                     QStringLiteral("getent"), QStringLiteral("hosts"), QStringLiteral("alpha.nyvora.test")},
                    &out) == 0)
                return true;
            if (Server->state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        why = QStringLiteral("dnsmasq does not answer: ") + QString::fromLocal8Bit(Server->readAll());
        return false;
    }

    void Destroy() {
        if (Server) {
            Server->kill();
            Server->waitForFinished(5000);
            Server.reset();
        }
        for (const QString& ns : Made) {
            Ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
            QDir(QStringLiteral("/etc/netns/") + ns).removeRecursively();
        }
        Made.clear();
        // /etc as it was: the folder goes again when these namespaces were the ones to make it.
        if (MadeEtcNetns) QDir().rmdir(QStringLiteral("/etc/netns"));
        MadeEtcNetns = false;
    }

    ~TDnsNamespaces() { Destroy(); }

    // Runs test function `function` (optionally one data row) of this program inside the
    // namespace of kind; returns its exit code and puts its output in output.
    int RunChild(const QString& kind, const QString& function, QString& output, const QStringList& extraEnv = {}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NYVORA_DNS_NS"), kind);
        for (const QString& e : extraEnv) env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), Name(kind),
                                       QCoreApplication::applicationFilePath(), function});
        if (!p.waitForFinished(240000)) p.kill();
        p.waitForFinished();
        output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QStringList Made;
    bool MadeEtcNetns = false;
    std::unique_ptr<QProcess> Server;
};

// Inside the silent namespace: the resolver's address, taking queries and never answering.
class TSilentDnsServer {
public:
    bool Start() {
        if (!Socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 53)) return false;
        QObject::connect(&Socket, &QUdpSocket::readyRead, &Socket, [this] {
            while (Socket.hasPendingDatagrams()) {
                Socket.receiveDatagram(512);
                ++Queries;
            }
        });
        return true;
    }
    QUdpSocket Socket;
    int Queries = 0;
};

// Used at the top of a test function that needs a namespace: outside, it runs the same function
// (and data row) in a child inside the namespace and returns; inside, the function goes on.
#define RUN_INSIDE(spaces, kind)                                                                             \
    do {                                                                                                     \
        if (TDnsNamespaces::Inside().isEmpty()) {                                                            \
            if (!(spaces).Made.size()) QSKIP(qPrintable(SpacesWhy));                                         \
            QString fn = QString::fromLatin1(QTest::currentTestFunction());                                  \
            if (QTest::currentDataTag()) fn += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag()); \
            QString out;                                                                                     \
            const int rc = (spaces).RunChild(QStringLiteral(kind), fn, out);                                 \
            QVERIFY2(rc == 0, qPrintable(out));                                                              \
            QVERIFY2(!out.contains(QLatin1String("SKIP   : ")), qPrintable(out)); /* a child must not skip */ \
            return;                                                                                          \
        }                                                                                                    \
        if (TDnsNamespaces::Inside() != QLatin1String(kind)) QSKIP("runs in the other namespace");          \
    } while (0)
