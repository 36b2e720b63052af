// explorer_notify.cpp -- the explorers' notifications and what happens without a handler.
#include "editor/documents/explorer_notify.h"

#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/unit.h"

// The table is a function-local static, built on the first call with its handlers null, so a
// branch can install one whatever order the program's statics are set up in.
TExplorerNotifications& ExplorerNotifications() {
    static TExplorerNotifications notifications;
    return notifications;
}

void AddItemHolderBrowseable(CZRMapObj* holder) {
    // The handler is read once into f, so the null test and the call use the same pointer.
    if (auto f = ExplorerNotifications().addItemHolder) f(holder);
}

void RemoveItemHolderBrowseable(CZRMapObj* holder) {
    if (auto f = ExplorerNotifications().removeItemHolder) f(holder);
}

void ExplorerShowItemHolder(CZRMapObj* holder) {
    if (auto f = ExplorerNotifications().showItemHolder) f(holder);
}

void AddAreaItem(CZRArea* area) {
    if (auto f = ExplorerNotifications().addArea) f(area);
}

void RemoveAreaItem(CZRArea* area) {
    if (auto f = ExplorerNotifications().removeArea) f(area);
}

void OpenAreaExplorerItem(CZRArea* area) {
    if (auto f = ExplorerNotifications().openArea) f(area);
}

CZRGroupQuery* CreateNamedGroup(const char* name) {
    // A null name is refused before the handler is looked at, so createNamedGroup gets a real
    // string from here.
    if (!name) return nullptr;
    if (auto f = ExplorerNotifications().createNamedGroup) return f(name);
    CZRGroupQuery* group = CZRGroupQuery::Create();
    if (!group) return nullptr;
    // The group is started before it enters the registry, so a lookup by name finds it already
    // started.
    group->Start();
    GetGroupRegistry().AddGroup(name, group);
    return group;
}

const char* ShowGroupInExplorer(CZRGroupQuery* group) {
    if (auto f = ExplorerNotifications().showGroup) return f(group);
    return "NOTFOUND";
}

void RenameNamedUnit(CZRUnit* unit, const char* name) {
    if (!unit) return;
    // Both paths turn a null name into an empty one, and the return keeps the unit from being
    // named again below.
    if (auto f = ExplorerNotifications().renameNamedUnit) return f(unit, name ? name : "");
    unit->SetName(name ? name : "");
}

void OpenInnPositionsDialog(CZRBuilding* building) {
    if (auto f = ExplorerNotifications().openInnPositions) f(building);
}

void ShowObjectPropertiesOf(const std::vector<uint16_t>& handles, int32_t page) {
    if (auto f = ExplorerNotifications().showObjectProperties) f(handles, page);
}
