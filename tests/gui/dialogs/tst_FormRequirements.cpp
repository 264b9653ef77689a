// The Requirements window: what it says for each ICMP socket situation, read from real sockets
// in network namespaces of the test's own (root with a raw socket; the user nobody with the
// datagram socket allowed, and with neither kind), the advice it gives when none opens, the
// engine opening it when no socket opens, and its life from command to close.
#include "support/TestEnv.h"

#include "core/U_GenProc.h"
#include "gui/dialogs/U_FormRequirements.h"
#include "monitor/U_Icmp.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

namespace {

// Tells the two runs of this program apart: RunChild sets the variable for the process it starts.
// Only its presence counts, so even an empty value marks a child.
bool IsChild() { return qEnvironmentVariableIsSet("NYVORA_REQUIREMENTS_CHILD"); }

// The first element is the program and the rest are its arguments, so the list must not be empty.
// A program that can't start, runs over 30 seconds, crashes or exits with a code other than 0
// gives false; its output is dropped.
bool Run(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args.first(), args.mid(1));
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks for the effective user id. If id itself can't run, the answer is false, which leads to a
// skip and not to a failure.
bool IsRoot() {
    QProcess p;
    p.start(QStringLiteral("id"), {QStringLiteral("-u")});
    return p.waitForFinished(10000) && p.readAll().trimmed() == "0";
}

// A network namespace with lo up; with pingGroups, every group may open ICMP datagram sockets
// there. Removed again when the object goes.
class TNamespace {
public:
    TNamespace(const QString& name, bool pingGroups) : Name(name) {
        const QString ip = QStringLiteral("ip");
        // A namespace of the same name left by a broken run would make the add fail. Usually there
        // is none, so the result of this delete is ignored.
        Run({ip, "netns", "del", Name});
        // The steps stop at the first failure, as the later ones need the namespace. The group
        // range is set inside it, so the machine's own setting stays as it was.
        Ok = Run({ip, "netns", "add", Name}) && Run({ip, "-n", Name, "link", "set", "lo", "up"}) &&
             (!pingGroups ||
              Run({ip, "netns", "exec", Name, "sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"}));
    }
    // Runs after a failed setup too, so a half-made namespace is also removed.
    ~TNamespace() { Run({QStringLiteral("ip"), "netns", "del", Name}); }
    QString Name;
    bool Ok = false;
};

// Runs "function:kind" of this program in a namespace made for the kind: as root for "raw", as
// nobody for "datagram" (groups allowed) and "none" (no group allowed).
void RunChild(const char* function, const QString& kind) {
    // The process id in the name keeps test runs at the same time apart. Declared before the
    // process, the namespace is removed after it, on the early returns of the QVERIFY lines as
    // well.
    TNamespace ns(QStringLiteral("nyv_rq") + QString::number(QCoreApplication::applicationPid()),
                  kind == QLatin1String("datagram"));
    QVERIFY2(ns.Ok, "cannot set up the test network namespace");
    QStringList args{QStringLiteral("netns"), QStringLiteral("exec"), ns.Name};
    // Entering the namespace needs root, so the user is changed only after "ip netns exec".
    // Clearing the supplementary groups matters because the kernel checks those against
    // ping_group_range too.
    if (kind != QLatin1String("raw"))
        args << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
             << QStringLiteral("--clear-groups");
    // Qt Test takes "function:row" to run a single data row, for example "socketCase:none". The
    // kind must therefore be spelled exactly like the row name.
    args << QCoreApplication::applicationFilePath() << QString::fromLatin1(function) + QLatin1Char(':') + kind;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NYVORA_REQUIREMENTS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    // A value set in the caller's environment must not reach the child, which is to meet the
    // sockets as the namespace gives them.
    env.remove(QStringLiteral("NYVORA_ICMP_KIND"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    QVERIFY(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    if (p.exitCode() != 0 || out.contains("SKIP ")) qInfo().noquote() << out;
    // A skipped Qt test still exits with 0, so the output is searched as well; otherwise a child
    // that checked nothing would count as passed.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && !out.contains("SKIP "),
             "child test failed (output above)");
}

// %1 is the program path, %2 the group id, %3 the present range with its leading blank, or
// nothing, and %4 the range to set, used twice. The rows fill all four in one arg() call, so a
// percent sign in a path is not taken for a placeholder.
const QString NoneAdvice = QStringLiteral(
    "No ICMP socket can be opened, so monitoring is off. Do one of these, then start Nyvora again:\n\n"
    "Give the program the right to open raw ICMP sockets:\n"
    "    sudo setcap cap_net_raw+ep %1\n\n"
    "or let your group (id %2) open ICMP datagram sockets%3:\n"
    "    sudo sysctl -w net.ipv4.ping_group_range=\"%4\"\n"
    "To keep that setting after a restart, put the line\n"
    "    net.ipv4.ping_group_range = %4\n"
    "into a file in /etc/sysctl.d/.");

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the suffix _data first to fill
// the rows of its namesake.
class tst_FormRequirements : public QObject {
    Q_OBJECT
private slots:
    void advice_data();
    void advice();
    void socketCase_data();
    void socketCase();
    void lifeFromCommandToClose();
};

// The values must have exactly the column types, hence the int casts of the enum and the "u" on
// the group ids.
void tst_FormRequirements::advice_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("raw") << int(TIcmpSocket::Raw) << 1000u << "1 0" << "/opt/nyvora/bin/nyvora"
                         << "Nyvora sends its echo requests through a raw ICMP socket.";
    QTest::newRow("datagram") << int(TIcmpSocket::Datagram) << 1000u << "0 2147483647" << "/opt/nyvora/bin/nyvora"
                              << "Nyvora sends its echo requests through the unprivileged ICMP datagram socket:\n"
                                 "net.ipv4.ping_group_range (now \"0 2147483647\") includes your group (id 1000).";
    // In "1 0" the lower end is above the upper one, so the range is empty and there is nothing to
    // keep: group 1000 gets "1000 1000".
    QTest::newRow("none, no group allowed")
        << int(TIcmpSocket::None) << 1000u << "1 0" << "/opt/nyvora/bin/nyvora"
        << NoneAdvice.arg("/opt/nyvora/bin/nyvora", "1000", " (now \"1 0\")", "1000 1000");
    // The new range keeps the groups the present one allows.
    QTest::newRow("none, groups below")
        << int(TIcmpSocket::None) << 1000u << "100 200" << "/opt/nyvora/bin/nyvora"
        << NoneAdvice.arg("/opt/nyvora/bin/nyvora", "1000", " (now \"100 200\")", "100 1000");
    // Here the lower end moves: group 50 with "100 200" gives "50 200".
    QTest::newRow("none, groups above")
        << int(TIcmpSocket::None) << 50u << "100 200" << "/opt/nyvora/bin/nyvora"
        << NoneAdvice.arg("/opt/nyvora/bin/nyvora", "50", " (now \"100 200\")", "50 200");
    // Without a known range the "(now ...)" part is left out and the new range is the group alone,
    // "4 4". The path must survive pasting into a shell: it stands in single quotes, and a quote
    // inside it becomes '\''.
    QTest::newRow("none, setting unreadable, path with blanks")
        << int(TIcmpSocket::None) << 4u << "" << "/home/ann/My Tools/it's/nyvora"
        << NoneAdvice.arg("'/home/ann/My Tools/it'\\''s/nyvora'", "4", "", "4 4");
}

// Checks the text alone: the situation is passed in as arguments, so no window, namespace or root
// is needed.
void tst_FormRequirements::advice() {
    QFETCH(int, kind);
    QFETCH(uint, gid);
    QFETCH(QString, range);
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(TFormRequirements::Advice(TIcmpSocket::TKind(kind), gid, range, program), expected);
}

// These rows are built in both processes: the parent uses just the kind, the child compares the
// rest with its window.
void tst_FormRequirements::socketCase_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("rawCode");
    QTest::addColumn<QString>("dgram");
    QTest::addColumn<QString>("dgramCode");
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<QString>("advice");
    const QString program = QCoreApplication::applicationFilePath();
    // A new namespace lets no group open ICMP datagram sockets ("1 0"), not even root's.
    QTest::newRow("raw") << "raw" << "Yes" << "Ok" << "No" << "10013 (Permission denied)" << "raw ICMP socket"
                         << "Nyvora sends its echo requests through a raw ICMP socket.";
    QTest::newRow("datagram") << "datagram" << "No" << "10013 (Permission denied)" << "Yes" << "Ok" << "unprivileged ICMP datagram socket"
                              << "Nyvora sends its echo requests through the unprivileged ICMP datagram socket:\n"
                                 "net.ipv4.ping_group_range (now \"0 2147483647\") includes your group (id 65534).";
    // 65534 is the id of nogroup, which the child runs under. With no group allowed, the advised
    // range holds just that one.
    QTest::newRow("none") << "none" << "No" << "10013 (Permission denied)" << "No" << "10013 (Permission denied)" << "none"
                          << NoneAdvice.arg(program, "65534", " (now \"1 0\")", "65534 65534");
}

void tst_FormRequirements::socketCase() {
    QFETCH(QString, kind);
    QFETCH(QString, raw);
    QFETCH(QString, rawCode);
    QFETCH(QString, dgram);
    QFETCH(QString, dgramCode);
    QFETCH(QString, inUse);
    QFETCH(QString, advice);
    // IsChild comes first because the child may itself be root, and would start another child, or
    // be nobody, and would skip.
    if (!IsChild()) {
        if (!IsRoot()) QSKIP("the socket cases need namespaces of their own, which only root can make");
        RunChild("socketCase", kind);
        return;
    }
    TestEnv env;
    // The engine's start: without a socket it turns monitoring off and opens the window.
    FormIcmp = new TFormIcmp(env.Owner);
    QList<bool> monitoring;
    // Both connections must stand before InitWinsock, whose signals are checked right after it
    // returns.
    QObject::connect(FormIcmp, &TFormIcmp::MonitoringEnabled, [&](bool on) { monitoring << on; });
    QObject::connect(FormIcmp, &TFormIcmp::RequirementsNeeded, [&] { TFormRequirements::Open(env.Owner); });
    FormIcmp->InitWinsock();
    // Comparing the whole list also proves that the signal came exactly once: true with a socket,
    // false for "none".
    QCOMPARE(monitoring, QList<bool>{kind != QLatin1String("none")});
    QCOMPARE(FormRequirements != nullptr, kind == QLatin1String("none"));
    // For "none" this returns the window already opened by the signal; for the other kinds it
    // makes one, so the checks below serve all three.
    TFormRequirements* w = TFormRequirements::Open(env.Owner);
    QVERIFY(w->isVisible());
    QCOMPARE(w->L_RawSocketsSupport->text(), raw);
    QCOMPARE(w->L_SocketReturnCode->text(), rawCode);
    QCOMPARE(w->L_DgramSocketsSupport->text(), dgram);
    QCOMPARE(w->L_DgramSocketReturnCode->text(), dgramCode);
    QCOMPARE(w->L_IcmpSocketInUse->text(), inUse);
    // IPv6 addresses go through the same kind of socket of the IPv6 family.
    const QString inUse6 = kind == QLatin1String("raw")        ? QStringLiteral("raw ICMPv6 socket")
                           : kind == QLatin1String("datagram") ? QStringLiteral("unprivileged ICMPv6 datagram socket")
                                                               : QStringLiteral("none");
    QCOMPARE(w->L_Icmp6SocketInUse->text(), inUse6);
    QCOMPARE(w->L_Advice->text(), advice);
    // The largest IPv4 packet, 65535 bytes, less 20 for the IP header and 8 for the UDP header.
    QCOMPARE(w->L_iMaxUdpDg->text(), QStringLiteral("65507"));
    QCOMPARE(w->L_szSystemStatus->text(), QStringLiteral("Running"));
    // The limit differs between machines, so it need only be a positive number.
    QVERIFY(w->L_iMaxSockets->text().toInt() > 0);
    QCOMPARE(w->L_LocalHostName->text(), QSysInfo::machineHostName());
    QVERIFY(ValidIp(w->L_LocalIpAddress->text()));
    // Every line of the advice fits the window.
    QVERIFY(w->width() >= w->sizeHint().width() && w->height() >= w->sizeHint().height());
    // With the variable set, each kind leaves a picture of its window there. The child inherits
    // the variable, but for two kinds it writes as nobody.
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    if (!dir.isEmpty()) w->grab().save(dir + QStringLiteral("/Requirements_") + kind + QStringLiteral(".png"));
    QCOMPARE(env.BugLines(), QStringList());
    // The window goes before the engine. Deleting the engine doesn't clear the global pointer, so
    // it is reset by hand.
    delete w;
    delete FormIcmp;
    FormIcmp = nullptr;
}

// Runs without root and makes no engine of its own, so the window must open without either.
void tst_FormRequirements::lifeFromCommandToClose() {
    TestEnv env;
    QCOMPARE(FormRequirements, nullptr);
    TFormRequirements* w = TFormRequirements::Open(env.Owner);
    QCOMPARE(FormRequirements, w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Nyvora | Requirements"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w->width() >= 433 && w->height() >= 378);
    QCOMPARE(w->GB_Requires->title(), QStringLiteral("Nyvora requires :"));
    // A second command shows the same window.
    QCOMPARE(TFormRequirements::Open(env.Owner), w);
    QVERIFY(w->isVisible());
    // Counts the owner's children, since a second window could exist without the global pointer
    // showing it.
    QCOMPARE(env.Owner->findChildren<TFormRequirements*>().size(), 1);
    // Closed, it goes and is forgotten: the next command makes a new one.
    QPointer<TFormRequirements> old(w);
    w->close();
    // The pointer must be cleared as soon as close() returns, while the object itself may go later
    // in the event loop. The wait below lets that happen, and the QPointer turns null when it
    // does.
    QCOMPARE(FormRequirements, nullptr);
    QVERIFY(QTest::qWaitFor([&] { return old.isNull(); }, 5000));
    w = TFormRequirements::Open(env.Owner);
    QVERIFY(w && w->isVisible());
    QPointer<TFormRequirements> again(w);
    // Escape must end the window just as close() does: object destroyed and pointer cleared.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return again.isNull(); }, 5000));
    QCOMPARE(FormRequirements, nullptr);
    QCOMPARE(env.BugLines(), QStringList());
}

// This main serves the child as well, reading the "function:row" argument from RunChild. The moc
// file is included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_FormRequirements)
#include "tst_FormRequirements.moc"
