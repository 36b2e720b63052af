/*
 * Places, scatters and erases decorations on the current map from pointer and key input, and keeps
 * the view's highlights in step with the grid. Pointer events pass through TrackPointer, which
 * turns a view point into m_CellX, m_CellY and m_SubPos; the press and drag handlers then push an
 * undo square and call PutDecor or EraseDecor. Both edits change the map first, rebuild the
 * visible decorations next and call UpdatePreview after that, because rebuilt drawables carry no
 * marks. Size and density live in the shared MapToolSettings: ReadSettings copies them in,
 * ShowSettings writes them back.
 */
#include "editor/tools/decor_brush.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/map_undo.h"
#include "engine/core/random.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "game/entity/entity.h"
#include "game/map/decor_edit.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "object/thread_manager.h"
#include "session/basic_game.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"
#include "view/view_drawables.h"
#include "view/visible.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <tuple>

ZR_IMPLEMENT_CLASS(CZRDecorToolWnd, CZRSizedBrush, "CZRDecorToolWnd")

namespace {

// These two are values for SetHighlight, where 0 means no mark, so neither of them may be 0.
constexpr int32_t kPreviewMark = 1;
constexpr int32_t kAffectedMark = 2;
// Five cells of 64 units to each side, since removing a decoration also changes pass bits outside
// its own cell.
constexpr int32_t kDeleteUndoHalfWidth = 320;
constexpr int32_t kCircleSegments = 32;
// 32 steps of 0.19625 make 6.28 radians, just under a full turn, so the outline ends within a unit
// of its start on each axis at the brush's radii.
constexpr double kCircleStep = 0.19625;
constexpr int32_t kCrossHalf = 5;
constexpr uint32_t kWhite = 0x7FFF;

const char* Translate(const char* key) {
    // Without a language list or a main table the key itself is returned, so callers get a text in
    // either case.
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "editor") : key;
}

// The preview forgets itself in its brush when the view deletes it first (a scroll, a season).
class CDecorPreview : public CZRVisibleDecorObj {
public:
    // The owner is the address of the brush's m_Preview, so the brush has to outlive the preview;
    // its destructor sees to that by calling DropPreview.
    CDecorPreview(Entity* entity, TPoint at, CZRVisibleDecorObj** owner)
        : CZRVisibleDecorObj(entity, at, 0, 0, 0, GetGameScheduler(2)), m_Owner(owner) {}
    ~CDecorPreview() override {
        // The slot is cleared only while it still names this object, so a preview deleted late
        // cannot wipe the pointer to a newer one.
        if (m_Owner && *m_Owner == this) *m_Owner = nullptr;
    }

private:
    CZRVisibleDecorObj** m_Owner;
};

// Marks a drawable with the editor's highlight of the value (0 removes it), keeping its other
// shading operations.
void SetHighlight(CZRVisibleEntity* v, int32_t value) {
    CZRPaletteShader s = v->shading;
    // Copied whole so that whatever the shader holds besides its operation list survives; only the
    // list is built again.
    CZRPaletteShader next = s;
    next.opKinds = 0;
    next.opCount = 0;
    for (int32_t i = 0; i < s.opCount && i < CZRPaletteShader::kMaxOps; ++i) {
        // Operation i has its kind in byte i of opKinds and its operand in values[i]. With opKinds
        // 0x0703 and values {9, 2}, a new mark of 0 drops kind 7 and leaves 0x03 with {9}.
        const int32_t kind = static_cast<int32_t>((s.opKinds >> (8 * i)) & 0xFF);
        if (kind != static_cast<int32_t>(CZRDecorToolWnd::kHighlightOp)) next.AddOp(kind, s.values[i]);
    }
    if (value) next.AddOp(static_cast<int32_t>(CZRDecorToolWnd::kHighlightOp), value);
    // UpdatePreview calls this for each decoration in the view, so an unchanged shader returns
    // early and leaves the drawable undisturbed.
    bool same = next.opKinds == s.opKinds && next.opCount == s.opCount;
    for (int32_t i = 0; same && i < next.opCount; ++i) same = next.values[i] == s.values[i];
    if (same) return;
    v->shading = next;
    v->Invalidate();
}

// Every decoration drawable of the view but the preview, once each.
std::vector<CZRVisibleDecorObj*> GridDecorDrawables(const CZRView& view, const CZRVisibleDecorObj* preview) {
    // The walk goes over links, and a drawable met through several of them must come out once.
    // Collecting first also means callers change shadings after the walk has ended, not during it.
    std::set<CZRVisibleDecorObj*> seen;
    std::vector<CZRVisibleDecorObj*> out;
    for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
        CZRZBinLink* l = view.VisibleAt(it);
        auto* d = l->owner ? ZrCast<CZRVisibleDecorObj>(l->owner) : nullptr;
        if (d && d != preview && seen.insert(d).second) out.push_back(d);
    }
    return out;
}

// Grows r to take in add. Rectangles include their right and bottom edges, and left > right or top
// > bottom means empty. An empty r is replaced, not widened: {0, 0, -1, -1} with {5, 5, 5, 5}
// gives {5, 5, 5, 5}, without dragging in the origin.
void Unite(TRect* r, const TRect& add) {
    if (add.left > add.right || add.top > add.bottom) return;
    if (r->left > r->right || r->top > r->bottom) {
        *r = add;
        return;
    }
    r->left = std::min(r->left, add.left);
    r->top = std::min(r->top, add.top);
    r->right = std::max(r->right, add.right);
    r->bottom = std::max(r->bottom, add.bottom);
}

TPoint ClampToMapBounds(const CZRMap* map, TPoint p) {
    if (!map) return p;
    const TRect& b = map->GetBounds();
    // std::clamp needs its upper limit to be no less than its lower one; the inner max keeps that
    // true even for inverted bounds.
    return TPoint{std::clamp(p.x, b.left, std::max(b.left, b.right)), std::clamp(p.y, b.top, std::max(b.top, b.bottom))};
}

CZRToolWnd* MakeDecorBrush(CWindow* viewWindow, const std::vector<int32_t>& kinds) {
    return new CZRDecorToolWnd(viewWindow, kinds);
}

}  // namespace

CRandom& DecorBrushRandom() {
    // Static, so the sequence runs on from call to call and from brush to brush instead of
    // starting over.
    static CLcgRandom own;
    CZRBasicGame* game = GetCurrentGame();
    return game ? static_cast<CRandom&>(game->NormalRandom()) : own;
}

void RegisterDecorationBrushMaker() { MapToolMakers().decoration = MakeDecorBrush; }

CZRDecorToolWnd::CZRDecorToolWnd(CWindow* viewWindow, const std::vector<int32_t>& kinds) : CZRSizedBrush(viewWindow) {
    EnableUndo(true);
    // Decided from the list as given, before filtering. A list such as {0, 256} ends up with no
    // kinds but is still a placing brush; m_CurrentKind then stays 0 and PutDecor returns early.
    m_Eraser = kinds.empty();
    for (int32_t k : kinds)
        if (k >= 1 && k <= 255) m_Kinds.push_back(k);
    if (m_Eraser) return;
    // Both ends of Random are included, hence the size less one.
    if (!m_Kinds.empty()) m_CurrentKind = m_Kinds[static_cast<size_t>(DecorBrushRandom().Random(0, static_cast<int32_t>(m_Kinds.size()) - 1))];
    CZRView* view = View() ? View() : GetMapView();
    if (view) {
        // Until the first pointer event the brush acts as if the pointer were in the middle of the
        // visible part of the map.
        const TRect& r = view->GetVisibleRect();
        m_PointerX = (r.left + r.right) / 2;
        m_PointerY = (r.top + r.bottom) / 2;
    }
    const TPoint p = ClampToMapBounds(GetCurrentMap(), CZRView::ScreenToMap(m_PointerX, m_PointerY));
    // Clearing the low six bits rounds down to the cell's corner, 1100 becoming 1088. Negative
    // values are raised to 0 first, because -1 would otherwise round to -64.
    m_CellX = std::max(p.x, 0) & ~63;
    m_CellY = std::max(p.y, 0) & ~63;
    m_SubPos = 0;
}

CZRDecorToolWnd::~CZRDecorToolWnd() {
    // Read before DropPreview, which sets m_Preview to null.
    const bool hadPreview = m_Preview != nullptr;
    DropPreview();
    // The marks go with the drawables made anew.
    CZRMap* map = GetCurrentMap();
    // With a preview shown the drawables are rebuilt, otherwise the marks are taken off the
    // existing ones. Scattering and erasing take the second way, as they have no preview.
    if (map && hadPreview) RebuildVisibleDecors(*map);
    else if (CZRView* view = GetMapView())
        for (CZRVisibleDecorObj* d : GridDecorDrawables(*view, nullptr)) SetHighlight(d, 0);
    InvalidateArea();
}

// ---- the brush area ----

void CZRDecorToolWnd::BrushArea(CZRMap& map, int32_t cellX, int32_t cellY, int32_t radius, std::vector<TPoint>* out) {
    out->clear();
    for (int32_t j = -radius; j <= radius; ++j)
        for (int32_t i = -radius; i <= radius; ++i) {
            // The rounded distance cuts off the corners of the square: radius 1 keeps the centre
            // and its four direct neighbours and drops the diagonals. Radius 0 keeps the centre
            // alone.
            if (GetDistanceMask(i, j) > radius) continue;
            const int32_t x = cellX + kCellSize * i, y = cellY + kCellSize * j;
            if (IsDecorCellOnMap(map, x, y)) out->push_back(TPoint{x, y});
        }
}

int32_t CZRDecorToolWnd::SubPositionAt(CZRMap& map, TPoint point, TPoint* cell) {
    const int32_t px = std::max(point.x, 0), py = std::max(point.y, 0);
    int32_t cx = px & ~63, cy = py & ~63;
    const int32_t rx = px - cx, ry = py - cy;
    // The nearest multiple of 4: a quarter, plus one from two units past it.
    int32_t sx = rx / 4 + ((rx >> 1) & 1), sy = ry / 4 + ((ry >> 1) & 1);
    // Only offsets 62 and 63 get here: 62 / 4 is 15, and bit 1 adds one to make 16, which four
    // bits cannot hold.
    if (sx >= 16) {
        if (IsDecorCellOnMap(map, cx + kCellSize, cy)) cx += kCellSize, sx = 0;
        else sx = 15;
    }
    if (sy >= 16) {
        // This uses cx as the x step left it, so a point near the corner can move diagonally:
        // (190, 126) starts in cell (128, 64) and ends in cell (192, 128) with sub-position 0.
        if (IsDecorCellOnMap(map, cx, cy + kCellSize)) cy += kCellSize, sy = 0;
        else sy = 15;
    }
    if (cell) *cell = TPoint{cx, cy};
    // x is in the low four bits and y in the high four, at most 15 + 16 * 15 = 255, so the result
    // fits the byte above the kind in a decor value.
    return sx + 16 * sy;
}

TPoint CZRDecorToolWnd::AreaCellAt(int32_t x, int32_t y) {
    const TPoint p = ClampToMapBounds(GetCurrentMap(), CZRView::ScreenToMap(x, y));
    // Adding half a cell before rounding down picks the nearest cell corner, 1125 giving 1152 and
    // 1100 giving 1088. At the far edge this can name a cell past the map, 2047 giving 2048;
    // BrushArea then leaves out the cells that are off it.
    return TPoint{std::max(p.x + 32, 0) & ~63, std::max(p.y + 32, 0) & ~63};
}

TRect CZRDecorToolWnd::AreaViewRect() const {
    if (!GetCurrentMap()) return TRect{0, 0, -1, -1};
    // The circle's radius plus a margin of 10, so 106 units for size 1.
    const int32_t r = kCellSize * GetSize() + kCellSize / 2 + 2 * kCrossHalf;
    std::vector<TPoint> points;
    ProjectRectOutline(TRect{m_CellX - r, m_CellY - r, m_CellX + r, m_CellY + r}, &points);
    TRect out{0, 0, -1, -1};
    // Each projected point joins as a rectangle of one point, so the box starts out empty and an
    // outline without points leaves it empty.
    for (const TPoint& p : points) Unite(&out, TRect{p.x, p.y, p.x, p.y});
    if (out.left > out.right) return out;
    return TRect{out.left - 2, out.top - 2, out.right + 2, out.bottom + 2};
}

void CZRDecorToolWnd::InvalidateArea() const {
    if (IsSinglePlacement()) return;  // the preview and the marks invalidate themselves
    const TRect r = AreaViewRect();
    if (r.left <= r.right) InvalidateMapViewRect(r);
}

void CZRDecorToolWnd::RedrawDirty(const TRect& dirty) {
    // An edit that changed no cell passes the empty rectangle and ends here.
    if (dirty.left > dirty.right || dirty.top > dirty.bottom) return;
    const TRect r{dirty.left - 32, dirty.top - 32, dirty.right + 32, dirty.bottom + 32};
    if (CZRView* v = GetMapView()) {
        if (auto* terrain = dynamic_cast<CZRTerrainDrawing*>(v->GetBackground())) terrain->DrawRect(r.left, r.top, r.right, r.bottom);
    }
    InvalidateMapViewRect(r);
}

// ---- settings and status ----

void CZRDecorToolWnd::Activate() {
    CZRSizedBrush::Activate();
    ReadSettings(GetCurrentToolOwner());
}

void CZRDecorToolWnd::ReadSettings(CWindow* panel) {
    const TMapToolSettings& s = MapToolSettings();
    // The eraser makes no density draws, so it neither reads the kept density nor, in
    // ShowSettings, overwrites it.
    if (!m_Eraser) m_Density = std::clamp(s.decorDensity, 0, 100);
    const int32_t size = std::clamp(s.decorSizePos, 0, kMaxSize);
    if (size != m_Size) {
        // The area is computed from the size in force, so the old outline has to be invalidated
        // before the size changes.
        InvalidateArea();
        SetBrushSize(size);
    }
    // Writes the clamped values back, so a kept density of 150 becomes 100 for the panel as well.
    ShowSettings(panel);
    UpdatePreview();
}

void CZRDecorToolWnd::ShowSettings(CWindow* panel) {
    (void)panel;
    TMapToolSettings& s = MapToolSettings();
    if (!m_Eraser) s.decorDensity = m_Density;
    // The largest size, 4, is kept as position 5, the same jump GetSize makes. ReadSettings clamps
    // 5 back to 4, so reading and writing in turn is stable.
    s.decorSizePos = m_Size == kMaxSize ? kMaxSize + 1 : m_Size;
}

void CZRDecorToolWnd::UpdateStatus() {
    std::string status;
    if (m_Eraser) {
        status = "Delete decorations";
    } else if (CUITreeBrowser* tree = GetEditorHooks().MapToolsBrowser()) {
        // The path of the tree's selection serves as the translation key. Without a tools browser
        // the status text stays empty.
        const std::string path = tree->GetSelectionPath();
        status = Translate(path.c_str());
    }
    // The base runs first so that the text set below is the last one written.
    CZRSizedBrush::UpdateStatus();
    SetEditorStatusText(status);
}

// ---- drawing ----

void CZRDecorToolWnd::Draw(CDC* dc) {
    CZRMap* map = GetCurrentMap();
    if (!dc || !map || IsSinglePlacement()) return;
    // Half a cell beyond the outermost cell corners, 160 units for size 2.
    const double r = kCellSize * GetSize() + kCellSize / 2;
    // Points are held to the map before projecting, so near an edge the circle and the crosses
    // flatten against the border instead of leaving the map.
    auto at = [&](int32_t x, int32_t y) {
        const TPoint p = ClampToMapBounds(map, TPoint{x, y});
        return MapToViewPoint(p.x, p.y);
    };
    TPoint last = at(m_CellX + static_cast<int32_t>(r), m_CellY);
    for (int32_t k = 1; k <= kCircleSegments; ++k) {
        const double a = kCircleStep * k;
        const TPoint p = at(m_CellX + static_cast<int32_t>(r * std::cos(a)), m_CellY + static_cast<int32_t>(r * std::sin(a)));
        dc->Line(last.x, last.y, p.x, p.y, kWhite, 0xFFFF);
        last = p;
    }
    std::vector<TPoint> cells;
    BrushArea(*map, m_CellX, m_CellY, GetSize(), &cells);
    for (const TPoint& c : cells) {
        // The crosses sit on the cells' corners, not their middles, which matches AreaCellAt
        // centring the area on the nearest corner.
        const TPoint a = at(c.x - kCrossHalf, c.y), b = at(c.x + kCrossHalf, c.y);
        const TPoint u = at(c.x, c.y - kCrossHalf), d = at(c.x, c.y + kCrossHalf);
        dc->Line(a.x, a.y, b.x, b.y, kWhite, 0xFFFF);
        dc->Line(u.x, u.y, d.x, d.y, kWhite, 0xFFFF);
    }
}

// ---- the pointer ----

bool CZRDecorToolWnd::TrackPointer(int32_t x, int32_t y, bool onlyCell) {
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    TPoint cell;
    int32_t sub = m_SubPos;
    if (IsSinglePlacement()) {
        // Single placement takes the cell the point lies in, while the area modes below take the
        // nearest corner, so the same point can name different cells in the two modes.
        sub = SubPositionAt(*map, ClampToMapBounds(map, CZRView::ScreenToMap(x, y)), &cell);
    } else {
        cell = AreaCellAt(x, y);
    }
    const bool cellChanged = cell.x != m_CellX || cell.y != m_CellY;
    // With onlyCell a new sub-position in the same cell is dropped without being stored, so a drag
    // inside a cell leaves both the map and m_SubPos alone.
    if (!cellChanged && (onlyCell || sub == m_SubPos)) return false;
    // Invalidated once for the place being left and, after the fields change, once for the new
    // one.
    InvalidateArea();
    m_CellX = cell.x;
    m_CellY = cell.y;
    m_SubPos = sub;
    InvalidateArea();
    return true;
}

void CZRDecorToolWnd::OnMove(int32_t x, int32_t y) {
    CZRSizedBrush::OnMove(x, y);
    if (TrackPointer(x, y, false)) UpdatePreview();
    m_PointerX = x;
    m_PointerY = y;
}

void CZRDecorToolWnd::OnLeftDown(int32_t x, int32_t y) {
    if (CDesktop* desktop = Desktop()) desktop->SetFocus(this);
    // The press itself may come without a move to its point first.
    if (TrackPointer(x, y, false)) UpdatePreview();
    m_PointerX = x;
    m_PointerY = y;
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // The panel's size and density as they are now: they may have changed while this tool was
    // current.
    CWindow* panel = GetCurrentTool() == this ? GetCurrentToolOwner() : nullptr;
    TMapToolSettings& s = MapToolSettings();
    // Both are read, whatever the first answers.
    const bool sizeChanged = ReadPanelSizePos(panel, &s.decorSizePos);
    // Only a brush with kinds has a density to read.
    const bool densityChanged = !m_Eraser && ReadPanelNumber(panel, kIdDensityText, &s.decorDensity);
    if (sizeChanged || densityChanged) {
        ReadSettings(panel);
        // A new size may have switched between single placement and scattering, which choose the
        // cell differently: map x 1130 is in cell 1088 but nearest to corner 1152.
        TrackPointer(x, y, false);
    }
    // The snapshot has to come before the edit, or undo would restore the edited state. The six
    // extra cells leave room for footprints, which change pass bits outside the brush area; size 0
    // gives a half width of 384.
    if (CZRMapUndo* undo = GetMapUndo()) undo->PushSquare(m_CellX, m_CellY, (GetSize() + 6) * kCellSize, true, kUndoFlags);
    if (m_Eraser) EraseDecor();
    else PutDecor();
    SetEditorModified(true);
}

void CZRDecorToolWnd::OnLeftDrag(int32_t x, int32_t y) {
    m_PointerX = x;
    m_PointerY = y;
    // One edit for each cell entered: resting or wandering inside a cell must not place, draw
    // random numbers or push snapshots again.
    if (!TrackPointer(x, y, true)) return;
    // The false makes this snapshot part of the stroke the press began, so the whole stroke is
    // undone together.
    if (CZRMapUndo* undo = GetMapUndo()) undo->PushSquare(m_CellX, m_CellY, (GetSize() + 6) * kCellSize, false, kUndoFlags);
    if (m_Eraser) EraseDecor();
    else PutDecor();
    SetEditorModified(true);
}

void CZRDecorToolWnd::OnRightDown(int32_t x, int32_t y) {
    (void)x, (void)y;
    if (m_Eraser) {
        // Back to the selection tool: through the tools tree when it is there, else directly.
        SelectDefaultTool();
        if (GetCurrentTool() != this) return;  // replaced: this tool is on its way out
        if (MapToolMakers().selection) {
            // Setting the new tool may end this object, so nothing here touches a member
            // afterwards.
            if (CZRToolWnd* tool = MapToolMakers().selection(m_ViewWindow)) SetCurrentTool(GetCurrentToolOwner(), tool);
        }
        return;
    }
    if (CDesktop* desktop = Desktop()) desktop->SetFocus(this);
    // Scattering draws a kind for each cell, so there is no current kind to step.
    if (!IsSinglePlacement()) return;
    NextKind();
    // UpdatePreview only moves a preview that exists; it has to be dropped for the new kind's
    // entity to be used.
    DropPreview();
    UpdatePreview();
}

void CZRDecorToolWnd::OnRightDouble(int32_t x, int32_t y) { OnRightDown(x, y); }

void CZRDecorToolWnd::NextKind() {
    if (m_Kinds.empty()) return;
    const auto it = std::find(m_Kinds.begin(), m_Kinds.end(), m_CurrentKind);
    // Starts one past the current kind and wraps: from the last of three kinds, index 3 % 3 is 0.
    // A current kind that is not in the list starts at the first.
    const size_t i = it == m_Kinds.end() ? 0 : static_cast<size_t>(it - m_Kinds.begin()) + 1;
    m_CurrentKind = m_Kinds[i % m_Kinds.size()];
}

void CZRDecorToolWnd::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    // Keys are ignored while a button is held, so the size cannot change in the middle of a
    // stroke.
    if (m_LeftHeld || m_RightHeld) return;
    const bool wasCurrent = GetCurrentTool() == this;
    ReadSettings(GetCurrentToolOwner());
    // The base's key handling may change the size, so the outline is invalidated here with the old
    // size and again below with the new one.
    InvalidateArea();
    CZRSizedBrush::OnKey(code, key, character);
    // A key the view acted on may have replaced this tool.
    if (wasCurrent && GetCurrentTool() != this) return;
    CZRMap* map = GetCurrentMap();
    // m_Target is filled by UpdatePreview in single placement only, so a key release over an empty
    // cell pushes no snapshot.
    if (code == EV_KEYUP && key == kDeleteKey && IsSinglePlacement() && m_Target && map) {
        if (CZRMapUndo* undo = GetMapUndo()) undo->PushSquare(m_CellX, m_CellY, kDeleteUndoHalfWidth, true, kUndoFlags);
        const uint32_t gone = RemoveDecorAt(*map, m_CellX, m_CellY);
        RebuildVisibleDecors(*map);
        DropPreview();
        m_Target = 0;
        if (gone) {
            // The removed value is needed here because the grid no longer says what stood in the
            // cell.
            RedrawDirty(GetDecorBounds(gone, m_CellX, m_CellY));
            SetEditorModified(true);
        }
    }
    UpdatePreview();
    InvalidateArea();
    ShowSettings(GetCurrentToolOwner());
    UpdateStatus();
}

// The restored grid may hold something else under the pointer, so the preview and target are
// discarded and found again.
void CZRDecorToolWnd::OnUndo() {
    CZRSizedBrush::OnUndo();
    DropPreview();
    m_Target = 0;
    UpdatePreview();
}

void CZRDecorToolWnd::OnRedo() {
    CZRSizedBrush::OnRedo();
    DropPreview();
    m_Target = 0;
    UpdatePreview();
}

// ---- the edits ----

void CZRDecorToolWnd::PutDecor() {
    CZRMap* map = GetCurrentMap();
    if (!map || m_Kinds.empty()) return;
    CRandom& random = DecorBrushRandom();
    const int32_t lastKind = static_cast<int32_t>(m_Kinds.size()) - 1;
    TRect dirty{0, 0, -1, -1};
    if (!IsSinglePlacement()) {
        std::deque<CZRMapObj*> units;
        // Gathered once, from a circle one cell wider than the brush, because a decoration in an
        // outer cell can also block ground beyond it.
        map->EnumObjsInCircle(&units, TPoint{m_CellX, m_CellY}, kCellSize * (GetSize() + 1), kObjFlagUnit, nullptr, nullptr, -1);
        std::vector<TPoint> cells;
        BrushArea(*map, m_CellX, m_CellY, GetSize(), &cells);
        for (const TPoint& c : cells) {
            // The draw is one of 101 values, 0 to 100. Density 100 lets each cell through, 25 lets
            // 26 of the 101 values through, and 0 still lets a draw of 0 through.
            if (random.Random(0, 100) > m_Density) continue;
            // Tested after the density draw, so an occupied cell uses up one number as well.
            if (GetDecorAt(*map, c.x, c.y)) continue;
            // The kind is drawn before the sub-position, and in separate statements, which fixes
            // the order in which the generator's numbers are used.
            const uint32_t kind = static_cast<uint32_t>(m_Kinds[static_cast<size_t>(random.Random(0, lastKind))]);
            const uint32_t sub = static_cast<uint32_t>(random.Random(0, 255));
            // The kind is in the low byte and the sub-position in the next: kind 7 at sub-position
            // 33 is 0x2107.
            const uint32_t value = kind | sub << 8;
            if (!PutDecorAt(*map, c.x, c.y, value)) continue;
            // The decoration has to be in the grid before this test, because its footprint shows
            // up in the pass bits only then; if a unit turns out to be blocked it is taken out
            // again.
            const bool blocksUnit = std::any_of(units.begin(), units.end(), [&](CZRMapObj* u) {
                const TPoint p = u->GetPos();
                return IsPassBlockedAt(*map, p.x, p.y);
            });
            if (blocksUnit) {
                RemoveDecorAt(*map, c.x, c.y);
                continue;
            }
            Unite(&dirty, GetDecorBounds(value, c.x, c.y));
        }
        RebuildVisibleDecors(*map);
        // The rebuilt drawables come unmarked: mark the area again (a drag has no moves).
        UpdatePreview();
    } else {
        // The old decoration's bounds are redrawn too, as they may reach beyond those of the new
        // one.
        if (const uint32_t old = RemoveDecorAt(*map, m_CellX, m_CellY)) Unite(&dirty, GetDecorBounds(old, m_CellX, m_CellY));
        const uint32_t value = static_cast<uint32_t>(m_CurrentKind) | static_cast<uint32_t>(m_SubPos) << 8;
        if (PutDecorAt(*map, m_CellX, m_CellY, value)) Unite(&dirty, GetDecorBounds(value, m_CellX, m_CellY));
        // Drawn after placing, so what lands on the map is the kind the preview showed; the new
        // kind is for the next placement.
        m_CurrentKind = m_Kinds[static_cast<size_t>(random.Random(0, lastKind))];
        RebuildVisibleDecors(*map);
        DropPreview();
        UpdatePreview();
    }
    RedrawDirty(dirty);
}

void CZRDecorToolWnd::EraseDecor() {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    TRect dirty{0, 0, -1, -1};
    std::vector<TPoint> cells;
    BrushArea(*map, m_CellX, m_CellY, GetSize(), &cells);
    for (const TPoint& c : cells)
        if (const uint32_t gone = RemoveDecorAt(*map, c.x, c.y)) Unite(&dirty, GetDecorBounds(gone, c.x, c.y));
    RebuildVisibleDecors(*map);
    UpdatePreview();
    RedrawDirty(dirty);
}

// ---- preview, target and marks ----

void CZRDecorToolWnd::FindTarget() {
    CZRMap* map = GetCurrentMap();
    m_Target = map ? GetDecorAt(*map, m_CellX, m_CellY) : 0;
}

void CZRDecorToolWnd::DropPreview() {
    delete m_Preview;  // its destructor clears m_Preview
    m_Preview = nullptr;
}

void CZRDecorToolWnd::UpdatePreview() {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    CZRView* view = GetMapView();
    if (view) {
        // The decorations of the brush area, by the entity and point their drawables show.
        std::set<std::tuple<const Entity*, int32_t, int32_t>> affected;
        std::vector<TPoint> cells;
        BrushArea(*map, m_CellX, m_CellY, GetSize(), &cells);
        for (const TPoint& c : cells)
            if (const uint32_t v = GetDecorAt(*map, c.x, c.y)) {
                const TPoint p = DecorViewPoint(v, c);
                // A drawable does not tell its grid cell, so it is recognised by its entity
                // together with its view point.
                affected.insert({GetDecorTable().GetEntity(v & 0xFF), p.x, p.y});
            }
        // The preview is left out because its own mark is set at the end; here it would be taken
        // for a decoration outside the area.
        for (CZRVisibleDecorObj* d : GridDecorDrawables(*view, m_Preview)) {
            const TPoint p = d->GetVisPos();
            // Drawables outside the area get 0, which also clears the marks left where the brush
            // was before.
            SetHighlight(d, affected.count({d->GetEntity(), p.x, p.y}) ? kAffectedMark : 0);
        }
    }
    if (m_Eraser) return;
    if (!IsSinglePlacement()) {
        DropPreview();
        m_Target = 0;
        return;
    }
    FindTarget();
    if (!view || m_CurrentKind == 0) return;
    const uint32_t value = static_cast<uint32_t>(m_CurrentKind) | static_cast<uint32_t>(m_SubPos) << 8;
    const TPoint at = DecorViewPoint(value, TPoint{m_CellX, m_CellY});
    if (!m_Preview) {
        Entity* entity = GetDecorTable().GetEntity(static_cast<uint32_t>(m_CurrentKind));
        // An entity without layers gets no preview, and m_Preview stays null.
        if (!entity || entity->layerCount <= 0) return;
        m_Preview = new CDecorPreview(entity, at, &m_Preview);
    }
    m_Preview->ShowState(0, 0, &at);
    SetHighlight(m_Preview, kPreviewMark);
}
