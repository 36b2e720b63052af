/*
 * Puts one item per player slot into two explorer branches and runs the property pages those items
 * open. The player page edits the set-up in the document and pushes it into the world's record;
 * the diplomacy page edits the records and copies them back into the set-ups, so both stores agree
 * after either write. Controls hold pending edits until WriteDocument runs. Both writes end by
 * refreshing the map, because player colours show there.
 */
#include "editor/documents/players_pages.h"

#include "editor/documents/page_controls.h"
#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/edit_game.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "menus/setup_catalogues.h"
#include "session/player_data.h"
#include "session/presentation.h"
#include "view/palette_shader_cache.h"

#include <cstdio>
#include <cstring>

const char kPlayerLayout[] = "EditorIni/AdvPlayer.ini";
const char kDiplomacyLayout[] = "EditorIni/AdvDiplomacy.ini";
// Both pages mark their edits under this name and reread their controls when it is reported, so an
// edit on one page reaches the other.
const char kPlayersSection[] = "Players";

namespace players_pages_detail {

// These also start the paths by which the player page renames items, such as "players/Player 2",
// so the branches must be registered under the same names.
constexpr char kPlayersBranch[] = "players";
constexpr char kDiplomacyBranch[] = "playersdiplomacy";
// Controls that only a scenario's player page shows.
constexpr uint32_t kScenarioOnly[] = {kIdPlayerTakeViewCentre, kIdPlayerShowStart, kIdPlayerStartText, 0x1007, 0x1008,
                                      0x1009, 0x100A};

// Without a language list or a main table the key itself is shown, so the keys have to be readable
// English.
const char* PlainTr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, nullptr) : key;
}

// Counts from 0, unlike the visible text: slot 2 has the key "Player 2", but without a name it is
// shown as "Player 3". The key ends the item's path, so it must not follow the player's name.
std::string SlotKey(int32_t slot) { return "Player " + std::to_string(slot); }

void Show(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
// The style bit means disabled, so enabling puts it among the bits to clear, the reverse of Show.
void Enable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

void Paint(CWindow* w, int32_t color15) {
    auto* box = ZrCast<CUIBkgnd>(static_cast<CObject*>(w));
    if (!box) return;
    const TColor c = Color15ToView(color15);
    box->SetColors(&c, nullptr, nullptr, nullptr, nullptr);
    box->Invalidate(nullptr, 0);
}

// All four edges count as inside. A hidden control is never hit, so rows hidden for a smaller
// document take no presses.
bool Inside(CWindow* w, TPoint16 p) {
    if (!w || !(w->GetStyle() & WS_VISIBLE)) return false;
    TRect16 r{};
    w->GetRect(&r);
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// After a change of colours or set-ups: pictures are shaded again and the map redrawn.
void RefreshMapColours() {
    // The cache is emptied before the redraw; otherwise pictures shaded with the old colours could
    // be used again.
    if (CZREditGame* game = GetEditGame())
        if (auto* cache = dynamic_cast<CZRPaletteShaderCache*>(game->MapScope().shaderCache.get())) cache->Clear();
    if (CZRMap* map = GetWorld().GetMap()) RebuildVisibleDecors(*map);
    GetPresentation().PaintView();
}

// The world's own record of the player, as distinct from the document's set-up that GetPlayerSetup
// returns.
CZRPlayer* Record(int32_t slot) { return GetWorld().State().GetPlayer(slot); }


}  // namespace players_pages_detail

using namespace players_pages_detail;
using namespace page_controls;

// ---- helpers ----

int32_t DocumentPlayerSlots() {
    // An adventure has all kGamePlayerCount slots; any other document has 8, and so does the case
    // of no game at all.
    CZREditGame* game = GetEditGame();
    return game && game->adventure ? kGamePlayerCount : 8;
}

// Wraps in both directions. C++ keeps the sign in a remainder, so with N choices a step of -1 from
// 0 gives -1, and adding N before the second remainder turns that into N - 1.
int32_t StepColorChoice(int32_t k, int32_t step) {
    return ((k + step) % kPlayerColorChoices + kPlayerColorChoices) % kPlayerColorChoices;
}

int32_t PlayerChoiceColor15(int32_t k) { return PlayerColorTo15(GetPlayerColor(StepColorChoice(k, 0))); }

// The first match wins, and a colour that is not among the choices comes back as choice 0.
int32_t ColorChoiceOf(int32_t color15) {
    for (int32_t k = 0; k < kPlayerColorChoices; ++k)
        if (PlayerChoiceColor15(k) == color15) return k;
    return 0;
}

TColor Color15ToView(int32_t c) {
    TColor out;
    out.red = static_cast<uint8_t>(((c >> 10) & 0x1F) * 255 / 31);
    out.green = static_cast<uint8_t>(((c >> 5) & 0x1F) * 255 / 31);
    out.blue = static_cast<uint8_t>((c & 0x1F) * 255 / 31);
    return out;
}

// Keeps the rule that view, support and control need an alliance. From 0, pressing support gives
// support and allied; pressing allied after that clears both. Switching off view, support or
// control alone leaves the alliance in place. Columns without a relation bit return the word
// unchanged.
uint32_t PressRelationColumn(uint32_t flags, uint32_t column) {
    switch (column) {
        case kDiplomacyAllied:
            if (flags & kRelationAllied)
                return flags & ~(kRelationAllied | kRelationSupport | kRelationSharedView | kRelationSharedControl);
            return flags | kRelationAllied;
        case kDiplomacyView:
        case kDiplomacySupport:
        case kDiplomacyControl: {
            const uint32_t bit = column == kDiplomacyView      ? kRelationSharedView
                                 : column == kDiplomacySupport ? kRelationSupport
                                                               : kRelationSharedControl;
            if (flags & bit) return flags & ~bit;
            return flags | bit | kRelationAllied;
        }
        default:
            return flags;
    }
}

// Slots count from 0 but are shown from 1, so slot 0 without a name reads "Player 1", translated
// if there is a text table.
std::string PlayerSlotText(int32_t slot, const std::string& name) {
    if (!name.empty()) return name;
    CTextTable* texts = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    char buffer[128];
    const TTextParam number(slot + 1);
    if (texts) return texts->Translatef(buffer, sizeof buffer, "Player %d1", &number, 1);
    return "Player " + std::to_string(slot + 1);
}

// ---- items and branches ----

CUIAdvPlayerBrowseable::CUIAdvPlayerBrowseable(int32_t slot, const std::string& text)
    : CUIAdvBrowseable(text.c_str(), kPlayerLayout, SlotKey(slot).c_str(), true), m_Slot(slot) {}

CUIAdvPropertyPage* CUIAdvPlayerBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvPlayerPage(holder, this, m_Slot);
}

// The branch is kept so that an open page can reach the items of the other players when ShowPlayer
// changes to one of them.
CUIAdvDiplomacyBrowseable::CUIAdvDiplomacyBrowseable(int32_t slot, const std::string& text, CUIAdvBrowseable* branch)
    : CUIAdvBrowseable(text.c_str(), kDiplomacyLayout, SlotKey(slot).c_str(), true), m_Slot(slot), m_Branch(branch) {}

CUIAdvPropertyPage* CUIAdvDiplomacyBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvDiplomacyPage(holder, this, m_Slot);
}

namespace players_pages_detail {
// Takes the name from the document's set-up, not from the world's record; without a game or a
// set-up the numbered text is used.
std::string SlotName(int32_t slot) {
    CZREditGame* game = GetEditGame();
    CZRPlayerData* setup = game ? game->GetPlayerSetup(slot) : nullptr;
    return PlayerSlotText(slot, setup ? setup->name : std::string());
}
}  // namespace players_pages_detail

void BuildPlayersBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBrowseable("Players", "", kPlayersBranch));
    browser->AddItem(branch, parent, kAddFirstChild);
    // Each item is added as the first child, so counting down leaves slot 0 at the top and the
    // slots in rising order.
    for (int32_t slot = DocumentPlayerSlots() - 1; slot >= 0; --slot)
        browser->AddItem(RegisterTreeItem(new CUIAdvPlayerBrowseable(slot, SlotName(slot))), branch, kAddFirstChild);
}

void BuildDiplomacyBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBrowseable("Players diplomacy", "", kDiplomacyBranch));
    browser->AddItem(branch, parent, kAddFirstChild);
    // The rising order matters here: ShowPlayer finds the item of slot k by taking k steps from
    // the branch's first child.
    for (int32_t slot = DocumentPlayerSlots() - 1; slot >= 0; --slot)
        browser->AddItem(RegisterTreeItem(new CUIAdvDiplomacyBrowseable(slot, SlotName(slot), branch)), branch,
                         kAddFirstChild);
}

// Only registers the builders; no tree item is made until one of them is called.
void InstallPlayersPages() {
    SetBranchBuilder(TExplorerBranch::Players, &BuildPlayersBranch);
    SetBranchBuilder(TExplorerBranch::PlayersDiplomacy, &BuildDiplomacyBranch);
}

// ---- the player page ----

CUIAdvPlayerPage::CUIAdvPlayerPage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t slot)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Slot(slot) {}

// Rows must stand in the order of the stored values, because ReadDocument selects a row by the
// race or control number itself. The lists are filled before the base class opens the panel, so
// that later selections find their rows.
ErrName CUIAdvPlayerPage::OpenPanel() {
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdPlayerRace),
                       TCatalogueRows{{PlainTr("Gaul"), "0"}, {PlainTr("Roman"), "1"}}, false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdPlayerControl),
                       TCatalogueRows{{PlainTr("Human"), "0"},
                        {PlainTr("Computer"), "1"},
                        {PlainTr("Both"), "2"},
                        {PlainTr("Rescue"), "3"},
                        {PlainTr("Disabled"), "4"}},
                       false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdPlayerAI), TCatalogueRows{{PlainTr("None"), ""}}, false);
    return CUIAdvPropertyPage::OpenPanel();
}

void CUIAdvPlayerPage::OnSectionChanged(const std::string& section) {
    if (section == kPlayersSection) ReadDocument();
}

// An adventure hides the scenario controls and stops there. Otherwise the control kind decides:
// Human enables the race, Computer the AI list, Both enables the two, and Rescue, Disabled or no
// selection (-1) leaves both disabled.
void CUIAdvPlayerPage::UpdateControlStates() {
    CZREditGame* game = GetEditGame();
    if (game && game->adventure) {
        Show(FindChild(kIdPlayerRace), false);
        Show(FindChild(kIdPlayerControl), false);
        for (uint32_t id : kScenarioOnly) Show(FindChild(id), false);
        return;
    }
    auto* control = GetControlAs<CUIComboBox>(kIdPlayerControl);
    const int32_t kind = control ? control->GetSelection() : -1;
    Enable(FindChild(kIdPlayerRace), kind == kPlayerHuman || kind == kPlayerBoth);
    Enable(FindChild(kIdPlayerAI), kind == kPlayerComputer || kind == kPlayerBoth);
}

void CUIAdvPlayerPage::ReadDocument() {
    CZREditGame* game = GetEditGame();
    if (CZRPlayerData* setup = game ? game->GetPlayerSetup(m_Slot) : nullptr) {
        m_Color = setup->color;
        Paint(FindChild(kIdPlayerColor), m_Color);
        if (auto* name = GetControlAs<CUITextW>(kIdPlayerName)) name->SetText(setup->name.c_str(), 1);
        // Any value other than Roman is changed to Gaul in the set-up itself, so the list of two
        // rows has a row to select.
        if (setup->race != kRaceRoman) setup->race = kRaceGaul;
        if (auto* race = GetControlAs<CUIComboBox>(kIdPlayerRace)) race->SetSelection(setup->race, 0);
        if (auto* control = GetControlAs<CUIComboBox>(kIdPlayerControl)) control->SetSelection(setup->control, 0);
        m_StartX = setup->startx;
        m_StartY = setup->starty;
        ShowStart();
    }
    // Comes after the selections, because the enabled states are taken from the control kind just
    // selected.
    UpdateControlStates();
    CUIAdvPropertyPage::ReadDocument();
}

// Moves the page's values into the set-up first and then from the set-up into the world's record,
// so the record gets the new values. Without a set-up nothing but the base class's part is done.
void CUIAdvPlayerPage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    CZREditGame* game = GetEditGame();
    CZRPlayerData* setup = game ? game->GetPlayerSetup(m_Slot) : nullptr;
    if (!setup) return;
    setup->color = m_Color;
    if (auto* name = GetControlAs<CUITextW>(kIdPlayerName)) {
        char buffer[256] = {};
        name->GetText(buffer, sizeof buffer);
        setup->name = buffer;
    }
    auto* race = GetControlAs<CUIComboBox>(kIdPlayerRace);
    setup->race = race && race->GetSelection() == 1 ? kRaceRoman : kRaceGaul;
    auto* control = GetControlAs<CUIComboBox>(kIdPlayerControl);
    const int32_t kind = control ? control->GetSelection() : -1;
    // With no row selected the player becomes a computer player, so -1 is never stored.
    setup->control = kind >= 0 ? kind : kPlayerComputer;
    // The AI list offers None alone, so the script name is emptied without asking the list.
    setup->aiscript.clear();
    setup->startx = m_StartX;
    setup->starty = m_StartY;
    CZRPlayer* records = Record(0);
    if (CZRPlayer* record = Record(m_Slot)) setup->ToPlayer(*record, records);
    RefreshMapColours();
}

// Changes only the page's copy and the painted box; the set-up gets the colour in WriteDocument.
void CUIAdvPlayerPage::CycleColor(int32_t step) {
    m_ColorIndex = StepColorChoice(m_ColorIndex, step);
    m_Color = PlayerChoiceColor15(m_ColorIndex);
    Paint(FindChild(kIdPlayerColor), m_Color);
    SetModified(kPlayersSection);
}

void CUIAdvPlayerPage::OnMouse(uint32_t code, TPoint16 point) {
    // Bits above the low 15 are dropped, so a code that differs only there still counts as a
    // press. The diplomacy page compares the whole code instead.
    const uint32_t base = code & 0x7FFF;
    const bool left = base == EV_LBUTTONDOWN || base == EV_LBUTTONDBL;
    const bool right = base == EV_RBUTTONDOWN || base == EV_RBUTTONDBL;
    if ((left || right) && Inside(FindChild(kIdPlayerColor), point)) {
        CycleColor(left ? 1 : -1);
        return;
    }
    CUIAdvPropertyPage::OnMouse(code, point);
}

intptr_t CUIAdvPlayerPage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    if (event->code == TN_CHANGED && id == kIdPlayerName) {
        char buffer[256] = {};
        if (auto* name = GetControlAs<CUITextW>(kIdPlayerName)) name->GetText(buffer, sizeof buffer);
        // The tree follows the typing at once, in both branches, while the set-up keeps the old
        // name until the write. An emptied field gives the numbered text, so the items never go
        // blank.
        const std::string text = PlayerSlotText(m_Slot, buffer);
        RenameItemByPath((std::string(kPlayersBranch) + "/" + SlotKey(m_Slot)).c_str(), text.c_str());
        RenameItemByPath((std::string(kDiplomacyBranch) + "/" + SlotKey(m_Slot)).c_str(), text.c_str());
        SetModified(kPlayersSection);
        return 0;
    }
    if (event->code == BN_CLICK && (id == kIdPlayerTakeViewCentre || id == kIdPlayerShowStart)) {
        int32_t l = 0, t = 0, r = 0, b = 0;
        // Without a view rectangle there is no centre to take and no size to keep, so the click is
        // used up without effect.
        if (!GetEditorHooks().ViewRect(&l, &t, &r, &b)) return 0;
        if (id == kIdPlayerTakeViewCentre) {
            m_StartX = (l + r) / 2;
            m_StartY = (t + b) / 2;
            ShowStart();
            SetModified(kPlayersSection);
        } else {
            // The far edges add the full size to the near ones, which keeps odd sizes exact: a
            // width of 101 around x 200 gives 150 to 251.
            const int32_t w = r - l, h = b - t;
            GetEditorHooks().ScrollViewTo(m_StartX - w / 2, m_StartY - h / 2, m_StartX - w / 2 + w, m_StartY - h / 2 + h);
        }
        return 0;
    }
    if (event->code == CBN_SELCHANGE) {
        SetModified(kPlayersSection);
        // The changed list may be the control kind, which decides whether race and AI can be used.
        UpdateControlStates();
        return 0;
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

void CUIAdvPlayerPage::ShowStart() {
    char text[48];
    std::snprintf(text, sizeof text, "%d, %d", static_cast<int>(m_StartX), static_cast<int>(m_StartY));
    if (auto* start = GetControlAs<CUITextW>(kIdPlayerStartText)) start->SetText(text, 1);
}

// ---- the diplomacy page ----

CUIAdvDiplomacyPage::CUIAdvDiplomacyPage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t slot)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Slot(slot) {}

// Inside the class this and SetToggle hide the page_controls helpers of the same names. A missing
// button reads as off.
bool CUIAdvDiplomacyPage::Toggled(uint32_t id) {
    auto* b = GetControlAs<CUIButton>(id);
    return b && b->ToggleState() != 0;
}

void CUIAdvDiplomacyPage::SetToggle(uint32_t id, bool on) {
    if (auto* b = GetControlAs<CUIButton>(id)) b->SetToggleState(on ? 1 : 0, 1);
}

ErrName CUIAdvDiplomacyPage::OpenPanel() {
    ErrName err = CUIAdvPropertyPage::OpenPanel();
    // The layout has rows for all slots, each with 16 control ids, so a document with 8 players
    // hides the rows from 8 on.
    for (int32_t i = DocumentPlayerSlots(); i < kGamePlayerCount; ++i)
        for (uint32_t c = 0; c < 16; ++c) Show(FindChild(DiplomacyRowBase(i) + c), false);
    return err;
}

void CUIAdvDiplomacyPage::OnSectionChanged(const std::string& section) {
    if (section == kPlayersSection) ReadDocument();
}

// ShowPlayer gets the current slot here, so it fills the rows and returns before the part that
// moves the page to another item.
void CUIAdvDiplomacyPage::ReadDocument() {
    ShowPlayer(m_Slot);
    CUIAdvPropertyPage::ReadDocument();
}

// Fills the rows from the records as seen by player `a`. If that is not the page's present player,
// the page and the tree selection then move to `a`. No record is changed.
void CUIAdvDiplomacyPage::ShowPlayer(int32_t a) {
    CZRPlayer* own = Record(a);
    if (!own) return;
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        CZRPlayer* other = Record(i);
        const uint32_t r = DiplomacyRowBase(i);
        Paint(FindChild(r + kDiplomacyBackground), other->color);
        if (auto* label = GetControlAs<CUITextW>(r + kDiplomacyLabel))
            label->SetText(PlayerSlotText(i, other->name).c_str(), 1);
        if (i == a) {
            m_ColorIndex = ColorChoiceOf(own->color);
            // The name stays enabled: the label takes no mouse anyway, and a disabled text
            // field is not drawn, which would leave the own row without its name.
            for (uint32_t c = kDiplomacyAllied; c <= kDiplomacyMutual; ++c) Enable(FindChild(r + c), false);
            // The own row has no relation to show; its switches all display the player's own
            // allied victory setting.
            for (uint32_t c = kDiplomacyLabel; c <= kDiplomacyAlliedVictory; ++c) SetToggle(r + c, own->allied != 0);
            continue;
        }
        // Needed after a change of player, since this row may have been the disabled own row
        // before.
        for (uint32_t c = kDiplomacyLabel; c <= kDiplomacyAlliedVictory; ++c) Enable(FindChild(r + c), true);
        const uint32_t flags = own->GetRelation(i);
        SetToggle(r + kDiplomacyAllied, flags & kRelationAllied);
        SetToggle(r + kDiplomacyView, flags & kRelationSharedView);
        SetToggle(r + kDiplomacySupport, flags & kRelationSupport);
        SetToggle(r + kDiplomacyControl, flags & kRelationSharedControl);
        // Mutual means that both directions hold the same word, so two players without any
        // relation count as mutual. Allied one way and allied with support the other way does not.
        SetToggle(r + kDiplomacyMutual, flags == other->GetRelation(a));
        SetToggle(r + kDiplomacyAlliedVictory, other->allied != 0);
    }
    if (a == m_Slot) return;
    // The page follows the player it shows: the item of `a` takes it over, quietly selected.
    auto* item = ZrCast<CUIAdvDiplomacyBrowseable>(AdvItem());
    CUIAdvBrowseable* branch = item ? item->Branch() : nullptr;
    CBrowseable* target = branch ? branch->GetFirstChild() : nullptr;
    for (int32_t k = 0; target && k < a; ++k) target = target->GetNextSibling();
    auto* next = ZrCast<CUIAdvDiplomacyBrowseable>(static_cast<CObject*>(target));
    // Set before the early return, so that later edits and writes go to the shown player even if
    // no tree item for it is found.
    m_Slot = a;
    if (!next || next == item) return;
    // The old item lets go before the new one takes the page, so two items never hold it at once.
    // `item` cannot be null here, because `next` was reached through its branch.
    item->SetPanel(nullptr);
    next->SetPanel(this);
    m_Item = next;
    if (auto* holder = ZrCast<CUIAdvPropertyDlg>(m_Holder))
        if (CUITreeBrowser* browser = holder->GetBrowser()) browser->SelectQuietly(next);
}

void CUIAdvDiplomacyPage::PressRowButton(uint32_t id) {
    // The low four bits are the column and the next four the row: 0x123 is column 3 of row 2.
    const uint32_t column = id & 0xF;
    const int32_t row = static_cast<int32_t>((id >> 4) & 0xF);
    if (row == m_Slot || row >= DocumentPlayerSlots()) return;
    if (column == kDiplomacyBackground) return;
    if (column == kDiplomacyLabel) {
        ShowPlayer(row);
        return;
    }
    const uint32_t r = DiplomacyRowBase(row);
    // The word is built from the switches and not from the record, because earlier presses may not
    // have been written yet.
    uint32_t flags = 0;
    if (Toggled(r + kDiplomacyAllied)) flags |= kRelationAllied;
    if (Toggled(r + kDiplomacyView)) flags |= kRelationSharedView;
    if (Toggled(r + kDiplomacySupport)) flags |= kRelationSupport;
    if (Toggled(r + kDiplomacyControl)) flags |= kRelationSharedControl;
    if (column >= kDiplomacyAllied && column <= kDiplomacyControl) {
        // The pressed toggle already flipped itself: undo that and apply the rule to the word.
        const uint32_t bit = column == kDiplomacyAllied    ? kRelationAllied
                             : column == kDiplomacyView    ? kRelationSharedView
                             : column == kDiplomacySupport ? kRelationSupport
                                                           : kRelationSharedControl;
        // With allied and support on, a press on allied leaves only support in the switches. The
        // flip restores both bits, the rule then clears them, and the support switch goes off too.
        flags = PressRelationColumn(flags ^ bit, column);
        SetToggle(r + kDiplomacyAllied, flags & kRelationAllied);
        SetToggle(r + kDiplomacyView, flags & kRelationSharedView);
        SetToggle(r + kDiplomacySupport, flags & kRelationSupport);
        SetToggle(r + kDiplomacyControl, flags & kRelationSharedControl);
    }
    CZRPlayer* other = Record(row);
    // A press on mutual always leaves it on. A relation press compares the new word with the other
    // player's record, and allied victory does not touch it.
    if (column == kDiplomacyMutual) SetToggle(r + kDiplomacyMutual, true);
    else if (column != kDiplomacyAlliedVictory && other) SetToggle(r + kDiplomacyMutual, flags == other->GetRelation(m_Slot));
    SetModified(kPlayersSection);
}

void CUIAdvDiplomacyPage::CycleColor(int32_t step) {
    // A negative index means no colour has been taken up yet, so stepping starts from choice 0.
    m_ColorIndex = StepColorChoice(m_ColorIndex < 0 ? 0 : m_ColorIndex, step);
    Paint(FindChild(DiplomacyRowBase(m_Slot) + kDiplomacyBackground), PlayerChoiceColor15(m_ColorIndex));
    SetModified(kPlayersSection);
}

void CUIAdvDiplomacyPage::OnMouse(uint32_t code, TPoint16 point) {
    // Only the page's own presses: the row backgrounds take no mouse, so a press inside a row
    // reaches the page itself, while a press on one of the row's switches comes on from the
    // switch (with the parent offset) and is the switch's alone.
    const bool left = code == EV_LBUTTONDOWN || code == EV_LBUTTONDBL;
    const bool right = code == EV_RBUTTONDOWN || code == EV_RBUTTONDBL;
    if (left || right) {
        for (int32_t i = 0; i < DocumentPlayerSlots(); ++i) {
            if (!Inside(FindChild(DiplomacyRowBase(i) + kDiplomacyBackground), point)) continue;
            // Must come before the colour step: it changes m_Slot and loads that player's colour
            // index, so the step applies to the pressed row's player.
            if (i != m_Slot) ShowPlayer(i);
            CycleColor(left ? 1 : -1);
            return;
        }
    }
    CUIAdvPropertyPage::OnMouse(code, point);
}

intptr_t CUIAdvDiplomacyPage::OnEvent(TEvent* event) {
    // A double click counts as one more press, so quick clicking does not lose every second change
    // of a switch.
    if (event->code == BN_CLICK || event->code == BN_DBLCLICK) {
        const uint32_t id = static_cast<uint32_t>(event->p1);
        // These ids are 16 rows of 16 controls; clicks with other ids are left to the base class.
        if (id >= 256 && id <= 511) {
            PressRowButton(id);
            return 0;
        }
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

void CUIAdvDiplomacyPage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    CZRPlayer* own = Record(m_Slot);
    if (!own) return;
    // A negative index leaves the colour alone. Otherwise the shades are rebuilt along with it, as
    // they depend on the colour.
    if (m_ColorIndex >= 0) {
        own->color = PlayerChoiceColor15(m_ColorIndex);
        own->BuildShades();
    }
    for (int32_t i = 0; i < DocumentPlayerSlots(); ++i) {
        if (i == m_Slot) continue;
        CZRPlayer* other = Record(i);
        const uint32_t r = DiplomacyRowBase(i);
        const uint32_t all = kRelationAllied | kRelationSupport | kRelationSharedView | kRelationSharedControl;
        uint32_t flags = own->GetRelation(i);
        // Allied off clears all four bits, but a later switch that is on brings the alliance back:
        // allied off with view on ends as view and allied. The word is carried from step to step,
        // so the last SetRelation sets the final state.
        flags = Toggled(r + kDiplomacyAllied) ? flags | kRelationAllied : flags & ~all;
        own->SetRelation(*other, flags);
        flags = Toggled(r + kDiplomacyView) ? flags | kRelationSharedView | kRelationAllied : flags & ~kRelationSharedView;
        own->SetRelation(*other, flags);
        flags = Toggled(r + kDiplomacySupport) ? flags | kRelationSupport | kRelationAllied : flags & ~kRelationSupport;
        own->SetRelation(*other, flags);
        flags = Toggled(r + kDiplomacyControl) ? flags | kRelationSharedControl | kRelationAllied
                                               : flags & ~kRelationSharedControl;
        own->SetRelation(*other, flags);
        other->allied = Toggled(r + kDiplomacyAlliedVictory) ? 1 : 0;
        // Copies the relation back the other way, so it has to follow the writes above; otherwise
        // the other player would get the old word.
        if (Toggled(r + kDiplomacyMutual)) other->SetRelation(*own, own->GetRelation(i));
    }
    if (CZREditGame* game = GetEditGame())
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            if (CZRPlayerData* setup = game->GetPlayerSetup(i)) setup->FromPlayer(*Record(i));
    RefreshMapColours();
}
