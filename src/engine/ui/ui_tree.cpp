/*
 * Shows a hierarchy of linked items as scrolling rows with connector lines, expand buttons and a
 * selection, plus a variant that draws icons and texts. Structural changes adjust the counts kept
 * in the items and then call UpdateScrollBars, which clamps the first row and has FindFirstItem
 * turn it into an item and a depth. Drawing and hit testing start from that pair and step on with
 * NextVisible, so it must be refreshed after links, flags or counts change. A click on a button
 * runs through the animation steps before the real expand or collapse. Setup comes before drawing,
 * since it supplies the button image, the row height and the counts.
 */
#include "engine/ui/ui_tree.h"

#include "engine/core/sort.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_scroll.h"

#include <algorithm>
#include <vector>

ZR_IMPLEMENT_CLASS(CUITree, CUIControl, "CUITree")
ZR_IMPLEMENT_CLASS(CCommonTreeBox, CUITree, "CCommonTreeBox")

namespace ui_tree_detail {

// Virtual keys the tree scrolls by.
enum : uint32_t {
    kKeyPageUp = 33,
    kKeyPageDown = 34,
    kKeyEnd = 35,
    kKeyHome = 36,
    kKeyLeft = 37,
    kKeyUp = 38,
    kKeyRight = 39,
    kKeyDown = 40,
};

// The link that points at `item` in its parent's child list or the top-level list.
TTreeItem** LinkTo(TTreeItem** head, const TTreeItem* item) {
    // Answers the address of the link, not the item, so a caller can overwrite it without treating
    // the head of the list as a special case. Null when the item is not in this list.
    for (TTreeItem** link = head; *link; link = &(*link)->next) {
        if (*link == item) return link;
    }
    return nullptr;
}

// Rectangles include their right and bottom edges, hence the + 1: left 10 and right 19 make a
// width of 10.
int32_t Width(const TRect16& r) { return int32_t{r.right} - r.left + 1; }
int32_t Height(const TRect16& r) { return int32_t{r.bottom} - r.top + 1; }

TRect16 Rect16(int32_t l, int32_t t, int32_t r, int32_t b) {
    return TRect16{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}

// The compare function of the running SortChildren (the engine's sorts take no user value).
TTreeCompare g_SortCompare = nullptr;
// The sort passes pointers to array elements, and the elements are item pointers themselves, so
// each argument is dereferenced once. The answer is reduced to -1, 0 or 1.
int CompareItemPointers(const void* a, const void* b) {
    const int answer = g_SortCompare(*static_cast<TTreeItem* const*>(a), *static_cast<TTreeItem* const*>(b));
    return answer < 0 ? -1 : answer > 0 ? 1 : 0;
}

}  // namespace ui_tree_detail

CUITree::CUITree(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                 TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

CUITree::~CUITree() { RunDestroyCallback(); }

// Resets the view to the first row and counts the whole tree. The counts come first because the
// scroll bar ranges are computed from them and from the widest row.
ErrName CUITree::Setup(TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor, int16_t rowHeight, int16_t indent,
                       int16_t frames, uint32_t /*reserved*/, uint32_t verticalBarId, uint32_t horizontalBarId,
                       int16_t leftMargin) {
    if (!buttonImage || rowHeight <= 0 || frames <= 0) return ERR_UNKNOWN;
    m_Roots = roots;
    m_ButtonImage = buttonImage;
    m_KeyColor = keyColor;
    m_RowHeight = rowHeight;
    m_Indent = indent;
    m_Frames = frames;
    m_VBarId = verticalBarId;
    m_HBarId = horizontalBarId;
    m_LeftMargin = leftMargin;
    m_FirstItem = roots;
    m_FirstDepth = 1;
    m_FirstRow = 0;
    // Rounded up so that a partly visible last row is counted and drawn: a height of 100 with rows
    // of 16 gives (100 + 15) / 16 = 7.
    m_PageRows = (std::max(0, ui_tree_detail::Height(m_Rect)) + rowHeight - 1) / rowHeight;
    // Makes the next Draw convert the line colour to a pixel value of its context.
    m_Style |= WS_COLORUPDATE;
    m_RowCount = 0;
    for (TTreeItem* r = roots; r; r = r->next) m_RowCount += static_cast<int32_t>(CountSubtree(r)) + 1;
    RecomputeWidest();
    BindBars();
    UpdateScrollBars();
    Redraw();
    return nullptr;
}

// Ids are stored along with the pointers. A null bar also gets id 0, which keeps BindBars from
// looking the old one up again.
void CUITree::SetScrollBars(CUIScroll* vertical, CUIScroll* horizontal) {
    m_VBar = vertical;
    m_HBar = horizontal;
    m_VBarId = vertical ? vertical->GetId() : 0;
    m_HBarId = horizontal ? horizontal->GetId() : 0;
    BindBars();
    UpdateScrollBars();
}

void CUITree::SetLineColor(const TColor& colour) {
    m_LineColor = colour;
    m_Style |= WS_COLORUPDATE;
}

// Looks up only bars that are still unbound and have an id, so it can be called repeatedly until
// the parent has created them. A child with that id that is not a CUIScroll leaves the bar null.
void CUITree::BindBars() {
    if (!m_VBar && m_VBarId && m_Parent) m_VBar = dynamic_cast<CUIScroll*>(m_Parent->FindChild(m_VBarId));
    if (!m_HBar && m_HBarId && m_Parent) m_HBar = dynamic_cast<CUIScroll*>(m_Parent->FindChild(m_HBarId));
    const uint32_t common = SBS_AUTOMOVE | SBS_AUTOREPEAT | SBS_AUTODISABLE;
    if (m_VBar) m_VBar->ModifyStyle(common | SBS_VSCROLL, 0, 0);
    if (m_HBar) m_HBar->ModifyStyle(common, 0, 0);
}

void CUITree::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    CWindow::SetRect(rect, invalidate, moveChildren);
    // Before Setup the row height is 0, so the page size is left alone to avoid a division by
    // zero.
    if (m_RowHeight > 0) m_PageRows = (std::max(0, ui_tree_detail::Height(m_Rect)) + m_RowHeight - 1) / m_RowHeight;
    RecomputeWidest();
    UpdateScrollBars();
}

// ---- counting ----

uint32_t CUITree::CountSubtree(TTreeItem* item) {
    // Both flags at once are settled as collapsed here.
    if ((item->flags & (TIF_EXPANDED | TIF_COLLAPSED)) == (TIF_EXPANDED | TIF_COLLAPSED)) item->flags &= ~TIF_EXPANDED;
    // Example: an expanded item with two children, the first expanded over three leaves, gets (3 +
    // 1) + (0 + 1) = 5. Below a collapsed item nothing is visited; Expand counts that part when it
    // is opened.
    uint32_t rows = 0;
    if (IsExpanded(item)) {
        for (TTreeItem* c = item->firstChild; c; c = c->next) rows += CountSubtree(c) + 1;
    }
    item->visibleDescendants = rows;
    return rows;
}

// Unlike AddRows this goes through every ancestor whatever its flags and leaves the row count
// alone. A negative delta works through unsigned wrap-around: 5 plus the converted -2 gives 3.
void CUITree::AddToAncestors(TTreeItem* item, int32_t delta) {
    for (TTreeItem* p = item->parent; p; p = p->parent) p->visibleDescendants += static_cast<uint32_t>(delta);
}

void CUITree::AddRows(TTreeItem* item, int32_t delta) {
    for (TTreeItem* p = item->parent; p; p = p->parent) {
        // A collapsed ancestor shows none of its rows: it and everything above it stay.
        if (!IsExpanded(p)) return;
        p->visibleDescendants += static_cast<uint32_t>(delta);
    }
    // Reached only when no ancestor is collapsed, so rows that are out of sight never enter the
    // total.
    m_RowCount += delta;
}

bool CUITree::IsShown(const TTreeItem* item) const {
    for (const TTreeItem* p = item->parent; p; p = p->parent) {
        if (!IsExpanded(p)) return false;
    }
    return true;
}

bool CUITree::IsSelfOrBelow(const TTreeItem* item, const TTreeItem* top) {
    for (; item; item = item->parent) {
        if (item == top) return true;
    }
    return false;
}

// Climbs to the topmost ancestor and looks for it among the top-level items, which costs depth
// plus number of roots rather than a walk of the tree. The parent links are read, so the item's
// memory must still be valid.
bool CUITree::IsInTree(const TTreeItem* item) const {
    if (!item) return false;
    const TTreeItem* top = item;
    while (top->parent) top = top->parent;
    for (const TTreeItem* r = m_Roots; r; r = r->next) {
        if (r == top) return true;
    }
    return false;
}

int32_t CUITree::GetDepth(const TTreeItem* item) const {
    if (!IsInTree(item)) return -1;
    int32_t depth = 1;
    for (const TTreeItem* p = item->parent; p; p = p->parent) ++depth;
    return depth;
}

// Climbs from the item, adding at each level the preceding siblings with their shown rows, and one
// for the parent's own row. Example: the second child of the second root, after a leaf sibling and
// a first root with 3 visible descendants, is at 1 + 1 + 4 = 6.
int32_t CUITree::GetRow(const TTreeItem* item) const {
    if (!IsInTree(item)) return -1;
    int32_t row = 0;
    for (const TTreeItem* cur = item; cur; cur = cur->parent) {
        for (const TTreeItem* s = cur->parent ? cur->parent->firstChild : m_Roots; s && s != cur; s = s->next)
            row += static_cast<int32_t>(s->visibleDescendants) + 1;
        if (cur->parent) ++row;
    }
    return row;
}

// Steps in display order: into the first child when expanded, otherwise to the next sibling of the
// item or of the nearest ancestor that has one. The depth pointer must not be null, and after the
// last row the depth has dropped to 0.
TTreeItem* CUITree::NextVisible(TTreeItem* item, int32_t* depth) const {
    if (!item) return nullptr;
    if (item->firstChild && IsExpanded(item)) {
        ++*depth;
        return item->firstChild;
    }
    for (; item; item = item->parent) {
        if (item->next) return item->next;
        --*depth;
    }
    return nullptr;
}

// Walks forward from the first shown item, so the cost grows with the distance from the top of the
// view, not with the size of the tree. Rows below 1 give null.
TTreeItem* CUITree::ItemAtRow(int32_t row, int32_t* depth) const {
    int32_t d = m_FirstDepth;
    TTreeItem* item = row >= 1 ? m_FirstItem : nullptr;
    for (int32_t r = 1; item && r < row; ++r) item = NextVisible(item, &d);
    if (depth) *depth = d;
    return item;
}

// Measures indent plus content just as RecomputeWidest does, without margin or scroll offset.
// Collapse and RemoveItem rely on that when they compare the result with m_Widest.
int32_t CUITree::SubtreeWidth(TTreeItem* item, int32_t depth) {
    int32_t widest = depth * m_Indent + GetItemWidth(item);
    if (IsExpanded(item)) {
        for (TTreeItem* c = item->firstChild; c; c = c->next) widest = std::max(widest, SubtreeWidth(c, depth + 1));
    }
    return widest;
}

void CUITree::RecomputeWidest() {
    m_Widest = 0;
    int32_t depth = 1;
    for (TTreeItem* item = m_Roots; item; item = NextVisible(item, &depth))
        m_Widest = std::max(m_Widest, depth * m_Indent + GetItemWidth(item));
}

// ---- scrolling ----

void CUITree::FindFirstItem() {
    // Enter the subtree that holds the wanted row, skip the others whole.
    TTreeItem* item = m_Roots;
    // Example with first row 5, root A with 3 visible descendants and root B with 4: A ends at row
    // 3 and is skipped, B starts at row 4 and reaches row 8, so it is entered and its first child
    // is row 5 at depth 2.
    int32_t row = 0, depth = 1;
    while (item && row < m_FirstRow) {
        const int32_t below = static_cast<int32_t>(item->visibleDescendants);
        if (row + below >= m_FirstRow && item->firstChild && IsExpanded(item)) {
            item = item->firstChild;
            ++row;
            ++depth;
        } else {
            row += below + 1;
            item = item->next;
        }
    }
    // Null when the walk runs off the end, as in an empty tree; drawing and ItemAtRow then stop at
    // once.
    m_FirstItem = item;
    m_FirstDepth = depth;
}

// `above` is the number of rows to keep in view before the wanted one: row 20 with above 3 makes
// row 17 the first, if the range allows it. A caller passing updateScroll 0 should have the
// vertical bar there already, because UpdateScrollBars takes the first row back from the bar.
void CUITree::ScrollToRow(int32_t row, int32_t above, int updateScroll) {
    // Computed in 64 bits so that extreme row or above values cannot overflow before the clamp.
    const int64_t maxFirst = std::max<int64_t>(0, int64_t{m_RowCount} - m_PageRows + 1);
    m_FirstRow = static_cast<int32_t>(std::clamp<int64_t>(int64_t{row} - above, 0, maxFirst));
    FindFirstItem();
    if (updateScroll && m_VBar) m_VBar->SetPos(m_FirstRow, 1);
    Redraw();
}

void CUITree::ScrollToItem(TTreeItem* item, int32_t above, int updateScroll) {
    const int32_t row = GetRow(item);
    if (row >= 0) ScrollToRow(row, above, updateScroll);
}

// Must follow each change of row count, page size or widest row. With 10 rows and a page of 4 the
// first row may go up to 7.
void CUITree::UpdateScrollBars() {
    const int32_t maxFirst = std::max(0, m_RowCount - m_PageRows + 1);
    if (m_VBar) {
        m_VBar->SetRange(0, maxFirst, m_PageRows, 1, 1);
        m_VBar->SetPos(m_VBar->Position(), 1);
        // A bound bar decides the first row: its position is read back after the new range is set,
        // and the former m_FirstRow is dropped.
        m_FirstRow = std::clamp(m_VBar->Position(), 0, maxFirst);
    } else {
        m_FirstRow = std::clamp(m_FirstRow, 0, maxFirst);
    }
    // Runs even if the row number did not change, because another item may now stand in that row.
    FindFirstItem();
    if (m_HBar) {
        const int32_t width = ui_tree_detail::Width(m_Rect);
        m_HBar->SetRange(0, std::max(0, m_Widest + m_LeftMargin - width), width, 1, 1);
        m_HBar->SetPos(m_HBar->Position(), 1);
    }
}

// ---- expanding and collapsing ----

void CUITree::Expand(TTreeItem* item, int animate, int redraw) {
    // An item with neither flag passes this test and the one in Collapse, and gains a button from
    // either call. With animate set nothing is expanded yet; the last animation step calls back
    // with animate 0.
    if (!item || IsExpanded(item)) return;
    if (animate) {
        StartAnimation(item, 1);
        return;
    }
    // Sent before the children are counted, so that children the owner creates in the handler are
    // included.
    Notify(m_TargetId, TN_EXPANDING, reinterpret_cast<intptr_t>(item), 0, kNotifySend);
    // The handler may have taken the item out of the tree, in which case its counts no longer
    // concern this tree.
    if (!IsInTree(item)) return;
    item->flags = (item->flags | TIF_EXPANDED) & ~TIF_COLLAPSED;
    uint32_t rows = 0;
    for (TTreeItem* c = item->firstChild; c; c = c->next) rows += CountSubtree(c) + 1;
    // Rows that were counted while collapsed (none, normally) are replaced, not added twice.
    const int32_t delta = static_cast<int32_t>(rows) - static_cast<int32_t>(item->visibleDescendants);
    item->visibleDescendants = rows;
    AddRows(item, delta);
    // Expanding can only add rows, so the maximum is raised from this subtree alone instead of
    // measuring the whole tree.
    if (IsShown(item)) m_Widest = std::max(m_Widest, SubtreeWidth(item, GetDepth(item)));
    UpdateScrollBars();
    if (redraw) Redraw();
}

void CUITree::Collapse(TTreeItem* item, int animate, int redraw) {
    if (!item || (item->flags & TIF_COLLAPSED)) return;
    if (animate) {
        StartAnimation(item, 0);
        return;
    }
    // Measured while the item is still expanded, because SubtreeWidth does not enter collapsed
    // items. If this subtree did not reach the maximum, hiding rows cannot change it and the full
    // recount is skipped.
    const bool wasWidest = IsInTree(item) && IsShown(item) && SubtreeWidth(item, GetDepth(item)) >= m_Widest;
    const int32_t rows = static_cast<int32_t>(item->visibleDescendants);
    item->visibleDescendants = 0;
    // Takes the hidden rows from the ancestors and the total; the item's own row stays, so there
    // is no extra 1 here as in RemoveItem.
    if (IsInTree(item)) AddRows(item, -rows);
    item->flags = (item->flags | TIF_COLLAPSED) & ~TIF_EXPANDED;
    if (wasWidest) RecomputeWidest();
    // Flags and counts already describe the collapsed state when the owner is told, so children it
    // releases in the handler are no longer counted.
    Notify(m_TargetId, TN_COLLAPSED, reinterpret_cast<intptr_t>(item), 0, kNotifySend);
    if (!IsInTree(item)) return;
    UpdateScrollBars();
    if (redraw) Redraw();
}

void CUITree::ExpandPath(TTreeItem* item, int redraw) {
    if (!item) return;
    // Parent links only lead upwards, so the path is collected first and walked in reverse. Each
    // ancestor is then already shown when its turn comes, and its rows reach the total and the
    // widest row at once.
    std::vector<TTreeItem*> path;
    for (TTreeItem* p = item->parent; p; p = p->parent) path.push_back(p);
    for (auto it = path.rbegin(); it != path.rend(); ++it) Expand(*it, 0, redraw);
}

void CUITree::StartAnimation(TTreeItem* item, int direction) {
    // Set before the first step is sent, since StepAnimation ignores any item other than
    // m_AnimItem. Starting a new animation thus also drops the steps of the previous one.
    m_AnimItem = item;
    m_AnimDirection = direction;
    m_AnimFrame = 1;
    // The first step is sent and runs inside this call; later ones are posted. With one or two
    // frames it is also the last, and the item is expanded or collapsed before the notification
    // below is posted.
    UiSendEvent(this, this, TN_ANIMSTEP, reinterpret_cast<intptr_t>(item), 0);
    Notify(m_TargetId, direction ? TN_EXPANDANIM : TN_COLLAPSEANIM, reinterpret_cast<intptr_t>(item), 0, 0);
}

void CUITree::StepAnimation(TTreeItem* item) {
    // A step of an animation that was replaced, or of an item that left the tree, is stale.
    if (!item || item != m_AnimItem) return;
    ++m_AnimFrame;
    if (m_HasAnimRect) Invalidate(&m_AnimRect, 0);
    // Pumping lets the invalidated button reach the screen, but it can also handle other events,
    // which may remove the item or start another animation; hence the second test after it.
    if (m_Desktop && m_Desktop->WindowSystem()) m_Desktop->WindowSystem()->Pump();
    if (item != m_AnimItem) return;
    // With 4 frames the counter goes from 1 to 2 in the sent step, then 3 and 4 in posted ones,
    // and the step reaching 4 finishes. Without an event queue no step can be posted, so the
    // animation ends at once.
    if (m_AnimFrame < m_Frames && EventQueue()) {
        // The duration is shared out evenly: 200 ms over 4 frames gives a delay of 50 ms per
        // posted step.
        PostEvent(this, TN_ANIMSTEP, reinterpret_cast<intptr_t>(item), 0, m_AnimDuration / static_cast<uint32_t>(m_Frames));
        return;
    }
    // Cleared before the real change so that DrawRow draws the button of this row itself again.
    m_AnimItem = nullptr;
    if (m_HasAnimRect) Invalidate(&m_AnimRect, 0);
    m_HasAnimRect = false;
    if (m_AnimDirection) Expand(item, 0, 1);
    else Collapse(item, 0, 1);
}

// ---- inserting and removing ----

ErrName CUITree::RemoveItem(TTreeItem* item) {
    if (!IsInTree(item)) return ERR_UNKNOWN;
    // The tree must not keep pointing at an item its owner may free. FindFirstItem sets the exact
    // first item later, through UpdateScrollBars.
    if (m_FirstItem == item) m_FirstItem = item->next;
    if (m_Selected && IsSelfOrBelow(m_Selected, item)) m_Selected = nullptr;
    if (m_Hot && IsSelfOrBelow(m_Hot, item)) m_Hot = nullptr;
    if (m_AnimItem && IsSelfOrBelow(m_AnimItem, item)) {
        m_AnimItem = nullptr;
        m_HasAnimRect = false;
    }
    bool wasWidest = false;
    // Under a collapsed parent the item's rows were never added to the ancestors, so there is
    // nothing to take off.
    if (!item->parent || IsExpanded(item->parent)) {
        // Width and counts are handled while the item is still linked: IsShown, GetDepth and
        // AddRows all climb through its parent.
        wasWidest = IsShown(item) && SubtreeWidth(item, GetDepth(item)) >= m_Widest;
        AddRows(item, -(static_cast<int32_t>(item->visibleDescendants) + 1));
        item->visibleDescendants = 0;
    }
    TTreeItem** link = ui_tree_detail::LinkTo(item->parent ? &item->parent->firstChild : &m_Roots, item);
    if (link) *link = item->next;
    // The item leaves as the head of its own subtree: links upwards and sideways are cut, the link
    // to its children is kept.
    item->parent = nullptr;
    item->next = nullptr;
    // Comes after unlinking, otherwise the removed rows would be measured again.
    if (wasWidest) RecomputeWidest();
    UpdateScrollBars();
    Redraw();
    return nullptr;
}

ErrName CUITree::InsertItem(TTreeItem* item, TTreeItem* relative, int32_t where) {
    // An empty tree ignores `relative` and `where`. In a non-empty one a null relative is rejected
    // too, because IsInTree answers false for it.
    if (m_Roots) {
        if (!IsInTree(relative)) return ERR_UNKNOWN;
        if (where != TI_BEFORE && where != TI_AFTER && where != TI_FIRSTCHILD) return ERR_UNKNOWN;
    }
    if (!item) return nullptr;
    // Linking an item that is already linked would make a cycle of the sibling or parent links.
    if (IsInTree(item)) return ERR_UNKNOWN;
    if (!m_Roots) {
        item->parent = nullptr;
        item->next = nullptr;
        m_Roots = item;
        m_FirstItem = item;
        m_FirstDepth = 1;
    } else if (where == TI_FIRSTCHILD) {
        item->parent = relative;
        item->next = relative->firstChild;
        relative->firstChild = item;
    } else if (where == TI_AFTER) {
        item->parent = relative->parent;
        item->next = relative->next;
        relative->next = item;
    } else {
        // The link may be the parent's first child, the list of roots or a sibling's next;
        // overwriting it covers all three.
        TTreeItem** link = ui_tree_detail::LinkTo(relative->parent ? &relative->parent->firstChild : &m_Roots, relative);
        item->parent = relative->parent;
        item->next = relative;
        if (link) *link = item;
    }
    // The owner may have filled in flags and children freely, so the item is counted afresh before
    // its rows, plus one for itself, are added above it.
    CountSubtree(item);
    if (!item->parent || IsExpanded(item->parent)) AddRows(item, static_cast<int32_t>(item->visibleDescendants) + 1);
    if (IsShown(item)) m_Widest = std::max(m_Widest, SubtreeWidth(item, GetDepth(item)));
    UpdateScrollBars();
    Redraw();
    return nullptr;
}

// ---- selection and hot item ----

void CUITree::SetHotItem(TTreeItem* item) {
    // Mouse moves within the same row stop here, so the owner is notified only when the hot item
    // changes.
    if (item == m_Hot) return;
    m_Hot = item;
    Notify(m_TargetId, TN_HOTCHANGED, reinterpret_cast<intptr_t>(item), 0, 0);
}

void CUITree::SelectItem(TTreeItem* item) {
    if (!item) return;
    if (item != m_Selected) Notify(m_TargetId, TN_SELCHANGING, reinterpret_cast<intptr_t>(item), 0, 0);
    // The old flag is cleared before the new one is set, so selecting the selected item again
    // leaves it marked.
    if (m_Selected) m_Selected->flags &= ~TIF_SELECTED;
    item->flags |= TIF_SELECTED;
    m_Selected = item;
    Notify(m_TargetId, TN_SELECTED, reinterpret_cast<intptr_t>(item), 0, 0);
    Redraw();
}

// ---- geometry and drawing ----

int32_t CUITree::ContentX(int32_t depth) const {
    // Content starts one indent to the right for each level: left 10, margin 4, indent 16 and no
    // scrolling put depth 1 at 30 and depth 2 at 46. The column before it holds the button and
    // lines.
    const int32_t scroll = m_HBar ? m_HBar->Position() : 0;
    return int32_t{m_Rect.left} + m_LeftMargin - scroll + depth * m_Indent;
}

TRect16 CUITree::ButtonRect(int32_t depth, int32_t row) const {
    // The frames lie side by side in the image, so a 64 pixel wide image with 4 frames has 16
    // pixel buttons. In an indent of 20 such a button starts 2 pixels into the column.
    const int32_t frameWidth = m_ButtonImage && m_Frames > 0 ? m_ButtonImage->Width() / m_Frames : 0;
    const int32_t imageHeight = m_ButtonImage ? m_ButtonImage->Height() : 0;
    const int32_t x = ContentX(depth - 1) + (m_Indent - frameWidth) / 2;
    const int32_t y = int32_t{m_Rect.top} + (row - 1) * m_RowHeight + (m_RowHeight - imageHeight) / 2;
    return ui_tree_detail::Rect16(x, y, x + frameWidth - 1, y + imageHeight - 1);
}

TTreeItem* CUITree::ItemFromPoint(TPoint16 point) {
    const int32_t x = int32_t{point.x} - m_LeftMargin;
    if (m_RowHeight <= 0 || x < m_Rect.left || x > m_Rect.right || point.y < m_Rect.top || point.y > m_Rect.bottom)
        return nullptr;
    int32_t depth = 0;
    TTreeItem* item = ItemAtRow((point.y - m_Rect.top) / m_RowHeight + 1, &depth);
    // Points left of the content, on the button or the lines, do not count as the item; OnMouse
    // depends on this to tell a button click from a selection.
    if (!item || point.x < ContentX(depth)) return nullptr;
    return item;
}

void CUITree::DrawRow(CDC* dc, TTreeItem* item, int32_t depth, int32_t row) {
    const int32_t x0 = ContentX(0);
    const int32_t y0 = int32_t{m_Rect.top} + (row - 1) * m_RowHeight;
    const int32_t middle = y0 + m_RowHeight / 2, bottom = y0 + m_RowHeight - 1;
    // The centre of the indent column belonging to depth d, where both the lines and the button
    // are placed.
    auto lineX = [&](int32_t d) { return x0 + (d - 1) * m_Indent + m_Indent / 2; };
    if (GetStyle() & TS_LINES) {
        const int32_t xv = lineX(depth);
        // Below a parent the line starts at the row's top to meet the row above, and runs to the
        // bottom only if a sibling follows. For a top-level item both ends are the middle, so the
        // roots are not joined to each other.
        dc->Line(xv, item->parent ? y0 : middle, xv, item->parent && item->next ? bottom : middle, m_LinePixel,
                 m_LinePattern);
        dc->Line(xv, middle, x0 + depth * m_Indent, middle, m_LinePixel, m_LinePattern);
        int32_t d = depth - 1;
        for (const TTreeItem* a = item->parent; a; a = a->parent, --d) {
            // An ancestor with a later sibling needs its line carried through this row. Top-level
            // ancestors are left out, as they have no connecting line.
            if (a->parent && a->next) dc->Line(lineX(d), y0, lineX(d), bottom, m_LinePixel, m_LinePattern);
        }
    }
    // The animated button is drawn over the rows instead.
    if (HasButton(item) && !(item == m_AnimItem && m_HasAnimRect)) {
        const TRect16 r = ButtonRect(depth, row);
        const int32_t frameWidth = ui_tree_detail::Width(r);
        // The last frame is the expanded button, the first the collapsed one.
        const int32_t frame = IsExpanded(item) ? m_Frames - 1 : 0;
        dc->Blit(m_ButtonImage, r.left, r.top, frameWidth, ui_tree_detail::Height(r), frame * frameWidth, 0, m_KeyColor,
                 nullptr);
    }
    DrawItemContent(item, dc, x0 + depth * m_Indent, y0);
}

void CUITree::Draw(CDC* dc, const TRect16& clip) {
    // Without a button image no rows are drawn at all, not even their contents.
    if (!m_ButtonImage) return;
    if (GetStyle() & WS_COLORUPDATE) {
        dc->ColorToPixel(&m_LineColor, &m_LinePixel);
        m_Style &= ~uint32_t{WS_COLORUPDATE};
    }
    const TRect16 oldClip = dc->GetClipRect();
    // The last row of the page may reach below the control, so drawing is limited to its
    // rectangle; the former clip is put back at the end.
    dc->SetClipRect(IntersectRect16(clip, m_Rect));
    int32_t depth = m_FirstDepth;
    TTreeItem* item = m_FirstItem;
    for (int32_t row = 1; item && row <= m_PageRows; ++row) {
        DrawRow(dc, item, depth, row);
        item = NextVisible(item, &depth);
    }
    if (m_AnimItem && m_HasAnimRect && m_Frames > 0) {
        const int32_t frameWidth = m_ButtonImage->Width() / m_Frames;
        // The animation counter starts at 1 while frames start at 0.
        const int32_t frame = std::clamp<int32_t>(m_AnimFrame - 1, 0, m_Frames - 1);
        dc->Blit(m_ButtonImage, m_AnimRect.left, m_AnimRect.top, frameWidth, m_ButtonImage->Height(), frame * frameWidth, 0,
                 m_KeyColor, nullptr);
    }
    dc->SetClipRect(oldClip);
}

// ---- input ----

void CUITree::OnMouse(uint32_t code, TPoint16 point) {
    switch (code) {
    case MN_ENTER:
    case EV_MOUSEMOVE:
        SetHotItem(ItemFromPoint(point));
        break;
    case EV_LBUTTONDOWN: {
        if (m_Desktop && m_Desktop->GetFocus() != this) m_Desktop->SetFocus(this);
        if (point.x < m_Rect.left + m_LeftMargin) break;
        if (TTreeItem* item = ItemFromPoint(point)) {
            SelectItem(item);
            break;
        }
        if (m_RowHeight <= 0 || point.y < m_Rect.top || point.y > m_Rect.bottom) break;
        // Reached when the point hit no content; the row is computed as in ItemFromPoint, and the
        // click is then tested against that row's button.
        const int32_t row = (point.y - m_Rect.top) / m_RowHeight + 1;
        int32_t depth = 0;
        TTreeItem* item = ItemAtRow(row, &depth);
        if (!item || !HasButton(item) || !m_ButtonImage) break;
        const TRect16 r = ButtonRect(depth, row);
        if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) break;
        // Stored before Expand or Collapse, because the first animation step runs inside those
        // calls and invalidates this rectangle.
        m_AnimRect = r;
        m_HasAnimRect = true;
        if (IsExpanded(item)) Collapse(item, 1, 1);
        else Expand(item, 1, 1);
        break;
    }
    case EV_LBUTTONDBL:
        if (TTreeItem* item = ItemFromPoint(point)) Notify(m_TargetId, TN_DBLCLICKED, reinterpret_cast<intptr_t>(item), 0, 0);
        break;
    default:
        break;
    }
    CUIControl::OnMouse(code, point);
}

void CUITree::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    using namespace ui_tree_detail;
    if (code == EV_KEYDOWN) {
        switch (keyHigh) {
        // The vertical keys move the view, not the selection. ScrollToRow clamps the result, so no
        // end needs checking here, and they work without a vertical bar.
        case kKeyUp: ScrollToRow(m_FirstRow - 1, 0, 1); break;
        case kKeyDown: ScrollToRow(m_FirstRow + 1, 0, 1); break;
        case kKeyPageUp: ScrollToRow(m_FirstRow - m_PageRows, 0, 1); break;
        case kKeyPageDown: ScrollToRow(m_FirstRow + m_PageRows, 0, 1); break;
        case kKeyLeft:
        case kKeyRight:
        case kKeyHome:
        case kKeyEnd:
            if (m_HBar) {
                // Home and End go to the ends of the horizontal range, not to the first and last
                // row.
                const int32_t pos = keyHigh == kKeyHome ? m_HBar->Minimum()
                                    : keyHigh == kKeyEnd ? m_HBar->Maximum()
                                    : keyHigh == kKeyLeft ? m_HBar->Position() - m_HBar->Step()
                                                          : m_HBar->Position() + m_HBar->Step();
                m_HBar->SetPos(pos, 1);
                Redraw();
            }
            break;
        default:
            break;
        }
    }
    CUIControl::OnKey(code, keyHigh, keyLow);
}

intptr_t CUITree::OnEvent(TEvent* event) {
    switch (event->code) {
    case EV_STORELAYOUT:
        // Bars created after Setup are found by id here, and then get their range.
        BindBars();
        UpdateScrollBars();
        break;
    case TN_ANIMSTEP:
        StepAnimation(reinterpret_cast<TTreeItem*>(event->p1));
        // The step is the tree's own event and is not passed on to the base class.
        return 0;
    case SB_PAGE:
    case SB_STEP:
    case SB_DRAG:
    case SB_ENDSCROLL:
        if (event->sourceKind == EVS_WINDOW && m_VBar && event->source == static_cast<CWindow*>(m_VBar)) {
            // The event carries the new first row. The bar already stands there, so it is not set
            // again.
            ScrollToRow(static_cast<int32_t>(event->p1), 0, 0);
        } else if (event->sourceKind == EVS_WINDOW && m_HBar && event->source == static_cast<CWindow*>(m_HBar)) {
            // No state to update: ContentX reads the bar's position each time a row is drawn.
            Redraw();
        }
        break;
    default:
        break;
    }
    return CUIControl::OnEvent(event);
}

// ---- the common tree box ----

CCommonTreeBox::CCommonTreeBox(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                               TControlDestroyCallback destroyCallback)
    : CUITree(parent, rect, style, id, targetId, destroyCallback) {
    m_SelectionColor.red = m_SelectionColor.green = m_SelectionColor.blue = 128;
    m_KeyColor = kNoPixel;
}

// Called here as well as in the base destructor, so that the first call comes while the object is
// still a CCommonTreeBox.
CCommonTreeBox::~CCommonTreeBox() { RunDestroyCallback(); }

ErrName CCommonTreeBox::SetupWithFont(CGlyphFont* font, TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor,
                                      int16_t rowHeight, int16_t indent, int16_t frames, uint32_t reserved,
                                      uint32_t verticalBarId, uint32_t horizontalBarId, int16_t leftMargin) {
    // Must precede Setup, which measures the items through GetItemWidth; without the font every
    // text would count as 0 wide and the horizontal range would come out too short.
    m_Font = font;
    return Setup(roots, buttonImage, keyColor, rowHeight, indent, frames, reserved, verticalBarId, horizontalBarId,
                 leftMargin);
}

void CCommonTreeBox::SetColors(const TColor& selection, const TColor& text) {
    m_SelectionColor = selection;
    m_TextColor = text;
    m_Style |= WS_COLORUPDATE;
}

void CCommonTreeBox::Draw(CDC* dc, const TRect16& clip) {
    // Has to happen before the base Draw, which clears WS_COLORUPDATE; afterwards the selection
    // and text colours would keep their old pixels.
    if (GetStyle() & WS_COLORUPDATE) {
        dc->ColorToPixel(&m_SelectionColor, &m_SelectionPixel);
        dc->ColorToPixel(&m_TextColor, &m_TextPixel);
    }
    CUITree::Draw(dc, clip);
}

void CCommonTreeBox::DrawItemContent(TTreeItem* item, CDC* dc, int32_t x, int32_t y) {
    // Each item given to this class must be a TCommonTreeItem, as the cast is not checked.
    const auto* it = static_cast<const TCommonTreeItem*>(item);
    CBitmap* icon = it->icon;
    const int32_t iconWidth = icon ? icon->Width() : 0, iconHeight = icon ? icon->Height() : 0;
    if (!m_Font || !it->text) {
        if (icon) dc->Blit(icon, x + m_IconX, y + m_IconY, iconWidth, iconHeight, 0, 0, m_KeyColor, nullptr);
        return;
    }
    // With icon offset 0, an icon 16 wide and a gap of 2, the text begins at x + 18.
    const int32_t textX = x + m_IconX + iconWidth + m_TextGap;
    if ((GetStyle() & TS_SELECTBACK) && (item->flags & TIF_SELECTED) && m_SelectionPixel != kNoPixel) {
        const int32_t textWidth = GetTextWidth(m_Font, it->text, -1);
        // The background is at least one text line high and grows with a taller icon. It is filled
        // before icon and text are drawn, so that it lies behind them.
        const int32_t height = std::max(iconHeight + m_IconY, m_Font->LineHeight());
        if (textWidth > 0 && height > 0) {
            dc->FillRect(ui_tree_detail::Rect16(textX, y + m_TextY, textX + textWidth - 1, y + m_TextY + height - 1),
                         m_SelectionPixel);
        }
    }
    if (icon) dc->Blit(icon, x + m_IconX, y + m_IconY, iconWidth, iconHeight, 0, 0, m_KeyColor, nullptr);
    if (m_TextPixel != kNoPixel) DrawFontText(dc, m_Font, textX, y + m_TextY, it->text, -1, m_TextPixel);
}

// Width of the content alone; the callers add the indent. The result feeds the widest row and so
// the horizontal range.
int32_t CCommonTreeBox::GetItemWidth(TTreeItem* item) {
    const auto* it = static_cast<const TCommonTreeItem*>(item);
    const int32_t iconPart = it->icon ? it->icon->Width() + m_IconX : 0;
    const int32_t textWidth = m_Font && it->text ? GetTextWidth(m_Font, it->text, -1) : 0;
    return iconPart + textWidth + m_TextGap;
}

void CCommonTreeBox::SortChildren(TTreeItem* item, TTreeCompare compare, int keepLast) {
    if (!item || !compare || !item->firstChild) return;
    std::vector<TTreeItem*> children;
    for (TTreeItem* c = item->firstChild; c; c = c->next) children.push_back(c);
    // The early return above guarantees at least one child, so the subtraction cannot wrap. With
    // keepLast, 5 children have their first 4 sorted and the fifth stays in place.
    const size_t sorted = keepLast ? children.size() - 1 : children.size();
    // The compare function must not start another SortChildren, since the inner call would replace
    // this pointer and clear it.
    ui_tree_detail::g_SortCompare = compare;
    BubbleSort(children.data(), sizeof(TTreeItem*), sorted, ui_tree_detail::CompareItemPointers);
    ui_tree_detail::g_SortCompare = nullptr;
    item->firstChild = children.front();
    // Only the sibling links are rewritten; parents and subtrees move along with their items.
    for (size_t i = 0; i + 1 < children.size(); ++i) children[i]->next = children[i + 1];
    children.back()->next = nullptr;
    // Sorting changes neither the number of rows nor the widest one, so the scroll bars keep their
    // ranges, but a different item may now stand in the first row.
    FindFirstItem();
    Redraw();
}
