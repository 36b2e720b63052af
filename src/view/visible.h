// visible.h -- drawables of the view that animate in game time.
// CZRVisible, the base of anything drawn, is what the game holds (game/world/ports/visible.h);
// CZRVisibleEntity adds a threadable second base, the palette shader record its images are drawn
// with, and the hit test the view's picking asks.
#pragma once

#include "game/world/ports/visible.h"
#include "object/threadable.h"
#include "view/palette_shader.h"

// Drawable first, threadable second: asked for a threadable name it answers its threadable part.
class CZRVisibleEntity : public CZRVisible, public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRVisibleEntity() = default;
    explicit CZRVisibleEntity(CZRThreadManager* scheduler) : CZRThreadable(scheduler, true, false) {}

    // The entity's images draw with the entity drawables; the base paints nothing.
    void Draw(CZRViewSurface&, CZRZBinLink*) override {}
    // Whether the drawable covers the view point, and how near the viewer (*depth, larger is
    // nearer). The base covers nothing.
    virtual bool HitTest(TPoint point, int32_t* depth) {
        (void)point, (void)depth;
        return false;
    }

    CZRPaletteShader shading;
};
