/*
 * Cuts, clips, moves and joins inclusive 16-bit rectangles in arrays the caller owns.
 * SplitRectAround is the basic cut; SubtractRects applies it in place to a run of pieces, and
 * AddRectsDisjoint uses that to trim each new rectangle against the list in front of it.
 * MergeRectsToBands works differently: it sweeps downwards and rebuilds the union band by band.
 * Edge arithmetic that may leave the 16-bit range is done in 32 bits. Functions that can run out
 * of room return an error together with the count of what they wrote.
 */
#include "engine/graphics/rect_list.h"

#include <algorithm>
#include <vector>

namespace {

// An empty part becomes the empty rectangle (1, 1, 0, 0).
TRect16 MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Emptiness is decided before narrowing. A bottom of -32769 is seen as above the top here,
    // whereas cast to 16 bits it would wrap to 32767.
    if (right < left || bottom < top) return TRect16{1, 1, 0, 0};
    return TRect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                   static_cast<int16_t>(bottom)};
}

bool Overlap(const TRect16& a, const TRect16& b) {
    // Empty rectangles need their own test: (1, 1, 0, 0) would pass the edge comparisons against
    // (0, 0, 9, 9). Edges are inclusive, so sharing a single row or column counts as overlap.
    return !Rect16Empty(a) && !Rect16Empty(b) && a.left <= b.right && b.left <= a.right && a.top <= b.bottom &&
           b.top <= a.bottom;
}

}  // namespace

void SplitRectAround(const TRect16& rect, const TRect16& hole, TRect16* outLeft, TRect16* outTop,
                     TRect16* outRight, TRect16* outBottom) {
    // Edges are computed in 32 bits (hole.top - 1 may leave the 16-bit range); a part that is
    // not empty lies inside rect and so fits.
    const int32_t midTop = std::max<int32_t>(rect.top, hole.top);
    // The side parts take just these shared rows and the top and bottom parts the rows beyond
    // them, so the four parts do not overlap. For (0, 0, 9, 9) around (3, 3, 5, 5) the rows are
    // 3..5, with left (0, 3, 2, 5) and top (0, 0, 9, 2).
    const int32_t midBottom = std::min<int32_t>(rect.bottom, hole.bottom);
    const TRect16 left = MakeRect(rect.left, midTop, std::min<int32_t>(rect.right, hole.left - 1), midBottom);
    const TRect16 top = MakeRect(rect.left, rect.top, rect.right, std::min<int32_t>(rect.bottom, hole.top - 1));
    const TRect16 right = MakeRect(std::max<int32_t>(rect.left, hole.right + 1), midTop, rect.right, midBottom);
    const TRect16 bottom = MakeRect(rect.left, std::max<int32_t>(rect.top, hole.bottom + 1), rect.right, rect.bottom);
    // Written after all four parts are computed, so an output may be the same object as rect or
    // hole. A null output is skipped.
    if (outLeft) *outLeft = left;
    if (outTop) *outTop = top;
    if (outRight) *outRight = right;
    if (outBottom) *outBottom = bottom;
}

// Compares edges only; an empty inner rectangle is judged by its coordinates like any other.
int RectInside(const TRect16& inner, const TRect16& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
                   inner.bottom <= outer.bottom
               ? 1
               : 0;
}

int MoveRectInside(TRect16* rect, const TRect16& bounds) {
    int32_t dx = 0, dy = 0;
    if (rect->left < bounds.left) dx = bounds.left - rect->left;
    // Tests the position after the first shift but replaces dx, as both shifts count from the
    // original place. With bounds 0..99, the span -10..109 first gets dx 10, then 99 - 109 = -10,
    // and ends at -20..99.
    if (rect->right + dx > bounds.right) dx = bounds.right - rect->right;
    if (rect->top < bounds.top) dy = bounds.top - rect->top;
    if (rect->bottom + dy > bounds.bottom) dy = bounds.bottom - rect->bottom;
    if (dx == 0 && dy == 0) return 1;
    rect->left = static_cast<int16_t>(rect->left + dx);
    rect->right = static_cast<int16_t>(rect->right + dx);
    rect->top = static_cast<int16_t>(rect->top + dy);
    rect->bottom = static_cast<int16_t>(rect->bottom + dy);
    return 0;
}

void ClipRectList(TRect16* list, uint32_t* count, const TRect16& clip) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        TRect16 r = list[i];
        r.left = std::max(r.left, clip.left);
        r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right);
        r.bottom = std::min(r.bottom, clip.bottom);
        // kept never passes i, so compacting in place does not overwrite an unread rectangle.
        if (!Rect16Empty(r)) list[kept++] = r;
    }
    *count = kept;
}

ErrName SubtractRects(TRect16* pieces, uint32_t* pieceCount, uint32_t room, const TRect16* rects,
                      uint32_t rectCount) {
    uint32_t n = *pieceCount;
    if (n > room) return ERR_BUFFERTOOSMALL;
    // Each round cuts the survivors of the previous one against one rectangle. rects must lie
    // outside the area, whose places are rearranged while rects is still being read.
    for (uint32_t k = rectCount; k-- > 0;) {
        const TRect16& cut = rects[k];
        // Move the pieces to the end of the area and read them back from there, writing the
        // survivors and the parts from the front. A write may use every place already read.
        const uint32_t from = room - n;
        // Copies from the last piece down, since the old and new places may overlap. With room 8
        // and 3 pieces they move to places 5..7, leaving 0..4 free for writing.
        std::copy_backward(pieces, pieces + n, pieces + room);
        uint32_t write = 0;
        for (uint32_t read = from; read < room; ++read) {
            // A copy, because the parts may be written over this very place when write has caught
            // up with read.
            const TRect16 piece = pieces[read];
            if (!Overlap(piece, cut)) {
                pieces[write++] = piece;  // write <= read: always room
                continue;
            }
            TRect16 parts[4];
            SplitRectAround(piece, cut, &parts[0], &parts[1], &parts[2], &parts[3]);
            for (const TRect16& p : parts) {
                if (Rect16Empty(p)) continue;
                if (write > read) {
                    // The place still holds an unread piece: the area is too small. Only the
                    // pieces written so far are counted.
                    *pieceCount = write;
                    return ERR_BUFFERTOOSMALL;
                }
                pieces[write++] = p;
            }
        }
        n = write;
    }
    *pieceCount = n;
    return nullptr;
}

ErrName AddRectsDisjoint(TRect16* list, uint32_t* count, uint32_t capacity, const TRect16* newRects,
                         uint32_t newCount) {
    if (newCount == 0) return nullptr;
    // Comes after the test for no new rectangles, so adding nothing succeeds even on a full list.
    if (*count >= capacity) return ERR_BUFFERTOOSMALL;
    for (uint32_t i = 0; i < newCount; ++i) {
        if (*count >= capacity) return ERR_BUFFERTOOSMALL;
        const uint32_t before = *count;
        list[before] = newRects[i];
        uint32_t pieces = 1;
        // The free tail of the list serves as the working area, holding the new rectangle as its
        // single piece. Against (5, 5, 14, 14), the rectangle (0, 0, 9, 9) leaves (0, 5, 4, 9) and
        // (0, 0, 9, 4). An empty one overlaps nothing and is appended unchanged.
        ErrName err = SubtractRects(list + before, &pieces, capacity - before, list, before);
        *count = before + pieces;
        // Checked after the count is updated, so the pieces written before a failure stay in the
        // list.
        if (err) return err;
    }
    return nullptr;
}

ErrName MergeRectsToBands(const TRect16* rects, uint32_t count, TRect16* result, uint32_t* resultCount) {
    const uint32_t capacity = *resultCount;
    *resultCount = 0;
    std::vector<TRect16> sorted;
    sorted.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The input is copied before any result is written, so result may be the same array as
        // rects.
        if (!Rect16Empty(rects[i])) sorted.push_back(rects[i]);
    }
    std::sort(sorted.begin(), sorted.end(), [](const TRect16& a, const TRect16& b) { return a.top < b.top; });

    std::vector<TRect16> active, spans;
    std::vector<uint32_t> above, current;  // result indices of the band just above and this band
    size_t next = 0;
    uint32_t n = 0;
    int32_t y = sorted.empty() ? 0 : sorted[0].top;
    while (next < sorted.size() || !active.empty()) {
        // y is never below the next top here, as a band stops short of it. When the two are equal
        // the rows adjoin, and above is kept so that spans can continue.
        if (active.empty()) {
            // A gap: the band above no longer touches what comes.
            if (int32_t{sorted[next].top} > y) above.clear();
            y = sorted[next].top;
        }
        while (next < sorted.size() && sorted[next].top <= y) active.push_back(sorted[next++]);
        int32_t bandBottom = INT32_MAX;
        // The band ends at the first row where a rectangle ends or just before one starts, so the
        // same rectangles cover each of its rows. (0, 0, 5, 5) and (3, 3, 8, 8) give the bands
        // 0..2, 3..5 and 6..8.
        for (const TRect16& r : active) bandBottom = std::min<int32_t>(bandBottom, r.bottom);
        if (next < sorted.size()) bandBottom = std::min<int32_t>(bandBottom, int32_t{sorted[next].top} - 1);

        // Ordered by left edge, the spans can be joined in one pass by looking at the last one.
        std::sort(active.begin(), active.end(), [](const TRect16& a, const TRect16& b) { return a.left < b.left; });
        spans.clear();
        for (const TRect16& r : active) {
            // The + 1 joins neighbours such as 0..4 and 5..9 into 0..9. The maximum below matters
            // when r ends inside the span.
            if (!spans.empty() && int32_t{r.left} <= int32_t{spans.back().right} + 1) {
                spans.back().right = std::max(spans.back().right, r.right);
            } else {
                spans.push_back(TRect16{r.left, 0, r.right, 0});
            }
        }
        current.clear();
        for (const TRect16& s : spans) {
            uint32_t* match = nullptr;
            // The spans of a band are separated by at least one free column, so at most one entry
            // matches.
            for (uint32_t& a : above) {
                if (result[a].left == s.left && result[a].right == s.right) match = &a;
            }
            if (match) {
                result[*match].bottom = static_cast<int16_t>(bandBottom);
                current.push_back(*match);
                continue;
            }
            // Room is needed only for a new rectangle; a span that extends one above still
            // succeeds when the result is full.
            if (n >= capacity) {
                *resultCount = n;
                return ERR_BUFFERTOOSMALL;
            }
            result[n] = TRect16{s.left, static_cast<int16_t>(y), s.right, static_cast<int16_t>(bandBottom)};
            current.push_back(n++);
        }
        // This band's indices become those above the next; spans that were not continued drop out
        // and can no longer grow.
        above.swap(current);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const TRect16& r) { return r.bottom <= bandBottom; }),
                     active.end());
        // May reach 32768 after a band ending at the lowest 16-bit row, which is why y has 32
        // bits.
        y = bandBottom + 1;
    }
    *resultCount = n;
    return nullptr;
}
