#pragma once
// Network namespaces for the ICMP tests. A test function that needs one runs twice in a child
// process of the same test program inside a namespace of its own: once as root with the raw
// socket kind, once as the user "nobody" with the unprivileged datagram kind (the namespace's
// ping_group_range lets every group open one). A silent host is a second namespace behind a
// veth pair that ignores echo requests.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace NetNs {

inline bool IsChild() {
    return qEnvironmentVariableIsSet("NYVORA_NETNS_CHILD");
}
inline QString SilentHost() {
    return QStringLiteral("10.211.0.2");
}
// In a child: whether the silent host exists (it does in every namespace made here).
inline bool HasSilentHost() {
    return IsChild();
}
// IPv6 beside it: the silent peer's address on the same link, and a host one hop further that
// answers, reached through the peer as router (its IPv4 address as well), in a child.
inline QString SilentHost6() {
    return QStringLiteral("fd00:211::2");
}
inline QString RoutedHost6() {
    return QStringLiteral("fd00:212::2");
}
inline QString RoutedHost() {
    return QStringLiteral("10.212.0.2");
}
// A host behind the router on a link that delays each direction by DelayMs (vde_switch and
// wirefilter: this kernel has no netem).
inline QString DelayedHost6() {
    return QStringLiteral("fd00:213::2");
}
constexpr int DelayMs = 150;

inline bool Run(const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(30000)) return false;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool IsRoot() {
    QString out;
    return Run({QStringLiteral("id"), QStringLiteral("-u")}, &out) && out.trimmed() == QLatin1String("0");
}

// One namespace with lo up, ICMP datagram sockets for all groups, and a silent peer.
class TNamespace {
public:
    TNamespace() {
        const QString pid = QString::number(QCoreApplication::applicationPid());
        Name = QStringLiteral("nyv_t") + pid;
        Peer = QStringLiteral("nyv_s") + pid;
        Far = QStringLiteral("nyv_f") + pid;
        Slow = QStringLiteral("nyv_d") + pid;
        const QString ip = QStringLiteral("ip");
        Run({ip, "netns", "del", Name});
        Run({ip, "netns", "del", Peer});
        Ok = Run({ip, "netns", "add", Name}) && Run({ip, "netns", "add", Peer}) &&
             Run({ip, "-n", Name, "link", "set", "lo", "up"}) &&
             Run({ip, "netns", "exec", Name, "sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"}) &&
             Run({ip, "-n", Name, "link", "add", "veth_a", "type", "veth", "peer", "name", "veth_b", "netns",
                  Peer}) &&
             Run({ip, "-n", Name, "addr", "add", "10.211.0.1/24", "dev", "veth_a"}) &&
             Run({ip, "-n", Name, "link", "set", "veth_a", "up"}) &&
             Run({ip, "-n", Peer, "addr", "add", "10.211.0.2/24", "dev", "veth_b"}) &&
             Run({ip, "-n", Peer, "link", "set", "veth_b", "up"}) &&
             Run({ip, "netns", "exec", Peer, "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1"}) &&
             MakeRoutedHost();
    }
    // The peer routes to a third namespace (IPv4 and IPv6) that answers pings; the peer itself
    // stays silent over IPv6 as well. Addresses skip duplicate detection so they work at once.
    bool MakeRoutedHost() {
        const QString ip = QStringLiteral("ip");
        Run({ip, "netns", "del", Far});
        return Run({ip, "netns", "add", Far}) && Run({ip, "-n", Far, "link", "set", "lo", "up"}) &&
               Run({ip, "netns", "exec", Peer, "sysctl", "-qw", "net.ipv6.icmp.echo_ignore_all=1"}) &&
               Run({ip, "netns", "exec", Peer, "sysctl", "-qw", "net.ipv4.ip_forward=1"}) &&
               Run({ip, "netns", "exec", Peer, "sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"}) &&
               // IPv6 addresses stay on a link taken down, so it comes back as it was.
               Run({ip, "netns", "exec", Peer, "sysctl", "-qw", "net.ipv6.conf.default.keep_addr_on_down=1"}) &&
               Run({ip, "-n", Name, "-6", "addr", "add", "fd00:211::1/64", "dev", "veth_a", "nodad"}) &&
               Run({ip, "-n", Peer, "-6", "addr", "add", "fd00:211::2/64", "dev", "veth_b", "nodad"}) &&
               Run({ip, "-n", Peer, "link", "add", "veth_c", "type", "veth", "peer", "name", "veth_d", "netns", Far}) &&
               Run({ip, "-n", Peer, "addr", "add", "10.212.0.1/24", "dev", "veth_c"}) &&
               Run({ip, "-n", Peer, "-6", "addr", "add", "fd00:212::1/64", "dev", "veth_c", "nodad"}) &&
               Run({ip, "-n", Peer, "link", "set", "veth_c", "up"}) &&
               Run({ip, "-n", Far, "addr", "add", "10.212.0.2/24", "dev", "veth_d"}) &&
               Run({ip, "-n", Far, "-6", "addr", "add", "fd00:212::2/64", "dev", "veth_d", "nodad"}) &&
               Run({ip, "-n", Far, "link", "set", "veth_d", "up"}) &&
               Run({ip, "-n", Far, "route", "add", "default", "via", "10.212.0.1"}) &&
               Run({ip, "-n", Far, "-6", "route", "add", "default", "via", "fd00:212::1"}) &&
               Run({ip, "-n", Name, "route", "add", "10.212.0.0/24", "via", "10.211.0.2"}) &&
               Run({ip, "-n", Name, "-6", "route", "add", "fd00:212::/64", "via", "fd00:211::2"}) &&
               MakeDelayedHost();
    }
    // The router's br_net (fd00:213::1) - tap B - wirefilter - vde_switch - tap A - br_host -
    // veth - the delayed host (fd00:213::2) in a namespace of its own.
    bool MakeDelayedHost() {
        const QString ip = QStringLiteral("ip");
        Run({ip, "netns", "del", Slow});
        if (!Daemons.isValid()) return false;
        const QString dir = Daemons.path();
        bool ok = Run({ip, "netns", "add", Slow}) && Run({ip, "-n", Slow, "link", "set", "lo", "up"}) &&
                  Run({ip, "-n", Peer, "link", "add", "br_net", "type", "bridge"}) &&
                  Run({ip, "-n", Peer, "link", "add", "br_host", "type", "bridge"}) &&
                  Run({ip, "-n", Peer, "tuntap", "add", "dev", "tap_a", "mode", "tap"}) &&
                  Run({ip, "-n", Peer, "tuntap", "add", "dev", "tap_b", "mode", "tap"}) &&
                  Run({ip, "-n", Peer, "link", "add", "veth_e", "type", "veth", "peer", "name", "veth_f", "netns", Slow}) &&
                  Run({ip, "-n", Peer, "link", "set", "tap_a", "master", "br_host"}) &&
                  Run({ip, "-n", Peer, "link", "set", "veth_e", "master", "br_host"}) &&
                  Run({ip, "-n", Peer, "link", "set", "tap_b", "master", "br_net"}) &&
                  Run({ip, "-n", Peer, "-6", "addr", "add", "fd00:213::1/64", "dev", "br_net", "nodad"});
        // Only br_net speaks IPv6 on that side: the other ports just carry frames.
        for (const char* i : {"br_host", "tap_a", "tap_b", "veth_e"})
            ok = ok && Run({ip, "netns", "exec", Peer, "sysctl", "-qw",
                            QStringLiteral("net.ipv6.conf.%1.disable_ipv6=1").arg(QLatin1String(i))});
        for (const char* i : {"br_net", "br_host", "tap_a", "tap_b", "veth_e"})
            ok = ok && Run({ip, "-n", Peer, "link", "set", QLatin1String(i), "up"});
        ok = ok && Run({ip, "-n", Slow, "-6", "addr", "add", "fd00:213::2/64", "dev", "veth_f", "nodad"}) &&
             Run({ip, "-n", Slow, "link", "set", "veth_f", "up"}) &&
             Run({ip, "-n", Slow, "-6", "route", "add", "default", "via", "fd00:213::1"}) &&
             Run({ip, "-n", Name, "-6", "route", "add", "fd00:213::/64", "via", "fd00:211::2"}) &&
             Run({ip, "netns", "exec", Peer, "vde_switch", "--daemon", "--hub", "--tap", "tap_a", "--sock",
                  dir + "/switch", "--pidfile", dir + "/switch.pid"});
        // wirefilter reads commands from its standard input: a pipe that stays open, in a
        // process group of its own that the destructor ends.
        ok = ok && Run({ip, "netns", "exec", Peer, "setsid", "-f", "sh", "-c",
                        QStringLiteral("echo $$ > %1/filter.pid; exec </dev/null >%1/filter.log 2>&1; "
                                       "sleep infinity | wirefilter -v %1/switch:tap://tap_b -d %2")
                            .arg(dir)
                            .arg(DelayMs)});
        // Answered once (the neighbour entries made), so a test's first probe is not lost.
        return ok && Run({ip, "netns", "exec", Name, "fping", "-6", "-q", "-r", "10", "-t", "1000", DelayedHost6()});
    }
    static qint64 PidIn(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    ~TNamespace() {
        Run({QStringLiteral("ip"), "netns", "del", Name});
        Run({QStringLiteral("ip"), "netns", "del", Peer});
        Run({QStringLiteral("ip"), "netns", "del", Far});
        Run({QStringLiteral("ip"), "netns", "del", Slow});
        // The delay's two processes, by the ids they wrote (the filter's whole group).
        if (const qint64 filter = PidIn(Daemons.filePath(QStringLiteral("filter.pid")))) ::kill(pid_t(-filter), SIGTERM);
        if (const qint64 sw = PidIn(Daemons.filePath(QStringLiteral("switch.pid")))) ::kill(pid_t(sw), SIGTERM);
    }
    QString Name, Peer, Far, Slow;
    QTemporaryDir Daemons;
    bool Ok = false;
};

// Runs "function:kind" of this test program in the namespace, as root for "raw" and as
// nobody for "datagram". Fails the calling test with the child's output when the child fails.
inline void RunChild(const char* function, const QString& kind) {
    static TNamespace* ns = new TNamespace; // one per test program, removed at exit
    static struct TCleanup {
        ~TCleanup() { delete ns; }
    } cleanup;
    QVERIFY2(ns->Ok, "cannot set up the test network namespaces");
    QStringList args{QStringLiteral("netns"), QStringLiteral("exec"), ns->Name};
    if (kind == QLatin1String("datagram"))
        args << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody")
             << QStringLiteral("--regid=nogroup") << QStringLiteral("--clear-groups");
    args << QCoreApplication::applicationFilePath()
         << QString::fromLatin1(function) + QLatin1Char(':') + kind;
    // The child's home and runtime folder: its own, owned by the user it runs as, so that
    // nothing it writes lands in a shared folder and outlives the test.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (kind == QLatin1String("datagram"))
        QVERIFY(Run({QStringLiteral("chown"), QStringLiteral("nobody:nogroup"), home.path()}));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NYVORA_NETNS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("NYVORA_NETNS_PEER"), ns->Peer);
    env.insert(QStringLiteral("NYVORA_ICMP_KIND"), kind);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    QVERIFY(p.waitForFinished(300000));
    const QByteArray out = p.readAll();
    const bool skipped = out.contains("SKIP   : ");
    if (p.exitCode() != 0 || skipped) qInfo().noquote() << out;
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, "child test failed (output above)");
    // The child runs only where everything it needs was made: a skip there is a failure.
    QVERIFY2(!skipped, "child test skipped (output above)");
}

// In a root child: takes the link from the router to the routed host down or up again.
inline bool SetRoutedLink(bool up) {
    return Run({QStringLiteral("ip"), QStringLiteral("-n"), qEnvironmentVariable("NYVORA_NETNS_PEER"),
                QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth_c"),
                up ? QStringLiteral("up") : QStringLiteral("down")});
}

} // namespace NetNs

// Starts a live ICMP test function: in the parent, runs it in the namespace child for the row's
// kind (as root), or in this process where that kind can be opened here; in the child, goes on.
#define NETNS_LIVE_TEST(function)                                                                            \
    QFETCH(QString, kind);                                                                                   \
    if (!NetNs::IsChild()) {                                                                                 \
        if (NetNs::IsRoot()) {                                                                               \
            NetNs::RunChild(function, kind);                                                                 \
            return;                                                                                          \
        }                                                                                                    \
        qputenv("NYVORA_ICMP_KIND", kind.toLatin1());                                                        \
        if (TIcmpSocket::Available() == TIcmpSocket::None)                                                   \
            QSKIP("neither this socket kind can be opened here nor a test namespace made (not root)");       \
    }
