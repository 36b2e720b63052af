/*
 * Shows the relations between the local player and the others as rows of toggles and turns edits
 * into commands. Start loads the layout, fits it to the players in use and makes the window
 * visible last. FillRows sets the editable side once; Refresh sets the other players' side and can
 * run again without losing edits. On OK, Apply compares the toggles with the relation words and
 * sends the differences, writing nothing to a player itself. A global pointer, set by the
 * constructor and cleared by the destructor, tracks the open window, which deletes itself on OK or
 * Cancel.
 */
#include "menus/diplomacy_window.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "ingame/interface_wnd.h"
#include "menus/ingame_dialogs.h"
#include "menus/menu_frame.h"
#include "menus/title_ornaments.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"

#include <algorithm>
#include <memory>

namespace diplomacy_window_detail {

CZRUIDiplomacyWnd* g_DiplomacyWindow = nullptr;

constexpr uint32_t kDiploOrnamentLeft = 30190, kDiploOrnamentRight = 30191;

// Layout sums are made in 32 bits and rectangles hold 16: 40000 becomes 32767 here, where a plain
// cast would give -25536.
int16_t DiploClamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Moves the control's top and bottom (or only its bottom) by d and makes that its layout place.
void DiploMoveBy(CWindow* dialog, CWindow* control, int32_t d, bool bottomOnly) {
    auto* c = control ? ZrCast<CUIControl>(control) : nullptr;
    if (!c) return;
    const TRect16 r = c->Rect();
    c->SetRect(TRect16{r.left, bottomOnly ? r.top : DiploClamp16(r.top + d), r.right, DiploClamp16(r.bottom + d)}, 1, 1);
    UiSendEvent(dialog, c, EV_STORELAYOUT, 0, 0);
}

// A toggle in state 0 means the flag is set, so the sense is inverted here and back again in
// RelationFromToggles.
int32_t DiploToggleOf(uint32_t relation, uint32_t bit) { return (relation & bit) ? 0 : 1; }

}  // namespace diplomacy_window_detail

using namespace diplomacy_window_detail;

// The inverse of DiploToggleOf for the four flags: states {1, 0, 1, 1} give a word holding only
// kDiplomacyFlagBits[1].
uint32_t RelationFromToggles(const int32_t states[4]) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        if (states[i] == 0) word |= kDiplomacyFlagBits[i];
    return word;
}

CZRUIDiplomacyWnd::CZRUIDiplomacyWnd(CWindow* desktop) : CUITemplateDialog(desktop, TRect16{}, 0) { g_DiplomacyWindow = this; }

CZRUIDiplomacyWnd::~CZRUIDiplomacyWnd() {
    if (g_DiplomacyWindow == this) g_DiplomacyWindow = nullptr;
}

// Within a row, offset 0 is the colour swatch, 1 the name, 2 to 5 the local player's toggles and 6
// to 9 the other player's, which Start disables.
uint32_t CZRUIDiplomacyWnd::RowId(size_t row, uint32_t offset) const {
    return kDiplomacyRowBase + kDiplomacyRowStep * static_cast<uint32_t>(row) + offset;
}

bool CZRUIDiplomacyWnd::Start() {
    if (ErrName e = LoadFromFile(kDiplomacyLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Can't load required file: %s (%s)", kDiplomacyLayout, e);
    FitDialogToText(this, kIdTitle, kDiploOrnamentLeft, kDiploOrnamentRight);
    Open();
    // A row's number is only a position; the player index is in m_Rows, so row 0 may stand for
    // player 1.
    m_Rows = PlayersInUse(kDiplomacyMaxRows, false);
    if (m_Rows.empty()) return false;
    if (Desktop()) Desktop()->SetFocus(this);
    for (size_t r = 0; r < kDiplomacyMaxRows; ++r) {
        for (uint32_t c = 6; c <= 9; ++c)
            if (CWindow* w = FindChild(RowId(r, c))) w->ModifyStyle(WS_DISABLED, 0, 1);
        if (r >= m_Rows.size())
            for (uint32_t c = 0; c <= 10; ++c) SetControlShown(FindChild(RowId(r, c)), false);
    }
    // Zero or negative: two rows below the maximum give -2 * kDiplomacyRowHeight, which moves
    // things up. Centring has to wait until this has set the final height.
    Shorten((static_cast<int32_t>(m_Rows.size()) - kDiplomacyMaxRows) * kDiplomacyRowHeight);
    FillRows();
    Refresh();
    CentreOnDesktop(this);
    ModifyStyle(WS_VISIBLE, 0, 1);
    return true;
}

void CZRUIDiplomacyWnd::Shorten(int32_t d) {
    if (d == 0) return;
    for (uint32_t id = kDiplomacyBelowFirst; id <= kDiplomacyBelowLast; ++id) DiploMoveBy(this, FindChild(id), d, false);
    const TRect16 r = Rect();
    SetRect(TRect16{r.left, r.top, r.right, DiploClamp16(r.bottom + d)}, 1, 0);
    DiploMoveBy(this, FindChild(kDiplomacyFrameA), d, true);
    DiploMoveBy(this, FindChild(kDiplomacyFrameB), d, true);
}

void CZRUIDiplomacyWnd::FillRows() {
    CZRBasicGame* game = GetCurrentGame();
    const CZRPlayer* local = game ? game->GetLocalPlayer() : nullptr;
    for (size_t r = 0; r < m_Rows.size(); ++r) {
        const CZRPlayer* player = game ? game->GetPlayer(m_Rows[r]) : nullptr;
        PaintSwatch(GetControlAs<CUIBkgnd>(RowId(r, 0)), player ? player->color : 0);
        if (auto* name = GetControlAs<CUITextW>(RowId(r, 1))) name->SetText(player ? player->name.c_str() : "", 1);
        const uint32_t word = local ? local->GetRelation(m_Rows[r]) : 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (auto* t = GetControlAs<CUIButton>(RowId(r, 2 + i))) t->SetToggleState(DiploToggleOf(word, kDiplomacyFlagBits[i]), 1);
    }
    if (auto* allied = GetControlAs<CUIButton>(kDiplomacyAllied)) allied->SetToggleState(local && local->allied ? 1 : 0, 1);
}

void CZRUIDiplomacyWnd::Refresh() {
    CZRBasicGame* game = GetCurrentGame();
    const int32_t local = game ? game->GetLocalPlayerIndex() : -1;
    for (size_t r = 0; r < m_Rows.size(); ++r) {
        const CZRPlayer* player = game ? game->GetPlayer(m_Rows[r]) : nullptr;
        // Read from the other side: this is that player's word toward the local one, where
        // FillRows reads the local player's.
        const uint32_t word = player ? player->GetRelation(local) : 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (auto* t = GetControlAs<CUIButton>(RowId(r, 6 + i))) t->SetToggleState(DiploToggleOf(word, kDiplomacyFlagBits[i]), 1);
    }
}

int32_t CZRUIDiplomacyWnd::Apply() {
    CZRBasicGame* game = GetCurrentGame();
    CZRPlayer* local = game ? game->GetLocalPlayer() : nullptr;
    if (!local) return 0;
    int32_t sent = 0;
    auto send = [&](int32_t player2, uint32_t relations, int32_t allied) {
        auto cmd = std::make_unique<CZRDiplomacyChange>();
        cmd->BindToPlayer(local);
        cmd->player1 = local->id;
        cmd->player2 = player2;
        cmd->relations = relations;
        cmd->allied = allied;
        SendInGameCommand(cmd.release());
        ++sent;
    };
    for (size_t r = 0; r < m_Rows.size(); ++r) {
        int32_t states[4];
        for (uint32_t i = 0; i < 4; ++i) {
            auto* t = GetControlAs<CUIButton>(RowId(r, 2 + i));
            // A missing toggle takes the present flag, so it cannot count as a change.
            states[i] = t ? t->ToggleState() : DiploToggleOf(local->GetRelation(m_Rows[r]), kDiplomacyFlagBits[i]);
        }
        const uint32_t word = RelationFromToggles(states);
        // Relation commands repeat the present allied value; a change of that goes in its own
        // command, with -1 as the second player.
        if (word != local->GetRelation(m_Rows[r])) send(m_Rows[r], word, local->allied);
    }
    if (auto* allied = GetControlAs<CUIButton>(kDiplomacyAllied)) {
        const int32_t wanted = allied->ToggleState() ? 1 : 0;
        if (wanted != (local->allied ? 1 : 0)) send(-1, 0, wanted);
    }
    return sent;
}

intptr_t CZRUIDiplomacyWnd::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    if (event->code == BN_CLICK && (id == kDiplomacyOK || id == kDiplomacyCancel)) {
        // Apply reads the toggles, so it comes before the delete; after the delete no member may
        // be touched, hence the return without the base handler.
        if (id == kDiplomacyOK) Apply();
        ModifyStyle(0, WS_VISIBLE, 1);
        FocusMapView();
        delete this;
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

// Null without a game, in an adventure, without a desktop or when Start finds no player to list; a
// window already open is returned as it is.
CZRUIDiplomacyWnd* OpenDiplomacyWindow() {
    CZRBasicGame* game = GetCurrentGame();
    if (!game || game->adventure) return nullptr;
    if (g_DiplomacyWindow) return g_DiplomacyWindow;
    CWindow* desktop = InGameDesktop();
    if (!desktop) return nullptr;
    auto* window = new CZRUIDiplomacyWnd(desktop);
    if (!window->Start()) {
        delete window;
        return nullptr;
    }
    return window;
}

CZRUIDiplomacyWnd* GetDiplomacyWindow() { return g_DiplomacyWindow; }

void RefreshDiplomacyWindow() {
    if (g_DiplomacyWindow) g_DiplomacyWindow->Refresh();
}

// Deleting null does nothing, and the destructor clears the pointer, so a second call finds
// nothing to delete.
void CloseDiplomacyWindow() { delete g_DiplomacyWindow; }
