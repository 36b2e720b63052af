// entity_data.h -- the view's half of an entity description: its pictures and their bounds.
//
// The game reads an entity's data (game/entity/entity.h: timings, steps, points, states, layers
// and images by file name) and never its pictures. The view loads the pictures the first time
// it needs them and hangs them in the entity's drawing slot, where they live as long as the
// entity: each image slot is loaded with LoadZRImage (file, columns, rows, drawing mode), or
// wrapped in a ping-pong or reverse image (view/remap_image.h) when the description asks for
// one. A picture that cannot be loaded leaves its slot empty; the rest of the entity still draws.
// File names come from data: the file layer refuses absolute paths and ".." components.
//
// Bounds (view coordinates relative to the object's position; (0, 0, -1, -1) when nothing draws):
//   1. with at least one state and "variations" >= 1: the first frame's rectangle of every
//      layer's image, moved by the layer's offset;
//   2. for every animation and layer, the image it draws in the animation's middle frames (the
//      replacement with its offset, else the layer's own with the layer's offset): frames
//      (v, r) for every variation v below the image's columns and every row r below the image's
//      rows and the animation's frame count - 2.
// Each non-empty rectangle widens the bounds.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/entity.h"

#include <memory>

class CZRImage;
class CZRCellMask;

class CZREntityDrawing : public IEntityDrawing {
public:
    // The image of a 0-based slot, or null (no slot, or a picture that did not load).
    CZRImage* Image(int32_t index) const {
        return index >= 0 && index < Entity::kImageCount ? images[index].get() : nullptr;
    }

    std::unique_ptr<CZRImage> images[Entity::kImageCount];
    TRect bounds{0, 0, -1, -1};
    int32_t loaded = 0;  // pictures that loaded
    int32_t failed = 0;  // slots whose picture did not load
    // Where the entity's high layers hide units behind it (view/view_effects.h), computed once.
    bool occlusionComputed = false;
    std::shared_ptr<CZRCellMask> occlusion;
};

// Loads every picture of the entity and computes the bounds.
std::unique_ptr<CZREntityDrawing> LoadEntityDrawing(const Entity& entity);
// The bounds of an entity over the pictures of `drawing`.
TRect ComputeEntityBounds(const Entity& entity, const CZREntityDrawing& drawing);
// The entity's pictures, loaded into its drawing slot on the first call; null for no entity.
CZREntityDrawing* GetEntityDrawing(Entity* entity);
