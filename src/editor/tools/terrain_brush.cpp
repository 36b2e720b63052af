/*
 * Turns mouse strokes into terrain changes on the current map. A press or a long enough drag
 * pushes an undo snapshot and then calls PutTerrainPixel, which sets cells, keeps the shore,
 * flattens ground under water and then updates pass bits, objects and the view. Kind 0 paints the
 * single terrain in m_List; another kind draws from the list at random, so the list must follow
 * the kind. The right button changes this choice and moves the tree selection. The map, work area,
 * terrain table and kept size are shared state outside the brush.
 */
#include "editor/tools/terrain_brush.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/brush_common.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_undo.h"
#include "engine/core/random.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "session/basic_game.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace terrain_brush_detail {

// Null means that the current game's table is used.
const CZRTerrainType* s_TerrainBrushTable = nullptr;
int32_t s_TerrainBrushTableCount = 0;

// Names each layer a step can change; a layer left out here would not come back on undo.
constexpr uint32_t kTerrainUndoFlags = kUndoTerrain | kUndoHeights | kUndoDecors | kUndoPass;  // 15
constexpr uint32_t kTerrainBrushShiftKey = 16;
// The shore repair looks this many cells around every painted cell.
constexpr int32_t kShoreReach = 4;
constexpr int64_t kTerrainDragStep = 32;      // a drag moving this far or less paints nothing
constexpr int64_t kTerrainPickStep = 65;      // a right drag picks again from this far
constexpr int32_t kWaterGroundHeight = 0;  // the ground under water

// An index outside the table, -1 included, counts as the invalid kind, so callers need no range
// check.
int32_t TerrainKindOf(int32_t terrain) {
    int32_t count = 0;
    const CZRTerrainType* table = GetTerrainBrushTable(&count);
    return table && terrain >= 0 && terrain < count ? table[terrain].type : kTerrainKindInvalid;
}

std::string TerrainNameOf(int32_t terrain) {
    int32_t count = 0;
    const CZRTerrainType* table = GetTerrainBrushTable(&count);
    return table && terrain >= 0 && terrain < count ? table[terrain].display : std::string();
}

// Takes map units, not cells. It has to be asked before a grid access, because the grid calls cast
// to unsigned and a negative coordinate would become a huge one.
bool TerrainCellInMap(const CZRMap& map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < static_cast<int32_t>(map.GetWidth()) && y < static_cast<int32_t>(map.GetHeight());
}

// The unsynchronised generator of the game, or one of the editor's own without a game.
CLcgRandom& EditorUnsyncedRandom() {
    // Static, so its sequence goes on from call to call instead of starting again at the seed for
    // each cell.
    static CLcgRandom s_Own(1);
    CZRBasicGame* game = GetCurrentGame();
    return game ? game->NormalRandom() : s_Own;
}

const char* TranslateToolTreeText(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, kTreeTextContext) : key;
}

// The child of the item whose text is the name or the tree's translation of it.
CUITreeBrowseable* ToolTreeChildNamed(CUITreeBrowseable* parent, const std::string& name) {
    // A null parent or an empty name gives null, which lets SelectTreeItem chain lookups without
    // checking each level.
    if (!parent || name.empty()) return nullptr;
    const char* shown = TranslateToolTreeText(name.c_str());
    for (CUITreeBrowseable* c = parent->FirstChildItem(); c; c = c->NextItem())
        if (name == c->GetText() || std::strcmp(shown, c->GetText()) == 0) return c;
    return nullptr;
}

}  // namespace terrain_brush_detail
using namespace terrain_brush_detail;

// Keeps the pointer and copies nothing: the table must outlive its use here, until a call with
// null.
void SetTerrainBrushTable(const CZRTerrainType* table, int32_t count) {
    s_TerrainBrushTable = table;
    s_TerrainBrushTableCount = table ? count : 0;
}

const CZRTerrainType* GetTerrainBrushTable(int32_t* count) {
    if (s_TerrainBrushTable) {
        *count = s_TerrainBrushTableCount;
        return s_TerrainBrushTable;
    }
    // The game's layer count is clamped so that a bad value can't lead past the table. Without a
    // game the count is 0 and the table null.
    CZRBasicGame* game = GetCurrentGame();
    *count = game ? std::clamp(game->terrainLayerCount, 0, kTerrainLayerCount) : 0;
    return game ? game->terrainLayers : nullptr;
}

const char* TerrainKindName(int32_t kind) {
    // The order must match the kTerrainKind values. SelectTreeItem also looks up tree items by
    // these names, so changing one breaks that lookup.
    static const char* const kNames[] = {"Invalid", "Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};
    return kind >= 0 && kind < 7 ? kNames[kind] : kNames[0];
}

CZRTerrainBrush::CZRTerrainBrush(CWindow* viewWindow, const std::vector<int32_t>& list) : CZRSizedBrush(viewWindow) {
    // The grid holds 4-bit indices: anything else names no terrain.
    std::vector<int32_t> terrains;
    for (int32_t t : list)
        if (t >= 0 && t < 16) terrains.push_back(t);
    // A single terrain leaves m_Kind at 0, even when it is water or shore.
    if (terrains.size() == 1) {
        m_Terrain = terrains[0];
    } else if (!terrains.empty()) {
        // The first terrain alone decides the kind; the others only show that a whole type is
        // meant. If that kind is 0, the brush ends up as a single-terrain brush for the first one.
        m_Kind = TerrainKindOf(terrains[0]);
        // Water is not drawn at random from its type: {12, 13} becomes kind 0 with terrain 13, and
        // PutTerrainPixel places the shore.
        if (m_Kind == kTerrainKindWater) {
            m_Kind = 0;
            m_Terrain = kTerrainWater;
        } else {
            m_Terrain = terrains[0];
            RebuildList();
        }
    }
    // Replaces whatever RebuildList collected for kind 0. With no valid terrain the list stays
    // empty, and PutTerrainPixel then returns early.
    if (m_Kind == 0 && m_Terrain >= 0) m_List.assign(1, m_Terrain);
    SetBrushSize(MapToolSettings().terrainSizePos);
    if (CZRMap* map = GetCurrentMap(); map && GetEditWorkspace()) CopyHeightsToEditBuffer(*map);
    EnableUndo(true);
    UpdateStatus();
}

uint8_t* CZRTerrainBrush::Marks() const {
    TEditWorkspace* ws = GetEditWorkspace();
    return ws ? ws->lock.data() : nullptr;
}

bool CZRTerrainBrush::CanPaint() const {
    CZRMap* map = GetCurrentMap();
    return Marks() && map && map->GetTerrain() && map->GetTerrain()->GetTerrainGrid().HasCells();
}

// Indices 12 and 13 count as water even without a terrain table; other indices count through their
// type.
bool CZRTerrainBrush::PaintsWater() const {
    return m_Kind == 0 && (m_Terrain == kTerrainWater || m_Terrain == kTerrainShore || TerrainKindOf(m_Terrain) == kTerrainKindWater);
}

void CZRTerrainBrush::RebuildList() {
    m_List.clear();
    int32_t count = 0;
    const CZRTerrainType* table = GetTerrainBrushTable(&count);
    for (int32_t i = 0; table && i < count; ++i)
        if (table[i].type == m_Kind) m_List.push_back(i);
}

void CZRTerrainBrush::ReadSettings(CWindow* panel) {
    int32_t size = 0;
    // Without the panel the kept position stands for it.
    if (ReadSizeControl(panel, &size)) SetBrushSize(size);
    else SetBrushSize(std::min(MapToolSettings().terrainSizePos, kMaxSize));
    ShowSettings(panel);
}

void CZRTerrainBrush::ShowSettings(CWindow* panel) {
    // The radius skips 4, so the largest size, 4, is kept as position 5, while sizes 0 to 3 are
    // kept as they are.
    if (!ShowSizeControl(panel, m_Size)) MapToolSettings().terrainSizePos = m_Size == kMaxSize ? kMaxSize + 1 : m_Size;
}

void CZRTerrainBrush::UpdateStatus() {
    CZRSizedBrush::UpdateStatus();
    std::string line;
    if (!CanPaint()) line += TranslateBrushText("No terrain work area: the terrain brush paints nothing");
    else if (m_Kind == 0) line += TranslateBrushText("Terrain [ %s1 ]", {TerrainNameOf(m_Terrain)});
    else line += TranslateBrushText("Terrain type [ %s1 ]", {TerrainKindName(m_Kind)});
    SetEditorStatusText(line);
}

void CZRTerrainBrush::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    // Keys are ignored while a button is held, so the size can't change in the middle of a stroke.
    if (m_LeftHeld || m_RightHeld) return;
    // Takes over the panel's size first, so that a size key steps from what the panel shows.
    ReadSettings(GetCurrentToolOwner());
    CZRSizedBrush::OnKey(code, key, character);
    // A key may have made another tool current, and this one is then gone.
    if (GetCurrentTool() != this) return;
    ShowSettings(GetCurrentToolOwner());
    UpdateStatus();
}

// The snapshot must be taken before the cells change. For radius 5 the reach is (5 + 2 + 4) * 64 =
// 704 map units. With newStroke false it joins the stroke already begun.
void CZRTerrainBrush::PushUndo(int32_t x, int32_t y, bool newStroke) {
    // The shore repair reaches four cells past the brush area.
    if (CZRMapUndo* undo = GetMapUndo()) undo->PushSquare(x, y, (GetSize() + 2 + kShoreReach) * 64, newStroke, kTerrainUndoFlags);
}

void CZRTerrainBrush::OnLeftDown(int32_t x, int32_t y) {
    if (!CanPaint()) return;
    TPoint p = CZRView::ScreenToMap(x, y);
    // Rounds to the nearest multiple of 64: 95 becomes 64 and 96 becomes 128. The remainder keeps
    // its sign, so -40 becomes 0.
    p.x = (p.x + 32) - (p.x + 32) % 64;
    p.y = (p.y + 32) - (p.y + 32) % 64;
    PushUndo(p.x, p.y, true);
    PutTerrainPixel(p.x, p.y);
    m_LastX = p.x;
    m_LastY = p.y;
    SetEditorModified(true);
}

void CZRTerrainBrush::OnLeftDrag(int32_t x, int32_t y) {
    if (!CanPaint()) return;
    const TPoint p = CZRView::ScreenToMap(x, y);
    const int64_t dx = p.x - m_LastX, dy = p.y - m_LastY;
    // Measured from the snapped last point and compared as squares: 32 units give 1024 and paint
    // nothing, 33 give 1089 and paint.
    if (dx * dx + dy * dy <= kTerrainDragStep * kTerrainDragStep) return;
    PushUndo(p.x, p.y, false);
    // The cells set so far in this stroke no longer hold the spreading of new heights.
    uint8_t* marks = Marks();
    for (size_t i = 0, n = static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide; i < n; ++i)
        if (marks[i] == kLockFixed) marks[i] = 2;
    // Paints at the pointer itself; only the point remembered for the next distance is rounded.
    PutTerrainPixel(p.x, p.y);
    m_LastX = (p.x + 32) - (p.x + 32) % 64;
    m_LastY = (p.y + 32) - (p.y + 32) % 64;
    MoveOutline();
}

void CZRTerrainBrush::OnLeftUp(int32_t, int32_t) {
    // The marks last for one stroke. Left in place, they would still act on the heights of the
    // next one.
    if (uint8_t* marks = Marks(); PaintsWater() && marks) std::memset(marks, 0, static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide);
}

// The order matters: the cells are set first, then the heights and decorations under water change,
// and the pass bits and objects are brought up to date from the finished ground. The caller pushes
// the undo snapshot beforehand, except for ground that the flattening moves.
void CZRTerrainBrush::PutTerrainPixel(int32_t x, int32_t y) {
    CScopeEntry scope(" PutTerrainPixel");
    CZRMap* map = GetCurrentMap();
    // An empty list has no terrain to paint, and the random draw below would have -1 as its upper
    // bound.
    if (!CanPaint() || m_List.empty()) return;
    ZRGridNibble& grid = map->GetTerrain()->GetTerrainGrid();
    const int32_t r = GetSize();
    const bool shift = Desktop() && Desktop()->WindowSystem() && Desktop()->WindowSystem()->IsKeyDown(kTerrainBrushShiftKey);
    // Two cells more than the radius on each side: 128 units for radius 0, 448 for radius 5.
    const int32_t half = 64 * r + 128;
    TRect dirty{x + 32 - half, y + 32 - half, x + 32 + half, y + 32 + half};
    // Neither helper checks its range, so points go through TerrainCellInMap first.
    auto get = [&](int32_t px, int32_t py) { return static_cast<int32_t>(grid.Get(static_cast<uint32_t>(px), static_cast<uint32_t>(py))); };
    auto set = [&](int32_t px, int32_t py, int32_t t) { grid.Set(static_cast<uint32_t>(px), static_cast<uint32_t>(py), static_cast<uint32_t>(t)); };
    // The brush area in map points of its cells.
    std::vector<TPoint> area;
    // Walks the enclosing square and keeps what lies within r by the distance mask; cells off the
    // map drop out here.
    for (int32_t j = -r; j <= r; ++j)
        for (int32_t i = -r; i <= r; ++i) {
            const int32_t px = x + 64 * i, py = y + 64 * j;
            if (GetDistanceMask(i, j) <= r && TerrainCellInMap(*map, px, py)) area.push_back(TPoint{px, py});
        }
    // Water goes in two passes. The whole area becomes shore first, with deep water left alone
    // unless the brush paints shore itself.
    if (m_Kind == 0 && (m_Terrain == kTerrainWater || m_Terrain == kTerrainShore)) {
        for (const TPoint& c : area)
            if (m_Terrain == kTerrainShore || get(c.x, c.y) != kTerrainWater) set(c.x, c.y, kTerrainShore);
        // Deep water comes second because the test for water all around has to see the finished
        // area. In a single pass the early cells would still have unpainted land beside them.
        // Shift skips the test and makes the whole area deep.
        if (m_Terrain == kTerrainWater)
            for (const TPoint& c : area)
                if (get(c.x, c.y) != kTerrainWater && (shift || IsAllWaterAround(*map, c.x, c.y))) set(c.x, c.y, kTerrainWater);
    } else {
        CLcgRandom& random = EditorUnsyncedRandom();
        for (const TPoint& c : area) {
            const int32_t t = m_Kind == 0 ? m_Terrain : m_List[static_cast<size_t>(random.Random(0, static_cast<int32_t>(m_List.size()) - 1))];
            set(c.x, c.y, t);
            // Water that now has land near it becomes shore.
            for (int32_t j = -kShoreReach; j <= kShoreReach; ++j)
                for (int32_t i = -kShoreReach; i <= kShoreReach; ++i) {
                    const int32_t qx = c.x + 64 * i, qy = c.y + 64 * j;
                    // Cells already turned into shore fail the second test and are passed over.
                    // The map check stands first because the read has no range check.
                    if (!TerrainCellInMap(*map, qx, qy) || get(qx, qy) != kTerrainWater || IsAllWaterAround(*map, qx, qy)) continue;
                    set(qx, qy, kTerrainShore);
                    // The repair can reach past the brush, so the changed area grows by two cells
                    // around each repaired one.
                    dirty = BrushUnite(dirty, TRect{qx - 128, qy - 128, qx + 128, qy + 128});
                }
        }
    }
    BrushClampToMap(*map, &dirty);
    // Taken before the area grows for buildings, so that growth does not widen the redraw.
    TRect view = MapRectToViewRect(dirty);
    if (PaintsWater()) {
        // Half the side of the flattened square in whole units: 63 for radius 0, 383 for radius 5.
        const int32_t h = (128 * r + 127) / 2;
        TRect square{x - h, y - h, x + h, y + h};
        BrushClampToMap(*map, &square);
        TRect out{};
        // The flattening may move ground beyond the square, so the callback adds a snapshot of
        // that part, widened by the rule's reach, to the same stroke.
        FlattenTerrainAnnounced(*map, square.left, square.top, square.right, square.bottom, kWaterGroundHeight, &out, [](const TRect& changed) {
            if (CZRMapUndo* undo = GetMapUndo())
                undo->Push(changed.left - kBrushWaterRuleReach, changed.top - kBrushWaterRuleReach, changed.right + kBrushWaterRuleReach,
                           changed.bottom + kBrushWaterRuleReach, false, kTerrainUndoFlags);
        });
        ClearDecorsInRect(*map, square.left, square.top, square.right, square.bottom);
        // Follows the clearing, so that the removed decorations leave the visible set too.
        RebuildVisibleDecors(*map);
        view = BrushUnite(view, MapRectToViewRect(out));
    }
    if (!shift) GrowRectForBuildings(*map, &dirty, EditorBuildingTemplates());
    // Clamped again because the growth for buildings may have crossed the map's edge.
    BrushClampToMap(*map, &dirty);
    ClearPassBitsInRect(*map, dirty.left, dirty.top, dirty.right, dirty.bottom);
    TRect removed{0, 0, -1, -1};
    RemoveMisplacedObjectsInRect(*map, dirty.left, dirty.top, dirty.right, dirty.bottom, &removed);
    // Joined without a conversion, unlike the flattened area, because this rectangle is already in
    // view coordinates.
    view = BrushUnite(view, removed);
    RedrawMapViewRect(view);
}

// Fills mapPoint even when it answers -1, since both right button handlers keep it as their last
// point.
int32_t CZRTerrainBrush::TerrainAt(int32_t x, int32_t y, TPoint* mapPoint) const {
    CZRMap* map = GetCurrentMap();
    const TPoint p = CZRView::ScreenToMap(x, y);
    *mapPoint = p;
    if (!map || !map->GetTerrain() || !TerrainCellInMap(*map, p.x, p.y) || !map->GetTerrain()->GetTerrainGrid().HasCells()) return -1;
    return static_cast<int32_t>(map->GetTerrain()->GetTerrainGrid().Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
}

void CZRTerrainBrush::OnRightDown(int32_t x, int32_t y) {
    TPoint p{};
    const int32_t t = TerrainAt(x, y, &p);
    m_LastX = p.x;
    m_LastY = p.y;
    if (t < 0) return;
    m_Terrain = t;
    // A type brush keeps its list here, so a press changes its terrain and the tree selection but
    // not what it paints.
    if (m_Kind == 0) m_List.assign(1, t);
    SelectTreeItem(t, false);
    UpdateStatus();
}

void CZRTerrainBrush::OnRightDrag(int32_t x, int32_t y) {
    TPoint p{};
    const int32_t t = TerrainAt(x, y, &p);
    const int64_t dx = p.x - m_LastX, dy = p.y - m_LastY;
    // 64 units give 4096, less than 65 * 65 = 4225, and pick nothing.
    if (dx * dx + dy * dy < kTerrainPickStep * kTerrainPickStep) return;
    m_LastX = p.x;
    m_LastY = p.y;
    if (t < 0) return;
    if (m_Kind != 0) {
        m_Kind = TerrainKindOf(t);
        m_Terrain = t;
        // From here on it is a single-terrain brush: later drags take the other branch and pick
        // single terrains.
        if (m_Kind == kTerrainKindWater) {
            // Water of a type item is always water with its shore, as when it was chosen.
            m_Kind = 0;
            m_Terrain = kTerrainWater;
            m_List.assign(1, m_Terrain);
        } else {
            RebuildList();
        }
        SelectTreeItem(t, true);
    } else {
        m_Terrain = t;
        m_List.assign(1, t);
        SelectTreeItem(t, false);
    }
    UpdateStatus();
    MoveOutline();
}

void CZRTerrainBrush::OnRightUp(int32_t, int32_t) {
    if (m_Kind == 0) return;
    RebuildList();
    // A press selected a single terrain's item; this returns the selection to the type item. The
    // first entry stands for the whole type.
    if (!m_List.empty()) SelectTreeItem(m_List.front(), true);
}

void CZRTerrainBrush::SelectTreeItem(int32_t terrain, bool kindItem) {
    CUITreeBrowser* browser = GetEditorHooks().MapToolsBrowser();
    auto* root = browser ? ZrCast<CUITreeBrowseable>(browser->GetRoot()) : nullptr;
    CUITreeBrowseable* terrains = ToolTreeChildNamed(root, "Terrains");
    CUITreeBrowseable* kindItemNode = ToolTreeChildNamed(terrains, TerrainKindName(TerrainKindOf(terrain)));
    CUITreeBrowseable* target = kindItem ? kindItemNode : ToolTreeChildNamed(kindItemNode, TerrainNameOf(terrain));
    // A missing browser or tree level ends up as null here, so the browser is known to exist
    // below.
    if (!target) return;
    auto* from = dynamic_cast<CUIPanelBrowseable*>(browser->GetSelected());
    auto* to = dynamic_cast<CUIPanelBrowseable*>(target);
    if (from == target) return;
    // The open panel goes over to the new item, so the brush and its panel stay.
    if (from && to && from->GetPanel()) {
        CUIPanelDlg* panel = from->GetPanel();
        // Detached from the old item before the new one takes it, so the panel does not belong to
        // two items. Both steps come before the selection changes.
        from->SetPanel(nullptr);
        to->SetPanel(panel);
    }
    // A terrain item lies inside its type item, which must be open for it to show.
    if (kindItemNode && !kindItem) browser->Expand(kindItemNode->Node(), 0, 1);
    browser->SelectQuietly(target);
    browser->MakeVisible(target);
}
