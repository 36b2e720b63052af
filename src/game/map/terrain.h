// terrain.h -- the terrain of the current map: its grids and heights.
//
// Four grids over the map rectangle: heights and light (32-unit cells, 8 bits), terrain types
// and transitions (64-unit cells, 4 bits), all zero at construction; the map rectangle, the view
// rectangle and the animation counter. It holds the data, persists it and answers heights, so the
// game reads heights and terrain codes without a view. The terrain drawing (back bitmap,
// transition masks, the animation thread 55 on the real-time scheduler) belongs to the view
// (view/terrain/terrain_drawing.h), which reads these grids and counts the animation steps here;
// LoadTransitionMasks answers success: the masks are the drawing's.
//
// Saved form: section "terain" with sections "rcview" and "rcmap" (left, top, right, bottom),
// "frame", then the grids "height", "light", "transitions", "terrain" (zr_grid.h's form).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "object/threadable.h"

#include <cstdint>

class CZRTerrain : public CZRThreadable {
public:
    // The map rectangle, inclusive; the grids cover (right - left + 1) x (bottom - top + 1).
    CZRTerrain(int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CZRTerrain() override;

    void Persist(CZRPersistStream& stream) override;
    uint32_t GetMaxThreads() override { return 2; }
    // Sizes the thread entries; the animation thread comes with the view.
    void Start() { AllocThreadSlots(); }
    ErrName LoadTransitionMasks() { return nullptr; }

    // The height at a map point, interpolated between the four cells around it; points outside
    // the grid take the nearest edge (the grid never reads outside itself).
    int32_t GetHeightAt(int32_t x, int32_t y) const;

    ZRGridHeight& GetHeightGrid() { return m_Height; }
    ZRGridHeight& GetLightGrid() { return m_Light; }
    ZRGridNibble& GetTerrainGrid() { return m_Terrain; }
    ZRGridNibble& GetTransitionGrid() { return m_Transitions; }
    const TRect& GetMapRect() const { return m_MapRect; }
    const TRect& GetViewRect() const { return m_ViewRect; }
    // The terrain animation steps so far (display state, saved as "frame").
    uint32_t GetFrame() const { return m_Frame; }
    void SetFrame(uint32_t frame) { m_Frame = frame; }

private:
    TRect m_ViewRect{0, 0, -1, -1};
    uint32_t m_Frame = 0;
    ZRGridHeight m_Height;
    ZRGridHeight m_Light;
    ZRGridNibble m_Terrain;
    ZRGridNibble m_Transitions;
    TRect m_MapRect;
};
