/*
 * Keeps a grid of brightness values over the visible part of the map, fades it towards what the
 * local player sees and has explored, and tells which objects the fog hides. UpdateViewCell ties
 * the grid to the view and allocates or shifts it; OnUpdate, run by the scheduler, then keeps it
 * current. m_Shown holds the values in use, while m_Delta changes its meaning: inside
 * ComputeTarget it collects target values, and afterwards it holds the signed quarter steps that
 * lead to them. OnUpdate adds one step per run and asks for new targets on the fourth. Rects
 * include their right and bottom edges.
 */
#include "game/map/fog.h"

#include "engine/core/view_projection.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/session.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/class_tree.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <algorithm>
#include <cstring>
#include <deque>

ZR_IMPLEMENT_CLASS2(CZRFog, CZRVisible, CZRThreadable, "CZRFog")

namespace fog_detail {

// Division that rounds down for negative a too, where plain C++ division would round towards zero:
// FloorDiv(-1, 16) is -1, not 0. Cells left of or above the origin therefore keep their full
// width. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The 8 x 8 ordered-dither matrix scaled by a strength: (strength x (m - 32) + 32) >> 6, so
// strength 32 gives -16 .. 16.
void BuildFogDitherMatrix(int8_t out[64], int32_t strength) {
    static const uint8_t kOrdered[64] = {
        0,  48, 12, 60, 3,  51, 15, 63,  //
        32, 16, 44, 28, 35, 19, 47, 31,  //
        8,  56, 4,  52, 11, 59, 7,  55,  //
        40, 24, 36, 20, 43, 27, 39, 23,  //
        2,  50, 14, 62, 1,  49, 13, 61,  //
        34, 18, 46, 30, 33, 17, 45, 29,  //
        10, 58, 6,  54, 9,  57, 5,  53,  //
        42, 26, 38, 22, 41, 25, 37, 21,
    };
    for (int i = 0; i < 64; ++i) out[i] = static_cast<int8_t>((strength * (kOrdered[i] - 32) + 32) >> 6);
}

// The shade tables: 17 levels with the factor (68 L) / 31 in 32nds; factors above 32 leave the
// channel as it is. Built once for the process, never changed.
struct TFogShadeTables {
    CZRFog::TShadeLevel levels[17];
    TFogShadeTables() {
        for (uint32_t level = 0; level <= 16; ++level) {
            // Levels 15 and 16 leave colours unchanged (factors 32 and 35), level 0 gives black.
            // At level 8 the factor is 17, so a channel of 31 becomes 31 * 17 / 32 = 16.
            const uint32_t b = 68 * level / 31;
            auto scale = [b](uint32_t c) { return b > 32 ? c : c * b / 32; };
            for (uint32_t r = 0; r < 32; ++r) levels[level].high[r] = static_cast<uint16_t>(scale(r) << 10);
            for (uint32_t gb = 0; gb < 1024; ++gb)
                levels[level].low[gb] = static_cast<uint16_t>((scale(gb >> 5) << 5) | scale(gb & 31));
        }
    }
};

// Accepts living script objects with a sight, no templates. ComputeTarget relies on this filter
// when it casts the collected objects to CZRScriptObj without a check.
int TestSighted(CZRMapObj* obj, void*) {
    if (obj->dwFlags & kMapObjTemplate) return 0;
    auto* s = ZrCast<CZRScriptObj>(obj);
    return s && !s->IsDead() && s->sight != 0;
}

// An object that is no script object belongs to the lowest player bit set in its flags, or to -1
// when none is set.
int32_t PlayerOf(CZRMapObj* obj) {
    if (auto* s = ZrCast<CZRScriptObj>(obj)) return s->GetPlayer();
    const uint32_t bits = obj->dwFlags & kMapObjPlayerMask;
    return bits ? __builtin_ctz(bits) : -1;
}

// Without a map the bounds are the largest grid square, so clipping against them still keeps
// points inside m_Dense.
TRect MapBounds() {
    CZRMap* map = GetCurrentMap();
    return map ? map->GetBounds() : TRect{0, 0, static_cast<int32_t>(ZRGridBase::kMaxSide) - 1,
                                          static_cast<int32_t>(ZRGridBase::kMaxSide) - 1};
}

}  // namespace fog_detail

CZRFog::CZRFog()
    : CZRThreadable(GetGameScheduler(0), false, false), m_Dense(ZRGridBase::kMaxSide, ZRGridBase::kMaxSide) {
    AllocThreadSlots();
    Init();
}

CZRFog::~CZRFog() = default;

void CZRFog::Init() {
    int8_t matrix[64];
    fog_detail::BuildFogDitherMatrix(matrix, 32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The 8 x 8 matrix repeats over 16 x 16 entries. m_DitherS keeps both signs (-512 to
            // 512), m_DitherP replaces the negative entries with 0.
            const int32_t e = matrix[(y & 7) * 8 + (x & 7)];
            m_DitherS[y][x] = static_cast<int16_t>(e * 32);
            m_DitherP[y][x] = static_cast<int16_t>(std::max(e, 0) * 32);
        }
    m_Shown.clear();
    m_Delta.clear();
    m_Stride = m_Rows = 0;
    m_BufferBytes = 0;
    m_FogRect = TRect{0, 0, -1, -1};
    FitToView();
    m_Sighted.reserve(256);
    m_Visible = 1;
    m_ExplVisible = 1;
}

void CZRFog::FitToView() {
    // Starts from an empty rect: if the port writes nothing, left stays above right, which
    // UpdateViewCell takes as having no view.
    m_Bounds = TRect{0, 0, -1, -1};
    GetWorld().Ports().view->GetVisibleRect(&m_Bounds);
}

// One call is enough, since OnUpdate schedules its own next run.
void CZRFog::StartUpdates() { Schedule(kThreadUpdate, 0); }

void CZRFog::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadUpdate) OnUpdate();
    else ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id));
}

void CZRFog::Persist(CZRPersistStream& stream) {
    // The flags pass through locals because Init, which drops the cells when loading, sets both
    // members to 1; they are assigned after it. The cells themselves are not saved. The two ints
    // must keep their order in the stream.
    int32_t visible = m_Visible, expl = m_ExplVisible;
    stream.PersistInt(visible, "visible");
    stream.PersistInt(expl, "explvisible");
    if (stream.IsLoading) Init();
    else {
        m_Visible = visible;
        m_ExplVisible = expl;
    }
}

// Turns a view rect into a map rect whose edges lie on multiples of 16, stretching y by 362 / 256.
// A view of 0, 0, 799, 599 gives right = (0 + 50 + 2) * 16 = 832 and bottom = 848 + 400 = 1248.
// Width and height come from the view's size alone, not from its position, so scrolling keeps the
// buffer size and UpdateViewCell can shift the cells instead of computing them all again.
TRect CZRFog::FogRectOfView(const TRect& v) {
    using fog_detail::FloorDiv;
    const int64_t l = v.left, t = v.top, r = v.right, b = v.bottom;
    TRect out;
    out.left = static_cast<int32_t>(FloorDiv(l, 16) * 16);
    out.top = static_cast<int32_t>(FloorDiv((t * 362) >> 8, 16) * 16);
    out.right = static_cast<int32_t>((FloorDiv(l, 16) + FloorDiv(r - l + 1, 16) + 2) * 16);
    out.bottom = static_cast<int32_t>(out.top + FloorDiv(((b - t + 1) * 362) >> 8, 16) * 16 + 400);
    return out;
}

// The view height of a point depends on both map coordinates, so the higher of the two top corners
// and the lower of the two bottom corners are taken, and the result encloses all four. x is
// carried over unchanged.
TRect CZRFog::MapRectToView(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t ytl = MapToViewPoint(left, top).y, ytr = MapToViewPoint(right, top).y;
    const int32_t ybl = MapToViewPoint(left, bottom).y, ybr = MapToViewPoint(right, bottom).y;
    return TRect{left, std::min(ytl, ytr), right, std::max(ybl, ybr)};
}

const CZRFog::TShadeLevel* CZRFog::ShadeLevels() {
    static const fog_detail::TFogShadeTables s_Tables;
    return s_Tables.levels;
}

// Looks the pixel up in two parts, the top five-bit channel and the lower two channels together,
// which keeps the tables at 32 and 1024 entries per level. Bit 15 is dropped, and levels above 16
// count as 16.
uint16_t CZRFog::Shade(uint16_t pixel, uint32_t level) {
    const TShadeLevel& t = ShadeLevels()[level > 16 ? 16 : level];
    return static_cast<uint16_t>(t.high[(pixel >> 10) & 31] | t.low[pixel & 0x3FF]);
}

void CZRFog::AllocBuffers() {
    // Cells are grid points and both edges carry one: a rect from 0 to 832 gives 833 / 16 + 1 = 53
    // columns, at 0, 16, up to 832.
    m_Stride = (m_FogRect.right - m_FogRect.left + 1) / kCell + 1;
    m_Rows = (m_FogRect.bottom - m_FogRect.top + 1) / kCell + 1;
    if (m_Stride <= 0 || m_Rows <= 0) {
        m_Stride = m_Rows = 0;
        m_Shown.clear();
        m_Delta.clear();
        m_BufferBytes = 0;
        return;
    }
    const size_t cells = static_cast<size_t>(m_Stride) * static_cast<size_t>(m_Rows);
    m_Shown.assign(cells, 0);
    m_Delta.assign(cells, 0);
    m_BufferBytes = cells * 2;
}

bool CZRFog::UpdateViewCell() {
    FitToView();
    const TRect n = FogRectOfView(m_Bounds);
    // The old rect is kept for the shift below. m_Origin has to change before any ComputeTarget
    // call, because CellRange maps coordinates to cells through it.
    const TRect o = m_FogRect;
    m_FogRect = n;
    m_Origin = TPoint{n.left, n.top};
    const bool sameSize = n.right - n.left == o.right - o.left && n.bottom - n.top == o.bottom - o.top;
    if (m_Bounds.left > m_Bounds.right || m_Bounds.top > m_Bounds.bottom) {
        m_FogRect = TRect{0, 0, -1, -1};
        m_Shown.clear();
        m_Delta.clear();
        m_Stride = m_Rows = 0;
        return false;
    }
    if (HasBuffers() && sameSize) {
        if (!RectIntersects(n, o)) {
            ComputeTarget(n.left, n.top, n.right, n.bottom, true);
            return false;
        }
        // Cell (i, j) of the old buffer becomes cell (i - di, j - dj) of the new one.
        const int32_t di = (n.left - o.left) / kCell, dj = (n.top - o.top) / kCell;
        // Moving the view 32 units to the right gives di = 2: each row copies from column 2 to
        // column 0, and the two columns at the right are left to compute. The overlap test above
        // keeps width positive; for rects further apart it could go negative and turn into a huge
        // size for memmove.
        const int32_t width = m_Stride - std::abs(di);
        const int32_t srcI = std::max(di, 0), dstI = std::max(-di, 0);
        auto moveRows = [&](std::vector<uint16_t>& buf) {
            auto row = [&](int32_t j) {
                const int32_t src = j + dj;
                std::memmove(&buf[static_cast<size_t>(j * m_Stride + dstI)], &buf[static_cast<size_t>(src * m_Stride + srcI)],
                             static_cast<size_t>(width) * sizeof(uint16_t));
            };
            // Rows move up when the view moves down: copy from the top then, else from the bottom.
            if (dj >= 0)
                for (int32_t j = 0; j + dj < m_Rows; ++j) row(j);
            else
                for (int32_t j = m_Rows - 1; j + dj >= 0; --j) row(j);
        };
        // Both buffers move together, so a cell that is still fading keeps its remaining steps at
        // its new place.
        moveRows(m_Shown);
        moveRows(m_Delta);
        // Only the uncovered strips are computed, and at once rather than faded, since their cells
        // hold leftovers of the shift. Where two strips share a corner it is simply computed
        // twice.
        if (n.left < o.left) ComputeTarget(n.left, n.top, o.left - kCell, n.bottom, true);
        if (n.top < o.top) ComputeTarget(n.left, n.top, n.right, o.top - kCell, true);
        if (n.right > o.right) ComputeTarget(o.right + kCell, n.top, n.right, n.bottom, true);
        if (n.bottom > o.bottom) ComputeTarget(n.left, o.bottom + kCell, n.right, n.bottom, true);
        return false;
    }
    m_Tick = 0;
    AllocBuffers();
    ComputeTarget(n.left, n.top, n.right, n.bottom, true);
    return false;
}

// Gives the cells whose points lie inside the rect, clipped to the buffer, and false when there
// are none. The start rounds up and the end rounds down: with the origin at 0, a span from 5 to 40
// gives cells 1 and 2, the points 16 and 32. The added 15 is tied to kCell being 16.
bool CZRFog::CellRange(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* i0, int32_t* j0, int32_t* i1,
                       int32_t* j1) const {
    using fog_detail::FloorDiv;
    *i0 = static_cast<int32_t>(std::max<int64_t>(0, FloorDiv(static_cast<int64_t>(left) - m_Origin.x + 15, kCell)));
    *j0 = static_cast<int32_t>(std::max<int64_t>(0, FloorDiv(static_cast<int64_t>(top) - m_Origin.y + 15, kCell)));
    *i1 = static_cast<int32_t>(std::min<int64_t>(m_Stride - 1, FloorDiv(static_cast<int64_t>(right) - m_Origin.x, kCell)));
    *j1 = static_cast<int32_t>(std::min<int64_t>(m_Rows - 1, FloorDiv(static_cast<int64_t>(bottom) - m_Origin.y, kCell)));
    return *i0 <= *i1 && *j0 <= *j1;
}

void CZRFog::FillTarget(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t value) {
    int32_t i0, j0, i1, j1;
    if (!CellRange(left, top, right, bottom, &i0, &j0, &i1, &j1)) return;
    for (int32_t j = j0; j <= j1; ++j) std::fill_n(&m_Delta[static_cast<size_t>(j * m_Stride + i0)], i1 - i0 + 1, value);
}

// A view into m_Delta without ownership: use it while m_Delta still holds targets and before the
// buffers are allocated again.
TFogCells CZRFog::TargetCells() { return TFogCells{m_Delta.data(), m_Stride, m_Rows, m_Origin}; }

void CZRFog::CollectSighted(const TRect& area) {
    // Cleared first, so the early returns leave an empty list and not the objects of the previous
    // pass.
    m_Sighted.clear();
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    const TGameState& g = GetWorld().State();
    const int32_t local = g.localPlayer;
    const uint32_t mask = local >= 0 && local < kPlayerCount ? g.players[local].sightMask & kMapObjPlayerMask : 0;
    if (!mask) return;
    std::deque<CZRMapObj*> found;
    map->EnumObjsInRect(&found, area, mask, fog_detail::TestSighted, nullptr, local);
    m_Sighted.assign(found.begin(), found.end());
}

// True if no neighbouring dense cell that counts is empty. Neighbours outside the rect are skipped
// and so never prevent a fill; for a point outside the computed rect, the rect is first widened by
// the object margin. Cells already raised from 1 to 2 still count as occupied, so the order in
// which points are tested does not matter.
bool CZRFog::IsCellSurrounded(TPoint p, TRect rect) const {
    if (!PointInRect(p, rect)) {
        rect.left -= kObjectMargin;
        rect.top -= kObjectMargin;
        rect.right += kObjectMargin;
        rect.bottom += kObjectMargin;
    }
    RectClip(&rect, fog_detail::MapBounds());
    static const TPoint kNeighbours[8] = {{-256, -256}, {0, -256}, {256, -256}, {256, 0},
                                          {256, 256},   {0, 256},  {-256, 256}, {-256, 0}};
    for (const TPoint& d : kNeighbours) {
        const TPoint n{p.x + d.x, p.y + d.y};
        if (!PointInRect(n, rect) || n.x < 0 || n.y < 0) continue;
        if (m_Dense.Get(static_cast<uint32_t>(n.x), static_cast<uint32_t>(n.y)) == 0) return false;
    }
    return true;
}

// Builds targets in m_Delta in layers: a base fill, sight raised on top, then exploration; the end
// turns them into shown values or fade steps. With immediate set, cells outside the rect keep
// their steps. Without it, the final loop converts the whole buffer, so the rect must then cover
// all of the fog, as in OnUpdate; otherwise old steps outside it would be read as targets.
void CZRFog::ComputeTarget(int32_t left, int32_t top, int32_t right, int32_t bottom, bool immediate) {
    if (right < left || bottom < top || (!m_Visible && !m_ExplVisible) || !HasBuffers()) return;
    if (!m_Visible) {
        FillTarget(left, top, right, bottom, kClear);
    } else {
        FillTarget(left, top, right, bottom, kExplored);
        // Objects outside the rect can still light cells inside it, so the search is wider than
        // the rect by the object margin.
        TRect area{left - kObjectMargin, top - kObjectMargin, right + kObjectMargin, bottom + kObjectMargin};
        RectClip(&area, fog_detail::MapBounds());
        CollectSighted(area);

        // Dense sight: a 256-unit cell holding a long-sighted object and surrounded by such
        // cells is clear as a whole, and its objects draw no circles.
        m_Dense.Clear();
        m_DensePoints.clear();
        constexpr uint32_t side = ZRGridBase::kMaxSide;
        auto onGrid = [](TPoint p) { return p.x >= 0 && p.y >= 0 && static_cast<uint32_t>(p.x) < side && static_cast<uint32_t>(p.y) < side; };
        for (CZRMapObj* o : m_Sighted) {
            const CZRScriptClass* cls = o->GetScriptClass();
            int32_t classSight = 0;
            // Decided by the sight of the class, whereas the circles below use the object's own
            // sight.
            if (!cls || !cls->GetIntProperty("sight", &classSight) || classSight <= kDenseSight) continue;
            const TPoint p = o->GetPos();
            // An occupied cell is skipped, so m_DensePoints holds one point per dense cell.
            if (!onGrid(p) || m_Dense.Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)) != 0) continue;
            m_Dense.Set(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 1);
            m_DensePoints.push_back(p);
        }
        const TRect rect{left, top, right, bottom};
        bool anyFilled = false;
        for (const TPoint& p : m_DensePoints) {
            if (!IsCellSurrounded(p, rect)) continue;
            m_Dense.Set(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 2);
            anyFilled = true;
            // Rounds down to the corner of the dense cell, which needs kDenseCell to be a power of
            // two: with 256, x = 700 gives 512 and the cell spans 512 to 767. The fill is then cut
            // to the requested rect.
            const int32_t cx = p.x & ~(kDenseCell - 1), cy = p.y & ~(kDenseCell - 1);
            FillTarget(std::max(left, cx), std::max(top, cy), std::min(right, cx + kDenseCell - 1),
                       std::min(bottom, cy + kDenseCell - 1), kClear);
        }
        if (anyFilled)
            m_Sighted.erase(std::remove_if(m_Sighted.begin(), m_Sighted.end(),
                                           [&](CZRMapObj* o) {
                                               const TPoint p = o->GetPos();
                                               return onGrid(p) && m_Dense.Get(static_cast<uint32_t>(p.x),
                                                                               static_cast<uint32_t>(p.y)) == 2;
                                           }),
                            m_Sighted.end());

        // Sight circles: clear within R - 32 of the object, falling linearly in the squared
        // distance to the explored value at R.
        int32_t ci0, cj0, ci1, cj1;
        if (CellRange(left, top, right, bottom, &ci0, &cj0, &ci1, &cj1)) {
            for (CZRMapObj* o : m_Sighted) {
                const int64_t R = static_cast<CZRScriptObj*>(o)->sight;
                if (R <= 0) continue;
                const TPoint p = o->GetPos();
                // Cells to search on each side of the object's own cell, with one extra because
                // the object can stand anywhere within its cell: a sight of 200 gives 13.
                const int64_t k = R / kCell + 1;
                const int64_t pi = fog_detail::FloorDiv(static_cast<int64_t>(p.x) - m_Origin.x, kCell);
                const int64_t pj = fog_detail::FloorDiv(static_cast<int64_t>(p.y) - m_Origin.y, kCell);
                const int64_t i0 = std::max<int64_t>(ci0, pi - k), i1 = std::min<int64_t>(ci1, pi + k);
                const int64_t j0 = std::max<int64_t>(cj0, pj - k), j1 = std::min<int64_t>(cj1, pj + k);
                // For R = 200 the band is 40000 - 28224 = 11776, and a cell 184 units away gets
                // 6144 * 7680 / 11776 = 4006 above kExplored. For R up to 16, inner2 is not below
                // r2, so each cell in reach counts as fully seen and the division by band is not
                // reached.
                const int64_t r2 = R * R, inner2 = (R - 32) * (R - 32), band = r2 - inner2;
                for (int64_t j = j0; j <= j1; ++j) {
                    const int64_t dy = m_Origin.y + j * kCell - p.y;
                    uint16_t* row = &m_Delta[static_cast<size_t>(j * m_Stride)];
                    for (int64_t i = i0; i <= i1; ++i) {
                        uint16_t& cell = row[i];
                        if (cell == kInSight) continue;
                        const int64_t dx = m_Origin.x + i * kCell - p.x;
                        const int64_t d2 = dx * dx + dy * dy;
                        uint32_t v;
                        if (d2 > r2) v = kExplored;
                        else if (d2 <= inner2) v = kInSight;
                        else v = static_cast<uint32_t>((r2 - d2) * 7680 / band) + kExplored;
                        // Circles only raise a cell, so overlapping ones keep the brightest value
                        // whatever the order of the objects.
                        if (v > cell) cell = static_cast<uint16_t>(v);
                    }
                }
            }
        }
    }
    // Has to come after the sight circles, because it darkens what they lit, and before the code
    // below gives m_Delta its other meaning.
    if (m_ExplVisible) {
        CZRMap* map = GetCurrentMap();
        if (map && map->GetExploration())
            map->GetExploration()->ApplyToFog(TargetCells(), left, top, right, bottom, GetWorld().State().localPlayer);
    }
    if (immediate) {
        int32_t i0, j0, i1, j1;
        if (!CellRange(left, top, right, bottom, &i0, &j0, &i1, &j1)) return;
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) {
                const size_t c = static_cast<size_t>(j * m_Stride + i);
                // Shown takes the target directly and the step becomes 0, so these cells do not
                // fade.
                m_Shown[c] = m_Delta[c];
                m_Delta[c] = 0;
            }
    } else {
        // A quarter of the way to the target, stored as a wrapped 16-bit number: from 8192 to 4096
        // the step is -1024, kept as 64512, and adding it four times with wrap-around lands on
        // 4096. Division drops the remainder, so a cell can stop up to 3 short of its target, and
        // a difference below 4 gives no step.
        for (size_t c = 0; c < m_Delta.size(); ++c)
            m_Delta[c] = static_cast<uint16_t>(static_cast<int16_t>((static_cast<int32_t>(m_Delta[c]) - m_Shown[c]) / 4));
    }
}

// Joins changing cells of a column into vertical runs and stores them as view rects. It reads
// m_Delta as steps, so it must follow ComputeTarget.
void CZRFog::CollectDirtyRects() {
    m_Dirty.clear();
    if (!HasBuffers()) return;
    const TRect bounds = fog_detail::MapBounds();
    // Values are interpolated between cells, so the square at (i, j) also changes when its right,
    // lower or diagonal neighbour does.
    auto changing = [&](int32_t i, int32_t j) {
        const bool right = i + 1 < m_Stride, down = j + 1 < m_Rows;
        return Delta(i, j) != 0 || (right && Delta(i + 1, j) != 0) || (down && Delta(i, j + 1) != 0) ||
               (right && down && Delta(i + 1, j + 1) != 0);
    };
    for (int32_t i = 0; i < m_Stride; ++i) {
        const int32_t x = m_Origin.x + i * kCell;
        int32_t runTop = -1;
        for (int32_t j = 0; j < m_Rows; ++j) {
            const bool c = changing(i, j);
            if (c && runTop < 0) runTop = j;
            const bool last = j == m_Rows - 1;
            // A run ends at the first unchanged cell or at the last row. With the origin at 0,
            // changes in rows 3 to 5 end at row 6 and give y from 48 to 96.
            if (runTop >= 0 && (!c || last)) {
                TRect r{x, m_Origin.y + runTop * kCell, std::min(x + kCell - 1, m_FogRect.right), m_Origin.y + j * kCell};
                RectClip(&r, bounds);
                if (r.left <= r.right && r.top <= r.bottom) m_Dirty.push_back(MapRectToView(r.left, r.top, r.right, r.bottom));
                runTop = -1;
            }
        }
    }
}

// Interpolates between the four surrounding cells; points outside the buffer use the nearest edge
// cells. The low four bits of x and y serve as weights because the origin is a multiple of 16. The
// weights add up to 256, hence the shift by 8: halfway between columns of 0 and 16000 the result
// is 8000.
uint32_t CZRFog::ValueAt(int32_t x, int32_t y) const {
    if (!HasBuffers()) return 0;
    const int64_t rx = static_cast<int64_t>(x) - m_Origin.x, ry = static_cast<int64_t>(y) - m_Origin.y;
    const int32_t i = static_cast<int32_t>(std::clamp<int64_t>(fog_detail::FloorDiv(rx, kCell), 0, m_Stride - 1));
    const int32_t j = static_cast<int32_t>(std::clamp<int64_t>(fog_detail::FloorDiv(ry, kCell), 0, m_Rows - 1));
    const uint32_t fx = static_cast<uint32_t>(x & 15), fy = static_cast<uint32_t>(y & 15);
    if (fx == 0 && fy == 0) return Shown(i, j);
    const int32_t i2 = std::min(i + 1, m_Stride - 1), j2 = std::min(j + 1, m_Rows - 1);
    const uint32_t top = Shown(i, j) * (16 - fx) + Shown(i2, j) * fx;
    const uint32_t bottom = Shown(i, j2) * (16 - fx) + Shown(i2, j2) * fx;
    return (top * (16 - fy) + bottom * fy) >> 8;
}

// Among objects that are not units, only arrows and Watersteps can be hidden. For units the order
// matters: own units and those of a player sharing view are ruled out before the hidden flag is
// looked at, and that flag in turn goes before the exception for animals.
bool CZRFog::IsObjHiddenByFog(CZRMapObj* obj) const {
    if (!m_Visible || !obj) return false;
    const CZRScriptClass* cls = obj->GetScriptClass();
    if (obj->dwFlags & kMapObjUnit) {
        const int32_t local = GetWorld().State().localPlayer;
        const int32_t owner = fog_detail::PlayerOf(obj);
        if (owner == local) return false;  // one's own units are always drawn
        CZRPlayer* player = GetWorld().State().GetPlayer(owner);
        if (player && (player->GetRelation(local) & kRelationSharedView)) return false;
        if (obj->dwFlags & kMapObjHidden) return true;
        if (cls && cls->IsHeirOf("Animal")) return false;
    } else {
        const bool arrow = std::strcmp(obj->GetClassName(), "CZRArrowShot") == 0;
        if (!arrow && !(cls && cls->GetName() == "Watersteps")) return false;
    }
    const TPoint p = obj->GetCurrentPos();
    // No fog values exist outside the fog rect, so an object there counts as hidden.
    if (!PointInRect(p, m_FogRect)) return true;
    return ValueAt(p.x, p.y) < kHiddenBelow;
}

void CZRFog::RefreshHiddenObjects() {
    // The view's object drawables are hidden and shown here once the view keeps a list of
    // them; map objects already ask IsObjHiddenByFog whenever they update their drawable.
}

void CZRFog::OnUpdate() {
    // New targets come only after the four steps of the previous ones have been added. The first
    // new step is added in this same run, the other three in the runs that follow.
    if (++m_Tick >= 4) {
        m_Tick = 0;
        ComputeTarget(m_FogRect.left, m_FogRect.top, m_FogRect.right, m_FogRect.bottom, false);
        CollectDirtyRects();
        RefreshHiddenObjects();
    }
    for (size_t c = 0; c < m_Shown.size(); ++c) m_Shown[c] = static_cast<uint16_t>(m_Shown[c] + m_Delta[c]);
    IZRMapView& view = GetWorld().Ports().view.Get();
    // The rects stay in m_Dirty until the next collection, so each of the four steps redraws the
    // same areas.
    for (const TRect& r : m_Dirty) view.InvalidateRect(r);
    const int32_t speed = GetWorld().Ports().session->GetSpeed();
    // The delay shrinks as speed grows and is capped at 100: a speed of 2000 gives 50, a speed of
    // 500 would give 200 and is cut to 100. A speed of zero or less also uses 100, which avoids
    // the division.
    const uint32_t delay = speed > 0 ? static_cast<uint32_t>(std::min(100000 / speed, 100)) : 100u;
    Schedule(kThreadUpdate, delay);
}
