/*
 * Defines the model's callbacks, which start empty; Hooks::Call skips an empty one, while invoking
 * it directly would throw std::bad_function_call.
 */
#include "model/U_Hooks.h"

#include "core/U_Alarms.h"

namespace Hooks {
std::function<void(TNode*)> SelectNode;
std::function<void(TNodeInt*)> SelectNodeInt;
std::function<void(TSegment*)> SelectSegment;
std::function<void(TConnection*)> SelectConnection;
std::function<void(TFormView*)> SelectNetwork;
std::function<void(TServiceToMonitor*)> SelectService;
std::function<void(const QString&)> ShowPropertiesSheet;
// Hooks::Call returns nothing, so a caller that wants the new strip has to test this hook and
// invoke it directly.
std::function<TStatusImage*(TFormView*, TNode*, TNodeInt*, TServiceToMonitor*)> CreateStatusImage;
std::function<void(TStatusImage*)> DestroyStatusImage;
std::function<void()> UpdateStatusImages;
std::function<void(bool)> EnableStatusImages;
std::function<void()> RefreshHistory;
std::function<void(TServiceToMonitor*)> SetActiveInterface;
std::function<void()> DisplayActive;
std::function<void(TRoot*)> EditBoxConnect;
std::function<void()> ClearStatusPanels;
std::function<void(const QString&, int)> StatusDisplay;
std::function<void()> IconModify;
std::function<void()> ClearModelFileName;
std::function<void()> LogSync;
} // namespace Hooks

void DisConnectEditBox() {
    if (CloseEditBox) CloseEditBox();
}
