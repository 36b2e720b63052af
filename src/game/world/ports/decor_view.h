// decor_view.h -- the map view as decorations reach it: the view's rectangles and the drawables
// of the decorations of the decor grid.
//
// Only what is on screen depends on it. Without a view the decoration code does nothing visual
// (game/map/decors.h asks IsInstalled first); the null implementation answers empty rectangles.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class IZRDecorView {
public:
    virtual ~IZRDecorView() = default;
    // The view's current rectangle and its limit rectangle (view units).
    virtual TRect GetViewRect() = 0;
    virtual TRect GetLimitRect() = 0;
    // The map rectangle covering a view rectangle.
    virtual TRect ScreenRectToMap(const TRect& view) = 0;
    // Destroys the drawables of grid decorations (those no decoration object owns).
    virtual void DestroyGridDecorVisibles() = 0;
    // The view rectangle of a decoration (empty for a type that is not loaded).
    virtual TRect GetDecorBounds(uint32_t value, TPoint origin) = 0;
    // Creates and starts the drawable of a grid decoration.
    virtual void CreateDecorVisible(uint32_t value, TPoint origin) = 0;
    virtual void InvalidateAll() = 0;
    virtual void RedrawAll() = 0;
};

class CZRNullDecorView final : public IZRDecorView {
public:
    TRect GetViewRect() override { return TRect{0, 0, -1, -1}; }
    TRect GetLimitRect() override { return TRect{0, 0, -1, -1}; }
    TRect ScreenRectToMap(const TRect&) override { return TRect{0, 0, -1, -1}; }
    void DestroyGridDecorVisibles() override {}
    TRect GetDecorBounds(uint32_t, TPoint) override { return TRect{0, 0, -1, -1}; }
    void CreateDecorVisible(uint32_t, TPoint) override {}
    void InvalidateAll() override {}
    void RedrawAll() override {}
};
