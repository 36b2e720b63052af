// icon_row.h -- the base of the upper bar's rows of small pictures (a building's queue, the units
// a hero leads or a holder keeps, the selection's items): a list of entries fitted into the
// control's width by spreading them out or letting them overlap, each drawn as an icon with an
// optional frame, bar and number; mouse clicks with their modifier keys become item actions that
// the derived rows implement.
#pragma once

#include "engine/graphics/palette.h"
#include "engine/ui/ui_control.h"
#include "ingame/interface_wnd.h"

#include <cstdint>
#include <vector>

class CBitmap;
class CGlyphFont;
class CImage;

// Item actions of a row.
enum : int32_t {
    kRowClick = 0,
    kRowCtrlClick = 1,
    kRowShiftClick = 3,
    kRowAltClick = 4,
    kRowHover = 6,
    kRowRightClick = 7,
    kRowDoubleClick = 8,
};

struct TZRRowLayout {
    int32_t space = 1;
    int32_t step = 0;
    int32_t remainder = 0;
};

// The spacing of `count` icons `iconWidth` wide in a width: spread over the whole width, never
// further apart than `greatest`, squeezed together (overlapping) down to `least`.
TZRRowLayout LayoutIconRow(int32_t width, int32_t count, int32_t iconWidth, int32_t least, int32_t greatest);

struct TZRRowEntry {
    CImage* icon = nullptr;  // not owned
    CBitmap* picture = nullptr;  // a plain picture in place of the icon (not owned)
    int32_t iconFrame = 0;
    CBitmap* frame = nullptr;  // not owned
    int32_t value = 0;
    int32_t maximum = -1;  // -1: no bar
    int32_t number = -1;   // -1: none
    const void* key = nullptr;
    uint16_t object = 0xFFFF;  // the object the entry stands for, when it stands for one
    int32_t words[3] = {};
};

class CZRUIIconRow : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIIconRow(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIIconRow() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // The index of the entry under the point, or -1.
    int32_t EntryAt(TPoint16 point) const;
    TZRRowLayout Layout() const;
    int32_t Count() const { return static_cast<int32_t>(m_Entries.size()); }
    const TZRRowEntry& Entry(int32_t index) const { return m_Entries[static_cast<size_t>(index)]; }
    void Remove(int32_t index);
    void SetEntries(std::vector<TZRRowEntry> entries) { m_Entries = std::move(entries); }
    int32_t IconWidth() const { return iconWidth; }
    int32_t LeastSpace() const { return leastSpace; }
    int32_t GreatestSpace() const { return greatestSpace; }
    // Where each entry is drawn and from which x it shows (a squeezed entry never covers the one
    // before it).
    struct TPlaced {
        int32_t x, visibleLeft;
    };
    std::vector<TPlaced> Placement() const;

    // The keys of the row's section ("QueueVisualization"): false after logging the first that is
    // missing.
    bool ReadKeys(CUITemplate* reader);

    int32_t showFlags = 0;
    int32_t iconY = 0, barY = 0, numberY = 0;
    int32_t hovered = -1, pressed = -1;
    int32_t barWidth = 0;
    TColor textColour{255, 255, 255, 0};
    bool reverseDraw = false;
    int32_t greatestSpace = 0, leastSpace = 0, iconWidth = 0, iconHeight = 0;

protected:
    virtual void DrawEntry(CDC* dc, const TZRRowEntry& entry, int32_t x);
    virtual void OnItemAction(int32_t index, int32_t action) { (void)index, (void)action; }
    // The modifier keys of a click (the controller's host; none outside a game).
    virtual bool ShiftHeld() const;
    virtual bool CtrlHeld() const;
    virtual bool AltHeld() const { return false; }

    std::vector<TZRRowEntry> m_Entries;
    CBitmap* m_Gradient = nullptr;
    CGlyphFont* m_Font = nullptr;
};

// The base row's loader (the keys above, then the engine's control loader).
ErrName LoadZRIconRow(CWindow** slot, CWindow* parent, CUITemplate* reader);
