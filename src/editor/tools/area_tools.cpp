/*
 * Provides the editor's tools for placing and editing map areas, with the overlay that darkens
 * their insides and outlines them. A click of the place tool creates an area and posts an event
 * carrying its handle; handling that event switches to the edit tool and selects the new area
 * there. Both tools share one cached list of raw area pointers, paired with handles that show
 * whether the pointers still hold. Handlers of the edit tool therefore refresh the list before
 * touching a remembered area. Shapes are kept in map coordinates, while outlines, handles and
 * redraw rectangles are in view coordinates.
 */
#include "editor/tools/area_tools.h"

#include "editor/documents/adv_pages.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/area_outline.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/queries/map_area.h"
#include "game/world/world.h"
#include "ingame/action_table.h"
#include "object/handle_table.h"
#include "session/presentation.h"
#include "view/map_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

ZR_IMPLEMENT_CLASS(CZRPlaceAreaToolWnd, CZRToolWnd, "CZRPlaceAreaToolWnd")
ZR_IMPLEMENT_CLASS(CZREditAreaToolWnd, CZRToolWnd, "CZREditAreaToolWnd")

const char kAdvAreaClass[] = "AdvArea";

namespace area_tools_detail {

// Plain pointers that own nothing. Their order also decides which of several overlapping areas
// AreaAt finds first.
std::vector<CZRArea*> g_Areas;
// The handles of the listed areas: a list whose areas are gone (the map changed under a tool) is
// collected again before it is used.
std::vector<uint32_t> g_AreaHandles;
// Set by AddAreaToolItems and cleared by the item's own destructor; read it through
// GetEditAreasItem, which also checks that the item is still registered.
CUIPanelBrowseable* g_EditAreasItem = nullptr;

// The handle index tables of a rectangle drag whose edges crossed.
constexpr int32_t kMirrorAcross[9] = {0, 2, 1, 4, 3, 0, 8, 0, 6};
// Corners are 1..4 clockwise from the left top, edges 5..8 are top, right, bottom, left. Crossing
// top and bottom turns 1 into 4 and 5 into 7; 6 and 8 give 0, since a side edge does not move
// vertically.
constexpr int32_t kMirrorDown[9] = {0, 4, 3, 2, 1, 7, 0, 5, 0};

// Without a map the limits are half the int32_t range, so that right - left, 1073741823 +
// 1073741824 = 2147483647, still fits in an int32_t.
TRect MapBounds() {
    CZRMap* map = GetCurrentMap();
    return map ? map->GetBounds() : TRect{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
}

// Both edges belong to the bounds. std::clamp needs low <= high, so an inverted rectangle must not
// be passed.
TPoint ClampToBounds(TPoint p, const TRect& b) {
    return TPoint{std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
}

// A map point clamped to the map, on the view.
TPoint ViewOf(TPoint m) {
    const TPoint c = ClampToBounds(m, MapBounds());
    return MapToViewPoint(c.x, c.y);
}

// The box includes the outermost points themselves before the margin is added. No points give a
// rectangle with right < left, which callers avoid by testing for an empty outline first.
TRect Around(const std::vector<TPoint>& points, int32_t margin) {
    if (points.empty()) return TRect{0, 0, -1, -1};
    TRect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const TPoint& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return TRect{r.left - margin, r.top - margin, r.right + margin, r.bottom + margin};
}

// Edges are inclusive, so rectangles that share just one row or column of pixels overlap.
bool Overlap(const TRect& a, const TRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Marks the view rectangles that cover a closed polyline's segments.
void InvalidatePolyline(const std::vector<TPoint>& points) {
    // The index wraps at the end to include the closing segment. Marking each segment's box, with
    // a pixel to spare, leaves most of a large area's inside out of the redraw.
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[(i + 1) % points.size()];
        InvalidateMapViewRect(TRect{std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 1,
                                    std::max(a.y, b.y) + 1});
    }
}

// Must cover all that Draw paints for a handle: a circle of radius 7, or a square from -6 to +7. A
// larger drawing with this rectangle unchanged would leave traces behind.
TRect HandleRect(const TAreaHandle& h) {
    return TRect{h.x - 8, h.y - 8, h.x + 8, h.y + 8};
}

double Distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// The differences are taken in 64 bits, and the sum is held to 32 bits for ISqrt, so very distant
// points all give about 65535. BuildHandles needs it just to tell whether the pointer is close to
// a centre.
int32_t IntDistance(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    return static_cast<int32_t>(ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)));
}

// What a tool without a view takes for the visible rectangle.
constexpr TRect kEverywhere{INT32_MIN / 4, INT32_MIN / 4, INT32_MAX / 4, INT32_MAX / 4};

// Compares addresses and never follows the pointer, so it may be asked about an area that no
// longer exists.
bool InList(const CZRArea* area) {
    return std::find(g_Areas.begin(), g_Areas.end(), area) != g_Areas.end();
}

// The darkening's pixel tables: kShade[k][p] is the 15-bit pixel p with each 5-bit channel
// x 25 / 32 applied k times (from 11 times on every channel is 0), k = 0..11.
constexpr int kShadeSteps = 12;
// The 12 tables of 32768 entries lie one after another in a single vector, 768 KB in all. Table 0
// leaves a pixel's 15 bits as they are.
struct TShadeTables {
    std::vector<uint16_t> t;
    TShadeTables() : t(static_cast<size_t>(kShadeSteps) << 15) {
        int channel[kShadeSteps][32];
        for (int v = 0; v < 32; ++v) {
            int x = v;
            for (int k = 0; k < kShadeSteps; ++k) {
                channel[k][v] = x;
                // Each step rounds down, as repeated darkening would: 31 becomes 24, 18, 14, 10,
                // 7, 5, 3, 2, 1, 0. Multiplying once by the fourth power of 25 / 32 would give 11
                // instead of 10.
                x = x * 25 / 32;
            }
        }
        for (int k = 0; k < kShadeSteps; ++k)
            for (uint32_t p = 0; p < 0x8000; ++p)
                t[(static_cast<size_t>(k) << 15) | p] = static_cast<uint16_t>(
                    channel[k][p >> 10] << 10 | channel[k][(p >> 5) & 31] << 5 | channel[k][p & 31]);
    }
    // The table of k darkenings (k held to 0..11).
    const uint16_t* Times(int32_t k) const {
        return &t[static_cast<size_t>(std::clamp(k, 0, kShadeSteps - 1)) << 15];
    }
};
// Built at the first call and kept until the program ends, so the cost falls on the first
// darkening.
const TShadeTables& ShadeTables() {
    static const TShadeTables tables;
    return tables;
}

// The current tool's view takes precedence over the focused one. The result may be null, which the
// caller has to test.
CWindow* ViewWindowForTools() {
    if (CZRToolWnd* tool = GetCurrentTool()) return tool->GetViewWindow();
    return GetPresentation().GetViewFocusWindow();
}

// The tree items of the area tools: kind 0 the "Area" group, 1 and 2 the place tools (circles,
// rectangles), 3 "Edit areas".
class CZRAreaToolItem : public CUIPanelBrowseable {
public:
    CZRAreaToolItem(const char* text, int32_t kind) : CUIPanelBrowseable(text, "", true), m_Kind(kind) {}
    ~CZRAreaToolItem() override {
        // Only the item that is recorded clears the pointer; destroying an older item must not
        // drop a newer one that has taken its place.
        if (g_EditAreasItem == this) g_EditAreasItem = nullptr;
    }
    void OnSelect() override {
        ShowPanel();
        CWindow* view = GetPresentation().GetViewFocusWindow();
        // The "Area" group has no tool of its own, so selecting it just shows the panel and leaves
        // the current tool in place.
        if (!view || m_Kind == 0) return;
        CZRToolWnd* tool = m_Kind == 3 ? static_cast<CZRToolWnd*>(new CZREditAreaToolWnd(view))
                                       : static_cast<CZRToolWnd*>(new CZRPlaceAreaToolWnd(view, m_Kind == 1));
        // The tool is owned by the item's panel when there is one, otherwise by the dialog that
        // holds the tree.
        CWindow* owner = m_Panel ? static_cast<CWindow*>(m_Panel) : static_cast<CWindow*>(HolderDialog());
        SetCurrentTool(owner, tool);
    }

private:
    int32_t m_Kind;
};

void FillAreaTools(CUITreeBrowser* browser, CBrowseable* root) {
    AddAreaToolItems(browser, root);
}

} // namespace area_tools_detail

using namespace area_tools_detail;

// ---- the area list ----

std::vector<CZRArea*>& AreaList() {
    return g_Areas;
}

// Appends to the output without clearing it, and the cast drops objects that are not areas. A null
// map or output does nothing.
void CollectAreasInRect(CZRMap* map, const TRect& rect, uint32_t mask, std::vector<CZRArea*>* out) {
    if (!map || !out) return;
    const TRectArea shape(rect);
    map->WalkSlots(shape, mask, [&](CZRGridObj* g) {
        if (auto* area = ZrCast<CZRArea>(CZRMapObj::FromGrid(g))) out->push_back(area);
        return false;
    });
}

// Fills both lists in the same order, so entry i of one belongs to entry i of the other; without a
// map both end up empty. Call it after adding an area, because CheckAreaList notices areas that
// vanished but not new ones.
void RebuildAreaList() {
    g_Areas.clear();
    g_AreaHandles.clear();
    if (CZRMap* map = GetCurrentMap()) CollectAreasInRect(map, map->GetBounds(), 0xFFFFFFFFu, &g_Areas);
    for (const CZRArea* a : g_Areas) g_AreaHandles.push_back(a->GetHandle());
}

// Looks up each stored handle and compares the object found with the stored pointer. The stored
// pointer itself is not followed, so the check works even when its area has been deleted. The
// first mismatch causes a full rebuild.
void CheckAreaList() {
    bool valid = g_Areas.size() == g_AreaHandles.size();
    for (size_t i = 0; valid && i < g_Areas.size(); ++i)
        valid = ZrCast<CZRArea>(static_cast<CObject*>(GetHandleObject(g_AreaHandles[i]))) == g_Areas[i];
    if (!valid) RebuildAreaList();
}

// ---- shapes ----

void AreaOutline(const CZRArea* area, std::vector<TPoint>* points) {
    // The output stays empty for a null area, a negative radius or a rectangle wholly outside the
    // map, and callers take empty as nothing to draw. A circle has its centre clamped but keeps
    // its radius, while a rectangle is cut at the map's edge.
    points->clear();
    if (!area) return;
    if (area->IsCircular()) {
        const TCircleArea& c = area->GetCircle();
        if (c.r < 0) return;
        const TPoint centre = ClampToBounds(TPoint{c.x, c.y}, MapBounds());
        ProjectCircleOutline(centre.x, centre.y, c.r, points);
    } else {
        TRect r = area->GetRect().GetBounds();
        RectClip(&r, MapBounds());
        if (r.left > r.right || r.top > r.bottom) return;
        ProjectRectOutline(r, points);
    }
}

TRect AreaMapBounds(const CZRArea* area) {
    if (!area) return TRect{0, 0, -1, -1};
    TRect r = area->GetBounds();
    RectClip(&r, MapBounds());
    return r;
}

// Takes a point in map coordinates. Borders count as inside, so a circle of radius 0 still
// contains its centre.
bool AreaContains(const CZRArea* area, TPoint q) {
    if (!area) return false;
    if (area->IsCircular()) {
        const TCircleArea& c = area->GetCircle();
        return c.r >= 0 && Distance(c.x, c.y, q.x, q.y) <= c.r;
    }
    const TRectArea& r = area->GetRect();
    return q.x >= r.left && q.x <= r.right && q.y >= r.top && q.y <= r.bottom;
}

// The inside needs a redraw when the shape or the darkening changes, but a change of outline
// colour needs only the segments. It reads the shape the area has now, so a caller that alters the
// area must call it both before and after.
void InvalidateArea(const CZRArea* area, bool whole) {
    std::vector<TPoint> outline;
    AreaOutline(area, &outline);
    if (outline.empty()) return;
    if (whole)
        InvalidateMapViewRect(Around(outline, 1));
    else
        InvalidatePolyline(outline);
}

// Follows the listed pointers without checking them, so the list must have been checked or rebuilt
// just before.
void InvalidateAllAreas(bool whole) {
    for (CZRArea* area : g_Areas) InvalidateArea(area, whole);
}

// Returns true only if it changed the area, which callers use to mark the document as modified. A
// circle grows around its centre; a rectangle keeps its left top corner and grows to the right and
// down.
bool NormaliseAreaSize(CZRArea* area) {
    if (!area) return false;
    if (area->IsCircular()) {
        const TCircleArea c = area->GetCircle();
        if (c.r >= kAreaMinRadius) return false;
        area->SetCircle(c.x, c.y, kAreaMinRadius);
        return true;
    }
    TRect r = area->GetRect().GetBounds();
    // Both edges are inside, hence the + 1: left 10 and right 10 make a width of 1. Working in 64
    // bits keeps extreme coordinates from overflowing.
    const int64_t width = int64_t{r.right} - r.left + 1, height = int64_t{r.bottom} - r.top + 1;
    if (width >= kAreaMinSize && height >= kAreaMinSize) return false;
    if (width < kAreaMinSize) r.right = r.left + kAreaMinSize - 1;
    if (height < kAreaMinSize) r.bottom = r.top + kAreaMinSize - 1;
    area->SetRect(r);
    return true;
}

// A handle outside 0..8 gives 0, which OnLeftDrag treats as no edge to move.
int32_t MirrorHandleAcross(int32_t handle) {
    return handle >= 0 && handle <= 8 ? kMirrorAcross[handle] : 0;
}
int32_t MirrorHandleDown(int32_t handle) {
    return handle >= 0 && handle <= 8 ? kMirrorDown[handle] : 0;
}

// ---- the overlay ----

namespace {

// The spans of one clip rectangle's rows: each polygon's inside, row by row, as events (a span
// adds 1 at its first pixel and takes it back after its last), so a polygon costs only its edges'
// rows and the covered pixels are walked once for all polygons, each with its count.
struct TCoverage {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rows; // (pixel, +1 or -1)
    // Scratch list of (row, x) pairs for one polygon, a member so that its memory is reused.
    // Sorting orders it by row and then from left to right.
    std::vector<std::pair<int32_t, double>> crossings;

    // The clip edges are inclusive, hence the + 1. The row list only grows, and every row is
    // cleared, so no spans survive from an earlier, taller clip.
    void Reset(const TRect16& clip) {
        left = clip.left;
        top = clip.top;
        width = clip.right - clip.left + 1;
        height = clip.bottom - clip.top + 1;
        if (rows.size() < static_cast<size_t>(height)) rows.resize(static_cast<size_t>(height));
        for (auto& r : rows) r.clear();
    }

    // Counts edge crossings and ignores the winding direction. For the square (0,0), (4,0), (4,4),
    // (0,4), each of rows 0..3 gets crossings at x 0 and 4, which become the events (0, +1) and
    // (4, -1).
    void AddPolygon(const std::vector<TPoint>& poly) {
        const size_t n = poly.size();
        if (n < 3) return;
        crossings.clear();
        for (size_t i = 0; i < n; ++i) {
            const TPoint& a = poly[i];
            const TPoint& b = poly[(i + 1) % n];
            // A horizontal edge crosses no row centre, and it would make dy zero in the division
            // below.
            if (a.y == b.y) continue;
            // Rows whose pixel centre y + 0.5 lies in [low, high).
            const int32_t low = std::min(a.y, b.y), high = std::max(a.y, b.y);
            const int32_t r0 = std::max(low, top), r1 = std::min(high - 1, top + height - 1);
            const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
            // The x at which the edge meets the middle of the row. An edge from (0,0) to (4,2)
            // gives 1 for row 0 and 3 for row 1.
            for (int32_t y = r0; y <= r1; ++y) crossings.emplace_back(y, a.x + dx * (y + 0.5 - a.y) / dy);
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Crossings pair up within a row (each row has an even count under the even-odd rule).
            if (crossings[i].first != crossings[i + 1].first) {
                // Together with the loop's += 2 this advances by one, so pairing resumes at the
                // next row's first crossing. At i = 0 the unsigned value wraps around and the += 2
                // brings it to 1.
                --i;
                continue;
            }
            // Pixels whose centre x + 0.5 lies in [x0, x1).
            const int32_t p0 = std::max(static_cast<int32_t>(std::ceil(crossings[i].second - 0.5)), left);
            const int32_t p1 = std::min(static_cast<int32_t>(std::ceil(crossings[i + 1].second - 0.5)) - 1,
                                        left + width - 1);
            if (p0 > p1) continue;
            auto& row = rows[static_cast<size_t>(crossings[i].first - top)];
            row.emplace_back(p0, 1);
            // The closing event may lie one pixel past the clip's right edge. It only ends a run,
            // so that pixel is not painted.
            row.emplace_back(p1 + 1, -1);
        }
    }
};

} // namespace

// Reads and writes each covered pixel once, however many polygons lie over it. With spans 0..3 and
// 2..5 on a row, pixels 0 and 1 are darkened once, 2 and 3 twice, 4 and 5 once.
void DarkenPolygons(CDC* dc, const std::vector<std::vector<TPoint>>& polygons) {
    if (!dc || polygons.empty()) return;
    const TRect16 clip = dc->GetClipRect();
    if (clip.left > clip.right || clip.top > clip.bottom) return;
    // Kept between calls to save allocations, so this function must not be entered again while it
    // is running.
    static TCoverage cover;
    cover.Reset(clip);
    for (const std::vector<TPoint>& poly : polygons) cover.AddPolygon(poly);

    const TShadeTables& shades = ShadeTables();
    CBitmap* bitmap = dc->GetBitmap();
    const TPoint16 origin = dc->GetOrigin();
    // Pixels are written directly only when they take two bytes and the lock yields memory;
    // otherwise the loop below goes through GetPixel and SetPixel. The direct path has to add the
    // dc's origin itself.
    uint8_t* base = bitmap && bitmap->BytesPerPixel() == 2 ? bitmap->Lock() : nullptr;
    for (int32_t y = 0; y < cover.height; ++y) {
        auto& events = cover.rows[static_cast<size_t>(y)];
        if (events.empty()) continue;
        std::sort(events.begin(), events.end());
        const int32_t vy = cover.top + y;
        int32_t count = 0;
        for (size_t e = 0; e < events.size();) {
            // All events at one pixel are summed before anything is painted, so a span that ends
            // where another begins makes no empty run between them.
            const int32_t x0 = events[e].first;
            while (e < events.size() && events[e].first == x0) count += events[e++].second;
            // A count of zero is a gap between polygons, and after the last event there is no run
            // left to paint.
            if (count <= 0 || e == events.size()) continue;
            const int32_t x1 = events[e].first; // the run ends before the next event
            const uint16_t* table = shades.Times(count);
            if (base) {
                // The tables cover just the low 15 bits, so the top bit is masked off for the
                // lookup and put back unchanged.
                auto* px = reinterpret_cast<uint16_t*>(bitmap->AddressIn(base, x0 + origin.x, vy + origin.y));
                for (int32_t n = x1 - x0, i = 0; i < n; ++i)
                    px[i] = static_cast<uint16_t>((px[i] & 0x8000) | table[px[i] & 0x7FFF]);
            } else {
                for (int32_t x = x0; x < x1; ++x) {
                    const uint32_t p = dc->GetPixel(x, vy);
                    dc->SetPixel(x, vy, (p & 0x8000) | table[p & 0x7FFF]);
                }
            }
        }
    }
    if (base) bitmap->Unlock();
}

void DrawAllAreas(CDC* dc, const TRect& visibleView) {
    if (!dc) return;
    CheckAreaList();
    std::vector<std::vector<TPoint>> outlines;
    outlines.reserve(g_Areas.size());
    for (const CZRArea* area : g_Areas) {
        std::vector<TPoint> outline;
        AreaOutline(area, &outline);
        // Areas whose box misses the visible part are dropped here, before the costlier work on
        // their rows.
        if (outline.empty() || !Overlap(Around(outline, 0), visibleView)) continue;
        outlines.push_back(std::move(outline));
    }
    // All the darkening comes before the first outline; otherwise a later area would darken the
    // outline of one drawn earlier.
    DarkenPolygons(dc, outlines);
    for (const std::vector<TPoint>& outline : outlines) DrawAreaPolyline(dc, outline, kAreaOutlineColour);
}

// ---- the place tool ----

CZRPlaceAreaToolWnd::CZRPlaceAreaToolWnd(CWindow* viewWindow, bool circular)
    : CZRToolWnd(viewWindow), m_Circular(circular) {
    // The shared list may date from before this tool, and areas added since would not be noticed
    // by CheckAreaList.
    RebuildAreaList();
}

// Uses the same sizes as OnLeftDown, so the preview matches what a click creates. A rectangle
// entirely off the map yields no points.
void CZRPlaceAreaToolWnd::PlaceOutline(TPoint c, std::vector<TPoint>* points) const {
    points->clear();
    if (m_Circular) {
        ProjectCircleOutline(c.x, c.y, kNewAreaRadius, points);
        return;
    }
    TRect r{c.x - kNewAreaRectBefore, c.y - kNewAreaRectBefore, c.x + kNewAreaRectAfter,
            c.y + kNewAreaRectAfter};
    RectClip(&r, MapBounds());
    if (r.left <= r.right && r.top <= r.bottom) ProjectRectOutline(r, points);
}

void CZRPlaceAreaToolWnd::InvalidateOutline(TPoint centre) {
    std::vector<TPoint> points;
    PlaceOutline(centre, &points);
    InvalidatePolyline(points);
}

void CZRPlaceAreaToolWnd::Draw(CDC* dc) {
    CZRView* view = View();
    DrawAllAreas(dc, view ? view->GetVisibleRect() : kEverywhere);
    std::vector<TPoint> points;
    PlaceOutline(m_Cursor, &points);
    DrawAreaPolyline(dc, points, kAreaHotColour);
}

void CZRPlaceAreaToolWnd::OnMove(int32_t x, int32_t y) {
    // The old outline must be marked before m_Cursor changes, or it would stay on the screen.
    InvalidateOutline(m_Cursor);
    m_Cursor = CZRView::ScreenToMap(x, y);
    InvalidateOutline(m_Cursor);
}

void CZRPlaceAreaToolWnd::OnLeftDown(int32_t x, int32_t y) {
    const TPoint q = CZRView::ScreenToMap(x, y);
    CZRSCRegistry* registry = GetSCRegistry();
    CZRMapObj* obj = nullptr;
    // A nonzero result from CreateInstance means failure, and the object pointer is tested as
    // well.
    if (!registry || registry->CreateInstance(kAdvAreaClass, &obj) || !obj) return;
    auto* area = ZrCast<CZRArea>(obj);
    if (!area) {
        LogMessage("Class %s makes no area", kAdvAreaClass);
        // The new object was not accepted as an area and nothing else here uses it, so it is
        // deleted at once.
        delete obj;
        return;
    }
    area->SetPlayer(GetWorld().State().localPlayer);
    // Position and shape are stored separately, so both are set from the same clicked point.
    area->SetPos(q, true, true);
    if (m_Circular)
        area->SetCircle(q.x, q.y, kNewAreaRadius);
    else
        area->SetRect(TRect{q.x - kNewAreaRectBefore, q.y - kNewAreaRectBefore, q.x + kNewAreaRectAfter,
                            q.y + kNewAreaRectAfter});
    // The new area is not in the list yet, and it must be there for the redraw that follows.
    RebuildAreaList();
    InvalidateAllAreas(true);
    AddAreaItem(area);
    // By handle: the area may be gone by the time the event arrives.
    PostEvent(this, kAreaPlacedEvent, static_cast<intptr_t>(area->GetHandle()), 0, 0);
    SetEditorModified(true);
}

intptr_t CZRPlaceAreaToolWnd::OnEvent(TEvent* event) {
    if (!event || event->code != kAreaPlacedEvent) return CZRToolWnd::OnEvent(event);
    // Selecting "Edit areas" replaces this tool; the tool base keeps it alive until this
    // handler returns, but nothing of it is used after the selection.
    CZRToolHandlerScope scope(this);
    const auto handle = static_cast<uint32_t>(event->p1);
    ActivateEditAreaTool();
    CZREditAreaToolWnd* edit = CurrentEditAreaTool();
    // The handle is resolved only after the switch of tools, so an area deleted in the meantime
    // comes back as null and nothing gets selected.
    auto* area = ZrCast<CZRArea>(static_cast<CObject*>(GetHandleObject(handle)));
    if (edit && area) {
        RebuildAreaList();
        if (InList(area)) edit->SelectArea(area);
    }
    return 1;
}

// ---- the edit tool ----

CZREditAreaToolWnd::CZREditAreaToolWnd(CWindow* viewWindow) : CZRToolWnd(viewWindow) {
    RebuildAreaList();
}

CZREditAreaToolWnd::~CZREditAreaToolWnd() {
    // The selection may have been deleted since the last event, so it is checked before its size
    // is touched. The minimum size is applied here too, as the tool can end in the middle of a
    // drag, before OnLeftUp.
    Revalidate();
    if (m_Area && NormaliseAreaSize(m_Area)) SetEditorModified(true);
    InvalidateAllAreas(true);
    InvalidateHandles();
}

// Drops remembered areas that have left the refreshed list; handlers call it before using m_Area
// or m_Hovered. Losing the selection also ends any drag, and the handles are marked for redraw
// while their positions are still known.
void CZREditAreaToolWnd::Revalidate() {
    CheckAreaList();
    if (m_Hovered && !InList(m_Hovered)) m_Hovered = nullptr;
    if (m_Area && !InList(m_Area)) {
        m_Area = nullptr;
        m_Selected = m_Moving = m_Resizing = false;
        m_HandleIndex = 0;
        InvalidateHandles();
        m_Handles.clear();
    }
}

CZREditAreaToolWnd* CurrentEditAreaTool() {
    return ZrCast<CZREditAreaToolWnd>(GetCurrentTool());
}

void CZREditAreaToolWnd::InvalidateHandles() {
    for (const TAreaHandle& h : m_Handles) InvalidateMapViewRect(HandleRect(h));
}

// The first match wins and the centre handle has index 0, so where handles crowd together on a
// small area, moving beats resizing. Returns -1 if none is in reach.
int32_t CZREditAreaToolWnd::HandleNear(int32_t x, int32_t y) const {
    for (size_t i = 0; i < m_Handles.size(); ++i)
        if (Distance(m_Handles[i].x, m_Handles[i].y, x, y) <= kHandleReach) return static_cast<int32_t>(i);
    return -1;
}

CZRArea* CZREditAreaToolWnd::AreaAt(int32_t x, int32_t y) const {
    // Close to a handle of the selection no area is reported, so the handle gets the pointer
    // rather than an area beneath it.
    if (m_Selected && HandleNear(x, y) >= 0) return nullptr;
    const TPoint q = CZRView::ScreenToMap(x, y);
    // The hovered area stays hovered while the pointer is inside it, even where others overlap,
    // unless it is the selected one.
    if (m_Hovered && m_Hovered != Selected() && AreaContains(m_Hovered, q)) return m_Hovered;
    if (m_Hovered) {
        const size_t n = g_Areas.size();
        if (n == 0) return nullptr;
        const auto at = std::find(g_Areas.begin(), g_Areas.end(), m_Hovered);
        // The search starts after the hovered area and wraps round to end with it. If A and B
        // overlap and A is both hovered and selected, B is found; if nothing else contains the
        // point, A is returned again.
        const size_t start = at == g_Areas.end() ? 1 : static_cast<size_t>(at - g_Areas.begin()) + 1;
        for (size_t k = 0; k < n; ++k) {
            CZRArea* a = g_Areas[(start + k) % n];
            if (AreaContains(a, q)) return a;
        }
        return nullptr;
    }
    for (CZRArea* a : g_Areas)
        if (AreaContains(a, q)) return a;
    return nullptr;
}

// Rebuilds the selection's handles from a pointer in view coordinates: the centre first, then one
// radius handle for a circle or eight handles for a rectangle. A nonzero moving means a drag, when
// the radius handle follows the pointer even near the centre.
void CZREditAreaToolWnd::BuildHandles(int32_t x, int32_t y, int32_t moving) {
    TPoint p{x, y};
    if (CZRView* view = View()) p = ClampToBounds(p, view->GetVisibleRect());
    const TPoint q = CZRView::ScreenToMap(p.x, p.y);
    CZRArea* area = Selected();
    if (!area) return;
    const TRect bounds = MapBounds();
    const TPoint centre = area->GetCenter();
    const TPoint clamped = ClampToBounds(centre, bounds);
    const TPoint centreView = MapToViewPoint(clamped.x, clamped.y);

    TAreaHandle radius;
    radius.kind = 2;
    if (area->IsCircular()) {
        const int32_t r = area->GetCircle().r;
        // Two handles mean a circle's set already exists, and its radius handle is kept as the
        // starting position. Callers that select another area must therefore clear m_Handles
        // first, or the old circle's handle would carry over.
        if (m_Handles.size() == 2) {
            radius = m_Handles[1];
        } else {
            const TPoint v = ViewOf(TPoint{clamped.x, clamped.y - r});
            radius.x = v.x;
            radius.y = v.y;
        }
        radius.kind = 2;
        radius.colour = kAreaSelectedColour;
    }
    m_Handles.clear();
    m_Handles.push_back(TAreaHandle{1, centreView.x, centreView.y, kAreaSelectedColour});

    if (area->IsCircular()) {
        const int32_t r = area->GetCircle().r;
        m_Handles.push_back(radius);
        // Within a quarter of the radius the radius handle stays put, so that the pointer can
        // reach the centre handle without dragging it along. For a radius of 100 that is a
        // distance of 25 or less.
        if (moving == 0 && IntDistance(q, centre) <= r / 4) return;
        TPoint at;
        if (q.y == centre.y) {
            // Level with the centre the slope below would divide by zero, so the handle goes
            // straight to the right or left. A pointer exactly on the centre gives the left side.
            at = centre.x < q.x ? TPoint{centre.x + r, centre.y} : TPoint{centre.x - r, centre.y};
        } else {
            // Finds the point of the circle in the pointer's direction. With centre (0,0), r 100
            // and q (30,40), s is 0.75, d is 100 / 1.25 = 80 and g is 1, giving (60,80).
            const double s = static_cast<double>(q.x - centre.x) / static_cast<double>(q.y - centre.y);
            const double d = r / std::sqrt(s * s + 1.0);
            const double g = centre.y < q.y ? 1.0 : -1.0;
            at = TPoint{static_cast<int32_t>(centre.x + s * d * g), static_cast<int32_t>(centre.y + d * g)};
        }
        const TPoint v = ViewOf(at);
        m_Handles[1].x = v.x;
        m_Handles[1].y = v.y;
        return;
    }
    const TRectArea& r = area->GetRect();
    const int32_t mx = r.left + (r.right - r.left) / 2, my = r.top + (r.bottom - r.top) / 2;
    // This order fixes the handle numbers 1..8 used by the switch in OnLeftDrag and by both mirror
    // tables; change them together.
    const TPoint corners[8] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom},
                               {mx, r.top},     {r.right, my},    {mx, r.bottom},      {r.left, my}};
    for (const TPoint& c : corners) {
        const TPoint v = ViewOf(c);
        m_Handles.push_back(TAreaHandle{2, v.x, v.y, kAreaSelectedColour});
    }
}

void CZREditAreaToolWnd::OnMove(int32_t x, int32_t y) {
    Revalidate();
    if (m_Selected) {
        InvalidateHandles();
        // Only a circle's handle follows the pointer; a rectangle's handles stay where they were
        // built.
        if (m_Area && m_Area->IsCircular()) BuildHandles(x, y, 0);
        for (TAreaHandle& h : m_Handles) h.colour = kAreaSelectedColour;
        const int32_t hit = HandleNear(x, y);
        if (hit >= 0) m_Handles[static_cast<size_t>(hit)].colour = kAreaHotColour;
        // Marked a second time, since the rebuild may have moved the radius handle away from the
        // place marked above.
        InvalidateHandles();
    }
    CZRArea* h = AreaAt(x, y);
    if (h != m_Hovered) {
        if (m_Hovered) InvalidateArea(m_Hovered, false);
        m_Hovered = h;
        if (m_Hovered) InvalidateArea(m_Hovered, false);
    }
}

void CZREditAreaToolWnd::Deselect() {
    // The redraw is requested before the handles and the area are forgotten, because their
    // positions are needed for it.
    InvalidateHandles();
    if (m_Area) InvalidateArea(m_Area, true);
    m_Area = nullptr;
    m_Selected = m_Moving = m_Resizing = false;
    m_HandleIndex = 0;
    m_Handles.clear();
}

// A handle of the selection has first claim on the click, then the hovered area, which becomes the
// selection. A click that meets neither deselects.
void CZREditAreaToolWnd::OnLeftDown(int32_t x, int32_t y) {
    Revalidate();
    if (m_Selected) {
        m_HandleIndex = 0;
        const int32_t hit = HandleNear(x, y);
        if (hit >= 0) {
            if (m_Handles[static_cast<size_t>(hit)].kind == 1)
                m_Moving = true;
            else
                m_Resizing = true;
            // The rectangle's resize handles are 1..8 after the centre handle.
            if (m_Resizing && m_Area && !m_Area->IsCircular()) m_HandleIndex = hit;
            return;
        }
    }
    if (m_Hovered) {
        if (m_Area && m_Area != m_Hovered) {
            // The area losing the selection gets its minimum size now, before it is redrawn
            // without its highlight.
            if (NormaliseAreaSize(m_Area)) SetEditorModified(true);
            InvalidateArea(m_Area, true);
        }
        InvalidateHandles();
        m_Area = m_Hovered;
        m_Hovered = AreaAt(x, y);
        m_Selected = true;
        m_Moving = m_Resizing = false;
        // Without this, BuildHandles would take over the radius handle of a previously selected
        // circle.
        m_Handles.clear();
        BuildHandles(x, y, 0);
        InvalidateHandles();
        InvalidateArea(m_Area, true);
        return;
    }
    if (m_Selected) Deselect();
}

void CZREditAreaToolWnd::OnLeftDrag(int32_t x, int32_t y) {
    Revalidate();
    CZRArea* area = Selected();
    if (!area || (!m_Moving && !m_Resizing)) return;
    const TPoint q = CZRView::ScreenToMap(x, y);
    // Marks the area where it was; the call at the end marks where it went. Both are needed to
    // erase the old picture.
    InvalidateArea(area, true);
    if (m_Moving) {
        if (area->IsCircular()) {
            area->SetCircle(q.x, q.y, area->GetCircle().r);
        } else {
            const TRectArea& r = area->GetRect();
            // Shifts both edges by the distance from the middle to the pointer, so the size is
            // kept: 10..30 has its middle at 20, and a pointer at 50 gives 40..60.
            const int32_t dx = q.x - (r.left + r.right) / 2, dy = q.y - (r.top + r.bottom) / 2;
            area->SetRect(TRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
        }
        area->SetPos(q, true, true);
    } else if (area->IsCircular()) {
        const TCircleArea c = area->GetCircle();
        // The radius is the pointer's distance from the centre, cut to a whole number. It may fall
        // below the minimum until the button is released.
        area->SetCircle(c.x, c.y, static_cast<int32_t>(Distance(c.x, c.y, q.x, q.y)));
    } else {
        TRect r = area->GetRect().GetBounds();
        switch (m_HandleIndex) {
            case 1:
                r.left = q.x, r.top = q.y;
                break;
            case 2:
                r.right = q.x, r.top = q.y;
                break;
            case 3:
                r.right = q.x, r.bottom = q.y;
                break;
            case 4:
                r.left = q.x, r.bottom = q.y;
                break;
            case 5:
                r.top = q.y;
                break;
            case 6:
                r.right = q.x;
                break;
            case 7:
                r.bottom = q.y;
                break;
            case 8:
                r.left = q.x;
                break;
            default:
                break;
        }
        // The handle is swapped before the edges are. Dragging handle 8 of 10..30 to x 40 gives
        // left 40 and right 30; the handle becomes 6, the edges become 30..40, and the next move
        // pulls the right edge.
        if (r.left >= r.right) m_HandleIndex = MirrorHandleAcross(m_HandleIndex);
        if (r.top >= r.bottom) m_HandleIndex = MirrorHandleDown(m_HandleIndex);
        if (r.right < r.left) std::swap(r.left, r.right);
        if (r.bottom < r.top) std::swap(r.top, r.bottom);
        area->SetRect(r);
    }
    SetEditorModified(true);
    InvalidateHandles();
    // The pointer is passed as dragging, so the radius handle stays under it at any radius.
    BuildHandles(x, y, 1);
    InvalidateHandles();
    InvalidateArea(area, true);
}

void CZREditAreaToolWnd::OnLeftUp(int32_t x, int32_t y) {
    Revalidate();
    // After a drag the radius handle follows the pointer; a plain click leaves it where the
    // selection put it (on top of the circle).
    const int32_t dragged = m_Moving || m_Resizing ? 1 : 0;
    m_Moving = m_Resizing = false;
    CZRArea* area = Selected();
    if (!area) return;
    InvalidateArea(area, true);
    InvalidateHandles();
    // The minimum is enforced on release, not during the drag, so a rectangle can shrink to
    // nothing and turn over when its edges cross.
    if (NormaliseAreaSize(area)) SetEditorModified(true);
    BuildHandles(x, y, dragged);
    InvalidateHandles();
    InvalidateArea(area, true);
    // An open page of the area shows its new centre.
    if (dragged) NotifyAllPages(std::to_string(area->GetHandle()));
}

// The selected area comes before the hovered one when both contain the point. A click outside both
// leaves this tool for the default one.
void CZREditAreaToolWnd::OnRightDown(int32_t x, int32_t y) {
    Revalidate();
    const TPoint q = CZRView::ScreenToMap(x, y);
    if (Selected() && AreaContains(m_Area, q)) {
        OpenAreaExplorerItem(m_Area);
        return;
    }
    if (m_Hovered && AreaContains(m_Hovered, q)) {
        OpenAreaExplorerItem(m_Hovered);
        return;
    }
    SelectDefaultTool();
}

// Clears whatever refers to the given area without following that pointer, and ends a drag that
// was using it.
void CZREditAreaToolWnd::ForgetArea(const CZRArea* area) {
    if (m_Hovered == area) m_Hovered = nullptr;
    if (m_Area == area) {
        InvalidateHandles();
        m_Handles.clear();
        m_Area = nullptr;
        m_Selected = m_Moving = m_Resizing = false;
        m_HandleIndex = 0;
    }
}

// The order matters: the redraw and the tree item need the area alive, and the tool's pointers are
// cleared before the object goes. The list still holds the deleted pointer until the rebuild.
void CZREditAreaToolWnd::DeleteSelectedArea() {
    Revalidate();
    CZRArea* area = Selected();
    if (!area) return;
    InvalidateArea(area, true);
    InvalidateHandles();
    m_Handles.clear();
    ForgetArea(area);
    RemoveAreaItem(area);
    DeleteMapObject(area);
    RebuildAreaList();
    SetEditorModified(true);
}

// Null just clears the selection. The area must be in the shared list, or the next Revalidate
// would drop it again.
void CZREditAreaToolWnd::SelectArea(CZRArea* area) {
    Revalidate();
    if (m_Area) InvalidateArea(m_Area, true);
    InvalidateHandles();
    m_Selected = area != nullptr;
    m_Moving = m_Resizing = false;
    m_HandleIndex = 0;
    m_Area = area;
    m_Handles.clear();
    if (!area) return;
    // At the centre: a circle's radius handle starts on top.
    const TPoint c = ViewOf(area->GetCenter());
    BuildHandles(c.x, c.y, 0);
    InvalidateHandles();
    InvalidateArea(area, true);
}

void CZREditAreaToolWnd::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    // Actions run from here may replace the current tool, and the scope keeps this one alive for
    // the base class call at the end.
    CZRToolHandlerScope scope(this);
    Revalidate();
    CWindowSystem* keys = Desktop() ? Desktop()->WindowSystem() : nullptr;
    const int32_t action = GetActionTable().LookupKey(static_cast<int32_t>(code), static_cast<int32_t>(key),
                                                      static_cast<int32_t>(character), keys);
    if (action == ACT_DELOBJECTS)
        DeleteSelectedArea();
    else if (action == ACT_OBJPROPS && Selected())
        OpenAreaExplorerItem(m_Area);
    // The base class gets the key even when an action was carried out above.
    CZRToolWnd::OnKey(code, key, character);
}

void CZREditAreaToolWnd::Draw(CDC* dc) {
    if (!dc) return;
    Revalidate();
    CZRView* view = View();
    DrawAllAreas(dc, view ? view->GetVisibleRect() : kEverywhere);
    std::vector<TPoint> outline;
    if (m_Hovered) {
        AreaOutline(m_Hovered, &outline);
        DrawAreaPolyline(dc, outline, kAreaHotColour);
    }
    // The selection is drawn after the hovered outline, so its colour wins when both are the same
    // area, and the handles end up on top.
    if (!Selected()) return;
    AreaOutline(m_Area, &outline);
    DrawAreaPolyline(dc, outline, kAreaSelectedColour);
    for (const TAreaHandle& h : m_Handles) {
        if (h.kind == 1) {
            dc->Circle(h.x, h.y, 7, h.colour);
            continue;
        }
        const int32_t l = h.x - 6, t = h.y - 6, r = h.x + 7, b = h.y + 7;
        dc->Line(l, t, r, t, h.colour, kSolidLine);
        dc->Line(r, t, r, b, h.colour, kSolidLine);
        dc->Line(r, b, l, b, h.colour, kSolidLine);
        dc->Line(l, b, l, t, h.colour, kSolidLine);
    }
}

// Returns true whenever the edit tool is current, even with nothing selected; false says that
// another tool, or none, is active.
bool ShowAreaToolProperties() {
    CZREditAreaToolWnd* tool = CurrentEditAreaTool();
    if (!tool) return false;
    if (CZRArea* area = tool->Selected()) OpenAreaExplorerItem(area);
    return true;
}

// ---- the map tools tree ----

void AddAreaToolItems(CUITreeBrowser* browser, CBrowseable* parent) {
    if (!browser || !parent) return;
    auto* group = RegisterTreeItem(new CZRAreaToolItem("Area", 0));
    browser->AddItem(group, parent, kAddLastChild);
    auto* circles = RegisterTreeItem(new CZRAreaToolItem("Place circular area", 1));
    auto* rectangles = RegisterTreeItem(new CZRAreaToolItem("Place rectangular area", 2));
    auto* edit = RegisterTreeItem(new CZRAreaToolItem("Edit areas", 3));
    // Each item goes in front of those before it, so the order under the group is the reverse of
    // these calls: "Edit areas", then rectangles, then circles.
    browser->AddItem(circles, group, kAddFirstChild);
    browser->AddItem(rectangles, group, kAddFirstChild);
    browser->AddItem(edit, group, kAddFirstChild);
    g_EditAreasItem = edit;
}

CUIPanelBrowseable* GetEditAreasItem() {
    return g_EditAreasItem && IsRegisteredTreeItem(g_EditAreasItem) ? g_EditAreasItem : nullptr;
}

// Prefers to go through the tree, so that the selected item matches the active tool. If that
// produces no edit tool, one is made directly on a view, and null is returned when there is no
// view either.
CZREditAreaToolWnd* ActivateEditAreaTool() {
    if (CZREditAreaToolWnd* tool = CurrentEditAreaTool()) return tool;
    CUIPanelBrowseable* item = GetEditAreasItem();
    auto* browser = item ? ZrCast<CUITreeBrowser>(item->GetBrowser()) : nullptr;
    if (browser && browser->Holds(item)) {
        // An item that is already selected gets its OnSelect called directly, because it is that
        // call which creates the tool.
        if (browser->GetSelected() != item)
            browser->SelectItem(item->Node());
        else
            item->OnSelect();
        if (CZREditAreaToolWnd* tool = CurrentEditAreaTool()) return tool;
    }
    CWindow* view = ViewWindowForTools();
    if (!view) return nullptr;
    auto* tool = new CZREditAreaToolWnd(view);
    SetCurrentTool(GetCurrentToolOwner(), tool);
    return tool;
}

void RegisterAreaToolMakers() {
    MapToolMakers().fillAreaTools = &FillAreaTools;
}
