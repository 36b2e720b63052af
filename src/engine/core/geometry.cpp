/*
 * Implements the integer geometry: rectangles and points, circle tests, direction sectors,
 * turning, and circular masks. Coordinate arithmetic widens to 64 bits first and then either wraps
 * through Narrow or, for circle bounds, clamps. DirectionToSector draws its boundaries from
 * CDirectionTables, and GetMask fills its cells from MaskLevel; both tables are built on first
 * request and then reused through pointers that the table object owns. Floating point appears only
 * while the boundary tables are built, and it goes through DetTan.
 */
#include "engine/core/geometry.h"

#include "engine/core/debug_assert.h"
#include "engine/core/det_math.h"

#include <cstdint>

namespace {

// Sums and products of 32-bit coordinates are taken in 64 bits and narrowed, so extreme
// coordinates wrap instead of being undefined.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t Mid(int32_t a, int32_t b) { return Narrow((static_cast<int64_t>(a) + b) / 2); }

}  // namespace

void RectSet(TRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void SetRectXYWH(TRect* r, int32_t left, int32_t top, int32_t width, int32_t height) {
    // The - 1 keeps the borders inclusive: left 10 and width 5 give right 14, while width 0 gives
    // right 9, an empty rectangle.
    RectSet(r, left, top, Narrow(static_cast<int64_t>(left) + width - 1), Narrow(static_cast<int64_t>(top) + height - 1));
}

void RectOffset(TRect* r, int32_t dx, int32_t dy) {
    r->left = Narrow(static_cast<int64_t>(r->left) + dx);
    r->right = Narrow(static_cast<int64_t>(r->right) + dx);
    r->top = Narrow(static_cast<int64_t>(r->top) + dy);
    r->bottom = Narrow(static_cast<int64_t>(r->bottom) + dy);
}

TPoint RectCenter(const TRect& r) { return TPoint{Mid(r.left, r.right), Mid(r.top, r.bottom)}; }

void CenterRectAt(TRect* r, TPoint p) {
    TPoint c = RectCenter(*r);
    RectOffset(r, Narrow(static_cast<int64_t>(p.x) - c.x), Narrow(static_cast<int64_t>(p.y) - c.y));
}

bool RectIntersects(const TRect& a, const TRect& b) {
    return !(a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom);
}

bool RectInside(const TRect& inner, const TRect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

void RectClip(TRect* r, const TRect& clip) {
    if (r->left < clip.left) r->left = clip.left;
    if (r->top < clip.top) r->top = clip.top;
    if (r->right > clip.right) r->right = clip.right;
    if (r->bottom > clip.bottom) r->bottom = clip.bottom;
}

TRect RectSubPoint(const TRect& r, TPoint p) {
    TRect out = r;
    // Negated in 64 bits because -INT32_MIN does not fit 32; Narrow wraps it back to INT32_MIN.
    RectOffset(&out, Narrow(-static_cast<int64_t>(p.x)), Narrow(-static_cast<int64_t>(p.y)));
    return out;
}

TPoint RectBottomRight(const TRect& r) { return TPoint{r.right, r.bottom}; }

bool PointInRect(TPoint p, const TRect& r) {
    return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

TPoint PointAdd(TPoint a, TPoint b) {
    return TPoint{Narrow(static_cast<int64_t>(a.x) + b.x), Narrow(static_cast<int64_t>(a.y) + b.y)};
}

TPoint PointSub(TPoint a, TPoint b) {
    return TPoint{Narrow(static_cast<int64_t>(a.x) - b.x), Narrow(static_cast<int64_t>(a.y) - b.y)};
}

TPoint PointDiv(TPoint p, int32_t d) {
    ZR_ASSERT(d != 0, "callers never divide by zero");
    // Still needed where the assertion does not stop the program.
    if (d == 0) return p;
    return TPoint{Narrow(static_cast<int64_t>(p.x) / d), Narrow(static_cast<int64_t>(p.y) / d)};
}

bool PointClampToRect(TPoint* p, const TRect& r) {
    bool inside = true;
    if (p->x < r.left) { p->x = r.left; inside = false; }
    if (p->x > r.right) { p->x = r.right; inside = false; }
    if (p->y < r.top) { p->y = r.top; inside = false; }
    if (p->y > r.bottom) { p->y = r.bottom; inside = false; }
    return inside;
}

void Rect16Set(TRect16* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void Point16Get(const TPoint16& src, TPoint16* out) { *out = src; }

// Clamps where the rectangle functions wrap: a wrapped edge would jump to the opposite end of the
// range and turn the bounds inside out.
TRect TCircleArea::GetBounds() const {
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
    };
    return TRect{clamp32(static_cast<int64_t>(x) - r), clamp32(static_cast<int64_t>(y) - r),
                 clamp32(static_cast<int64_t>(x) + r), clamp32(static_cast<int64_t>(y) + r)};
}

int RectAreaTestRect(const TRect& area, const TRect& q) {
    // Full containment is tested first because such a rectangle would also pass the overlap test
    // below.
    if (area.left <= q.left && q.right <= area.right && area.top <= q.top && q.bottom <= area.bottom)
        return kAreaInside;
    if (q.left <= area.right && area.left <= q.right && q.top <= area.bottom && area.top <= q.bottom)
        return kAreaOverlaps;
    return kAreaOutside;
}

TCircleArea TCircleArea::Make(TPoint centre, int32_t radius) {
    // Squaring would lose the sign and turn radius -5 into 25. No squared distance is as low as
    // -1, so TestPoint rejects every point.
    if (radius < 0) return TCircleArea{centre.x, centre.y, radius, -1};
    return TCircleArea{centre.x, centre.y, radius, static_cast<int64_t>(radius) * radius};
}

int TCircleArea::TestPoint(TPoint p) const {
    const int64_t dx = static_cast<int64_t>(p.x) - x, dy = static_cast<int64_t>(p.y) - y;
    return dx * dx + dy * dy <= r2 ? kAreaInside : kAreaOutside;
}

int TCircleArea::TestRect(const TRect& q) const {
    const int64_t cx = x, cy = y, rr = r;
    if (cx - rr > q.right || cx + rr < q.left || cy - rr > q.bottom || cy + rr < q.top) return kAreaOutside;
    const int64_t dl = cx > q.left ? cx - q.left : q.left - cx;
    const int64_t dr = cx > q.right ? cx - q.right : q.right - cx;
    const int64_t dt = cy > q.top ? cy - q.top : q.top - cy;
    const int64_t db = cy > q.bottom ? cy - q.bottom : q.bottom - cy;
    // The larger and smaller distances are picked per axis, so the two far values together
    // describe the farthest corner and the two near values the nearest one.
    const int64_t dxFar = dl > dr ? dl : dr, dxNear = dl > dr ? dr : dl;
    const int64_t dyFar = dt > db ? dt : db, dyNear = dt > db ? db : dt;
    if (dxFar * dxFar + dyFar * dyFar <= r2) return kAreaInside;
    if (dxNear * dxNear + dyNear * dyNear <= r2) return kAreaOverlaps;
    if (q.left - rr <= cx && cx <= q.right + rr && q.top <= cy && cy <= q.bottom) return kAreaOverlaps;
    // Catches a circle that crosses an edge between corners. With centre (50, -5), radius 10 and a
    // rectangle from (0, 0) to (100, 100), the nearest corner is too far (2500 + 25 > 100), but
    // the centre lies within 10 of the top edge.
    if (q.left <= cx && cx <= q.right && q.top - rr <= cy && cy <= q.bottom + rr) return kAreaOverlaps;
    return kAreaOutside;
}

const uint32_t* CDirectionTables::Get(int q) {
    if (q < 1 || q > kMaxPerQuadrant) return nullptr;
    // Indexed by q itself, so slot 0 stays unused.
    std::unique_ptr<uint32_t[]>& table = m_Tables[static_cast<size_t>(q)];
    if (!table) {
        // The quadrant's sector boundaries lie at (i + 1/2) x 90 / q degrees from its start; the
        // entries are 65536 / tan of the complementary angles, i.e. 65536 x tan of the
        // boundaries. H is the quarter turn as the tables have always been built with it.
        const double H = 1.57079632675;
        table = std::make_unique<uint32_t[]>(static_cast<size_t>(q));
        for (int i = 0; i < q; ++i) {
            // The angle falls as i grows, so the entries ascend, as the search in
            // DirectionToSector requires. For q = 2 the angles are about 67.5 and 22.5 degrees,
            // giving 27145 and 158217.
            double angle = H - H / (2 * q) - i * H / q;
            table[static_cast<size_t>(i)] = static_cast<uint32_t>(65536.0 / DetTan(angle));
        }
    }
    return table.get();
}

int DirectionToSector(CDirectionTables* cache, int n, uint32_t packedVector) {
    // Rounds down to whole sectors per quadrant: n = 10 gives q = 2, hence 8 sectors.
    const int q = n / 4;
    const uint32_t* table = (n >= 4 && n <= 31 && cache) ? cache->Get(q) : nullptr;
    if (!table) return 0;
    const int64_t x = static_cast<int16_t>(packedVector & 0xFFFF);
    const int64_t y = static_cast<int16_t>(packedVector >> 16);
    int quadrant = 0;
    int64_t r = 0;  // 64 bits: -(-32768) x 65536 does not fit 32
    // Each quadrant owns one of its two axes, so no divisor is zero. The zero vector fits no
    // branch and ends in sector 0.
    if (x >= 0 && y > 0) {
        quadrant = 0;
        r = x * 65536 / y;
    } else if (x > 0 && y <= 0) {
        quadrant = 1;
        r = -y * 65536 / x;
    } else if (x <= 0 && y < 0) {
        quadrant = 2;
        r = x * 65536 / y;
    } else if (x < 0 && y >= 0) {
        quadrant = 3;
        r = -y * 65536 / x;
    }
    // r is never negative; the comparison is the unsigned one of the boundary table.
    const uint64_t ratio = static_cast<uint64_t>(r);
    int s = 0;
    while (s < q && !(table[s] > ratio)) ++s;
    // s reaches q when the vector lies past the last boundary, which is the first sector of the
    // next quadrant. With q = 2, (-1, 5) has quadrant 3 and s = 2, so 8 wraps to 0.
    return (quadrant * q + s) % (4 * q);
}

TPoint16 DirectionStep(int index) {
    static const TPoint16 kSteps[8] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    if (index < 0 || index > 7) return TPoint16{0, 0};
    return kSteps[index];
}

int TurnToward(int current, int target, int n, int* step) {
    int s = 0;
    int next = current;
    if (current < target) {
        // A target exactly opposite fails this test and is approached through the wrap: with n =
        // 8, going from 0 to 4 steps to 7, and from 4 to 0 steps to 5.
        if (target - current < n / 2) {
            s = 1;
            next = current + 1;
        } else {
            // Adding n first keeps the remainder from going negative when current is 0.
            s = -1;
            next = (current + n - 1) % n;
        }
    } else if (current > target) {
        if (current - target < n / 2) {
            s = -1;
            next = current - 1;
        } else {
            s = 1;
            next = (current + 1) % n;
        }
    }
    if (step) *step = s;
    return next;
}

int RadiusToCells(int radius) { return radius / 16 + 1; }

// Pointers handed out earlier by GetMask dangle after this call.
void CLazyTable66::Free() {
    for (auto& e : m_Entries) e.reset();
}

int CRadiusMasks::MaskCells(int radius) {
    if (radius < 0) radius = 0;
    int k = radius / 16 + 2;
    return k > kMaxCells ? kMaxCells : k;
}

// The mask value of a cell at squared distance n from the centre: 15 inside k - b, 0 beyond k,
// and trunc((k - sqrt(n)) x 15 / b) between. Found without a square root: v fits when
// v b <= 15 (k - sqrt n), that is 225 n <= (15 k - v b)^2. This gives the same values as the
// floating-point formula, because 15 sqrt(n) is never close to an integer without being one.
static uint32_t MaskLevel(int64_t n, int64_t k, int64_t b) {
    if (n > k * k) return 0;
    if (n < (k - b) * (k - b)) return 15;
    // Runs downward, so the first v that fits is the truncated value. For k = 4, b = 2, n = 9, v =
    // 8 fails (2025 > 44 x 44 = 1936) and v = 7 fits (46 x 46 = 2116), matching 7.5 cut to 7.
    for (int64_t v = 15; v > 0; --v) {
        int64_t m = 15 * k - v * b;
        if (m >= 0 && 225 * n <= m * m) return static_cast<uint32_t>(v);
    }
    return 0;
}

const uint32_t* CRadiusMasks::GetMask(int radius) {
    const int k = MaskCells(radius);
    // Cached by k, not by radius, so radii 0 to 15 share one mask, as do all from 976 up.
    std::unique_ptr<uint32_t[]>& mask = m_Entries[static_cast<size_t>(k)];
    if (mask) return mask.get();
    int b = m_Param / 16 + 1;
    // Keeps k - b from going negative; MaskLevel squares it and would take a negative value for a
    // solid core.
    if (b > k) b = k;
    if (b < 1) b = 1;  // a negative edge width would divide by zero or below
    // Only the square of the mask itself: a start builds masks for a handful of radii, each
    // read by every unit of that sight.
    const size_t row = static_cast<size_t>(RowLength(k));
    mask = std::make_unique<uint32_t[]>(row * row);  // zeroed
    uint32_t* m = mask.get();
    // Computes one quarter and mirrors it; on the centre row and column the mirrored writes hit
    // the same cell with the same value.
    for (int j = 0; j <= k; ++j) {
        for (int i = 0; i <= k; ++i) {
            uint32_t value = MaskLevel(static_cast<int64_t>(i) * i + static_cast<int64_t>(j) * j, k, b) * 512u;
            m[static_cast<size_t>(k + j) * row + static_cast<size_t>(k + i)] = value;
            m[static_cast<size_t>(k + j) * row + static_cast<size_t>(k - i)] = value;
            m[static_cast<size_t>(k - j) * row + static_cast<size_t>(k + i)] = value;
            m[static_cast<size_t>(k - j) * row + static_cast<size_t>(k - i)] = value;
        }
    }
    return m;
}

// One word spans two 64-unit columns. For x = 200, y = 70 the column is 3, so the shift is 16 and
// the word is number 1 of row 1. A null shift is skipped; the position is not checked against the
// grid.
uint32_t* PackedGrid16Locate(const TPackedGrid16& grid, int32_t x, int32_t y, int* shift) {
    if (shift) *shift = ((x / 64) & 1) ? 16 : 0;
    return grid.words + static_cast<int64_t>(y / 64) * grid.wordsPerRow + x / 128;
}
