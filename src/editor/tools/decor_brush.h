// decor_brush.h -- the decoration brush of the map tools: places, scatters and erases the
// decorations of the map's decor grid (game/map/decors.h).
//
// Made with the decoration kinds of a map tools item (types 1..255 of the decor table), or
// without kinds as the eraser. Its modes:
// - single placement (size 0 with kinds): one decoration at a time in the cell under the
//   pointer, at one of the cell's 256 sub-positions; a preview of the next decoration follows
//   the pointer, the decoration already in the cell is the target, and the Delete key (engine
//   code 46, on release) removes the target. The right button steps to the next kind.
// - scattering (size above 0 with kinds): every cell of the round brush area gets, with the
//   density as its chance in percent, a random kind at a random sub-position; cells holding a
//   decoration are left alone, and a decoration that would leave a unit of the area standing on
//   a blocked pass cell is taken out again.
// - erasing (the eraser, any size): empties the cells of the area. Its right button goes back
//   to the selection tool.
// The brush area is the cells (cell x + 64 i, cell y + 64 j) for i, j in -r..r with a rounded
// distance (GetDistanceMask) of at most r = GetSize(), that lie on the map.
//
// Every press and every drag step into another cell pushes an undo snapshot of decorations and
// pass bits (flags 12) first; a press starts a stroke. Random choices (kinds, sub-positions,
// density draws) come from the game's unsynchronised generator, never the synchronised one:
// the editor's edits are no game state. The size and density are the panel's kept settings
// (MapToolSettings: decorSizePos, decorDensity).
#pragma once

#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <vector>

class CRandom;
class CZRMap;
class CZRVisibleDecorObj;

class CZRDecorToolWnd : public CZRSizedBrush {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kCellSize = 64;
    static constexpr uint32_t kUndoFlags = 12;  // decorations and pass bits
    static constexpr uint32_t kDeleteKey = 46;
    static constexpr uint32_t kHighlightOp = 7;

    // Kinds outside 1..255 are dropped; an empty list makes the eraser.
    CZRDecorToolWnd(CWindow* viewWindow, const std::vector<int32_t>& kinds);
    ~CZRDecorToolWnd() override;

    void Activate() override;
    // The density (held to 0..100) and size from the kept settings; the eraser keeps its own.
    void ReadSettings(CWindow* panel) override;
    // Writes the density and size back into the kept settings.
    void ShowSettings(CWindow* panel) override;
    void UpdateStatus() override;
    void Draw(CDC* dc) override;
    using CZRSizedBrush::Draw;
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDouble(int32_t x, int32_t y) override;
    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void OnUndo() override;
    void OnRedo() override;
    // The brush invalidates its own areas.
    void MoveOutline() override {}
    int32_t GetCellSize() const override { return kCellSize; }
    // The size, 4 counting as 5.
    int32_t GetSize() const override { return m_Size == 4 ? 5 : m_Size; }

    bool IsEraser() const { return m_Eraser; }
    bool IsSinglePlacement() const { return !m_Eraser && m_Size == 0; }
    int32_t GetDensity() const { return m_Density; }
    const std::vector<int32_t>& GetKinds() const { return m_Kinds; }
    int32_t GetCurrentKind() const { return m_CurrentKind; }
    TPoint GetCell() const { return TPoint{m_CellX, m_CellY}; }
    int32_t GetSubPosition() const { return m_SubPos; }
    // The decoration in the cell under the pointer (single placement), 0 for none.
    uint32_t GetTarget() const { return m_Target; }
    CZRVisibleDecorObj* GetPreview() const { return m_Preview; }

    // The cells of the brush area around a cell corner for a radius, rows top to bottom, each
    // left to right.
    static void BrushArea(CZRMap& map, int32_t cellX, int32_t cellY, int32_t radius, std::vector<TPoint>* out);
    // Single placement's cell and sub-position under a map point: the cell holding it and the
    // nearest multiple of 4 inside the cell on each axis; a point in the last two units of a cell
    // goes to sub-position 0 of the next cell, or to 15 of its own at the decor grid's edge.
    static int32_t SubPositionAt(CZRMap& map, TPoint point, TPoint* cell);

private:
    // The cell scattering and erasing use: the map point under the view point plus (32, 32),
    // cut down to multiples of 64.
    static TPoint AreaCellAt(int32_t x, int32_t y);
    // Follows the pointer; answers whether the cell (or, single placement, the sub-position)
    // changed. Nothing is stored when `onlyCell` and only the sub-position changed.
    bool TrackPointer(int32_t x, int32_t y, bool onlyCell);
    void PutDecor();
    void EraseDecor();
    void UpdatePreview();
    void DropPreview();
    void FindTarget();
    void NextKind();
    // The view rectangle the brush area (and its circle) covers; empty without a map.
    TRect AreaViewRect() const;
    void InvalidateArea() const;
    // Redraws the terrain of a view rectangle widened by 32 and marks it dirty.
    static void RedrawDirty(const TRect& dirty);

    std::vector<int32_t> m_Kinds;
    bool m_Eraser = false;
    int32_t m_Density = 0;
    CZRVisibleDecorObj* m_Preview = nullptr;  // cleared by the preview's destructor
    uint32_t m_Target = 0;
    int32_t m_CurrentKind = 0;
    int32_t m_PointerX = 0, m_PointerY = 0;
    int32_t m_CellX = 0, m_CellY = 0;
    int32_t m_SubPos = 0;
};

// The generator of the editor's random choices: the game's unsynchronised one, or the editor's
// own while there is no game.
CRandom& DecorBrushRandom();

// Registers the brush as the map tools' decoration maker.
void RegisterDecorationBrushMaker();
