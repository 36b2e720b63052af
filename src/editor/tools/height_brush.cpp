/*
 * Turns mouse strokes into height changes. A press binds the current map, copies its grid into the
 * edit buffer and a stroke copy, and paints one step; a drag ages the marks and paints the cells
 * between the last position and the new one. The mode's ApplyPixel changes bytes and marks in the
 * buffer and grows a rectangle, which Apply spreads, snapshots for undo and writes to the grid
 * before light, pass bits and view follow. Level and size live in variables that outlast a brush,
 * and moves, presses and drags read them back from the panel, so the right-button and key handlers
 * show a changed level there.
 */
#include "editor/tools/height_brush.h"

#include "editor/tools/brush_common.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "engine/graphics/event_codes.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace height_brush_detail {

// Not held to one range: a new brush clamps it to 0..255, the keys reach 255, the right drag
// clamps it to LevelMin()..LevelMax() and SetLevel stores what it is given. The painting code
// therefore clamps what it derives from Amount().
int32_t s_HeightBrushLevel = 0;
// The size index as m_Size holds it, not the radius that GetSize() derives from it.
int32_t s_HeightBrushSize = 0;

constexpr size_t kHeightPlaneCells = static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide;
// Raising ground beside water can change the water's terrain, and Apply clears pass bits, so a
// snapshot of the heights alone would not bring the map back.
constexpr uint32_t kHeightUndoFlags = kUndoTerrain | kUndoHeights | kUndoPass;  // 11
// The light of a cell reads its right and lower neighbours, the redraw reaches further.
constexpr int32_t kHeightLightMargin = 96;
constexpr int32_t kHeightPassMargin = 32;
// Numpad multiply and divide as the engine codes them; the characters come with their own keys.
constexpr uint32_t kKeyNumpadMultiply = 106;
constexpr uint32_t kKeyNumpadDivide = 111;
constexpr int32_t kLevelKeyStep = 20;

// The row length is kEditPlaneSide whatever the map's width: cell (3, 2) is at 3 + 2 x
// kEditPlaneSide. Nothing is checked here, and a negative coordinate would become a huge index, so
// callers must stay within m_CellsX and m_CellsY.
size_t HeightCellIndex(int32_t cx, int32_t cy) { return static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * static_cast<size_t>(cy); }

}  // namespace height_brush_detail
using namespace height_brush_detail;

int32_t CZRHeightBrush::GetLevel() { return s_HeightBrushLevel; }
void CZRHeightBrush::SetLevel(int32_t level) { s_HeightBrushLevel = level; }
void CZRHeightBrush::ResetSharedSettings() {
    s_HeightBrushLevel = 0;
    s_HeightBrushSize = 0;
}

// Bind has to come before UpdateStatus, which asks CanPaint which text to show.
CZRHeightBrush::CZRHeightBrush(CWindow* viewWindow, int32_t mode, bool blur) : CZRSizedBrush(viewWindow), m_Mode(mode), m_Blur(blur) {
    s_HeightBrushLevel = std::clamp(s_HeightBrushLevel, 0, 255);
    // The brush this one replaces is still current while it is made: its size is the last one.
    if (const auto* previous = dynamic_cast<const CZRHeightBrush*>(GetCurrentTool())) s_HeightBrushSize = previous->m_Size;
    SetBrushSize(s_HeightBrushSize);
    Bind();
    EnableUndo(true);
    UpdateStatus();
}

// When map and buffer are unchanged this returns without copying, so a caller that needs the
// grid's present heights copies them itself, as OnLeftDown does. On failure the cleared pointers
// make CanPaint false.
bool CZRHeightBrush::Bind() {
    TEditWorkspace* ws = GetEditWorkspace();
    CZRMap* map = GetCurrentMap();
    CZRTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!ws || !terrain || !terrain->GetHeightGrid().HasCells()) {
        m_Marks = m_Edit = nullptr;
        m_Map = nullptr;
        return false;
    }
    if (map == m_Map && ws->height.data() == m_Edit) return true;
    m_Map = map;
    m_Marks = ws->lock.data();
    m_Edit = ws->height.data();
    // A remainder below 32 units gives no cell, and the cap keeps the cell loops inside the edit
    // buffer when the map is larger than the plane.
    m_CellsX = std::min<int32_t>(static_cast<int32_t>(terrain->GetHeightGrid().GetWidth() / 32), kEditPlaneSide);
    m_CellsY = std::min<int32_t>(static_cast<int32_t>(terrain->GetHeightGrid().GetHeight() / 32), kEditPlaneSide);
    CopyHeightRowsToEditBuffer(*map);
    // Must follow the copy above, so that the stroke heights and the edit buffer start out equal.
    m_Stroke.assign(m_Edit, m_Edit + kHeightPlaneCells);
    return true;
}

// Compares the stored pointers with the current ones without reading through them, so it can still
// answer after the old map or work area is gone. Drags ask this instead of Bind: after a map
// change nothing is painted until the next press.
bool CZRHeightBrush::CanPaint() const {
    const TEditWorkspace* ws = GetEditWorkspace();
    return m_Edit && ws && ws->height.data() == m_Edit && GetCurrentMap() == m_Map;
}

// Keeps the size for a brush made after this one is deleted, when the constructor finds no current
// height brush to ask.
CZRHeightBrush::~CZRHeightBrush() { s_HeightBrushSize = m_Size; }

int32_t CZRHeightBrush::GetSize() const { return m_Size <= kMaxSize ? 2 * m_Size + 1 : 2 * m_Size + 3; }

// The divisions round toward zero. In raise mode level 0 gives 25600 / 201 = 127 and level 100
// gives 254, which CZRRaiseBrush turns into steps of -1 and 63. In set mode the result is the
// height itself: level 50 gives 12800 / 101 = 126.
int32_t CZRHeightBrush::Amount() const {
    switch (m_Mode) {
    case kHeightModeRaise: return (s_HeightBrushLevel + 100) * 256 / 201;
    case kHeightModeSmooth: return 50;
    case kHeightModeSet: return s_HeightBrushLevel * 256 / 101;
    default: return -13;
    }
}

void CZRHeightBrush::Activate() {
    CZRSizedBrush::Activate();
    ShowSettings(GetCurrentToolOwner());
    UpdateStatus();
}

void CZRHeightBrush::ReadSettings(CWindow* panel) {
    int32_t size = 0;
    if (ReadSizeControl(panel, &size)) SetBrushSize(size);
    ReadNumberField(panel, kIdLevelField, &s_HeightBrushLevel);
}

void CZRHeightBrush::ShowSettings(CWindow* panel) {
    ShowSizeControl(panel, m_Size);
    ShowNumberField(panel, kIdLevelField, s_HeightBrushLevel, LevelMin(), LevelMax());
}

void CZRHeightBrush::UpdateStatus() {
    std::string line;
    if (!CanPaint()) {
        line = TranslateBrushText("No terrain work area: the height brush paints nothing");
    } else if (m_Mode == kHeightModeRaise) {
        line = TranslateBrushText("Mode: %s1, Size: %d2, %s3: %d4", {"Raise/lower", m_Size, "amount", s_HeightBrushLevel});
    } else if (m_Mode == kHeightModeSmooth) {
        line = TranslateBrushText("Mode: %s1, Size: %d2", {"Smooth", m_Size});
    } else {
        line = TranslateBrushText("Mode: %s1, Size: %d2, %s3: %d4", {"Set height", m_Size, "level", s_HeightBrushLevel});
    }
    SetEditorStatusText(line);
    CZRSizedBrush::UpdateStatus();
}

// The panel is read first so that a size changed there already counts when the base class handles
// the move.
void CZRHeightBrush::OnMove(int32_t x, int32_t y) {
    ReadSettings(GetCurrentToolOwner());
    CZRSizedBrush::OnMove(x, y);
}

bool CZRHeightBrush::CellAt(int32_t x, int32_t y, int32_t* cx, int32_t* cy) const {
    const TPoint p = CZRView::ScreenToMap(x, y);
    // Tested before dividing, because division rounds toward zero: -5 / 32 is 0, and a point left
    // of the map would land in column 0.
    if (p.x < 0 || p.y < 0) return false;
    *cx = p.x / 32;
    *cy = p.y / 32;
    return *cx < m_CellsX && *cy < m_CellsY;
}

// Goes row by row over a square of 2r + 1 cells a side and drops those that GetDistanceMask puts
// beyond r; size 0 has r = 1. A visitor that reads neighbours sees the cells visited before it in
// their new state.
template <class Visit> void CZRHeightBrush::ForArea(int32_t cx, int32_t cy, Visit&& visit) {
    const int32_t r = GetSize();
    for (int32_t dy = -r; dy <= r; ++dy) {
        const int32_t y = cy + dy;
        if (y < 0 || y >= m_CellsY) continue;
        for (int32_t dx = -r; dx <= r; ++dx) {
            const int32_t x = cx + dx;
            if (x < 0 || x >= m_CellsX || GetDistanceMask(dx, dy) > r) continue;
            visit(HeightCellIndex(x, y), x, y);
        }
    }
}

// Records cell origins, not far edges: cell (41, 40) alone gives left = right = 1312. Right and
// bottom are therefore inclusive, and the loops in Apply run with <=.
void CZRHeightBrush::Grow(TRect* touched, int32_t cx, int32_t cy) const {
    touched->left = std::min(touched->left, cx * 32);
    touched->top = std::min(touched->top, cy * 32);
    touched->right = std::max(touched->right, cx * 32);
    touched->bottom = std::max(touched->bottom, cy * 32);
}

// Neighbours beyond the map's border are left out of both the sum and the count, so an average at
// the edge is not pulled toward zero.
int32_t CZRHeightBrush::NeighbourSum(int32_t cx, int32_t cy, int32_t* count) const {
    int32_t sum = 0, n = 0;
    if (cx > 0) sum += m_Edit[HeightCellIndex(cx - 1, cy)], ++n;
    if (cx + 1 < m_CellsX) sum += m_Edit[HeightCellIndex(cx + 1, cy)], ++n;
    if (cy > 0) sum += m_Edit[HeightCellIndex(cx, cy - 1)], ++n;
    if (cy + 1 < m_CellsY) sum += m_Edit[HeightCellIndex(cx, cy + 1)], ++n;
    *count = n;
    return sum;
}

void CZRHeightBrush::BlurPixel(int32_t cx, int32_t cy) {
    if (!m_Blur || !m_Edit) return;
    int32_t count = 0;
    const int32_t sum = NeighbourSum(cx, cy, &count);
    const size_t p = HeightCellIndex(cx, cy);
    m_Edit[p] = static_cast<uint8_t>((m_Edit[p] + sum) / (count + 1));
}

// Runs once per drag step, before painting. A cell raised by the press has mark 1, reaches 9 on
// the eighth drag and may then be lifted again. In set mode the last step's cells lose their fixed
// mark, so the new step's spreading may move them.
void CZRHeightBrush::AgeMarks() {
    if (!m_Marks) return;
    uint8_t* m = m_Marks;
    // The raise loop relies on unsigned wrap to need one comparison: mark 0 becomes 255 and fails,
    // 1..8 become 0..7 and pass, 9 becomes 8 and fails.
    if (m_Mode == kHeightModeRaise) {
        // 1..8 grow by one; 0, 9 and above stay.
        for (size_t i = 0; i < kHeightPlaneCells; ++i) m[i] = static_cast<uint8_t>(m[i] + (static_cast<uint8_t>(m[i] - 1) < kRaiseMarkLimit));
    } else if (m_Mode == kHeightModeSet) {
        for (size_t i = 0; i < kHeightPlaneCells; ++i) m[i] = m[i] == kLockFixed ? kSetMarkAged : m[i];
    }
}

// Builds on m_Stroke rather than m_Edit, so height a cell gained through spreading is not added to
// the brush's own step: a stroke height of 10 and a step of 63 give 73 even if spreading had moved
// the cell to 50. The result is stored back as the base of the next lift.
void CZRRaiseBrush::ApplyPixel(int32_t cx, int32_t cy, TRect* touched) {
    if (!CanPaint()) return;
    // Level 100 gives 254 / 2 - 64 = 63 and level -100 gives -64. Level 255, which the keys can
    // reach, would give 162 and is cut to 64.
    const int32_t step = std::clamp(Amount() / 2 - 64, -64, 64);
    ForArea(cx, cy, [&](size_t p, int32_t x, int32_t y) {
        // Also stops the overlapping areas along one drag from adding up: a cell painted earlier
        // in the same step has mark 1 and is skipped.
        if (m_Marks[p] != 0 && m_Marks[p] <= kRaiseMarkLimit) return;
        m_Edit[p] = static_cast<uint8_t>(std::clamp(m_Stroke[p] + step, 0, 255));
        m_Marks[p] = kLockFixed;
        BlurPixel(x, y);
        m_Stroke[p] = m_Edit[p];
        Grow(touched, x, y);
    });
}

// Needs no mark test as the raise brush does, since writing the same target twice changes nothing.
void CZRSetHeightBrush::ApplyPixel(int32_t cx, int32_t cy, TRect* touched) {
    if (!CanPaint()) return;
    const auto target = static_cast<uint8_t>(std::clamp(Amount(), 0, 255));
    ForArea(cx, cy, [&](size_t p, int32_t x, int32_t y) {
        m_Edit[p] = target;
        m_Marks[p] = kLockFixed;
        BlurPixel(x, y);
        Grow(touched, x, y);
    });
}

// Amount() is 50 here, so w is 26: a cell of 97 among four of 77 becomes (64 x 97 + 26 x 308) /
// 168 = 84, while even ground stays exactly as it is. The divisor is at least 64, even for a cell
// without neighbours.
void CZRSmoothBrush::ApplyPixel(int32_t cx, int32_t cy, TRect* touched) {
    if (!CanPaint()) return;
    const int32_t w = Amount() / 2 + 1;
    ForArea(cx, cy, [&](size_t p, int32_t x, int32_t y) {
        int32_t count = 0;
        const int32_t sum = NeighbourSum(x, y, &count);
        m_Edit[p] = static_cast<uint8_t>((kSmoothSelfWeight * m_Edit[p] + w * sum) / (kSmoothSelfWeight + w * count));
        m_Marks[p] = kSmoothMark;
        Grow(touched, x, y);
    });
}

// Bind also sets the cell counts that CellAt tests against, so it has to run first. A press off
// the map returns before anything is copied or pushed for undo.
void CZRHeightBrush::OnLeftDown(int32_t x, int32_t y) {
    // Another map (or work area) since the last stroke: paint on the new one.
    if (!Bind()) return;
    ReadSettings(GetCurrentToolOwner());
    int32_t cx = 0, cy = 0;
    if (!CellAt(x, y, &cx, &cy)) return;
    TRect touched{cx * 32, cy * 32, cx * 32, cy * 32};
    // The heights may have changed under the brush since its last stroke (a generated map, a
    // settlement stamped into the same map): each stroke starts from the grid. This clears the
    // marks too.
    CopyHeightRowsToEditBuffer(*m_Map);
    std::memcpy(m_Stroke.data(), m_Edit, kHeightPlaneCells);
    ApplyPixel(cx, cy, &touched);
    Apply(touched, true);
    m_LastCellX = cx;
    m_LastCellY = cy;
    SetEditorModified(true);
}

// A point off the map returns before the marks age and leaves the last cell alone, so the next
// drag inside the map paints a line from the last cell painted there.
void CZRHeightBrush::OnLeftDrag(int32_t x, int32_t y) {
    if (!CanPaint()) return;
    ReadSettings(GetCurrentToolOwner());
    int32_t cx = 0, cy = 0;
    if (!CellAt(x, y, &cx, &cy)) return;
    TRect touched{cx * 32, cy * 32, cx * 32, cy * 32};
    AgeMarks();
    const int32_t dx = cx - m_LastCellX, dy = cy - m_LastCellY;
    // The longer axis sets the number of steps, so the walk leaves no gap: from (20, 20) to (27,
    // 24) n is 7, x moves by 1 and y by 4/7 per step.
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) {
        ApplyPixel(cx, cy, &touched);
    } else {
        // Every cell between the two steps, both ends included; the far end is taken exactly so
        // that rounding of the single-precision walk never misses it.
        const float sx = static_cast<float>(dx) / static_cast<float>(n), sy = static_cast<float>(dy) / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i)
            ApplyPixel(m_LastCellX + static_cast<int32_t>(sx * static_cast<float>(i)), m_LastCellY + static_cast<int32_t>(sy * static_cast<float>(i)),
                       &touched);
        ApplyPixel(cx, cy, &touched);
    }
    if (CZRMapUndo* undo = GetMapUndo()) undo->Push(touched.left, touched.top, touched.right, touched.bottom, false, kHeightUndoFlags);
    Apply(touched, false);
    m_LastCellX = cx;
    m_LastCellY = cy;
}

// The order matters. Spreading works on the edit buffer and may widen rect, hence the second
// clamp; the undo snapshot needs that final rectangle but must be taken before the grid is
// written; the light is computed from the new heights and so comes after them.
void CZRHeightBrush::Apply(TRect rect, bool newStroke) {
    CZRMap* map = GetCurrentMap();
    CZRTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!terrain || !CanPaint()) return;
    BrushClampToMap(*map, &rect);
    AdjustHeights(*map, &rect);
    BrushClampToMap(*map, &rect);
    // Widened because storing the heights can also change water terrain outside the touched
    // rectangle.
    if (CZRMapUndo* undo = GetMapUndo())
        undo->Push(rect.left - kBrushWaterRuleReach, rect.top - kBrushWaterRuleReach, rect.right + kBrushWaterRuleReach, rect.bottom + kBrushWaterRuleReach,
                   newStroke, kHeightUndoFlags);
    StoreHeightsFromEditBuffer(*map, &rect, 1);
    ZRGridHeight& heights = terrain->GetHeightGrid();
    for (int32_t cy = std::max(rect.top / 32, 0); cy <= rect.bottom / 32 && cy < m_CellsY; ++cy)
        for (int32_t cx = std::max(rect.left / 32, 0); cx <= rect.right / 32 && cx < m_CellsX; ++cx)
            heights.Set(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32, m_Edit[HeightCellIndex(cx, cy)]);
    TRect area{rect.left - kHeightLightMargin, rect.top - kHeightLightMargin, rect.right + kHeightLightMargin, rect.bottom + kHeightLightMargin};
    BrushClampToMap(*map, &area);
    ComputeLightGrid(heights, terrain->GetLightGrid(), area.left, area.top, area.right, area.bottom);
    // Comes after the relighting, so the growth for buildings widens only the pass and redraw
    // area.
    GrowRectForBuildings(*map, &area, EditorBuildingTemplates());
    area = TRect{area.left - kHeightPassMargin, area.top - kHeightPassMargin, area.right + kHeightPassMargin, area.bottom + kHeightPassMargin};
    BrushClampToMap(*map, &area);
    const TRect view = MapRectToViewRect(area);
    RebuildVisibleDecors(*map);
    ClearPassBitsInRect(*map, area.left, area.top, area.right, area.bottom);
    RedrawMapViewRect(view);
}

void CZRHeightBrush::OnRightDown(int32_t x, int32_t y) {
    m_LastRightX = x;
    m_LastRightY = y;
    if (m_Mode == kHeightModeSet) {
        if (CZRMap* map = GetCurrentMap()) {
            const TPoint p = CZRView::ScreenToMap(x, y);
            // The reverse of Amount() for this mode, rounded down: height 255 gives 25755 / 256 =
            // 100, so the result stays within the 0..100 of the panel's field.
            s_HeightBrushLevel = (std::clamp(map->GetHeight(p), 0, 255) * 101) >> 8;
        }
    }
    ShowSettings(GetCurrentToolOwner());
    UpdateStatus();
}

// Moving left or up raises the level by half the distance: 7 right and 3 down lower it by 5. The
// last point of -1 means that no right press is active, and then just the position is recorded.
void CZRHeightBrush::OnRightDrag(int32_t x, int32_t y) {
    if ((m_Mode == kHeightModeRaise || m_Mode == kHeightModeSet) && m_LastRightX >= 0)
        s_HeightBrushLevel = std::clamp(s_HeightBrushLevel - ((x - m_LastRightX) + (y - m_LastRightY)) / 2, LevelMin(), LevelMax());
    m_LastRightX = x;
    m_LastRightY = y;
    UpdateStatus();
    ShowSettings(GetCurrentToolOwner());
}

void CZRHeightBrush::OnRightUp(int32_t, int32_t) {
    m_LastRightX = -1;
    m_LastRightY = -1;
    ShowSettings(GetCurrentToolOwner());
    UpdateStatus();
}

// The level changes on release, while the base class gets every event. A level already beyond the
// bound stays: -50 with divide gives min(-50, max(-70, 0)) = -50.
void CZRHeightBrush::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    if (code == EV_KEYUP) {
        // The keys only move the level toward their bound, never back across it.
        if (key == kKeyNumpadMultiply || character == '*')
            s_HeightBrushLevel = std::max(s_HeightBrushLevel, std::min(s_HeightBrushLevel + kLevelKeyStep, 255));
        else if (key == kKeyNumpadDivide || character == '/')
            s_HeightBrushLevel = std::min(s_HeightBrushLevel, std::max(s_HeightBrushLevel - kLevelKeyStep, 0));
    }
    CZRSizedBrush::OnKey(code, key, character);
    // A key may have made another tool current, and this one is then gone.
    if (GetCurrentTool() != this) return;
    UpdateStatus();
    ShowSettings(GetCurrentToolOwner());
}

// Undo and redo change the grid behind the edit buffer. Without this refresh of both copies, a
// further drag would paint from heights that were taken back. An empty area, with left beyond
// right, changes nothing.
void CZRHeightBrush::ReloadFromGrid(const TRect& area) {
    CZRMap* map = GetCurrentMap();
    CZRTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!CanPaint() || !terrain || area.left > area.right || area.top > area.bottom) return;
    const ZRGridHeight& heights = terrain->GetHeightGrid();
    for (int32_t cy = std::max(area.top / 32, 0); cy <= area.bottom / 32 && cy < m_CellsY; ++cy)
        for (int32_t cx = std::max(area.left / 32, 0); cx <= area.right / 32 && cx < m_CellsX; ++cx) {
            const size_t p = HeightCellIndex(cx, cy);
            m_Edit[p] = static_cast<uint8_t>(heights.GetCell(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32));
            m_Stroke[p] = m_Edit[p];
        }
}

// The base class goes first, because the restored area is read from the undo list after the step
// has been taken back.
void CZRHeightBrush::OnUndo() {
    CZRSizedBrush::OnUndo();
    if (CZRMapUndo* undo = GetMapUndo()) ReloadFromGrid(undo->GetRestoredArea());
}

void CZRHeightBrush::OnRedo() {
    CZRSizedBrush::OnRedo();
    if (CZRMapUndo* undo = GetMapUndo()) ReloadFromGrid(undo->GetRestoredArea());
}
