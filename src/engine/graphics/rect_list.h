// rect_list.h -- lists of disjoint rectangles in caller-supplied arrays of fixed capacity.
//
// The window system keeps dirty and visible areas as such lists: the window tree computes what
// of a window is visible, the desktop collects what must be redrawn, and presenting sends few,
// large rectangles to the screen. Rectangles are inclusive on all four sides; one with
// right < left or bottom < top is empty. Nothing here allocates except MergeRectsToBands's
// small working set.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>

inline bool Rect16Empty(const TRect16& r) { return r.right < r.left || r.bottom < r.top; }
inline bool operator==(const TRect16& a, const TRect16& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The four parts of rect outside hole; any of them may be empty. The top and bottom parts span
// the whole width; the left and right parts the rows the hole covers.
void SplitRectAround(const TRect16& rect, const TRect16& hole, TRect16* outLeft, TRect16* outTop,
                     TRect16* outRight, TRect16* outBottom);
// 1 when inner lies within outer (borders may touch), else 0.
int RectInside(const TRect16& inner, const TRect16& outer);
// Moves rect, keeping its size, so that it lies within bounds: onto the left edge first, then
// the right; the top first, then the bottom (a rectangle larger than bounds ends on the right
// and bottom edges). 1 when it did not move, 0 when it moved.
int MoveRectInside(TRect16* rect, const TRect16& bounds);
// Intersects every rectangle with clip, drops those that become empty, keeps the order.
void ClipRectList(TRect16* list, uint32_t* count, const TRect16& clip);
// Adds the new rectangles so that the list stays disjoint and covers the union: each is
// appended and cut against everything in the list before it. "BUFFERTOOSMALL" when the list is
// full or the pieces do not fit; the pieces added until then stay counted.
ErrName AddRectsDisjoint(TRect16* list, uint32_t* count, uint32_t capacity, const TRect16* newRects,
                         uint32_t newCount);
// Cuts the pieces (at the start of an area of `room` places) against every one of `rects`,
// last to first; an overlapping piece is replaced by its non-empty parts, in the order left,
// top, right, bottom. "BUFFERTOOSMALL" when the parts do not fit into the area; the pieces
// written until then are counted.
ErrName SubtractRects(TRect16* pieces, uint32_t* pieceCount, uint32_t room, const TRect16* rects,
                      uint32_t rectCount);
// Disjoint rectangles covering exactly the union of the non-empty input rectangles, built band
// by band from the top: spans that overlap or touch within a band merge, and a span continues
// the result above it when it has the same left and right edges. *resultCount holds the
// capacity on entry and the size on return; "BUFFERTOOSMALL" when the result does not fit.
ErrName MergeRectsToBands(const TRect16* rects, uint32_t count, TRect16* result, uint32_t* resultCount);
