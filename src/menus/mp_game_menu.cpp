/*
 * Runs the set-up page shown before a game: a skirmish when no session is attached, otherwise a
 * network game as host or guest. One table, setup, holds the description and the player slots, and
 * screen rows reach the slots through desc.slotorder. Control events edit that table in OnEvent
 * and OnRowChange, SetSlot and SendDescription pass the edits to the session, and session events
 * pull remote changes in before the Refresh methods redraw. AttachSession has to come before Open,
 * which prepares controls and chat according to the session. Start runs a countdown that ends in
 * BeginGame, and started then shuts out further control input.
 */
#include "menus/mp_game_menu.h"

#include "ai/ai_scripts.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/player_bonus.h"
#include "menus/game_settings_dialog.h"
#include "menus/main_menu.h"
#include "menus/mp_chat.h"
#include "menus/mp_lobby.h"
#include "menus/ok_message_box.h"
#include "menus/player_profile.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/player_data.h"

#include <algorithm>
#include <cstdio>

namespace mp_game_menu_detail {

// When set, this replaces the window system's time in SetupClock, so seeds and random picks taken
// from the clock can be repeated.
TSetupClock g_Clock = nullptr;
CZRUIMultiplayerGame* g_Menu = nullptr;
// Menus enter in the constructor and leave in the destructor, so a pointer found here belongs to a
// live menu. During a switch two menus can exist together, which is why session events look their
// menu up here and not through g_Menu.
std::vector<CZRUIMultiplayerGame*> g_AllMenus;

// Where the chat box sits and where the description moves in a network game, from the menu's
// top left corner.
constexpr int16_t kChatLeft = 16, kChatTop = 300;
// Left, top, right and bottom as offsets from the menu's corner. Both edges count as part of the
// box: 330 to 414 is 85 pixels high.
const TRect16 kNetDescription{424, 330, 624, 414};

// The network-only controls: address, Ready, the chat areas and their frames.
const uint32_t kNetworkOnly[] = {kSetupAddress, kSetupReady, 0x9003u, 0x9002u, 0x9100u, 0x9101u, 0x9102u, 0x9103u, 0x9104u, 0x10001u};

std::string MissingMapText(const std::string& mappath) {
    char text[1024];
    CTextTable* t = GetLanguageList()->GetMainTable();
    // Stands in when no language table is loaded, so the %s in the message is still filled in
    // through the same call.
    static CTextTable empty;
    (t ? t : &empty)
        ->Translatef(text, sizeof text, "You don't have the map file '%s1.bfhp' and can't participate in this game.", {mappath});
    return text;
}

// Makes the record a slot sends to the session. Colour, race and team are forced into their
// ranges, while bonus gets just a lower bound because the length of the script list is not known
// here; the receiver checks the upper end in PullSession. The slot's name is not part of the
// record.
TZRMPPlayerData DataOf(const TZRSetupSlot& slot) {
    TZRMPPlayerData d;
    d.ready = slot.ready;
    d.state = slot.state;
    d.colour = std::clamp(slot.colour, 0, kSetupColourCount - 1);
    d.race = std::clamp(slot.race, 0, 2);
    d.team = std::clamp(slot.team, 0, 4);
    d.bonus = std::max(slot.bonus, 0);
    return d;
}

// The position in this list is the race number kept in slots and profiles, so 2 means Random.
// Reordering the names would change the meaning of stored values.
const char* const kRaceNames[3] = {"Gaul", "Roman", "Random"};
// Team 0 is no team, and the shown digit equals the stored number for teams 1 to 4.
const char* const kTeamNames[5] = {"None", "1", "2", "3", "4"};

// Without a language table the key itself is shown, which is why the keys are readable English.
std::string MenuTr(const char* key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key, context) : key;
}

// Each row pairs the translated label with its index as text, so the third race becomes its label
// with the value "2".
TCatalogueRows Rows(const char* const* keys, int n, const char* context) {
    TCatalogueRows rows;
    for (int i = 0; i < n; ++i) rows.push_back({MenuTr(keys[i], context), std::to_string(i)});
    return rows;
}

// Control ids repeat at a fixed distance per row: the race combo of row 2 is kSetupRace + 2 *
// kSetupRowStep. OnEvent reverses this to find the row of a control.
uint32_t RowBase(int32_t row) { return static_cast<uint32_t>(row) * kSetupRowStep; }

// A row's colour swatch: a left press or double click steps the colour on, a right one back.
class CZRSetupSwatch : public CUIBkgnd {
public:
    CZRSetupSwatch(CWindow* parent, const TRect16& rect, uint32_t id, int32_t row)
        : CUIBkgnd(parent, rect, WS_VISIBLE, id, 0), m_Row(row) {}
    void OnMouse(uint32_t code, TPoint16 point) override {
        int32_t step = 0;
        if (code == EV_LBUTTONDOWN || code == EV_LBUTTONDBL) step = 1;
        if (code == EV_RBUTTONDOWN || code == EV_RBUTTONDBL) step = -1;
        // The swatch changes nothing itself. It posts its row and the direction to the menu, which
        // checks again whether the row may be edited. RefreshSlot sets WS_INACTIVE on swatches
        // that this player may not change.
        if (step && !HasStyle(WS_INACTIVE) && Parent()) PostEvent(Parent(), kSetupSwatchClick, m_Row, step, 0);
        CUIBkgnd::OnMouse(code, point);
    }

private:
    int32_t m_Row;
};

// A combo's selection and edit text change (and notify) only when they differ.
void Select(CUIComboBox* combo, int32_t row) {
    // Without the comparison, a refresh could raise a selection change that returns to OnRowChange
    // as if the player had made it.
    if (combo && combo->GetSelection() != row) combo->SetSelection(row, 0);
}
void SetEditText(CUIComboBox* combo, const std::string& text) {
    if (!combo || !combo->Edit()) return;
    char current[256] = {};
    combo->Edit()->GetText(current, sizeof current);
    if (text != current) combo->Edit()->SetText(text.c_str(), 1);
}

// Only real changes: a combo lays its list out again at every change of style.
void Show(CWindow* w, bool shown) {
    if (w && w->HasStyle(WS_VISIBLE) != shown) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
void Enable(CWindow* w, bool enabled) {
    // The disabled bit being equal to the wanted enabled state means the two disagree. For
    // example, a disabled control (true) that should be enabled (true) is changed, while a
    // disabled one that should stay disabled (true against false) is left alone.
    if (w && w->HasStyle(WS_DISABLED) == enabled)
        w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

}  // namespace mp_game_menu_detail

using namespace mp_game_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUIMultiplayerGame, CZRUIMenu, "CZRUIMultiplayerGame")

void SetSetupClock(TSetupClock clock) { g_Clock = clock; }

// Time source for the game seed, the default description and ToggleSlot. The replacement clock
// wins; without it the desktop's window system is asked, and the result is 0 when there is no
// frame, desktop or window system.
uint32_t SetupClock() {
    if (g_Clock) return g_Clock();
    CZRUIMenuFrame* frame = GetMenuFrame();
    CDesktop* desktop = frame ? frame->Desktop() : nullptr;
    return desktop && desktop->WindowSystem() ? desktop->WindowSystem()->GetTime() : 0;
}

CZRUIMultiplayerGame* FindSetupMenu() { return g_Menu; }

CZRUIMultiplayerGame* FindMenuOfSession(const IZRMPSession* session) {
    // A skirmish menu has a null session too, so without this test a null argument would match it
    // and hand it network events.
    if (!session) return nullptr;
    for (CZRUIMultiplayerGame* m : g_AllMenus)
        if (m->Session() == session) return m;
    return nullptr;
}

void OnGameShellEvent(IZRMPSession* session, int32_t code, intptr_t a, intptr_t b) {
    // An event for a session that no menu holds is dropped here.
    if (CZRUIMultiplayerGame* menu = FindMenuOfSession(session)) menu->OnSessionEvent(code, a, b);
}

// Looks at human rows within the map's player count, the host's own included; open, closed and
// computer rows do not hold the start back. The count is clamped to at least 1, so a description
// with maxplayers 0 still has its first row checked.
bool AllSlotsReady(const TZRSkirmishSetup& s) {
    const int32_t rows = std::clamp<int32_t>(s.desc.maxplayers, 1, kGameDescSlots);
    for (int32_t r = 0; r < rows; ++r) {
        const TZRSetupSlot& slot = s.Row(r);
        if (slot.state == kSlotHuman && !slot.ready) return false;
    }
    return true;
}

// Searches upwards from the colour after the given one and wraps round, so the given colour itself
// is tried last. With n colours and a start at n-1, the first try is 0. If every colour is taken,
// the start colour comes back, with an out-of-range one replaced by 0.
int32_t NextFreeColour(const TZRSkirmishSetup& s, int32_t colour) {
    if (colour < 0 || colour >= kSetupColourCount) colour = 0;
    for (int32_t step = 1; step <= kSetupColourCount; ++step) {
        const int32_t c = (colour + step) % kSetupColourCount;
        if (!s.ColourTaken(c, -1)) return c;
    }
    return colour;
}

CZRUIMultiplayerGame::CZRUIMultiplayerGame(bool isHost) : host(isHost) {
    for (TZRSetupSlot& slot : setup.slots) slot = TZRSetupSlot{};
    LoadPlayerColors();
    g_Menu = this;
    g_AllMenus.push_back(this);
}

// The order matters: a settings dialog owned by this menu goes first, and the chat box goes before
// the session because it keeps a plain pointer to it.
CZRUIMultiplayerGame::~CZRUIMultiplayerGame() {
    if (CZRUIGameSettings* d = GetGameSettingsDialog(); d && d->Owner() == this) delete d;
    DetachGameSettings(this);
    delete m_Chat;
    m_Chat = nullptr;
    m_Session.reset();
    std::erase(g_AllMenus, this);
    // A newer menu may already have put itself in g_Menu, and its entry must survive the end of
    // the old one.
    if (g_Menu == this) g_Menu = nullptr;
}

// Takes ownership of the session. A guest fills its table from it at once, while a host's own
// table is the source and is not overwritten here.
void CZRUIMultiplayerGame::AttachSession(std::unique_ptr<IZRMPSession> session, bool asHost) {
    m_Session = std::move(session);
    host = asHost;
    if (m_Session && !host) PullSession();
}

// Copies the session's view of the players into setup. The loop runs over player indexes, not
// screen rows: slots[i] belongs to player i, and the row showing it follows from slotorder. A
// guest takes the description first so that this order is current.
void CZRUIMultiplayerGame::PullSession() {
    if (!m_Session) return;
    if (!host) TakeSessionDescription();
    const int32_t local = m_Session->LocalIndex();
    for (int32_t i = 0; i < kGameDescSlots; ++i) {
        TZRSetupSlot& slot = setup.slots[i];
        TZRMPPlayerData d;
        if (m_Session->GetPlayerData(i, &d)) {
            // A player of the session is a human whatever its record says; only the host's own
            // table names computers and closed rows.
            slot.state = m_Session->HasPlayer(i) || i == local ? kSlotHuman : d.state;
            // The comparison needs the old slot.ready, so it has to stand before the assignment
            // below.
            if (i != local && m_Session->HasPlayer(i) && (slot.ready != 0) != (d.ready != 0))
                LogMessage("Player %d is %s", i, d.ready ? "ready" : "not ready");
            slot.ready = d.ready;
            slot.colour = d.colour;
            slot.race = d.race;
            slot.team = d.team;
            // The bonus is an index into this computer's script list, so one past its end falls
            // back to 0: with 3 scripts, 2 is kept and 3 becomes 0. While the list is still empty,
            // as before Open fills it, the value is kept unchecked.
            slot.bonus = bonusScripts.empty() || d.bonus < static_cast<int32_t>(bonusScripts.size()) ? d.bonus : 0;
            slot.name = m_Session->HasPlayer(i) ? m_Session->PlayerName(i) : std::string();
        } else if (i != local && (!host || slot.state == kSlotHuman)) {
            // A human who left; the host keeps its own computer and closed rows.
            const int32_t kept = slot.state == kSlotUnavailable ? kSlotUnavailable : kSlotOpen;
            slot = TZRSetupSlot{};
            slot.state = kept;
        }
    }
    // This loop goes by rows, since the map limits places and not player indexes. A human beyond
    // the limit keeps the state, so a player who is still connected does not vanish from the
    // table.
    if (setup.desc.maxplayers > 0)
        for (int32_t r = setup.desc.maxplayers; r < kGameDescSlots; ++r)
            if (setup.Row(r).state != kSlotHuman) setup.Row(r).state = kSlotUnavailable;
}

// Replaces the guest's description with the host's, or returns false and leaves setup as it was
// when there is none or its paths are refused. On success it also brings the row limit and
// localRow into line with the new description.
bool CZRUIMultiplayerGame::TakeSessionDescription() {
    TZRMultiGameDesc desc;
    if (!m_Session || !m_Session->GetDescription(&desc)) return false;
    // The host names the map or template and the victory script this computer opens: only
    // paths inside the game data, and a victory name without folders.
    if (!IsConfinedSetupPath(desc.mappath) || !IsConfinedSetupPath(desc.victory) ||
        desc.victory.find('/') != std::string::npos) {
        LogMessage("Refused the host's description: map %s, victory %s", desc.mappath.c_str(), desc.victory.c_str());
        return false;
    }
    // These entries are used as indexes into the slot table, so a value out of range becomes 0
    // before setup takes the description.
    for (uint8_t& order : desc.slotorder)
        if (order >= kGameDescSlots) order = 0;
    setup.desc = desc;
    ApplyMaxPlayers(&setup, setup.desc.maxplayers);
    // The host may have moved this player to another row.
    for (int32_t r = 0; r < kGameDescSlots; ++r)
        if (setup.desc.slotorder[r] == m_Session->LocalIndex()) {
            localRow = r;
            break;
        }
    return true;
}

// The one way to change a slot and tell the others. The table is written first and keeps the
// change even if sending fails, which is just logged. The session is addressed by player index,
// hence slotorder[row] and not row. In a skirmish the table is all there is to update.
void CZRUIMultiplayerGame::SetSlot(int32_t row, const TZRSetupSlot& slot) {
    if (row < 0 || row >= kGameDescSlots) return;
    setup.Row(row) = slot;
    if (!m_Session) return;
    if (ErrName e = m_Session->SetPlayerData(setup.desc.slotorder[row], DataOf(slot))) LogMessage("Slot %d not sent: %s", row, e);
}

void CZRUIMultiplayerGame::UpdateStartButton() {
    // A skirmish's Start stays enabled from Open on, and a guest has no Start to update.
    if (!host || !m_Session || started) return;
    Enable(FindChild(kSetupStart), AllSlotsReady(setup));
}

// The chat box sits on the desktop and not inside this menu, so moving the menu does not carry it
// along.
void CZRUIMultiplayerGame::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    CZRUIMenu::SetRect(rect, invalidate, moveChildren);
    PlaceChat();
}

void CZRUIMultiplayerGame::PlaceChat() {
    if (!m_Chat) return;
    const TRect16& menu = Rect();
    const TRect16& chat = m_Chat->Rect();
    // Only the position follows the menu; width and height come from the chat's present rectangle.
    // With the menu at 100, 50 the chat starts at 116, 350.
    const int16_t left = static_cast<int16_t>(menu.left + kChatLeft), top = static_cast<int16_t>(menu.top + kChatTop);
    m_Chat->SetRect(TRect16{left, top, static_cast<int16_t>(left + chat.right - chat.left), static_cast<int16_t>(top + chat.bottom - chat.top)},
                    1, 1);
}

ErrName CZRUIMultiplayerGame::LoadMenuTemplate() { return LoadLayout(kSetupMenuLayout); }

// Starts from the profile's last game, or from a default when there is no profile or its
// description can't be used.
void CZRUIMultiplayerGame::TakeStartingDescription() {
    InitGameDesc(&setup.desc);
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    if (!profile || !FillGameDesc(*profile, &setup)) {
        SetDefaultGameDesc(&setup.desc, SetupClock());
        ApplyMaxPlayers(&setup, setup.desc.maxplayers);
    }
    // Set last so that it replaces whatever seed the steps above left, and a remembered set-up
    // still gets a seed from the current time.
    setup.desc.seed = GameDescSeed(SetupClock());
}

// Builds the page in dependent steps: description and local row, then the lists, then the combos
// they fill, then this player's own slot, and last the chat box and the first refresh.
void CZRUIMultiplayerGame::Open() {
    // A skirmish's Escape goes back as Back does.
    if (!m_Session) SetEscId(kSetupBack);
    if (!m_Session) TakeStartingDescription();
    else PullSession();
    // The local player sits in row 0 unless a session's slotorder names another row.
    localRow = 0;
    if (m_Session)
        for (int32_t r = 0; r < kGameDescSlots; ++r)
            if (setup.desc.slotorder[r] == m_Session->LocalIndex()) localRow = r;
    aiProfiles = LoadAINames().profiles;
    usableProfiles = UsableAIProfiles(aiProfiles);
    computerChoices = ComputerChoices(aiProfiles);
    std::vector<TBonusScriptEntry> bonuses;
    CZRPlayerBonus::ListBonusScripts(&bonuses);
    bonusScripts.clear();
    for (const TBonusScriptEntry& b : bonuses) bonusScripts.push_back({b.name, b.path});
    const TCatalogueRows races = Rows(kRaceNames, 3, "race");
    const TCatalogueRows teams = Rows(kTeamNames, 5, "team");
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        const uint32_t base = RowBase(r);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupRace + base), races, false);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupTeam + base), teams, false);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupBonus + base), bonusScripts, false);
        // A swatch is made only where the layout has none, level with the row's ready mark. Where
        // the mark gives no top, rows are taken as 26 pixels apart: row 2 starts at 44 + 52 = 96
        // and ends at 113.
        if (!FindChild(kSetupSwatch + base)) {
            TRect16 mark{};
            if (CWindow* m = FindChild(kSetupReadyMark + base)) m->GetRect(&mark);
            const int16_t top = mark.top ? mark.top : static_cast<int16_t>(44 + r * 26);
            new CZRSetupSwatch(this, TRect16{12, top, 29, static_cast<int16_t>(top + 17)}, kSetupSwatch + base, r);
        }
    }

    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    int32_t colour = profile ? profile->color : 0;
    if (colour < 0 || colour >= kSetupColourCount) colour = 0;
    // Adding 13 modulo 12 is a step of one with wrap-round: 4 becomes 5 and 11 becomes 0. The
    // count of tries ends the loop when no colour is free.
    for (int32_t tries = 0; tries < kSetupColourCount && setup.ColourTaken(colour, localRow); ++tries)
        colour = (colour + 13) % 12;
    // A random map lets the player choose, so the profile's race is used, or 2 (Random) without a
    // profile. A fixed map prescribes the race of each row.
    int32_t race = setup.desc.randommap ? (profile ? profile->race : 2) : setup.desc.slotrace[localRow];
    race = std::clamp(race, 0, 2);
    // Works on a copy, so the finished slot is stored and sent in one SetSlot call. Ready, team
    // and bonus start from zero whatever the table held.
    TZRSetupSlot local = setup.Row(localRow);
    local.name = profile ? profile->name : std::string("Player");
    local.state = kSlotHuman;
    local.colour = colour;
    local.race = race;
    local.ready = 0;
    local.team = 0;
    local.bonus = 0;
    SetSlot(localRow, local);

    if (!m_Session) {
        // A skirmish has no address, Ready button or chat.
        for (uint32_t id : kNetworkOnly) Show(FindChild(id), false);
        Enable(FindChild(kSetupStart), true);
    } else if (host) {
        // The address is one 32-bit number whose top byte is printed first.
        const uint32_t a = m_Session->PlayerAddress(m_Session->LocalIndex());
        char dotted[32];
        std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
        if (auto* t = GetControlAs<CUITextW>(kSetupAddress)) t->SetText(dotted, 1);
        // Stays off until UpdateStartButton finds every human ready.
        Enable(FindChild(kSetupStart), false);
    } else {
        Show(FindChild(kSetupStart), false);
        Show(FindChild(kSetupSettings), false);
        // Hides the address and the nine ids after it, which a guest does not need.
        for (uint32_t id = kSetupAddress; id <= kSetupAddress + 9; ++id) Show(FindChild(id), false);
    }
    if (m_Session)
        if (auto* t = GetControlAs<CUITextW>(kSetupTitle)) t->SetText(MenuTr("Multiplayer").c_str(), 1);
    // Ready is a check button: a click flips it.
    if (CWindow* r = FindChild(kSetupReady); r && m_Session) r->ModifyStyle(BS_TOGGLE, 0, 0);
    // Moves the description beside the chat. With a line height of 20, the 85 pixels hold 4 whole
    // lines, so the box ends 79 pixels below its top.
    if (m_Session)
        if (auto* d = GetControlAs<CUITextW>(kSetupDescription)) {
            // The smaller box beside the chat: the text wraps at its new width and its bar
            // follows it, so every line of the description can be read.
            const TRect16& m = Rect();
            CWindow* bar = FindChild(kSetupDescriptionBar);
            const int16_t barWidth = bar ? static_cast<int16_t>(bar->Rect().right - bar->Rect().left + 1) : int16_t{0};
            const int16_t left = static_cast<int16_t>(m.left + kNetDescription.left), top = static_cast<int16_t>(m.top + kNetDescription.top);
            const int16_t right = static_cast<int16_t>(m.left + kNetDescription.right);
            // Whole lines only: a half line at the bottom would look cut off.
            const int32_t lines = std::max<int32_t>(1, (kNetDescription.bottom - kNetDescription.top + 1) / std::max<int32_t>(1, d->LineHeight()));
            const int16_t bottom = static_cast<int16_t>(top + lines * std::max<int32_t>(1, d->LineHeight()) - 1);
            // Leaves two pixels between text and bar. With a bar 16 wide and right at 624, the
            // text ends at 606, the bar covers 609 to 624, and the text wraps at 606 - 424 + 1 =
            // 183.
            const int16_t textRight = static_cast<int16_t>(right - barWidth - 2);
            d->SetRect(TRect16{left, top, textRight, bottom}, 1, 1);
            d->SetWrapWidth(textRight - left + 1);
            if (bar) bar->SetRect(TRect16{static_cast<int16_t>(right - barWidth + 1), top, right, bottom}, 1, 1);
        }
    // RefreshSlot does nothing before this is set, so it must come before RefreshDescription
    // below.
    opened = true;
    // The chat box comes first: a guest without the map is told there at once.
    if (m_Session) {
        // The chat gets a plain pointer; the session still belongs to this menu.
        m_Chat = new CZRUIMPChat(this, m_Session.get());
        m_Chat->Open();
        m_Chat->ModifyStyle(WS_VISIBLE, 0, 1);
        PlaceChat();
    }
    RefreshDescription();
    CZRUIMenu::Open();
    // Opening shows every control of the page: the description's bar again shows only when the
    // text is longer than its place.
    if (CUITextW* t = GetControlAs<CUITextW>(kSetupDescription)) t->UpdateScrollBars(1);
    UpdateStartButton();
    LogMessage("%s set-up: %s", !m_Session ? "Skirmish" : host ? "Network host" : "Network guest", setup.desc.mappath.c_str());
}

// Callers often pass setup.desc itself after editing it in place. The check value is computed
// after the copy, so any edit has to go through here before the session sees it. A skirmish or a
// guest updates just its own table.
void CZRUIMultiplayerGame::SendDescription(const TZRMultiGameDesc& desc) {
    setup.desc = desc;
    setup.desc.check = ComputeGameDescCheck(setup.desc);
    if (m_Session && host)
        if (ErrName e = m_Session->SetDescription(setup.desc)) LogMessage("Description not sent: %s", e);
}

void CZRUIMultiplayerGame::RefreshDescription() {
    if (m_Session && !host) TakeSessionDescription();
    // The line break is put in front only when there is earlier text. AppendLine compares from the
    // second character on, so the message with and without the break counts as the same, and
    // repeated refreshes do not stack it at the end of the chat.
    if (m_Chat && !setup.desc.randommap && !FileExists((setup.desc.mappath + ".bfhp").c_str()))
        m_Chat->AppendLine((m_Chat->Conversation().empty() ? "" : "\n") + MissingMapText(setup.desc.mappath), false);
    if (CUITextW* t = GetControlAs<CUITextW>(kSetupDescription)) t->SetText(FormatGameDescText(setup.desc).c_str(), 1);
    // The lists come before the slots, because RefreshSlot enables a type combo according to the
    // number of items in its list.
    RefreshPlayerTypeLists();
    RefreshAllSlots();
}

// Fills the type combo of each row. A computer row offers profile and difficulty choices; any
// other row offers the humans in the other rows, with whom the host can swap it.
void CZRUIMultiplayerGame::RefreshPlayerTypeLists() {
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        CUIComboBox* combo = GetControlAs<CUIComboBox>(kSetupPlayerType + RowBase(r));
        if (!combo) continue;
        TCatalogueRows rows;
        const TZRSetupSlot& slot = setup.Row(r);
        int32_t selected = -1;
        if (slot.state == kSlotComputer) {
            for (size_t i = 0; i < computerChoices.size(); ++i) {
                const TComputerChoice& c = computerChoices[i];
                rows.push_back({c.label, std::to_string(c.profile)});
                // Both values must match the row's description. If no choice does, selected stays
                // -1 and the combo shows no selection.
                if (c.profile == setup.desc.aiprofile[r] && c.difficulty == setup.desc.aidifficulty[r])
                    selected = static_cast<int32_t>(i);
            }
        } else {
            for (int32_t o = 0; o < kGameDescSlots; ++o)
                if (o != r && setup.Row(o).state == kSlotHuman) rows.push_back({setup.Row(o).name, std::to_string(o)});
        }
        // Rebuilding a list posts a notification per row: only lists that changed are rebuilt.
        if (m_TypeRows[r] != rows || !m_TypeRowsValid[r]) {
            FillCatalogueCombo(combo, rows, false);
            m_TypeRows[r] = rows;
            // Tells a list that was filled with no rows from one never filled; both would compare
            // equal to an empty new list.
            m_TypeRowsValid[r] = true;
        }
        Select(combo, selected);
    }
}

// Brings one row's controls into line with its slot: hidden for a row the map lacks, reduced to
// type and open/close for an empty one, complete for a human or computer.
void CZRUIMultiplayerGame::RefreshSlot(int32_t r) {
    if (!opened || r < 0 || r >= kGameDescSlots) return;
    const uint32_t base = RowBase(r);
    const TZRSetupSlot& slot = setup.Row(r);
    CWindow* swatch = FindChild(kSetupSwatch + base);
    CWindow* mark = FindChild(kSetupReadyMark + base);
    auto* type = GetControlAs<CUIComboBox>(kSetupPlayerType + base);
    auto* openClose = ZrCast<CUIButton>(static_cast<CObject*>(FindChild(kSetupOpenClose + base)));
    CWindow* race = FindChild(kSetupRace + base);
    CWindow* team = FindChild(kSetupTeam + base);
    CWindow* bonus = FindChild(kSetupBonus + base);
    const bool isLocal = r == localRow;
    if (openClose) openClose->SetToggleState(OpenCloseImage(slot.state, isLocal), 1);
    if (slot.state == kSlotUnavailable || r >= std::max<int32_t>(setup.desc.maxplayers, 1)) {
        for (CWindow* w : {swatch, mark, static_cast<CWindow*>(type), static_cast<CWindow*>(openClose), race, team, bonus})
            Show(w, false);
        return;
    }
    Show(type, true);
    Show(openClose, true);
    if (slot.state == kSlotOpen || slot.state == kSlotClosed) {
        for (CWindow* w : {swatch, mark, race, team, bonus}) Show(w, false);
        Select(type, -1);
        SetEditText(type, MenuTr("Empty"));
        // Being ready locks the host's rows too, so players can't be let in or shut out until
        // Ready is taken back.
        Enable(openClose, host && !ready);
        Enable(type, false);
        return;
    }
    for (CWindow* w : {swatch, mark, race, team, bonus}) Show(w, true);
    if (auto* s = ZrCast<CUIBkgnd>(static_cast<CObject*>(swatch))) {
        const uint32_t rgb = GetPlayerColor(std::clamp(slot.colour, 0, kSetupColourCount - 1));
        // The packed colour holds its first component in the lowest byte: 0x112233 gives 0x33,
        // 0x22, 0x11.
        const TColor fill{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
        s->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    }
    const bool network = m_Session != nullptr;
    // A player edits the own row, and the host also the computers' rows. Ready and a started game
    // lock both.
    const bool editable = (isLocal || (host && slot.state == kSlotComputer)) && !ready && !started;
    Enable(swatch, editable);
    // CZRSetupSwatch tests this style before it posts a click.
    if (swatch) swatch->ModifyStyle(editable ? 0u : uint32_t{WS_INACTIVE}, editable ? uint32_t{WS_INACTIVE} : 0u, 0);
    if (auto* m = ZrCast<CUIButton>(static_cast<CObject*>(mark))) m->SetToggleState(slot.ready, 1);
    Select(GetControlAs<CUIComboBox>(kSetupRace + base), std::clamp(slot.race, 0, 2));
    Select(GetControlAs<CUIComboBox>(kSetupTeam + base), std::clamp(slot.team, 0, 4));
    // The no-bonus rule counts in network games alone. It shows entry 0 and locks the combo, but
    // leaves slot.bonus as it is.
    const bool noBonus = network && setup.desc.nobonus;
    Select(GetControlAs<CUIComboBox>(kSetupBonus + base), noBonus ? 0 : std::max(slot.bonus, 0));
    // On a fixed map the race comes from slotrace, so it can't be chosen.
    Enable(race, editable && setup.desc.randommap);
    Enable(team, editable);
    Enable(bonus, editable && !noBonus);
    if (slot.state == kSlotHuman) {
        Select(type, -1);
        SetEditText(type, slot.name);
    }
    // A computer's type is for the host to change. On another human's row the combo swaps places,
    // so it also needs at least one name in its list.
    Enable(type, !ready && (slot.state == kSlotComputer ? host : (host && !isLocal && type && type->List() && type->List()->ItemCount())));
    Enable(openClose, host && !isLocal && !ready);
}

void CZRUIMultiplayerGame::RefreshAllSlots() {
    for (int32_t r = 0; r < kGameDescSlots; ++r) RefreshSlot(r);
}

// Keeps the local colour, race and description for the next set-up. It runs when the countdown
// ends and on Back; without a profile nothing is kept.
void CZRUIMultiplayerGame::StoreInProfile() {
    CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    if (!profile) return;
    const TZRSetupSlot& local = setup.Row(localRow);
    profile->color = std::clamp(local.colour, 0, kSetupColourCount - 1);
    profile->race = std::clamp(local.race, 0, 2);
    TakeGameDesc(setup, profile);
    if (ErrName e = profile->Write()) LogMessage("Could not save the profile: %s", e);
}

// Turns the table into game settings and hands them to the frame. Returns false when the map file
// is missing, with a message box, or when the settings can't be built, with a switch to the main
// menu.
bool CZRUIMultiplayerGame::BeginGame() {
    CZRUIMenuFrame* frame = GetMenuFrame();
    if (!setup.desc.randommap && !FileExists((setup.desc.mappath + ".bfhp").c_str())) {
        // Set although no game begins: it stops the controls behind the message and makes a
        // repeated start event do nothing.
        started = true;
        ShowOkMessage(this, MissingMapText(setup.desc.mappath));
        return false;
    }
    uint32_t addresses[kGameDescSlots] = {};
    // Addresses are stored by row but asked for by player index. Rows without a human stay 0.
    if (m_Session)
        for (int32_t r = 0; r < kGameDescSlots; ++r)
            if (setup.Row(r).state == kSlotHuman) addresses[r] = m_Session->PlayerAddress(setup.desc.slotorder[r]);
    std::unique_ptr<TZRBasicGameSettings> settings;
    if (ErrName e = BuildMultiGameSettings(setup, localRow, aiProfiles, &settings, m_Session ? addresses : nullptr)) {
        LogMessage("Could not make the game's settings for %s: %s", setup.desc.mappath.c_str(), e);
        if (frame) frame->SwitchMenu(new CZRUIMainMenu());
        return false;
    }
    for (int32_t p = 0; p < kGameDescSlots; ++p) {
        const CZRPlayerData& rec = settings->playerdata[p];
        if (!rec.real) continue;
        if (rec.control == 1)
            LogMessage("Skirmish player %d: %s, computer %s, difficulty %d", p + 1, rec.name.c_str(), rec.aiscript.c_str(),
                       rec.difficulty);
        else
            LogMessage("Skirmish player %d: %s, human", p + 1, rec.name.c_str());
    }
    GetShell().editorMode = false;
    started = true;
    // The game plays over the lockstep transport under the session's key.
    SetStartedNetworkKey(m_Session ? m_Session->LockstepKey() : std::string());
    // Ownership passes to the frame here, so the log loop has to read the settings before this
    // line.
    if (frame) frame->SetGameChosen(std::move(settings));
    return true;
}

// One step of the countdown. Starting from 3, the first tick leaves 2 and sends the start, the
// second leaves 1 and sends it again, and the third reaches 0 and begins the game here. Guests act
// on the first start event and ignore repeats through started.
void CZRUIMultiplayerGame::OnStartTick() {
    // A tick that arrives with no countdown running is ignored.
    if (countdown <= 0) return;
    if (--countdown > 0) {
        if (m_Session && host)
            if (ErrName e = m_Session->StartGame()) LogMessage("Start not sent: %s", e);
        PostEvent(this, kSetupStartTick, 0, 0, kSetupTickDelay);
        return;
    }
    StoreInProfile();
    BeginGame();
}

// Applies a combo choice to the table: a computer's profile and difficulty, a swap of two humans'
// rows, or a race, team or bonus. The first two belong to the description and go out by
// SendDescription; the last goes out as a player record by SetSlot.
void CZRUIMultiplayerGame::OnRowChange(int32_t r, uint32_t control, CUIComboBox* combo) {
    const int32_t selected = combo->GetSelection();
    TZRSetupSlot& slot = setup.Row(r);
    if (control == kSetupPlayerType) {
        if (slot.state == kSlotComputer) {
            if (!host || selected < 0 || static_cast<size_t>(selected) >= computerChoices.size()) return;
            // Relies on computerChoices listing difficulties 0, 1 and 2 in turn for each profile:
            // choice 7 is difficulty 7 % 3 = 1. RefreshPlayerTypeLists finds the selection again
            // by this value and the profile.
            setup.desc.aidifficulty[r] = static_cast<uint8_t>(selected % 3);
            setup.desc.aiprofile[r] = static_cast<uint8_t>(computerChoices[static_cast<size_t>(selected)].profile);
            SendDescription(setup.desc);
            return;
        }
        if (!host) return;
        // Turns the list position into a row by counting the humans other than r. With humans in
        // rows 0, 2 and 3 and r = 2, position 1 skips row 0 and yields row 3. No match gives -1
        // and leaves everything unchanged.
        const int32_t other = SelectedCatalogueRow(combo) >= 0 ? [&] {
            int32_t n = 0;
            for (int32_t o = 0; o < kGameDescSlots; ++o)
                if (o != r && setup.Row(o).state == kSlotHuman && n++ == SelectedCatalogueRow(combo)) return o;
            return -1;
        }() : -1;
        if (other < 0) return;
        // On a fixed map the race belongs to the place, so each player takes the race of the row
        // it is moving to. This must precede the swap, after which Row(r) would mean the other
        // player.
        if (!setup.desc.randommap) {
            setup.Row(r).race = setup.desc.slotrace[other];
            setup.Row(other).race = setup.desc.slotrace[r];
        }
        std::swap(setup.desc.slotorder[r], setup.desc.slotorder[other]);
        // The local player moves with the swap, and localRow must follow for the own row to stay
        // editable.
        if (localRow == r) localRow = other;
        else if (localRow == other) localRow = r;
        SendDescription(setup.desc);
        RefreshDescription();
        return;
    }
    // Only the own row or, for the host, a computer's row passes. An empty selection, as after
    // Select(combo, -1), is ignored.
    if (selected < 0 || (r != localRow && !(host && slot.state == kSlotComputer))) return;
    TZRSetupSlot changed = slot;
    if (control == kSetupRace) changed.race = selected;
    if (control == kSetupTeam) changed.team = selected;
    if (control == kSetupBonus) changed.bonus = selected;
    SetSlot(r, changed);
    RefreshSlot(r);
}

// Handles the menu's own posted events first, then combo changes and clicks from its direct
// children; the rest goes to the base menu.
intptr_t CZRUIMultiplayerGame::OnEvent(TEvent* event) {
    CWindow* source = static_cast<CWindow*>(event->source);
    if (event->code == kSetupStartTick) {
        OnStartTick();
        return 0;
    }
    if (event->code == kSettingsClosed) {
        // Deletes the dialog only once it has no owner; one still tied to a menu is left to that
        // menu's destructor.
        if (CZRUIGameSettings* d = GetGameSettingsDialog(); d && !d->Owner()) delete d;
        return 0;
    }
    if (event->code == kSetupLeaveNotice) {
        OnLeaveNotice();
        return 0;
    }
    if (event->code == kSetupSwatchClick) {
        const int32_t r = static_cast<int32_t>(event->p1);
        // The click was posted, so the row or the ready state may have changed since the swatch
        // accepted it; the right to edit is tested again here.
        if (r >= 0 && r < kGameDescSlots && !started && !ready && (r == localRow || (host && setup.Row(r).state == kSlotComputer))) {
            TZRSetupSlot slot = setup.Row(r);
            slot.colour = StepColour(setup, r, slot.colour, static_cast<int32_t>(event->p2));
            SetSlot(r, slot);
            RefreshSlot(r);
        }
        return 0;
    }
    // Once started is set, events from the page's own controls no longer match here, so clicks and
    // selections change nothing in the table.
    const bool ours = source && source->Parent() == this && !started;
    if (event->code == CBN_SELCHANGE && ours) {
        const uint32_t id = source->GetId();
        // Ids of row 0 already lie one step up, hence the minus one. The id kSetupRace + 2 *
        // kSetupRowStep divides to 3, so r is 2 and control comes back as kSetupRace. An id below
        // one step gives r = -1, which the range test rejects.
        const int32_t r = static_cast<int32_t>(id / kSetupRowStep) - 1;
        const uint32_t control = id - static_cast<uint32_t>(r) * kSetupRowStep;
        auto* combo = ZrCast<CUIComboBox>(static_cast<CObject*>(source));
        if (combo && r >= 0 && r < kGameDescSlots &&
            (control == kSetupPlayerType || control == kSetupRace || control == kSetupTeam || control == kSetupBonus))
            OnRowChange(r, control, combo);
        return 0;
    }
    if (event->code == BN_CLICK && ours && !source->HasStyle(WS_DISABLED)) {
        const uint32_t id = source->GetId();
        CZRUIMenuFrame* frame = GetMenuFrame();
        if (id == kSetupStart && host) {
            LogMessage("Start: the countdown begins");
            for (uint32_t b : {kSetupStart, kSetupReady, kSetupBack, kSetupSettings}) Enable(FindChild(b), false);
            countdown = kSetupCountdown;
            // The first tick comes without delay; OnStartTick posts the later ones with
            // kSetupTickDelay.
            PostEvent(this, kSetupStartTick, 0, 0, 0);
            return 0;
        }
        if (id == kSetupBack) {
            StoreInProfile();
            // A host ends its session; a guest goes back to the lobby (its session goes with the menu).
            if (m_Session && host) m_Session.reset();
            if (frame) frame->SwitchMenu(m_Session ? static_cast<CZRUIMenu*>(new CZRUIMultiplayerLobby()) : new CZRUIMainMenu());
            return 0;
        }
        if (id == kSetupReady) {
            auto* b = ZrCast<CUIButton>(static_cast<CObject*>(source));
            OnReady(b && b->ToggleState() != 0);
            return 0;
        }
        // The ready mark in the own row works as a second Ready button. The remainder picks the
        // kind of control and the quotient the row; the large button is then set to match, so the
        // two show the same state.
        if (id >= kSetupRowStep && id < kSetupRowStep * (kGameDescSlots + 1) && id % kSetupRowStep == kSetupReadyMark - kSetupRowStep &&
            static_cast<int32_t>(id / kSetupRowStep) - 1 == localRow && m_Session) {
            auto* mark = ZrCast<CUIButton>(static_cast<CObject*>(source));
            const bool checked = mark && mark->ToggleState() != 0;
            if (auto* b = ZrCast<CUIButton>(static_cast<CObject*>(FindChild(kSetupReady)))) b->SetToggleState(checked, 1);
            OnReady(checked);
            return 0;
        }
        if (id == kSetupSettings && host) {
            OpenGameSettingsFor(this);
            return 0;
        }
        if (id >= kSetupRowStep && id < kSetupRowStep * (kGameDescSlots + 1) && id % kSetupRowStep == kSetupOpenClose - kSetupRowStep &&
            host) {
            const int32_t r = static_cast<int32_t>(id / kSetupRowStep) - 1;
            if (ready || r == localRow || r < 0 || r >= kGameDescSlots) return 0;
            bool changed = false;
            const int32_t state = setup.Row(r).state;
            // In a network game an occupied row closes in one click, and a human in it is dropped
            // from the session first. Open and closed rows, and any row of a skirmish, go through
            // ToggleSlot.
            if (m_Session && (state == kSlotComputer || state == kSlotHuman)) {
                if (state == kSlotHuman)
                    if (ErrName e = m_Session->DropPlayer(setup.desc.slotorder[r])) LogMessage("Could not drop the player: %s", e);
                TZRSetupSlot closed;
                closed.state = kSlotClosed;
                setup.Row(r) = closed;
                changed = true;
            } else {
                changed = ToggleSlot(&setup, r, localRow, SetupClock(), usableProfiles);
            }
            if (changed) {
                // The row already holds the new state; this call is there to send the record to
                // the session.
                SetSlot(r, setup.Row(r));
                SendDescription(setup.desc);
                RefreshPlayerTypeLists();
                RefreshSlot(r);
                UpdateStartButton();
            }
            return 0;
        }
    }
    return CZRUIMenu::OnEvent(event);
}

// Stores and sends the local ready state. All rows are redrawn, since ready also locks the type
// and open/close controls of the other rows.
void CZRUIMultiplayerGame::OnReady(bool checked) {
    if (started) return;
    ready = checked;
    LogMessage("%s", ready ? "Ready" : "Not ready");
    TZRSetupSlot local = setup.Row(localRow);
    local.ready = checked ? 1 : 0;
    SetSlot(localRow, local);
    if (host) Enable(FindChild(kSetupSettings), !ready);
    UpdateStartButton();
    RefreshAllSlots();
}

void CZRUIMultiplayerGame::OnLeaveNotice() {
    if (started) return;
    // Keeps a second notice from opening another box, and blocks the page behind this one.
    started = true;
    // Copied into the callback by value, so choosing the next menu does not touch this menu or its
    // session later.
    const bool network = m_Session != nullptr;
    LogMessage("%s", kicked ? "Kicked from the game" : "The game was cancelled by the host");
    ShowOkMessage(this, MenuTr(kicked ? "You were kicked from the game" : "The game was canceled by the host"), [network]() -> CZRUIMenu* {
        if (network) return new CZRUIMultiplayerLobby();
        return new CZRUIMainMenu();
    });
}

void CZRUIMultiplayerGame::OnSessionEvent(int32_t code, intptr_t a, intptr_t b) {
    if (!m_Session) return;
    const int32_t local = m_Session->LocalIndex();
    if (code != kSessionData) LogMessage("Session event %d (%d, %d)", code, static_cast<int32_t>(a), static_cast<int32_t>(b));
    switch (code) {
    case kSessionPlayerJoined:
        // A host does not let a player into a row it closed, gave to a computer or the map lacks.
        if (host && a >= 0 && a < kGameDescSlots && a != local) {
            // The event names a player index, while the host closes rows. After a swap they
            // differ: with slotorder 0, 2, 1 player 2 sits in row 1.
            const int32_t row = setup.RowOfSlot(static_cast<int32_t>(a));
            const int32_t state = setup.Row(row).state;
            if (state == kSlotClosed || state == kSlotComputer || state == kSlotUnavailable ||
                (setup.desc.maxplayers > 0 && row >= setup.desc.maxplayers)) {
                LogMessage("Player %d refused: row %d is not open", static_cast<int32_t>(a), row);
                if (ErrName e = m_Session->DropPlayer(static_cast<int32_t>(a))) LogMessage("Could not drop the player: %s", e);
                // Leaves before the pull, so the refused player never enters the table.
                break;
            }
        }
        if (m_Session->HasPlayer(static_cast<int32_t>(a)))
            LogMessage("Player %d joined: %s", static_cast<int32_t>(a), m_Session->PlayerName(static_cast<int32_t>(a)).c_str());
        [[fallthrough]];
    case kSessionPlayerChanged:
    case kSessionSlotFree:
    case kSessionSlotTaken:
        PullSession();
        RefreshPlayerTypeLists();
        RefreshAllSlots();
        UpdateStartButton();
        break;
    case kSessionHostLost:
        // The delay gives a kSessionPlayerDropped naming this player time to set kicked, which
        // changes the text of the notice.
        PostEvent(this, kSetupLeaveNotice, 0, 0, kSetupLeaveDelay);
        break;
    case kSessionPlayerDropped:
        if (static_cast<int32_t>(b) == local) kicked = true;
        PullSession();
        RefreshPlayerTypeLists();
        RefreshAllSlots();
        UpdateStartButton();
        break;
    case kSessionData: {
        const char* text = reinterpret_cast<const char*>(b);
        if (!m_Chat || !text) break;
        const int32_t sender = static_cast<int32_t>(a);
        const std::string name = m_Session->HasPlayer(sender) ? m_Session->PlayerName(sender) : std::string("?");
        // The text is cut to 256 bytes, the same limit as the chat's own input, before the
        // sender's name goes in front. A sender the session does not know is shown as "?".
        const std::string body = name + ": " + std::string(text).substr(0, kChatInputBytes);
        m_Chat->AppendLine((m_Chat->Conversation().empty() ? "" : "\n") + body, false);
        LogMessage("Chat: %s", body.c_str());
        break;
    }
    case kSessionListComplete: {
        // The pull comes first so that the colour search sees the players who are already there.
        // The new colour then goes out through SetSlot.
        PullSession();
        TZRSetupSlot slot = setup.Row(localRow);
        const int32_t colour = NextFreeColour(setup, slot.colour);
        if (colour != slot.colour) {
            slot.colour = colour;
            SetSlot(localRow, slot);
        }
        RefreshPlayerTypeLists();
        RefreshAllSlots();
        UpdateStartButton();
        break;
    }
    case kSessionRecordChanged:
        // The host writes the description itself, so only a guest has something new to read.
        if (!host) RefreshDescription();
        break;
    case kSessionStart:
        if (!host && !started) LogMessage("The host starts the game");
        // A guest starts at once, without a countdown of its own. BeginGame sets started when it
        // opens the game or reports a missing map, and repeated start events then do nothing.
        if (!host && !started) BeginGame();
        break;
    default:
        break;
    }
}
