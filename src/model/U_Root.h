#pragma once
// The base classes of everything drawn on a network view: TRoot (any model object), TRootFrame
// (objects the selection frame surrounds: nodes, segments, memos) and TRootItem (objects that
// carry interfaces and a name label: nodes and segments), and the two program-wide selection
// references.
//
// A model object is a plain object that keeps what it shows (places, texts, colours, pictures);
// the window layer's controls follow it (TViewControls). It is deleted only
// through Destroy(quiet), which runs the class's teardown chain (DoDestroy, most derived first,
// each level calling its base at the point where the base's work belongs) and then frees the
// object. Each concrete class registers itself in its constructor and unregisters in its
// Unregister, so registry order is creation order.
#include "core/U_Guard.h"
#include "model/U_RootList.h"

#include <QRect>
#include <QString>
#include <Qt>
#include <cstdint>
#include <vector>

class TFormView;
class TBalloon;
class TRootInt;

// Runs body; an exception that escapes it is reported with message in place of its own text.
template <class F> bool GuardAs(const char* className, const char* methodName, const QString& message, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        ReportBug(className, methodName, message);
    }
    return false;
}

// Marks the loaded model changed (nothing while no model container exists).
void MarkModelChanged();
// Counts every change of what a view's picture shows (objects, positions, texts, status
// colours); a renderer that caches pictures compares it. Marking the model changed counts too.
extern uint64_t ModelRevision;
inline void PictureChanged() { ++ModelRevision; }
// The status colour changes among them: ModelRevision less ColourRevision moves only with the
// drawing itself, which is what a picture painted in other colours (a past moment) follows.
extern uint64_t ColourRevision;
inline void StatusColourChanged() {
    ++ModelRevision;
    ++ColourRevision;
}
inline uint64_t DrawingRevision() { return ModelRevision - ColourRevision; }
// Counts every creation and destruction of a model object and every new interface address:
// the dependency graph read from the drawing is built again only when it moved.
extern uint64_t TopologyRevision;

class TRoot {
public:
    explicit TRoot(TFormView* view);
    virtual ~TRoot();
    TRoot(const TRoot&) = delete;
    TRoot& operator=(const TRoot&) = delete;

    // The view the object belongs to.
    TFormView* View = nullptr;

    // Slot 0: destroys the object and what hangs on it, then frees it. quiet: the Properties
    // window is not touched. A second call while the first runs does nothing.
    void Destroy(bool quiet);
    // Slot 1 and 2.
    virtual void Select(bool quiet);
    virtual void SelectDestroy(bool quiet);
    // Slot 3: the object's pop-up menu at screen point (x, y).
    virtual void ShowPopUp(int x, int y);
    // Slot 4: the list of live instances of the concrete class.
    virtual const TRootListBase& ClassList() const = 0;
    // Slot 5: mouse handling common to all objects, called by their controls after selecting.
    virtual void InhMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // Where the object is on the view's page (nodes, segments, memos); false when it has no
    // place of its own.
    virtual bool ControlPlace(QRect& r) const;

    // The class name reported by the error guard.
    virtual const char* ClassName() const { return "TRoot"; }
    bool IsDestroying() const { return FDestroying; }
    // How many Destroy calls are running (views included); selection followers such as the
    // tree ignore what happens meanwhile.
    static int DestroyDepth;

protected:
    // The teardown chain of Destroy. TRoot's level lets its controls go, unregisters and marks
    // the model changed.
    virtual void DoDestroy(bool quiet);
    // Removes the object from its concrete class's list.
    virtual void Unregister() = 0;

private:
    bool FDestroying = false;
};

class TRootFrame : public TRoot {
public:
    explicit TRootFrame(TFormView* view);
    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    // Slot 6: redraw the object and what hangs on it.
    virtual void Draww() = 0;
    const char* ClassName() const override { return "TRootFrame"; }

    // Where the object is on its view's page (visible coordinates). The object keeps it whether
    // or not its control is made; the control follows it.
    QRect Place() const { return FPlace; }
    void SetPlace(const QRect& r);
    // The page scrolled by (dx, dy); its controls were moved with it.
    void ScrolledBy(int dx, int dy) { FPlace.translate(dx, dy); }
    bool ControlPlace(QRect& r) const override;

protected:
    void DoDestroy(bool quiet) override;
    QRect FPlace;
};

class TRootItem : public TRootFrame {
public:
    explicit TRootItem(TFormView* view);
    // The item's interfaces in creation order; they are destroyed with their connections.
    std::vector<TRootInt*> Interfaces;
    // The name label; the item's name is its text. Owned.
    TBalloon* Balloon = nullptr;

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void Draww() override;
    const char* ClassName() const override { return "TRootItem"; }

    QString Name() const;
    void SetName(const QString& name);

protected:
    void DoDestroy(bool quiet) override;
    // Creates Balloon; called by the concrete constructors once the object is registered, as the
    // label's first offsets depend on the concrete class.
    void CreateBalloon();
};

// What shows the selected node, segment or memo on its page: the window layer's selection
// frame, which registers itself (a run without windows has none). The model tells it what is
// selected and when a view made its controls or goes.
class TSelectionFrame {
public:
    virtual ~TSelectionFrame() = default;
    // Goes round object, or out of sight with none.
    virtual void ConnectTo(TRootFrame* object) = 0;
    virtual void ControlsMade(TFormView* view) = 0;
    virtual void ViewGoing(TFormView* view) = 0;
};
extern TSelectionFrame* SelectionFrame;

// The model object last selected, of any class.
extern TRoot* SelectedObject;
// The node or segment whose interface squares are shown.
extern TRootItem* SelectedItem;
