/*
 * Draws three developer overlays into a terrain column bitmap and switches them on and off as
 * hooks. The pass grid and area overlays get matching map points and column pixels from
 * ForEachGridPoint, while the lock overlay walks the map's objects. All of them write through Put,
 * which does the clipping, so the shapes may start or end outside the column. The area overlay
 * also depends on g_AreaLookup, shared by the file and set from outside.
 */
#include "view/map_overlays.h"

#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

TZROverlayAreaLookup g_AreaLookup = nullptr;

constexpr uint16_t kBlack = 0, kWhite = 0x7FFF, kLockColour = 0xFFFF;
constexpr int32_t kLockRadius = 30;
constexpr int32_t kLockSegments = 20;

// Multiplies in 64 bits so a large y cannot overflow; y = 24 gives 4344 >> 8 = 16.
int32_t FlatRow(int32_t y) { return static_cast<int32_t>((int64_t{y} * 181) >> 8); }

void Put(TZRTerrainOverlay& t, int32_t x, int32_t y, uint16_t colour) {
    // The limit is the width but the stride is the pitch, so padding at the end of a row is never
    // written.
    if (x < 0 || y < 0 || x >= t.width || y >= t.rows) return;
    t.pixels[static_cast<size_t>(y) * static_cast<size_t>(t.pitch) + static_cast<size_t>(x)] = colour;
}

void Outline(TZRTerrainOverlay& t, int32_t l, int32_t top, int32_t r, int32_t b, uint16_t colour) {
    for (int32_t x = l; x <= r; ++x) Put(t, x, top, colour), Put(t, x, b, colour);
    for (int32_t y = top + 1; y < b; ++y) Put(t, l, y, colour), Put(t, r, y, colour);
}

void Fill(TZRTerrainOverlay& t, int32_t l, int32_t top, int32_t r, int32_t b, uint16_t colour) {
    for (int32_t y = top; y <= b; ++y)
        for (int32_t x = l; x <= r; ++x) Put(t, x, y, colour);
}

void Line(TZRTerrainOverlay& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's method with dy held negative: err decides whether x, y or both step next. Both
    // end points are drawn, and equal ends give one pixel.
    int32_t err = dx + dy;
    for (;;) {
        Put(t, x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// Calls draw(x, y, cx, cy) for every grid point of the rectangle inside the map.
template <class DrawFn> void ForEachGridPoint(const TRect& r, DrawFn draw) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    const TRect& b = map->GetBounds();
    const int32_t top = FlatRow(r.top);
    // Starts before and ends past the rectangle because squares of outside points reach into it: 0
    // to 63 gives -8, 8, 24, 40, 56 and 72.
    for (int32_t y = (r.top / 16) * 16 - 8; y <= (r.bottom / 16) * 16 + 24; y += 16) {
        if (y < b.top || y > b.bottom) continue;
        for (int32_t x = (r.left / 16) * 16 - 8; x <= (r.right / 16) * 16 + 24; x += 16) {
            if (x < b.left || x > b.right) continue;
            // Both rows are rounded before subtracting, so a point falls on the same picture row
            // in every column. With top 100, y = 104 gives 73 - 70 = 3, where FlatRow(4) would
            // give 2.
            draw(x, y, x - r.left, FlatRow(y) - top);
        }
    }
}

}  // namespace

void DrawPassGridOverlay(TZRTerrainOverlay& target, const TRect& mapRect) {
    CZRMap* map = GetCurrentMap();
    if (!map || !map->GetPassGrid().HasCells()) return;
    const ZRGridPass& pass = map->GetPassGrid();
    ForEachGridPoint(mapRect, [&](int32_t x, int32_t y, int32_t cx, int32_t cy) {
        // The unsigned casts turn negative coordinates into huge ones, so one comparison rejects
        // both sides.
        if (static_cast<uint32_t>(x) >= pass.GetWidth() || static_cast<uint32_t>(y) >= pass.GetHeight()) return;
        const bool blocked = pass.GetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
        Outline(target, cx - 6, cy - 6, cx + 3, cy + 3, blocked ? kBlack : kWhite);
    });
}

uint16_t OverlayAreaColour(uint16_t g) {
    if (g == 0) return 0;
    // Flipping bits of a 5-bit value keeps every channel within 0 to 31. Area 3 gives l = 3, m =
    // 19, n = 27 and so red 31, green 19, blue 27. One channel is always 31, which keeps black for
    // area 0.
    const uint32_t l = g % 32u, m = l ^ (16u * (g % 2u)), n = l ^ (8u * (g % 4u));
    uint32_t r, gr, b;
    if (l >= m && m <= n) r = l, gr = 31, b = n;
    else if (l > n) r = l, gr = m, b = 31;
    else r = 31, gr = m, b = n;
    return static_cast<uint16_t>(r << 10 | gr << 5 | b);
}

void SetOverlayAreaLookup(TZROverlayAreaLookup lookup) { g_AreaLookup = lookup; }

uint16_t LookupOverlayArea(int32_t x, int32_t y) {
    TPoint centre{-1, -1};
    return g_AreaLookup ? g_AreaLookup(x, y, &centre) : 0;
}

void DrawGAIKAOverlay(TZRTerrainOverlay& target, const TRect& mapRect) {
    if (!g_AreaLookup) return;
    ForEachGridPoint(mapRect, [&](int32_t x, int32_t y, int32_t cx, int32_t cy) {
        TPoint centre{-1, -1};
        const uint16_t g = g_AreaLookup(x, y, &centre);
        const uint16_t colour = OverlayAreaColour(g);
        Outline(target, cx - 5, cy - 5, cx + 2, cy + 2, colour);
        Outline(target, cx - 4, cy - 4, cx + 1, cy + 1, colour);
        // The sign checks matter because -1 / 16 is 0, so an unset centre would otherwise match
        // the first cell. The fill covers both outlines.
        if (g != 0 && centre.x >= 0 && centre.y >= 0 && centre.x / 16 == x / 16 && centre.y / 16 == y / 16)
            Fill(target, cx - 5, cy - 5, cx + 2, cy + 2, kWhite);
    });
}

void DrawDestLockOverlay(TZRTerrainOverlay& target, const TRect& mapRect) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // Objects a little outside the column still reach into it with their circles.
    const int32_t reach = kLockRadius * 2;
    const TRect area{mapRect.left - reach, mapRect.top - reach, mapRect.right + reach, mapRect.bottom + reach};
    const int32_t top = FlatRow(mapRect.top);
    static const auto kCircle = [] {
        std::array<TPoint, kLockSegments> points{};
        for (int32_t i = 0; i < kLockSegments; ++i) {
            // Twenty steps of 0.314 make nearly a full turn, and the last segment joins point 0
            // again. The casts cut towards zero, so point 0 is (30, 0) but point 10 is (-29, 0).
            const double a = i * 0.314;
            points[static_cast<size_t>(i)] = TPoint{static_cast<int32_t>(kLockRadius * std::cos(a)),
                                                    static_cast<int32_t>(kLockRadius * std::sin(a))};
        }
        return points;
    }();
    map->WalkSlots(TRectWalkShape{area}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        const uint32_t f = o->dwFlags;
        bool draw = (f & kMapObjDestLock) != 0;
        if (!draw && (f & kMapObjUnit) && !(f & kMapObjMoving)) {
            auto* so = ZrCast<CZRScriptObj>(o);
            // A unit that does not cast to a script object counts as living.
            draw = !(so && so->IsDead());
        }
        if (!draw) return false;
        const TPoint p = o->GetPos();
        // The offset is added in map units before flattening, so the circle appears as an ellipse
        // about 21 rows high from its centre.
        auto at = [&](const TPoint& d) { return TPoint{p.x + d.x - mapRect.left, FlatRow(p.y + d.y) - top}; };
        for (int32_t i = 0; i < kLockSegments; ++i) {
            const TPoint a = at(kCircle[static_cast<size_t>(i)]);
            const TPoint b = at(kCircle[static_cast<size_t>((i + 1) % kLockSegments)]);
            Line(target, a.x, a.y, b.x, b.y, kLockColour);
        }
        return false;
    });
}

void SetMapOverlay(TZRMapOverlayHook hook, bool on) {
    // The check keeps a hook from being added twice.
    if (on && !HasMapOverlayHook(hook)) AddMapOverlayHook(hook);
    else if (!on) RemoveMapOverlayHook(hook);
    // Hooks draw only while columns are composed, so existing columns must be redrawn to gain or
    // lose the overlay.
    if (CZRView* view = GetMapView()) view->RedrawAll();
}

bool ToggleMapOverlay(TZRMapOverlayHook hook) {
    const bool on = !HasMapOverlayHook(hook);
    SetMapOverlay(hook, on);
    return on;
}
