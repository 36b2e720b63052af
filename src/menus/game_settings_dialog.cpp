/*
 * Lets a player edit a game set-up: it shows a TZRMultiGameDesc in combos, lists and checks,
 * follows changes made there, and on OK builds a new description from the controls. Opening fills
 * the catalogues first and only then shows the owner's description, since a value can be selected
 * only in a list that already holds it. The rows kept in members such as m_Maps and m_Options are
 * the key to reading the controls back: a selected row is an index into them, so control and
 * vector must be refilled together. OnEvent routes changes to the refill and count methods, and OK
 * to ReadGameDesc, which also rewrites the owner's slots.
 */
#include "menus/game_settings_dialog.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/mp_game_menu.h"
#include "session/game_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace game_settings_dialog_detail {

// Set by the constructor and cleared by the destructor; while it is set, OpenGameSettingsFor
// refuses to create another dialog.
CZRUIGameSettings* g_Dialog = nullptr;

// The order matters: the code tests for row 1 as a custom map, and the row plus one is the page
// number given to ShowPage.
const char* const kGameTypes[2] = {"Random map", "Custom map"};
const char* const kGolds[5] = {"1250", "2500", "5000", "10000", "Default"};
// Parallel to kGolds. The -1 of the last row means the default amount and is handled apart as row
// 4, so searches by value cover the first four rows only.
const int32_t kGoldValues[5] = {1250, 2500, 5000, 10000, -1};
const char* const kPopulations[3] = {"Low", "Normal", "High"};
const char* const kSeasons[3] = {"Spring", "Autumn", "Winter"};
const char* const kSpeeds[5] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};
const char* const kSizes[3] = {"Small", "Normal", "Huge"};
const char* const kFilters[4] = {"Small", "Normal", "Huge", "All"};
// Parallel to kFilters. The -1 of "All" is also what Open passes to FillMaps, which is why Open
// selects row 3 to match.
const int32_t kFilterValues[4] = {8192, 16384, 32768, -1};

std::string DialogTr(const char* key, const char* context) {
    // Amounts such as "1250" are shown as they are, without a lookup; a word is looked up, or
    // shown as its key when there is no main table.
    if (key[0] >= '0' && key[0] <= '9') return key;
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key, context) : key;
}

TCatalogueRows Table(const char* const* keys, int n, const char* context) {
    TCatalogueRows rows;
    // The data of a row is its own index as text, so "Winter" in kSeasons becomes a translated
    // label with data "2".
    for (int i = 0; i < n; ++i) rows.push_back({DialogTr(keys[i], context), std::to_string(i)});
    return rows;
}

std::string Tf1(const char* key, const std::string& value) {
    char buffer[1024];
    CTextTable* t = GetLanguageList()->GetMainTable();
    // Stands in when there is no main table, so that the formatting call still has an object to
    // work on.
    static CTextTable empty;
    return (t ? t : &empty)->Translatef(buffer, sizeof buffer, key, {value});
}

// The first row whose value is at least `value` (the last listed row when none is).
int32_t FirstAtLeast(const int32_t* values, int32_t n, int32_t value) {
    // Expects ascending values. With 10, 20, 30 a value of 15 gives row 1, and 40 falls through to
    // row 2.
    for (int32_t i = 0; i < n; ++i)
        if (values[i] >= value) return i;
    return n - 1;
}

// The first argument of ModifyStyle holds the bits to add and the second those to remove. A null
// window is accepted, so results of FindChild can be passed in directly.
void ShowControl(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
// The style bit means disabled, so enabling removes it; the two arguments are the reverse of those
// in ShowControl.
void EnableControl(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

// The players of a custom map that a human or a computer of the set-up may take.
int32_t CountMapPlaces(const std::string& path, std::string* description) {
    std::unique_ptr<TZRBasicGameSettings> settings;
    CZRMapDesc map;
    // A non-zero result means failure. The caller then gets -1, which differs from a map with 0
    // places, and its description string is left untouched.
    if (CreateGameSettings(path.c_str(), &settings, kSettingsSingle, &map) || !settings) return -1;
    if (description) *description = settings->gamedata.gamedescr;
    int32_t n = 0;
    // Control values 0 and 2 count as places: players with controls 0, 1, 2, 0 add up to 3.
    for (int32_t p = 0; p < kGameDescSlots; ++p) n += settings->playerdata[p].control == 0 || settings->playerdata[p].control == 2;
    return n;
}

}  // namespace game_settings_dialog_detail

using namespace game_settings_dialog_detail;

CZRUIGameSettings* GetGameSettingsDialog() { return g_Dialog; }

void DetachGameSettings(CZRUIMultiplayerGame* menu) {
    // The owner is compared so that one menu cannot detach a dialog that belongs to another.
    if (g_Dialog && g_Dialog->Owner() == menu) g_Dialog->Detach();
}

void OpenGameSettingsFor(CZRUIMultiplayerGame* menu) {
    if (g_Dialog || !menu || !menu->Parent()) return;
    // The dialog is created on the menu's parent, which makes it a sibling of the menu; the menu
    // can therefore be hidden while the dialog is visible.
    auto* dialog = new CZRUIGameSettings(menu->Parent(), menu);
    // A layout that fails to load is logged and opening goes on, so the control helpers must cope
    // with controls that do not exist.
    if (ErrName e = dialog->LoadFromFile(kSettingsLayout, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kSettingsLayout, e);
    dialog->Open();
    // The dialog takes over the rectangle of the menu it replaces on screen.
    TRect16 rect{};
    menu->GetRect(&rect);
    dialog->SetRect(rect, 1, 1);
}

CZRUIGameSettings::CZRUIGameSettings(CWindow* parent, CZRUIMultiplayerGame* owner)
    : CUITemplateDialog(parent, TRect16{}, 0), m_Owner(owner) {
    g_Dialog = this;
}

CZRUIGameSettings::~CZRUIGameSettings() {
    // The test keeps the destructor from clearing the pointer when it refers to a different
    // dialog.
    if (g_Dialog == this) g_Dialog = nullptr;
}

// A missing combo gives -1. Callers must clamp or test the result before using it as an index.
int32_t CZRUIGameSettings::Row(uint32_t id) {
    auto* c = GetControlAs<CUIComboBox>(id);
    return c ? c->GetSelection() : -1;
}

void CZRUIGameSettings::SelectRow(uint32_t id, int32_t row) {
    if (auto* c = GetControlAs<CUIComboBox>(id)) c->SetSelection(row, 0);
}

// The map, not the button, is what the dialog reads back; an id that was never set counts as off.
bool CZRUIGameSettings::Checked(uint32_t id) {
    auto it = m_Checks.find(id);
    return it != m_Checks.end() && it->second;
}

void CZRUIGameSettings::SetChecked(uint32_t id, bool on) {
    // The state is stored before the button is looked up, so a check whose button is missing from
    // the layout still keeps its value.
    m_Checks[id] = on;
    if (auto* b = ZrCast<CUIButton>(static_cast<CObject*>(FindChild(id)))) b->SetToggleState(on ? 1 : 0, 1);
}

bool IsSettingsCheck(uint32_t id) {
    // A click on one of these ids is toggled in OnEvent. The last test covers eight consecutive
    // ids, offsets 0 to 7 from kSettingsPage1.
    return id == kSettingsNoFog || id == kSettingsNoExploration || id == kSettingsSharedControl ||
           id == kSettingsSharedSupport || id == kSettingsNoBonus || (id >= kSettingsPage1 && id <= kSettingsPage1 + 7);
}

void CZRUIGameSettings::ShowPage(int32_t page) {
    for (CWindow* w = FirstChild(); w; w = w->Next()) {
        // The top byte of a control's id is its page: 0x02000005 belongs to page 2. Controls with
        // a top byte other than 1 or 2 belong to both pages and are left alone.
        const uint32_t p = w->GetId() >> 24;
        if (p == 1 || p == 2) ShowControl(w, static_cast<int32_t>(p) == page);
    }
}

void CZRUIGameSettings::Open() {
    // Each number box goes right behind its label's text.
    const uint32_t pairs[4][2] = {{kSettingsHumans, kSettingsHumans + 1},
                                  {kSettingsMaxPlayers, kSettingsMaxPlayers + 1},
                                  {kSettingsMapHumans, kSettingsMapHumans + 1},
                                  {kSettingsMapMaxPlayers, kSettingsMapMaxPlayers + 1}};
    for (const auto& pair : pairs) {
        auto* box = GetControlAs<CUITextW>(pair[0]);
        auto* label = GetControlAs<CUITextW>(pair[1]);
        // Without a font the label's text cannot be measured, so such a pair keeps its layout
        // position.
        if (!box || !label || !label->Font()) continue;
        char text[128] = {};
        label->GetText(text, sizeof text);
        const int32_t width = GetTextWidth(label->Font(), text, -1);
        TRect16 l{}, b{};
        label->GetRect(&l);
        box->GetRect(&b);
        // Only the horizontal edges move. A label starting at 100 with text 60 wide puts the box
        // from 165 to 185.
        b.left = static_cast<int16_t>(l.left + width + 5);
        b.right = static_cast<int16_t>(l.left + width + 25);
        box->SetRect(b, 1, 1);
    }
    CUITemplateDialog::Open();
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsGameType), Table(kGameTypes, 2, "gametype"), false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsGold), Table(kGolds, 5, "gold"), false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsPopulation), Table(kPopulations, 3, "population"), false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsSeason), Table(kSeasons, 3, "season"), false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsSpeed), Table(kSpeeds, 5, "speed"), false);
    // Kept as a member because FillOptions, ShowVictory and ReadGameDesc turn a combo row back
    // into a script through it.
    m_Victories = ListGameScripts();
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsVictory), m_Victories, false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsMapSize), Table(kSizes, 3, "mapsize"), false);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kSettingsSizeFilter), Table(kFilters, 4, "sizefilter"), false);
    SelectRow(kSettingsSizeFilter, 3);
    // These are starting contents for size row 1; ShowGameDesc loads the templates again if the
    // description is for a random map.
    FillTemplates(1, "");
    // The maps must be listed before ShowGameDesc, which looks for the description's map in m_Maps
    // and does not fill the list itself.
    FillMaps(-1, "", false);
    // A skirmish has no bonus-script switch.
    ShowControl(FindChild(kSettingsNoBonus), false);
    ShowControl(FindChild(kSettingsNoBonusLabel), false);
    if (m_Owner) ShowGameDesc(m_Owner->setup.desc);
    // Handling this event swaps the menu for the dialog and sets m_Active. Selection changes
    // handled before that do not replace the shown description with a map's own defaults.
    PostEvent(this, kSettingsFirstShow, 0, 0, 0);
}

void CZRUIGameSettings::FillTemplates(int32_t sizeIndex, const std::string& keepPath) {
    m_Templates = LoadRandomMapTemplates(sizeIndex, &m_TemplatePaths);
    auto* combo = GetControlAs<CUIComboBox>(kSettingsTemplate);
    FillCatalogueCombo(combo, m_Templates, false);
    // An empty or unknown path matches no row and leaves the selection as the refill made it.
    for (size_t i = 0; i < m_Templates.size(); ++i)
        if (m_Templates[i].data == keepPath) SelectRow(kSettingsTemplate, static_cast<int32_t>(i));
}

// Works from the victory row that is selected now, so the victory must be shown before this is
// called.
void CZRUIGameSettings::FillOptions(const std::string& keepValue) {
    const int32_t v = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsVictory));
    std::string list;
    if (v >= 0 && static_cast<size_t>(v) < m_Victories.size()) {
        list = m_Victories[static_cast<size_t>(v)].data;
        // Only the part after the first space is passed on as the option list: "name a b" becomes
        // "a b". Data without a space is used whole.
        const size_t space = list.find(' ');
        if (space != std::string::npos) list.erase(0, space + 1);
    }
    // Stays false when no victory row is selected, which leaves the option combo empty and
    // disabled.
    bool enabled = false;
    m_Options = list.empty() ? TCatalogueRows{} : ListGamePlayOptions(list, &enabled);
    auto* combo = GetControlAs<CUIComboBox>(kSettingsOption);
    FillCatalogueCombo(combo, m_Options, false);
    EnableControl(combo, enabled);
    for (size_t i = 0; i < m_Options.size(); ++i)
        if (m_Options[i].data == keepValue) SelectRow(kSettingsOption, static_cast<int32_t>(i));
}

void CZRUIGameSettings::FillMaps(int32_t filter, const std::string& keepPath, bool notify) {
    m_Maps = ListScenarios(kSettingsSingle, filter);
    auto* list = ZrCast<CUISList>(static_cast<CObject*>(FindChild(kSettingsMaps)));
    FillCatalogueList(list, m_Maps);
    // The first map is the fallback when keepPath is not listed, for example after a filter has
    // dropped it; -1 means there is nothing to select.
    int32_t row = m_Maps.empty() ? -1 : 0;
    for (size_t i = 0; i < m_Maps.size(); ++i)
        if (m_Maps[i].data == keepPath) row = static_cast<int32_t>(i);
    if (list && row >= 0) list->SelectSingle(row, notify ? 1 : 0, 1);
    // Only a custom map needs an entry in this list, so for a random map the OK button is left as
    // it is.
    if (Row(kSettingsGameType) == 1) EnableControl(FindChild(kSettingsOK), !m_Maps.empty());
}

void CZRUIGameSettings::ShowVictory(const std::string& victory) {
    auto* combo = GetControlAs<CUIComboBox>(kSettingsVictory);
    if (!combo) return;
    // The map's own victory is not a row of the list. It is shown as plain text in a disabled
    // combo, and ReadGameDesc recognises it by that disabled state.
    if (victory == kMapDefaultVictory) {
        combo->SetSelection(-1, 0);
        if (combo->Edit()) combo->Edit()->SetText(DialogTr(kMapDefaultVictory, nullptr).c_str(), 1);
        EnableControl(combo, false);
        return;
    }
    EnableControl(combo, true);
    // Letter case is ignored here, unlike the exact comparisons used for templates, maps and
    // options.
    for (size_t i = 0; i < m_Victories.size(); ++i)
        if (strcasecmp(m_Victories[i].data.c_str(), victory.c_str()) == 0) combo->SetSelection(static_cast<int32_t>(i), 0);
}

void CZRUIGameSettings::ShowCounts(uint32_t maxId, uint32_t humansId, int32_t maxPlayers) {
    // Without an owner one human is assumed.
    const int32_t humans = m_Owner ? m_Owner->setup.CountHumans() : 1;
    // A negative maximum is displayed as 0, while the comparisons below use the value as it came.
    if (auto* t = GetControlAs<CUITextW>(maxId)) t->SetText(std::to_string(std::max(maxPlayers, 0)).c_str(), 1);
    if (auto* t = GetControlAs<CUITextW>(humansId)) {
        const bool tooMany = maxPlayers < humans;
        const TColor colour = tooMany ? TColor{0, 0, 255, 0} : TColor{255, 255, 255, 0};
        t->SetColors(&colour, nullptr, nullptr);
        t->SetText(std::to_string(humans).c_str(), 1);
    }
    // OK depends on room for every human: with 3 humans and a maximum of 2 it is disabled and the
    // human count changes colour; with 3 and 3 it is enabled.
    EnableControl(FindChild(kSettingsOK), maxPlayers >= humans);
}

void CZRUIGameSettings::ShowGameDesc(const TZRMultiGameDesc& d) {
    ShowPage(d.randommap ? 1 : 2);
    SelectRow(kSettingsGameType, d.randommap ? 0 : 1);
    if (d.randommap) {
        const int32_t size = std::clamp(d.mapsize, 0, 2);
        SelectRow(kSettingsMapSize, size);
        FillTemplates(size, d.mappath);
        ShowCounts(kSettingsMaxPlayers, kSettingsHumans, GetRandomMapMaxPlayers(d.mappath, size));
    } else {
        auto* list = ZrCast<CUISList>(static_cast<CObject*>(FindChild(kSettingsMaps)));
        // The selection is made without notification, so OnMapChosen does not run for it and the
        // description text and counts are set here instead.
        for (size_t i = 0; i < m_Maps.size(); ++i)
            if (m_Maps[i].data == d.mappath && list) list->SelectSingle(static_cast<int32_t>(i), 0, 1);
        std::string description;
        // Called for the description only; the number of places shown comes from d.maxplayers.
        CountMapPlaces(d.mappath, &description);
        if (auto* t = GetControlAs<CUITextW>(kSettingsMapDescription))
            t->SetText(Tf1("Description: %s1", description).c_str(), 1);
        ShowCounts(kSettingsMapMaxPlayers, kSettingsMapHumans, d.maxplayers);
    }
    if (d.startinggold == -1) {
        SelectRow(kSettingsGold, 4);
    } else {
        // An amount of 5000 finds row 2, while 3000 finds none and leaves -1.
        int32_t row = -1;
        for (int32_t i = 0; i < 4; ++i)
            if (kGoldValues[i] == d.startinggold) row = i;
        SelectRow(kSettingsGold, row);
        auto* gold = GetControlAs<CUIComboBox>(kSettingsGold);
        // An amount that no row lists is shown as typed.
        if (row < 0 && gold && gold->Edit()) gold->Edit()->SetText(std::to_string(d.startinggold).c_str(), 1);
    }
    const TGamePlayValues& v = GetGamePlayValues();
    SelectRow(kSettingsPopulation, FirstAtLeast(v.population, 3, d.population));
    // Speed -1 is the "Variable" row; the search therefore covers only the four fixed speeds
    // before it.
    SelectRow(kSettingsSpeed, d.gamespeed == -1 ? 4 : FirstAtLeast(v.speed, 4, d.gamespeed));
    // Seasons are stored as 1 to 3 and shown as rows 0 to 2; ReadGameDesc adds the one back.
    SelectRow(kSettingsSeason, std::clamp(d.season, 1, 3) - 1);
    ShowVictory(d.victory);
    FillOptions(d.option);
    SetChecked(kSettingsNoFog, d.nofogofwar);
    SetChecked(kSettingsNoExploration, d.noexploration);
    SetChecked(kSettingsSharedControl, d.sharedcontrol);
    SetChecked(kSettingsSharedSupport, d.sharedsupport);
    SetChecked(kSettingsNoBonus, d.nobonus);
    // Bits 1 to 7 map to the ids at the same offsets and bit 8 to wildlife. A value of 260, which
    // is 256 + 4, ticks switch 2 and wildlife.
    for (uint32_t b = 1; b <= 7; ++b) SetChecked(kSettingsPage1 + b, d.switches >> b & 1);
    SetChecked(kSettingsWildlife, d.switches >> 8 & 1);
}

void CZRUIGameSettings::ReadGameDesc(TZRMultiGameDesc* d) {
    // With no owner there is no set-up to start from, and the caller's description stays as it
    // was.
    if (!m_Owner) return;
    // The result starts as a copy of the owner's current description, so fields that have no
    // control here keep their values.
    TZRSkirmishSetup& s = m_Owner->setup;
    *d = s.desc;
    d->nofogofwar = Checked(kSettingsNoFog);
    d->noexploration = Checked(kSettingsNoExploration);
    d->sharedcontrol = Checked(kSettingsSharedControl);
    d->sharedsupport = Checked(kSettingsSharedSupport);
    d->nobonus = Checked(kSettingsNoBonus);
    // A combo without a selection counts as a random map.
    d->randommap = Row(kSettingsGameType) != 1;
    const int32_t goldRow = Row(kSettingsGold);
    if (goldRow == 4) {
        d->startinggold = -1;
    } else {
        char text[64] = {};
        auto* gold = GetControlAs<CUIComboBox>(kSettingsGold);
        // The amount is read from the edit text rather than from the row, which makes listed and
        // typed amounts work alike. Text that is no number gives 0, and negative amounts are
        // raised to 0.
        if (gold && gold->Edit()) gold->Edit()->GetText(text, sizeof text);
        d->startinggold = std::max(0, std::atoi(text));
    }
    const TGamePlayValues& v = GetGamePlayValues();
    d->population = v.population[std::clamp(Row(kSettingsPopulation), 0, 2)];
    const int32_t speedRow = Row(kSettingsSpeed);
    // Both no selection and the "Variable" row give -1; testing first also keeps those rows from
    // being used as an index.
    d->gamespeed = speedRow < 0 || speedRow == 4 ? -1 : v.speed[speedRow];
    // Slots are changed on this copy, and reach the owner only after RepairSlots has run on it.
    TZRSkirmishSetup work = s;
    if (d->randommap) {
        d->mapsize = std::clamp(Row(kSettingsMapSize), 0, 2);
        const int32_t t = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsTemplate));
        if (t >= 0 && static_cast<size_t>(t) < m_Templates.size()) d->mappath = m_Templates[static_cast<size_t>(t)].data;
        // Clamped before the cast, because a negative count would turn into a large unsigned
        // number.
        d->maxplayers = static_cast<uint16_t>(std::clamp(GetRandomMapMaxPlayers(d->mappath, d->mapsize), 0, kGameDescSlots));
        work.desc = *d;
        ApplyMaxPlayers(&work, d->maxplayers);
    } else {
        const int32_t m = SelectedCatalogueRow(ZrCast<CUISList>(static_cast<CObject*>(FindChild(kSettingsMaps))));
        if (m >= 0 && static_cast<size_t>(m) < m_Maps.size()) d->mappath = m_Maps[static_cast<size_t>(m)].data;
        std::unique_ptr<TZRBasicGameSettings> settings;
        CZRMapDesc map;
        // Set before the map is loaded, so that if loading fails the fields copied back below
        // still hold the present description's values.
        work.desc = *d;
        if (!CreateGameSettings(d->mappath.c_str(), &settings, kSettingsSingle, &map) && settings) {
            // For a custom map mapsize holds the map's width, not the row 0 to 2 used for random
            // maps.
            work.desc.mapsize = map.sizex;
            int32_t row = 0;
            for (int32_t p = 0; p < kGameDescSlots; ++p)
                work.desc.slotrace[p] = static_cast<uint8_t>(std::clamp(settings->playerdata[p].race, 0, 2));
            for (int32_t p = 0; p < 16 && row < kGameDescSlots; ++p) {
                const int32_t control = settings->playerdata[p].control;
                // Players that cannot be taken are skipped and the rest are packed: controls 0, 1,
                // 2 fill rows 0 and 1 with kinds 0 and 2.
                if (control != 0 && control != 2) continue;
                work.desc.slotkind[row] = static_cast<uint8_t>(control);
                TZRSetupSlot& slot = work.Row(row);
                // Only a row that was closed is opened again; a row already in use keeps its
                // occupant.
                if (slot.state == kSlotUnavailable) {
                    slot.state = kSlotOpen;
                    slot.race = work.desc.slotrace[row];
                }
                ++row;
            }
            // The map fixes the races: every player takes the race of its row.
            for (int32_t r = 0; r < row; ++r)
                if (work.Row(r).state == kSlotComputer || work.Row(r).state == kSlotHuman) work.Row(r).race = work.desc.slotrace[r];
            // After the loop row is the number of places found, and the rows from there on are
            // closed below.
            work.desc.maxplayers = static_cast<uint16_t>(row);
            for (int32_t r = row; r < kGameDescSlots; ++r) {
                work.desc.slotkind[r] = kSlotKindNobody;
                work.Row(r).state = kSlotUnavailable;
            }
        }
    }
    // The map or template decides these fields, so they are taken from the working copy and not
    // from a control.
    d->mapsize = work.desc.mapsize;
    d->maxplayers = work.desc.maxplayers;
    std::memcpy(d->slotkind, work.desc.slotkind, sizeof d->slotkind);
    std::memcpy(d->slotrace, work.desc.slotrace, sizeof d->slotrace);
    d->season = std::clamp(Row(kSettingsSeason), 0, 2) + 1;
    auto* victory = GetControlAs<CUIComboBox>(kSettingsVictory);
    const int32_t vr = SelectedCatalogueRow(victory);
    // A disabled combo stands for the map's default victory, as ShowVictory leaves it; a missing
    // or invalid selection is treated the same way.
    if (!victory || victory->HasStyle(WS_DISABLED) || vr < 0 || static_cast<size_t>(vr) >= m_Victories.size())
        d->victory = kMapDefaultVictory;
    else
        d->victory = m_Victories[static_cast<size_t>(vr)].data;
    const int32_t o = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsOption));
    d->option = o >= 0 && static_cast<size_t>(o) < m_Options.size() ? m_Options[static_cast<size_t>(o)].data : "";
    d->seed = SetupClock() * 0x12345678u;
    d->check = kGameDescBuild;
    // RepairSlots works on the description together with the slots, so the working copy takes over
    // the fields read above first.
    work.desc = *d;
    RepairSlots(&work);
    std::memcpy(d->slotorder, work.desc.slotorder, sizeof d->slotorder);
    // The owner's slots and slot order are updated directly; the other settings leave through d.
    for (int32_t i = 0; i < kGameDescSlots; ++i) s.slots[i] = work.slots[i];
    s.desc.slotorder[0] = d->slotorder[0];
    std::memcpy(s.desc.slotorder, d->slotorder, sizeof d->slotorder);
    // Rebuilt from nothing so that cleared checks drop their bits. Switches 1 and 3 with wildlife
    // give 2 + 8 + 256 = 266.
    d->switches = 0;
    for (uint32_t b = 1; b <= 7; ++b) d->switches |= Checked(kSettingsPage1 + b) ? 1u << b : 0;
    d->switches |= Checked(kSettingsWildlife) ? 256u : 0;
    // Looked up only after the new slots and order are stored in the owner, since the local
    // player's row may have moved.
    m_Owner->localRow = s.RowOfSlot(0);
    m_Owner->RefreshAllSlots();
}

void CZRUIGameSettings::OnTemplateChosen(bool fromSizeChange) {
    const int32_t humans = m_Owner ? m_Owner->setup.CountHumans() : 1;
    const int32_t t = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsTemplate));
    // With no template selected the path is empty, and the player limit is asked for with that.
    const std::string path = t >= 0 && static_cast<size_t>(t) < m_Templates.size() ? m_Templates[static_cast<size_t>(t)].data : "";
    int32_t size = std::clamp(Row(kSettingsMapSize), 0, 2);
    // A newly chosen template may need a larger map: with 5 humans and limits of 4, 6 and 8, small
    // grows to normal. The size is never reduced and stops at huge even if the humans do not fit.
    // A size picked by the player is kept.
    if (!fromSizeChange) {
        while (size < 2 && GetRandomMapMaxPlayers(path, size) < humans) ++size;
        SelectRow(kSettingsMapSize, size);
        SetChecked(kSettingsWildlife, size == 2);
    }
    // Also settles whether OK is enabled when even the largest size is too small.
    ShowCounts(kSettingsMaxPlayers, kSettingsHumans, GetRandomMapMaxPlayers(path, size));
}

// With applyDefaults off only the description, counts and OK state are refreshed; the other
// settings keep what the player or the owner's description gave them.
void CZRUIGameSettings::OnMapChosen(bool applyDefaults) {
    const int32_t m = SelectedCatalogueRow(ZrCast<CUISList>(static_cast<CObject*>(FindChild(kSettingsMaps))));
    if (m < 0 || static_cast<size_t>(m) >= m_Maps.size()) return;
    const std::string& path = m_Maps[static_cast<size_t>(m)].data;
    std::unique_ptr<TZRBasicGameSettings> settings;
    CZRMapDesc map;
    // A map that cannot be loaded leaves the controls as they were.
    if (CreateGameSettings(path.c_str(), &settings, kSettingsSingle, &map) || !settings) return;
    if (applyDefaults) {
        if (settings->startinggold == -1) {
            SelectRow(kSettingsGold, 4);
        } else if (auto* gold = GetControlAs<CUIComboBox>(kSettingsGold)) {
            // The map's amount is shown as typed text even if a row lists it. That is enough,
            // because ReadGameDesc reads the text for any row but the default one.
            gold->SetSelection(-1, 0);
            if (gold->Edit()) gold->Edit()->SetText(std::to_string(settings->startinggold).c_str(), 1);
        }
        const TGamePlayValues& v = GetGamePlayValues();
        SelectRow(kSettingsPopulation, FirstAtLeast(v.population, 3, settings->worldpop));
        SelectRow(kSettingsSpeed, settings->gamespeed == -1 ? 4 : FirstAtLeast(v.speed, 4, settings->gamespeed));
        SelectRow(kSettingsSeason, std::clamp(settings->gamedata.season, 1, 3) - 1);
        // An empty condition means the map's default victory. It is shown before FillOptions,
        // which depends on the selected victory.
        ShowVictory(settings->gamedata.victorycond.empty() ? std::string(kMapDefaultVictory) : settings->gamedata.victorycond);
        FillOptions(settings->gamedata.victorythresh);
        SetChecked(kSettingsNoFog, map.NoFog);
        SetChecked(kSettingsNoExploration, map.NoExplore);
    }
    if (auto* t = GetControlAs<CUITextW>(kSettingsMapDescription))
        t->SetText(Tf1("Description: %s1", settings->gamedata.gamedescr).c_str(), 1);
    int32_t places = 0;
    // The same count as in CountMapPlaces, taken from the settings already loaded here to spare a
    // second load.
    for (int32_t p = 0; p < kGameDescSlots; ++p) places += settings->playerdata[p].control == 0 || settings->playerdata[p].control == 2;
    ShowCounts(kSettingsMapMaxPlayers, kSettingsMapHumans, places);
}

intptr_t CZRUIGameSettings::OnEvent(TEvent* event) {
    CWindow* source = static_cast<CWindow*>(event->source);
    if (event->code == kSettingsFirstShow) {
        // The menu is hidden and the dialog shown in the same step, after Open has finished
        // filling the controls.
        if (m_Owner) m_Owner->ModifyStyle(0, WS_VISIBLE, 1);
        ModifyStyle(WS_VISIBLE, 0, 1);
        m_Active = true;
        if (Desktop()) Desktop()->SetFocus(this);
        return 0;
    }
    // Only direct children yield an id; for other sources it is 0, and the handlers below do not
    // act on them.
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    // Both ways out end here. The controls must be read while m_Owner is still set, because
    // ReadGameDesc does nothing without it.
    auto close = [&](bool ok) {
        if (m_Owner) {
            if (ok) {
                TZRMultiGameDesc d;
                InitGameDesc(&d);
                ReadGameDesc(&d);
                m_Owner->SendDescription(d);
            }
            // The menu is made visible again before it gets the focus and the closing event.
            m_Owner->ModifyStyle(WS_VISIBLE, 0, 1);
            if (ok) m_Owner->RefreshDescription();
            if (Desktop()) Desktop()->SetFocus(m_Owner);
            PostEvent(m_Owner, kSettingsClosed, 0, 0, 0);
        }
        ModifyStyle(0, WS_VISIBLE, 1);
        // Dropped last, so that later events on the hidden dialog no longer reach the menu.
        m_Owner = nullptr;
    };
    if (event->code == BN_CLICK && id && !source->HasStyle(WS_DISABLED)) {
        if (id == kSettingsOK) {
            close(true);
            return 0;
        }
        if (id == kSettingsCancel) {
            close(false);
            return 0;
        }
        if (IsSettingsCheck(id)) {
            SetChecked(id, !Checked(id));
            return 0;
        }
        if (id == kSettingsClearSwitches) {
            // Clears the page's eight checks only; fog, exploration and the shared options are
            // untouched.
            for (uint32_t b = 0; b <= 7; ++b) SetChecked(kSettingsPage1 + b, false);
            return 0;
        }
    }
    if (event->code == LN_DBLCLICKED && id == kSettingsMaps) {
        // A double-click on a map counts as OK only while the OK button is enabled, so the limit
        // on humans holds here too.
        if (CWindow* ok = FindChild(kSettingsOK); ok && !ok->HasStyle(WS_DISABLED)) close(true);
        return 0;
    }
    if (event->code == LN_SELCHANGED && id == kSettingsMaps) {
        // A map's defaults apply only once the dialog is active and a custom map is the chosen
        // type; otherwise just the texts and counts change.
        OnMapChosen(m_Active && Row(kSettingsGameType) == 1);
        return 0;
    }
    if (event->code == CBN_SELCHANGE && id) {
        switch (id) {
        case kSettingsGameType: {
            const int32_t row = Row(kSettingsGameType);
            ShowPage(row + 1);
            // Each page has its own player limit, so changing the type recomputes the counts and
            // the OK state. Going to a custom map also applies that map's defaults once the dialog
            // is active.
            if (row == 1) OnMapChosen(m_Active);
            else OnTemplateChosen(true);
            return 0;
        }
        case kSettingsVictory: {
            const int32_t o = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsOption));
            // A copy is needed because FillOptions replaces m_Options; the option stays selected
            // if the new victory also offers it.
            const std::string keep = o >= 0 && static_cast<size_t>(o) < m_Options.size() ? m_Options[static_cast<size_t>(o)].data : "";
            FillOptions(keep);
            return 0;
        }
        case kSettingsMapSize: {
            const int32_t size = std::clamp(Row(kSettingsMapSize), 0, 2);
            SetChecked(kSettingsWildlife, size == 2);
            const int32_t t = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kSettingsTemplate));
            // Copied for the same reason: FillTemplates reloads m_Templates before it looks for
            // the path.
            const std::string keep = t >= 0 && static_cast<size_t>(t) < m_Templates.size() ? m_Templates[static_cast<size_t>(t)].data : "";
            FillTemplates(size, keep);
            OnTemplateChosen(true);
            return 0;
        }
        case kSettingsTemplate:
            OnTemplateChosen(false);
            return 0;
        case kSettingsSizeFilter: {
            const int32_t m = SelectedCatalogueRow(ZrCast<CUISList>(static_cast<CObject*>(FindChild(kSettingsMaps))));
            const std::string keep = m >= 0 && static_cast<size_t>(m) < m_Maps.size() ? m_Maps[static_cast<size_t>(m)].data : "";
            // Clamping keeps a missing selection, -1, from indexing outside kFilterValues; it is
            // then read as "Small".
            const int32_t f = std::clamp(Row(kSettingsSizeFilter), 0, 3);
            // Once the dialog is active the list reports its new selection, so a map that replaces
            // a filtered-out one is handled like one the player picked.
            FillMaps(kFilterValues[f], keep, m_Active);
            return 0;
        }
        default:
            break;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}
