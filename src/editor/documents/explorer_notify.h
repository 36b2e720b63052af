// explorer_notify.h -- what the map tools and the object properties dialog tell the explorers.
//
// The tools and dialogs call the free functions below; the explorer's branches (item holders,
// areas, groups, named units, inn positions) install their handlers in ExplorerNotifications()
// when they register. A missing handler does what can be done without an explorer: the group and
// the unit's name go into their registries, everything else does nothing.
//
// Game thread only.
#pragma once

#include <cstdint>
#include <vector>

class CZRArea;
class CZRBuilding;
class CZRGroupQuery;
class CZRMapObj;
class CZRUnit;

struct TExplorerNotifications {
    // Item holders branch.
    void (*addItemHolder)(CZRMapObj* holder) = nullptr;
    void (*removeItemHolder)(CZRMapObj* holder) = nullptr;
    void (*showItemHolder)(CZRMapObj* holder) = nullptr;
    // Areas branch.
    void (*addArea)(CZRArea* area) = nullptr;
    void (*removeArea)(CZRArea* area) = nullptr;
    void (*openArea)(CZRArea* area) = nullptr;
    // Groups branch: makes, starts and registers the group and adds its explorer items; null
    // when no group could be made.
    CZRGroupQuery* (*createNamedGroup)(const char* name) = nullptr;
    // Opens an explorer at the group's item; null, or the error name ("NOTFOUND").
    const char* (*showGroup)(CZRGroupQuery* group) = nullptr;
    // Named units branch: names the unit and keeps its explorer items in step.
    void (*renameNamedUnit)(CZRUnit* unit, const char* name) = nullptr;
    // The inn positions dialog of an inn's town hall.
    void (*openInnPositions)(CZRBuilding* building) = nullptr;
    // The object properties dialog for the objects, opened at a page (1 the first).
    void (*showObjectProperties)(const std::vector<uint16_t>& handles, int32_t page) = nullptr;
};
TExplorerNotifications& ExplorerNotifications();

void AddItemHolderBrowseable(CZRMapObj* holder);
void RemoveItemHolderBrowseable(CZRMapObj* holder);
void ExplorerShowItemHolder(CZRMapObj* holder);
void AddAreaItem(CZRArea* area);
void RemoveAreaItem(CZRArea* area);
void OpenAreaExplorerItem(CZRArea* area);
// Without the groups branch: a new started group registered under the name (null for null).
CZRGroupQuery* CreateNamedGroup(const char* name);
// Without the groups branch: "NOTFOUND".
const char* ShowGroupInExplorer(CZRGroupQuery* group);
// Without the named units branch: the unit is named (an empty name takes the name away).
void RenameNamedUnit(CZRUnit* unit, const char* name);
void OpenInnPositionsDialog(CZRBuilding* building);
// Without the object properties dialog: nothing.
void ShowObjectPropertiesOf(const std::vector<uint16_t>& handles, int32_t page);
