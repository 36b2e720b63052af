// ui_tree.h -- tree controls: a hierarchy of owner items shown one row per visible item.
//
// Items belong to the owner, who allocates, fills and frees them; the tree only links them
// (parent, first child, next sibling; top-level items are linked from `roots`) and counts rows.
// Each item keeps its visible descendants: 0 unless it is expanded, else the sum over its
// children of (child's visible descendants + 1). The row count is the sum over the top-level
// items of (visible descendants + 1). Rows are numbered from 0 at the first top-level item.
//
// Invariant kept by every operation: an item below a collapsed ancestor adds nothing to the
// ancestors above that collapsed one nor to the row count, so expanding, collapsing,
// inserting or removing out of sight leaves the counts of what is shown exact.
//
// The vertical scroll bar shows the first row (range 0 .. row count - page rows + 1, so the
// last row can scroll up by one and leave an empty row below it), the horizontal one the pixel
// offset of the widest row. Expanding through the button can be animated through the frames
// of the button image; the tree steps the animation with an event it sends and posts to itself
// and pumps the window system once per step so that each frame reaches the screen.
//
// Notifications to the target id carry the item in p1 (see TN_*). Those that let the owner
// create or release children (TN_EXPANDING, TN_COLLAPSED) are sent at once; the others are
// posted without delay.
#pragma once

#include "engine/graphics/bitmap.h"
#include "engine/graphics/palette.h"
#include "engine/ui/ui_control.h"

#include <cstdint>

class CBitmap;
class CGlyphFont;
class CUIScroll;

// Item flags. An item with neither EXPANDED nor COLLAPSED has no expand button; both at once
// count as collapsed (EXPANDED is cleared when the tree first counts the item).
constexpr uint32_t TIF_EXPANDED = 1;
constexpr uint32_t TIF_COLLAPSED = 2;
constexpr uint32_t TIF_SELECTED = 4;

// The header the tree uses; owners put it first in their own item records.
struct TTreeItem {
    TTreeItem* parent = nullptr;
    TTreeItem* firstChild = nullptr;
    TTreeItem* next = nullptr;
    uint32_t flags = 0;
    uint32_t visibleDescendants = 0;
};

// Notification codes.
constexpr uint32_t TN_HOTCHANGED = 0xC100001;  // p1 may be null
constexpr uint32_t TN_SELCHANGING = 0xC100002;
constexpr uint32_t TN_SELECTED = 0xC100003;    // also when it was already selected
constexpr uint32_t TN_DBLCLICKED = 0xC100004;
constexpr uint32_t TN_EXPANDING = 0xC100005;   // sent: the owner may create the children now
constexpr uint32_t TN_EXPANDANIM = 0xC100006;
constexpr uint32_t TN_COLLAPSED = 0xC100007;   // sent: the owner may release the children now
constexpr uint32_t TN_COLLAPSEANIM = 0xC100008;
constexpr uint32_t TN_ANIMSTEP = 0xC100009;    // the tree's own animation step

// Positions of InsertItem.
constexpr int32_t TI_BEFORE = 14180;
constexpr int32_t TI_AFTER = 14181;
constexpr int32_t TI_FIRSTCHILD = 14182;

// Style bits.
constexpr uint32_t TS_LINES = 0x10000000;      // dotted connector lines
constexpr uint32_t TS_SELECTBACK = 0x20000000; // CCommonTreeBox: background behind the selected text

class CUITree : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CUITree(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
            TControlDestroyCallback destroyCallback = nullptr);
    ~CUITree() override;

    // "\"Unknown error\"" without image, row height or frames. Scroll bars are named by id; those
    // already among the parent's children are bound at once, the others when the dialog opens.
    virtual ErrName Setup(TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor, int16_t rowHeight, int16_t indent,
                          int16_t frames, uint32_t reserved, uint32_t verticalBarId, uint32_t horizontalBarId,
                          int16_t leftMargin);

    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    virtual void SetHotItem(TTreeItem* item);
    // Nothing for null.
    virtual void SelectItem(TTreeItem* item);
    virtual void ScrollToRow(int32_t row, int32_t above, int updateScroll);
    // Nothing for an item not in the tree.
    virtual void ScrollToItem(TTreeItem* item, int32_t above, int updateScroll);
    virtual bool IsInTree(const TTreeItem* item) const;
    virtual void Expand(TTreeItem* item, int animate, int redraw);
    virtual void Collapse(TTreeItem* item, int animate, int redraw);
    // Expands every ancestor from the top down, without animation; the item itself stays.
    virtual void ExpandPath(TTreeItem* item, int redraw);
    // Unlinks the item (with its subtree); the owner keeps it. "\"Unknown error\"" when it is
    // not in the tree.
    virtual ErrName RemoveItem(TTreeItem* item);
    // where: TI_BEFORE, TI_AFTER or TI_FIRSTCHILD of `relative`; an empty tree takes the item as
    // its only top-level item. "\"Unknown error\"" for a relative not in a non-empty tree, an
    // unknown position, or an item already in the tree. A null item does nothing.
    virtual ErrName InsertItem(TTreeItem* item, TTreeItem* relative, int32_t where);
    // x, y: the content's top-left in context coordinates.
    virtual void DrawItemContent(TTreeItem* /*item*/, CDC* /*dc*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual int32_t GetItemWidth(TTreeItem* /*item*/) { return 0; }
    // The next row's item, or null after the last row; *depth follows it.
    virtual TTreeItem* NextVisible(TTreeItem* item, int32_t* depth) const;
    virtual void AddToAncestors(TTreeItem* item, int32_t delta);
    virtual void RecomputeWidest();
    // The item of the row counted from 1 at the first shown item, or null.
    virtual TTreeItem* ItemAtRow(int32_t row, int32_t* depth = nullptr) const;
    // The item whose content lies under the point (desktop coordinates), or null.
    virtual TTreeItem* ItemFromPoint(TPoint16 point);
    // Row from 0 at the first top-level item; -1 when not in the tree.
    virtual int32_t GetRow(const TTreeItem* item) const;
    // 1 for a top-level item; -1 when not in the tree.
    virtual int32_t GetDepth(const TTreeItem* item) const;
    virtual void UpdateScrollBars();
    // row counted from 1 at the first shown item.
    virtual void DrawRow(CDC* dc, TTreeItem* item, int32_t depth, int32_t row);

    void SetScrollBars(CUIScroll* vertical, CUIScroll* horizontal);
    // How long an animated expansion takes (0: the steps follow each other without delay).
    void SetAnimationDuration(uint32_t ms) { m_AnimDuration = ms; }
    void SetLineColor(const TColor& colour);

    TTreeItem* Roots() const { return m_Roots; }
    TTreeItem* Selected() const { return m_Selected; }
    TTreeItem* Hot() const { return m_Hot; }
    TTreeItem* FirstItem() const { return m_FirstItem; }
    int32_t FirstDepth() const { return m_FirstDepth; }
    int32_t FirstRow() const { return m_FirstRow; }
    int32_t RowCount() const { return m_RowCount; }
    int32_t PageRows() const { return m_PageRows; }
    int32_t Widest() const { return m_Widest; }
    int16_t RowHeight() const { return m_RowHeight; }
    int16_t Indent() const { return m_Indent; }
    int16_t LeftMargin() const { return m_LeftMargin; }
    CUIScroll* VerticalBar() const { return m_VBar; }
    CUIScroll* HorizontalBar() const { return m_HBar; }
    int16_t AnimationFrame() const { return m_AnimFrame; }
    bool Animating() const { return m_AnimItem != nullptr; }

protected:
    // Normalises the flags of the item and counts the rows below it (descending only into
    // expanded items); answers its visible descendants.
    uint32_t CountSubtree(TTreeItem* item);
    // Adds rows below an item that changed: to each ancestor up to the first collapsed one, and
    // to the row count when every ancestor is expanded.
    void AddRows(TTreeItem* item, int32_t delta);
    // Whether every ancestor is expanded (top-level items are shown).
    bool IsShown(const TTreeItem* item) const;
    // The widest row of the item's shown subtree (the item included), the item at `depth`.
    int32_t SubtreeWidth(TTreeItem* item, int32_t depth);
    static bool IsExpanded(const TTreeItem* item) { return (item->flags & (TIF_EXPANDED | TIF_COLLAPSED)) == TIF_EXPANDED; }
    static bool HasButton(const TTreeItem* item) { return (item->flags & (TIF_EXPANDED | TIF_COLLAPSED)) != 0; }
    static bool IsSelfOrBelow(const TTreeItem* item, const TTreeItem* top);
    // The rectangle of the item's expand button in the given row.
    TRect16 ButtonRect(int32_t depth, int32_t row) const;
    int32_t ContentX(int32_t depth) const;
    void FindFirstItem();
    void StartAnimation(TTreeItem* item, int direction);
    void StepAnimation(TTreeItem* item);
    void BindBars();
    void Redraw() { Invalidate(nullptr, 0); }

    TTreeItem* m_Roots = nullptr;
    CBitmap* m_ButtonImage = nullptr;
    uint32_t m_KeyColor = kNoPixel;
    int16_t m_Frames = 0;
    uint32_t m_AnimDuration = 0;
    int16_t m_LeftMargin = 0;
    int16_t m_AnimFrame = 0;
    int32_t m_AnimDirection = 0;
    TRect16 m_AnimRect = {1, 1, 0, 0};
    bool m_HasAnimRect = false;
    TTreeItem* m_AnimItem = nullptr;
    TTreeItem* m_Selected = nullptr;
    TTreeItem* m_Hot = nullptr;
    CUIScroll* m_VBar = nullptr;
    CUIScroll* m_HBar = nullptr;
    uint32_t m_VBarId = 0;
    uint32_t m_HBarId = 0;
    TColor m_LineColor;
    uint32_t m_LinePixel = 0;
    uint16_t m_LinePattern = 0x5555;
    int16_t m_RowHeight = 0;
    int16_t m_Indent = 0;
    int32_t m_RowCount = 0;
    int32_t m_PageRows = 0;
    int32_t m_Widest = 0;
    TTreeItem* m_FirstItem = nullptr;
    int32_t m_FirstDepth = 1;
    int32_t m_FirstRow = 0;
};

// CCommonTreeBox's items: an icon and a UTF-8 text, both the owner's.
struct TCommonTreeItem : TTreeItem {
    uint32_t user1 = 0;
    uint32_t user2 = 0;
    const char* text = nullptr;
    CBitmap* icon = nullptr;
};

// Orders two items for SortChildren: negative, 0 or positive (read as the engine's sorts do).
using TTreeCompare = int (*)(const TTreeItem* a, const TTreeItem* b);

// The program's tree of icons and texts drawn with a glyph font.
class CCommonTreeBox : public CUITree {
    ZR_DECLARE_CLASS()
public:
    CCommonTreeBox(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                   TControlDestroyCallback destroyCallback = nullptr);
    ~CCommonTreeBox() override;

    // Stores the font, then the tree's Setup.
    virtual ErrName SetupWithFont(CGlyphFont* font, TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor,
                                  int16_t rowHeight, int16_t indent, int16_t frames, uint32_t reserved,
                                  uint32_t verticalBarId, uint32_t horizontalBarId, int16_t leftMargin);
    void Draw(CDC* dc, const TRect16& clip) override;
    void DrawItemContent(TTreeItem* item, CDC* dc, int32_t x, int32_t y) override;
    int32_t GetItemWidth(TTreeItem* item) override;
    // Sorts the item's children with the engine's stable bubble sort and relinks them; with
    // keepLast the last child stays last. The shown rows are redrawn.
    void SortChildren(TTreeItem* item, TTreeCompare compare, int keepLast);

    void SetColors(const TColor& selection, const TColor& text);
    void SetTextLayout(int16_t iconX, int16_t iconY, int16_t textGap, int16_t textY) {
        m_IconX = iconX;
        m_IconY = iconY;
        m_TextGap = textGap;
        m_TextY = textY;
    }
    CGlyphFont* Font() const { return m_Font; }
    uint32_t SelectionPixel() const { return m_SelectionPixel; }
    uint32_t TextPixel() const { return m_TextPixel; }

private:
    TColor m_SelectionColor;
    uint32_t m_SelectionPixel = 0xFFFFFFFF;
    TColor m_TextColor;
    uint32_t m_TextPixel = 0;
    int16_t m_IconX = 0;
    int16_t m_IconY = 0;
    int16_t m_TextGap = 2;
    int16_t m_TextY = 0;
    CGlyphFont* m_Font = nullptr;
};
