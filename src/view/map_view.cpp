/*
 * Keeps a movable window onto the map: which drawables exist and in what order they are painted,
 * which parts need repainting, and how window and map points convert into each other. Drawables
 * hang in depth bins through links, and damage is kept as a bit grid of 16-pixel cells relative to
 * the window's corner. A repaint takes rectangles out of that grid and paints the drawables that
 * meet each one, but links must be collected while the cells are still marked, as taking the
 * rectangles clears them. A move carries pending damage over, marks newly exposed ground, then
 * drops drawables left behind and creates those for decorations coming in. Links find their bins
 * through the one current view, shared by the whole program.
 */
#include "view/map_view.h"
#include "view/zoom_map.h"

#include "engine/core/debug_assert.h"
#include "engine/core/scope_trace.h"
#include "engine/core/view_projection.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/ports/view_surface.h"
#include "game/world/ports/visible.h"
#include "game/world/world.h"
#include "view/bitmap_helpers.h"
#include "view/visible.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The view initialised last. Links use it to find their bins, so they can be linked only while a
// view exists.
CZRView* g_View = nullptr;

// Nothing bounds a view without a map.
constexpr int32_t kFar = 1 << 28;

// Edges are inclusive: right == left is one pixel wide, and only right < left is empty.
bool IsEmpty(const TRect& r) { return r.right < r.left || r.bottom < r.top; }

// Without terrain the ground counts as flat at height 0, so conversions still work before a map is
// there.
int32_t Height(int32_t x, int32_t y) {
    const IViewTerrain* t = GetViewTerrain();
    return t ? t->GetHeight(x, y) : 0;
}

// The view y at which a map row appears in column x. Row 256 at height 10 gives (256 * 181 >> 8) -
// 10 = 171; higher ground moves up the view.
int32_t RowLine(int32_t x, int32_t row) { return ((row * 181) >> 8) - Height(x, row); }

// Writes every word, zeros included, so the mask needs no clearing beforehand. Columns 30..33 give
// 0xC0000000 in word 0 and 3 in word 1. A full word is a case of its own because shifting a 32-bit
// value by 32 is undefined.
void SetColumns(uint32_t mask[CZRView::kWords], int32_t first, int32_t last) {
    for (int32_t w = 0; w < CZRView::kWords; ++w) {
        const int32_t lo = std::max(first, w * 32), hi = std::min(last, w * 32 + 31);
        if (lo > hi) {
            mask[w] = 0;
            continue;
        }
        const uint32_t span = hi - lo == 31 ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1u);
        mask[w] = span << (lo - w * 32);
    }
}

bool Bit(const uint32_t* row, int32_t c) { return (row[c >> 5] >> (c & 31)) & 1u; }

}  // namespace

CZRView* GetMapView() { return g_View; }

// Links.

void CZRZBinLink::Link(CZRVisible* who, int32_t depth, int32_t layerIndex) {
    // Linking again moves the link, never doubles it. Without a view or bins it stays unlinked,
    // which a null `bin` shows.
    Unlink();
    CZRView* view = GetMapView();
    if (!view || view->GetBinCount() == 0) return;
    owner = who;
    layer = layerIndex;
    const uint32_t index = view->ChooseBin(depth);
    // The sign tells SortIntoBin what to do: a depth of 40 gives key 40 in a sorted bin and -40 in
    // an unsorted one, where the link then stays at the front.
    key = view->BinSorts(index) ? depth : -depth;
    TZBinHead* head = view->BinHead(index);
    bin = head;
    prev = nullptr;
    next = head->first;
    if (head->first) head->first->prev = this;
    else head->last = this;
    head->first = this;
    // The position is copied into the link, where it breaks ties between equal keys. It must be
    // set before the sort below reads it.
    const TPoint p = who ? who->GetVisPos() : TPoint{0, 0};
    x = p.x;
    y = p.y;
    view->SortIntoBin(this);
}

// Does nothing on a link that is in no bin. Clearing `bin` at the end makes a second call
// harmless, which DeleteAllVisibles relies on when an owner's destructor unlinks again.
void CZRZBinLink::Unlink() {
    if (!bin) return;
    if (prev) prev->next = next;
    else bin->first = next;
    if (next) next->prev = prev;
    else bin->last = prev;
    next = prev = nullptr;
    bin = nullptr;
}

// The view.

CZRView::CZRView() { Init(LoadZBins()); }

// Bins and bounds must be in place before the first Draw, which clamps to the bounds and walks the
// bins.
CZRView::CZRView(const TRect& rect, const TZBinDef* bins) {
    Init(bins ? *bins : LoadZBins());
    Draw(rect, nullptr);
}

void CZRView::Init(const TZBinDef& bins) {
    // A copy, so the bin added for an empty definition does not alter the caller's.
    TZBinDef def = bins;
    // A definition without bins still needs one to draw anything.
    if (def.starts.empty()) def.Insert(0, 1);
    SetZBins(def);
    UpdateBounds();
    g_View = this;
    GetWorld().Ports().view.Install(this);
}

// Drawables go first, while the bins their links point into still exist. The global is cleared
// only if it still names this view, since a later one may have taken its place.
CZRView::~CZRView() {
    DeleteAllVisibles();
    GetWorld().Ports().view.Remove(this);
    if (g_View == this) g_View = nullptr;
}

// Takes the head of each bin until none is left rather than stepping along, because deleting an
// owner can remove further links. A link without an owner is only unlinked.
void CZRView::DeleteAllVisibles() {
    for (TZBinHead& head : m_BinHeads) {
        while (CZRZBinLink* l = head.first) {
            CZRVisible* owner = l->owner;
            l->Unlink();
            // The owner's destructor unlinks its other links (they may sit in this bin too).
            if (owner) {
                for (TZBinHead& h : m_BinHeads)
                    for (CZRZBinLink* o = h.first; o;) {
                        // Fetched before Unlink, which sets `next` to null.
                        CZRZBinLink* n = o->next;
                        if (o->owner == owner) o->Unlink();
                        o = n;
                    }
                delete owner;
            }
        }
    }
}

bool CZRView::GetVisibleRect(TRect* rect) const {
    *rect = m_View;
    return true;
}

// Bounds are in view coordinates, so top and bottom are projected. A map of 0..8191 each way gives
// right 8159 and bottom 5791 - 287 = 5504.
void CZRView::UpdateBounds() {
    TRect map;
    const IViewTerrain* t = GetViewTerrain();
    if (!t || !t->GetMapBounds(&map)) {
        m_Bounds = TRect{-kFar, -kFar, kFar, kFar};
        return;
    }
    m_Bounds = TRect{map.left, (map.top * 181) >> 8, map.right - 32, ((map.bottom * 181) >> 8) - 287};
}

void CZRView::UpdateBoundsIfUnknown() {
    // A view made before its map holds no limits yet: the first move once the map is there takes
    // them, so no scroll or jump leaves the map.
    if (m_Bounds.left == -kFar && m_Bounds.right == kFar) UpdateBounds();
}

// Replaces the heads without unlinking anything, so it must run while no link is in a bin.
void CZRView::SetZBins(const TZBinDef& def) {
    m_BinStarts = def.starts;
    m_BinSorts = def.sorts;
    m_BinHeads.assign(def.starts.size(), TZBinHead{});
}

// The last bin whose start is not above the depth; starts must ascend. With starts 0, 100, 200,
// depth 150 and depth 100 both give bin 1, and anything below the first start falls into bin 0.
uint32_t CZRView::ChooseBin(int32_t depth) const {
    const auto at = std::upper_bound(m_BinStarts.begin(), m_BinStarts.end(), depth);
    if (at == m_BinStarts.begin()) return 0;
    return static_cast<uint32_t>(at - m_BinStarts.begin() - 1);
}

// Moves one link to its place in a list that is otherwise in order: key ascending, then y
// ascending, then x descending. Among keys 10, 20, 30, a link of key 25 put at the front passes
// two and goes in after 20. Negative keys are left where they are.
void CZRView::SortIntoBin(CZRZBinLink* p) {
    if (!p->bin || p->key < 0) return;
    // Whether s belongs after p.
    auto after = [p](const CZRZBinLink* s) {
        return s->key > p->key || (s->key == p->key && (s->y > p->y || (s->y == p->y && s->x <= p->x)));
    };
    CZRZBinLink* place = p->prev;  // p goes right after `place` (null: at the front)
    bool passed = false;
    for (CZRZBinLink* s = p->next; s && !after(s); s = s->next) {
        place = s;
        passed = true;
    }
    if (!passed) {
        // Only tried when the link did not move forward; it walks back over links that belong
        // after it. Here equal x stops the walk, and the forward walk stops on it too, so a link
        // with identical values does not move.
        CZRZBinLink* r = p->prev;
        while (r && (r->key > p->key || (r->key == p->key && (r->y > p->y || (r->y == p->y && r->x < p->x)))))
            r = r->prev;
        place = r;
    }
    if (place == p->prev) return;
    TZBinHead* head = p->bin;
    // Out of the list...
    if (p->prev) p->prev->next = p->next;
    else head->first = p->next;
    if (p->next) p->next->prev = p->prev;
    else head->last = p->prev;
    // ...and in after `place`.
    p->prev = place;
    // Read only after the link has been taken out, since before that `place->next` or the head
    // could still be the link itself.
    p->next = place ? place->next : head->first;
    if (p->next) p->next->prev = p;
    else head->last = p;
    if (place) place->next = p;
    else head->first = p;
}

// Skips empty bins. A null `link` means the end, here and in NextVisible.
TZRVisibleIter CZRView::FirstVisible() const {
    TZRVisibleIter it;
    for (it.bin = 0; it.bin < m_BinHeads.size(); ++it.bin)
        if ((it.link = m_BinHeads[it.bin].first)) return it;
    it.link = nullptr;
    return it;
}

// Steps through the current link's `next`, so that link must not be unlinked or deleted before the
// step.
void CZRView::NextVisible(TZRVisibleIter* it) const {
    if (!it->link) return;
    if ((it->link = it->link->next)) return;
    while (++it->bin < m_BinHeads.size())
        if ((it->link = m_BinHeads[it->bin].first)) return;
}

// Dirty cells.

bool CZRView::RectToRowMask(const TRect& r, uint32_t mask[kWords], int32_t* firstRow, int32_t* lastRow) const {
    // Turns a rectangle into a column mask and a row range. The outputs may be used only when it
    // returns true.
    const TRect& v = m_View;
    if (IsEmpty(r) || IsEmpty(v) || r.right < v.left || r.left > v.right || r.bottom < v.top || r.top > v.bottom)
        return false;
    // With the view's left at 100, a rectangle from 130 to 150 covers columns 30 >> 4 = 1 to 50 >>
    // 4 = 3. One reaching past the right edge marks through to the last column; CollectDirtyRects
    // clips that off again.
    const int32_t first = r.left > v.left ? (r.left - v.left) >> 4 : 0;
    const int32_t last = r.right > v.right ? kColumns - 1 : (r.right - v.left) >> 4;
    *firstRow = r.top < v.top ? 0 : (r.top - v.top) >> 4;
    *lastRow = (std::min(v.bottom, r.bottom) - v.top) >> 4;
    // A view larger than the cells tracks only its first 2048 x 1200 pixels.
    if (first >= kColumns || *firstRow >= kRows) return false;
    *lastRow = std::min(*lastRow, kRows - 1);
    SetColumns(mask, first, std::min(last, kColumns - 1));
    return true;
}

bool CZRView::MarkRect(const TRect& rect) {
    uint32_t mask[kWords];
    int32_t first, last;
    if (!RectToRowMask(rect, mask, &first, &last)) return false;
    // A quick flag that lets CollectDirtyRects return at once when nothing was marked.
    m_Dirty = 1;
    for (int32_t row = first; row <= last; ++row)
        for (int32_t w = 0; w < kWords; ++w) m_Rows[row][w] |= mask[w];
    return true;
}

// Marks only the border, so the inside is not repainted. The sides leave out the corners already
// marked; for a height of 1 or 2 they come out empty and MarkRect ignores them.
void CZRView::InvalidateOutline(const TRect& r) {
    if (IsEmpty(r)) return;
    MarkRect(TRect{r.left, r.top, r.right, r.top});
    MarkRect(TRect{r.left, r.bottom, r.right, r.bottom});
    MarkRect(TRect{r.left, r.top + 1, r.left, r.bottom - 1});
    MarkRect(TRect{r.right, r.top + 1, r.right, r.bottom - 1});
}

bool CZRView::IsCellDirty(int32_t column, int32_t row) const {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return false;
    return Bit(m_Rows[row], column);
}

// Empties the grid as it goes, one rectangle per run of cells. When `out` fills up, the remaining
// cells and the flag stay set, so a result equal to `capacity` means there may be more.
int32_t CZRView::CollectDirtyRects(TRect* out, int32_t capacity) {
    if (!m_Dirty) return 0;
    int32_t count = 0, row = 0;
    while (count < capacity) {
        // The first row with any cell, from the current scan row on.
        while (row < kRows && !(m_Rows[row][0] | m_Rows[row][1] | m_Rows[row][2] | m_Rows[row][3])) ++row;
        if (row >= kRows) break;
        const uint32_t* r = m_Rows[row];
        int32_t k = 0;
        while (!Bit(r, k)) ++k;
        int32_t m = k;
        while (m + 1 < kColumns && Bit(r, m + 1)) ++m;
        // Rows below join while exactly k..m is set within k - 1..m + 1.
        const int32_t lo = std::max(k - 1, 0), hi = std::min(m + 1, kColumns - 1);
        uint32_t run[kWords], window[kWords];
        SetColumns(run, k, m);
        // One cell wider than the run on each side, so a row joins only if its own run has the
        // same ends. For a run of 3..5 the window is 2..6: a row with 3..5 set joins, one with
        // 3..6 does not.
        SetColumns(window, lo, hi);
        int32_t last = row;
        while (last + 1 < kRows) {
            const uint32_t* below = m_Rows[last + 1];
            bool same = true;
            for (int32_t w = 0; w < kWords; ++w) same = same && (below[w] & window[w]) == run[w];
            if (!same) break;
            ++last;
        }
        // The side cells of the window are clear in all these rows, so this removes just the run.
        // Further runs in the first row are found next, as `row` does not advance.
        for (int32_t i = row; i <= last; ++i)
            for (int32_t w = 0; w < kWords; ++w) m_Rows[i][w] &= ~window[w];
        // Columns 1..2 in rows 0..1 give left + 16 to left + 47 and top to top + 31. The clip is
        // needed because the view's size need not be a multiple of 16; a run wholly outside is
        // cleared but not reported.
        TRect rect{m_View.left + 16 * k, m_View.top + 16 * row, m_View.left + 16 * m + 15, m_View.top + 16 * (last + 1) - 1};
        RectClip(&rect, m_View);
        if (!IsEmpty(rect)) out[count++] = rect;
    }
    if (count < capacity) m_Dirty = 0;
    return count;
}

namespace {

// Calls `take` with each link whose owner's bounds meet a marked cell (every link with `all`),
// bins in drawing order.
template <class TakeFn>
void ForEachLinkInDirtyRows(const CZRView& view, const std::vector<TZBinHead>& heads, const uint32_t (*rows)[CZRView::kWords],
                            bool all, TakeFn take) {
    for (const TZBinHead& head : heads)
        for (CZRZBinLink* l = head.first; l; l = l->next) {
            if (all) {
                take(l);
                continue;
            }
            // Without an owner there are no bounds to test, so such a link is taken only with
            // `all`.
            if (!l->owner) continue;
            uint32_t mask[CZRView::kWords];
            int32_t first, last;
            if (!view.RectToRowMask(l->owner->GetVisBounds(), mask, &first, &last)) continue;
            bool hit = false;
            for (int32_t row = first; row <= last && !hit; ++row)
                for (int32_t w = 0; w < CZRView::kWords; ++w) hit = hit || (rows[row][w] & mask[w]);
            if (hit) take(l);
        }
}

}  // namespace

void CZRView::CollectVisiblesInDirtyRows(std::vector<CZRZBinLink*>* links, bool all) const {
    links->clear();
    ForEachLinkInDirtyRows(*this, m_BinHeads, m_Rows, all, [links](CZRZBinLink* l) { links->push_back(l); });
}

// Besides the links it stores their bounds and an index by squares, so that DrawRect can find the
// few drawables near a rectangle without going through the list.
void CZRView::CollectVisiblesInDirtyRows(TZRDrawList* list, bool all) const {
    list->clear();
    ForEachLinkInDirtyRows(*this, m_BinHeads, m_Rows, all, [list](CZRZBinLink* l) {
        list->links.push_back(l);
        // An ownerless link gets an empty rectangle, which keeps both arrays in step and puts it
        // in no square.
        list->bounds.push_back(l->owner ? l->owner->GetVisBounds() : TRect{0, 0, -1, -1});
    });
    // The index by squares: each link in every square its bounds meet inside the view.
    const TRect& v = m_View;
    list->view = v;
    if (IsEmpty(v)) return;
    const int32_t shift = TZRDrawList::kSquareShift;
    list->columns = ((v.right - v.left) >> shift) + 1;
    list->rows = ((v.bottom - v.top) >> shift) + 1;
    const size_t squares = static_cast<size_t>(list->columns) * static_cast<size_t>(list->rows);
    // A counting sort: each square's count goes one slot further on, and the running sum turns
    // counts into start positions. Counts of 2, 0, 1 become starts 0, 2, 2, 3, so square i owns
    // entries starts[i] up to starts[i + 1].
    list->starts.assign(squares + 1, 0);
    auto span = [&](const TRect& b, int32_t* c0, int32_t* c1, int32_t* r0, int32_t* r1) {
        if (IsEmpty(b) || b.right < v.left || b.left > v.right || b.bottom < v.top || b.top > v.bottom) return false;
        *c0 = (std::max(b.left, v.left) - v.left) >> shift, *c1 = (std::min(b.right, v.right) - v.left) >> shift;
        *r0 = (std::max(b.top, v.top) - v.top) >> shift, *r1 = (std::min(b.bottom, v.bottom) - v.top) >> shift;
        return true;
    };
    int32_t c0, c1, r0, r1;
    for (const TRect& b : list->bounds)
        if (span(b, &c0, &c1, &r0, &r1))
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) ++list->starts[static_cast<size_t>(r * list->columns + c) + 1];
    for (size_t i = 1; i <= squares; ++i) list->starts[i] += list->starts[i - 1];
    list->entries.resize(list->starts[squares]);
    // Write positions are a copy, so `starts` stays valid for readers. Links are placed by
    // ascending index within each square.
    std::vector<uint32_t> fill(list->starts.begin(), list->starts.end() - 1);
    for (uint32_t i = 0; i < list->bounds.size(); ++i)
        if (span(list->bounds[i], &c0, &c1, &r0, &r1))
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) list->entries[fill[static_cast<size_t>(r * list->columns + c)]++] = i;
}

// Divides the view into 8 columns by 4 rows, one bit each at row * 8 + column. In an 800 x 600
// view a cell is 100 x 150, so a rectangle of x 150..250 and y 0..100 gives bits 1 and 2, mask 6.
uint32_t CZRView::GetViewCellMask(int32_t l, int32_t t, int32_t r, int32_t b) const {
    const TRect& v = m_View;
    l = std::max(l, v.left), t = std::max(t, v.top), r = std::min(r, v.right), b = std::min(b, v.bottom);
    if (static_cast<int16_t>(r) < static_cast<int16_t>(l) || static_cast<int16_t>(b) < static_cast<int16_t>(t)) return 0;
    if (r < l || b < t) return 0;
    l -= v.left, r -= v.left, t -= v.top, b -= v.top;
    const uint32_t width = static_cast<uint32_t>((v.right - v.left) / 8 + 1);
    const uint32_t height = static_cast<uint32_t>((v.bottom - v.top) / 4 + 1);
    if (width == 0 || height == 0) return 0xFFFFFFFFu;
    uint32_t mask = 0;
    const uint32_t c0 = static_cast<uint32_t>(l) / width, c1 = std::min(static_cast<uint32_t>(r) / width, 7u);
    const uint32_t r0 = static_cast<uint32_t>(t) / height, r1 = std::min(static_cast<uint32_t>(b) / height, 3u);
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col) mask |= 1u << (row * 8 + col);
    return mask;
}

// Paints back to front: background or flat colour, then the drawables, then the frame on top. The
// caller's clip is put back whether or not anything was painted.
template <class DrawFn> void CZRView::PaintRect(CZRViewSurface& surface, const TRect& rect, DrawFn drawables) {
    const TRect saved = surface.GetClipRect();
    surface.SetClipRect(rect);
    const TRect clip = surface.GetClipRect();
    if (!IsEmpty(clip)) {
        if (m_Background) {
            m_Background->Draw(surface);
        } else {
            for (int32_t y = clip.top; y <= clip.bottom; ++y)
                std::fill_n(&surface.At(clip.left, y), clip.right - clip.left + 1, kFlatColour);
        }
        drawables(GetViewCellMask(rect.left, rect.top, rect.right, rect.bottom));
        if (!IsEmpty(m_Frame)) {
            const TRect f = m_Frame;
            // Writes only the part of the line inside the clip, so a frame crossing several
            // rectangles is completed piece by piece.
            auto hline = [&](int32_t y, int32_t x0, int32_t x1) {
                if (y < clip.top || y > clip.bottom) return;
                for (int32_t x = std::max(x0, clip.left); x <= std::min(x1, clip.right); ++x) surface.At(x, y) = kFrameColour;
            };
            auto vline = [&](int32_t x, int32_t y0, int32_t y1) {
                if (x < clip.left || x > clip.right) return;
                for (int32_t y = std::max(y0, clip.top); y <= std::min(y1, clip.bottom); ++y) surface.At(x, y) = kFrameColour;
            };
            hline(f.top, f.left, f.right);
            hline(f.bottom, f.left, f.right);
            vline(f.left, f.top, f.bottom);
            vline(f.right, f.top, f.bottom);
        }
    }
    surface.SetClipRect(saved);
}

// Goes through the whole list for every rectangle, with the view's 32 coarse cells as the filter;
// the clip cuts off whatever a drawable paints outside.
void CZRView::DrawRect(CZRViewSurface& surface, const TRect& rect, const std::vector<CZRZBinLink*>& links) {
    PaintRect(surface, rect, [&](uint32_t cells) {
        for (CZRZBinLink* l : links)
            if (l->owner && (l->owner->GetViewCellMask() & cells) && !l->owner->IsHidden()) l->owner->Draw(surface, l);
    });
}

// Uses the bounds stored at collection time, so the list must be collected again once drawables or
// the view have moved.
void CZRView::DrawRect(CZRViewSurface& surface, const TRect& rect, const TZRDrawList& list) {
    PaintRect(surface, rect, [&](uint32_t) {
        const size_t count = list.links.size();
        ZR_ASSERT(list.bounds.size() == count, "a draw list is collected by CollectVisiblesInDirtyRows");
        auto meets = [&rect](const TRect& b) {
            return !(b.right < rect.left || b.left > rect.right || b.bottom < rect.top || b.top > rect.bottom);
        };
        auto draw = [&](size_t i) {
            CZRZBinLink* l = list.links[i];
            if (l->owner && !l->owner->IsHidden()) l->owner->Draw(surface, l);
        };
        const TRect& v = list.view;
        // A rectangle past the collected view would give square numbers outside the index, so it
        // takes the plain walk below. One that covers the whole view gains nothing from the index
        // and does the same.
        const bool beyond = rect.left < v.left || rect.top < v.top || rect.right > v.right || rect.bottom > v.bottom;
        const bool whole = rect.left <= v.left && rect.top <= v.top && rect.right >= v.right && rect.bottom >= v.bottom;
        if (list.columns == 0 || beyond || whole) {
            // Beyond the squares (or none), or all of them: every collected drawable is looked at.
            for (size_t i = 0; i < count; ++i)
                if (meets(list.bounds[i])) draw(i);
            return;
        }
        if (m_Seen.size() < count) m_Seen.resize(count, 0);
        // A new stamp for each call makes all old marks stale without clearing the array. When the
        // counter wraps to 0 the marks are wiped, or an old one could match a new stamp and hide a
        // drawable.
        if (++m_SeenStamp == 0) {
            std::fill(m_Seen.begin(), m_Seen.end(), 0u);
            m_SeenStamp = 1;
        }
        m_Picked.clear();
        const int32_t shift = TZRDrawList::kSquareShift;
        const int32_t c0 = (rect.left - v.left) >> shift, c1 = (rect.right - v.left) >> shift;
        const int32_t r0 = (rect.top - v.top) >> shift, r1 = (rect.bottom - v.top) >> shift;
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                const size_t square = static_cast<size_t>(r * list.columns + c);
                for (uint32_t e = list.starts[square]; e < list.starts[square + 1]; ++e) {
                    const uint32_t i = list.entries[e];
                    // A drawable lies in each square its bounds meet; it must be picked once, or
                    // blended pixels would be drawn twice.
                    if (m_Seen[i] == m_SeenStamp) continue;
                    m_Seen[i] = m_SeenStamp;
                    if (meets(list.bounds[i])) m_Picked.push_back(i);
                }
            }
        // Drawing order is list order.
        std::sort(m_Picked.begin(), m_Picked.end());
        for (uint32_t i : m_Picked) draw(i);
    });
}

// Moving.

void CZRView::ShiftIntoBounds(TRect* r) const {
    // Moves the rectangle without changing its size: with a right bound of 8159, 7500..8523
    // becomes 7136..8159. Right and bottom are checked last, so a rectangle larger than the bounds
    // fits there and sticks out at the left or top.
    const TRect& b = m_Bounds;
    if (r->left < b.left) {
        r->right += b.left - r->left;
        r->left = b.left;
    }
    if (r->right > b.right) {
        r->left -= r->right - b.right;
        r->right = b.right;
    }
    if (r->top < b.top) {
        r->bottom += b.top - r->top;
        r->top = b.top;
    }
    if (r->bottom > b.bottom) {
        r->top -= r->bottom - b.bottom;
        r->bottom = b.bottom;
    }
}

// Moves the view and marks what must be repainted; the painting itself happens later. With a
// `scroll` bitmap the pixels still in view are copied over and only the new strips are marked.
void CZRView::Draw(const TRect& rect, CBitmap* scroll, int32_t windowTop) {
    CScopeEntry scope(" :: View ");
    TRect n = rect;
    if (!(n == m_View)) {
        static const int32_t kAlign[4] = {0, -1, 2, 1};
        // Rounds left to a multiple of 4 with the width kept: 101 goes to 100, 102 and 103 to 104.
        // The clamp below comes later and may move it off again.
        const int32_t shift = kAlign[n.left & 3];
        n.left += shift;
        n.right += shift;
    }
    const TRect o = m_View;
    UpdateBoundsIfUnknown();
    ShiftIntoBounds(&n);
    const TRect overlap{std::max(o.left, n.left), std::max(o.top, n.top), std::min(o.right, n.right), std::min(o.bottom, n.bottom)};
    // The parts of the new rectangle the old one did not cover: left, top, right, bottom. Those on
    // sides the view did not move towards come out empty, and MarkRect skips them.
    const TRect strips[4] = {
        {n.left, std::max(n.top, o.top), std::min(o.left - 1, n.right), std::min(n.bottom, o.bottom)},
        {n.left, n.top, n.right, std::min(n.bottom, o.top - 1)},
        {std::max(o.right + 1, n.left), std::max(n.top, o.top), n.right, std::min(n.bottom, o.bottom)},
        {n.left, std::max(n.top, o.bottom + 1), n.right, n.bottom},
    };

    // Pending damage survives the move; too much of it becomes the old rectangle.
    std::vector<TRect> pending(kMaxPendingRects);
    // Must come before m_View changes, because the cells are counted from the old corner. The
    // rectangles come out in view coordinates and are marked again in the new grid.
    int32_t count = CollectDirtyRects(pending.data(), kMaxPendingRects);
    if (count == kMaxPendingRects) {
        pending[0] = o;
        count = 1;
    }
    m_View = n;
    m_Moved = 1;
    std::memset(m_Rows, 0, sizeof m_Rows);
    m_Dirty = 0;
    for (int32_t i = count - 1; i >= 0; --i) MarkRect(pending[static_cast<size_t>(i)]);

    if (m_Background) m_Background->SetViewRect(n);

    if (scroll && !IsEmpty(overlap)) {
        // The source is measured from the old corner and the target from the new one. Moving 16 to
        // the right copies from x = 16 to x = 0; `windowTop` shifts both by the view's place in
        // the bitmap.
        CopyBitmapBlock(scroll, std::max(0, overlap.left - o.left), std::max(0, overlap.top - o.top) + windowTop,
                        std::max(0, overlap.left - n.left), std::max(0, overlap.top - n.top) + windowTop,
                        overlap.right - overlap.left + 1, overlap.bottom - overlap.top + 1);
        for (const TRect& s : strips) MarkRect(s);
    } else {
        MarkRect(n);
    }
    DropVisiblesOutside(n);
    // Only the decorations that came into view get a drawable; those that stayed keep theirs.
    if (CZRMap* map = GetCurrentMap(); map && !(n == o)) CreateDecorVisiblesInRect(*map, ScreenRectToMapRect(SearchRect()), o);
}

// Wider than the view because drawables reach beyond their own point. The margin is largest at the
// bottom, since height lifts things up the view.
TRect CZRView::SearchRect() const {
    const TRect& v = m_View;
    TRect r{v.left - 512, v.top - 512, v.right + 512, v.bottom + 767};
    RectClip(&r, m_Bounds);
    return r;
}

// Owners are gathered before any is deleted, as a delete unlinks and would break the walk. An
// owner with several links must be listed once, or it would be deleted twice.
void CZRView::DeleteEntityVisibles() {
    std::vector<CZRVisible*> owners;
    for (const TZBinHead& head : m_BinHeads)
        for (CZRZBinLink* l = head.first; l; l = l->next)
            if (l->owner && dynamic_cast<CZRVisibleEntity*>(l->owner) &&
                std::find(owners.begin(), owners.end(), l->owner) == owners.end())
                owners.push_back(l->owner);
    for (CZRVisible* v : owners) delete v;  // each unlinks all its links
}

void CZRView::DropVisiblesOutside(const TRect& n) {
    std::vector<CZRVisible*> owners;
    // Only layer 0 links count, so a drawable may have no more than one of those; a second would
    // list it twice for deletion.
    for (const TZBinHead& head : m_BinHeads)
        for (CZRZBinLink* l = head.first; l; l = l->next)
            if (l->layer == 0 && l->owner) owners.push_back(l->owner);
    for (CZRVisible* v : owners) {
        // A drawable whose UpdateViewCell returns false is kept wherever it is.
        if (!v->UpdateViewCell()) continue;
        const TRect& a = v->GetVisArea();
        if (a.right < n.left || a.left > n.right || a.bottom < n.top || a.top > n.bottom) delete v;
    }
}

void CZRView::CenterAt(int32_t x, int32_t y, CBitmap* scroll, int32_t windowTop) {
    TRect v = m_View;
    const int32_t cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2;
    v.left += x - cx, v.right += x - cx, v.top += y - cy, v.bottom += y - cy;
    UpdateBoundsIfUnknown();
    // Clamped here already so that, at the map's edge, the rectangle can equal the current one;
    // Draw then leaves out its alignment and the view does not creep.
    ShiftIntoBounds(&v);
    Draw(v, scroll, windowTop);
}

void CZRView::RedrawZoomMap() {
    CZRZoomMap* zoom = GetZoomMap();
    if (!zoom || !zoom->IsShown()) return;
    zoom->Rebuild();
    zoom->Invalidate(nullptr, 1);
}

void CZRView::CentreOnMapPoint(TPoint p) {
    const TPoint v = MapToViewPoint(p.x, p.y);
    CenterAt(v.x, v.y);
}

void CZRView::RedrawAll() {
    if (m_Background) m_Background->RedrawAll();
    MarkRect(m_View);
}

// Coordinates.

// Heights can keep rows from ever passing a line (a slope as steep as the projection): the
// searches give up after this many rows and answer where they stopped.
constexpr int32_t kMaxRowSteps = 1 << 14;

TPoint CZRView::ScreenToMap(int32_t x, int32_t y) {
    // In 64 bits, and held to rows whose line (row x 181) still fits 32 bits with the steps below:
    // a rectangle far off the map (a "whole world" query) must not overflow.
    constexpr int64_t kFarRow = int64_t{1} << 23;
    const int64_t guess = std::clamp<int64_t>((static_cast<int64_t>(y) * 362) >> 8, -kFarRow, kFarRow);
    int32_t row = static_cast<int32_t>(guess) & ~31;
    int32_t previous = -10000, d = 0;
    for (int32_t steps = 0;; ++steps) {
        d = RowLine(x, row);
        if (y < d) break;
        if (steps == kMaxRowSteps) return TPoint{x, row};
        previous = d;
        row += 32;
    }
    // The first row tried was already past y, so the row before it is still needed for the
    // interpolation.
    if (previous == -10000) previous = RowLine(x, row - 32);
    // Two rows on the same line would divide by zero below.
    if (d == previous) return TPoint{x, row};
    return TPoint{x, row + static_cast<int32_t>((static_cast<int64_t>(y) - previous) * 32 / (static_cast<int64_t>(d) - previous)) - 32};
}

// Searches up and then down from `startY`, not from a flat-ground guess. Where hills put several
// rows on one line, the answer is therefore one near the start.
TPoint CZRView::ScreenToMapNear(int32_t x, int32_t y, int32_t startY) {
    int32_t row = startY & ~31;
    for (int32_t steps = 0; RowLine(x, row) > y && steps < kMaxRowSteps; ++steps) row -= 32;
    for (int32_t steps = 0; RowLine(x, row + 32) <= y && steps < kMaxRowSteps; ++steps) row += 32;
    const int32_t previous = RowLine(x, row), d = RowLine(x, row + 32);
    if (d == previous) return TPoint{x, row + 32};
    return TPoint{x, row + ((y - previous) * 32) / (d - previous)};
}

// Heights can differ between the two corners of an edge, so the top takes the smaller row and the
// bottom the larger, and the result covers both.
TRect CZRView::ScreenRectToMap(const TRect& r) {
    const TPoint tl = ScreenToMap(r.left, r.top), tr = ScreenToMap(r.right, r.top);
    const TPoint bl = ScreenToMap(r.left, r.bottom), br = ScreenToMap(r.right, r.bottom);
    return TRect{r.left, std::min(tl.y, tr.y), r.right, std::max(bl.y, br.y)};
}

TRect CZRView::ScreenRectToMapRect(const TRect& r) const {
    TRect m = ScreenRectToMap(r);
    TRect map;
    const IViewTerrain* t = GetViewTerrain();
    if (t && t->GetMapBounds(&map)) {
        // The view's bounds stop short of the map's last rows. A rectangle touching them is
        // stretched to the map's edge, or objects there would be missed.
        if (r.bottom >= m_Bounds.bottom) m.bottom = map.bottom;
        else if (r.top <= m_Bounds.top) m.top = map.top;
    }
    return m;
}

// Picking.

CZRMapObj* CZRView::GetObjectAt(TPoint p, TZRPickFilter filter, void* user) const {
    // Picks in two ways during one walk: the object whose drawable is hit at the point, and the
    // nearest unit whose radius holds the map point. The second makes small units easier to catch.
    // The walk covers 512 pixels around the point.
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    TRect search{p.x - 512, p.y - 512, p.x + 511, p.y + 511};
    RectClip(&search, m_Bounds);
    const TRect area = ScreenRectToMapRect(search);
    const TPoint mapPoint = ScreenToMap(p.x, p.y);
    const int32_t local = GetWorld().State().localPlayer;
    // Without a valid local player no sight bits are set, so hidden objects cannot be picked.
    const uint32_t seeFlags = local >= 0 && local < kPlayerCount ? GetWorld().State().players[local].sightMask : 0;

    CZRMapObj* hit = nullptr;
    int32_t bestDepth = 0, bestY = 0, bestX = 0;
    CZRMapObj* unit = nullptr;
    int64_t nearest = 200000000;
    auto visit = [&](TPoint at) {
        map->WalkSlots(TRectWalkShape{area}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & seeFlags & 0xFFFFu)) return false;
            auto* drawable = o->GetDrawable() ? ZrCast<CZRVisibleEntity>(o->GetDrawable()) : nullptr;
            if (!drawable || (filter && !filter(o, user))) return false;
            int32_t depth = 0;
            if (drawable->HitTest(at, &depth)) {
                const TPoint pos = o->GetPos();
                // The greatest depth wins, then the larger y, then the larger x, whatever order
                // the walk visits them in.
                if (depth > bestDepth || (depth == bestDepth && (pos.y > bestY || (pos.y == bestY && pos.x > bestX)))) {
                    hit = o;
                    bestDepth = depth, bestY = pos.y, bestX = pos.x;
                    nearest = 200000000;
                }
            }
            if (o->IsKindOf(CZRUnit::s_ClassName) && o->GetScriptClass()) {
                const int64_t dx = o->GetPos().x - mapPoint.x, dy = o->GetPos().y - mapPoint.y;
                const int64_t d2 = dx * dx + dy * dy;
                const int64_t r = o->GetScriptClass()->m_radius;
                // Squares are compared in 64 bits, so no root is needed and far objects cannot
                // overflow. A radius of 30 accepts distances below 900 squared.
                if (d2 < r * r && d2 < nearest) {
                    nearest = d2;
                    unit = o;
                }
            }
            return false;
        });
    };
    visit(p);
    // Points 10 pixels away, tried only while nothing is found. Just the HitTest uses the moved
    // point; unit distances are still measured from the original one.
    static const TPoint kRetry[8] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}, {10, 10}, {-10, -10}, {-10, 10}, {10, -10}};
    for (int i = 0; i < 8 && !hit && !unit; ++i) {
        visit(TPoint{std::clamp(p.x + kRetry[i].x, 0, std::max(m_View.right, 0)),
                     std::clamp(p.y + kRetry[i].y, 0, std::max(m_View.bottom, 0))});
    }
    // With both found, the one further down the map, which stands in front, is taken; the unit
    // wins a tie.
    if (hit && unit) return unit->GetPos().y >= hit->GetPos().y ? unit : hit;
    return hit ? hit : unit;
}

// Merging.

namespace {
int64_t Area(const TRect& r) { return int64_t{r.right - r.left + 1} * (r.bottom - r.top + 1); }
}  // namespace

// One pass over neighbours in the list, working in place. A merged rectangle moves on into the
// next slot and can grow further; kept ones go to the front, where `kept` stays behind the reading
// position.
int32_t MergeDirtyRects(TRect* rects, int32_t count) {
    if (count < 2) return count;
    int32_t kept = 0;
    for (int32_t i = 1; i < count; ++i) {
        const TRect q = rects[i - 1], p = rects[i];
        TRect u;
        if (IsEmpty(q)) u = p;
        else if (IsEmpty(p)) u = q;
        else u = TRect{std::min(q.left, p.left), std::min(q.top, p.top), std::max(q.right, p.right), std::max(q.bottom, p.bottom)};
        // The extra pixels a merge would repaint. Two 16 x 16 rectangles with a gap of 16 between
        // them make a union of 768, less 512, so 256: under 0x1500 (5376), and they are merged.
        const uint32_t waste = static_cast<uint32_t>(Area(u) - Area(q) - Area(p));
        if (waste < 0x1500u) rects[i] = u;
        else rects[kept++] = q;
    }
    rects[kept++] = rects[count - 1];
    return kept;
}
