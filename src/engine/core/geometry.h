// geometry.h -- integer rectangles and points, direction sectors and turning, circular masks.
//
// Rectangles are inclusive: a rectangle of width w starting at left has right = left + w - 1,
// and one with left > right or top > bottom is empty. Everything here that can reach game
// state uses integer arithmetic or the engine's own trigonometry (det_math.h), so every
// computer of a game builds the same tables.
#pragma once

#include "platform/rect16.h"

#include <array>
#include <cstdint>
#include <memory>

struct TPoint16 {
    int16_t x, y;
};

struct TPoint {
    int32_t x, y;
    static TPoint FromShorts(const TPoint16& p) { return TPoint{p.x, p.y}; }
};

struct TRect {
    int32_t left, top, right, bottom;
    static TRect FromShorts(const TRect16& r) { return TRect{r.left, r.top, r.right, r.bottom}; }
};

inline bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const TRect& a, const TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void RectSet(TRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SetRectXYWH(TRect* r, int32_t left, int32_t top, int32_t width, int32_t height);
void RectOffset(TRect* r, int32_t dx, int32_t dy);
// ((left + right) / 2, (top + bottom) / 2), dividing toward zero.
TPoint RectCenter(const TRect& r);
// Moves the rectangle so that its RectCenter lies on p.
void CenterRectAt(TRect* r, TPoint p);
// True unless one lies wholly beside, above or below the other; touching borders intersect.
bool RectIntersects(const TRect& a, const TRect& b);
// True when inner lies wholly inside outer, borders included.
bool RectInside(const TRect& inner, const TRect& outer);
// Clips r to clip in place; disjoint rectangles leave r empty (left > right or top > bottom).
void RectClip(TRect* r, const TRect& clip);
TRect RectSubPoint(const TRect& r, TPoint p);
TPoint RectBottomRight(const TRect& r);
bool PointInRect(TPoint p, const TRect& r);
TPoint PointAdd(TPoint a, TPoint b);
TPoint PointSub(TPoint a, TPoint b);
// Both coordinates divided by d, toward zero. A divisor of 0 leaves the point as it is.
TPoint PointDiv(TPoint p, int32_t d);
// Clamps *p into r; answers false when the point had to move.
bool PointClampToRect(TPoint* p, const TRect& r);
void Rect16Set(TRect16* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void Point16Get(const TPoint16& src, TPoint16* out);

// How a shape covers a rectangle or a point: the classification of area searches.
enum : int { kAreaOutside = 0, kAreaOverlaps = 1, kAreaInside = 2 };

// A rectangle area (inclusive borders) against a rectangle q: kAreaInside when q lies wholly
// in the area, else kAreaOverlaps when they meet (touching borders count), else kAreaOutside.
int RectAreaTestRect(const TRect& area, const TRect& q);

// A circle on the map: centre, radius and the squared radius that area searches compare with.
// The squared radius and every squared distance are 64-bit: a radius above 46340, or a corner
// distance across a 32768-unit map, does not fit 32 bits. A negative radius holds no point.
struct TCircleArea {
    int32_t x, y, r;
    int64_t r2;
    // The circle of that centre and radius, with its squared radius (-1 for a negative radius).
    static TCircleArea Make(TPoint centre, int32_t radius);
    // (x - r, y - r, x + r, y + r), each clamped to the 32-bit range.
    TRect GetBounds() const;
    // kAreaInside when the point lies in or on the circle, else kAreaOutside (never overlaps).
    int TestPoint(TPoint p) const;
    // The classification of a rectangle (a grid cell): kAreaOutside when the circle's bounds
    // miss it; kAreaInside when its farthest corner lies in the circle; kAreaOverlaps when its
    // nearest corner does, or when the centre lies in the rectangle widened by the radius
    // sideways or up and down; else kAreaOutside. A cell that holds the whole circle overlaps.
    int TestRect(const TRect& q) const;
};
inline bool operator==(const TCircleArea& a, const TCircleArea& b) { return a.x == b.x && a.y == b.y && a.r == b.r; }

// A direction vector packed into 32 bits: x in the low and y in the high 16 bits, both signed.
constexpr uint32_t PackDirection(int16_t x, int16_t y) {
    return static_cast<uint32_t>(static_cast<uint16_t>(x)) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

// Sector boundary tables for DirectionToSector, one per number of sectors per quadrant q
// (1..7), built on first use and kept until the cache is destroyed.
class CDirectionTables {
public:
    static constexpr int kMaxPerQuadrant = 7;
    // The q boundary tangents (scaled by 65536) of quadrant sectors; null for q outside 1..7.
    const uint32_t* Get(int q);

private:
    std::array<std::unique_ptr<uint32_t[]>, kMaxPerQuadrant + 1> m_Tables;
};

// The sector 0 .. 4q - 1 (q = n / 4) that a packed direction vector points into; sector 0 is
// centred on +y and the sectors run toward +x. The direction count n must lie in 4..31;
// outside it the answer is 0.
int DirectionToSector(CDirectionTables* cache, int n, uint32_t packedVector);

// The unit step of direction 0..7 (0 is (0, -1), turning toward -x first); other indices
// answer (0, 0).
TPoint16 DirectionStep(int index);

// The next direction when turning by one step the short way round a circle of n directions
// from current toward target; *step gets +1 or -1 (0 when they are equal).
int TurnToward(int current, int target, int n, int* step);

// Number of 16-unit cells a radius covers: radius / 16 + 1.
int RadiusToCells(int radius);

// A table of 66 entries created on first use (the base of the radius masks), with one
// owner parameter.
class CLazyTable66 {
public:
    static constexpr int kEntries = 66;
    explicit CLazyTable66(int32_t param) : m_Param(param) {}
    int32_t Param() const { return m_Param; }
    // Releases every entry; they are made again on next use.
    void Free();

protected:
    std::array<std::unique_ptr<uint32_t[]>, kEntries> m_Entries;
    int32_t m_Param;
};

// Circular masks for fog and sight. The mask of a radius has k = radius / 16 + 2 cells on each
// side of its centre (k at most 63): 2k + 1 rows of 2k + 1 32-bit values (RowLength), the
// centre at row k, column k. A cell holds 15 x 512 well inside the circle, 0 outside it, and falls off
// linearly toward the rim across the edge width (the owner parameter, in map units).
class CRadiusMasks : public CLazyTable66 {
public:
    static constexpr int kMaxCells = 63;

    explicit CRadiusMasks(int32_t edgeWidth) : CLazyTable66(edgeWidth) {}
    // k for a radius: radius / 16 + 2, at most 63; a negative radius counts as 0.
    static int MaskCells(int radius);
    // The values in a row of a mask of k cells: 2k + 1.
    static constexpr int RowLength(int k) { return 2 * k + 1; }
    // The mask for the radius, built on first use; owned by the table.
    const uint32_t* GetMask(int radius);
};

// The 16-bit cell of a grid that packs two cells to a 32-bit word, for a position in 1/64-tile
// units: the word holding it and the cell's bit shift (16 for odd tile columns, else 0).
struct TPackedGrid16 {
    uint32_t* words;
    int32_t wordsPerRow;
};
uint32_t* PackedGrid16Locate(const TPackedGrid16& grid, int32_t x, int32_t y, int* shift);
