// visible.h -- drawables of the view that animate in game time.
// CZRVisible, the base of anything drawn, is what the game holds (game/world/ports/visible.h);
// CZRVisibleEntity adds a threadable second base. Drawing, depth bins and dirty rows come with the
// view subsystem.
#pragma once

#include "game/world/ports/visible.h"
#include "object/threadable.h"

// Drawable first, threadable second: asked for a threadable name it answers its threadable part.
class CZRVisibleEntity : public CZRVisible, public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRVisibleEntity() = default;
    explicit CZRVisibleEntity(CZRThreadManager* scheduler) : CZRThreadable(scheduler, true, false) {}
};
