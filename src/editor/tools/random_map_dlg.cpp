/*
 * Runs the editor's random map dialog and replaces the edited map with a generated one. The
 * controls depend on each other in one direction: template and size set the choice of player
 * counts, the count sets which rows are in use, and a row's state shows or hides its team box.
 * Generate collects the controls into a settings record for GenerateEditorRandomMap, which holds
 * the old map aside until the new one is complete and puts it back on failure. One dialog object
 * is shared through g_Dialog; closing the dialog hides it, and CloseRandomMapDialog deletes it.
 */
#include "editor/tools/random_map_dlg.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "ingame/interface_wnd.h"
#include "menus/setup_catalogues.h"
#include "randommap/random_map.h"
#include "session/game_settings.h"
#include "session/presentation.h"
#include "view/map_view.h"

#include <algorithm>
#include <memory>

const char kRandomMapLayout[] = "editorini/RandomMap.ini";
const char kRandomMapFailedText[] = "Random map generation failed - bad map template";
const char kRandomMapQuestion[] =
    "Do you really want to lose your current map and replace it with a randomly generated one";

namespace random_map_dlg_detail {

// The layout's lists of entries, with the entries used when the layout has none.
const char kEntriesSection[] = "RandomMap Entries";
// The order of the entries carries meaning, because BuildSettings and Generate work with the
// selected index and not with the text. A layout may rename entries, but moving or dropping one
// changes the size, season, race or team that it stands for.
const char* const kDefaultSizes = "Small, Medium, Large";
const char* const kDefaultSeasons = "Spring, Autumn, Winter";
const char* const kDefaultStates = "Disabled, Gaul, Roman, Random";
const char* const kDefaultTeams = "None, 1, 2, 3, 4, 5, 6, 7, 8";

CZRRandomMapDlg* g_Dialog = nullptr;
// While set, each generation starts from this seed; while empty, the world's random generator goes
// on from its present state.
std::optional<uint32_t> g_Seed;

// Without a language list or main table the key itself is shown, so the dialog still has readable
// entries.
const char* Translate(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "editor") : key;
}

// Cuts the text at commas, trims blanks and tabs and drops items with nothing left. "Small, ,
// Large" therefore gives two entries, with Large at index 1. Null gives an empty list.
std::vector<std::string> SplitEntries(const char* text) {
    std::vector<std::string> out;
    std::string item;
    auto flush = [&] {
        const size_t a = item.find_first_not_of(" \t");
        const size_t b = item.find_last_not_of(" \t");
        if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
        item.clear();
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ',') flush();
        else item += *p;
    }
    // The last item has no comma after it and would be lost without this call.
    flush();
    return out;
}

// Each row pairs the translated text with the untranslated entry.
TCatalogueRows RowsOf(const std::vector<std::string>& entries) {
    TCatalogueRows rows;
    for (const std::string& e : entries) rows.push_back({Translate(e.c_str()), e});
    return rows;
}

// The index of the entry whose untranslated text is `name`; 0 when none.
int32_t IndexOf(const std::vector<std::string>& entries, const char* name) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == name) return static_cast<int32_t>(i);
    return 0;
}

// ModifyStyle takes the bits to set first and the bits to clear second, so enabling a window means
// clearing WS_DISABLED. A null window is ignored, which lets callers pass controls that the layout
// lacks.
void SetEnabled(CWindow* w, bool on) {
    if (!w) return;
    if (on) w->ModifyStyle(0, WS_DISABLED, 1);
    else w->ModifyStyle(WS_DISABLED, 0, 1);
}

void SetShown(CWindow* w, bool on) {
    if (!w) return;
    if (on) w->ModifyStyle(WS_VISIBLE, 0, 1);
    else w->ModifyStyle(0, WS_VISIBLE, 1);
}

// Every start point and the view position from the town halls of every settlement.
void PlaceStartsAtTownHalls(CZREditGame& game, CZRMap& map, TPoint* view, bool* viewSet) {
    std::vector<uint16_t> handles;
    for (int32_t i = 0; i < map.GetSettlementCount(); ++i) {
        CZRSettlementBase* s = map.GetSettlement(i);
        if (!s) continue;
        s->GetBuildingHandles(&handles);
        for (uint16_t h : handles) {
            CZRBuilding* b = FindBuilding(h);
            const CZRScriptClass* cls = b ? b->GetScriptClass() : nullptr;
            // Script classes derived from BaseTownhall count too. When a player has several town
            // halls, the last one visited decides the start point.
            if (!cls || !cls->IsHeirOf("BaseTownhall")) continue;
            const int32_t owner = b->GetPlayer();
            // Turns the map position into a row of the view: y is scaled by 181/256, about 0.707,
            // and the ground height is taken off. With y 1000 and height 20 this gives 707 - 20 =
            // 687.
            const int32_t row = ((b->y * 181) >> 8) - map.GetHeight(b->x, b->y);
            if (CZRPlayerData* setup = game.GetPlayerSetup(owner)) {
                setup->startx = b->x;
                setup->starty = row;
            }
            if (owner == game.GetLocalPlayerIndex()) {
                *view = TPoint{b->x, row};
                *viewSet = true;
                // The map's start point, where the editor opens the map again.
                game.mapDesc.startx = b->x;
                // Unlike starty in the player's setup, this is the unscaled map y.
                game.mapDesc.starty = b->y;
            }
        }
    }
}

}  // namespace random_map_dlg_detail

// ---- generation

void SetRandomMapSeedForTests(std::optional<uint32_t> seed) { random_map_dlg_detail::g_Seed = seed; }

// Builds a map from the settings and makes it the edited one. Returns an error with the old map
// back in place when the check or the generator fails. A season of 0 or less leaves the season
// alone.
ErrName GenerateEditorRandomMap(CZREditGame& game, CZRRandomMapSettings& settings, int32_t season) {
    using namespace random_map_dlg_detail;
    // A record the generator would refuse touches nothing.
    if (ErrName err = CheckRandomMapSettings(settings)) return err;
    CZRWorld& world = GetWorld();
    // Must come before the log line, which reports the seed that the generator really starts from.
    if (g_Seed) world.State().syncRandom.SetSeed(*g_Seed);
    // The generator's start, so that the same map can be made again from the log.
    LogMessage("Random map from %.200s, size %d, seed %u", settings.templateName.c_str(), settings.mapsize,
               world.State().syncRandom.GetSeed());

    // The current map waits aside, alive, while the new one is built in a slot of its own.
    CZRMap* const previous = world.GetMap();
    std::unique_ptr<CZRMap> kept = world.TakeMap();
    if (!kept) world.SetCurrentMap(nullptr);
    if (ErrName err = GenerateRandomMap(settings)) {
        // The unfinished map dies while it is current; the old one comes back as it was.
        world.DeleteMap();
        if (kept) world.SetMap(std::move(kept));
        world.SetCurrentMap(previous);
        LogMessage("Random map generation from %.200s failed (%s)", settings.templateName.c_str(), err);
        return err;
    }

    // The finished map takes the place of the old one. What points into the old map goes first:
    // the current tool (its previews stand on it), the undo snapshots, the view's drawables.
    SetCurrentTool(nullptr, nullptr);
    if (CZRMapUndo* undo = GetMapUndo()) undo->Clear();
    CZRView* view = GetMapView();
    if (view) view->DeleteEntityVisibles();
    // DeleteMap works on the world's current map. The new map therefore steps out, the old one
    // goes back in to be deleted, and the new one then takes its place for good.
    std::unique_ptr<CZRMap> made = world.TakeMap();
    if (kept) {
        world.SetMap(std::move(kept));
        world.DeleteMap();
    }
    world.SetMap(std::move(made));
    CZRMap* map = world.GetMap();
    // The view takes the new map (its terrain drawing, its bounds) before anything draws.
    GetPresentation().TakeNewMap();
    SetEditorModified(true);

    // The old map is already gone at this point, so a failed season change is only logged and the
    // new map stays.
    if (season > 0)
        if (ErrName err = game.SetSeason(season)) LogMessage("Season change failed (%s)", err);

    // Control and race are written for used and unused slots alike, so no player setup of the
    // previous map survives.
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) {
        CZRPlayerData* setup = game.GetPlayerSetup(i);
        if (!setup) continue;
        if (settings.race[i] == CZRRandomMapSettings::kNoSlot) {
            setup->control = 4;
            setup->race = kRandomMapRaceRandom;
        } else {
            setup->control = 2;
            setup->race = settings.race[i];
        }
    }
    // The middle of the map serves when the local player has no town hall. Its y is scaled like
    // the start rows: for a map side of 8192, 4096 becomes 2896.
    TPoint viewPoint{settings.mapsize / 2, ((settings.mapsize / 2) * 181) >> 8};
    bool viewSet = false;
    if (map) PlaceStartsAtTownHalls(game, *map, &viewPoint, &viewSet);

    // The size is held both in the map description and in the game settings, and the two must
    // agree with the new map.
    game.mapDesc.sizex = game.mapDesc.sizey = settings.mapsize;
    if (TZRBasicGameSettings* s = game.GetSettings()) s->sizex = s->sizey = settings.mapsize;
    if (view) view->CenterAt(viewPoint.x, viewPoint.y);
    IZREditorHooks& hooks = GetEditorHooks();
    // The zoom window is deleted and created anew for the new map, but only if there was one.
    if (CWindow* zoom = hooks.ZoomMapWindow()) {
        delete zoom;
        hooks.CreateZoomMap();
    }
    // The tool was cleared before the old map went; one may be chosen again now that the new map
    // is in place.
    SelectDefaultTool();
    GetPresentation().PaintView();
    return nullptr;
}

// ---- the dialog

CZRRandomMapDlg::CZRRandomMapDlg(CWindow* desktop) : CUITemplateDialog(desktop, TRect16{0, 0, 420, 400}, 0) {
    // A failed load is only logged. The later steps check each control for null, so the dialog
    // then simply has fewer of them.
    if (ErrName err = LoadFromFile(kRandomMapLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Could not load %s: %s", kRandomMapLayout, err);
    Open();
    // Centred on the desktop.
    if (desktop) {
        const TRect16 d = desktop->Rect();
        const int32_t w = m_Rect.right - m_Rect.left, h = m_Rect.bottom - m_Rect.top;
        // Half of the space left over goes before the dialog: 420 wide on a desktop of 1024 gives
        // (1024 - 420) / 2 = 302 from the desktop's left edge.
        const auto left = static_cast<int16_t>(d.left + (d.right - d.left - w) / 2);
        const auto top = static_cast<int16_t>(d.top + (d.bottom - d.top - h) / 2);
        SetRect(TRect16{left, top, static_cast<int16_t>(left + w), static_cast<int16_t>(top + h)}, 1, 1);
    }
    Fill();
}

// Clears the shared pointer however the dialog comes to be deleted, so that the next opening makes
// a new one. The comparison keeps another instance's pointer intact.
CZRRandomMapDlg::~CZRRandomMapDlg() {
    if (random_map_dlg_detail::g_Dialog == this) random_map_dlg_detail::g_Dialog = nullptr;
}

// The lookup is not const, hence the cast, which lets the const BuildSettings use it. Callers
// treat null as a control that the layout lacks.
CUIComboBox* CZRRandomMapDlg::Combo(uint32_t id) const {
    return const_cast<CZRRandomMapDlg*>(this)->GetControlAs<CUIComboBox>(id);
}

void CZRRandomMapDlg::Fill() {
    using namespace random_map_dlg_detail;
    CHashIni ini(32, 128);
    if (ini.Load(kRandomMapLayout)) LogMessage("Could not read the entries of %s", kRandomMapLayout);
    auto entries = [&ini](const char* key, const char* fallback) {
        const char* v = ini.GetValue(kEntriesSection, key);
        std::vector<std::string> e = SplitEntries(v ? v : fallback);
        // A list that is present but holds nothing, such as a lone comma, is replaced by the
        // fallback as well.
        return e.empty() ? SplitEntries(fallback) : e;
    };
    const std::vector<std::string> sizes = entries("Sizes", kDefaultSizes);
    const std::vector<std::string> seasons = entries("Seasons", kDefaultSeasons);
    const std::vector<std::string> states = entries("States", kDefaultStates);
    const std::vector<std::string> teams = entries("Teams", kDefaultTeams);

    // Both lists run parallel to the rows of the template box, so a selected row serves directly
    // as an index into m_Paths.
    m_Names.clear();
    m_Paths.clear();
    TCatalogueRows templates = LoadRandomMapTemplates(-1);
    for (const TCatalogueRow& r : templates) {
        m_Names.push_back(r.label);
        m_Paths.push_back(r.data);
    }
    FillCatalogueCombo(Combo(kIdRmTemplate), templates, false);
    FillCatalogueCombo(Combo(kIdRmSize), RowsOf(sizes), false);
    // The default is looked up by its untranslated name and so works in every language. If the
    // layout has no such entry, the first one is selected.
    if (CUIComboBox* c = Combo(kIdRmSize)) c->SetSelection(IndexOf(sizes, "Small"), 0);
    FillCatalogueCombo(Combo(kIdRmSeason), RowsOf(seasons), false);
    if (CUIComboBox* c = Combo(kIdRmSeason)) c->SetSelection(IndexOf(seasons, "Spring"), 0);
    for (int32_t row = 0; row < kRandomMapRows; ++row) {
        const uint32_t stateId = kIdRmStateFirst + static_cast<uint32_t>(row);
        const uint32_t teamId = kIdRmTeamFirst + static_cast<uint32_t>(row);
        FillCatalogueCombo(Combo(teamId), RowsOf(teams), false);
        if (CUIComboBox* c = Combo(teamId)) c->SetSelection(IndexOf(teams, "None"), 0);
        FillCatalogueCombo(Combo(stateId), RowsOf(states), false);
        if (CUIComboBox* c = Combo(stateId)) c->SetSelection(IndexOf(states, "Disabled"), 0);
    }
    // The buttons start toggled on, which BuildSettings records as 0.
    for (uint32_t i = 0; i < CZRRandomMapSettings::kSwitchCount; ++i)
        if (auto* b = GetControlAs<CUIButton>(kIdRmSwitchFirst + i)) b->SetToggleState(1, 1);
    // The count box follows the template and size; then its second entry.
    OnTemplateOrSize();
    if (CUIComboBox* count = Combo(kIdRmPlayerCount)) {
        // Index 1 means two players. With a single entry the result is 0, and with an empty list
        // it is -1, no selection.
        count->SetSelection(std::min<int32_t>(1, static_cast<int32_t>(count->List() ? count->List()->ItemCount() : 0) - 1), 0);
    }
    // OnTemplateOrSize updated the rows for its own choice of count; the selection has changed
    // since, so they are updated again.
    OnPlayerCount();
}

// Rebuilds the list of player counts from 1 up to what the template allows at the selected size,
// limited to the rows of the dialog. With no valid template or size the maximum is 0 and the list
// becomes empty.
void CZRRandomMapDlg::OnTemplateOrSize() {
    CUIComboBox* count = Combo(kIdRmPlayerCount);
    if (!count || !count->List()) return;
    const int32_t t = SelectedCatalogueRow(Combo(kIdRmTemplate));
    const int32_t size = Combo(kIdRmSize) ? Combo(kIdRmSize)->GetSelection() : -1;
    const int32_t most = t >= 0 && t < static_cast<int32_t>(m_Paths.size()) && size >= 0
                             ? GetRandomMapMaxPlayers(m_Paths[static_cast<size_t>(t)], size)
                             : 0;
    const int32_t previous = count->GetSelection();
    TCatalogueRows rows;
    for (int32_t n = 1; n <= std::min(most, kRandomMapRows); ++n) rows.push_back({std::to_string(n), std::to_string(n)});
    FillCatalogueList(count->List(), rows);
    const int32_t n = static_cast<int32_t>(rows.size());
    // The earlier choice is kept if it still exists, otherwise the largest count is taken. Going
    // from six players (index 5) to a maximum of four selects index 3. An empty list gives -1.
    count->SetSelection(previous >= 0 && previous < n ? previous : n - 1, 0);
    OnPlayerCount();
}

void CZRRandomMapDlg::OnPlayerCount() {
    using namespace random_map_dlg_detail;
    CUIComboBox* count = Combo(kIdRmPlayerCount);
    // The list starts at one player, so the index plus one is the count. No selection, -1, gives 0
    // and turns off every row.
    const int32_t n = count ? count->GetSelection() + 1 : 0;
    for (int32_t row = 0; row < kRandomMapRows; ++row) {
        CUIComboBox* state = Combo(kIdRmStateFirst + static_cast<uint32_t>(row));
        CUIComboBox* team = Combo(kIdRmTeamFirst + static_cast<uint32_t>(row));
        CWindow* text = FindChild(kIdRmTeamFirst + static_cast<uint32_t>(row) + kIdRmTeamTextOffset);
        const bool used = row < n;
        if (state) {
            // A used row keeps the state already chosen for it. One standing on the first entry
            // gets the starting state, so a row that the user disabled comes back when the count
            // is changed.
            if (used && state->GetSelection() <= 0) state->SetSelection(kRmNewRowState, 0);
            // Unused rows go back to the first entry, which BuildSettings turns into an empty
            // slot.
            if (!used) state->SetSelection(0, 0);
        }
        SetEnabled(state, used);
        SetEnabled(team, used);
        SetEnabled(text, used);
        // Called directly so that the team box follows whatever state the row has now.
        OnState(row);
    }
}

void CZRRandomMapDlg::OnState(int32_t row) {
    using namespace random_map_dlg_detail;
    if (row < 0 || row >= kRandomMapRows) return;
    CUIComboBox* state = Combo(kIdRmStateFirst + static_cast<uint32_t>(row));
    CUIComboBox* team = Combo(kIdRmTeamFirst + static_cast<uint32_t>(row));
    const bool shown = state && state->GetSelection() > 0;
    // On the page on screen the box shows or hides at once; off it, the page mark decides whether
    // the box comes back when its page is shown.
    if (!team) return;
    // The top byte of a control's id is its page: an id of 0x02000010 would belong to page 2. Off
    // screen, a shown box gets only the mark and stays invisible for now, while a hidden one loses
    // both mark and visibility.
    if (Page() == 0 || Page() == (kIdRmTeamFirst >> 24)) SetShown(team, shown);
    else if (shown) team->ModifyStyle(kPageHiddenMark, 0, 0);
    else team->ModifyStyle(0, kPageHiddenMark | WS_VISIBLE, 0);
}

// Reads the controls into the record without changing the dialog. Missing controls and missing
// selections get fallback values, so the size, the template name, all switches and all rows are
// filled in each time.
void CZRRandomMapDlg::BuildSettings(CZRRandomMapSettings* settings) const {
    if (!settings) return;
    const CUIComboBox* size = Combo(kIdRmSize);
    const int32_t s = size ? size->GetSelection() : 0;
    // A selection outside the three known sides falls back to the first.
    settings->mapsize = kRandomMapSides[s >= 0 && s < 3 ? s : 0];
    const int32_t t = SelectedCatalogueRow(Combo(kIdRmTemplate));
    settings->templateName = t >= 0 && t < static_cast<int32_t>(m_Paths.size()) ? m_Paths[static_cast<size_t>(t)] : "";
    for (uint32_t i = 0; i < CZRRandomMapSettings::kSwitchCount; ++i) {
        auto* b = const_cast<CZRRandomMapDlg*>(this)->GetControlAs<CUIButton>(kIdRmSwitchFirst + i);
        // The sense is reversed: a toggled button gives 0, while an untoggled or missing one gives
        // 1.
        settings->switches[i] = b && b->ToggleState() != 0 ? 0 : 1;
    }
    for (int32_t row = 0; row < kRandomMapRows; ++row) {
        const CUIComboBox* state = Combo(kIdRmStateFirst + static_cast<uint32_t>(row));
        const CUIComboBox* team = Combo(kIdRmTeamFirst + static_cast<uint32_t>(row));
        const int32_t st = state ? state->GetSelection() : 0;
        // The first state entry means that the row takes no part, so race and team are both marked
        // as empty.
        if (st <= 0) {
            settings->race[row] = CZRRandomMapSettings::kNoSlot;
            settings->teams[row] = CZRRandomMapSettings::kNoSlot;
        } else {
            // The entry before the races shifts the index by one: with the default list, Gaul at
            // index 1 becomes race 0 and Roman at index 2 becomes race 1.
            settings->race[row] = static_cast<uint8_t>(st - 1);
            const int32_t tm = team ? team->GetSelection() : 0;
            // Team numbers need no shift, since "None" takes index 0 and team 3 stands at index 3.
            settings->teams[row] = static_cast<uint8_t>(tm > 0 ? tm : 0);
        }
    }
}

// Asks before replacing the map and returns true only if a new one was made. A refusal leaves the
// dialog open; after an attempt it closes, whether or not the attempt succeeded.
bool CZRRandomMapDlg::Generate() {
    using namespace random_map_dlg_detail;
    if (AskYesNo(kRandomMapQuestion) != kAnswerYes) return false;
    CZREditGame* game = GetEditGame();
    if (!game) return false;
    GetPresentation().SetCursor("wait");
    CZRRandomMapSettings settings;
    BuildSettings(&settings);
    const CUIComboBox* season = Combo(kIdRmSeason);
    // Seasons are passed on counting from 1, so Spring at index 0 becomes 1. The value 0 stands
    // for no selection and keeps the season as it is.
    const int32_t s = season && season->GetSelection() >= 0 ? season->GetSelection() + 1 : 0;
    const ErrName err = GenerateEditorRandomMap(*game, settings, s);
    // Restored before the error is looked at, so the wait cursor does not stay on during the
    // message.
    GetPresentation().SetCursor("default");
    if (err) ShowEditorMessage(kRandomMapFailedText);
    Close();
    return !err;
}

// Hides the dialog without deleting it, which matters because OnEvent calls this on the object
// that is still handling the click. The choices remain for the next opening.
void CZRRandomMapDlg::Close() {
    // The modal state is released only if this dialog holds it, so another modal window keeps its
    // own.
    if (auto* desktop = ZrCast<CDesktop>(m_Desktop); desktop && desktop->GetModal() == this) desktop->SetModal(nullptr);
    ModifyStyle(0, WS_VISIBLE, 1);
    if (m_Parent) m_Parent->Invalidate(&m_Rect, 1);
}

intptr_t CZRRandomMapDlg::OnEvent(TEvent* event) {
    // The source is treated as a window only when the event says that it is one. Otherwise the id
    // is 0 and none of the selection branches is meant for it.
    const auto* source = static_cast<CWindow*>(event->sourceKind == EVS_WINDOW ? event->source : nullptr);
    const uint32_t from = source ? source->GetId() : 0;
    if (event->code == CBN_SELCHANGE) {
        if (from == kIdRmTemplate || from == kIdRmSize) OnTemplateOrSize();
        else if (from == kIdRmPlayerCount) OnPlayerCount();
        else if (from >= kIdRmStateFirst && from < kIdRmStateFirst + kRandomMapRows)
            OnState(static_cast<int32_t>(from - kIdRmStateFirst));
    } else if (event->code == BN_CLICK) {
        // For a click the button's id is read from p1, not from the source window. The two handled
        // buttons end the event here, while selection changes also go on to the base class.
        const auto id = static_cast<uint32_t>(event->p1);
        if (id == kIdRmGenerate) {
            Generate();
            return 1;
        }
        if (id == kIdRmClose) {
            Close();
            return 1;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

// Shows the one dialog, creating it on first use, and brings it to the front. Returns null when
// the editor has no desktop yet. Opening it again does not refill it, so the earlier choices are
// still there.
CZRRandomMapDlg* OpenRandomMapDialog() {
    using namespace random_map_dlg_detail;
    CWindow* desktop = GetEditorUI().desktop;
    if (!desktop) return nullptr;
    if (!g_Dialog) g_Dialog = new CZRRandomMapDlg(desktop);
    g_Dialog->ModifyStyle(WS_VISIBLE, 0, 1);
    desktop->BringChildToTop(g_Dialog, 1);
    return g_Dialog;
}

void CloseRandomMapDialog() {
    using namespace random_map_dlg_detail;
    CZRRandomMapDlg* dialog = g_Dialog;
    // The pointer is cleared before the deletion, so GetRandomMapDialog cannot return a dialog
    // that is being destroyed. Calling this with no dialog does no harm, since deleting null has
    // no effect.
    g_Dialog = nullptr;
    delete dialog;
}

CZRRandomMapDlg* GetRandomMapDialog() { return random_map_dlg_detail::g_Dialog; }

void InstallRandomMapDialog() {
    // The lambda drops the returned dialog, as the opener gives nothing back.
    SetRandomMapDialogOpener([] { OpenRandomMapDialog(); });
}
