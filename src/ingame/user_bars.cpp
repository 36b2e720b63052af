// The in-game controller's interface bars: made for the local player's race, shown and hidden
// with delays, refreshed after every change of the selection.
#include "engine/core/log.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/user_input.h"

#include <algorithm>

namespace {

// The bars' heights on the desktop.
constexpr int32_t kUpperBarHeight = 80;
constexpr int32_t kLowerBarHeight = 54;

}  // namespace

// Replaces the controller's selection with the one stored for the player. Handles without a live
// object, objects m_Player cannot see and templates are left out. If the player does not exist,
// the selection has already been cleared.
void CZRUserInput::SelectPlayerSelection(int32_t player) {
    ClearAll(true);
    CZRPlayer* p = GetWorld().State().GetPlayer(player);
    if (!p) return;
    for (uint16_t h : p->selection.GetHandles()) {
        CZRMapObj* o = LookupLiveObject(h);
        if (!o || !o->IsVisibleTo(m_Player) || (o->dwFlags & kMapObjTemplate)) continue;
        if (ControlledByLocal(o)) PlaySelectSound(o);
        m_Main.Add(h);
        SelectionChanged(true);
    }
    // Runs even if the loop added nothing, so an empty result is announced too.
    SelectionChanged(true);
}

void CZRUserInput::SetupForPlayer(int32_t player, int32_t race) {
    ClearAll(true);
    m_Mirror.Clear();
    m_Player = player;
    m_Race = race;
    // The player is set on all four selections before any handle is added to them.
    for (CZRSelection* s : {&m_Main, &m_Box, &m_Highlighted, &m_Mirror}) s->SetPlayer(player);
    if (GetWorld().State().GetPlayer(player)) SelectPlayerSelection(player);
    m_Mirror.Assign(m_Main);
    if (!m_Host) return;
    const TRect d = m_Host->DesktopRect();
    // Edges are inclusive, so right equal to left is still one pixel wide; only an inverted
    // rectangle means there is no room for bars.
    if (d.right < d.left || d.bottom < d.top) return;
    const TRect upper{d.left, d.top, d.right, d.top + kUpperBarHeight - 1};
    // With a desktop bottom of 767 the lower bar covers rows 714 to 767, which is 54 rows; the 1
    // makes up for the inclusive edge.
    const TRect lower{d.left, d.bottom - kLowerBarHeight + 1, d.right, d.bottom};
    IZRUserInputHost::TBarFiles files;
    if (race == 1) {
        files = {"gameini/infobar/infobar_rome.ini", "gameini/cmdbar/cmdbarrome.ini", "gameini/cmdbar/empty_rome.ini",
                 "gameres/cmdbarRome/"};
    } else {
        files = {"gameini/infobar/infobar_gaul.ini", "gameini/cmdbar/cmdbar.ini", "gameini/cmdbar/empty_gaul.ini",
                 "gameres/cmdbar/"};
    }
    CreateBars(upper, lower, files);
    if (m_HaveBars) RefreshBars();
}

void CZRUserInput::SetupForRace(int32_t player, int32_t race) {
    SetupForPlayer(player, race);
    StartTicks();
}

void CZRUserInput::CreateBars(const TRect& upper, const TRect& lower, const IZRUserInputHost::TBarFiles& files) {
    m_HaveBars = m_Host->CreateBars(upper, lower, files);
    if (!m_HaveBars) return;
    // A missing key is logged but does not stop the setup; only the UIAutohide result is tested.
    auto read = [this](const char* key, int32_t* out) {
        if (m_Host->Constant("UIBars", key, out)) return true;
        LogMessage("\r\nCan't read %s key from const ini", key);
        return false;
    };
    read("UIShowDelay", &m_ShowDelay);
    read("UIHideDelay", &m_HideDelay);
    int32_t autohide = 0;
    // m_BarsShown has to agree with what the host was told, because ShowBars and HideBars return
    // early on it. Without the key the bars count as shown.
    if (read("UIAutohide", &autohide)) {
        m_Host->SetBarsHidden(autohide != 0);
        m_BarsShown = autohide == 0;
    } else {
        m_BarsShown = true;
    }
    m_Host->BarEvent(0, kUIEvtShowBars, 0);
    m_Host->BarEvent(1, kUIEvtShowBars, 0);
}

void CZRUserInput::DestroyBars() {
    if (!m_Host) return;
    // Events still waiting for this controller are cancelled before the bars go, so a delayed show
    // or hide does not arrive after them.
    for (uint32_t code : {kUIEvtShowBars, kUIEvtHideBars, kUIEvtHoverTick, kUIEvtTargetTick, kUIEvtRebuild,
                          kUIEvtOwnerChanged, kUIEvtCloseMenu, kUIEvtOpenMenu})
        m_Host->Cancel(this, code);
    m_RebuildPosted = false;
    if (m_HaveBars) m_Host->DestroyBars();
    m_HaveBars = false;
}

// m_BarsShown holds the last request, not what is on screen: it changes at once, while the event
// follows after the delay. Cancelling the opposite event lets the latest request win. A negative
// delay counts as 0.
void CZRUserInput::ShowBars() {
    if (m_BarsShown || !m_Host) return;
    m_Host->Cancel(this, kUIEvtHideBars);
    m_Host->Post(this, kUIEvtShowBars, static_cast<uint32_t>(std::max(m_ShowDelay, 0)), 0);
    m_BarsShown = true;
}

void CZRUserInput::HideBars() {
    if (!m_BarsShown || !m_Host) return;
    m_Host->Cancel(this, kUIEvtShowBars);
    m_Host->Post(this, kUIEvtHideBars, static_cast<uint32_t>(std::max(m_HideDelay, 0)), 0);
    m_BarsShown = false;
}

void CZRUserInput::RefreshBars() {
    if (!m_Host || !m_HaveBars) return;
    const int32_t kind = m_Highlighted.GetKind();
    const bool commandable = m_Highlighted.IsCommandable();
    // Returns before m_Changed and the last kind are updated, so a change made while the interface
    // is hidden is still reported by the next visible refresh.
    if (m_InterfaceHidden) {
        m_Host->SetBarsVisible(false, false, false);
        return;
    }
    m_Host->SetBarsVisible(true, true, kind == kSelKindEmpty);
    m_Host->SetLowerShown(kind != kSelKindEmpty);
    if (kind != m_LastBarKind || commandable != m_LastBarCommandable) m_Host->BarEvent(0, kUIEvtHoverTick, 0);
    m_Host->SetBarsInactive(!(LocalInGame() && !m_Blocked));
    // 0 after a change of the selection, otherwise 1. m_Changed is cleared below, so a second
    // refresh with nothing new sends 1.
    const intptr_t valuesOnly = m_Changed ? 0 : 1;
    m_Host->BarEvent(0, kUIEvtShowBars, valuesOnly);
    m_Host->BarEvent(1, kUIEvtShowBars, valuesOnly);
    m_Changed = false;
    m_LastBarKind = kind;
    m_LastBarCommandable = commandable;
}
