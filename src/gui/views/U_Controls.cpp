/*
 * Turns mouse input on the items of a network page into calls on the model, and finished drags
 * into new connections and interfaces. Each widget keeps a pointer to its model object and acts
 * only while that is set. A press goes from the Qt event to MouseDown, which selects the object
 * and, for pictures, labels, squares and bars, hands a left press to the drag manager. The manager
 * then asks the control under the mouse through DragOver and finally calls the source's EndDrag,
 * where connections are made or rehung. Pictures and bars share one design connection, which has
 * to be started before the drag begins because DragOver and EndDrag read it.
 */
#include "gui/views/U_Controls.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Balloon.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_RollUp.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>

namespace {
// The page becomes the Qt parent, so a widget's x() and y() are page coordinates; the DragOver
// handlers rely on this when they add them to a local mouse position.
QWidget* PageOf(TFormView* view) { return Views::Page(view); }

// A node picture as assistive tools read it: the node's name and its status, whatever they are
// at the moment of asking.
class TNodePictureAccessible : public QAccessibleWidget {
public:
    explicit TNodePictureAccessible(TFrameImage* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override {
        // The cast needs no check because the constructor takes nothing but a TFrameImage. Node is
        // read on each call, so a renamed node or a changed status needs no update here.
        const TNode* node = static_cast<TFrameImage*>(widget())->Node;
        if (!node) return QString();
        if (t == QAccessible::Name) return QStringLiteral("Node ") + node->Name();
        if (t == QAccessible::Description) return StatusName(node->Status);
        return QAccessibleWidget::text(t);
    }
};

// Qt offers objects of many classes to a factory; returning null leaves the object to the other
// factories and Qt's own handling. The choice rests on the object's real type, so the class name
// passed in goes unused.
QAccessibleInterface* NodePictureFactory(const QString&, QObject* object) {
    if (auto* f = dynamic_cast<TFrameImage*>(object)) return new TNodePictureAccessible(f);
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------- TFrameImage

TFrameImage::TFrameImage(TNode* node, TFormView* view) : QLabel(PageOf(view)) {
    // The static initialiser runs with the first picture made and is skipped for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(NodePictureFactory);
        return true;
    }();
    (void)accessible;
    Guard("TFrameImage", "Create", [&] {
        Node = node;
        // The pixmap is stretched to the label's rectangle, so PictureRect decides the size on
        // screen, whatever the size of the source picture.
        setScaledContents(true);
        SetPicture(node->PictureSource());
        setGeometry(node->PictureRect());
        setToolTip(node->PictureHint());
        show();
    });
}

// Stores nothing about the mark: paintEvent looks at the node's BehindNode when it draws, so a
// repaint and a fresh hint are enough after that has changed.
void TFrameImage::SetMarked() {
    if (Node) setToolTip(Node->PictureHint());
    update();
}

void TFrameImage::SetPicture(const QPixmap& picture) {
    Source = picture;
    setPixmap(picture);
}

// The mark goes on after QLabel has finished, so it lies over the picture and the two never paint
// on the widget at once. An empty BehindNode means no mark.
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
        node->InhMouseDown(button, shift, x, y);
        // Node is read again instead of the local copy: if the calls above cleared it, no line is
        // started and no drag begins. DesignStart comes first because EndDrag takes the start item
        // and point from the design connection.
        if (button == Qt::LeftButton && Node) {
            TheDesignConnection()->DesignStart(node, x, y);
            Drag::BeginDrag(this);
        }
    });
}

// The drag state is ignored, so entering, moving and leaving are handled alike; the manager
// discards the answer given on leaving. A picture is not disabled while dragged, so it can be
// asked about itself. It accepts, and EndDrag then makes nothing of a drop on the same node.
void TFrameImage::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) {
    Guard("TFrameImage", "DragOver", [&] {
        accept = false;
        if (dynamic_cast<TFrameImage*>(source) || dynamic_cast<TSegmentShape*>(source)) {
            accept = true;
            // Local to page coordinates: with the picture at (100, 50) and the mouse at (10, 5)
            // inside it, the line is drawn to (110, 55).
            TheDesignConnection()->DesignContinue(x + this->x(), y + this->y());
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            if (square->mother) square->mother->Move(x + this->x() - DownX, y + this->y() - DownY);
        } else if (dynamic_cast<TNodeTemplate*>(source)) {
            accept = true;
        }
    });
}

// Runs for a refused or cancelled drag as well, with target null; both casts then fail and only
// the design line is ended. StartItem, StartX and StartY are read after DesignEnd, so DesignEnd
// has to leave them in place.
void TFrameImage::EndDrag(QWidget* target, int x, int y) {
    TInHandler inHandler;
    Guard("TFrameImage", "EndDrag", [&] {
        TDesignConnection* dc = TheDesignConnection();
        dc->DesignEnd();
        auto* s = dynamic_cast<TNode*>(dc->StartItem);
        if (!s) return;
        TFormView* view = s->View;
        // Back from page to node coordinates, the frame that x and y already have for the target:
        // a StartX of 130 on a node placed at 100 gives 30.
        const int sx = dc->StartX - s->Place().x();
        const int sy = dc->StartY - s->Place().y();
        if (auto* picture = dynamic_cast<TFrameImage*>(target); picture && picture->Node && picture->Node != s) {
            // The connection comes first because both interfaces are built on it, and drawing
            // waits until both ends exist.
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

// Only templates are handled on the target's side. Pictures, bars and squares are accepted in
// DragOver too, but their work is done in the source's own EndDrag, which the manager calls after
// this.
void TFrameImage::DragDrop(QWidget* source, int, int) {
    auto* icon = dynamic_cast<TNodeTemplate*>(source);
    if (!icon || !Node) return;
    Node->DropIcon(icon->TemplateFile(), icon->TemplatePicture());
}

// ---------------------------------------------------------------- TBalloonLabel

TBalloonLabel::TBalloonLabel(TBalloon* owner, QWidget* parent) : QLabel(parent), Owner(owner) {
    // Without this QLabel guesses the format, and a text that looks like markup would be shown as
    // rich text.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
}

void TBalloonLabel::EndDrag(QWidget*, int, int) {
    TInHandler inHandler;
    // Undoes the disabling in MouseDown. It comes before the test of Owner, so a label that lost
    // its owner during the drag still reacts to the mouse.
    setEnabled(true);
    if (Owner) Owner->EndDrag();
}

void TBalloonLabel::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    if (!Owner) {
        QLabel::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), p.x(), p.y());
}

void TBalloonLabel::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("TBalloonLabel", "MouseDown", [&] {
        // The press that comes with a double click, which opened the edit box.
        if (TBalloon::DoubleClicked) {
            // Cleared on first use so that one press is swallowed and the next works again. The
            // flag belongs to TBalloon, not to this label.
            TBalloon::DoubleClicked = false;
            return;
        }
        TBalloon* owner = Owner;
        if (!owner) return;
        if (button == Qt::LeftButton) {
            // A disabled control is passed over when the manager looks for the one under the
            // mouse, so the label does not hide what lies beneath it. The manager's event filter
            // still sees the moves and the release.
            setEnabled(false);
            DownX = x;
            DownY = y;
            owner->DragStarted();
            Drag::BeginDrag(this);
        }
        owner->MouseDown(button);
    });
}

void TBalloonLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    TInHandler inHandler;
    if (Owner) Owner->DblClick();
    // The press that comes with the double click, which the flag makes the label ignore.
    mousePressEvent(event);
}

// ---------------------------------------------------------------- TRootIntShape

TRootIntShape::TRootIntShape(TFormView* view, TRootInt* intf) : TShape(PageOf(view)) {
    Guard("TRootIntShape", "Create", [&] {
        mother = intf;
        SetColors(Qt::black, Qt::black);
        // Without an interface the square keeps its default geometry. It starts hidden in either
        // case and has to be shown from elsewhere.
        if (intf) setGeometry(intf->SquareRect());
        hide();
    });
}

void TRootIntShape::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

// Not reached during a drag, since the manager's filter consumes mouse moves while one runs.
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
            // The legs of the connection step aside like the square itself; the branches of
            // EndDrag that keep the connection enable them again.
            if (intf->Connection) Views::SetLegsEnabled(intf->Connection, false);
            Drag::BeginDrag(this);
        }
        intf->InhMouseDown(button, shift, x, y);
    });
}

// Rehangs one end of a connection. A drop on a bar or on another node's picture makes a new
// interface there and destroys the old one, a drop on the interface's own node keeps it, and
// anything else gives up the whole connection.
void TRootIntShape::EndDrag(QWidget* target, int x, int y) {
    TInHandler inHandler;
    Guard("TRootIntShape", "EndDrag", [&] {
        TRootInt* intf = mother;
        if (!intf) return;
        TConnection* connection = intf->Connection;
        TFormView* view = intf->View;
        if (auto* bar = dynamic_cast<TSegmentShape*>(target); bar && bar->mother && connection) {
            // The new end is made before the old one goes, so the connection is not left with a
            // single end in between.
            new TSegmentInt(bar->mother, connection, x, y, view);
            // Cuts the link to the interface before it is destroyed. From here on only local
            // variables are used, so nothing depends on this widget outliving the Destroy call.
            mother = nullptr;
            intf->Destroy(false);
            Views::SetLegsEnabled(connection, true);
            connection->Draww(true);
            return;
        }
        if (auto* picture = dynamic_cast<TFrameImage*>(target); picture && picture->Node && connection) {
            // Back on its own node: the interface stays the same object, and DragOver has already
            // moved it, so only the square and the legs need enabling.
            if (picture->Node == intf->Item) {
                setEnabled(true);
                Views::SetLegsEnabled(connection, true);
                return;
            }
            auto* created = new TNodeInt(picture->Node, connection, x, y, view, false, true);
            // The address and the balloon's offset carry over when the old end was also a node
            // interface. An end that sat on a segment fails the cast, and the new one keeps its
            // initial values.
            if (auto* old = dynamic_cast<TNodeInt*>(intf)) {
                created->SetIpAddress(old->IpAddress);
                if (created->Balloon && old->Balloon) {
                    created->Balloon->OffsetX = old->Balloon->OffsetX;
                    created->Balloon->OffsetY = old->Balloon->OffsetY;
                }
            }
            mother = nullptr;
            intf->Destroy(false);
            Views::SetLegsEnabled(connection, true);
            connection->Draww(true);
            created->Draww();
            return;
        }
        // Dropped beside every item: the connection goes at the next tick of the release timer.
        if (connection && GarbageList) {
            // A cancelled drag ends here too, because it arrives without a target. Until the
            // deferred call runs, the square and the legs stay disabled, so they cannot be grabbed
            // again. The lambda holds a plain pointer, so the connection must still exist when it
            // is called.
            GarbageList->Add(connection, [connection] { connection->Destroy(false); });
        }
    });
}

TNodeIntShape::TNodeIntShape(TFormView* view, TRootInt* intf) : TRootIntShape(view, intf) {
    setToolTip(QStringLiteral("<Interface>\r\n\r\nUse this handle to move the interface\r\n\r\nUse right mouse "
                              "button to show interface properties or to delete the interface"));
}

// ---------------------------------------------------------------- TConnectionShape

TConnectionShape::TConnectionShape(TFormView* view, TConnection* connection) : TShape(PageOf(view)) {
    mother = connection;
    SetColors(TConnection::Pen, TConnection::Brush);
    // Empty until the connection is drawn, as its course is not known yet.
    setGeometry(0, 0, 0, 0);
}

void TConnectionShape::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

// A line selects its connection and passes the press on, but starts no drag.
void TConnectionShape::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("TConnectionShape", "MouseDown", [&] {
        if (!mother) return;
        mother->Select(false);
        mother->InhMouseDown(button, shift, x, y);
    });
}

void TConnectionShape::mouseMoveEvent(QMouseEvent*) {
    Guard("TConnectionShape", "MouseMove", [&] { setCursor(Qt::DragMoveCursor); });
}

// ---------------------------------------------------------------- TSegmentShape

TSegmentShape::TSegmentShape(TFormView* view, TSegment* segment) : TShape(PageOf(view)) {
    Guard("TSegmentShape", "Create", [&] {
        mother = segment;
        SetColors(TSegment::BarColor(), TSegment::BarColor());
        setToolTip(TSegment::HintText());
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
        segment->InhMouseDown(button, shift, x, y);
        // As with a picture, mother is read again after the calls above, and the design connection
        // is started before the drag that uses it.
        if (button == Qt::LeftButton && mother) {
            TheDesignConnection()->DesignStart(segment, x, y);
            Drag::BeginDrag(this);
        }
    });
}

// Takes node pictures, which draw the design line on, and interface squares, which move along;
// anything else, templates included, is refused.
void TSegmentShape::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) {
    Guard("TSegmentShape", "DragOver", [&] {
        accept = false;
        if (dynamic_cast<TFrameImage*>(source)) {
            accept = true;
            TheDesignConnection()->DesignContinue(x + this->x(), y + this->y());
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            // With the bar at (200, 80), the mouse at (15, 3) inside it and DownX, DownY at 4 and
            // 2, the interface moves to (211, 81).
            if (square->mother) square->mother->Move(x + this->x() - DownX, y + this->y() - DownY);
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
        // Stays null unless the target fits, so a refused drop or one beside every item leaves the
        // model untouched. The end at the starting bar is made first, at the point where the press
        // began.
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

// ---------------------------------------------------------------- ClMemo

ClMemo::ClMemo(TFormView* view, TComments* memo) : QPlainTextEdit(PageOf(view)) {
    Guard("ClMemo", "Create", [&] {
        mother = memo;
        // Flat: a plain one-pixel line instead of a sunken border.
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Plain);
        setLineWidth(1);
        // Keeps the edit box's built-in menu away; a right press reaches the model through
        // MouseDown instead.
        setContextMenuPolicy(Qt::NoContextMenu);
        // Tab walks on through the page's controls, so the keyboard alone never edits a memo by
        // accident; Ctrl+Tab types a tab character.
        setTabChangesFocus(true);
        setGeometry(memo->Place());
        // Filled in before textChanged is connected, so loading the text does not come back to the
        // memo as typing.
        if (!memo->Text().isEmpty()) setPlainText(memo->Text());
        // What is typed is the memo's text.
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (mother) mother->TextTyped(toPlainText());
        });
        // Mouse presses in a text edit land on its viewport, a child widget, so they are caught
        // there.
        viewport()->installEventFilter(this);
        show();
    });
}

// The model hears of the press first, then the edit box places its cursor. For a right press the
// event stops here, so cursor and selection stay as they were.
bool ClMemo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        TInHandler inHandler;
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint p = m->position().toPoint();
        MouseDown(m->button(), m->modifiers(), p.x(), p.y());
        // A right click only opens the menu; the box keeps its own behaviour for the others.
        if (m->button() == Qt::RightButton) return true;
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void ClMemo::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("ClMemo", "MouseDown", [&] {
        if (!mother) return;
        mother->Select(false);
        mother->InhMouseDown(button, shift, x, y);
    });
}

void ClMemo::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl, and a read-only memo is left alone; other combinations
    // go to the base class. The inserted tab raises textChanged like typed text, so the memo's
    // text follows.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ClMemo::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    KeyUp();
}

// Marks the model changed on the release of any key that reaches the box, arrow keys included; the
// text itself travels separately through textChanged.
void ClMemo::KeyUp() {
    Guard("ClMemo", "KeyUp", [&] { MarkModelChanged(); });
}

// The text ends as it began: "abc" becomes "insert", a line break and "abc", then "abc" again.
// Both edits raise textChanged, so the memo is handed the intermediate text for a moment and then
// the original.
void ClMemo::FirstLineAtTop() {
    Guard("ClMemo", "FirstLineAtTop", [&] {
        // Inserting and removing a first line brings the box back to its top.
        QTextCursor c(document());
        c.movePosition(QTextCursor::Start);
        c.insertText(QStringLiteral("insert\n"));
        c.movePosition(QTextCursor::Start);
        // Down from the start of the inserted line reaches the start of the next one, so the
        // selection takes in the line break and no blank line stays behind.
        c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        QTextCursor top(document());
        top.movePosition(QTextCursor::Start);
        // Puts the box's own cursor at the start, dropping any selection. The scroll bar is set
        // last, so that moving the cursor cannot shift the view afterwards.
        setTextCursor(top);
        verticalScrollBar()->setValue(0);
    });
}
