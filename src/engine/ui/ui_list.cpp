/*
 * Lays out a scrolling list of items in lines, draws them and turns mouse, key and scroll bar
 * input into focus, hot and selection changes that are reported to the target. A new count,
 * rectangle or style goes through SetItemCount, which works out the items per line and calls
 * LayoutItems. That call fills m_First, m_Visible and m_Rects, and drawing, hit testing and
 * invalidation then read only these. The list box on top keeps the items in one array and leaves
 * measuring and drawing to a pair of functions, which must use the same gaps and fonts. An index
 * of -1 stands for no item, or in some calls for the whole list.
 */
#include "engine/ui/ui_list.h"

#include "engine/core/memory.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_bitmap.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/window_system.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_scroll.h"

#include <algorithm>
#include <cstring>
#include <vector>

ZR_IMPLEMENT_CLASS(CUISList, CUIListBase, "CUISList")

namespace ui_list_detail {

const TStyleWord kListWords[] = {
    {"SINGLE", LS_SINGLE},         {"ROWS", LS_ROWS},           {"MULTISEL", LS_MULTISEL},
    {"FIXED", LS_FIXED},           {"TIGHTSCROLL", LS_TIGHTSCROLL}, {"PARTIALITEM", LS_PARTIALITEM},
    {"NOFOCUS", LS_NOFOCUS},       {"ICONONLY", LS_ICONONLY},   {"TEXTONLY", LS_TEXTONLY},
    {"AUTOCALC", LS_AUTOCALC},     {"SELIMAGE", LS_SELIMAGE},   {"ICONSONTOP", LS_ICONSONTOP},
};

// Rectangles include their right and bottom edges, hence the + 1: left 0 and right 199 give 200.
int32_t Width(const TRect16& r) { return int32_t{r.right} - r.left + 1; }
int32_t Height(const TRect16& r) { return int32_t{r.bottom} - r.top + 1; }
// A rectangle with right equal to left is still one pixel wide; it is empty only when an edge
// passes its opposite, as when a measured height of 0 puts bottom at top - 1.
bool Empty(const TRect16& r) { return r.right < r.left || r.bottom < r.top; }

}  // namespace ui_list_detail

// The count comes from the array itself, so a new word needs only its own entry.
const TStyleTable kListStyleTable{ui_list_detail::kListWords,
                                  static_cast<uint32_t>(std::size(ui_list_detail::kListWords))};

// Only stores the cell size. No item is placed until SetItemCount runs, which happens through
// EV_STORELAYOUT, SetRect, SetStyle or a change of the items.
CUIListBase::CUIListBase(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                         int16_t itemWidth, int16_t itemHeight, TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback), m_ItemWidth(itemWidth), m_ItemHeight(itemHeight) {}

CUIListBase::~CUIListBase() {
    // Runs before the rectangles are freed, so the callback still finds a complete list.
    RunDestroyCallback();
    GetMemoryManager()->Free(m_Rects);
}

// Answers false while the list has no desktop or window system, so input is then treated as if the
// key were up.
bool CUIListBase::CtrlHeld() const {
    return m_Desktop && m_Desktop->WindowSystem() && m_Desktop->WindowSystem()->IsKeyDown(kVirtualKeyCtrl);
}

// Keeps the colour only; turning it into a pixel value needs a device context, so WS_COLORUPDATE
// leaves that to the next opaque Draw.
void CUIListBase::SetBackground(const TColor& colour) {
    m_Background = colour;
    ModifyStyle(WS_COLORUPDATE, 0, 1);
}

void CUIListBase::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    CUIControl::SetRect(rect, invalidate, moveChildren);
    // With LS_SINGLE the one item in a line takes the full width less the gap: a list 200 wide
    // with a gap of 4 gets items of 196. This must precede SetItemCount, which lays out with the
    // new width.
    if (GetStyle() & LS_SINGLE) m_ItemWidth = static_cast<int16_t>(ui_list_detail::Width(m_Rect) - m_HGap);
    SetItemCount(m_Count, 1);
}

void CUIListBase::SetStyle(uint32_t style, int redraw) {
    CUIControl::SetStyle(style, redraw);
    // Several style bits decide the items per line and the direction of the lines, so the old
    // layout cannot be kept.
    SetItemCount(m_Count, 1);
}

// Highest first item the bar may reach. The result can be below zero for short or empty lists, so
// callers that clamp to it must allow for that.
int32_t CUIListBase::ScrollMaximum() const {
    const uint32_t style = GetStyle();
    const int32_t perLine = m_PerLine;
    int32_t page = perLine;
    // Only with LS_FIXED are all lines taken to be equally large, so that the lines per page
    // follow from the cell size; otherwise a page counts as one line.
    if (style & LS_FIXED) {
        const int32_t across = (style & LS_ROWS) ? ui_list_detail::Height(m_Rect) / std::max(1, m_ItemHeight + m_VGap)
                                                 : ui_list_detail::Width(m_Rect) / std::max(1, m_ItemWidth + m_HGap);
        page = std::max(1, across) * perLine;
    }
    const int64_t count = m_Count;
    if (HasStyle(LS_TIGHTSCROLL)) {
        return static_cast<int32_t>(count - page + (perLine == 1 ? 0 : count % perLine + 1));
    }
    // Without LS_TIGHTSCROLL the last item may be scrolled up to the start of the list.
    return static_cast<int32_t>(count - 1);
}

// The page is computed as in ScrollMaximum and the two must stay in step, or the bar's page and
// its maximum no longer fit together. The bar's step is one whole line.
void CUIListBase::UpdateBarRange(int redraw) {
    if (!m_Bar) return;
    int32_t page = m_PerLine;
    if (GetStyle() & LS_FIXED) {
        const int32_t across = (GetStyle() & LS_ROWS) ? ui_list_detail::Height(m_Rect) / std::max(1, m_ItemHeight + m_VGap)
                                                      : ui_list_detail::Width(m_Rect) / std::max(1, m_ItemWidth + m_HGap);
        page = std::max(1, across) * m_PerLine;
    }
    m_Bar->SetRange(0, ScrollMaximum(), page, m_PerLine, redraw);
}

// Every change of count, size or style ends here. It updates the items per line first, since both
// the bar range and the layout divide by it, then drops indices past the end, then lays out again
// from the old first item. The dropped indices send no notification.
void CUIListBase::SetItemCount(uint32_t count, int redraw) {
    using namespace ui_list_detail;
    m_Count = count;
    const uint32_t style = GetStyle();
    int32_t perLine = 1;
    if (!(style & LS_SINGLE)) {
        // A list 200 wide with cells of 60 and a gap of 4 holds 200 / 64 = 3 per line. The inner
        // max guards against division by zero when cell and gap add up to nothing.
        if (style & LS_ROWS) perLine = Width(m_Rect) / std::max(1, m_ItemWidth + m_HGap);
        else perLine = Height(m_Rect) / std::max(1, m_ItemHeight + m_VGap);
    }
    // Never below 1, because LayoutItems takes a remainder by it, and never above what its 16 bits
    // hold.
    m_PerLine = static_cast<int16_t>(std::clamp(perLine, 1, 0x7FFF));
    UpdateBarRange(redraw);
    const auto gone = [count](int32_t i) { return i >= 0 && static_cast<uint32_t>(i) >= count; };
    if (gone(m_Focus)) m_Focus = -1;
    if (gone(m_Hot)) m_Hot = -1;
    if (gone(m_Selected)) m_Selected = -1;
    const int32_t old = m_First;
    // Marks the layout as void. If LayoutItems gives up early, on an empty rectangle for instance,
    // m_First stays -1 and Draw, InvalidateItem and GetItemRect use no stale rectangles.
    m_First = -1;
    LayoutItems(old, 1, redraw, 1);
}

// Places items line by line from the one asked for until the list is full. Rectangles are relative
// to the list's top left corner, so moving the origin is enough to draw them. In rows only the
// measured height counts, in columns only the measured width; the other size comes from the cell.
ErrName CUIListBase::LayoutItems(int32_t first, int notify, int redrawBar, int updateBar) {
    using namespace ui_list_detail;
    if (m_ItemWidth <= 0 || m_ItemHeight <= 0 || Empty(m_Rect)) return nullptr;
    const uint32_t style = GetStyle();
    const bool rows = (style & LS_ROWS) != 0;
    const int32_t extent = rows ? Height(m_Rect) : Width(m_Rect);
    const int32_t gap = rows ? m_VGap : m_HGap;
    const int32_t cell = rows ? m_ItemHeight : m_ItemWidth;
    // A line is never smaller than a cell, so this many lines is enough, the last one perhaps
    // partly visible: an extent of 50 with steps of 20 gives 3.
    const int32_t lines = extent / std::max(1, cell + gap) + 1;
    const uint32_t capacity = static_cast<uint32_t>(lines) * static_cast<uint32_t>(m_PerLine);
    if (capacity != m_RectCapacity) {
        void* grown = GetMemoryManager()->Realloc(m_Rects, sizeof(TRect16) * capacity);
        // m_Rects and m_RectCapacity are still the old pair here, so a failed allocation leaves
        // them consistent.
        if (!grown) return ERR_ALLOCFAIL;
        m_Rects = static_cast<TRect16*>(grown);
        m_RectCapacity = capacity;
    }
    const int64_t last = static_cast<int64_t>(m_Count) - 1;
    // An index outside the list is pulled to its nearest end; for an empty list the start is 0 and
    // the loop below places nothing.
    int64_t start = std::clamp<int64_t>(first, 0, std::max<int64_t>(last, 0));
    // A layout begins at the start of a line, so with 3 per line a request for item 7 starts at 6.
    // Callers must read m_First afterwards rather than rely on what they passed.
    start -= start % m_PerLine;
    m_First = static_cast<int32_t>(start);
    m_Visible = 0;

    int32_t offset = 0;
    int64_t index = start;
    for (int32_t line = 0; index < static_cast<int64_t>(m_Count); ++line) {
        // The last line may be short: with 10 items and 3 per line, the line that starts at 9
        // holds one.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(m_PerLine, static_cast<int64_t>(m_Count) - index));
        // Keeps the writes below inside m_Rects, whatever the sizes of the lines.
        if (static_cast<uint32_t>(m_Visible + n) > m_RectCapacity) break;
        TRect16* rects = m_Rects + m_Visible;
        int32_t lineSize = cell;
        for (int32_t i = 0; i < n; ++i) {
            int32_t w = m_ItemWidth, h = m_ItemHeight;
            // The size starts out as the cell size, so a list that measures nothing gets plain
            // cells.
            GetItemSize(static_cast<int32_t>(index + i), &w, &h);
            TRect16& r = rects[i];
            if (rows) {
                r.left = static_cast<int16_t>(m_HGap / 2 + i * (m_ItemWidth + m_HGap));
                r.right = static_cast<int16_t>(r.left + m_ItemWidth - 1);
                r.top = static_cast<int16_t>(offset + m_VGap / 2);
                r.bottom = static_cast<int16_t>(r.top + h - 1);
                // The tallest item sets where the next line starts; the cell size is the minimum.
                lineSize = std::max(lineSize, h);
            } else {
                // A cell taller than the column's cells cannot be placed: the layout ends here,
                // with the lines before it.
                if (h > m_ItemHeight) return nullptr;
                r.top = static_cast<int16_t>(m_VGap / 2 + i * (m_ItemHeight + m_VGap));
                r.bottom = static_cast<int16_t>(r.top + m_ItemHeight - 1);
                r.left = static_cast<int16_t>(offset + m_HGap / 2);
                r.right = static_cast<int16_t>(r.left + w - 1);
                lineSize = std::max(lineSize, w);
            }
        }
        // Stretches every item to the largest of its line: heights 18 and 30 side by side both
        // become 30. This has to wait until the whole line is measured.
        if (style & LS_EVENLINE) {
            for (int32_t i = 0; i < n; ++i) {
                if (rows) rects[i].bottom = static_cast<int16_t>(rects[i].top + lineSize - 1);
                else rects[i].right = static_cast<int16_t>(rects[i].left + lineSize - 1);
            }
        }
        // The first line is taken even if it is larger than the list, so an oversized item can
        // still be seen. For an extent of 50 and lines of 18 with a gap of 2, the line at 40 is
        // refused because 60 passes 50, but LS_PARTIALITEM accepts it because it begins inside.
        if (line > 0) {
            if (style & LS_PARTIALITEM) {
                if (offset > extent) break;
            } else if (offset + lineSize + gap > extent) {
                break;
            }
        }
        offset += lineSize + gap;
        // Only now does the line count. The rectangles of a refused line are already written but
        // lie beyond m_Visible, where nobody reads them.
        m_Visible += n;
        index += n;
    }

    Invalidate(nullptr, 0);
    if (notify) Notify(m_TargetId, LN_LAYOUT, 0, 0, 0);
    if (updateBar && m_Bar) {
        UpdateBarRange(redrawBar);
        // The bar gets the rounded start, not the requested one, so that it matches what is shown.
        m_Bar->SetPos(m_First, redrawBar);
    }
    return nullptr;
}

void CUIListBase::Draw(CDC* dc, const TRect16& clip) {
    if (!(GetStyle() & WS_TRANSPARENT)) {
        if (GetStyle() & WS_COLORUPDATE) {
            dc->ColorToPixel(&m_Background, &m_BackgroundPixel);
            // The pixel value stays valid for later drawings until SetBackground sets the bit
            // again.
            m_Style &= ~uint32_t{WS_COLORUPDATE};
        }
        dc->FillRect(m_Rect, m_BackgroundPixel);
    }
    if (m_First < 0) return;
    // Read before the origin moves and put back after it has returned, so both uses of the clip
    // share the same coordinates.
    const TRect16 oldClip = dc->GetClipRect();
    dc->OffsetOrigin(m_Rect.left, m_Rect.top);
    const TRect16 local = OffsetRect16(clip, -m_Rect.left, -m_Rect.top);
    for (int32_t i = 0; i < m_Visible; ++i) {
        // Limits each item to its own rectangle, so long text cannot run into its neighbours, and
        // skips items outside the part being redrawn.
        const TRect16 itemClip = IntersectRect16(m_Rects[i], local);
        if (ui_list_detail::Empty(itemClip)) continue;
        dc->SetClipRect(itemClip);
        DrawItem(m_First + i, dc, m_Rects[i]);
    }
    dc->OffsetOrigin(-m_Rect.left, -m_Rect.top);
    dc->SetClipRect(oldClip);
}

void CUIListBase::EnsureVisible(int32_t index, int notify, int redrawBar) {
    // An item that is already laid out leaves the scroll position as it is, so moving the focus
    // within the view does not scroll.
    if (index >= m_First && index < m_First + m_Visible) return;
    int32_t first = index;
    // Lines of equal size allow counting back from the item: with one per line and 5 shown from 0,
    // item 7 gives a start of 3 and comes last. Otherwise the sizes above it are unknown and the
    // item's line goes to the start.
    if ((GetStyle() & LS_FIXED) && m_First >= 0 && index >= m_First + m_Visible) first = index - m_Visible + 1;
    LayoutItems(first, notify, redrawBar, 1);
}

// Redraws the whole list for -1. An item that is not laid out gives ERR_OUTOFRANGE, which the
// callers here ignore, since such an item has nothing on the screen.
ErrName CUIListBase::InvalidateItem(int32_t index) {
    if (index == -1) {
        Invalidate(nullptr, 0);
        return nullptr;
    }
    if (m_First < 0 || index < m_First || index >= m_First + m_Visible) return ERR_OUTOFRANGE;
    const TRect16 r = OffsetRect16(m_Rects[index - m_First], m_Rect.left, m_Rect.top);
    Invalidate(&r, 0);
    return nullptr;
}

// The result is in the same coordinates as the list's own rectangle, not relative to the list. On
// failure `out` is left untouched.
ErrName CUIListBase::GetItemRect(int32_t index, TRect16* out) const {
    if (m_First < 0 || index < m_First || index >= m_First + m_Visible) return ERR_OUTOFRANGE;
    *out = OffsetRect16(m_Rects[index - m_First], m_Rect.left, m_Rect.top);
    return nullptr;
}

int32_t CUIListBase::ItemFromPoint(TPoint16 point, int32_t* nearest) {
    const int32_t x = int32_t{point.x} - m_Rect.left, y = int32_t{point.y} - m_Rect.top;
    int32_t hit = -1, best = 32000, bestItem = -1;
    for (int32_t i = 0; i < m_Visible && m_First >= 0; ++i) {
        const TRect16& r = m_Rects[i];
        // Edges belong to the item, while a point in a gap between items hits nothing and yields
        // -1.
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) hit = m_First + i;
        if (nearest) {
            const int32_t dx = std::min(std::abs(x - r.left), std::abs(x - r.right));
            const int32_t dy = std::min(std::abs(y - r.top), std::abs(y - r.bottom));
            const int32_t d = std::max(dx, dy);
            if (d <= best) {
                best = d;
                bestItem = m_First + i;
            }
        }
    }
    if (nearest) *nearest = bestItem;
    return hit;
}

// Any index outside the list means no focus. An unchanged index returns before the notification,
// so the target hears of real changes only.
void CUIListBase::SetFocusItem(int32_t index, int notify, int redraw) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_Count) index = -1;
    if (index == m_Focus) return;
    const int32_t old = m_Focus;
    m_Focus = index;
    if (redraw) {
        if (old >= 0) InvalidateItem(old);
        if (index >= 0) InvalidateItem(index);
    }
    if (notify) Notify(m_TargetId, LN_FOCUSCHANGED, index, 0, 0);
}

// OnMouse calls this for each mouse event, so the early return on an unchanged item is what keeps
// mouse moves from causing redraws and notifications.
void CUIListBase::SetHotItem(int32_t index, int notify, int redraw) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_Count) index = -1;
    if (index == m_Hot) return;
    const int32_t old = m_Hot;
    m_Hot = index;
    if (redraw) {
        if (old >= 0) InvalidateItem(old);
        if (index >= 0) InvalidateItem(index);
    }
    if (notify) Notify(m_TargetId, LN_HOTCHANGED, index, 0, 0);
}

// Keeps a single selected index. Selecting an index outside the list leaves the old selection, and
// deselecting has an effect only for the selected item or -1. The return value repeats the request
// and does not tell whether anything changed.
int CUIListBase::SelectItem(int32_t index, int select, int notify, int redraw) {
    if (select) {
        if (index >= 0 && static_cast<uint32_t>(index) < m_Count) m_Selected = index;
    } else if (index == -1 || index == m_Selected) {
        m_Selected = -1;
    }
    if (redraw) InvalidateItem(index);
    if (notify) Notify(m_TargetId, LN_SELCHANGED, 0, 0, 0);
    return select;
}

int32_t CUIListBase::GetFirstSelected() const {
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (IsSelected(static_cast<int32_t>(i))) return static_cast<int32_t>(i);
    }
    return -1;
}

void CUIListBase::SelectSingle(int32_t index, int notify, int redraw) {
    // Goes through all items, so an index outside the list deselects everything. With notify set,
    // LN_SELCHANGED is sent once per item: 10 items send 10.
    for (uint32_t i = 0; i < m_Count; ++i) SelectItem(static_cast<int32_t>(i), static_cast<int32_t>(i) == index, notify, redraw);
}

void CUIListBase::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    const uint32_t style = GetStyle();
    if (code == EV_FOCUSLOST) {
        // The focus mark belongs to the keyboard focus and goes with it; the selection stays.
        SetFocusItem(-1, 1, 1);
    } else if (code == EV_CHAR && keyLow == ' ') {
        if (m_Focus >= 0) {
            if (!(style & LS_MULTISEL)) SelectItem(-1, 0, 0, 0);
            SelectItem(m_Focus, 1, 1, 1);
        }
    } else if (code == EV_KEYDOWN && keyHigh >= 37 && keyHigh <= 40 && m_Count > 0) {
        const bool rows = (style & LS_ROWS) != 0;
        const bool horizontal = keyHigh == 37 || keyHigh == 39;
        const bool back = keyHigh == 37 || keyHigh == 38;
        // In rows the horizontal keys move along a line and the vertical ones across lines; in
        // columns it is the reverse.
        const bool along = rows == horizontal;
        // A single-item line has no neighbour along it, so those keys do nothing here and just
        // reach the base class.
        if (!(along && (style & LS_SINGLE))) {
            const int64_t step = along ? 1 : m_PerLine;
            // With 4 per line, focus 5 moves across lines to 9, or to 7 when there are only 8
            // items. The sum is formed in 64 bits so that it cannot overflow before the clamp.
            const int64_t target = std::clamp<int64_t>(int64_t{m_Focus} + (back ? -step : step), 0, int64_t{m_Count} - 1);
            const int32_t focus = static_cast<int32_t>(target);
            // At either end the clamp returns the current item, and then nothing is selected again
            // or notified.
            if (focus != m_Focus) {
                // Ctrl in an LS_MULTISEL list keeps what is selected and adds the new item; in
                // other cases the old selection is cleared before the new item is set.
                if (!((style & LS_MULTISEL) && CtrlHeld())) SelectItem(-1, 0, 0, 1);
                SetFocusItem(focus, 1, 1);
                SelectItem(focus, 1, 1, 1);
                EnsureVisible(focus, 1, 1);
            }
        }
    }
    CUIControl::OnKey(code, keyHigh, keyLow);
}

void CUIListBase::OnMouse(uint32_t code, TPoint16 point) {
    const int32_t item = ItemFromPoint(point, nullptr);
    SetHotItem(code == MN_LEAVE ? -1 : item, 1, 1);
    // A double click on an item that is not selected is handled as a plain click, so LN_DBLCLICKED
    // is sent only for an item that was selected already.
    if (item >= 0 && (code == EV_LBUTTONDOWN || (code == EV_LBUTTONDBL && !IsSelected(item)))) {
        SetFocusItem(item, 1, 1);
        // The clearing notifies too, so one click can send LN_SELCHANGED twice, the first time
        // with the old selection gone and the new one not yet made.
        if (!((GetStyle() & LS_MULTISEL) && CtrlHeld())) SelectItem(-1, 0, 1, 1);
        SelectItem(item, 1, 1, 1);
        Notify(m_TargetId, LN_CLICKED, item, 0, 0);
        if (!(GetStyle() & LS_NOFOCUS) && m_Desktop) m_Desktop->SetFocus(this);
    } else if (item >= 0 && code == EV_LBUTTONDBL) {
        Notify(m_TargetId, LN_DBLCLICKED, item, 0, 0);
    }
    CUIControl::OnMouse(code, point);
}

intptr_t CUIListBase::OnEvent(TEvent* event) {
    switch (event->code) {
    case EV_STORELAYOUT:
        if (m_ScrollId != 0) {
            auto* control = reinterpret_cast<CUIControl*>(Notify(m_ScrollId, EV_ISCONTROL, 0, 0, kNotifySend));
            // The reply counts only if the control carries the wanted id; a control of another
            // type leaves m_Bar null, and the list then works without a bar.
            if (control && control->GetId() == m_ScrollId) m_Bar = dynamic_cast<CUIScroll*>(control);
        }
        if (m_Bar) m_Bar->ModifyStyle(SBS_AUTOMOVE, 0, 0);
        if (m_First >= 0 && static_cast<uint32_t>(m_First) >= m_Count) m_First = 0;
        // Lays out again with the rectangle and bar as they are now, even though the count is the
        // same.
        SetItemCount(m_Count, 1);
        break;
    case EV_WHEEL:
        if (m_Bar) {
            const int64_t first = int64_t{std::max(m_First, 0)} - event->p2;
            // The maximum is raised to 0 because std::clamp needs an upper bound that is not below
            // the lower one, and a short list can have a negative maximum.
            LayoutItems(static_cast<int32_t>(std::clamp<int64_t>(first, 0, std::max(0, m_Bar->Maximum()))), 1, 1, 1);
        }
        break;
    case SB_PAGE:
    case SB_STEP:
    case SB_DRAG:
    case SB_ENDSCROLL:
        // Several bars may send these events here; only the list's own may scroll it.
        if (m_Bar && event->sourceKind == EVS_WINDOW && event->source == static_cast<CWindow*>(m_Bar)) {
            // The position came from the bar, so it is not written back to it.
            LayoutItems(static_cast<int32_t>(event->p1), 1, 1, 0);
        }
        break;
    default:
        break;
    }
    return CUIControl::OnEvent(event);
}

// ---- the list box ----

CUISList::CUISList(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                   int16_t itemWidth, int16_t itemHeight, TControlDestroyCallback destroyCallback)
    : CUIListBase(parent, rect, style, id, targetId, itemWidth, itemHeight, destroyCallback),
      m_DrawItem(ListDrawDefault), m_MeasureItem(ListMeasureDefault) {
    // A nonzero `reserved` marks a background as not given; Draw turns it into kNoPixel. SetColors
    // replaces the mark together with the colour.
    for (TColor& c : m_BackColors) c = TColor{255, 255, 255, 1};
}

CUISList::~CUISList() {
    // Must come before the items are freed, so that the callback can still read them.
    RunDestroyCallback();
    // Without a free function the texts and images are left to whoever supplied them; only the
    // array is released.
    if (m_FreeItem) {
        for (uint32_t i = 0; i < m_Count; ++i) m_FreeItem(this, &m_Items[i]);
    }
    GetMemoryManager()->Free(m_Items);
}

// The combination adds 4 for selected, 2 for hot and 1 for focused, as Combination does, so 5 sets
// the colours of a selected item with the focus. Higher bits are cut off: 9 sets the same colours
// as 1.
void CUISList::SetColors(int combination, const TColor& text, const TColor& background) {
    m_TextColors[combination & 7] = text;
    m_BackColors[combination & 7] = background;
    ModifyStyle(WS_COLORUPDATE, 0, 1);
}

int CUISList::Combination(int32_t index) const {
    return (IsSelected(index) ? 4 : 0) + (index == m_Hot ? 2 : 0) + (index == m_Focus ? 1 : 0);
}

void CUISList::Draw(CDC* dc, const TRect16& clip) {
    // Has to run before the base Draw, which clears WS_COLORUPDATE when the list is opaque;
    // afterwards the item colours would miss their conversion.
    if (GetStyle() & WS_COLORUPDATE) {
        for (int i = 0; i < 8; ++i) {
            dc->ColorToPixel(&m_TextColors[i], &m_TextPixels[i]);
            if (m_BackColors[i].reserved != 0) m_BackPixels[i] = kNoPixel;
            else dc->ColorToPixel(&m_BackColors[i], &m_BackPixels[i]);
        }
    }
    CUIListBase::Draw(dc, clip);
}

void CUISList::DrawItem(int32_t index, CDC* dc, const TRect16& rect) {
    if (m_DrawItem && Item(index)) m_DrawItem(this, index, dc, rect);
}

// Leaves both sizes as the caller set them when there is no measure function or no item, and
// LayoutItems then uses the cell size.
void CUISList::GetItemSize(int32_t index, int32_t* width, int32_t* height) {
    if (m_MeasureItem && Item(index)) m_MeasureItem(this, index, width, height);
}

bool CUISList::IsSelected(int32_t index) const {
    const TListItem* item = Item(index);
    return item && (item->flags & LIF_SELECTED);
}

// Selecting an item does not deselect others, even without LS_MULTISEL; callers clear with -1
// first, as OnKey and OnMouse do. Selecting -1 with LS_MULTISEL marks all items and leaves
// m_Selected as it was.
int CUISList::SelectItem(int32_t index, int select, int notify, int redraw) {
    if (select) {
        if (index == -1 && (GetStyle() & LS_MULTISEL)) {
            for (uint32_t i = 0; i < m_Count; ++i) m_Items[i].flags |= LIF_SELECTED;
        } else if (TListItem* item = Item(index)) {
            m_Selected = index;
            item->flags |= LIF_SELECTED;
        }
    } else if (index == -1) {
        for (uint32_t i = 0; i < m_Count; ++i) {
            if (m_Items[i].flags & LIF_SELECTED) {
                m_Items[i].flags &= ~LIF_SELECTED;
                // Redrawn even when redraw is off, so a caller that clears quietly, as the space
                // key does, still removes the old highlight from the screen.
                InvalidateItem(static_cast<int32_t>(i));
            }
        }
        m_Selected = -1;
    } else if (TListItem* item = Item(index)) {
        if (item->flags & LIF_SELECTED) {
            item->flags &= ~LIF_SELECTED;
            InvalidateItem(index);
        }
        if (m_Selected == index) m_Selected = -1;
    }
    if (redraw) InvalidateItem(index);
    if (notify) Notify(m_TargetId, LN_SELCHANGED, 0, 0, 0);
    return select;
}

// Inserts before `index`; anything past the end appends. The array may move when it grows, so
// pointers to items must not be kept across this call. Adding many items is cheaper with relayout
// off, followed by one SetItemCount.
ErrName CUISList::AddItem(const char* text, CBitmap* image, uint32_t user1, uint32_t user2, uint32_t index, int relayout) {
    if (m_Count == m_Capacity) {
        const uint64_t capacity = uint64_t{m_Capacity} + kListGrowth;
        // Item indices are signed 32-bit numbers, so the array may not outgrow them.
        if (capacity > 0x7FFFFFFF) return ERR_ALLOCFAIL;
        void* grown = GetMemoryManager()->Realloc(m_Items, sizeof(TListItem) * capacity);
        if (!grown) return ERR_ALLOCFAIL;
        // The members change only after the allocation has succeeded; a failed call leaves the
        // list as it was.
        m_Items = static_cast<TListItem*>(grown);
        m_Capacity = static_cast<uint32_t>(capacity);
    }
    index = std::min(index, m_Count);
    std::memmove(&m_Items[index + 1], &m_Items[index], sizeof(TListItem) * (m_Count - index));
    TListItem& item = m_Items[index];
    // The slot still holds a copy of the item that was moved up; without this the new item would
    // inherit its flags and appear selected.
    item = TListItem{};
    item.text = const_cast<char*>(text);  // stored as given; the free function decides ownership
    item.image = image;
    item.user1 = user1;
    item.user2 = user2;
    ++m_Count;
    // The cell only grows: a width of 80 becomes 95 for an item measured at 95 and stays there
    // after that item is removed. In columns this matters because LayoutItems stops at an item
    // taller than the cell.
    if (GetStyle() & LS_AUTOCALC) {
        int32_t w = m_ItemWidth, h = m_ItemHeight;
        GetItemSize(static_cast<int32_t>(index), &w, &h);
        if (GetStyle() & LS_ROWS) m_ItemWidth = static_cast<int16_t>(std::max<int32_t>(m_ItemWidth, w));
        else m_ItemHeight = static_cast<int16_t>(std::max<int32_t>(m_ItemHeight, h));
    }
    if (relayout) {
        // Decides only whether the bar is redrawn; the layout is renewed either way. With items 0
        // to 4 shown, an insertion at 9 leaves the bar's redraw off.
        const bool beforeEnd = m_First < 0 || static_cast<int64_t>(index) < int64_t{m_First} + m_Visible;
        SetItemCount(m_Count, beforeEnd ? 1 : 0);
    }
    return nullptr;
}

// With relayout off, the rectangles and the focus, hot and selected indices still refer to the old
// count until SetItemCount is called.
void CUISList::RemoveItems(uint32_t index, uint32_t count, int relayout) {
    if (index >= m_Count) return;
    // Written as a subtraction so that a huge count, meant as everything from here on, cannot
    // overflow.
    count = std::min(count, m_Count - index);
    if (m_FreeItem) {
        // The free function must see the items before the move below overwrites them.
        for (uint32_t i = index; i < index + count; ++i) m_FreeItem(this, &m_Items[i]);
    }
    std::memmove(&m_Items[index], &m_Items[index + count], sizeof(TListItem) * (m_Count - index - count));
    m_Count -= count;
    if (relayout) SetItemCount(m_Count, 1);
}

// Returns null for a null text and also when memory runs out. The copy comes from the memory
// manager, so it pairs with FreeItemText as the list's free function.
char* StrDuplicate(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(GetMemoryManager()->Alloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Fits only texts allocated by the memory manager, such as those from StrDuplicate; a literal
// passed to AddItem must not end up here.
void FreeItemText(CUISList* /*list*/, TListItem* item) {
    GetMemoryManager()->Free(item->text);
    item->text = nullptr;
}

// ---- renderers ----

namespace ui_list_detail {

struct Icon {
    CBitmap* image = nullptr;
    int32_t width = 0, height = 0, sourceX = 0;
};

// LS_ICONONLY is what turns icons on, just as LS_TEXTONLY turns text on in ItemText, so a list
// that shows both needs both bits. Without an icon the sizes stay 0, and callers can add them
// without a check.
Icon ItemIcon(CUISList* list, int32_t index) {
    Icon icon;
    const TListItem* item = list->Item(index);
    if (!item || !item->image || !(list->GetStyle() & LS_ICONONLY)) return icon;
    icon.image = item->image;
    icon.width = item->image->Width();
    icon.height = item->image->Height();
    if (list->GetStyle() & LS_SELIMAGE) {
        // The bitmap holds two pictures side by side, the right one for selected items: 32 wide
        // gives icons of 16, and a selected item reads from column 16.
        icon.width /= 2;
        if (item->flags & LIF_SELECTED) icon.sourceX = icon.width;
    }
    return icon;
}

const char* ItemText(CUISList* list, int32_t index, bool haveFont) {
    const TListItem* item = list->Item(index);
    if (!item || !item->text || !haveFont || !(list->GetStyle() & LS_TEXTONLY)) return nullptr;
    return item->text;
}

std::vector<char16_t> Wide(const char* text) {
    // One element more than the text needs, filled with zero, so the result is terminated.
    std::vector<char16_t> out(static_cast<size_t>(Utf8Length(text)) + 1, 0);
    Utf8ToWide(out.data(), static_cast<int32_t>(out.size()), text, -1);
    return out;
}

// Lines of an 8-bit text broken for a bitmap font: back to the last space when more text
// follows, at least one character each, spaces skipped at line starts.
std::vector<std::pair<int32_t, int32_t>> BreakLines(const CFont* font, const char* text, int32_t width) {
    // For "hello big world" with room for 11 characters, the cut falls inside "world" and goes
    // back to the space at 9, giving (0, 9) and then (10, 5). Each pair is a start and a length in
    // the original text, and a text of spaces alone gives no lines.
    std::vector<std::pair<int32_t, int32_t>> lines;
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    int32_t pos = 0;
    while (pos < length) {
        while (pos < length && text[pos] == ' ') ++pos;
        if (pos >= length) break;
        // At least one character is taken even if none fits; with 0 the position would not advance
        // and the loop would never end.
        int32_t n = std::max(1, font->CountFitting(width, text + pos, length - pos));
        n = std::min(n, length - pos);
        // If a space follows, the line already ends with a whole word. A word longer than the line
        // has no space to go back to and is cut where it stops fitting.
        if (pos + n < length && text[pos + n] != ' ') {
            for (int32_t k = n - 1; k > 0; --k) {
                if (text[pos + k] == ' ') {
                    n = k;
                    break;
                }
            }
        }
        lines.emplace_back(pos, n);
        pos += n;
    }
    return lines;
}

int32_t FirstMetric(CGlyphFont* font) {
    float m[kGlyphFontMetrics];
    font->GetMetrics(m);
    // Adding a half rounds to the nearest whole pixel: 14.6 becomes 15.
    return static_cast<int32_t>(m[0] + 0.5f);
}

void DrawIcon(CDC* dc, const Icon& icon, int32_t x, int32_t y) {
    if (icon.image) dc->Blit(icon.image, x, y, icon.width, icon.height, icon.sourceX, 0, kNoPixel, nullptr);
}

// Only the text follows `centre`; the icon is centred in either case, so 32 in a cell of 100
// starts at 34.
void DrawOnTop(CUISList* list, int32_t index, CDC* dc, const TRect16& rect, bool centre) {
    const Icon icon = ItemIcon(list, index);
    const int combination = list->Combination(index);
    DrawIcon(dc, icon, rect.left + (Width(rect) - icon.width) / 2, rect.top + list->IconGap());
    const char* text = ItemText(list, index, list->Font() != nullptr);
    if (!text) return;
    const std::vector<char16_t> wide = Wide(text);
    TRect16 area = rect;
    // The same sum starts the height in ListMeasureIconOnTop; change both together, or the text no
    // longer fits its cell.
    area.top = static_cast<int16_t>(rect.top + icon.height + list->IconGap() + list->TextGap());
    TSize16 size;
    DrawTextWrapped(area, &size, list->Font(), wide.data(), -1, dc, list->TextPixel(combination),
                    list->BackPixel(combination), centre, false, true, true);
}

}  // namespace ui_list_detail

void ListMeasureDefault(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    using namespace ui_list_detail;
    const Icon icon = ItemIcon(list, index);
    CFont* font = list->BitmapFont();
    // Icon and both gaps count even when there is no text. An icon of 32 with gaps of 2 and 4 and
    // two lines of 14 gives 38 + 28 = 66.
    int32_t h = icon.height + list->IconGap() + list->TextGap();
    if (const char* text = ItemText(list, index, font != nullptr)) {
        const int32_t lines = static_cast<int32_t>(BreakLines(font, text, list->ItemWidth()).size());
        const auto line = static_cast<int16_t>(font->GetHeight() + font->LineGap());
        h += lines * line;
    }
    *width = list->ItemWidth();
    *height = h;
}

void ListDrawDefault(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    using namespace ui_list_detail;
    const Icon icon = ItemIcon(list, index);
    const int combination = list->Combination(index);
    DrawIcon(dc, icon, rect.left + (Width(rect) - icon.width) / 2, rect.top + list->IconGap());
    CFont* font = list->BitmapFont();
    const char* text = ItemText(list, index, font != nullptr);
    if (!text) return;
    const uint32_t pixel = list->TextPixel(combination), back = list->BackPixel(combination);
    const auto lineHeight = static_cast<int16_t>(font->GetHeight() + font->LineGap());
    int32_t y = rect.top + icon.height + list->IconGap() + list->TextGap();
    for (const auto& [start, n] : BreakLines(font, text, list->ItemWidth() - 3)) {
        // The background is filled per line of text across the whole cell, so the area around the
        // icon keeps the list's background. kNoPixel leaves the text without a fill.
        if (back != kNoPixel) {
            dc->FillRect(TRect16{rect.left, static_cast<int16_t>(y), rect.right, static_cast<int16_t>(y + lineHeight - 1)}, back);
        }
        const int32_t x = rect.left + (Width(rect) - font->GetTextWidth(text + start, n)) / 2;
        // The drawing call is reached through the concrete font types; a bitmap font of any other
        // type draws no text here.
        if (auto* bmp = dynamic_cast<CBMPFont*>(font)) bmp->DrawTextPixels(dc, x, y, text + start, n, &pixel, 1);
        else if (auto* sfont = dynamic_cast<CSFont*>(font)) sfont->DrawTextPixels(dc, x, y, text + start, n, &pixel, 1);
        y += lineHeight;
    }
}

void ListDrawIconOnTop(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    ui_list_detail::DrawOnTop(list, index, dc, rect, true);
}

void ListDrawIconOnTopLeft(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    ui_list_detail::DrawOnTop(list, index, dc, rect, false);
}

void ListMeasureIconOnTop(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    using namespace ui_list_detail;
    const Icon icon = ItemIcon(list, index);
    int32_t h = icon.height + list->IconGap() + list->TextGap();
    if (const char* text = ItemText(list, index, list->Font() != nullptr)) {
        const std::vector<char16_t> wide = Wide(text);
        TSize16 size;
        // Runs the same wrapping as the drawing, without a device context and with practically
        // unlimited height, just to obtain the size. The right edge is inclusive, so ItemWidth - 1
        // gives the full item width.
        const TRect16 area{0, 0, static_cast<int16_t>(list->ItemWidth() - 1), 0x7FFF};
        DrawTextWrapped(area, &size, list->Font(), wide.data(), -1, nullptr, kNoPixel, kNoPixel, true, false, true, true);
        h += size.height;
    }
    *width = list->ItemWidth();
    *height = h;
}

void ListDrawIconLeft(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    using namespace ui_list_detail;
    const Icon icon = ItemIcon(list, index);
    const int combination = list->Combination(index);
    DrawIcon(dc, icon, rect.left + list->IconGap(), rect.top + (Height(rect) - icon.height) / 2);
    const char* text = ItemText(list, index, list->Font() != nullptr);
    if (!text) return;
    const std::vector<char16_t> wide = Wide(text);
    TRect16 area = rect;
    // An icon of 16 with gaps of 2 and 4 starts the text 24 from the left edge.
    area.left = static_cast<int16_t>(rect.left + list->TextGap() + icon.width + list->IconGap() + 2);
    area.top = static_cast<int16_t>(rect.top + (Height(rect) - FirstMetric(list->Font())) / 2);
    TSize16 size;
    DrawTextWrapped(area, &size, list->Font(), wide.data(), -1, dc, list->TextPixel(combination),
                    list->BackPixel(combination), false, false, false, false);
}

void ListMeasureIconLeft(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    using namespace ui_list_detail;
    const Icon icon = ItemIcon(list, index);
    TSize16 size;
    if (const char* text = ItemText(list, index, list->Font() != nullptr)) {
        const std::vector<char16_t> wide = Wide(text);
        DrawTextWrapped(TRect16{0, 0, 0x7FFE, 0x7FFE}, &size, list->Font(), wide.data(), -1, nullptr, kNoPixel, kNoPixel,
                        false, false, false, false);
    }
    *width = std::min<int32_t>(icon.width + list->IconGap() + list->TextGap() + size.width + 4, list->ItemWidth());
    const int32_t metric = list->Font() ? FirstMetric(list->Font()) : 0;
    *height = std::max(icon.height + size.height, metric);
}

void ListDrawTwoFonts(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    using namespace ui_list_detail;
    // Either font stands in for the other, so one is enough. ListMeasureTwoFonts chooses the same
    // way and has to, or the measured height would not match the drawing.
    CGlyphFont* font = list->Font() ? list->Font() : list->BoldFont();
    const TListItem* item = list->Item(index);
    // The text is read directly rather than through ItemText, so this renderer shows it without
    // LS_TEXTONLY.
    if (!font || !item || !item->text) return;
    const int combination = list->Combination(index);
    const std::vector<char16_t> wide = Wide(item->text);
    TSize16 size;
    DrawTextWrapped2(rect, &size, font, list->BoldFont() ? list->BoldFont() : font, 2, wide.data(), -1, dc,
                     list->TextPixel(combination), list->BackPixel(combination), false, false, true);
    // Every item gets a line along its bottom edge in the text colour of combination 1, whatever
    // its own state, so SetColors for 1 also changes these lines.
    dc->Line(rect.left, rect.bottom, rect.right, rect.bottom, list->TextPixel(1), 0xFFFF);
}

void ListMeasureTwoFonts(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    using namespace ui_list_detail;
    CGlyphFont* font = list->Font() ? list->Font() : list->BoldFont();
    const TListItem* item = list->Item(index);
    *width = list->ItemWidth();
    // A height of 0 makes an empty rectangle, which Draw skips unless LS_EVENLINE stretches it; in
    // rows the line still takes up at least the cell height.
    if (!font || !item || !item->text) {
        *height = 0;
        return;
    }
    const std::vector<char16_t> wide = Wide(item->text);
    TSize16 size;
    DrawTextWrapped2(TRect16{0, 0, static_cast<int16_t>(list->ItemWidth() - 1), 0x7FFE}, &size, font,
                     list->BoldFont() ? list->BoldFont() : font, 2, wide.data(), -1, nullptr, kNoPixel, kNoPixel, false,
                     false, true);
    *height = size.height;
}
