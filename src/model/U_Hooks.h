#pragma once
// Calls from the model into windows and panels that other parts of the program own (the
// Properties window, the status history image, the edit box, the status bar, the tray icon, the
// log). The model works without them: an empty hook is simply not called. Each owner installs
// its hooks when it is created.
#include <QString>
#include <functional>

class QWidget;
class TRoot;
class TNode;
class TNodeInt;
class TSegment;
class TConnection;
class TFormView;
class TServiceToMonitor;
class TStatusImage;

namespace Hooks {
// Properties window: show an object on its page (none clears the page), make a sheet active.
extern std::function<void(TNode*)> SelectNode;
extern std::function<void(TNodeInt*)> SelectNodeInt;
extern std::function<void(TSegment*)> SelectSegment;
extern std::function<void(TConnection*)> SelectConnection;
extern std::function<void(TFormView*)> SelectNetwork;
extern std::function<void(TServiceToMonitor*)> SelectService;
// "Node" or "Interface".
extern std::function<void(const QString& sheet)> ShowPropertiesSheet;

// Status history image: a strip per view, node, interface and monitored service (exactly one
// of the owners is set), its release, and a redraw of the whole image.
extern std::function<TStatusImage*(TFormView*, TNode*, TNodeInt*, TServiceToMonitor*)> CreateStatusImage;
extern std::function<void(TStatusImage*)> DestroyStatusImage;
extern std::function<void()> UpdateStatusImages;
extern std::function<void(bool enabled)> EnableStatusImages;

// Monitored-service selection followers: history panel, turnaround graph, status bar panel 3.
extern std::function<void()> RefreshHistory;
extern std::function<void(TServiceToMonitor*)> SetActiveInterface;
extern std::function<void()> DisplayActive;

// The in-place name editor: start renaming an object (ending it is CloseEditBox, core).
extern std::function<void(TRoot*)> EditBoxConnect;

// Status bar: clear all panels; show a text in a panel.
extern std::function<void()> ClearStatusPanels;
extern std::function<void(const QString& text, int panel)> StatusDisplay;

// The tray icon follows the application icon.
extern std::function<void()> IconModify;

// Closing a model: forget the model file's name; append the pending log records.
extern std::function<void()> ClearModelFileName;
extern std::function<void()> LogSync;

// Runs a hook when it is set.
template <class F, class... A> inline void Call(const F& hook, A&&... args) {
    if (hook) hook(std::forward<A>(args)...);
}
} // namespace Hooks

// Ends name editing in the edit box (the core's CloseEditBox), when one is installed.
void DisConnectEditBox();
