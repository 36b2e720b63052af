// fog.h -- the fog of war of the local player: one drawable over the whole map view.
//
// The fog keeps a 16-bit value for every 16 x 16-unit map cell of the area the view can show
// (the fog rectangle: the view's columns, its rows stretched by 362/256 to map rows, plus 400
// units below for ground that heights lift into view). Cell (i, j) covers origin + (16i, 16j).
//
//   0        black: unexplored            0x3C00  clear: sight fog off, or dense sight
//   0x2000   explored, out of sight       0x3E00  in sight
//   between  the soft rim of a sight circle (linear in the squared distance)
//
// Every fourth tick of thread 17 the target values are computed into the delta buffer from the
// sight circles of the objects the local player sees with (over the fog rectangle plus 1024
// units) and from the local player's exploration; the delta buffer then holds a quarter of the
// way from the shown values to the target, which every tick adds, so changes fade in four
// steps. Only the columns that change are invalidated. Units of other players and a few effects
// standing where the shown value is below 0x3000 are hidden; drawing darkens the view through
// shade tables with an ordered dither, clear above 0x3A00 and black at 1023 and below.
//
// What is game state and what is not: the fog reads the game (objects, exploration, the local
// player) but nothing in the game reads the fog, and its values differ between computers (each
// shows its own player). Only its thread is synchronised: thread 17 runs on the game's
// synchronised scheduler, whose steps every computer folds into its checksum, so every computer
// creates the fog and starts its updates at the same game time and the fog reschedules itself
// by the game speed alone. It never draws a random number.
//
// Two switches: "visible" (the sight fog) and "explvisible" (black unexplored ground). With both
// off nothing is drawn and nothing is hidden.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "game/world/ports/visible.h"
#include "object/threadable.h"

#include <cstdint>
#include <vector>

class CZRMapObj;
class CZRViewSurface;
struct TFogCells;

class CZRFog : public CZRVisible, public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    static constexpr uint32_t kThreadUpdate = 17;
    static constexpr int32_t kDepth = 5000;  // depth bin of the view: above every map drawable
    static constexpr int32_t kCell = 16;
    static constexpr uint16_t kBlack = 0;
    static constexpr uint16_t kExplored = 0x2000;
    static constexpr uint16_t kClear = 0x3C00;
    static constexpr uint16_t kInSight = 0x3E00;
    static constexpr uint32_t kHiddenBelow = 0x3000;
    static constexpr uint32_t kDrawnClearAbove = 0x3A00;
    static constexpr uint32_t kDrawnBlackUpTo = 1023;
    // Objects this far outside the fog rectangle still lend it their sight.
    static constexpr int32_t kObjectMargin = 1024;
    // A class sight above this covers the object's whole 256-unit cell (half its diagonal).
    static constexpr int32_t kDenseSight = 362;
    static constexpr int32_t kDenseCell = 256;

    // Builds the drawable and threadable parts on the synchronised scheduler (no handle) and
    // runs Init.
    CZRFog();
    ~CZRFog() override;

    // Dither tables, no buffers, fitted to the current map view, both switches on.
    void Init();
    void EnableVisible() { m_Visible = 1; }
    void DisableVisible() { m_Visible = 0; }
    void EnableExplVisible() { m_ExplVisible = 1; }
    void DisableExplVisible() { m_ExplVisible = 0; }
    bool IsVisibleOn() const { return m_Visible != 0; }
    bool IsExplVisibleOn() const { return m_ExplVisible != 0; }

    // Schedules thread 17 at once; it reschedules itself for the life of the fog.
    void StartUpdates();
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    // Ints "visible" and "explvisible", no section of its own; loading ends with Init (both
    // switches on: the game applies its own saved switches afterwards).
    void Persist(CZRPersistStream& stream) override;

    // Thread 17: every fourth tick the new target and the dirty columns, every tick one step.
    void OnUpdate();
    // Follows a moved or resized view: a new size rebuilds the buffers at once; a move keeps
    // the values of the overlap and computes the strips that came into view. Answers false: the
    // fog covers the whole view and stays when the view moves.
    bool UpdateViewCell() override;
    // Whether a map object's drawable must be hidden: units of players whose view the local
    // player does not share (animals excepted), arrows and "Watersteps" effects, standing
    // outside the fog rectangle or where the shown value is below 0x3000.
    bool IsObjHiddenByFog(CZRMapObj* obj) const;
    // Darkens the surface's clip rectangle.
    void Draw(CZRViewSurface& surface) const;
    void Draw(CZRViewSurface& surface, CZRZBinLink*) override { Draw(surface); }

    // The target of the map rectangle (both ends inclusive, cell corners): immediate mode shows
    // it at once, fade mode leaves the step per tick in the delta buffer.
    void ComputeTarget(int32_t left, int32_t top, int32_t right, int32_t bottom, bool immediate);
    void CollectDirtyRects();
    // The shown value at a map point inside the fog rectangle, blended between cell corners.
    uint32_t ValueAt(int32_t x, int32_t y) const;

    const TRect& GetFogRect() const { return m_FogRect; }
    const TRect& GetBounds() const { return m_Bounds; }
    int32_t GetStride() const { return m_Stride; }
    int32_t GetRows() const { return m_Rows; }
    int32_t GetTick() const { return m_Tick; }
    bool HasBuffers() const { return !m_Shown.empty(); }
    // Shown value and delta of cell (i, j); the cell must exist.
    uint16_t Shown(int32_t i, int32_t j) const { return m_Shown[static_cast<size_t>(j * m_Stride + i)]; }
    uint16_t Delta(int32_t i, int32_t j) const { return m_Delta[static_cast<size_t>(j * m_Stride + i)]; }
    void SetShown(int32_t i, int32_t j, uint16_t v) { m_Shown[static_cast<size_t>(j * m_Stride + i)] = v; }
    const std::vector<TRect>& GetDirtyRects() const { return m_Dirty; }

    // The fog rectangle for a view rectangle (screen pixels).
    static TRect FogRectOfView(const TRect& view);
    // The screen rectangle covering a map rectangle projected with the terrain heights.
    static TRect MapRectToView(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The shade of a 15-bit pixel at level 0..16 (16 leaves it as it is).
    static uint16_t Shade(uint16_t pixel, uint32_t level);
    // One level of the shade tables: the darkened pixel is high[pixel >> 10] | low[pixel & 0x3FF].
    struct TShadeLevel {
        uint16_t high[32];
        uint16_t low[1024];
    };
    // The 17 levels, built once for the process.
    static const TShadeLevel* ShadeLevels();

private:
    void FitToView();
    void AllocBuffers();
    TFogCells TargetCells();
    // Cell index ranges of a map rectangle, clipped to the buffers; false when empty.
    bool CellRange(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* i0, int32_t* j0, int32_t* i1,
                   int32_t* j1) const;
    void FillTarget(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t value);
    void CollectSighted(const TRect& area);
    bool IsCellSurrounded(TPoint p, TRect rect) const;
    void RefreshHiddenObjects();
    // Draws rows [y0, y1) of one 16-pixel strip.
    void DrawUniform(CZRViewSurface& s, int32_t x0, int32_t x1, int32_t stripX, int32_t y0, int32_t y1,
                     uint32_t value) const;
    void DrawGradient(CZRViewSurface& s, int32_t x0, int32_t x1, int32_t stripX, int32_t y0, int32_t y1, int32_t spanTop,
                      int32_t spanBottom, const uint32_t corners[4]) const;

    int32_t m_Visible = 1;
    int32_t m_ExplVisible = 1;
    int32_t m_Tick = 0;
    TRect m_Bounds{0, 0, -1, -1};  // the drawable's view rectangle
    TRect m_FogRect{0, 0, -1, -1};
    TPoint m_Origin{0, 0};
    int32_t m_Stride = 0;
    int32_t m_Rows = 0;
    size_t m_BufferBytes = 0;
    std::vector<uint16_t> m_Shown;
    std::vector<uint16_t> m_Delta;
    ZRGridFog m_Dense;
    std::vector<TRect> m_Dirty;
    int16_t m_DitherS[16][16] = {};
    int16_t m_DitherP[16][16] = {};
    // The objects lending sight while a target is computed; kept between computations so that
    // its memory is reused.
    std::vector<CZRMapObj*> m_Sighted;
    std::vector<TPoint> m_DensePoints;
};
