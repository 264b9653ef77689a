#include "model/U_RootInt.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QMouseEvent>
#include <algorithm>

// ---------------------------------------------------------------- TRootInt

TRootInt::TRootInt(TFormView* view, TRootItem* item, TConnection* connection, int x, int y) : TRoot(view) {
    Guard("TRootInt", "Create", [&] {
        Item = item;
        if (item) item->Interfaces.push_back(this);
        Connection = connection;
        if (connection) connection->Interfaces.push_back(this);
        RelX = x;
        RelY = y;
        FSquarePos = QPoint(x, y);
        if (QRect place; item && item->ControlPlace(place)) FSquarePos += place.topLeft();
        MarkModelChanged();
    });
}

void TRootInt::SetSquarePos(const QPoint& p) {
    FSquarePos = p;
    if (Control) Control->move(p);
}

void TRootInt::DoDestroy(bool quiet) {
    Guard(ClassName(), "Destroy", [&] {
        if (Item) std::erase(Item->Interfaces, this);
        if (Connection) erase(Connection->Interfaces, this);
        MarkModelChanged();
    });
    TRoot::DoDestroy(quiet);
}

void TRootInt::Move(int x, int y) {
    Guard(ClassName(), "Move", [&] {
        SetSquarePos(QPoint(x - DownX, y - DownY));
        if (Control) Control->raise();
        if (Connection) Connection->Draww(false);
    });
}

void TRootInt::Draww() {
    Guard(ClassName(), "Draww", [&] {
        QRect r;
        if (!Item || !Item->ControlPlace(r)) return;
        RelX = std::min(RelX, r.width());
        RelY = std::min(RelY, r.height());
        SetSquarePos(QPoint(r.left() + RelX, r.top() + RelY));
    });
}

// ---------------------------------------------------------------- TRootNodeInt

void TRootNodeInt::ServicesToMonitorCreate() {
    Guard(ClassName(), "ServicesToMonitorCreate", [&] {
        Settings = TSharedSettings::Fresh();
    });
}

void TRootNodeInt::ServicesToMonitorDestroy() {
    Guard(ClassName(), "ServicesToMonitorDestroy", [&] {
        Settings.Reset();
    });
}

bool TRootNodeInt::Selected(const TService* service) const {
    bool result = false;
    Guard(ClassName(), "Selected", [&] { result = Settings && Settings->SelectedServices.Contains(service); });
    return result;
}

void TRootNodeInt::UpDateServicesTCP() {
    Guard(ClassName(), "UpDateServicesTCP", [&] { Raise(QStringLiteral("Abstract Error")); });
}

void TRootNodeInt::UpDateServicesICMP() {
    Guard(ClassName(), "UpDateServicesICMP", [&] { Raise(QStringLiteral("Abstract Error")); });
}

void TRootNodeInt::Init() {
    Guard(ClassName(), "Init", [&] { Raise(QStringLiteral("Abstract Error")); });
}

// ---------------------------------------------------------------- TRootIntShape

TRootIntShape::TRootIntShape(TFormView* view, TRootInt* intf) : TShape(view ? view->Page() : nullptr) {
    Guard("TRootIntShape", "Create", [&] {
        mother = intf;
        SetColors(Qt::black, Qt::black);
        if (intf) setGeometry(intf->SquareRect());
        hide();
    });
}

void TRootIntShape::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TRootIntShape::mouseMoveEvent(QMouseEvent*) {
    Guard("TRootIntShape", "MouseMove", [&] { setCursor(Qt::DragMoveCursor); });
}

void TRootIntShape::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("TRootIntShape", "MouseDown", [&] {
        if (!mother) return;
        TRootInt* intf = mother;
        intf->Select(false);
        if (button == Qt::LeftButton) {
            DownX = x;
            DownY = y;
            // Out of the way of the drag events meant for the controls underneath.
            setEnabled(false);
            if (intf->Connection) intf->Connection->SetBarsEnabled(false);
            Drag::BeginDrag(this);
        }
        intf->InhMouseDown(this, button, shift, x, y);
    });
}

void TRootIntShape::EndDrag(QWidget* target, int x, int y) {
    TInHandler inHandler;
    Guard("TRootIntShape", "EndDrag", [&] {
        TRootInt* intf = mother;
        if (!intf) return;
        TConnection* connection = intf->Connection;
        TFormView* view = intf->View;
        if (auto* bar = dynamic_cast<TSegmentShape*>(target); bar && bar->mother && connection) {
            new TSegmentInt(bar->mother, connection, x, y, view);
            mother = nullptr;
            intf->Destroy(false);
            connection->SetBarsEnabled(true);
            connection->Draww(true);
            return;
        }
        if (auto* picture = dynamic_cast<TFrameImage*>(target); picture && picture->Node && connection) {
            if (picture->Node == intf->Item) {
                setEnabled(true);
                connection->SetBarsEnabled(true);
                return;
            }
            auto* created = new TNodeInt(picture->Node, connection, x, y, view, false, true);
            if (auto* old = dynamic_cast<TNodeInt*>(intf)) {
                created->SetIpAddress(old->IpAddress);
                if (created->Balloon && old->Balloon) {
                    created->Balloon->OffsetX = old->Balloon->OffsetX;
                    created->Balloon->OffsetY = old->Balloon->OffsetY;
                }
            }
            mother = nullptr;
            intf->Destroy(false);
            connection->SetBarsEnabled(true);
            connection->Draww(true);
            created->Draww();
            return;
        }
        // Dropped beside every item: the connection goes at the next tick of the release timer.
        if (connection && GarbageList) {
            GarbageList->Add(connection, [connection] { connection->Destroy(false); });
        }
    });
}

TNodeIntShape::TNodeIntShape(TFormView* view, TRootInt* intf) : TRootIntShape(view, intf) {
    setToolTip(QStringLiteral("<Interface>\r\n\r\nUse this handle to move the interface\r\n\r\nUse right mouse "
                              "button to show interface properties or to delete the interface"));
}
