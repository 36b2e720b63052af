// height_brush.h -- the editor's height brushes: raise and lower, smooth and set height.
//
// The brushes paint into the terrain work area's shared height edit buffer (one byte per 32-unit
// cell, kEditPlaneSide cells per row) and mark what they touched in its marks buffer. After
// every brush step the touched rectangle goes to the map's terrain operations, which spread the
// change (AdjustHeights), write it into the height grid, relight and re-pass the ground; the
// view is redrawn over it. Every step pushes an undo snapshot; a stroke (press to release) is
// undone as a whole.
//
// Marks: 1 a cell set by this step (held fixed while the change spreads), 2..9 a raised cell
// ageing one per drag step (the raise brush lifts a cell again only past 8, so once per eight
// drag steps), 6 an earlier set-height cell, 2 a smoothed cell, 255 a cell the spreading moved.
//
// The level and the size are shared by all height brushes of the process: the level is what
// the panel shows (the amount of raise and lower, the target of set height), the size of the
// last brush is taken over by the next one.
//
// A brush made while there is no work area or no map does nothing and says so in the status
// line. Cells outside the map or the edit buffer are never written.
#pragma once

#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <vector>

class CZRMap;

enum : int32_t { kHeightModeRaise = 1, kHeightModeSmooth = 3, kHeightModeSet = 4 };

class CZRHeightBrush : public CZRSizedBrush {
public:
    // A raised cell's mark ages by one per drag step; past this it may be raised again.
    static constexpr uint8_t kRaiseMarkLimit = 8;
    static constexpr uint8_t kSetMarkAged = 6;
    static constexpr uint8_t kSmoothMark = 2;
    // The smoothing weight of a cell's own height against its neighbours'.
    static constexpr int32_t kSmoothSelfWeight = 64;

    CZRHeightBrush(CWindow* viewWindow, int32_t mode, bool blur);
    ~CZRHeightBrush() override;

    // Radius in cells: 2 x size + 1 (1, 3, 5, 7, 9 for the sizes 0..4).
    int32_t GetSize() const override;
    int32_t GetCellSize() const override { return 32; }

    void Activate() override;
    void ReadSettings(CWindow* panel) override;
    void ShowSettings(CWindow* panel) override;
    void UpdateStatus() override;
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDrag(int32_t x, int32_t y) override;
    void OnRightUp(int32_t x, int32_t y) override;
    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void OnUndo() override;
    void OnRedo() override;

    // One brush step at the cell; grows `touched` (map units) by every cell written.
    virtual void ApplyPixel(int32_t cx, int32_t cy, TRect* touched) = 0;
    // With the blur switch: the cell becomes the mean of itself and its existing 4-neighbours.
    void BlurPixel(int32_t cx, int32_t cy);
    // Between drag steps: mode 1 ages the marks 1..8 by one, mode 4 turns 1 into 6.
    void AgeMarks();
    // The step amount u from the level: (L + 100) x 256 / 201, 50, L x 256 / 101 by mode.
    int32_t Amount() const;

    int32_t GetMode() const { return m_Mode; }
    // False when the brush has no work area or map to paint on, or the map it was made for is
    // no longer the current one (the next press takes the new one).
    bool CanPaint() const;
    // Process-wide level and remembered size.
    static int32_t GetLevel();
    static void SetLevel(int32_t level);
    static void ResetSharedSettings();

protected:
    // Hands the touched rectangle to the terrain operations and redraws (see the file note).
    void Apply(TRect rect, bool newStroke);
    // The cell of a view point; false off the edit buffer.
    bool CellAt(int32_t x, int32_t y, int32_t* cx, int32_t* cy) const;
    // Calls visit(cell index, cx, cy) for every cell of the brush area around (cx, cy) that lies in
    // the map and the edit buffer.
    template <class Visit> void ForArea(int32_t cx, int32_t cy, Visit&& visit);
    void Grow(TRect* touched, int32_t cx, int32_t cy) const;
    // Existing 4-neighbours of the cell: their count and height sum in the edit buffer.
    int32_t NeighbourSum(int32_t cx, int32_t cy, int32_t* count) const;
    // The level's range for the right-button drag and the panel's field.
    int32_t LevelMin() const { return m_Mode == kHeightModeSet ? 0 : -100; }
    int32_t LevelMax() const { return 100; }
    void ReloadFromGrid(const TRect& area);
    // Binds the work area's buffers and the current map, copying its heights when either changed;
    // false without them.
    bool Bind();

    int32_t m_Mode;
    bool m_Blur;
    CZRMap* m_Map = nullptr;
    uint8_t* m_Marks = nullptr;
    uint8_t* m_Edit = nullptr;
    std::vector<uint8_t> m_Stroke;
    int32_t m_LastRightX = -1;
    int32_t m_LastRightY = -1;
    int32_t m_LastCellX = 0;
    int32_t m_LastCellY = 0;
    // The map's size in cells, held to the edit buffer.
    int32_t m_CellsX = 0;
    int32_t m_CellsY = 0;
};

class CZRRaiseBrush : public CZRHeightBrush {
public:
    explicit CZRRaiseBrush(CWindow* viewWindow) : CZRHeightBrush(viewWindow, kHeightModeRaise, false) {}
    void ApplyPixel(int32_t cx, int32_t cy, TRect* touched) override;
};

class CZRSmoothBrush : public CZRHeightBrush {
public:
    explicit CZRSmoothBrush(CWindow* viewWindow) : CZRHeightBrush(viewWindow, kHeightModeSmooth, true) {}
    void ApplyPixel(int32_t cx, int32_t cy, TRect* touched) override;
};

class CZRSetHeightBrush : public CZRHeightBrush {
public:
    explicit CZRSetHeightBrush(CWindow* viewWindow) : CZRHeightBrush(viewWindow, kHeightModeSet, false) {}
    void ApplyPixel(int32_t cx, int32_t cy, TRect* touched) override;
};
