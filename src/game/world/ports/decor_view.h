// decor_view.h -- the map view as decorations reach it: the view's rectangles and the drawables
// of the decorations of the decor grid.
//
// Only what is on screen depends on it. Without a view the decoration code does nothing visual
// (game/map/decors.h asks IsInstalled first); the null view answers empty rectangles.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class IZRDecorView {
public:
    virtual ~IZRDecorView() = default;
    // The view's current rectangle and its limit rectangle (view units).
    virtual TRect GetViewRect() { return TRect{0, 0, -1, -1}; }
    virtual TRect GetLimitRect() { return TRect{0, 0, -1, -1}; }
    // The map rectangle covering a view rectangle.
    virtual TRect ScreenRectToMap(const TRect& /*view*/) { return TRect{0, 0, -1, -1}; }
    // Destroys the drawables of grid decorations (those no decoration object owns).
    virtual void DestroyGridDecorVisibles() {}
    // The view rectangle of a decoration (empty for a type that is not loaded).
    virtual TRect GetDecorBounds(uint32_t /*value*/, TPoint /*origin*/) { return TRect{0, 0, -1, -1}; }
    // Creates and starts the drawable of a grid decoration.
    virtual void CreateDecorVisible(uint32_t /*value*/, TPoint /*origin*/) {}
    virtual void InvalidateAll() {}
    virtual void RedrawAll() {}
};
