#include "gui/views/P_Drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
struct TDragRun {
    QPointer<QWidget> Source;
    QPointer<QWidget> Target;
    bool Accepted = false;
};
TDragRun Run;
bool Active = false;

TDragClient* ClientOf(QWidget* w) { return w ? dynamic_cast<TDragClient*>(w) : nullptr; }

// While a drag runs, the mouse moves and the release are taken wherever they arrive: the source
// may have disabled itself, and a disabled control gets no mouse events of its own.
class TDragFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!Active) return false;
        if (event->type() == QEvent::MouseMove) {
            Drag::MouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            Drag::MouseUp(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        return false;
    }
};
TDragFilter* Filter = nullptr;

QWidget* Deepest(QWidget* w, const QPoint& p) {
    const QObjectList& kids = w->children();
    for (qsizetype i = kids.size() - 1; i >= 0; --i) {
        auto* c = qobject_cast<QWidget*>(kids[i]);
        if (!c || c->isWindow() || !c->isVisible() || !c->isEnabled() ||
            c->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        if (c->geometry().contains(p)) return Deepest(c, p - c->pos());
    }
    return w;
}

void Finish(QWidget* target, const QPoint& local) {
    QPointer<QWidget> source = Run.Source;
    const bool accepted = Run.Accepted && target && Run.Target == target;
    Run = TDragRun();
    Active = false;
    // Between drags no event of the application passes through the filter.
    if (Filter && qApp) qApp->removeEventFilter(Filter);
    if (accepted) {
        if (TDragClient* t = ClientOf(target)) t->DragDrop(source, local.x(), local.y());
    }
    if (source) {
        if (TDragClient* s = ClientOf(source)) {
            if (accepted && target)
                s->EndDrag(target, local.x(), local.y());
            else
                s->EndDrag(nullptr, 0, 0);
        }
    }
}
} // namespace

namespace Drag {
void BeginDrag(QWidget* source) {
    if (Active) Cancel();
    if (!Filter && qApp) Filter = new TDragFilter(qApp);
    if (Filter && qApp) qApp->installEventFilter(Filter);
    Run = TDragRun();
    Run.Source = source;
    Active = source != nullptr;
}

bool Dragging() { return Active; }

QWidget* Source() { return Active ? Run.Source.data() : nullptr; }

QWidget* ControlAt(QWidget* root, const QPoint& globalPos) {
    if (!root) return nullptr;
    QWidget* top = root->window();
    QPoint p = top->mapFromGlobal(globalPos);
    if (!top->rect().contains(p)) {
        // A drag may leave its source's window: an entry of a tool window dropped on a view.
        top = QApplication::topLevelAt(globalPos);
        if (!top) return nullptr;
        p = top->mapFromGlobal(globalPos);
    }
    return Deepest(top, p);
}

bool Over(QWidget* target, const QPoint& local) {
    if (!Active) return false;
    if (Run.Target != target) {
        if (Run.Target) {
            if (TDragClient* old = ClientOf(Run.Target)) {
                bool ignored = false;
                const QPoint p = Run.Target->mapFromGlobal(target ? target->mapToGlobal(local) : QPoint());
                old->DragOver(Run.Source, p.x(), p.y(), TDragState::Leave, ignored);
            }
        }
        Run.Target = target;
        Run.Accepted = false;
        if (!target) return false;
        bool accept = false;
        if (TDragClient* t = ClientOf(target)) t->DragOver(Run.Source, local.x(), local.y(), TDragState::Enter, accept);
        // The handler may have ended the drag (a model change inside it).
        if (!Active) return false;
        Run.Accepted = accept;
        return accept;
    }
    if (!target) return false;
    bool accept = false;
    if (TDragClient* t = ClientOf(target)) t->DragOver(Run.Source, local.x(), local.y(), TDragState::Move, accept);
    if (!Active) return false;
    Run.Accepted = accept;
    return accept;
}

void Drop(QWidget* target, const QPoint& local) {
    if (!Active) return;
    if (target && (Run.Target != target)) Over(target, local);
    Finish(target, local);
}

void Cancel() {
    if (Active) Finish(nullptr, QPoint());
}

static QWidget* ClientAt(const QPoint& globalPos) {
    // The part of a control under the mouse (a memo's viewport, a tree's viewport) stands for
    // the control. On a boundary widget (a network page) each child is a control of its own:
    // one that takes no part in drags refuses them instead of handing them to the page.
    QWidget* w = ControlAt(Run.Source, globalPos);
    while (w && !ClientOf(w)) {
        QWidget* parent = w->isWindow() ? nullptr : w->parentWidget();
        if (parent && parent->property(DragBoundaryProperty).toBool()) return nullptr;
        w = parent;
    }
    return w;
}

void MouseMove(const QPoint& globalPos) {
    if (!Active) return;
    QWidget* target = ClientAt(globalPos);
    Over(target, target ? target->mapFromGlobal(globalPos) : QPoint());
}

void MouseUp(const QPoint& globalPos) {
    if (!Active) return;
    QWidget* target = ClientAt(globalPos);
    const QPoint local = target ? target->mapFromGlobal(globalPos) : QPoint();
    if (target) Over(target, local);
    Finish(target, local);
}
} // namespace Drag
