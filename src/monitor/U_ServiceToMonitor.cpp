/*
 * Creates, selects and destroys monitored services and keeps the places that refer to one in step:
 * its interface's list, the registry, the tree and the selection. The base constructor enters the
 * service in the first two, the derived one then adds the tree item, and the destructor undoes all
 * of it. Strip, history and selection displays are reached through Hooks.
 */
#include "monitor/U_ServiceToMonitor.h"

#include "core/U_Guard.h"
#include "editor/U_TreeView.h"
#include "model/U_Hooks.h"
#include "model/U_NodeInt.h"
#include "monitor/U_Services.h"

#include <QTreeWidgetItem>
#include <algorithm>

int TServiceToMonitor::HistoryColumns = 1440;
std::function<void(TServiceToMonitor*)> TServiceToMonitor::OnDestroy;

TClassVar<TServiceToMonitor>& TServiceToMonitor::ClassVar() {
    static TClassVar<TServiceToMonitor> cv;
    return cv;
}

TServiceToMonitor::TServiceToMonitor(TNodeInt* nodeInt, TService* service) {
    Guard("TServiceToMonitor", "Create", [&] {
        NodeInt = nodeInt;
        LastResult = Status = PreviousResult = 3;
        TimeoutCount = 0;
        StatusSince = Clock::Now();
        if (Hooks::CreateStatusImage) StatusImage = Hooks::CreateStatusImage(nullptr, nullptr, nullptr, this);
        // 1441 entries at the default, all 0. The size is fixed here: a later change of
        // HistoryColumns does not reach existing services.
        Turnarounds.assign(size_t(HistoryColumns + 1), 0);
        ResetStatistics();
        if (nodeInt) nodeInt->ServicesToMonitor.push_back(this);
        ClassVar().List.Add(this);
        Service = service;
    });
}

TServiceToMonitor::~TServiceToMonitor() {
    Guard("TServiceToMonitor", "Destroy", [&] {
        // The derived destructor has already run, so OnDestroy and the hooks below must not call
        // Description, which is pure virtual at this level.
        if (OnDestroy) OnDestroy(this);
        if (NodeInt) std::erase(NodeInt->ServicesToMonitor, this);
        ClassVar().List.Remove(this);
        if (StatusImage) Hooks::Call(Hooks::DestroyStatusImage, StatusImage);
        StatusImage = nullptr;
        if (ClassVar().Selected == this) {
            Hooks::Call(Hooks::SetActiveInterface, static_cast<TServiceToMonitor*>(nullptr));
            Select(nullptr);
        }
        RemoveFromTree();
    });
}

void TServiceToMonitor::AddToTree() {
    Guard(ClassName(), "AddToTree", [&] {
        if (TreeNode) return;
        TreeNode = new QTreeWidgetItem;
        TreeNode->setText(0, Description());
        SetItemObject(TreeNode, this);
        // A new service has LastResult 3 and so starts with state index 4.
        SetStateIndex(TreeNode, LastResult + 1);
        if (NodeInt && NodeInt->TreeNode) NodeInt->TreeNode->addChild(TreeNode);
    });
}

void TServiceToMonitor::RemoveFromTree() {
    Guard(ClassName(), "RemoveFromTree", [&] {
        QTreeWidgetItem* t = TreeNode;
        // Cleared before the deletion, so nothing that runs during it finds the dying item here,
        // and AddToTree can make a new one later.
        TreeNode = nullptr;
        DeleteTreeItem(t);
    });
}

void TServiceToMonitor::ResetStatistics() {
    // Start values outside the usual range: a first turnaround of 25 ms lies above the one and
    // below the other.
    MaxTurnaround = -10;
    MinTurnaround = 32000;
    SumTurnaround = 0;
    ReplyCount = 0;
}

void TServiceToMonitor::StatInit() {
    Guard("TServiceToMonitor", "StatInit", [&] {
        for (TServiceToMonitor* s : ClassVar().List) s->ResetStatistics();
    });
}

void TServiceToMonitor::Select(TServiceToMonitor* service) {
    Guard("TServiceToMonitor", "Select", [&] {
        // Set before the hooks, so one that reads GetSelected sees the new service. With nullptr
        // the hooks still run, but the tree's own selection is not touched.
        ClassVar().Selected = service;
        if (service && service->TreeNode) NetworkTree()->Select(service->TreeNode);
        Hooks::Call(Hooks::SelectService, service);
        Hooks::Call(Hooks::RefreshHistory);
        Hooks::Call(Hooks::SetActiveInterface, service);
        Hooks::Call(Hooks::DisplayActive);
    });
}

// ---------------------------------------------------------------- the two kinds

TServiceToMonitorICMP::TServiceToMonitorICMP(TNodeInt* nodeInt, TService* service)
    : TServiceToMonitor(nodeInt, service) {
    // The tree item needs the kind's Description, which the base constructor cannot reach yet.
    AddToTree();
}

TServiceToMonitorTCP::TServiceToMonitorTCP(TNodeInt* nodeInt, TService* service)
    : TServiceToMonitor(nodeInt, service) {
    AddressFamily = 2;
    AddToTree();
}

QString TServiceToMonitorTCP::Description() const {
    QString result;
    Guard("TServiceToMonitorTCP", "Description", [&] {
        // The cast gives null for a missing Service or one of another kind, and the text then
        // stays empty.
        if (auto* s = dynamic_cast<const TServiceTcpUdp*>(Service)) result = s->Description();
    });
    return result;
}
