// The keyboard of the in-game controller: Escape, the score and function keys, the keys that
// re-select part of the selection, and the digit keys of the ten selection groups.
#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "game/objects/script_class.h"
#include "engine/ui/ui_dialog.h"  // kKeyEscape
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "view/map_view.h"

#include <algorithm>

namespace {

// Key codes matched against the key argument of OnKey. Digits, '/' and '.' are matched on the
// character in the low half of info instead, so they have no entry here.
enum : uint32_t {
    kKeyCtrl = 0x11,
    kKeyPageUp = 0x21,
    kKeyPageDown = 0x22,
    kKeyHome = 0x24,
    kKeyInsert = 0x2D,
    kKeyDelete = 0x2E,
    kKeyF1 = 0x70,
};

// Selections and groups hold handles, which can outlive their objects, so a handle is resolved
// again at each use. Null means that it no longer resolves, that the object is dead, or that it
// isn't a script object.
CZRScriptObj* LiveObj(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return ZrCast<CZRScriptObj>(static_cast<CObject*>(o));
}

// Health in thousandths of the maximum, rounded down: 45 of 60 gives 750. A maximum of zero or
// less gives 0 instead of a division by zero, which ranks the object with the most hurt.
int32_t HealthRatio(CZRScriptObj* o) { return o->maxhealth > 0 ? o->health * 1000 / o->maxhealth : 0; }

// Anything that isn't a unit counts as level 0, so it ranks with the lowest.
int32_t LevelOf(CZRScriptObj* o) {
    auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(o));
    return unit ? unit->GetLevel() : 0;
}

}  // namespace

void CZRUserInput::MenuToggle() {
    // Set by F2 and F3 in OnKey. It uses up one toggle, whichever way that toggle arrives, and
    // clears itself so that the next one works again.
    if (m_SwallowMenuToggle) {
        m_SwallowMenuToggle = false;
        return;
    }
    if (m_MenuOpen)
        PostCloseDialog();
    else
        PostOpenGameMenu();
}

void CZRUserInput::ToggleGameMenu() { MenuToggle(); }

// Replaces the selection with the living party members. Without a host it returns before ClearAll,
// so the old selection stays.
void CZRUserInput::SelectParty() {
    if (!m_Host) return;
    ClearAll(true);
    for (uint16_t h : m_Host->PartyMembers())
        if (CZRMapObj* o = LiveObj(h)) AddToSelection(o, true);
}

// Takes a point in map coordinates; the limits below are applied after its conversion to view
// coordinates.
void CZRUserInput::CentreView(TPoint p) {
    CZRView* view = m_Host ? m_Host->View() : nullptr;
    CZRMap* map = GetCurrentMap();
    if (!view || !map) return;
    TPoint v = MapToViewPoint(p.x, p.y);
    // The centre is kept where the whole view stays on the map (the view's own bounds are not
    // set while it has no terrain to project on).
    const TRect& r = view->GetVisibleRect();
    const TRect m = map->GetBounds();
    const int32_t halfW = (r.right - r.left) / 2, halfH = (r.bottom - r.top) / 2;
    // With map edges 0 and 8192 and a view 1024 wide, x is kept within 512 to 7648. The lower
    // limit is applied last, so it wins when the map is too small for both.
    v.x = std::max(m.left + halfW, std::min(v.x, m.right - 32 - halfW));
    // Map y is scaled by 181/256 (about 0.707) to compare with the converted point: a bottom of
    // 8192 becomes 5792, and with a half height of 384 the largest y is 5121.
    v.y = std::max(((m.top * 181) >> 8) + halfH, std::min(v.y, ((m.bottom * 181) >> 8) - 287 - halfH));
    view->CenterAt(v.x, v.y);
}

// The kind comes from the highlighted selection, the objects from the main one. A single kind
// other than units goes to the first living object; units go to the one nearest their average
// position.
void CZRUserInput::CentreOnSelection() {
    const int32_t kind = m_Highlighted.GetKind();
    std::vector<CZRScriptObj*> objects;
    for (uint16_t h : m_Main.GetHandles())
        if (CZRScriptObj* o = LiveObj(h)) objects.push_back(o);
    if (objects.empty()) return;
    if (kind == kSelKindUnits) {
        // The size is cast to signed before dividing, since an unsigned divisor would turn a
        // negative sum into a huge number.
        int64_t sx = 0, sy = 0;
        for (CZRScriptObj* o : objects) sx += o->x, sy += o->y;
        const TPoint avg{static_cast<int32_t>(sx / static_cast<int64_t>(objects.size())),
                         static_cast<int32_t>(sy / static_cast<int64_t>(objects.size()))};
        // Aiming at a real unit keeps the view off empty ground between scattered ones. For x of
        // 0, 100 and 1000 on one row the average is 366, so the unit at 100 is taken. On a tie the
        // earlier one stays.
        CZRScriptObj* best = nullptr;
        int64_t bestD = 0;
        for (CZRScriptObj* o : objects) {
            const int64_t dx = o->x - avg.x, dy = o->y - avg.y, d = dx * dx + dy * dy;
            if (!best || d < bestD) best = o, bestD = d;
        }
        CentreView(best->GetPos());
    } else if (kind != kSelKindEmpty) {
        CentreView(objects.front()->GetPos());
    }
}

// Adds one object to the main selection, skipping templates and what the local player can't see.
// Objects of others can be added too, but without the select sound.
void CZRUserInput::SelectLocal(CZRMapObj* o) {
    if (!o || !o->IsVisibleTo(m_Player) || (o->dwFlags & kMapObjTemplate)) return;
    if (ControlledByLocal(o)) PlaySelectSound(o);
    m_Main.Add(static_cast<uint16_t>(o->GetHandle()));
    SelectionChanged(true);
}

void CZRUserInput::ReselectPart(uint32_t key, bool ctrl) {
    // Copied first, because ClearAll drops the selection that the candidates are drawn from.
    const CZRSelection copy = m_Main;
    ClearAll(true);
    std::vector<CZRScriptObj*> candidates;
    CZRMapObj* only = copy.Count() == 1 ? copy.First() : nullptr;
    // A hero selected alone stands for the army: the candidates are then the handles of that army.
    // Without an army there are no candidates and nothing is selected again.
    if (only && (only->dwFlags & kMapObjHero)) {
        auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(only));
        if (hero && hero->GetArmy())
            for (uint16_t h : hero->GetArmy()->Handles())
                if (CZRScriptObj* o = LiveObj(h)) candidates.push_back(o);
    } else {
        for (uint16_t h : copy.GetHandles())
            if (CZRScriptObj* o = LiveObj(h)) candidates.push_back(o);
    }
    std::vector<CZRScriptObj*> chosen;
    if (!ctrl) {
        // Best match first: healthiest, most hurt, highest level or, for Delete, lowest level. The
        // comparisons must stay strict for the sort to be valid; being stable, it leaves equals in
        // selection order.
        auto order = [key](CZRScriptObj* a, CZRScriptObj* b) {
            switch (key) {
            case kKeyPageUp: return HealthRatio(a) > HealthRatio(b);
            case kKeyPageDown: return HealthRatio(a) < HealthRatio(b);
            case kKeyInsert: return LevelOf(a) > LevelOf(b);
            default: return LevelOf(a) < LevelOf(b);
            }
        };
        std::stable_sort(candidates.begin(), candidates.end(), order);
        // Half, rounded down: five candidates give two, and a single one gives none.
        chosen.assign(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(candidates.size() / 2));
    } else {
        // With Ctrl a threshold decides instead of a fixed share, so the result may be all
        // candidates or, for the health keys, none. The starting values give way to the first real
        // level in the usual range.
        int32_t highest = 0, lowest = 999999;
        for (CZRScriptObj* o : candidates) highest = std::max(highest, LevelOf(o)), lowest = std::min(lowest, LevelOf(o));
        for (CZRScriptObj* o : candidates) {
            bool take = false;
            switch (key) {
            // For a maximum of 100 this takes health 66 and above, and Page Down takes 33 and
            // below.
            case kKeyPageUp: take = 2 * o->maxhealth / 3 <= o->health; break;
            case kKeyPageDown: take = o->health <= o->maxhealth / 3; break;
            case kKeyInsert: take = LevelOf(o) >= highest; break;
            default: take = LevelOf(o) <= lowest; break;
            }
            if (take) chosen.push_back(o);
        }
    }
    for (CZRScriptObj* o : chosen) SelectLocal(o);
}

// Returns false when the group can't be recalled. Without add the selection has already been
// cleared by then, so a failed recall still deselects.
bool CZRUserInput::RecallGroup(int32_t n, bool add) {
    m_Dragging = false;
    ResetSelectionRect();
    EndDragSound();
    if (!add) ClearAll(true);
    CZRPlayer* player = GetWorld().State().GetPlayer(m_Player);
    if (!player || n < 0 || n >= kSelectionGroupCount) return false;
    CZRSelection& group = player->groups[n];
    if (!group.IsCommandable()) return false;
    m_Main.AddAll(group);
    // One sound for the whole group, from the first object of the merged selection; with add that
    // may be one selected before.
    if (CZRMapObj* first = m_Main.First(); first && m_Host && first->GetScriptClass()) {
        const std::string& name = first->GetScriptClass()->GetSelectSound();
        if (!name.empty()) m_Host->PlaySound(name.c_str(), 4500, 7, first->GetPos());
    }
    m_Changed = true;
    SelectionChanged(true);
    if (m_Host) {
        // The command carries the group number and the add flag, not the units themselves.
        auto* cmd = new CZRCmdSelShortcut();
        cmd->BindToPlayer(player);
        cmd->number = static_cast<uint8_t>(n);
        cmd->add = add ? 1 : 0;
        m_Host->SendCmd(cmd);
    }
    m_Mirror.Assign(m_Highlighted);
    return true;
}

// Doesn't write the player's group here: it folds the box selection into the main one and sends a
// command.
void CZRUserInput::StoreGroup(int32_t n) {
    if (!m_Highlighted.IsCommandable()) return;
    m_Main.Refresh();
    m_Main.AddAll(m_Box);
    m_Box.Clear();
    m_Changed = true;
    SelectionChanged(false);
    // Must come before the command below, which names just a player and a number and says nothing
    // of which units are meant.
    SyncSelection();
    CZRPlayer* player = GetWorld().State().GetPlayer(m_Player);
    if (!player || !m_Host) return;
    auto* cmd = new CZRCmdSelSetNum();
    cmd->BindToPlayer(player);
    cmd->number = static_cast<uint8_t>(n);
    m_Host->SendCmd(cmd);
}

// Uses m_Host unchecked; OnKey has tested it before calling.
void CZRUserInput::DigitKey(int32_t n) {
    const bool shift = m_Host->Shift();
    const uint32_t now = m_Host->Now();
    const int32_t waitTime = m_Host->GamePlayConstant("UserInputCenterSelectionWaitTime");
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 is 10 ms. A
    // negative wait time is raised to 0, which turns double taps off; cast directly it would
    // become a huge limit.
    if (n == m_LastGroup && now - m_LastGroupTime < static_cast<uint32_t>(std::max(waitTime, 0)) &&
        m_Highlighted.Count() > 0) {
        // A double tap: the view goes to the group unless it is near the view's centre already.
        if (!RecallGroup(n, shift)) return;
        int64_t sx = 0, sy = 0, count = 0;
        for (uint16_t h : m_Highlighted.GetHandles())
            if (CZRScriptObj* o = LiveObj(h)) sx += o->x, sy += o->y, ++count;
        CZRView* view = m_Host->View();
        if (!count || !view) return;
        const TPoint avg{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count)};
        const TPoint v = MapToViewPoint(avg.x, avg.y);
        const TRect& r = view->GetVisibleRect();
        // Distance in view coordinates from the middle of the visible rectangle; CentreView below
        // is given the map point, as it converts by itself.
        const int64_t dx = v.x - (r.left + r.right) / 2, dy = v.y - (r.top + r.bottom) / 2;
        const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
        // ISqrt is given 32 bits, so a larger square is capped rather than cut off. Offsets of 300
        // and 400 give 250000 and a distance of 500.
        const uint32_t dist = ISqrt(static_cast<uint32_t>(std::min<uint64_t>(d2, 0xFFFFFFFFu)));
        if (static_cast<int64_t>(dist) > m_Host->GamePlayConstant("UserInputViewDontChangeLimit")) {
            CentreView(avg);
            m_Host->RecentreZoomMap();
        }
        // The stored time isn't renewed. With a wait of 500, taps at 0, 300 and 600 are a first
        // tap, a double tap and a first tap again.
        return;
    }
    // A failed recall isn't remembered, so it can't begin a double tap.
    if (RecallGroup(n, shift)) {
        m_LastGroup = n;
        m_LastGroupTime = now;
    }
}

// The steps run in order, and a key that returns early doesn't reach the bars. Steps 1 to 4 come
// before the test of m_Blocked, so blocking doesn't stop them.
void CZRUserInput::OnKey(uint32_t code, uint32_t key, uint32_t info) {
    if (!m_Host) return;
    const IZRUserInputHost::TKeyContext ctx = m_Host->KeyContext();
    // Keys that open windows or toggle the menu wait while the chat line or a modal in-game
    // window holds the game: they would open a second window under it.
    const bool free = !m_Host->EditorMode() && !ctx.chatOpen && !ctx.dialogOpen;
    const uint32_t ch = info & 0xFFFF;
    using Action = IZRUserInputHost::EKeyAction;

    // Step 1: Escape.
    if (code == EV_KEYUP && key == kKeyEscape && free) {
        // One press undoes one thing: the pending command, then the selection, and with neither
        // left it toggles the menu. It acts on release, unlike the other keys here.
        if (m_Pending)
            SetPendingCmd(nullptr);
        else if (m_Highlighted.Count() > 0)
            ClearAll(true);
        else if (!ctx.optionsOpen)
            MenuToggle();
        return;
    }
    if (code == EV_KEYDOWN && free) {
        // Step 2: the score keys.
        if (ch == '/') {
            m_Host->KeyAction(m_Host->Shift() ? Action::PrevScore : Action::NextScore);
            return;
        }
        if (ch == '.') {
            m_Host->KeyAction(Action::StatusOnly);
            return;
        }
        // Step 3: the function keys.
        if (key >= kKeyF1 && key <= kKeyF1 + 9) {
            const bool sp = ctx.singlePlayer, rp = ctx.replay;
            const bool saveOk = sp && !rp && !ctx.conversation && !ctx.gameOver;
            // Maps to the number on the key: 0x73 gives 4. A function key whose conditions fail is
            // still used up by the return below.
            switch (key - kKeyF1 + 1) {
            case 1: m_Host->KeyAction(Action::Help); break;
            case 2:
                if (saveOk) {
                    m_Host->KeyAction(Action::SaveDialog);
                    m_SwallowMenuToggle = true;
                }
                break;
            case 3:
                // Loading by dialog is allowed during a replay, whereas F9 isn't.
                if (sp) {
                    m_Host->KeyAction(Action::LoadDialog);
                    m_SwallowMenuToggle = true;
                }
                break;
            case 4: m_Host->KeyAction(Action::NextScore); break;
            case 5:
                if (!sp && !rp) m_Host->KeyAction(Action::Diplomacy);
                break;
            case 6:
                if (saveOk) m_Host->KeyAction(Action::QuickSave);
                break;
            case 7:
                if (ctx.adventure) SelectParty();
                break;
            case 8:
                if (ctx.adventure && !rp) m_Host->KeyAction(Action::Notes);
                break;
            case 9:
                if (sp && !rp) m_Host->KeyAction(Action::QuickLoad);
                break;
            case 10:
                if (!ctx.optionsOpen) MenuToggle();
                break;
            }
            return;
        }
    }
    // Step 4: the selection keys.
    if (code == EV_KEYDOWN) {
        if (key == kKeyHome) {
            CentreOnSelection();
            return;
        }
        // If the selection doesn't qualify, the key falls through to the later steps.
        if ((key == kKeyPageUp || key == kKeyPageDown || key == kKeyInsert || key == kKeyDelete) &&
            m_Highlighted.IsCommandable() &&
            (m_Highlighted.GetKind() == kSelKindUnits || m_Highlighted.GetKind() == kSelKindHero)) {
            ReselectPart(key, m_Host->Ctrl());
            return;
        }
    }
    // Step 5: groups, the Ctrl key and characters, only while the player plays.
    if (m_Blocked || m_Host->EditorMode() || !LocalInGame()) return;
    if (code == EV_KEYDOWN && ch >= '0' && ch <= '9') {
        if (m_Host->Ctrl())
            StoreGroup(static_cast<int32_t>(ch - '0'));
        else
            DigitKey(static_cast<int32_t>(ch - '0'));
    } else if ((code == EV_KEYDOWN || code == EV_KEYUP) && key == kKeyCtrl) {
        // Runs on press and release alike, so the list is rebuilt at both changes of Ctrl.
        m_Host->RebuildCommandList();
    } else if (code == EV_CHAR) {
        m_Host->LowerBarKey(code, key, info);
    }
    // Step 6: the upper bar hears every key that came this far.
    m_Host->UpperBarKey(code, key, info);
}
