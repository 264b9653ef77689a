/*
 * Keeps the widgets that show the model's objects and carries the model's notices over to them.
 * Install hands the model the one TControls; a view's Made event gives it a scrolling widget,
 * MakeControls makes the controls of its objects in one go, and Changed and LabelChanged then
 * bring single controls up to date. Going and LabelGoing cut the tie between an object and its
 * control. The Views functions read the same tables.
 */
#include "gui/views/U_ViewControls.h"

#include "core/U_Guard.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewWidget.h"
#include "model/U_Balloon.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Root.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ViewControls.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>

namespace {
// Tells FreeControl to leave a control alone when its page belongs to a view being destroyed,
// since Qt deletes children with their parent. A control without a parent, or on a page whose View
// was cleared, is freed on its own.
bool OnDestroyedPage(const QWidget* control) {
    auto* page = dynamic_cast<const TViewPage*>(control->parentWidget());
    return page && page->View && page->View->IsDestroying();
}

QWidget* PageOf(const TFormView* view) { return Views::Page(view); }

// The tables are keyed by the object's address and hold weak pointers, so a control deleted with
// its page reads as null. Going must still take the entry out, or a new object at the same address
// could find the old control and get none of its own.
class TControls final : public TViewControls {
public:
    // Only objects of views that were shown have controls, so these stay small for a model
    // nobody looks at.
    QHash<const TRoot*, QPointer<QWidget>> Main;
    // A connection has two widgets and no entry in Main, so MainOf gives null for it.
    struct TLegs {
        QPointer<TConnectionShape> Horz, Vert;
    };
    QHash<const TConnection*, TLegs> Legs;
    QHash<const TBalloon*, QPointer<TBalloonLabel>> Labels;
    QPointer<TShape> Rubber[2];
    QHash<const TFormView*, QPointer<TViewWidget>> Widgets;
    QPointer<QStackedWidget> Area;

    QWidget* MainOf(const TRoot* o) const { return Main.value(o).data(); }

    // An object made before its view has controls is left to MakeControls, which builds the whole
    // page.
    static bool Wanted(const TRoot* o) { return o && o->View && o->View->ControlsMade(); }

    // Picks the widget by the object's class; an object that already has one is left as it is, so
    // repeated calls do no harm. Changed casts by the same pairing of class and widget, so the two
    // must be altered together.
    void MakeMain(TRoot* o) {
        if (MainOf(o)) return;
        QWidget* c = nullptr;
        if (auto* n = dynamic_cast<TNode*>(o)) {
            c = new TFrameImage(n, n->View);
        } else if (auto* s = dynamic_cast<TSegment*>(o)) {
            auto* bar = new TSegmentShape(s->View, s);
            bar->setGeometry(s->Place());
            bar->show();
            c = bar;
        } else if (auto* m = dynamic_cast<TComments*>(o)) {
            c = new ClMemo(m->View, m);
        } else if (auto* i = dynamic_cast<TNodeInt*>(o)) {
            c = new TNodeIntShape(i->View, i);
        } else if (auto* i = dynamic_cast<TSegmentInt*>(o)) {
            c = new TSegmentIntShape(i->View, i);
        } else if (auto* cn = dynamic_cast<TConnection*>(o)) {
            MakeLegs(cn);
            return;
        }
        if (c) Main.insert(o, c);
    }

    // The horizontal leg stands for the pair in the test. Legs not yet placed are made but not
    // shown here; the first Place notice shows them.
    void MakeLegs(TConnection* c) {
        if (Legs.value(c).Horz) return;
        TLegs legs{new TConnectionShape(c->View, c), new TConnectionShape(c->View, c)};
        legs.Horz->setGeometry(c->HorzRect);
        legs.Vert->setGeometry(c->VertRect);
        if (c->LegsPlaced()) {
            legs.Horz->show();
            legs.Horz->raise();
            legs.Vert->show();
            legs.Vert->raise();
        }
        Legs.insert(c, legs);
    }

    void MakeLabel(TBalloon* b) {
        if (Labels.value(b)) return;
        TRoot* named = b->NamedObject;
        auto* label = new TBalloonLabel(b, PageOf(named ? named->View : nullptr));
        if (b->FontColor() != Qt::black) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, b->FontColor());
            label->setPalette(p);
        }
        label->setText(b->text());
        label->setGeometry(b->geometry());
        label->show();
        Labels.insert(b, label);
    }

    // Later children lie on top in Qt, so the order of the loops sets the stacking. Segments are
    // visited twice: first for their bars alone, then for labels, squares and legs, when MakeMain
    // finds the bar and returns. A connection met again at its other end is left as it is.
    void MakeControls(TFormView* view) override {
        // Through the view's own items: every connection of a page ends on them, and walking
        // all connections for each page first shown would grow with the square of the model.
        const auto make = [this](TRootItem* item) {
            MakeMain(item);
            if (item->Balloon) MakeLabel(item->Balloon);
            for (TRootInt* i : item->Interfaces) {
                if (auto* n = dynamic_cast<TNodeInt*>(i); n && n->Balloon) MakeLabel(n->Balloon);
                MakeMain(i);
                if (TConnection* c = i->Connection) {
                    MakeLegs(c);
                    if (c->Balloon) MakeLabel(c->Balloon);
                }
            }
        };
        // Bars and memo boxes lie under what ends on them, as when they were made first.
        for (TSegment* s : view->Segments) MakeMain(s);
        for (TComments* m : view->Memos) MakeMain(m);
        for (TNode* n : view->Nodes) make(n);
        for (TSegment* s : view->Segments) make(s);
        // The selected item's squares are in sight and in front, as its selection left them.
        if (SelectedItem && SelectedItem->View == view)
            for (TRootInt* i : SelectedItem->Interfaces)
                if (QWidget* c = MainOf(i)) {
                    c->show();
                    c->raise();
                }
        if (TViewWidget* w = Widgets.value(view)) w->UpdateScrollRange();
    }

    void ViewChanged(TFormView* view, TViewEvent event) override {
        if (event == TViewEvent::Made) {
            auto* w = new TViewWidget(view);
            Widgets.insert(view, w);
            // Views belong in the main window's view area wherever they are created from.
            if (Area) Area->addWidget(w);
            w->setWindowTitle(view->Caption());
            w->UpdateScrollRange();
            w->show();
            return;
        }
        TViewWidget* w = Widgets.value(view);
        if (!w) return;
        switch (event) {
        case TViewEvent::Selected:
            // Raising a widget in a stack would not make it the current one, so the stack is
            // asked. A widget elsewhere is only raised, and a window of its own is left alone.
            if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
                stack->setCurrentWidget(w);
            else if (!w->isWindow())
                w->raise();
            break;
        case TViewEvent::Repaint:
            w->setWindowTitle(view->Caption());
            w->Page()->update();
            w->UpdateScrollRange();
            break;
        case TViewEvent::BulkBegin: w->Page()->hide(); break;
        // The test asks the view's widget, since the page itself was hidden at BulkBegin. For a
        // view out of sight no controls are asked for here.
        case TViewEvent::BulkEnd:
            // Controls made on a page in sight are each shown and announced on their own.
            if (w->isVisible()) view->MakeControls();
            w->Page()->show();
            w->UpdateScrollRange();
            break;
        case TViewEvent::Going:
            // Out of sight while its objects go, so that removing each control costs nothing
            // more; the controls' queued events are delivered first, or each control's release
            // would search the whole event queue.
            w->Page()->hide();
            QCoreApplication::sendPostedEvents();
            break;
        case TViewEvent::Gone:
            Widgets.remove(view);
            // Cleared first, as under a running handler the widget lives on until deleteLater
            // takes effect; ViewOf then gives null for it.
            w->View = nullptr;
            w->Page()->View = nullptr;
            w->hide();
            if (ControlEventDepth > 0)
                w->deleteLater();
            else
                delete w;
            break;
        default: break;
        }
    }

    bool ScrollTo(TFormView* view, int horz, int vert) override {
        TViewWidget* w = Widgets.value(view);
        if (!w) return false;
        // A scroll bar clamps a value to its range, so the range comes first: with an old maximum
        // of 300, a wanted 500 would end at 300.
        w->UpdateScrollRange();
        w->horizontalScrollBar()->setValue(horz);
        w->verticalScrollBar()->setValue(vert);
        return true;
    }

    // Made is handled before the look-up, as no control exists yet. A connection goes through its
    // two legs and answers only to Place; for other objects the kind of change decides what is
    // done to the single control.
    void Changed(TRoot* o, TViewChange change) override {
        if (change == TViewChange::Made) {
            if (Wanted(o)) MakeMain(o);
            return;
        }
        if (auto* c = dynamic_cast<TConnection*>(o)) {
            if (change != TViewChange::Place) return;
            // Legs come to the front when they move; restacking legs that stay is costly on a
            // page of many controls and shows nothing new.
            const TLegs legs = Legs.value(c);
            for (const auto& [leg, r] : {std::pair{legs.Horz.data(), c->HorzRect}, std::pair{legs.Vert.data(), c->VertRect}}) {
                if (!leg) continue;
                const bool moved = leg->geometry() != r;
                leg->setGeometry(r);
                leg->show();
                if (moved) leg->raise();
            }
            return;
        }
        QWidget* w = MainOf(o);
        if (!w) return;
        switch (change) {
        case TViewChange::Place:
            if (auto* i = dynamic_cast<TRootInt*>(o)) {
                w->move(i->SquarePos());
            } else if (auto* f = dynamic_cast<TRootFrame*>(o)) {
                w->setGeometry(f->Place());
                // setGeometry with unchanged bounds repaints nothing, so the repaint is asked for.
                w->update();
            }
            break;
        case TViewChange::Text:
            // setPlainText puts the cursor at the start and clears the undo history, so a box that
            // already holds the memo's text is left alone.
            if (auto* m = dynamic_cast<TComments*>(o); m && static_cast<ClMemo*>(w)->toPlainText() != m->Text())
                static_cast<ClMemo*>(w)->setPlainText(m->Text());
            break;
        case TViewChange::Picture:
            if (auto* n = dynamic_cast<TNode*>(o)) static_cast<TFrameImage*>(w)->SetPicture(n->PictureSource());
            break;
        case TViewChange::Mark:
            if (dynamic_cast<TNode*>(o)) static_cast<TFrameImage*>(w)->SetMarked();
            break;
        case TViewChange::Shown:
            w->show();
            w->raise();
            break;
        case TViewChange::Hidden: w->hide(); break;
        case TViewChange::Front: w->raise(); break;
        case TViewChange::TopLine:
            if (auto* box = dynamic_cast<ClMemo*>(w)) box->FirstLineAtTop();
            break;
        default: break;
        }
    }

    // A label goes by the view of its NamedObject, which must be set by the time Made is sent, or
    // no control is made for it then.
    void LabelChanged(TBalloon* b, TViewChange change) override {
        if (change == TViewChange::Made) {
            if (Wanted(b->NamedObject)) MakeLabel(b);
            return;
        }
        TBalloonLabel* label = Labels.value(b).data();
        if (!label) return;
        switch (change) {
        case TViewChange::Text:
            label->setText(b->text());
            label->resize(b->size());
            break;
        case TViewChange::Place: label->move(b->pos()); break;
        case TViewChange::Colour: {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, b->FontColor());
            SetControlPalette(label, p);
            break;
        }
        case TViewChange::Front: label->raise(); break;
        default: break;
        }
    }

    // Takes the entry out, clears the control's pointer back to the object, then frees the
    // control. Inside an event handler FreeControl may only hide it and release it later, so an
    // event could still reach it after the object is gone; the null pointer marks that.
    void Going(TRoot* o) override {
        if (auto* c = dynamic_cast<TConnection*>(o)) {
            const TLegs legs = Legs.take(c);
            for (TConnectionShape* leg : {legs.Horz.data(), legs.Vert.data()})
                if (leg) {
                    leg->mother = nullptr;
                    FreeControl(leg);
                }
            return;
        }
        QWidget* w = Main.take(o).data();
        if (!w) return;
        if (auto* p = dynamic_cast<TFrameImage*>(w)) p->Node = nullptr;
        if (auto* s = dynamic_cast<TSegmentShape*>(w)) s->mother = nullptr;
        if (auto* m = dynamic_cast<ClMemo*>(w)) m->mother = nullptr;
        if (auto* q = dynamic_cast<TRootIntShape*>(w)) q->mother = nullptr;
        FreeControl(w);
    }

    void LabelGoing(TBalloon* b) override {
        TBalloonLabel* label = Labels.take(b).data();
        if (!label) return;
        label->Owner = nullptr;
        FreeControl(label);
    }

    void RubberBand(TFormView* view, const QRect& horizontal, const QRect& vertical) override {
        Guard("TDesignConnection", "Draww", [&] {
            // Both lines sit on the same page and die with it; the weak pointers then read null
            // and the pair is made again.
            if (!Rubber[0])
                for (QPointer<TShape>& line : Rubber) {
                    line = new TShape(nullptr);
                    line->SetColors(Qt::black, Qt::black);
                    // The lines take no mouse input, so drag events reach the controls beneath.
                    line->setEnabled(false);
                    line->hide();
                }
            const QRect rects[2] = {horizontal, vertical};
            for (int k = 0; k < 2; ++k) {
                TShape* line = Rubber[k];
                QWidget* page = PageOf(view);
                if (!page) {
                    line->hide();
                    line->setParent(nullptr);
                } else if (rects[k].isNull()) {
                    line->setParent(page);
                    line->setGeometry(0, 0, 0, 0);
                    line->hide();
                } else {
                    if (line->parentWidget() != page) line->setParent(page);
                    line->setGeometry(rects[k]);
                    line->show();
                    line->raise();
                }
            }
        });
    }

    bool InHandler() const override { return ControlEventDepth > 0; }
};

// Made at first use and kept to the end of the program, so the Views functions also work before
// Install, on empty tables.
TControls& Controls() {
    static TControls controls;
    return controls;
}
} // namespace

namespace Views {
void SetArea(QStackedWidget* area) { Controls().Area = area; }
QStackedWidget* Area() { return Controls().Area.data(); }
TViewWidget* Widget(const TFormView* view) { return view ? Controls().Widgets.value(view).data() : nullptr; }
TViewPage* Page(const TFormView* view) {
    TViewWidget* w = Widget(view);
    return w ? w->Page() : nullptr;
}
// Climbs from the widget itself through its parents; null outside a view, and for a widget whose
// view is gone.
TFormView* ViewOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* v = dynamic_cast<const TViewWidget*>(w)) return v->View;
    return nullptr;
}

void Install() {
    ControlFreedWithParent = &OnDestroyedPage;
    ViewControls = &Controls();
}

void Uninstall() {
    if (ViewControls == &Controls()) ViewControls = nullptr;
}

// Null for a null object, for a connection (HorzBar and VertBar give its legs) and for an object
// whose control is not made yet.
QWidget* Control(const TRoot* object) { return Controls().MainOf(object); }
TFrameImage* Picture(const TNode* node) { return dynamic_cast<TFrameImage*>(Control(node)); }
TSegmentShape* Bar(const TSegment* segment) { return dynamic_cast<TSegmentShape*>(Control(segment)); }
ClMemo* Box(const TComments* memo) { return dynamic_cast<ClMemo*>(Control(memo)); }
TRootIntShape* Square(const TRootInt* intf) { return dynamic_cast<TRootIntShape*>(Control(intf)); }
TConnectionShape* HorzBar(const TConnection* connection) { return Controls().Legs.value(connection).Horz.data(); }
TConnectionShape* VertBar(const TConnection* connection) { return Controls().Legs.value(connection).Vert.data(); }
TBalloonLabel* Label(const TBalloon* label) { return Controls().Labels.value(label).data(); }
TShape* RubberLine(bool vertical) { return Controls().Rubber[vertical ? 1 : 0].data(); }

// Acts on the legs that exist now; nothing is kept for legs made later.
void SetLegsEnabled(const TConnection* connection, bool enabled) {
    const auto legs = Controls().Legs.value(connection);
    for (TConnectionShape* leg : {legs.Horz.data(), legs.Vert.data()})
        if (leg) leg->setEnabled(enabled);
}
} // namespace Views
