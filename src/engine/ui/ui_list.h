// ui_list.h -- scrollable lists of equally sized cells, and the list box built on them.
//
// CUIListBase lays out `item count` cells inside its rectangle, line by line: by default a line
// is a column filled from top to bottom and lines follow each other to the right; with ROWS a
// line is a row filled from left to right. The first laid-out item is always the first item
// of a line (it is rounded down to a multiple of the items per line), so scrolling moves whole
// lines. The list keeps a hot item (under the pointer), a focus item (keyboard) and a selected
// item; each of them is -1 for none, and a change of the count resets those at or beyond it.
// A bound CUIScroll (found by id when the dialog opens) shows and sets the first item.
//
// CUISList adds the items themselves and draws each through a pair of pluggable functions (one
// draws, one measures). Item texts and images belong to the caller unless the list's free
// function releases them (FreeItemText for texts made by StrDuplicate).
//
// Notifications to the target are posted without delay, p2 0: LN_LAYOUT, LN_HOTCHANGED (p1 the
// new hot item), LN_FOCUSCHANGED (p1 the new focus item), LN_SELCHANGED, LN_CLICKED (p1 the
// item), LN_DBLCLICKED (p1 the already selected item that was double-clicked).
#pragma once

#include "engine/graphics/palette.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template.h"

class CBitmap;
class CFont;
class CGlyphFont;
class CUIScroll;

constexpr uint32_t LS_SINGLE = 0x10000;       // one item per line, as wide as the control
constexpr uint32_t LS_ROWS = 0x20000;         // lines are rows (the default: columns)
constexpr uint32_t LS_MULTISEL = 0x40000;     // Ctrl adds to the selection
constexpr uint32_t LS_FIXED = 0x80000;        // the scroll page is every whole line that fits
constexpr uint32_t LS_TIGHTSCROLL = 0x280000; // includes FIXED: the range ends at the last full page
constexpr uint32_t LS_EVENLINE = 0x100000;    // the items of a line all take the line's size
constexpr uint32_t LS_PARTIALITEM = 0x400000; // a partly visible last line is laid out
constexpr uint32_t LS_NOFOCUS = 0x800000;     // a click does not take the keyboard focus
constexpr uint32_t LS_ICONONLY = 0x1000000;   // items show their icon
constexpr uint32_t LS_TEXTONLY = 0x2000000;   // items show their text
constexpr uint32_t LS_AUTOCALC = 0x4000000;   // added items widen (rows) or heighten (columns) the cell
constexpr uint32_t LS_SELIMAGE = 0x8000000;   // images hold an unselected and a selected half
constexpr uint32_t LS_ICONSONTOP = 0x10000000;

constexpr uint32_t LN_LAYOUT = 11;
constexpr uint32_t LN_HOTCHANGED = 12;
constexpr uint32_t LN_FOCUSCHANGED = 13;
constexpr uint32_t LN_SELCHANGED = 14;
constexpr uint32_t LN_CLICKED = 15;
constexpr uint32_t LN_DBLCLICKED = 16;

// Virtual key of Ctrl, as the window system's IsKeyDown knows it.
constexpr uint32_t kVirtualKeyCtrl = 17;
constexpr uint32_t kVirtualKeyShift = 16;

class CUIListBase : public CUIControl {
public:
    CUIListBase(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                int16_t itemWidth, int16_t itemHeight, TControlDestroyCallback destroyCallback = nullptr);
    ~CUIListBase() override;

    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    void SetStyle(uint32_t style, int redraw) override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // rect: the item's rectangle in the context's coordinates.
    virtual void DrawItem(int32_t /*index*/, CDC* /*dc*/, const TRect16& /*rect*/) {}
    // Lays the list out again from the item when it is not laid out: as the last visible
    // item when it lies after the visible part of a FIXED list, else as the first.
    virtual void EnsureVisible(int32_t index, int notify, int redrawBar);
    // -1: the whole list. "OUTOFRANGE" for an item that is not laid out.
    virtual ErrName InvalidateItem(int32_t index);
    // The laid-out item holding the point (desktop coordinates) or -1; *nearest (optional) the
    // nearest laid-out item, ties going to the later one.
    virtual int32_t ItemFromPoint(TPoint16 point, int32_t* nearest);
    virtual void SetFocusItem(int32_t index, int notify, int redraw);
    virtual void SetHotItem(int32_t index, int notify, int redraw);
    // The base keeps one selected item. Answers `select`.
    virtual int SelectItem(int32_t index, int select, int notify, int redraw);
    virtual bool IsSelected(int32_t index) const { return index == m_Selected; }
    virtual void GetItemSize(int32_t /*index*/, int32_t* /*width*/, int32_t* /*height*/) {}
    virtual ErrName LayoutItems(int32_t first, int notify, int redrawBar, int updateBar);

    // Recomputes the items per line and the scroll range, drops the roles at or beyond the
    // count and lays the list out again from the same first item.
    void SetItemCount(uint32_t count, int redraw);
    // Desktop coordinates; "OUTOFRANGE" when the item is not laid out.
    ErrName GetItemRect(int32_t index, TRect16* out) const;
    int32_t GetFirstSelected() const;
    void SelectSingle(int32_t index, int notify, int redraw);

    uint32_t ItemCount() const { return m_Count; }
    int32_t FirstItem() const { return m_First; }
    int32_t VisibleCount() const { return m_Visible; }
    int32_t HotItem() const { return m_Hot; }
    int32_t FocusItem() const { return m_Focus; }
    int32_t SelectedItem() const { return m_Selected; }
    int16_t ItemsPerLine() const { return m_PerLine; }
    int16_t ItemWidth() const { return m_ItemWidth; }
    int16_t ItemHeight() const { return m_ItemHeight; }
    void SetItemSize(int16_t width, int16_t height) {
        m_ItemWidth = width;
        m_ItemHeight = height;
    }
    void SetGaps(int16_t horizontal, int16_t vertical) {
        m_HGap = horizontal;
        m_VGap = vertical;
    }
    void SetScrollId(uint32_t id) { m_ScrollId = id; }
    uint32_t ScrollId() const { return m_ScrollId; }
    int16_t HGap() const { return m_HGap; }
    int16_t VGap() const { return m_VGap; }
    CUIScroll* ScrollBar() const { return m_Bar; }
    void SetBackground(const TColor& colour);
    // Relative to the list's top-left corner; i below VisibleCount().
    const TRect16& LaidOutRect(int32_t i) const { return m_Rects[i]; }

protected:
    bool CtrlHeld() const;
    // Gives the bound bar the range, page and step for the current count.
    void UpdateBarRange(int redraw);
    int32_t ScrollMaximum() const;

    uint32_t m_Count = 0;
    int32_t m_First = -1;
    int32_t m_Visible = 0;
    int32_t m_Hot = -1;
    int32_t m_Focus = -1;
    int32_t m_Selected = -1;
    uint32_t m_ScrollId = 0;
    int16_t m_ItemWidth = 0;
    int16_t m_ItemHeight = 0;
    int16_t m_HGap = 2;
    int16_t m_VGap = 2;
    int16_t m_PerLine = 1;
    TColor m_Background;
    uint32_t m_BackgroundPixel = 0;
    CUIScroll* m_Bar = nullptr;
    TRect16* m_Rects = nullptr;
    uint32_t m_RectCapacity = 0;
};

// One item of a list box; owners read the records directly.
struct TListItem {
    char* text = nullptr;
    CBitmap* image = nullptr;
    uint16_t flags = 0;  // bit 0: selected
    uint32_t user1 = 0;
    uint32_t user2 = 0;
};
constexpr uint16_t LIF_SELECTED = 1;

class CUISList;
using TListDrawItem = void (*)(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
using TListMeasureItem = void (*)(CUISList* list, int32_t index, int32_t* width, int32_t* height);
using TListFreeItem = void (*)(CUISList* list, TListItem* item);

constexpr uint32_t kListGrowth = 32;

class CUISList : public CUIListBase {
    ZR_DECLARE_CLASS()
public:
    CUISList(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
             int16_t itemWidth, int16_t itemHeight, TControlDestroyCallback destroyCallback = nullptr);
    ~CUISList() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    void DrawItem(int32_t index, CDC* dc, const TRect16& rect) override;
    void GetItemSize(int32_t index, int32_t* width, int32_t* height) override;
    // Select sets the item's bit (-1 with MULTISEL: every item); deselect clears it (-1: every
    // item). Selecting one item never deselects another.
    int SelectItem(int32_t index, int select, int notify, int redraw) override;
    bool IsSelected(int32_t index) const override;

    // Inserts before `index` (appends when it is at or beyond the count). The text pointer is
    // stored as given. "ALLOCFAIL" when the array cannot grow.
    virtual ErrName AddItem(const char* text, CBitmap* image, uint32_t user1, uint32_t user2, uint32_t index,
                            int relayout);
    // Runs the free function on each removed record. Nothing for an index at or beyond the count.
    virtual void RemoveItems(uint32_t index, uint32_t count, int relayout);

    TListItem* Items() const { return m_Items; }
    TListItem* Item(int32_t index) const {
        return index >= 0 && static_cast<uint32_t>(index) < m_Count ? &m_Items[index] : nullptr;
    }
    void SetFonts(CFont* bitmapFont, CGlyphFont* font, CGlyphFont* bold) {
        m_BitmapFont = bitmapFont;
        m_Font = font;
        m_BoldFont = bold;
    }
    CFont* BitmapFont() const { return m_BitmapFont; }
    CGlyphFont* Font() const { return m_Font; }
    CGlyphFont* BoldFont() const { return m_BoldFont; }
    void SetRenderer(TListDrawItem draw, TListMeasureItem measure) {
        m_DrawItem = draw;
        m_MeasureItem = measure;
    }
    void SetFreeItem(TListFreeItem free) { m_FreeItem = free; }
    void SetOffsets(int16_t icon, int16_t text) {
        m_IconGap = icon;
        m_TextGap = text;
    }
    int16_t IconGap() const { return m_IconGap; }
    int16_t TextGap() const { return m_TextGap; }
    // Colour pair of (selected x 4 + hot x 2 + focus); a background whose fourth byte is not 0
    // draws none.
    void SetColors(int combination, const TColor& text, const TColor& background);
    const TColor& TextColor(int combination) const { return m_TextColors[combination & 7]; }
    const TColor& BackColor(int combination) const { return m_BackColors[combination & 7]; }
    // The pixels of a combination after drawing converted them; background -1 for none.
    uint32_t TextPixel(int combination) const { return m_TextPixels[combination & 7]; }
    uint32_t BackPixel(int combination) const { return m_BackPixels[combination & 7]; }
    int Combination(int32_t index) const;

private:
    TListItem* m_Items = nullptr;
    uint32_t m_Capacity = 0;
    int16_t m_IconGap = 2;
    int16_t m_TextGap = 2;
    CFont* m_BitmapFont = nullptr;
    CGlyphFont* m_Font = nullptr;
    CGlyphFont* m_BoldFont = nullptr;
    TColor m_TextColors[8];
    TColor m_BackColors[8];
    uint32_t m_TextPixels[8] = {};
    uint32_t m_BackPixels[8] = {};
    TListDrawItem m_DrawItem = nullptr;
    TListMeasureItem m_MeasureItem = nullptr;
    TListFreeItem m_FreeItem = nullptr;
};

// A copy of the text from the memory manager; null on failure or for null.
char* StrDuplicate(const char* text);
// Gives a StrDuplicate text back and clears the pointer; install as the list's free function.
void FreeItemText(CUISList* list, TListItem* item);

// Item renderers. Whether an item shows its icon: ICONONLY and an image; its text: TEXTONLY,
// a text and the renderer's font. With SELIMAGE the icon is half the image, the right half
// for a selected item.
// Bitmap font: icon centred at the top, text broken into centred lines below it.
void ListDrawDefault(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void ListMeasureDefault(CUISList* list, int32_t index, int32_t* width, int32_t* height);
// Glyph font: icon centred at the top, text wrapped below it (centred or left-aligned).
void ListDrawIconOnTop(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void ListDrawIconOnTopLeft(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void ListMeasureIconOnTop(CUISList* list, int32_t index, int32_t* width, int32_t* height);
// Glyph font: icon at the left, one line of text after it, both centred vertically.
void ListDrawIconLeft(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void ListMeasureIconLeft(CUISList* list, int32_t index, int32_t* width, int32_t* height);
// Two glyph fonts, character 2 switching between them, and a line under each item.
void ListDrawTwoFonts(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void ListMeasureTwoFonts(CUISList* list, int32_t index, int32_t* width, int32_t* height);

// Style words of the template type "List" beside the common ones.
extern const TStyleTable kListStyleTable;
