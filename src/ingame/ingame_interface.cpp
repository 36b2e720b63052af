/*
 * Passes what the game tells or asks of its interface on to the parts that do the work: the
 * notification listener, the local selection, the upper bar, the note markers and the notes
 * window. One static object stands in the world's port between InstallInGameInterface and
 * RemoveInGameInterface. Selection calls look for a user input controller on each call and fall
 * back to the plain list of GetUserInput(), so they work before a controller is set and after it
 * is gone. Bar events have no such fallback and are dropped without a controller or a host.
 */
#include "ingame/ingame_interface.h"

#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "game/units/unit.h"
#include "ingame/interface_wnd.h"
#include "ingame/notes_window.h"
#include "ingame/notifications.h"
#include "ingame/user_input.h"
#include "game/objects/item.h"
#include "scenario/ui/note_markers.h"

namespace {
// Install and Remove must pass the same address, so both take it from this one static object,
// built at the first call.
CZRInGameInterface& Interface() {
    static CZRInGameInterface s_Interface;
    return s_Interface;
}
}  // namespace

void CZRInGameInterface::Notify(const TNotification& notice) { DeliverNotification(notice); }
void CZRInGameInterface::OnMapLoaded() { CreateNotificationRegistry(); }
void CZRInGameInterface::OnMapUnloaded() { DestroyNotificationRegistry(); }

void CZRInGameInterface::AddToSelection(CZRMapObj* object) {
    if (CZRUserInput* c = GetUserInputController())
        c->AddToSelection(object, false);
    else
        GetUserInput().AddToSelection(object);
}

void CZRInGameInterface::Deselect(CZRMapObj* object) {
    if (CZRUserInput* c = GetUserInputController())
        c->Deselect(object, false);
    else
        GetUserInput().Deselect(object);
}

void CZRInGameInterface::ClearSelection() {
    if (CZRUserInput* c = GetUserInputController())
        c->ClearSelection(false);
    else
        GetUserInput().ClearSelection();
}

void CZRInGameInterface::BlockUserInput(bool block, bool hide) {
    if (CZRUserInput* c = GetUserInputController()) c->BlockUserInput(block, hide);
}

std::vector<uint16_t> CZRInGameInterface::GetSelection() const {
    CZRUserInput* c = GetUserInputController();
    if (!c) return GetUserInput().GetSelection();
    std::vector<uint16_t> out;
    // Handles whose object is no longer live are left out, so the result can be shorter than the
    // controller's own list.
    for (uint16_t h : c->GetSelection().GetHandles())
        if (LookupLiveObject(h)) out.push_back(h);
    return out;
}

bool CZRInGameInterface::GetMouseScreenPos(TPoint* out) const {
    CZRUserInput* c = GetUserInputController();
    // Without a controller the caller's point is left as it was, so it may be read only after
    // true.
    if (!c) return false;
    *out = c->GetMouseWindowPos();
    return true;
}

void CZRInGameInterface::ForgetSelection() { ResetUserInput(); }

void CZRInGameInterface::OnObjectRemoved(CZRMapObj* object) { ObjectRemovedNotice(object); }
void CZRInGameInterface::OnSelectedOwnerChanged() {
    if (CZRUserInput* c = GetUserInputController()) c->PostOwnerChanged();
}
void CZRInGameInterface::NotifyItemRemoved(CZRScriptObj* from, CZRItem* item) { ItemNotice(false, from, item); }
void CZRInGameInterface::NotifyItemAdded(CZRScriptObj* to, CZRItem* item) { ItemNotice(true, to, item); }

void CZRInGameInterface::NotifyArmyChanged(CZRUnit* hero, CZRUnit* unit, bool joined) {
    CZRUserInput* c = GetUserInputController();
    // A change in the army of any hero but the first selected one is dropped, since that hero's
    // army is the one the bar shows.
    if (!c || !hero || !unit || !c->GetHost() || c->GetFirstSelected() != hero) return;
    c->GetHost()->BarEvent(0, joined ? kUIEvtArmyJoin : kUIEvtArmyLeave, static_cast<intptr_t>(unit->GetHandle()));
}

// The used item glows in the inventory row of the upper bar (a local effect only).
void CZRInGameInterface::NotifyItemUsed(CZRItem* item) {
    CZRUserInput* c = GetUserInputController();
    if (!c || !item || !c->GetHost()) return;
    c->GetHost()->BarEvent(0, kUIEvtItemUsed, static_cast<intptr_t>(item->GetHandle()));
}

void CZRInGameInterface::AddNoteMarker(const char* id, const char* icon, int32_t x, int32_t y) {
    GetNoteMarkers().Add(id, icon, TPoint{x, y});
}

// The leading :: picks the free function; without it the method would call itself without end.
void CZRInGameInterface::ShowNotesWindow(const char* mapName) { ::ShowNotesWindow(mapName); }
void CZRInGameInterface::RefreshNotesWindow() { ::RefreshNotesWindow(); }

void InstallInGameInterface() { GetWorld().Ports().ui.Install(&Interface()); }
void RemoveInGameInterface() { GetWorld().Ports().ui.Remove(&Interface()); }
