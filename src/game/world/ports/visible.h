// visible.h -- CZRVisible, anything drawn on the map view.
//
// The game holds drawables only by this base: a map object keeps the drawable the view made for
// it, and the fog of war is one. Drawables are not persistent; drawing, depth bins and dirty rows
// belong to the view (view/visible.h adds the drawables that animate in game time).
#pragma once

#include "engine/core/object.h"

class CZRVisible : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CZRVisible() override = default;
};
