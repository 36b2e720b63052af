// view_render.h -- the whole map view drawn into a memory bitmap, without a window: terrain (or
// the flat colour) and every drawable in depth order, as the paint draws a dirty rectangle.
#pragma once

#include "engine/core/errors.h"

#include <memory>

class CBitmap;
class CZRView;

// A 15-bit bitmap of the view rectangle's size holding the view; null (and *err) when the
// bitmap cannot be made.
std::unique_ptr<CBitmap> RenderView(CZRView& view, ErrName* err = nullptr);
