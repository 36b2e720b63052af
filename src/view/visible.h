// visible.h -- anything drawn on the map view.
// Drawables are not persistent; CZRVisibleEntity adds a threadable second base for drawables
// that animate in game time. Drawing, depth bins and dirty rows come with the view subsystem.
#pragma once

#include "object/threadable.h"

class CZRVisible : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CZRVisible() override = default;
};

// Drawable first, threadable second: asked for a threadable name it answers its threadable part.
class CZRVisibleEntity : public CZRVisible, public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRVisibleEntity() = default;
    explicit CZRVisibleEntity(CZRThreadManager* scheduler) : CZRThreadable(scheduler, true, false) {}
};
