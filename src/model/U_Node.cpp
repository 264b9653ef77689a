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
#include "platform/P_Shell.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

TClassVar<TNode>& TNode::ClassVar() {
    static TClassVar<TNode> cv;
    return cv;
}

TNode::TNode(const QPixmap& picture, const QString& iconFile, int left, int top, int width, int height,
             const QString& name, TFormView* view, bool quiet)
    : TRootItem(view) {
    ClassVar().List.Add(this);
    Guard("TNode", "Create", [&] {
        const int l = ModelGrid() ? ModelGrid()->SnapToX(left) : left;
        const int t = ModelGrid() ? ModelGrid()->SnapToY(top) : top;
        FPlace = QRect(l, t, width, height);
        FPicture = picture;
        if (ControlsWanted()) MakePicture();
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

TFrameImage* TNode::Picture() const { return static_cast<TFrameImage*>(Control); }

void TNode::MakePicture() {
    if (Control) return;
    auto* picture = new TFrameImage(this, FPicture, FPlace.left(), FPlace.top(), FPlace.width(), FPlace.height(), View);
    Control = picture;
    if (!BehindNode.isEmpty()) picture->SetMarked(BehindNode);
}

void TNode::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    if (TFrameImage* p = Picture()) p->SetPicture(picture);
    PictureChanged();
}

void TNode::SetName(const QString& name) {
    TRootItem::SetName(name);
    Q_EMIT ModelEvents()->TreeChanged(TreeData::Node, this);
}

void TNode::DoDestroy(bool quiet) {
    Guard("TNode", "Destroy", [&] {
        SelectDestroy(quiet);
        if (View) std::erase(View->Nodes, this);
        Memo.clear();
        if (DesignConnection) DesignConnection->Forget(this);
        if (auto* p = Picture()) p->Node = nullptr;
    });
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
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
        if (!quiet) Q_EMIT ModelEvents()->SelectNode(static_cast<TNode*>(nullptr));
        TRootItem::SelectDestroy(quiet);
    });
}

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
        const int before = Status;
        Status = NodeRollUp(*this, [](const TNodeInt* n) { return n->Status; });
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Node, this);
        if (Balloon && Balloon->SetFontColor(StatusColor(Status))) StatusColourChanged();
        // The network's status can only move with a node's; walking all its nodes for every
        // interface that reports an unchanged status would grow with the square of the nodes.
        if (View && Status != before) View->ShowStatus();
    });
}

void TNode::FillClientPrograms() {
    Guard("TNode", "ShowPopUp", [&] {
        QMenu* clients = ModelMenu(TMenuKind::ClientPrograms);
        if (!clients) return;
        const QList<QAction*> old = clients->actions();
        for (qsizetype i = old.size() - 1; i >= 0; --i) {
            clients->removeAction(old[i]);
            delete old[i];
        }
        for (TService* s : *ServicesList) {
            auto* tcp = dynamic_cast<TServiceTcp*>(s);
            if (!tcp || tcp->ClientProgram.isEmpty()) continue;
            // A "&" in a name is shown as itself, not taken as the item's accelerator mark.
            QAction* a = clients->addAction(QString(tcp->Name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            a->setData(tcp->Name);
            QObject::connect(a, &QAction::triggered, a, [a] { TNode::ClientProgramsClick(a); });
        }
        clients->setEnabled(!clients->actions().isEmpty());
    });
}

void TNode::ShowPopUp(int x, int y) {
    Guard("TNode", "ShowPopUp", [&] {
        FillClientPrograms();
        ShowModelMenu(TMenuKind::Node, x, y);
    });
}

void TNode::ClientProgramsClick(QAction* menuItem) {
    Guard("TNode", "ClientProgramsClick", [&] {
        TNode* node = GetSelected();
        if (!node || !menuItem) return;
        QString parameter;
        if (!node->Interfaces.empty())
            if (auto* n = dynamic_cast<TNodeInt*>(node->Interfaces.front())) parameter = n->IpAddress;
        // Only a dotted-quad address goes on to the program, as a single argument.
        QStringList arguments;
        if (ValidIp(parameter.trimmed())) arguments << parameter.trimmed();
        // The item carries the service's name itself: its caption has the accelerator marks.
        const QString caption = menuItem->data().isValid() ? menuItem->data().toString() : menuItem->text();
        for (TService* s : *ServicesList) {
            auto* tcp = dynamic_cast<TServiceTcp*>(s);
            if (!tcp || tcp->Name != caption || tcp->ClientProgram.isEmpty()) continue;
            if (!Shell::FindExecutable(tcp->ClientProgram).isEmpty()) Shell::Open(tcp->ClientProgram, arguments);
        }
    });
}

void TNode::AutoConnect() {
    Guard("TNode", "AutoConnect", [&] {
        TFormView* view = TFormView::GetSelected();
        if (!view) return;
        const QRect g = FPlace;
        const int rl = g.left(), rt = g.top(), rr = g.left() + g.width(), rb = g.top() + g.height();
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
        auto* connection = new TConnection(View);
        auto* intf = new TNodeInt(this, connection, 0, 0, View, false, true);
        if (intf->Balloon) intf->Balloon->Draww();
        new TSegmentInt(target, connection, 0, 0, View);
        if (connection->Balloon) connection->Balloon->Draww();
        connection->Draww(true);
        connection->PlaceLabels();
    });
}

// ---------------------------------------------------------------- TFrameImage

QString TFrameImage::HintText() {
    return QStringLiteral("<Node>\r\n\r\nUse right mouse button to show node properties or to delete the node.\r\n\r\n"
                          "To create an interface/connection press left mouse button on the node,\r\nmove to another "
                          "node or segment and release the mouse button.\r\n\r\n") +
           QStringLiteral("To add an IP address, use the right mouse button at an interface") + QStringLiteral("\r\n") +
           QStringLiteral("and select Interface Properties.") + QStringLiteral("\r\n") +
           QStringLiteral("The interface is the little black square at the end of a connection.");
}

namespace {
// A node picture as assistive tools read it: the node's name and its status, whatever they are
// at the moment of asking.
class TNodePictureAccessible : public QAccessibleWidget {
public:
    explicit TNodePictureAccessible(TFrameImage* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override {
        const TNode* node = static_cast<TFrameImage*>(widget())->Node;
        if (!node) return QString();
        if (t == QAccessible::Name) return QStringLiteral("Node ") + node->Name();
        if (t == QAccessible::Description) return StatusName(node->Status);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* NodePictureFactory(const QString&, QObject* object) {
    if (auto* f = dynamic_cast<TFrameImage*>(object)) return new TNodePictureAccessible(f);
    return nullptr;
}
} // namespace

TFrameImage::TFrameImage(TNode* node, const QPixmap& picture, int left, int top, int width, int height,
                         TFormView* view)
    : QLabel(view ? view->Page() : nullptr) {
    static const bool accessible = [] {
        QAccessible::installFactory(NodePictureFactory);
        return true;
    }();
    (void)accessible;
    Guard("TFrameImage", "Create", [&] {
        Node = node;
        setScaledContents(true);
        SetPicture(picture);
        setGeometry(left, top, width, height);
        setToolTip(HintText());
        show();
    });
}

void TFrameImage::SetMarked(const QString& behind) {
    setToolTip(behind.isEmpty() ? HintText() : TReachability::MarkHint(behind) + QStringLiteral("\r\n\r\n") + HintText());
    update();
}

void TFrameImage::SetPicture(const QPixmap& picture) {
    Source = picture;
    setPixmap(picture);
}

void TFrameImage::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!Node || Node->BehindNode.isEmpty()) return;
    QPainter painter(this);
    TReachability::DrawMark(painter, rect());
}

void TFrameImage::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TFrameImage::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("TFrameImage", "MouseDown", [&] {
        TNode* node = Node;
        if (!node) return;
        node->SelectPlus(false);
        node->InhMouseDown(this, button, shift, x, y);
        if (button == Qt::LeftButton && Node) {
            TheDesignConnection()->DesignStart(node, x, y);
            Drag::BeginDrag(this);
        }
    });
}

void TFrameImage::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) {
    Guard("TFrameImage", "DragOver", [&] {
        accept = false;
        if (dynamic_cast<TFrameImage*>(source) || dynamic_cast<TSegmentShape*>(source)) {
            accept = true;
            TheDesignConnection()->DesignContinue(x + this->x(), y + this->y());
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            if (square->mother) square->mother->Move(x + this->x(), y + this->y());
        } else if (dynamic_cast<TNodeTemplate*>(source)) {
            accept = true;
        }
    });
}

void TFrameImage::EndDrag(QWidget* target, int x, int y) {
    TInHandler inHandler;
    Guard("TFrameImage", "EndDrag", [&] {
        TDesignConnection* dc = TheDesignConnection();
        dc->DesignEnd();
        auto* s = dynamic_cast<TNode*>(dc->StartItem);
        if (!s) return;
        TFormView* view = s->View;
        const int sx = dc->StartX - s->Place().x();
        const int sy = dc->StartY - s->Place().y();
        if (auto* picture = dynamic_cast<TFrameImage*>(target); picture && picture->Node && picture->Node != s) {
            auto* connection = new TConnection(view);
            new TNodeInt(s, connection, sx, sy, view, false, true);
            new TNodeInt(picture->Node, connection, x, y, view, false, true);
            if (connection->Balloon) connection->Balloon->Draww();
            connection->Draww(true);
            connection->PlaceLabels();
        } else if (auto* bar = dynamic_cast<TSegmentShape*>(target); bar && bar->mother) {
            auto* connection = new TConnection(view);
            new TNodeInt(s, connection, sx, sy, view, false, true);
            new TSegmentInt(bar->mother, connection, x, y, view);
            if (connection->Balloon) connection->Balloon->Draww();
            connection->Draww(true);
            connection->PlaceLabels();
        }
    });
}

void TFrameImage::DragDrop(QWidget* source, int, int) {
    // Loading the picture is left to the toolkit: a file that cannot be read leaves an empty picture.
    auto* icon = dynamic_cast<TNodeTemplate*>(source);
    if (!icon || !Node) return;
    Node->IconFile = icon->TemplateFile();
    QPixmap p;
    if (App && p.load(App->BitmapsDir + Node->IconFile))
        Node->SetPicture(p);
    else
        Node->SetPicture(icon->TemplatePicture());
    MarkModelChanged();
}
