// view_drawables.h -- the drawables of what a map view shows: one object drawable for every map
// object with an entity around the view, and the drawables of the decor grid's decorations.
//
// The game does not call the view: the view reads it. Update, run before each paint, makes the
// drawables of objects that came near the view, brings every object drawable up to its object
// (animation, direction, position, hidden flag) and deletes those whose object is gone or has
// left the map. The view deletes drawables that leave it; they are made again when they come
// back. Nothing here writes game state: a game plays the same with or without a view.
//
// While it lives it is the world's decor view port (game/map/decors.h): grid decorations become
// CZRVisibleDecorObj drawables on the real-time scheduler, playing their first animation as the
// idle animation with the type's phase as the pause.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/decor_view.h"

#include <cstdint>

class CZRView;
class CZRMapObj;

class CZRViewDrawables : public IZRDecorView {
public:
    // Installs itself as the decor view port and builds the decorations of the current map.
    explicit CZRViewDrawables(CZRView& view);
    ~CZRViewDrawables() override;
    CZRViewDrawables(const CZRViewDrawables&) = delete;
    CZRViewDrawables& operator=(const CZRViewDrawables&) = delete;

    void Update();
    // Objects with a drawable made so far (for tests and tools).
    int32_t CreatedCount() const { return m_Created; }

    TRect GetViewRect() override;
    TRect GetLimitRect() override;
    TRect ScreenRectToMap(const TRect& view) override;
    void DestroyGridDecorVisibles() override;
    TRect GetDecorBounds(uint32_t value, TPoint origin) override;
    void CreateDecorVisible(uint32_t value, TPoint origin) override;
    void InvalidateAll() override;
    void RedrawAll() override;

private:
    CZRView& m_View;
    int32_t m_Created = 0;
};

// The view point where a decoration of the grid stands (its cell origin plus its offset, kept on
// the map).
TPoint DecorViewPoint(uint32_t value, TPoint origin);
// The view rectangle of a decoration ((0, 0, -1, -1) for a type without an entity).
TRect GetDecorBounds(uint32_t value, int32_t mapX, int32_t mapY);
