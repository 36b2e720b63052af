// view_effects.h -- effects of the map view that belong to no single object: the health bars,
// the units drawn translucent behind buildings, and the ripples of units wading deep water.
//
// Health bars (CZRHealthBars, depth 1600): while the health-bar mode is not 0, a two-pixel bar
// under every object drawable that has a bar colour: the bar's length in its colour from the
// object's left edge (position - radius), the rest up to the right edge in black.
//
// Translucent units (CZRTranslucentUnits, depth 1070): the view keeps a mask of 16-pixel cells
// (128 x 128, 2048 x 2048 pixels from the view's top-left corner) where a building's high layers
// (z >= 1000) are opaque. Each paint the drawable lists the units whose position lies in a masked
// cell -- at most one per cell, the first in drawing order -- and draws their high layers again
// at 25 % opacity. Left out: units with kUnitNoTransparentDraw, units entering a building near
// their goal, and units that came out of a building less than 5 s ago. An entity's own mask is
// computed once from the opaque runs of its pictures; an entity without a footprint ("pass_file")
// or whose object's class sets "hides_units" hides nothing.
//
// Water steps (CZRWaterSteps, thread 66 on the real-time scheduler): every 350000 / game speed ms
// up to 20 units chosen with the unsynchronised generator among those walking through water
// (terrain type 12 all around them) get a ripple: a drawable of the "Watersteps" class's entity at
// their position and direction that plays its first animation once and goes. Ripples are drawables
// only, never map objects: they take no handle of the game, stay out of every query, path and
// hash, and a game plays the same with or without them. Without a "Watersteps" class the thread
// stops.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/visible.h"
#include "object/threadable.h"
#include "session/presentation.h"
#include "view/visible.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZRView;
class Entity;
class CZRImage;

constexpr int32_t kHealthBarsDepth = 1600;
constexpr int32_t kTranslucentUnitsDepth = 1070;
constexpr uint8_t kTranslucentAlpha = 25;
constexpr uint32_t kThreadWaterSteps = 66;
constexpr int32_t kWaterStepsTerrain = 12;

// The health-bar mode: 0 off, 1 to 3 on.
int32_t GetHealthBarMode();
void SetHealthBarMode(int32_t mode);

// A one-bit grid of 16-pixel cells, 128 x 128 (2048 x 2048 pixels), rows of four 32-bit words.
class CZRCellMask {
public:
    static constexpr int32_t kCells = 128;
    static constexpr int32_t kWords = kCells / 32;
    void Clear() { std::fill(&m_Rows[0][0], &m_Rows[0][0] + kCells * kWords, 0u); }
    bool Get(int32_t c, int32_t r) const {
        return c >= 0 && r >= 0 && c < kCells && r < kCells && (m_Rows[r][c >> 5] >> (c & 31) & 1u);
    }
    void Set(int32_t c, int32_t r) {
        if (c >= 0 && r >= 0 && c < kCells && r < kCells) m_Rows[r][c >> 5] |= 1u << (c & 31);
    }
    void Reset(int32_t c, int32_t r) {
        if (c >= 0 && r >= 0 && c < kCells && r < kCells) m_Rows[r][c >> 5] &= ~(1u << (c & 31));
    }
    bool Any() const;
    uint32_t* Row(int32_t r) { return m_Rows[r]; }
    const uint32_t* Row(int32_t r) const { return m_Rows[r]; }

private:
    uint32_t m_Rows[kCells][kWords] = {};
};

// The occlusion mask of an entity (centre (1024, 1024) at the position) is computed once and kept
// with the entity's pictures (CZREntityDrawing); null for an entity that hides nothing.
void BuildEntityOcclusionMask(Entity* entity);
// Marks the cells of each opaque run of the image's current frame, (ox, oy) the frame's corner
// relative to the centre.
void MarkRLEOpaqueCells(CZRImage* image, CZRCellMask* grid, int32_t ox, int32_t oy);
void StampOcclusionMask(CZRCellMask* mask, const CZRCellMask& entityMask, const TRect& view, int32_t x, int32_t y);
// Clears the view's mask and stamps every building drawable's mask into it.
void BuildTranslucencyMask(CZRView& view, CZRCellMask* mask);

// Both drawables follow the view: position its corner, bounds its rectangle.
class CZRViewWideVisible : public CZRVisible {
public:
    bool UpdateViewCell() override;
    void Follow();

protected:
    std::unique_ptr<CZRZBinLink> m_Link;
};

class CZRHealthBars : public CZRViewWideVisible {
    ZR_DECLARE_CLASS()
public:
    CZRHealthBars();
    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
};

class CZRTranslucentUnits : public CZRViewWideVisible {
    ZR_DECLARE_CLASS()
public:
    CZRTranslucentUnits();
    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    void RequestRebuild();
    // The view's mask (rebuilt when the view moved or its drawables changed).
    CZRCellMask& Mask() { return m_Mask; }
    const std::vector<CZRVisibleObj*>& List() const { return m_List; }
    // Rebuilds the mask now.
    void RebuildMask();

private:
    void BuildList();
    bool m_Rebuild = true;
    std::vector<CZRVisibleObj*> m_List;
    CZRCellMask m_Mask;
    TRect m_MaskView{0, 0, -1, -1};
    size_t m_MaskLinks = 0;
};

// A ripple: plays the entity's first animation once, then deletes itself.
class CZRRippleVisible : public CZRVisibleEntity {
public:
    CZRRippleVisible(Entity* entity, TPoint viewPoint, int32_t direction, CZRThreadManager* scheduler);
    void OnThread(ThreadEntry* entry) override;
    static int32_t LiveCount();
    ~CZRRippleVisible() override;
};

class CZRWaterSteps : public CZRThreadable, public IZRMapScopeObject {
public:
    // On the scheduler (null: the game's real-time one).
    explicit CZRWaterSteps(CZRThreadManager* scheduler = nullptr);
    ~CZRWaterSteps() override;
    uint32_t GetMaxThreads() override { return 1; }
    // Sizes the thread entries and schedules the first step at once (never in the editor).
    void Start() override;
    void StartIn(bool editor);
    void OnThread(ThreadEntry* entry) override;
    // One step; false when the "Watersteps" class is missing (the thread stops).
    bool Step();
    int32_t RipplesMade() const { return m_Made; }

private:
    int32_t m_Made = 0;
};

// Whether a unit at the map point wades deep water: (x + 32, y + 32) lies on the map in a tile of
// type 12, and where it lies in the outer 16 units of its tile, the tiles across that edge (and
// the diagonal one at a corner) are of type 12 too; tiles beyond the map count as water.
bool IsDeepWaterAt(int32_t x, int32_t y);
