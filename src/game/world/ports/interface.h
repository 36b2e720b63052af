// interface.h -- the in-game interface as the simulation reaches it: notices for the local
// player, the local player's selection, the feedback markers on units and items changing hands.
//
// All of it is interface state. Notices never feed back into the game, so callers raise them only
// for what the local player may see. The local selection exists only on this machine; the script
// functions that touch it are registered as local. The null interface shows nothing and selects
// nothing.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRItem;
class CZRMapObj;
class CZRScriptObj;
class CZRUnit;

// A notice names its type (an entry of the notifications file) and the object or map point it is
// about.
struct TNotification {
    const char* type = "";
    const char* text = "";
    uint16_t handle = 0xFFFF;  // the object, 0xFFFF for a notice at a point
    int32_t x = -1, y = -1;
};

class IZRInterface {
public:
    virtual ~IZRInterface() = default;
    virtual void Notify(const TNotification& notice) { (void)notice; }
    // A game's map was loaded (the notification types are read again) or is being unloaded.
    virtual void OnMapLoaded() {}
    virtual void OnMapUnloaded() {}

    // The local player's selection, kept by handle in selection order. Adding an object already
    // selected changes nothing.
    virtual void AddToSelection(CZRMapObj* object) { (void)object; }
    virtual void Deselect(CZRMapObj* object) { (void)object; }
    virtual void ClearSelection() {}
    // The handles of the selected objects that still exist, in selection order.
    virtual std::vector<uint16_t> GetSelection() const { return {}; }
    // A game starts or ends: the selection is forgotten (the objects are not touched).
    virtual void ForgetSelection() {}
    // A selected object leaves the game (it is still whole while this runs).
    virtual void OnObjectRemoved(CZRMapObj* object) { (void)object; }
    // A selected object changed its owner.
    virtual void OnSelectedOwnerChanged() {}
    // The mouse pointer in screen coordinates; false without one.
    virtual bool GetMouseScreenPos(TPoint* out) const {
        (void)out;
        return false;
    }

    // Blocks or unblocks the local player's input; `hide` hides the interface while blocked.
    virtual void BlockUserInput(bool block, bool hide) { (void)block, (void)hide; }

    // An item holder handed an item over: it left `from` and went to `to` (the inventories the
    // interface shows).
    virtual void NotifyItemRemoved(CZRScriptObj* from, CZRItem* item) { (void)from, (void)item; }
    virtual void NotifyItemAdded(CZRScriptObj* to, CZRItem* item) { (void)to, (void)item; }
    // A unit joined (true) or left a hero's army (the army rows and health the interface shows).
    virtual void NotifyArmyChanged(CZRUnit* hero, CZRUnit* unit, bool joined) { (void)hero, (void)unit, (void)joined; }

    // ---- Items and notes (scenario content) ----
    // An item was used: the inventory panel refreshes.
    virtual void NotifyItemUsed(CZRItem* item) { (void)item; }
    // Opens the notes window (with a map name: that map's notes); refreshes it when it is open.
    virtual void ShowNotesWindow(const char* mapName) { (void)mapName; }
    virtual void RefreshNotesWindow() {}
    // A note of the log lies on the current map: its animated marker at the point, with the icon
    // at that path (nothing when the icon cannot be loaded). The marker goes by itself once the
    // note is no longer active.
    virtual void AddNoteMarker(const char* id, const char* icon, int32_t x, int32_t y) { (void)id, (void)icon, (void)x, (void)y; }
};

// A notice at an object's position: ShowObjNotification (game/objects/map_obj.h).
// A notice of the type with a text at a map point; nothing for a null type.
void ShowNotification(const char* type, const char* text, int32_t x, int32_t y);
