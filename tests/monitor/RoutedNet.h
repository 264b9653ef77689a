/*
 * Builds a small routed IPv4 network out of namespaces with ip commands, and joins model nodes to
 * segments by replaying the mouse drag on their controls. The constructor clears leftovers, makes
 * the namespaces, then links and addresses them; the destructor deletes them, even after a partial
 * setup. Ok holds the outcome of the whole chain, so a test has to check it before it relies on
 * the network.
 */
#pragma once
// This machine's namespace (home), a router and two hosts on a bridge behind it, all namespaces of
// the test's own: home 10.212.0.1 -- 10.212.0.2 router 10.212.1.1 -- bridge -- 10.212.1.2 host1,
// 10.212.1.3 host2. Sets with other tags have the same addresses: their namespaces are their own.
#include "NetNs.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "gui/views/P_Drag.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class TRoutedNet {
public:
    // tag: the start of the namespaces' names (tag + "h", "r", "1", "2").
    explicit TRoutedNet(const QString& tag) {
        Home = tag + QStringLiteral("h");
        Router = tag + QStringLiteral("r");
        Hosts = {tag + QStringLiteral("1"), tag + QStringLiteral("2")};
        // The names must be set by now. A namespace of the same name would make "netns add" fail,
        // so two live objects must not share a tag: the second would delete the first one's
        // network.
        Remove();
        const QString ip = QStringLiteral("ip");
        Ok = Run({ip, "netns", "add", Home}) && Run({ip, "netns", "add", Router}) && Run({ip, "netns", "add", Hosts[0]}) &&
             Run({ip, "netns", "add", Hosts[1]});
        // From here on Ok && skips each remaining command once one has failed.
        for (const QString& ns : {Home, Router, Hosts[0], Hosts[1]}) Ok = Ok && Run({ip, "-n", ns, "link", "set", "lo", "up"});
        Ok = Ok && Run({ip, "-n", Home, "link", "add", "h_r", "type", "veth", "peer", "name", "r_h", "netns", Router}) &&
             Run({ip, "-n", Home, "addr", "add", "10.212.0.1/24", "dev", "h_r"}) &&
             Run({ip, "-n", Home, "link", "set", "h_r", "up"}) &&
             Run({ip, "-n", Home, "route", "add", "10.212.1.0/24", "via", "10.212.0.2"}) &&
             Run({ip, "-n", Router, "addr", "add", "10.212.0.2/24", "dev", "r_h"}) &&
             Run({ip, "-n", Router, "link", "set", "r_h", "up"}) &&
             Run({ip, "-n", Router, "link", "add", "br0", "type", "bridge"}) &&
             Run({ip, "-n", Router, "addr", "add", "10.212.1.1/24", "dev", "br0"}) &&
             Run({ip, "-n", Router, "link", "set", "br0", "up"}) &&
             Run({ip, "netns", "exec", Router, "sysctl", "-qw", "net.ipv4.ip_forward=1"});
        for (int i = 0; i < 2; ++i) {
            const QString port = QStringLiteral("r_b%1").arg(i), far = QStringLiteral("b_r%1").arg(i);
            Ok = Ok && Run({ip, "-n", Router, "link", "add", port, "type", "veth", "peer", "name", far, "netns", Hosts[i]}) &&
                 Run({ip, "-n", Router, "link", "set", port, "master", "br0"}) && Run({ip, "-n", Router, "link", "set", port, "up"}) &&
                 Run({ip, "-n", Hosts[i], "addr", "add", QStringLiteral("10.212.1.%1/24").arg(i + 2), "dev", far}) &&
                 Run({ip, "-n", Hosts[i], "link", "set", far, "up"}) &&
                 Run({ip, "-n", Hosts[i], "route", "add", "default", "via", "10.212.1.1"});
        }
    }
    ~TRoutedNet() { Remove(); }
    void Remove() {
        // Deleting a namespace takes its veth ends and bridge with it. Failures are ignored, since
        // a name may not exist.
        for (const QString& ns : {Home, Router, Hosts.value(0), Hosts.value(1)})
            if (!ns.isEmpty()) Run({QStringLiteral("ip"), "netns", "del", ns});
    }
    static bool Run(const QStringList& args) { return NetNs::Run(args); }
    QString Home, Router;
    QStringList Hosts;
    bool Ok = false;
};


// Joins node to segment through a new interface with that address, at x on the segment's bar.
inline TNodeInt* Wire(TNode* node, TSegment* segment, int x, const QString& address) {
    // The drop reports nothing here, so a count grown by exactly one shows that it made an
    // interface, which is then the last.
    const size_t before = node->Interfaces.size();
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(x, 1));
    Drag::Drop(Views::Control(segment), QPoint(x, 1));
    if (node->Interfaces.size() != before + 1) return nullptr;
    // Null when the new interface is of another type, so callers must check the result.
    auto* i = dynamic_cast<TNodeInt*>(node->Interfaces.back());
    if (i) i->SetIpAddress(address);
    return i;
}
