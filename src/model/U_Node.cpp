/*
 * Carries a node from registration through drawing, selection and status roll-up to teardown.
 * Changes go outward in two ways: ViewChanged tells the picture side, and ModelEvents signals tell
 * the tree and the Properties window, in both cases after the node has stored the new value.
 * Status travels upward: an interface calls ShowStatus, which recomputes the node's status and
 * goes on to the view only if it moved. AutoConnect builds a connection with an interface at the
 * node and another at a segment.
 */
#include "model/U_Node.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_TreeData.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_RollUp.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_Services.h"
#include "model/U_ViewControls.h"
#include "platform/P_Shell.h"

#include <algorithm>
#include <cstdlib>

// A function-local static is built on the first call, so the list is ready however early a node is
// made.
TClassVar<TNode>& TNode::ClassVar() {
    static TClassVar<TNode> cv;
    return cv;
}

// The place and picture are stored before ViewChanged announces the node, because PictureRect and
// PictureSource read them. TreeAdded waits until the node has its name and is in view->Nodes, and
// is not sent at all while the view is in bulk.
TNode::TNode(const QPixmap& picture, const QString& iconFile, int left, int top, int width, int height,
             const QString& name, TFormView* view, bool quiet)
    : TRootItem(view) {
    ClassVar().List.Add(this);
    Guard("TNode", "Create", [&] {
        // Only the top left corner snaps to the grid; width and height stay as given. Without a
        // grid the raw coordinates are used.
        const int l = ModelGrid() ? ModelGrid()->SnapToX(left) : left;
        const int t = ModelGrid() ? ModelGrid()->SnapToY(top) : top;
        FPlace = QRect(l, t, width, height);
        FPicture = picture;
        ViewChanged(this, TViewChange::Made);
        CreateBalloon();
        Memo.clear();
        SetName(name);
        IconFile = iconFile;
        if (StatusImages) StatusImage = StatusImages->CreateImage(nullptr, this, nullptr, nullptr);
        Status = UNKNOWN;
        Draww();
        if (view) view->Nodes.push_back(this);
        if (view && !view->InBulk()) Q_EMIT ModelEvents()->TreeAdded(TreeData::Node, this);
        SelectPlus(quiet);
    });
}

void TNode::Unregister() { ClassVar().List.Remove(this); }

// The picture is stored first, so whoever reacts to the change reads the new one from
// PictureSource.
void TNode::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    ViewChanged(this, TViewChange::Picture);
    PictureChanged();
}

void TNode::SetBehindNode(const QString& behind) {
    BehindNode = behind;
    ViewChanged(this, TViewChange::Mark);
}

// With a mark, its reason comes first, then an empty line and the general help; without one the
// help stands alone.
QString TNode::PictureHint() const {
    return BehindNode.isEmpty() ? HintText() : TReachability::MarkHint(BehindNode) + QStringLiteral("\r\n\r\n") + HintText();
}

void TNode::DropIcon(const QString& iconFile, const QPixmap& fallback) {
    // Loading the picture is left to the toolkit: a file that cannot be read leaves an empty picture.
    IconFile = iconFile;
    // IconFile already holds the dropped name here and keeps it even when the fallback picture is
    // shown.
    QPixmap p;
    if (App && p.load(App->BitmapsDir + IconFile))
        SetPicture(p);
    else
        SetPicture(fallback);
    MarkModelChanged();
}

// The base takes the name before the signal goes out, so a handler that reads the node back finds
// the new name.
void TNode::SetName(const QString& name) {
    TRootItem::SetName(name);
    Q_EMIT ModelEvents()->TreeChanged(TreeData::Node, this);
}

// Works in two halves around the base teardown: selection, view list and design connection are let
// go before it, tree item and status image after it.
void TNode::DoDestroy(bool quiet) {
    Guard("TNode", "Destroy", [&] {
        SelectDestroy(quiet);
        if (View) std::erase(View->Nodes, this);
        Memo.clear();
        if (DesignConnection) DesignConnection->Forget(this);
    });
    // Copied before the base teardown; the second half works with this copy and does not read the
    // member again. By then the node is out of view->Nodes, so the view's roll-up no longer counts
    // it.
    TFormView* view = View;
    TRootItem::DoDestroy(quiet);
    Guard("TNode", "Destroy", [&] {
        Q_EMIT ModelEvents()->TreeRemoved(TreeData::Node, this);
        if (StatusImage && StatusImages) StatusImages->DestroyImage(StatusImage);
        StatusImage = nullptr;
        // A network that loses its only DOWN node is no longer DOWN.
        if (view && !view->IsDestroying()) view->ShowStatus();
    });
}

void TNode::Draww() {
    Guard("TNode", "Draww", [&] { TRootItem::Draww(); });
}

// Quiet still moves the selection and only holds back the signals. Selected is set first, so a
// handler that calls GetSelected gets this node.
void TNode::Select(bool quiet) {
    Guard("TNode", "Select", [&] {
        ClassVar().Selected = this;
        TRootItem::Select(quiet);
        if (!quiet) {
            Q_EMIT ModelEvents()->SelectNode(this);
            Q_EMIT ModelEvents()->TreeCurrent(TreeData::Node, this, true);
        }
    });
}

void TNode::SelectDestroy(bool quiet) {
    Guard("TNode", "SelectDestroy", [&] {
        // Destroying a node that is not the selected one leaves the class selection as it was.
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
        if (!quiet) Q_EMIT ModelEvents()->SelectNode(static_cast<TNode*>(nullptr));
        TRootItem::SelectDestroy(quiet);
    });
}

// When quiet it does nothing, not even select. Otherwise the node goes first, then its first
// interface, or null so that the interface of another node does not stay on show, and last the
// page is brought up.
void TNode::SelectPlus(bool quiet) {
    Guard("TNode", "SelectPlus", [&] {
        if (quiet) return;
        Select(false);
        if (!Interfaces.empty())
            Interfaces.front()->Select(false);
        else
            Q_EMIT ModelEvents()->SelectNodeInt(static_cast<TNodeInt*>(nullptr));
        Q_EMIT ModelEvents()->ShowPropertiesSheet(QStringLiteral("Node"));
    });
}

void TNode::ShowStatus() {
    Guard("TNode", "ShowStatus", [&] {
        // Kept to see whether the roll-up moved: the tree is told on every call, the view only on
        // a difference.
        const int before = Status;
        Status = NodeRollUp(*this, [](const TNodeInt* n) { return n->Status; });
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Node, this);
        if (Balloon && Balloon->SetFontColor(StatusColor(Status))) StatusColourChanged();
        // The network's status can only move with a node's; walking all its nodes for every
        // interface that reports an unchanged status would grow with the square of the nodes.
        if (View && Status != before) View->ShowStatus();
    });
}

// Gives the names that RunClientProgram compares with, so both leave out services with an empty
// ClientProgram.
QStringList TNode::ClientPrograms() {
    QStringList names;
    Guard("TNode", "ClientPrograms", [&] {
        for (TService* s : *ServicesList)
            if (auto* tcp = dynamic_cast<TServiceTcp*>(s); tcp && !tcp->ClientProgram.isEmpty()) names << tcp->Name;
    });
    return names;
}

void TNode::ShowPopUp(int x, int y) {
    Guard("TNode", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Node, x, y); });
}

// Static, so it works on the selected node, and takes the address from that node's first interface
// only.
void TNode::RunClientProgram(const QString& service) {
    Guard("TNode", "RunClientProgram", [&] {
        TNode* node = GetSelected();
        if (!node) return;
        QString parameter;
        if (!node->Interfaces.empty())
            if (auto* n = dynamic_cast<TNodeInt*>(node->Interfaces.front())) parameter = n->IpAddress;
        // Only a dotted-quad address goes on to the program, as a single argument.
        QStringList arguments;
        // An interface still reading "no ip address" fails this test, and the program is then
        // started without arguments.
        if (ValidIp(parameter.trimmed())) arguments << parameter.trimmed();
        // The walk does not stop at a match: each catalogue service of that name with a client
        // program is tried. A program that cannot be found is passed over silently.
        for (TService* s : *ServicesList) {
            auto* tcp = dynamic_cast<TServiceTcp*>(s);
            if (!tcp || tcp->Name != service || tcp->ClientProgram.isEmpty()) continue;
            if (!Shell::FindExecutable(tcp->ClientProgram).isEmpty()) Shell::Open(tcp->ClientProgram, arguments);
        }
    });
}

// A segment is a candidate if it overlaps the node's span in x or in y. Across a shared x span the
// distance is between top edges, across a shared y span between left edges. For a node at (100,
// 50) of 32 x 32 and a segment at (80, 120) of 200 x 10, x overlaps (100 < 280 and 80 < 132) and
// the distance is |120 - 50| = 70.
void TNode::AutoConnect() {
    Guard("TNode", "AutoConnect", [&] {
        TFormView* view = TFormView::GetSelected();
        if (!view) return;
        const QRect g = FPlace;
        // Left plus width is used because QRect::right() is one less: for left 100 and width 32 it
        // gives 131, not 132.
        const int rl = g.left(), rt = g.top(), rr = g.left() + g.width(), rb = g.top() + g.height();
        // Also the limit: a segment 10000 or more away is never taken. As the tests are strict,
        // the earlier of two equally near segments wins.
        int best = 10000;
        TSegment* target = nullptr;
        for (TSegment* s : view->Segments) {
            const QRect b = s->Place();
            const int al = b.left(), at = b.top(), ar = b.left() + b.width(), ab = b.top() + b.height();
            if (rl < ar && al < rr) {
                const int d = std::abs(at - rt);
                if (d < best) {
                    best = d;
                    target = s;
                }
            }
            if (rt < ab && at < rb) {
                const int d = std::abs(al - rl);
                if (d < best) {
                    best = d;
                    target = s;
                }
            }
        }
        if (!target) return;
        // The connection comes first because both end points take it in their constructors, and it
        // is drawn and labelled only once both exist. The interface is made with doInit, so it
        // starts with the default settings.
        auto* connection = new TConnection(View);
        auto* intf = new TNodeInt(this, connection, 0, 0, View, false, true);
        if (intf->Balloon) intf->Balloon->Draww();
        new TSegmentInt(target, connection, 0, 0, View);
        if (connection->Balloon) connection->Balloon->Draww();
        connection->Draww(true);
        connection->PlaceLabels();
    });
}

QString TNode::HintText() {
    return QStringLiteral("<Node>\r\n\r\nUse right mouse button to show node properties or to delete the node.\r\n\r\n"
                          "To create an interface/connection press left mouse button on the node,\r\nmove to another "
                          "node or segment and release the mouse button.\r\n\r\n") +
           QStringLiteral("To add an IP address, use the right mouse button at an interface") + QStringLiteral("\r\n") +
           QStringLiteral("and select Interface Properties.") + QStringLiteral("\r\n") +
           QStringLiteral("The interface is the little black square at the end of a connection.");
}

