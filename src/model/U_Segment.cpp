#include "model/U_Segment.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_SegmentInt.h"

#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

TClassVar<TSegment>& TSegment::ClassVar() {
    static TClassVar<TSegment> cv;
    return cv;
}

TSegment::TSegment(int left, int top, int width, int height, TFormView* view, const QString& name, bool quiet)
    : TRootItem(view) {
    ClassVar().List.Add(this);
    Guard("TSegment", "Create", [&] {
        FPlace = QRect(ModelGrid() ? ModelGrid()->SnapToX(left) : left, ModelGrid() ? ModelGrid()->SnapToY(top) : top, std::max(0, width),
                       std::max(0, height));
        if (ControlsWanted()) MakeBar();
        CreateBalloon();
        SetName(name);
        Draww();
        if (view) view->Segments.push_back(this);
        Discovered.clear();
        DiscoverTimer = new QTimer;
        DiscoverTimer->setInterval(100);
        Select(quiet);
        MarkModelChanged();
    });
}

void TSegment::Unregister() { ClassVar().List.Remove(this); }

TSegmentShape* TSegment::Bar() const { return static_cast<TSegmentShape*>(Control); }

void TSegment::MakeBar() {
    if (Control) return;
    auto* bar = new TSegmentShape(View, this);
    bar->setGeometry(FPlace);
    bar->show();
    Control = bar;
}

void TSegment::DoDestroy(bool quiet) {
    Guard("TSegment", "Destroy", [&] {
        // A running sweep ends with its segment, and so do its reverse look-ups.
        StopLookUps();
        StopDiscover();
        SelectDestroy(quiet);
        if (View) std::erase(View->Segments, this);
        Discovered.clear();
        if (DesignConnection) DesignConnection->Forget(this);
        if (auto* b = Bar()) b->mother = nullptr;
    });
    TRootItem::DoDestroy(quiet);
    Guard("TSegment", "Destroy", [&] {
        delete DiscoverTimer;
        DiscoverTimer = nullptr;
        MarkModelChanged();
    });
}

void TSegment::Select(bool quiet) {
    Guard("TSegment", "Select", [&] {
        ClassVar().Selected = this;
        TRootItem::Select(quiet);
        if (!quiet) Q_EMIT ModelEvents()->SelectSegment(this);
    });
}

void TSegment::SelectDestroy(bool quiet) {
    Guard("TSegment", "SelectDestroy", [&] {
        ClassVar().Selected = nullptr;
        if (!quiet) Q_EMIT ModelEvents()->SelectSegment(static_cast<TSegment*>(nullptr));
        TRootItem::SelectDestroy(quiet);
    });
}

void TSegment::ShowPopUp(int x, int y) {
    Guard("TSegment", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Segment, x, y); });
}

void TSegment::Draww() {
    Guard("TSegment", "draww", [&] { TRootItem::Draww(); });
}

// ---------------------------------------------------------------- TSegmentShape

TSegmentShape::TSegmentShape(TFormView* view, TSegment* segment) : TShape(view ? view->Page() : nullptr) {
    Guard("TSegmentShape", "Create", [&] {
        mother = segment;
        SetColors(QColor(192, 192, 192), QColor(192, 192, 192));
        setToolTip(QStringLiteral(
            "<Segment>\r\n\r\nUse right mouse button to show segment properties or to delete the segment"));
    });
}

void TSegmentShape::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TSegmentShape::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("TSegmentShape", "MouseDown", [&] {
        TSegment* segment = mother;
        if (!segment) return;
        segment->Select(false);
        segment->InhMouseDown(this, button, shift, x, y);
        if (button == Qt::LeftButton && mother) {
            TheDesignConnection()->DesignStart(segment, x, y);
            Drag::BeginDrag(this);
        }
    });
}

void TSegmentShape::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) {
    Guard("TSegmentShape", "DragOver", [&] {
        accept = false;
        if (dynamic_cast<TFrameImage*>(source)) {
            accept = true;
            TheDesignConnection()->DesignContinue(x + this->x(), y + this->y());
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            if (square->mother) square->mother->Move(x + this->x(), y + this->y());
        }
    });
}

void TSegmentShape::EndDrag(QWidget* target, int x, int y) {
    TInHandler inHandler;
    Guard("TSegmentShape", "EndDrag", [&] {
        TDesignConnection* dc = TheDesignConnection();
        dc->DesignEnd();
        auto* s = dynamic_cast<TSegment*>(dc->StartItem);
        if (!s) return;
        TFormView* view = s->View;
        const int sx = dc->StartX - s->Place().x();
        const int sy = dc->StartY - s->Place().y();
        TConnection* connection = nullptr;
        if (auto* bar = dynamic_cast<TSegmentShape*>(target); bar && bar->mother && bar->mother != s) {
            connection = new TConnection(view);
            new TSegmentInt(s, connection, sx, sy, view);
            new TSegmentInt(bar->mother, connection, x, y, view);
        } else if (auto* picture = dynamic_cast<TFrameImage*>(target); picture && picture->Node) {
            connection = new TConnection(view);
            new TSegmentInt(s, connection, sx, sy, view);
            new TNodeInt(picture->Node, connection, x, y, view, false, true);
        }
        if (!connection) return;
        if (connection->Balloon) connection->Balloon->Draww();
        connection->Draww(true);
        connection->PlaceLabels();
    });
}
