// terrain_drawing.h -- the terrain of the map view: a back bitmap of the view's size that the view
// copies under its drawables, drawn from the terrain's grids (game/map/terrain.h), the terrain
// types' textures (terrain_texture.h) and the transition masks (terrain_masks.h).
//
// Flat space: a map point (x, y) lies at column x, row (y x 181) / 256 of the flat texture space,
// where textures and masks are sampled. A tile is 64 x 64 map units; its corners are the terrain
// grid cells at (x, y), (x + 64, y), (x + 64, y + 64) and (x, y + 64), the right and bottom
// neighbours falling back to the cell itself at the map's edges.
//
// Drawing goes by columns of 32 pixels: the textures are composed flat into a column bitmap, tile
// by tile (the lowest corner type whole, each higher type through the mask of its corners, then
// the terrain drawn over its borders), the overlay hooks draw into it, and it is projected onto the
// back bitmap with the heights and lit with the light grid. Rectangles are widened to multiples
// of 4 so that groups of four pixels stay aligned.
//
// Animation: thread 55 on the real-time scheduler, every 200 ms, counts the terrain's animation
// step, advances every type's frame and redraws the runs of the view that show an animated type.
// Everything here is local to this computer: the drawing reads the grids and the types' frames
// and writes nothing the game synchronises (the frames and the counter are display state).
#pragma once

#include "engine/core/geometry.h"
#include "object/threadable.h"
#include "view/map_view.h"
#include "view/terrain/terrain_masks.h"

#include <cstdint>
#include <vector>

class CBitmap;
class CZRTerrain;
class CZRTerrainType;

// Light tables, built once: lit(L, v) = clamp(v + trunc(v x (L - 16) / 20), 0, 31). The red table
// has 32 x 32 entries lit << 10; the green-blue one 32 x 1024 entries indexed by the low 10 bits
// of a pixel, lit(L, green) << 5 | lit(L, blue). Level 16 leaves a pixel unchanged.
void BuildLightTables();
const uint16_t* GetLightRedTable();
const uint16_t* GetLightGreenBlueTable();
inline uint16_t LightPixel(uint16_t p, uint32_t level) {
    return static_cast<uint16_t>(GetLightRedTable()[level * 32 + (p >> 10 & 31)] |
                                 GetLightGreenBlueTable()[level * 1024 + (p & 0x3FF)]);
}

// The column bitmap an overlay hook draws into: flat space of the map rectangle it is given, a
// map point (x, y) at pixel (x - rect.left, ((y x 181) >> 8) - ((rect.top x 181) >> 8)).
struct TZRTerrainOverlay {
    uint16_t* pixels;
    int32_t pitch;  // pixels per row
    int32_t width;
    int32_t rows;
};
// The hooks are the map overlay hooks of view/rate_markers.h; every hook runs after each column
// is composed.

class CZRTerrainDrawing : public CZRThreadable, public IZRViewBackground {
public:
    static constexpr uint32_t kAnimationThread = 55;
    static constexpr uint32_t kAnimationPeriod = 200;
    static constexpr int32_t kAnimationSteps = 14;
    static constexpr int32_t kFirstAnimatedSet = 4;

    // Draws `terrain` with the `count` types of `types` (the game's table; their frames advance
    // with the animation). `realTime` is the scheduler of thread 55 (null: no animation thread).
    // Loads the types' textures that are still pending (LoadTerrainTextures; a failure is logged
    // and leaves that type without a picture), builds the light tables; no masks, no back bitmap,
    // view rectangle (0, 0, -1, -1).
    CZRTerrainDrawing(CZRTerrain& terrain, CZRTerrainType* types, int32_t count, CZRThreadManager* realTime);
    ~CZRTerrainDrawing() override;
    CZRTerrainDrawing(const CZRTerrainDrawing&) = delete;
    CZRTerrainDrawing& operator=(const CZRTerrainDrawing&) = delete;

    uint32_t GetMaxThreads() override { return 2; }
    // Thread 55 runs AnimateStep; any other id is logged as "Invalid thread ID: %d".
    void OnThread(ThreadEntry* entry) override;
    // Schedules thread 55 at once.
    void Start();

    // The 56 mask files, the blended sets, all prepared; answers the files that could not be used.
    int32_t LoadTransitionMasks() { return ::LoadTransitionMasks(m_Masks); }
    TZRMaskTable& GetMasks() { return m_Masks; }

    // The user option "NoWaterAnimation": the animation stands still (the thread only reschedules).
    void SetAnimationStill(bool still) { m_Still = still; }

    // The back bitmap follows the view: a new size (or the first call) makes it anew and draws
    // all of it; otherwise the part both rectangles share is moved inside it and only the strips
    // that came into view are drawn.
    void SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetViewRect(const TRect& rect) override { SetViewRect(rect.left, rect.top, rect.right, rect.bottom); }
    const TRect& GetViewRect() const { return m_View; }
    // Copies the back bitmap into the surface's clip rectangle (the flat colour where the clip
    // reaches past the terrain's view rectangle).
    void Draw(CZRViewSurface& surface) override;
    // The whole view rectangle drawn again into the back bitmap.
    void RedrawAll() override { DrawRect(m_View.left, m_View.top, m_View.right, m_View.bottom); }

    // Draws the terrain of a view rectangle (widened to multiples of 4, clipped to the view
    // rectangle) into the back bitmap.
    void DrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Composes map columns x0..x1 (inside one 32-pixel column), map rows y0..y1 flat into the
    // column bitmap (its column 0 is x0), runs the overlay hooks, and projects the bands onto the
    // back bitmap with heights and light, screen rows clipped to clipTop..clipBottom.
    void DrawColumn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t clipTop, int32_t clipBottom);
    // The flat composition of DrawColumn alone.
    void DrawTileColumn(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Composes the band of `rows` flat rows from map row y's flat row and `width` columns from x
    // (inside one tile) into dest, rows `pitch` pixels apart.
    void DrawTiles(uint16_t* dest, int32_t pitch, int32_t x, int32_t y, int32_t width, int32_t rows);

    // Thread 55's work: the counter, every type's frame, the animated runs of the view redrawn and
    // marked dirty in the map view.
    void AnimateStep();
    // Whether the terrain type at a map point has more than one frame.
    bool IsAnimatedAt(int32_t x, int32_t y) const;

    // The back bitmap: view width x height pixels, top row first (empty before SetViewRect).
    const std::vector<uint16_t>& GetBackPixels() const { return m_Back; }
    int32_t GetBackWidth() const { return m_BackWidth; }
    int32_t GetBackHeight() const { return m_BackHeight; }
    // The column bitmap of the last draw, 32 pixels to a row.
    const std::vector<uint16_t>& GetColumnPixels() const { return m_Column; }
    static constexpr int32_t kColumnPitch = 32;

private:
    uint32_t TypeAt(int32_t x, int32_t y) const;
    const CZRTerrainType* Type(uint32_t index) const;
    void CopyTexture(const CZRTerrainType& type, uint16_t* dest, int32_t pitch, int32_t x, int32_t flatRow, int32_t width,
                     int32_t rows) const;
    void BlendTexture(const CZRTerrainType& type, const TZRTransitionMask& mask, uint16_t* dest, int32_t pitch, int32_t x,
                      int32_t flatRow, int32_t maskRow, int32_t width, int32_t rows) const;
    const TZRTransitionMask* Mask(int32_t set, uint32_t number) const;
    int32_t GridHeight(int32_t x, int32_t y) const;
    int32_t GridLight(int32_t x, int32_t y) const;

    CZRTerrain& m_Terrain;
    CZRTerrainType* m_Types;
    int32_t m_TypeCount;
    TZRMaskTable m_Masks;
    TRect m_View{0, 0, -1, -1};
    std::vector<uint16_t> m_Back;
    int32_t m_BackWidth = 0, m_BackHeight = 0;
    std::vector<uint16_t> m_Column;
    int32_t m_MapWidth = 0, m_MapHeight = 0;
    bool m_Still = false;
};
