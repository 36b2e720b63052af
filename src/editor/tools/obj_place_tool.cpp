/*
 * The tool places objects of one script class on the current map with the mouse. Activate makes a
 * cursor object in the preview, moves carry it along, and a drag replaces it with a block of units
 * that is rebuilt on every step. Releasing the button checks each previewed object, leaves the
 * accepted ones on the map with their footprint and settlement, and makes the next cursor object.
 * Player and spacing live in one settings record shared by all these tools and are synchronised
 * with the panel. Caves need two clicks, and the first may be handed to the tool that follows. The
 * end of the code builds the class tree and registers both entry points.
 */
#include "editor/tools/obj_place_tool.h"

#include "editor/tools/wall_tool.h"

#include "editor/documents/explorer_notify.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/wall_tool.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "object/handle_table.h"
#include "randommap/rnd_map.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

ZR_IMPLEMENT_CLASS(CZRObjPlaceTool, CZRToolWnd, "CZRObjPlaceTool")

const char kPlaceOtherCaveSide[] = "Place the other side of the cave";

namespace obj_place_detail {

// Stands for "no object" in the tool's handle fields: ObjOf turns it into null, and HandleOf
// returns it for null.
constexpr uint16_t kNoObject = 0xFFFF;
constexpr size_t kStatusBufferSize = 256;
constexpr int32_t kPlayerCount = 16;

// Kept outside the tools, so the chosen player and spacing carry over from one tool to the next
// until ResetObjPlaceSettings restores the defaults.
TObjPlaceSettings g_Settings;

// The tool keeps its cursor object and its waiting cave as handles and resolves them on every use.
// A handle that finds nothing, or something that is not a map object, gives null, so callers test
// the result.
CZRMapObj* ObjOf(uint16_t handle) {
    if (handle == kNoObject) return nullptr;
    auto* h = static_cast<CHandleObject*>(GetHandleObject(handle));
    return h ? ZrCast<CZRMapObj>(h) : nullptr;
}

uint16_t HandleOf(const CZRMapObj* obj) {
    return obj ? static_cast<uint16_t>(obj->GetHandle()) : kNoObject;
}

// A script class marks a number it does not define with kUnsetInt. Here that counts as 0, so an
// unset radius or population bonus adds nothing and an unset flag is false.
int32_t ClassValue(int32_t v) {
    return v == kUnsetInt ? 0 : v;
}
bool ClassFlag(int32_t v) {
    return ClassValue(v) != 0;
}
bool TextSet(const std::string& text) {
    return !text.empty() && text != kUnsetText;
}

const char* Translate(const char* key, const char* context) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, context) : key;
}

bool ShiftHeld() {
    CWindowSystem* ws = GetEditorUI().windowSystem;
    return ws && ws->IsKeyDown(kVirtualKeyShift);
}

// A null window is ignored, so callers can pass the result of FindChild directly, also for a panel
// that lacks the control.
void SetShown(CWindow* w, bool shown) {
    if (!w) return;
    if (shown)
        w->ModifyStyle(WS_VISIBLE, 0, 1);
    else
        w->ModifyStyle(0, WS_VISIBLE, 1);
}

// The settlement's index in the current map's table, or -1.
int32_t SettlementIndexOf(const CZRSettlementBase* s) {
    CZRMap* map = GetCurrentMap();
    if (!map || !s) return -1;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (map->GetSettlement(i) == s) return i;
    return -1;
}

// The player list's entries: the list keeps the text pointers it is given.
const char* PlayerName(int32_t index) {
    // The names are written once, on the first call, and stay at the same addresses afterwards.
    // The index must lie in 0..15.
    static char names[kPlayerCount][24];  // room for any int, so the compiler sees no cut
    static bool made = false;
    if (!made) {
        for (int32_t i = 0; i < kPlayerCount; ++i)
            std::snprintf(names[i], sizeof names[i], "Player %d", i + 1);
        made = true;
    }
    return names[index];
}

// A player list that a template left empty gets the sixteen players.
void FillPlayerList(CUIComboBox* combo) {
    // A list that already has entries is left as it is, so ShowSettings can call this on every
    // refresh without adding the players twice.
    CUISList* list = combo ? combo->List() : nullptr;
    if (!list || list->ItemCount() > 0) return;
    for (int32_t i = 0; i < kPlayerCount; ++i)
        list->AddItem(PlayerName(i), nullptr, 0, 0, static_cast<uint32_t>(i), i + 1 == kPlayerCount);
}

} // namespace obj_place_detail

namespace opd = obj_place_detail;

TObjPlaceSettings& ObjPlaceSettings() {
    return opd::g_Settings;
}

void ResetObjPlaceSettings() {
    opd::g_Settings = TObjPlaceSettings{};
}

// The step on each axis is the spacing plus the object's diameter, signed towards the end point,
// and an object stands wherever a whole step fits. From (100, 100) to (350, 180) with radius 20
// and spacing 10 the step is 50, which gives 250 / 50 + 1 = 6 columns and 80 / 50 + 1 = 2 rows.
// Dragging left or up makes both difference and step negative, so the counts stay positive.
TBlockLayout ComputeBlockLayout(TPoint start, TPoint end, int32_t radius, int32_t spacingX,
                                int32_t spacingY) {
    TBlockLayout l;
    // The spacing is whatever number the user typed, so the sum is formed in 64 bits and clamped
    // to the 32-bit range afterwards.
    const int64_t sx = static_cast<int64_t>(spacingX) + 2 * static_cast<int64_t>(radius);
    const int64_t sy = static_cast<int64_t>(spacingY) + 2 * static_cast<int64_t>(radius);
    l.stepX = static_cast<int32_t>(std::clamp<int64_t>(start.x < end.x ? sx : -sx, INT32_MIN + 1, INT32_MAX));
    l.stepY = static_cast<int32_t>(std::clamp<int64_t>(start.y < end.y ? sy : -sy, INT32_MIN + 1, INT32_MAX));
    // The step is 0 when the spacing cancels the diameter, for example spacing 0 with radius 0 or
    // spacing -40 with radius 20. The divisions below would then divide by zero.
    if (l.stepX == 0 || l.stepY == 0) {
        // No layout to speak of: the one object at the start.
        l.columns = l.rows = 1;
        return l;
    }
    l.columns = static_cast<int32_t>((static_cast<int64_t>(end.x) - start.x) / l.stepX + 1);
    l.rows = static_cast<int32_t>((static_cast<int64_t>(end.y) - start.y) / l.stepY + 1);
    return l;
}

// ---- the preview ----

CZRObjPlaceFeedback::CZRObjPlaceFeedback(CZRObjPlaceTool* tool) : m_Tool(tool) {}

// The panel is read first, so the check uses the player and spacing shown there. The shipyard rule
// comes before the Shift test because Shift skips only the ordinary check. With Shift held the
// method also returns before the player is taken over and the panel refreshed.
bool CZRObjPlaceFeedback::IsPlaceable(CZRMapObj* obj) {
    CWindow* panel = m_Tool ? m_Tool->SettingsPanel() : nullptr;
    if (m_Tool) m_Tool->ReadSettings(panel);
    const CZRScriptClass* cls = obj ? obj->GetScriptClass() : nullptr;
    CZRMap* map = GetCurrentMap();
    if (cls && map && cls->IsHeirOf("BaseShipyard")) {
        // A shipyard needs open water round it: never at the map's edges, Shift or not.
        const TRect& b = map->GetBounds();
        // The coordinates are widened to 64 bits so that adding or subtracting the margin cannot
        // overflow.
        const int64_t x = obj->x, y = obj->y, m = kShipyardEdgeMargin;
        if (x - m < b.left || x + m > b.right || y - m < b.top || y + m > b.bottom) return false;
    }
    if (opd::ShiftHeld()) return true;
    const bool ok = CZRObjectFeedback::IsPlaceable(obj);
    // A value other than -1 replaces the chosen player, and ShowSettings then brings the panel's
    // list into line with it.
    if (GetPlayerToGive() != -1) opd::g_Settings.player = GetPlayerToGive();
    if (m_Tool) m_Tool->ShowSettings(panel);
    return ok;
}

// ---- the tool ----

CZRObjPlaceTool::CZRObjPlaceTool(CWindow* viewWindow, CZRScriptClass* cls)
    : CZRToolWnd(viewWindow), m_Preview(this), m_Class(cls) {}

CZRObjPlaceTool::~CZRObjPlaceTool() {
    if (CZRMapObj* cursor = GetCursorObject()) {
        m_Preview.Remove(cursor, true);
        m_Cursor = opd::kNoObject;
    }
    // The first cave of a pair has already left the preview, so nothing else would remove it when
    // the tool ends before the second is placed. If OnReplaced has passed it on, it belongs to the
    // next tool and must survive this one.
    if (!m_CaveHandedOn) DeleteMapObject(GetWaitingCave());
    m_WaitingCave = opd::kNoObject;
    m_Block.clear();
    m_SavedPoints.clear();
    // The preview deletes the block objects it still lists.
}

CZRMapObj* CZRObjPlaceTool::GetCursorObject() const {
    return opd::ObjOf(m_Cursor);
}

CZRTeleport* CZRObjPlaceTool::GetWaitingCave() const {
    return ZrCast<CZRTeleport>(opd::ObjOf(m_WaitingCave));
}

// The panel is looked up again for each event rather than stored. Null is a normal answer:
// ReadSettings and ShowSettings then do nothing and the last settings stay in force.
CWindow* CZRObjPlaceTool::SettingsPanel() const {
    CWindow* owner = GetCurrentToolOwner();
    CZRMapToolsDlg* dialog = GetMapToolsDialog();
    if (!owner || !dialog) return nullptr;
    // The owner is only trusted while the dialog still holds it: a panel that was closed may be
    // gone already.
    for (CWindow* c = dialog->FirstChild(); c; c = c->Next())
        if (c == owner) {
            auto* panel = ZrCast<CUIPanelDlg>(c);
            return panel && !panel->IsRetired() ? c : nullptr;
        }
    return nullptr;
}

TPoint CZRObjPlaceTool::MapPointOf(TPoint viewPoint) const {
    return CZRView::ScreenToMap(viewPoint.x, viewPoint.y);
}

RndMap* CZRObjPlaceTool::SettlementTemplates() const {
    CZREditGame* game = GetEditGame();
    return game ? game->GetSettlementTemplates() : nullptr;
}

// The flags of the live cursor object decide when there is one; the ancestry of the class is only
// the fallback. IsBuildingClass works the same way.
bool CZRObjPlaceTool::IsUnitClass() const {
    if (const CZRMapObj* c = GetCursorObject()) return (c->dwFlags & kMapObjUnit) != 0;
    return m_Class && m_Class->IsHeirOf("Unit");
}

bool CZRObjPlaceTool::IsBuildingClass() const {
    if (const CZRMapObj* c = GetCursorObject()) return (c->dwFlags & kMapObjBuilding) != 0;
    return m_Class && m_Class->IsHeirOf("Building");
}

// While a first cave waits for its partner this prompt replaces the status text. ShowStatus calls
// it last, so the prompt wins over any other message.
void CZRObjPlaceTool::UpdateStatus() {
    if (GetWaitingCave()) SetEditorStatusText(opd::Translate(kPlaceOtherCaveSide, "editor"));
}

const char* CZRObjPlaceTool::ClassName() const {
    return m_Class ? m_Class->GetName().c_str() : "?";
}

// A given reason comes first, then the preview's message, then the plain placing prompt. The text
// is copied into the buffer before it is translated, so anything beyond 255 characters is cut
// before the lookup.
void CZRObjPlaceTool::ShowStatus(const char* reason) {
    char status[opd::kStatusBufferSize];
    const char* message = reason ? reason : m_Preview.GetMessage();
    std::snprintf(status, sizeof status, "%s", message ? message : kFeedbackPlace);
    SetEditorStatusText(opd::Translate(status, "editor"));
    UpdateStatus();
}

void CZRObjPlaceTool::Activate() {
    m_Preview.Start();
    CZRToolWnd::Activate();
    // An existing cursor object is kept, so a repeated activation does not make a second one. The
    // new one starts at (-1, -1), off the map, until the pointer first moves over the view.
    if (!GetCursorObject())
        m_Cursor = opd::HandleOf(m_Preview.CreateAt(TPoint{-1, -1}, m_Class, opd::g_Settings.player));
    CWindow* panel = SettingsPanel();
    if (panel) {
        const bool unit = IsUnitClass(), building = IsBuildingClass();
        // Only units can be dragged out as a block, so the spacing controls are hidden for other
        // classes.
        for (uint32_t id = kIdPlaceBlockFirst; id <= kIdPlaceBlockLast; ++id)
            opd::SetShown(panel->FindChild(id), unit);
        // A building that is no central building takes the player of the settlement it joins.
        const bool players = unit || (building && m_Class && opd::ClassFlag(m_Class->m_is_central_building));
        opd::SetShown(panel->FindChild(kIdPlacePlayers), players);
    }
    ShowSettings(panel);
}

void CZRObjPlaceTool::ReadSettings(CWindow* panel) {
    if (!panel) return;
    if (auto* combo = ZrCast<CUIComboBox>(panel->FindChild(kIdPlacePlayers))) {
        const int32_t at = combo->GetSelection();
        // No selection, or one outside the sixteen players, leaves the current player unchanged.
        if (at >= 0 && at < opd::kPlayerCount) opd::g_Settings.player = at;
    }
    int32_t x = 0, y = 0;
    // The two spacings are taken together: if either field cannot be read, both keep their old
    // values.
    if (ReadPanelNumber(panel, kIdPlaceSpacingX, &x) && ReadPanelNumber(panel, kIdPlaceSpacingY, &y)) {
        opd::g_Settings.spacingX = x;
        opd::g_Settings.spacingY = y;
    }
}

void CZRObjPlaceTool::ShowSettings(CWindow* panel) {
    if (!panel) return;
    if (auto* combo = ZrCast<CUIComboBox>(panel->FindChild(kIdPlacePlayers))) {
        // The list must have its entries before a selection can be made in it.
        opd::FillPlayerList(combo);
        if (combo->GetSelection() != opd::g_Settings.player) combo->SetSelection(opd::g_Settings.player, 1);
    }
    for (const auto& [id, value] : {std::pair{kIdPlaceSpacingX, opd::g_Settings.spacingX},
                                    std::pair{kIdPlaceSpacingY, opd::g_Settings.spacingY}})
        if (auto* field = ZrCast<CUITextW>(panel->FindChild(id))) {
            // The preview writes the settings back on every refresh: a field that already reads
            // as the value (a number being typed, "" or "-" for 0) is left as the user has it.
            int32_t shown = 0;
            if (ReadPanelNumber(panel, id, &shown) && shown == value) continue;
            field->SetText(std::to_string(value).c_str(), 1);
        }
}

void CZRObjPlaceTool::OnMove(int32_t x, int32_t y) {
    const TPoint p = ClampToMap(TPoint{x, y});
    ReadSettings(SettingsPanel());
    m_Preview.SetPlayerOfAll(opd::g_Settings.player);
    if (CZRMapObj* cursor = GetCursorObject()) m_Preview.MoveTo(cursor, MapPointOf(p));
    ShowStatus();
}

void CZRObjPlaceTool::OnLeftDown(int32_t x, int32_t y) {
    const TPoint p = ClampToMap(TPoint{x, y});
    m_Block.clear();
    // The corner is kept in map coordinates, so it stays on the same spot of the map even if the
    // view scrolls during the drag.
    m_BlockStart = MapPointOf(p);
}

// Each object is refreshed while it still exists and then removed. The list holds plain pointers,
// so it must be emptied together with the objects.
void CZRObjPlaceTool::ClearBlock() {
    for (CZRMapObj* o : m_Block) {
        o->RefreshVisible();
        m_Preview.Remove(o, true);
    }
    m_Block.clear();
}

// The block is not adjusted but thrown away and built again from the start point to the pointer on
// every drag event. For other classes no block is made: a building follows the pointer, and
// anything else stays where it was.
void CZRObjPlaceTool::OnLeftDrag(int32_t x, int32_t y) {
    const TPoint p = ClampToMap(TPoint{x, y});
    ReadSettings(SettingsPanel());
    const TPoint q = MapPointOf(p);
    ClearBlock();
    CZRMapObj* cursor = GetCursorObject();
    if (!cursor) {
        ShowStatus();
        return;
    }
    if (!IsUnitClass()) {
        if (IsBuildingClass()) m_Preview.MoveTo(cursor, q);
        ShowStatus();
        return;
    }
    // The single cursor object is moved out of the way while a block is shown. Being off the map,
    // it is also not reported as a refusal in OnLeftUp.
    m_Preview.MoveTo(cursor, kOffMapPoint);
    const int32_t radius = m_Class ? opd::ClassValue(m_Class->m_radius) : 0;
    const TBlockLayout l =
        ComputeBlockLayout(m_BlockStart, q, radius, opd::g_Settings.spacingX, opd::g_Settings.spacingY);
    for (int32_t i = 0; i < l.columns; ++i)
        for (int32_t j = 0; j < l.rows; ++j) {
            // The product is formed in 64 bits before it is added to the start. With a start of
            // 100 and a step of -50 the third column stands at 100 + 2 x -50 = 0.
            const TPoint at{static_cast<int32_t>(m_BlockStart.x + static_cast<int64_t>(i) * l.stepX),
                            static_cast<int32_t>(m_BlockStart.y + static_cast<int64_t>(j) * l.stepY)};
            CZRMapObj* o = m_Preview.CreateAt(at, m_Class, opd::g_Settings.player);
            // No object now means none further (the class makes none, or the handles ran out).
            if (!o) {
                // The objects made so far stay in the block, and releasing the button still tries
                // to place them.
                ShowStatus();
                return;
            }
            m_Block.push_back(o);
        }
    ShowStatus();
}

// Makes a settlement for the chosen player at a free index and lets the building join it. It
// answers false without a map, for an object that is no building, or when the settlement cannot be
// made; the callers carry on, and the object then stays on the map without having joined.
bool CZRObjPlaceTool::FoundSettlement(CZRMapObj* obj) {
    auto* b = ZrCast<CZRBuilding>(obj);
    CZRMap* map = GetCurrentMap();
    if (!b || !map) return false;
    TSettlementInit init;
    init.player = opd::g_Settings.player;
    init.scriptClass = obj->GetScriptClass();
    const int32_t index = map->FindFreeSettlementIndex();
    if (!map->GetOrCreateSettlement(index, init)) {
        LogMessage("Editor: no settlement could be made for %s",
                   obj->GetScriptClass() ? obj->GetScriptClass()->GetName().c_str() : "?");
        return false;
    }
    b->JoinSettlement(index);
    return true;
}

// The footprint is written in every case. A central building then founds its own settlement, while
// any other joins that of the nearest settlement building; if none is found, it stays without one.
void CZRObjPlaceTool::PlaceBuilding(CZRMapObj* obj) {
    SetPlacedFootprintPass(obj);
    const CZRScriptClass* cls = obj->GetScriptClass();
    if (cls && opd::ClassFlag(cls->m_is_central_building)) {
        FoundSettlement(obj);
        return;
    }
    auto* b = ZrCast<CZRBuilding>(obj);
    CZRBuilding* near = FindNearestSettlementBuilding(obj);
    CZRSettlement* s = near ? FindSettlement(near->GetSettlementHandle()) : nullptr;
    // A null settlement gives -1 here, so the test below also covers the case where no neighbour
    // was found, and s can be used after it.
    const int32_t index = opd::SettlementIndexOf(s);
    if (!b || index < 0) return;
    b->JoinSettlement(index);
    // A bonus of 10 raises a limit of 40 to 50; an unset bonus adds 0.
    s->maxpop += cls ? opd::ClassValue(cls->m_house_pop_bonus) : 0;
}

// The first cave is only remembered: it gets neither settlement nor footprint yet. The second
// click links the two, founds a settlement for each and writes both footprints, after which the
// tool is ready for a new pair.
void CZRObjPlaceTool::PlaceCave(CZRTeleport* cave) {
    CZRTeleport* waiting = GetWaitingCave();
    if (!waiting) {
        m_WaitingCave = opd::HandleOf(cave);
        // This tool now answers for the cave, and its destructor deletes it if no partner follows.
        m_CaveHandedOn = false;
        cave->RefreshVisible();
        UpdateStatus();
        return;
    }
    cave->LinkTo(waiting);
    FoundSettlement(cave);
    FoundSettlement(waiting);
    cave->RefreshVisible();
    waiting->RefreshVisible();
    m_WaitingCave = opd::kNoObject;
    SetPlacedFootprintPass(cave);
    SetPlacedFootprintPass(waiting);
}

// False means only that there are no templates, and the building is then placed as an ordinary
// one. A template that fails to be placed is logged and still gives true, so the caller does not
// put the cursor building down in its stead.
bool CZRObjPlaceTool::StampTemplate(CZRMapObj* obj) {
    RndMap* templates = SettlementTemplates();
    if (!templates) return false;
    auto* so = ZrCast<CZRScriptObj>(obj);
    const int32_t player = so ? so->GetPlayer() : opd::g_Settings.player;
    templates->PrepareHeightEdit();
    if (ErrName err = templates->PlaceSettlement(-1, m_Class->m_importsettlement.c_str(), obj->x, obj->y,
                                                 player + 1, true, true))
        LogMessage("Editor: the settlement %.100s was not placed (%s)", m_Class->m_importsettlement.c_str(),
                   err);
    return true;
}

// The block is settled first, then the cursor object, and both pass the same check. An accepted
// object leaves the preview and stays on the map; a refused one is discarded. Whatever happened,
// the method ends with a cursor object ready for the next click, if the class can make one.
void CZRObjPlaceTool::OnLeftUp(int32_t x, int32_t y) {
    const TPoint p = ClampToMap(TPoint{x, y});
    const std::vector<CZRMapObj*> block = std::move(m_Block);
    m_Block.clear();
    // The reason of the first refusal stays on the status line after the click, and goes to the log.
    const char* refusal = nullptr;
    size_t refused = 0;
    for (CZRMapObj* o : block) {
        o->RefreshVisible();
        const bool ok = m_Preview.IsPlaceable(o);
        // The footprint is written before the next object of the block is checked. Only the first
        // refusal's message is kept, because later checks may replace the preview's message.
        if (ok) SetPlacedFootprintPass(o);
        else if (refused++ == 0) refusal = m_Preview.GetMessage();
        m_Preview.Remove(o, !ok);
    }
    if (refused > 0)
        LogMessage("Editor: %zu of %zu %s not placed: %s", refused, block.size(), ClassName(), refusal ? refusal : "");

    CZRMapObj* obj = GetCursorObject();
    const bool ok = obj && m_Preview.IsPlaceable(obj);
    if (obj) {
        // An object off the map (the pointer never reached the view) is no refusal of the user's.
        if (!ok && obj->IsOnMap()) {
            refusal = m_Preview.GetMessage();
            LogMessage("Editor: %s not placed at (%d, %d): %s", ClassName(), obj->x, obj->y, refusal ? refusal : "");
        }
        m_Preview.Remove(obj, !ok);
        m_Cursor = opd::kNoObject;
    }
    // The pointer obj may be used from here on only because the check passed; a refused object was
    // given up in the Remove call above.
    if (ok) {
        const CZRScriptClass* cls = obj->GetScriptClass();
        const bool building = (obj->dwFlags & kMapObjBuilding) != 0;
        if (ZrCast<CZRItemHolder>(obj)) AddItemHolderBrowseable(obj);
        if (building && cls && opd::TextSet(cls->m_importsettlement) && StampTemplate(obj)) {
            // The template's objects are placed; the cursor object stays the cursor object.
            m_Preview.Add(obj);
            m_Cursor = opd::HandleOf(obj);
            SetEditorModified(true);
            ShowStatus();
            return;
        }
        // The cave test must come before the building test. A cave can be a building as well, and
        // PlaceBuilding would settle it at once instead of waiting for the other side.
        if (auto* cave = ZrCast<CZRTeleport>(obj))
            PlaceCave(cave);
        else if (building)
            PlaceBuilding(obj);
        else
            SetPlacedFootprintPass(obj);
    }
    m_Cursor = opd::HandleOf(m_Preview.CreateAt(MapPointOf(p), m_Class, opd::g_Settings.player));
    SetEditorModified(true);
    ShowStatus(refusal);
}

void CZRObjPlaceTool::OnRightDown(int32_t, int32_t) {
    SelectDefaultTool();
}

// A waiting cave is passed on only to another placing tool whose class is a Teleport, so the user
// can pick a different cave for the second side. In all other cases it stays here and goes with
// this tool.
void CZRObjPlaceTool::OnReplaced(CZRToolWnd* next) {
    auto* other = ZrCast<CZRObjPlaceTool>(next);
    CZRTeleport* waiting = GetWaitingCave();
    if (!waiting || !other || !other->m_Class || !other->m_Class->IsHeirOf("Teleport")) return;
    other->m_WaitingCave = m_WaitingCave;
    other->m_CaveHandedOn = false;
    // Keeps this tool's destructor from deleting the cave that the next tool now holds.
    m_CaveHandedOn = true;
    other->UpdateStatus();
}

// Takes the previews off the map and remembers only their positions, for ShowPreviews to make new
// objects there. A waiting cave is not touched, since it is no longer in the preview.
void CZRObjPlaceTool::HidePreviews() {
    m_SavedPoints.clear();
    for (CZRMapObj* o : m_Block) {
        m_SavedPoints.push_back(o->GetPos());
        o->RefreshVisible();
        m_Preview.Remove(o, true);
    }
    m_Block.clear();
    CZRMapObj* cursor = GetCursorObject();
    m_SavedCursor = cursor ? cursor->GetPos() : TPoint{-1, -1};
    if (cursor) {
        cursor->RefreshVisible();
        m_Preview.Remove(cursor, true);
    }
    m_Cursor = opd::kNoObject;
}

// The objects are new ones, made with the player chosen now, not the one in force when they were
// hidden. A saved x below 0 means there is no cursor object to bring back.
void CZRObjPlaceTool::ShowPreviews() {
    for (const TPoint& at : m_SavedPoints)
        if (CZRMapObj* o = m_Preview.CreateAt(at, m_Class, opd::g_Settings.player)) m_Block.push_back(o);
    m_SavedPoints.clear();
    if (m_SavedCursor.x >= 0)
        m_Cursor = opd::HandleOf(m_Preview.CreateAt(m_SavedCursor, m_Class, opd::g_Settings.player));
    m_SavedCursor = TPoint{-1, -1};
}

// ---- the class branch ----

void FillClassTree(CUITreeBrowser* browser, CBrowseable* root) {
    auto* top = dynamic_cast<CZRMapToolItem*>(root);
    CZRSCRegistry* registry = GetSCRegistry();
    if (!top || !registry) return;
    std::vector<CZRScriptClass*> classes;
    // Only the entry filed under the class's own name counts, so a class that the registry lists
    // under further names enters the tree once.
    for (const auto& [name, cls] : registry->GetClassMap())
        if (cls && cls->GetName() == name) classes.push_back(cls);
    std::stable_sort(classes.begin(), classes.end(), [](const CZRScriptClass* a, const CZRScriptClass* b) {
        return a->GetName() < b->GetName();
    });
    std::vector<std::pair<std::string, CZRScriptClass*>> records;
    for (CZRScriptClass* cls : classes)
        if (cls->m_edittree_pos != kUnsetText) records.emplace_back(cls->m_edittree_pos, cls);
    // The stable sort keeps the name order from above among classes with the same path, so the
    // order of the tree does not depend on the registry's map.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, cls] : records) {
        CZRMapToolItem* item = top;
        // A leading slash is skipped, since it would otherwise yield an empty first part.
        // "/Buildings/Green/Hut" walks through "Buildings" and "Green", which are shared with
        // other paths once they exist, and gives the class to the item "Hut".
        size_t at = path.size() > 0 && path[0] == '/' ? 1 : 0;
        while (item) {
            const size_t slash = path.find('/', at);
            const std::string part =
                path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            item = item->FindOrCreateChild(part.c_str());
            if (auto* place = dynamic_cast<CZRObjPlaceItem*>(item)) place->SetIniPath(kPlaceObjLayout);
            // Leaving the loop here keeps item on the last part of the path, which is the one that
            // receives the class below.
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        if (auto* place = dynamic_cast<CZRObjPlaceItem*>(item)) place->SetClass(cls);
    }
    // A people's wall sets stand with its buildings: under Buildings > Green the sets whose names
    // begin with "Green".
    if (CUITreeBrowseable* buildings = top->FindChildByName("Buildings"))
        for (CUITreeBrowseable* people = buildings->FirstChildItem(); people; people = people->NextItem())
            if (people->FirstChildItem()) AddWallSetItems(browser, people, people->GetText());
}

// ---- registration ----

namespace obj_place_detail {

// Without a class there is nothing to place, so no tool is made and the caller gets null.
CZRToolWnd* MakeObjPlaceTool(CWindow* viewWindow, CZRScriptClass* cls) {
    return cls ? new CZRObjPlaceTool(viewWindow, cls) : nullptr;
}

} // namespace obj_place_detail

// The tool and the class branch are reached through these two function pointers, so this has to
// run before either is asked for.
void RegisterObjPlaceToolMakers() {
    MapToolMakers().objectPlacement = &obj_place_detail::MakeObjPlaceTool;
    MapToolMakers().fillClassTree = &FillClassTree;
}
