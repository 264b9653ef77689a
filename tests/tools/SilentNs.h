#pragma once
// A network namespace of the test's own with one address that never answers: 10.213.0.2 sits
// behind a veth pair whose far end belongs to no one, with a fixed neighbour entry so that not
// even an ARP request goes out. Packets sent there are counted by the near end and dropped by
// the far end. Sockets are made inside the namespace by switching this thread into it for the
// moment of their creation (a socket keeps the namespace it was made in).
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class TSilentNs {
public:
    static QString Address() { return QStringLiteral("10.213.0.2"); }

    TSilentNs() {
        Name = QStringLiteral("nyvsil") + QString::number(QCoreApplication::applicationPid());
        Ip({"netns", "del", Name});
        Ok = Ip({"netns", "add", Name}) &&
             Run({"ip", "netns", "exec", Name, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"}) &&
             Run({"ip", "netns", "exec", Name, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"}) &&
             Ip({"-n", Name, "link", "set", "lo", "up"}) &&
             Ip({"-n", Name, "link", "add", "sil_a", "type", "veth", "peer", "name", "sil_b"}) &&
             Ip({"-n", Name, "addr", "add", "10.213.0.1/24", "dev", "sil_a"}) &&
             Ip({"-n", Name, "link", "set", "sil_a", "up"}) &&
             Ip({"-n", Name, "link", "set", "sil_b", "up"}) &&
             Ip({"-n", Name, "neigh", "replace", Address(), "lladdr", "02:00:5e:00:21:02", "dev", "sil_a",
                 "nud", "permanent"});
    }
    ~TSilentNs() { Ip({"netns", "del", Name}); }

    static bool IsRoot() { return ::geteuid() == 0; }

    // Packets the near end has sent so far (-1 when unreadable).
    qint64 SentPackets() const {
        QProcess p;
        p.start(QStringLiteral("ip"),
                {"netns", "exec", Name, "cat", "/sys/class/net/sil_a/statistics/tx_packets"});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
        bool ok = false;
        const qint64 n = p.readAll().trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }

    // Runs make() with this thread inside the namespace; false when the switch failed.
    template <class F> bool Inside(F&& make) const {
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(("/run/netns/" + Name.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
        if (ok) {
            make();
            ok = ::setns(home, CLONE_NEWNET) == 0;
        }
        if (home >= 0) ::close(home);
        if (there >= 0) ::close(there);
        return ok;
    }

    QString Name;
    bool Ok = false;

private:
    static bool Run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(args.first(), args.mid(1));
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static bool Ip(const QStringList& args) { return Run(QStringList{QStringLiteral("ip")} + args); }
};
