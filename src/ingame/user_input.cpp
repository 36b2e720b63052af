/*
 * Turns the local player's mouse events, queued ticks and outside calls into selection changes,
 * and right clicks into orders. OnEvent takes the queued events and hands the two ticks to
 * OnMouse, which also takes the view's mouse; zoom map clicks enter through OnZoomMapClick. Edits
 * go to m_Main or m_Box, and SelectionChanged then derives m_Highlighted, the selected flags and
 * the command bars from those two. DefaultCommand calls SyncSelection before it sends its order,
 * so that the selection commands run ahead of it. Without a host, events and orders do nothing.
 * CZRUserInputList at the end shares no state with the controller except the selected flag on the
 * objects.
 */
#include "ingame/user_input.h"

#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/world/player.h"
#include "game/world/ports/visible.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "view/map_view.h"

#include <algorithm>
#include <deque>
#include <set>

namespace {

// Unit flags of units that are never picked or box-selected.
constexpr uint32_t kUnitNotSelectable = 0x800000;

// Not owned: SetUserInputController stores it and the controller's destructor takes it out again.
CZRUserInput* g_Controller = nullptr;

// Null goes in and comes out as null, so a failed lookup can be passed straight in.
CZRScriptObj* ScriptObj(CZRMapObj* o) { return o ? ZrCast<CZRScriptObj>(static_cast<CObject*>(o)) : nullptr; }

// Null when the handle resolves to nothing, when the object is dead, and when it is not a script
// object.
CZRScriptObj* LiveScriptObj(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return ScriptObj(o);
}

// Gives -1 for null and for an object that is not a script object.
int32_t OwnerOf(CZRMapObj* o) {
    CZRScriptObj* so = ScriptObj(o);
    return so ? so->GetPlayer() : -1;
}

// Handles are kept in 16 bits throughout the selections; the object must not be null.
uint16_t HandleOf(const CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); }

bool IsItemHolderObj(CZRMapObj* o) { return o && ZrCast<CZRItemHolder>(static_cast<CObject*>(o)); }

bool UnitExemptFromSelection(CZRMapObj* o) {
    auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(o));
    return unit && unit->TestUnitFlags(kUnitNotSelectable);
}

// Gives 0 for an object that is no hero, a hero without an army and an empty army alike. The
// handles are counted without checking that they still resolve.
int32_t HeroFollowers(CZRMapObj* o) {
    auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(o));
    ObjList* army = hero ? hero->GetArmy() : nullptr;
    return army ? static_cast<int32_t>(army->Handles().size()) : 0;
}

// The distance from an object to a point less its class's radius.
int64_t DistToPoint(CZRMapObj* o, TPoint p) {
    // The unsigned difference wraps instead of overflowing, and its square still comes out right:
    // for -3 the square is 9 modulo 2^32. Offsets of 3 and 4 give 25 and so a distance of 5. The
    // sum of the squares must stay below 2^32.
    const uint32_t dx = static_cast<uint32_t>(o->x) - static_cast<uint32_t>(p.x);
    const uint32_t dy = static_cast<uint32_t>(o->y) - static_cast<uint32_t>(p.y);
    int32_t radius = 0;
    // No class, no "radius" property and an unset value all count as radius 0; otherwise the unset
    // marker itself would be subtracted as a length.
    if (CZRScriptClass* c = o->GetScriptClass(); !c || !c->GetIntProperty("radius", &radius) || radius == kUnsetInt)
        radius = 0;
    // May be negative: a point 5 away from an object of radius 20 gives -15, so large objects rank
    // as nearer.
    return static_cast<int64_t>(ISqrt(dx * dx + dy * dy)) - radius;
}

CZRScriptClass* FindClass(const char* name) {
    CZRSCRegistry* r = GetSCRegistry();
    return r ? r->FindClass(name) : nullptr;
}

// A point packed as the window system packs it: x low, y high, both signed.
TRect Ordered(TPoint a, TPoint b) {
    // Sorts each axis by itself, so a drag in any direction gives left <= right and top <= bottom,
    // which SelectInRect insists on. Corners (50,10) and (20,40) become 20, 10, 50, 40.
    return TRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// Asks one live object per class on behalf of the whole class and stops at the first with a
// default command for a null target. False without a command registry.
bool IZRUserInputHost::HasGroundCommand(const CZRSelection& selection, TPoint at, bool ctrl) {
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    if (!registry) return false;
    for (CZRScriptClass* cls : selection.GetClasses()) {
        const uint16_t h = selection.FindByClass(cls);
        CZRScriptObj* o = LiveScriptObj(h);
        if (o && registry->ResolveDefault(o, nullptr, at, ctrl).desc) return true;
    }
    return false;
}

bool IsPickableObject(CZRMapObj* object, void* /*user*/) {
    if (!object) return false;
    // Templates are not refused here; AddToSelection and SelectInRect leave them out later.
    if ((object->dwFlags & kMapObjUnit) && UnitExemptFromSelection(object)) return false;
    CZRScriptObj* so = ScriptObj(object);
    if (!so || IsScriptObjDead(object)) return false;
    if (object->dwFlags & (kMapObjUnit | kMapObjBuilding)) return true;
    // What is neither a unit nor a building can still be picked when it holds items.
    return IsItemHolderObj(object);
}

CZRUserInput* GetUserInputController() { return g_Controller; }
void SetUserInputController(CZRUserInput* controller) { g_Controller = controller; }

CZRUserInput::CZRUserInput() = default;

CZRUserInput::~CZRUserInput() {
    // Clears the global pointer just when it names this object, so destroying an old controller
    // does not unregister a newer one.
    if (g_Controller == this) g_Controller = nullptr;
}

// One post of each tick is enough, because OnEvent posts it again after handling it. The host must
// be set before this call.
void CZRUserInput::StartTicks() {
    if (!m_Host) return;
    m_Host->Post(this, kUIEvtHoverTick, 0, 0);
    m_Host->Post(this, kUIEvtTargetTick, 0, 0);
}

// Guards orders, targeting and blocking. Plain selecting in OnMouse does not ask for it, so a
// player who is out of the game can still look at objects.
bool CZRUserInput::LocalInGame() const {
    CZRPlayer* p = GetWorld().State().GetPlayer(m_Player);
    return p && p->status == kPlayerInGame;
}

bool CZRUserInput::ControlledByLocal(CZRMapObj* object) const {
    CZRPlayer* owner = GetWorld().State().GetPlayer(OwnerOf(object));
    // The relation is read from the owner towards the local player, not the other way round: the
    // owner is the one who shares control.
    return owner && (owner->GetRelation(m_Player) & kRelationSharedControl);
}

void CZRUserInput::PlaySelectSound(CZRMapObj* object) {
    if (!m_Host || !object || !object->GetScriptClass()) return;
    const std::string& name = object->GetScriptClass()->GetSelectSound();
    if (!name.empty()) m_Host->PlaySound(name.c_str(), 4500, 7, object->GetPos());
}

void CZRUserInput::PlayAckSound(CZRMapObj* object) {
    if (!m_Host || !object || !object->GetScriptClass()) return;
    std::string name = object->GetScriptClass()->GetCommandSound();
    if (object->dwFlags & kMapObjHero) {
        const int32_t followers = HeroFollowers(object);
        // NormalRandom(101) gives 0 to 100, so 41 to 100 pass, about 59 times in 100, and a
        // follower answers instead of the hero. The test for followers > 0 also guarantees that
        // the army below exists and has an entry to index.
        if (followers > 0 && m_Host->NormalRandom(101) > 40) {
            auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(object));
            const uint16_t fh = hero->GetArmy()->Handles()[m_Host->NormalRandom(static_cast<uint32_t>(followers))];
            CZRMapObj* follower = ResolveObjRef(ScriptRef{fh, 0});
            // A follower that no longer resolves leaves the name empty, and then no sound plays at
            // all. A follower's sound is still placed at the hero's position.
            name = follower && follower->GetScriptClass() ? follower->GetScriptClass()->GetCommandSound() : std::string();
        }
    }
    if (!name.empty()) m_Host->PlaySound(name.c_str(), 3000, 3, object->GetPos());
}

void CZRUserInput::SetFlagsOf(const CZRSelection& selection, bool on) {
    const bool debugMarks = m_Host && m_Host->ClickSelectDebug();
    for (uint16_t h : selection.GetHandles()) {
        CZRMapObj* o = ResolveObjRef(ScriptRef{h, 0});
        // A selection may still hold handles of objects that are gone; those are skipped.
        if (!o) continue;
        if (on)
            o->SetMapFlags(kMapObjSelected);
        else
            o->ClearObjFlags(kMapObjSelected);
        if (auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(o)); so && debugMarks) so->SetDebug(on);
        o->RefreshVisible();
        // A hero's followers are redrawn along with the hero although their own flags are not
        // touched here.
        if (auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(o)); hero && hero->GetArmy()) {
            for (uint16_t f : hero->GetArmy()->Handles())
                if (CZRMapObj* u = ResolveObjRef(ScriptRef{f, 0})) u->RefreshVisible();
        }
    }
}

// Must follow every direct edit of m_Main or m_Box, since orders and bars work from m_Highlighted.
// The flags are cleared while m_Highlighted still holds the old set and set again after it is
// rebuilt, so an object that dropped out loses its mark.
void CZRUserInput::SelectionChanged(bool refreshNow) {
    const std::vector<uint16_t> old = m_Highlighted.GetHandles();
    SetFlagsOf(m_Highlighted, false);
    m_Highlighted.Clear();
    m_Highlighted.AddAll(m_Main);
    m_Highlighted.AddAll(m_Box);
    SetFlagsOf(m_Highlighted, true);
    for (uint16_t h : m_Highlighted.GetHandles()) {
        // Finds the first handle that was not highlighted before. With 5 and 7 before and 5, 7, 9,
        // 12 now, 9 is examined and the loop ends there, so one change shows at most one marker.
        if (std::find(old.begin(), old.end(), h) != old.end()) continue;
        CZRMapObj* o = ResolveObjRef(ScriptRef{h, 0});
        // Units get no blinking marker, only buildings and item holders do.
        if (o && (o->dwFlags & kMapObjSelected) && ((o->dwFlags & kMapObjBuilding) || IsItemHolderObj(o)) && m_Host)
            m_Host->ShowMarker(o);
        break;
    }
    m_Changed = true;
    if (!m_Host) return;
    if (refreshNow) {
        RebuildCommandList();
        RefreshBars();
    } else if (!m_RebuildPosted) {
        // Further changes before the event is handled see the flag and post nothing, so a burst of
        // changes costs one rebuild.
        m_RebuildPosted = true;
        m_Host->Post(this, kUIEvtRebuild, 0, 0);
    }
}

// Sends the difference between the local selection and what was sent before. With mirror 3, 5 and
// main 5, 8 it sends the filter, a removal of 3 and an addition of 8, and the mirror ends as 5, 8.
// The mirror is updated together with each command, so a second call without changes sends just
// the filter.
void CZRUserInput::SyncSelection() {
    m_Mirror.Refresh();
    m_Main.Refresh();
    // The box joins the main selection here as well, since an order can be given before the button
    // is released.
    m_Main.AddAll(m_Box);
    m_Box.Clear();
    CZRPlayer* player = GetWorld().State().GetPlayer(m_Player);
    if (!m_Host || !player) return;
    auto* filter = new CZRCmdSelFilter();
    filter->BindToPlayer(player);
    m_Host->SendCmd(filter);
    // A copy, because the loop removes entries from m_Mirror.
    const std::vector<uint16_t> mirror = m_Mirror.GetHandles();
    for (uint16_t h : mirror) {
        if (m_Main.Contains(h)) continue;
        auto* cmd = new CZRCmdSelRemove();
        cmd->BindToPlayer(player);
        cmd->handle = h;
        m_Host->SendCmd(cmd);
        m_Mirror.Remove(h);
    }
    for (uint16_t h : m_Main.GetHandles()) {
        if (m_Mirror.Contains(h)) continue;
        auto* cmd = new CZRCmdSelAdd();
        cmd->BindToPlayer(player);
        cmd->handle = h;
        m_Host->SendCmd(cmd);
        m_Mirror.Add(h);
    }
}

// Templates and objects the local player cannot see are ignored without any change. Objects of
// other players may be selected, but the select sound needs shared control.
void CZRUserInput::AddToSelection(CZRMapObj* object, bool refreshNow) {
    if (!object || (object->dwFlags & kMapObjTemplate) || !object->IsVisibleTo(m_Player)) return;
    if (ControlledByLocal(object)) PlaySelectSound(object);
    m_Main.Add(HandleOf(object));
    SelectionChanged(refreshNow);
}

// Taken out of both sources: left in either one, the object would return to m_Highlighted in
// SelectionChanged.
void CZRUserInput::Deselect(CZRMapObj* object, bool refreshNow) {
    if (!object) return;
    m_Main.Remove(HandleOf(object));
    m_Box.Remove(HandleOf(object));
    SelectionChanged(refreshNow);
}

void CZRUserInput::ForgetObject(CZRMapObj* object) {
    if (!object) return;
    const uint16_t h = HandleOf(object);
    // Among several highlighted objects this one loses its flag here through the pointer, without
    // a handle lookup. A lone highlighted object stays in the set, and SelectionChanged clears its
    // flag.
    if (m_Highlighted.Contains(h) && m_Highlighted.Count() > 1) {
        m_Highlighted.Remove(h);
        object->ClearObjFlags(kMapObjSelected);
        if (auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(object)); so && m_Host && m_Host->ClickSelectDebug())
            so->SetDebug(false);
    }
    m_Main.Remove(h);
    m_Box.Remove(h);
    SelectionChanged(true);
}

// The mirror is left alone on purpose: the next SyncSelection needs it to send the removals. The
// offered commands go at once, because with refreshNow false the rebuild comes later.
void CZRUserInput::ClearAll(bool refreshNow) {
    m_Main.Clear();
    m_Box.Clear();
    m_Offered.clear();
    SelectionChanged(refreshNow);
}

void CZRUserInput::ClearSelection(bool refreshNow) { ClearAll(refreshNow); }

void CZRUserInput::RefreshSelections(bool refreshNow) {
    ResetSelectionRect();
    m_Main.Refresh();
    m_Box.Refresh();
    SelectionChanged(refreshNow);
}

// Gives the script class that stands for the whole selection, which may be a stand-alone name
// instead of an object's class. Nothing selected gives "Empty", and three soldiers of one class
// still give "Multi". Null when the lone object or its class cannot be found.
CZRScriptClass* CZRUserInput::GetSelectionClass() const {
    const uint32_t count = m_Highlighted.Count();
    if (count == 0) return FindClass("Empty");
    if (count == 1) {
        CZRMapObj* o = m_Highlighted.First();
        CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
        if (!cls) return nullptr;
        // A hero with nobody following is treated as a plain unit; with followers the hero's own
        // class is returned below.
        if (cls->IsHeirOf("Hero") && HeroFollowers(o) == 0) return FindClass("Unit");
        if (cls->IsHeirOf("Wagon")) {
            auto* wagon = ZrCast<CZRWagon>(static_cast<CObject*>(o));
            // Type 1 carries the food name; other types, and an object that does not cast to a
            // wagon, fall to "WagonGold".
            return FindClass(wagon && wagon->GetType() == 1 ? "WagonFood" : "WagonGold");
        }
        return cls;
    }
    CZRScriptClass* common = m_Highlighted.CommonClass();
    return FindClass(common && common->IsHeirOf("Wagon") ? "Wagons" : "Multi");
}

void CZRUserInput::ResetSelectionRect() {
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    if (!view) return;
    // The old outline has to be invalidated before the rectangle is overwritten, or its place on
    // the screen would be lost. The new one is empty, its right less than its left.
    view->InvalidateOutline(view->GetFrameRect());
    view->SetFrameRect(TRect{0, 0, -1, -1});
}

// Has to run before m_Box is merged and cleared, because it reads the box to decide whether to
// play a sound and from which object.
void CZRUserInput::EndDragSound() {
    if (m_Box.IsCommandable()) PlaySelectSound(m_Box.First());
}

void CZRUserInput::ApplyBlock(bool block, bool hide) {
    m_Blocked = block;
    // Hiding counts only together with blocking: block false with hide true leaves the interface
    // shown.
    m_InterfaceHidden = block && hide;
    // A drag under way ends here without merging the box; the capture is released below because
    // the button-up will be ignored while input is blocked.
    m_Dragging = false;
    ResetSelectionRect();
    EndDragSound();
    if (!m_Host) return;
    m_Host->SetCapture(false);
    RefreshBars();
}

void CZRUserInput::BlockUserInput(bool block, bool hide) {
    // Once the local player is out of the game the blocked state stays as it is.
    if (!LocalInGame()) return;
    ApplyBlock(block, hide);
}

void CZRUserInput::PostOwnerChanged() {
    if (m_Host) m_Host->Post(this, kUIEvtOwnerChanged, 0, 0);
}

void CZRUserInput::PostOpenGameMenu() {
    if (m_Host) m_Host->Post(this, kUIEvtOpenMenu, 1, 0);
}

void CZRUserInput::PostCloseDialog() {
    if (m_Host) m_Host->Post(this, kUIEvtCloseMenu, 0, 0);
}

intptr_t CZRUserInput::OnEvent(TEvent* event) {
    // A tick dropped here is not posted again, so its chain ends.
    if (!event || !m_Host || m_Host->EditorMode()) return 0;
    switch (event->code) {
    case kUIEvtHoverTick:
    case kUIEvtTargetTick:
        OnMouse(event->code, TPoint{0, 0}, 0);
        // Counted from when this tick was due, not from when it was handled, so delays do not add
        // up: due at 1000 and handled at 1030, the next is due at 1200.
        m_Host->Post(this, event->code, kUITickMs, event->due);
        break;
    case kUIEvtShowBars:
        m_Host->FadeBars(true);
        break;
    case kUIEvtHideBars:
        m_Host->FadeBars(false);
        break;
    case kUIEvtRebuild:
        // Cleared before the rebuild, so that a change made during it can post a new event.
        m_RebuildPosted = false;
        RebuildCommandList();
        RefreshBars();
        break;
    case kUIEvtOwnerChanged:
        ResetSelectionRect();
        m_Main.Refresh();
        m_Box.Refresh();
        SelectionChanged(false);
        m_Changed = true;
        RebuildCommandList();
        RefreshBars();
        // Several owner changes queue several events. This pass has already checked the current
        // state, so the rest can go.
        m_Host->Cancel(this, kUIEvtOwnerChanged);
        break;
    case kUIEvtCloseMenu:
        // The flag turns a repeated close or open event into nothing.
        if (m_MenuOpen) {
            m_MenuOpen = false;
            m_Host->CloseMenu();
            if (CZRView* view = m_Host->View()) view->RedrawAll();
        }
        break;
    case kUIEvtOpenMenu:
        if (!m_MenuOpen) {
            m_MenuOpen = true;
            m_Host->OpenMenu(!LocalInGame());
        }
        break;
    default:
        break;
    }
    return 0;
}

// Looks up the handle PickObject stored, so an object that has died since then gives null instead
// of a stale pointer.
CZRScriptObj* CZRUserInput::GetObjectUnderCursor() const { return LiveScriptObj(m_UnderCursor); }

namespace {

bool IsTargetUnderCursorValid(CZRMapObj* object, TPoint viewPoint, int32_t player, bool fogOn) {
    if (!object || !object->GetDrawable() || object->GetDrawable()->IsHidden()) return false;
    CZRMap* map = GetCurrentMap();
    // With the fog off, or without a map, a drawable that is not hidden is enough.
    if (!map || !fogOn) return true;
    const TRect b = map->GetBounds();
    TPoint p = CZRView::ScreenToMap(viewPoint.x, viewPoint.y);
    // The view can show places past the map's edge, so the point is pulled inside before
    // exploration is looked up. The test is on the point under the mouse, not on the object's own
    // position.
    p.x = std::clamp(p.x, b.left, b.right);
    p.y = std::clamp(p.y, b.top, b.bottom);
    return IsExplored(p, player);
}

}  // namespace

// Picks without touching m_UnderCursor, so aiming an order does not change which object
// SelectSameClass starts from.
CZRScriptObj* CZRUserInput::PickTargetObject(TPoint viewPoint) const {
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    if (!view) return nullptr;
    CZRScriptObj* o = ScriptObj(view->GetObjectAt(viewPoint, IsPickableObject, nullptr));
    return IsTargetUnderCursorValid(o, viewPoint, m_Player, m_Host->FogOn()) ? o : nullptr;
}

CZRScriptObj* CZRUserInput::PickObject(TPoint viewPoint) {
    CZRScriptObj* o = PickTargetObject(viewPoint);
    // 0xFFFF stands for no object.
    m_UnderCursor = o ? HandleOf(o) : 0xFFFF;
    return o;
}

// 1 means add and -1 means remove. Without Shift the answer is add, because OnMouse has cleared
// the selection by then.
int32_t CZRUserInput::ShiftClickAction(uint16_t handle, bool shift) const {
    if (!shift) return 1;
    return m_Highlighted.Contains(handle) ? -1 : 1;
}

// Adds to the given selection without clearing it first. The map area narrows the candidates, and
// each one is then tested in view coordinates. An empty or reversed rectangle adds nothing.
void CZRUserInput::SelectInRect(const TRect& r, CZRSelection* into) {
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    CZRMap* map = GetCurrentMap();
    if (!view || !map || r.left > r.right || r.top > r.bottom) return;
    TRect area = view->ScreenRectToMapRect(r);
    const TRect b = map->GetBounds();
    area.left = std::max(area.left, b.left);
    area.top = std::max(area.top, b.top);
    area.right = std::min(area.right, b.right);
    area.bottom = std::min(area.bottom, b.bottom);
    if (area.left > area.right || area.top > area.bottom) return;
    std::deque<CZRMapObj*> found;
    map->EnumObjsInRect(&found, area, kMapObjUnit, nullptr, nullptr, m_Player);
    for (CZRMapObj* o : found) {
        CZRScriptObj* so = ScriptObj(o);
        if (!so || (o->dwFlags & kMapObjTemplate) || !(o->dwFlags & kMapObjUnit) || UnitExemptFromSelection(o)) continue;
        Entity* entity = o->GetEntity();
        if (!entity) continue;
        const TPoint foot = MapToViewPoint(o->x, o->y);
        const int32_t top = entity->bounds.top;
        // The vertical test uses two heights derived from the picture's top, and one inside the
        // rectangle is enough. With the foot at y 100 and a top of -35 they are 86 and 90, so a
        // rectangle from 88 to 95 catches the unit and one from 95 to 110 misses it.
        const int32_t h1 = foot.y + 2 * top / 5, h2 = foot.y + 2 * top / 7;
        const bool inX = r.left <= foot.x && foot.x <= r.right;
        const bool inY = (r.top <= h1 && h1 <= r.bottom) || (r.top <= h2 && h2 <= r.bottom);
        if (inX && inY) into->Add(HandleOf(o));
    }
}

// Fills m_Box from the unit under the cursor and leaves the merge into m_Main to the caller or the
// next button-up. With no live unit there, the box stays as it was.
void CZRUserInput::SelectSameClass() {
    CZRScriptObj* clicked = GetObjectUnderCursor();
    if (!clicked || (clicked->dwFlags & kMapObjTemplate) || !(clicked->dwFlags & kMapObjUnit)) return;
    auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(clicked));
    // For a unit inside a holder the others in that holder are taken whatever their class, and the
    // class filter below is skipped.
    if (unit && unit->InHolder()) {
        const uint16_t holder = unit->GetHolderHandle();
        m_Box.Clear();
        // Every unit held by that holder, in handle order.
        for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
            auto* u = ZrCast<CZRUnit>(static_cast<CObject*>(LiveScriptObj(static_cast<uint16_t>(h))));
            if (u && u->GetHolderHandle() == holder) m_Box.Add(static_cast<uint16_t>(h));
        }
        return;
    }
    m_Box.Clear();
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    // The visible part of the view serves as the rubber band, so matching units off the screen are
    // not taken.
    if (view) SelectInRect(view->GetVisibleRect(), &m_Box);
    if (!m_Box.IsCommandable()) m_Box.Clear();
    CZRScriptClass* cls = clicked->GetScriptClass();
    std::string selectClass;
    if (cls) cls->GetTextProperty("select_class", &selectClass);
    CZRScriptClass* base = selectClass.empty() || selectClass == "**Invalid**" ? nullptr : FindClass(selectClass.c_str());
    // A usable "select_class" widens the match to heirs of that class; without one the class must
    // be identical. If the named class is not found, base is null and no unit is kept.
    const bool byBase = !selectClass.empty() && selectClass != "**Invalid**";
    // A copy, because the loop removes entries from m_Box.
    const std::vector<uint16_t> handles = m_Box.GetHandles();
    for (uint16_t h : handles) {
        CZRScriptObj* o = LiveScriptObj(h);
        CZRScriptClass* oc = o ? o->GetScriptClass() : nullptr;
        const bool keep = oc && (byBase ? base && oc->IsHeirOf(base->GetName().c_str()) : oc == cls);
        if (!keep) m_Box.Remove(h);
    }
    m_Box.Refresh();
}

// Runs on mouse moves, view scrolls and hover ticks, so the box also follows units that walk in or
// out of it while the mouse rests.
void CZRUserInput::PointerUpdate() {
    UpdateCatapultPlacing();
    if (!m_Dragging) return;
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    if (view) {
        // Invalidated before and after the change, so both the old and the new outline are
        // redrawn.
        view->InvalidateOutline(view->GetFrameRect());
        view->SetFrameRect(Ordered(m_DragView, m_MouseView));
        view->InvalidateOutline(view->GetFrameRect());
    }
    // Collected anew each time; otherwise units the shrinking rectangle has left would stay in the
    // box.
    m_Box.Clear();
    SelectInRect(Ordered(m_DragView, m_MouseView), &m_Box);
    if (!m_Box.IsCommandable()) m_Box.Clear();
    SelectionChanged(true);
}

void CZRUserInput::RightClick() {
    if (m_Highlighted.Count() == 0 || !m_Highlighted.IsCommandable()) return;
    // A waiting conversation's partner is sent to talk by the synchronised default order itself.
    CZRScriptObj* target = PickTargetObject(m_MouseView);
    DefaultCommand(m_MouseMap, target ? HandleOf(target) : 0xFFFF);
}

void CZRUserInput::DefaultCommand(TPoint mapPoint, uint16_t target) {
    // Repeats the check of RightClick because the zoom map calls this directly.
    if (!m_Host || m_Highlighted.Count() == 0 || !m_Highlighted.IsCommandable()) return;
    // Has to come before the order is sent: the command names the target, the point and the
    // modifiers but not the units, which are those of the synchronised selection.
    SyncSelection();
    CZRPlayer* player = GetWorld().State().GetPlayer(m_Player);
    if (!player) return;
    const bool ctrl = m_Host->Ctrl();
    auto* cmd = new CZRCmdDefault();
    cmd->BindToPlayer(player);
    cmd->target = target;
    cmd->x = mapPoint.x;
    cmd->y = mapPoint.y;
    cmd->replace = m_Host->Shift() ? 0 : 1;
    cmd->modifier = ctrl ? 1 : 0;
    if (target == 0xFFFF) {
        // The marker appears just when some class of the selection would act on the bare point.
        if (m_Host->HasGroundCommand(m_Highlighted, mapPoint, ctrl)) m_Host->ShowGroundMarker(mapPoint);
    } else if (CZRScriptObj* t = LiveScriptObj(target)) {
        m_Host->ShowMarker(t);
    }
    if (m_Highlighted.Count() > 0) {
        // The choice uses the unsynchronised generator, as the sound is local and must not shift
        // the shared random numbers. With 4 objects the index is 0 to 3.
        const uint32_t pick = m_Host->NormalRandom(m_Highlighted.Count());
        PlayAckSound(ResolveObjRef(ScriptRef{m_Highlighted.GetHandles()[pick], 0}));
    }
    m_Host->SendCmd(cmd);
}

// With one own hero highlighted the wheel steps through the player's heroes; otherwise it takes
// the one nearest to the mouse. Either way the old selection is replaced and the view centred.
void CZRUserInput::WheelToHero(intptr_t extra) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // The owner must be the local player; shared control is not enough.
    auto ownLivingHero = [this](CZRMapObj* o) {
        CZRScriptObj* so = ScriptObj(o);
        return so && (o->dwFlags & kMapObjHero) && so->health > 0 && OwnerOf(o) == m_Player;
    };
    std::vector<CZRMapObj*> candidates;
    std::deque<CZRMapObj*> all;
    map->EnumObjsInRect(&all, map->GetBounds(), kMapObjHero, nullptr, nullptr, -1);
    for (CZRMapObj* o : all)
        if (ownLivingHero(o)) candidates.push_back(o);
    // Heroes inside settlements (in their buildings) count too; the settlements in index order.
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        CZRSettlementBase* s = map->GetSettlement(i);
        if (!s) continue;
        std::vector<uint16_t> handles;
        s->GetBuildingHandles(&handles);
        for (uint16_t h : handles) {
            CZRMapObj* o = ResolveObjRef(ScriptRef{h, 0});
            // A hero found by both searches must be listed once, or the wheel would stop on it
            // twice.
            if (o && ownLivingHero(o) && std::find(candidates.begin(), candidates.end(), o) == candidates.end())
                candidates.push_back(o);
        }
    }
    if (candidates.empty()) return;
    CZRMapObj* chosen = nullptr;
    CZRMapObj* only = m_Highlighted.Count() == 1 ? m_Highlighted.First() : nullptr;
    if (only && only->GetScriptClass() && only->GetScriptClass()->IsHeirOf("Hero") && OwnerOf(only) == m_Player) {
        // Sorting by falling handle gives a fixed cycle that does not depend on the order in which
        // the heroes were found.
        std::sort(candidates.begin(), candidates.end(),
                  [](CZRMapObj* a, CZRMapObj* b) { return a->GetHandle() > b->GetHandle(); });
        const auto it = std::find(candidates.begin(), candidates.end(), only);
        const auto n = static_cast<ptrdiff_t>(candidates.size());
        // A highlighted hero missing from the list, such as one without health, counts as index 0
        // before the step.
        ptrdiff_t i = it == candidates.end() ? 0 : it - candidates.begin();
        // With heroes 9, 7, 4 and 7 selected, a positive extra goes to 4 and any other to 9. Both
        // ends wrap around; adding n keeps the remainder from going negative at index 0.
        i = extra > 0 ? (i + 1) % n : (i - 1 + n) % n;
        chosen = candidates[static_cast<size_t>(i)];
    } else {
        int64_t best = 0;
        for (CZRMapObj* o : candidates) {
            const int64_t d = DistToPoint(o, m_MouseMap);
            // On equal distances the hero found first wins.
            if (!chosen || d < best) {
                chosen = o;
                best = d;
            }
        }
    }
    ClearAll(true);
    // When this fails the selection stays empty, yet the view still moves to the hero.
    if (chosen->IsVisibleTo(m_Player) && !(chosen->dwFlags & kMapObjTemplate)) {
        if (ControlledByLocal(chosen)) PlaySelectSound(chosen);
        m_Main.Add(HandleOf(chosen));
        SelectionChanged(true);
    }
    CentreView(chosen->GetPos());
}

void CZRUserInput::OnMouse(uint32_t code, TPoint point, intptr_t extra) {
    // Handled before the checks below, so the cursor and the in-view flag are reset even while
    // input is blocked.
    if (code == kMouseLeft) {
        if (m_Host) m_Host->SetCursor("default");
        m_MouseInView = false;
        return;
    }
    if (!m_Host || m_Blocked || m_Host->EditorMode() || !GetCurrentMap() || !m_Host->View()) return;
    // While the zoom map is up its clicks arrive through OnZoomMapClick; the wheel alone still
    // works here, and ticks are dropped too.
    if (m_ZoomMapMode && code != EV_WHEEL) return;
    // Unknown codes leave here, before their point could overwrite the stored mouse positions.
    switch (code) {
    case kMouseEntered: case EV_MOUSEMOVE: case EV_LBUTTONDOWN: case EV_LBUTTONUP: case EV_LBUTTONDBL:
    case EV_RBUTTONDOWN: case EV_MBUTTONUP: case EV_WHEEL: case kUIEvtHoverTick: case kUIEvtTargetTick:
    case kUIEvtViewScrolled:
        break;
    default:
        return;
    }
    CZRView* view = m_Host->View();
    // Ticks come with a dummy point of (0,0) from OnEvent, so these codes keep the last real
    // position.
    if (code != kUIEvtHoverTick && code != kUIEvtTargetTick && code != kUIEvtViewScrolled) {
        const TRect& v = view->GetVisibleRect();
        TPoint p = view->ClientToView(point.x, point.y);
        // std::clamp needs its low bound not above its high one. For an empty view with left 0 and
        // right -1 the max makes both 0.
        p.x = std::clamp(p.x, v.left, std::max(v.left, v.right));
        p.y = std::clamp(p.y, v.top, std::max(v.top, v.bottom));
        m_MouseView = p;
        m_MouseWindow = point;
        m_MouseMap = CZRView::ScreenToMap(p.x, p.y);
    }
    switch (code) {
    case kMouseEntered:
        m_MouseInView = true;
        break;
    case kUIEvtHoverTick:
        // A lone object that cannot be commanded is dropped once the local player no longer sees
        // it.
        if (!m_Highlighted.IsCommandable() && m_Highlighted.Count() == 1) {
            CZRMapObj* only = m_Highlighted.First();
            if (!only || !only->IsVisibleTo(m_Player)) ClearAll(true);
        }
        PointerUpdate();
        break;
    case EV_MOUSEMOVE:
    case kUIEvtViewScrolled:
        PointerUpdate();
        break;
    case kUIEvtTargetTick:
        if (LocalInGame() && m_MouseInView) UpdateHover(m_Host->Ctrl());
        break;
    case EV_LBUTTONDOWN: {
        // With a command waiting, the press neither starts a drag nor touches the selection.
        if (m_Pending) {
            // The click gives the waiting command its target.
            if (LocalInGame() && m_Highlighted.Count() > 0 && m_Highlighted.IsCommandable()) {
                CZRScriptObj* target = PickTargetObject(m_MouseView);
                ExecutePendingAt(m_MouseMap, target ? HandleOf(target) : 0xFFFF);
            }
            m_Host->SetCapture(true);
            break;
        }
        m_Host->SetCursor("default");
        m_Dragging = true;
        m_DragView = m_MouseView;
        m_DragMap = m_MouseMap;
        const bool shift = m_Host->Shift();
        // Comes before the pick, so a press on empty ground without Shift ends with nothing
        // selected.
        if (!shift) ClearAll(true);
        // Also stores the handle that SelectSameClass reads on a Ctrl release or a double click.
        CZRScriptObj* o = PickObject(m_MouseView);
        if (o && o->GetDrawable()) {
            if (ShiftClickAction(HandleOf(o), shift) > 0)
                AddToSelection(o, true);
            else
                Deselect(o, true);
        }
        m_Host->SetCapture(true);
        break;
    }
    case EV_LBUTTONUP:
        m_Host->SetCapture(false);
        m_Dragging = false;
        ResetSelectionRect();
        // The order matters: the sound needs the box still filled, Ctrl then refills it, and only
        // after that does it join m_Main and get cleared.
        EndDragSound();
        if (m_Host->Ctrl()) SelectSameClass();
        m_Main.Refresh();
        m_Main.AddAll(m_Box);
        m_Box.Clear();
        SelectionChanged(true);
        break;
    case EV_LBUTTONDBL:
        m_Dragging = false;
        ResetSelectionRect();
        EndDragSound();
        // The result stays in m_Box, highlighted but not merged; the button-up that follows a
        // double click moves it into m_Main.
        SelectSameClass();
        SelectionChanged(true);
        break;
    case EV_RBUTTONDOWN:
        if (!LocalInGame()) break;
        if (m_Pending) {
            SetPendingCmd(nullptr);  // the right button cancels targeting
            break;
        }
        // A right press ends a running drag but keeps its box, so the order also reaches the units
        // just gathered.
        m_Dragging = false;
        ResetSelectionRect();
        EndDragSound();
        RightClick();
        break;
    case EV_MBUTTONUP:
        m_Host->ToggleZoomMap();
        break;
    case EV_WHEEL:
        WheelToHero(extra);
        break;
    default:
        break;
    }
}

void CZRUserInput::OnZoomMapClick(uint32_t code, TPoint mapPoint, uint16_t handle) {
    if (!m_Host || m_Blocked || !m_ZoomMapMode || !GetCurrentMap() || !m_Host->View()) return;
    // A handle without a live object is treated as bare ground.
    const uint16_t target = LookupLiveObject(handle) ? handle : 0xFFFF;
    if (code == EV_LBUTTONDOWN && m_Pending) {
        if (LocalInGame()) ExecutePendingAt(mapPoint, target);
    } else if (code == EV_RBUTTONDOWN && m_Pending) {
        SetPendingCmd(nullptr);
    } else if (code == EV_LBUTTONDOWN) {
        // Unlike a press in the view, a click on bare ground keeps the selection, and Shift plays
        // no part.
        if (CZRMapObj* o = LookupLiveObject(handle)) {
            ClearAll(true);
            if (o->IsVisibleTo(m_Player) && !(o->dwFlags & kMapObjTemplate)) {
                if (ControlledByLocal(o)) PlaySelectSound(o);
                m_Main.Add(handle);
                SelectionChanged(true);
            }
        }
        SelectionChanged(true);
    } else if (code == EV_RBUTTONDOWN && LocalInGame()) {
        DefaultCommand(mapPoint, target);
    }
}

// Finishes a drag the way a button release does, because OnMouse will ignore the real release
// while the mode is on.
void CZRUserInput::BeginZoomMapMode() {
    m_Dragging = false;
    ResetSelectionRect();
    EndDragSound();
    m_Main.Refresh();
    m_Main.AddAll(m_Box);
    m_Box.Clear();
    m_ZoomMapMode = true;
    if (m_Host) {
        m_Host->SetCapture(false);
        m_Host->SetCursor("default");
    }
}

void CZRUserInput::EndZoomMapMode() {
    m_ZoomMapMode = false;
    // Hover feedback stays off until the view reports the mouse entering again.
    m_MouseInView = false;
}

void CZRUserInput::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "UserInput");
    if (s.IsLoading) {
        // Takes the marks off the objects highlighted before the load, while m_Highlighted still
        // names them.
        ClearAll(true);
        // The saved game's players are back by now: the bars follow the local player's race as
        // the save has it, which a random race drawn again while loading may have changed.
        const CZRPlayer* local = GetWorld().State().GetPlayer(m_Player);
        // Must run before the selections are read: it fills main and mirror itself, and the saved
        // ones then replace them.
        if (local && m_Race != -1 && local->race != m_Race) SetupForPlayer(m_Player, local->race);
    }
    // The order of these calls is the saved layout, so saving and loading have to share it.
    m_Main.Persist(s);
    m_Highlighted.Persist(s);
    m_Mirror.Persist(s);
    int32_t blocked = m_Blocked ? 1 : 0;
    s.PersistInt(blocked, "");
    if (!s.IsLoading) return;
    // The box is not part of the save, and the mouse modes start afresh.
    m_Box.Clear();
    m_ZoomMapMode = false;
    m_MouseInView = false;
    m_Changed = true;
    // A game saved while input was blocked comes back with the interface hidden as well.
    if (LocalInGame()) ApplyBlock(blocked != 0, blocked != 0);
    if (!m_RebuildPosted && m_Host) {
        m_RebuildPosted = true;
        m_Host->Post(this, kUIEvtRebuild, 0, 0);
    }
}

// ---- The scripts' list while no controller exists. ----

namespace {
CZRUserInputList& ListInstance() {
    // Created on first use and kept for the rest of the run.
    static CZRUserInputList list;
    return list;
}
}  // namespace

void CZRUserInputList::AddToSelection(CZRMapObj* object) {
    if (!object) return;
    const auto h = HandleOf(object);
    // A handle already listed keeps its place, while the flag is set again regardless.
    if (std::find(m_Selection.begin(), m_Selection.end(), h) == m_Selection.end()) m_Selection.push_back(h);
    object->SetMapFlags(kMapObjSelected);
}

void CZRUserInputList::Deselect(CZRMapObj* object) {
    if (!object) return;
    const auto h = HandleOf(object);
    m_Selection.erase(std::remove(m_Selection.begin(), m_Selection.end(), h), m_Selection.end());
    object->ClearObjFlags(kMapObjSelected);
}

void CZRUserInputList::ClearSelection() {
    // The flags go first, since the handles are needed to find the objects.
    for (uint16_t h : m_Selection) {
        if (CZRMapObj* o = ResolveObjRef({h, 0})) o->ClearObjFlags(kMapObjSelected);
    }
    m_Selection.clear();
}

std::vector<uint16_t> CZRUserInputList::GetSelection() const {
    std::vector<uint16_t> out;
    for (uint16_t h : m_Selection) {
        // Handles of vanished objects are left out of the result but stay in the list itself.
        if (ResolveObjRef({h, 0})) out.push_back(h);
    }
    return out;
}

CZRUserInputList& GetUserInput() { return ListInstance(); }
// Empties the list without clearing the selected flag on its objects, which ClearSelection does.
// References from GetUserInput stay valid, as the same instance is assigned to.
void ResetUserInput() { ListInstance() = CZRUserInputList(); }
