// entity.h -- the description of how one kind of map object looks and moves: the half the game
// code asks of it (timings, steps, points, states, footprint), read below the view so that a game
// runs without one. The view draws from the same record: its pictures hang in the drawing slot.
//
// Up to 28 animations (0 to 27 here, 1 to 28 in entity files and scripts; the record keeps only
// those the file gives), each moving the
// object from a start state to an end state over a duration (the sum of its frame durations),
// with an action moment inside it and a step (map units per walk cycle); the number of
// directions of its images (the entity's "variations", at least 1); up to 64 points (offsets
// from the object's view position, with a type 1..15: 1 enter, 2 exit, 3 shot origin, 4 shot
// target and fire, 9 to 11 destination locks ...); up to 8 still states; up to 32 layers; the
// images by file name (pictures are loaded by the image code, still to come); and the passability
// footprint, a one-bit grid of 16-unit cells read from "pass_file".
//
// Indices inside the record are 0-based; -1 means none (a state's or animation's image, row,
// animation; an animation's start and end state; a replacement image).
//
// The reader is entity_data.h. Entities are immutable once read and may be shared; only the
// drawing slot is filled later, once, by the view.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <uint32_t CellSize, uint32_t Bits> class ZRGrid;

// What the view makes of an entity's images (pictures, their bounds). The game never reads it:
// the view derives its own record from this, fills the slot when it first draws the entity, and
// the record dies with the entity.
class IEntityDrawing {
public:
    virtual ~IEntityDrawing() = default;
};

// An image drawn in place of a layer's own while an animation plays.
struct TEntityAnimReplace {
    int32_t layer = 0;   // 0-based layer
    int32_t image = -1;  // 0-based image index
    TPoint offset{0, 0};
};

// One animation. It holds only what its file gives: a duration for each of its frames and the
// layers it replaces (most animations replace one layer, many none).
struct TEntityAnim {
    static constexpr int kMaxFrames = 64;
    static constexpr int kLayers = 32;

    std::string name;          // at most 15 characters
    int32_t startState = 0;    // 0-based; -1 none
    int32_t endState = 0;      // 0-based; -1 none
    int32_t frames = 0;        // 0..64
    uint32_t duration = 0;     // milliseconds: the sum of the frame durations
    uint32_t actionTime = 0;   // within the natural duration
    int32_t defaultDuration = 100;
    int32_t step = 1;          // map units per walk cycle
    // The frames' durations, one entry per frame once read (0 for a frame without an element).
    std::vector<int32_t> frameDurations;
    // At most one entry per layer, in the order first read.
    std::vector<TEntityAnimReplace> replacements;

    // The duration of a 0-based frame, 0 for one that has none.
    int32_t FrameDuration(int32_t frame) const {
        return frame >= 0 && static_cast<size_t>(frame) < frameDurations.size() ? frameDurations[frame] : 0;
    }
    // The image drawn instead of the layer, -1 none; and its offset, (0, 0) without one.
    int32_t ReplaceImage(int32_t layer) const {
        const TEntityAnimReplace* r = FindReplace(layer);
        return r ? r->image : -1;
    }
    TPoint ReplaceOffset(int32_t layer) const {
        const TEntityAnimReplace* r = FindReplace(layer);
        return r ? r->offset : TPoint{0, 0};
    }
    // Replaces the layer's image (a second replacement of the same layer overwrites the first).
    void SetReplace(int32_t layer, int32_t image, TPoint offset) {
        for (TEntityAnimReplace& r : replacements)
            if (r.layer == layer) {
                r.image = image;
                r.offset = offset;
                return;
            }
        replacements.push_back(TEntityAnimReplace{layer, image, offset});
    }
    const TEntityAnimReplace* FindReplace(int32_t layer) const {
        for (const TEntityAnimReplace& r : replacements)
            if (r.layer == layer) return &r;
        return nullptr;
    }
};

struct TEntityPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t type = 0;  // 0: unused
};

struct TEntityState {
    bool exists = false;
    std::string name;
    int32_t image = -1;  // 0-based image index
    int32_t row = 0;     // 0-based row, -1 none
    int32_t offsetX = 0, offsetY = 0;
    int16_t anim = -1;   // 0-based animation
    int16_t animFrame = -1;
};

struct TEntityLayer {
    bool exists = false;
    std::string name;
    int32_t image = -1;  // 0-based image index
    int32_t z = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t sortOffsetX = 0, sortOffsetY = 0;
    uint8_t percent = 100;
};

// An image slot, kept by name until pictures are loaded.
struct TEntityImage {
    bool exists = false;
    std::string file;      // the entity file's folder + the "file" attribute
    int32_t drawMode = 0;  // "shadow" 4, "index" 1, "player_color" 2, "clouds" 5, else 0
    int32_t remap = 0;     // 1 "pingpong", 2 "reverse", else 0
    int32_t rows = 1;
    int32_t columns = 1;
};

class Entity {
public:
    static constexpr int kAnimCount = 28;
    static constexpr int kPointCount = 64;
    static constexpr int kStateCount = 8;
    static constexpr int kLayerCount = 32;
    static constexpr int kImageCount = 32;

    Entity() {
        for (int8_t& slot : m_AnimSlot) slot = -1;
    }

    bool HasAnim(int32_t anim) const { return anim >= 0 && anim < kAnimCount && m_AnimSlot[anim] >= 0; }
    // The animation, or null for a number that is not one.
    const TEntityAnim* GetAnim(int32_t anim) const {
        return HasAnim(anim) ? &m_Anims[m_AnimSlot[anim]] : nullptr;
    }
    TEntityAnim* MutableAnim(int32_t anim) { return HasAnim(anim) ? &m_Anims[m_AnimSlot[anim]] : nullptr; }
    // The animation's record, made with default values when the entity has none (anim in
    // 0..kAnimCount-1; animCount is left to the caller). Making one may move the others: a
    // pointer to an animation holds until the next MakeAnim or RemoveAnim.
    TEntityAnim& MakeAnim(int32_t anim);
    void RemoveAnim(int32_t anim);
    // The natural duration, 0 for an animation that does not exist.
    uint32_t Duration(int32_t anim) const { return HasAnim(anim) ? GetAnim(anim)->duration : 0; }
    // The step of an animation, 0 for one that does not exist.
    int32_t Step(int32_t anim) const { return HasAnim(anim) ? GetAnim(anim)->step : 0; }
    // Copies up to max points (x, y) of the type, scanning points 1..64 in order; the count.
    int GetPointsOfType(int32_t type, TPoint* out, int max) const;
    bool HasPointType(int32_t type) const { return type >= 0 && type < 32 && (pointTypeMask >> type) & 1u; }

    std::string name;      // at most 15 characters
    std::string type;      // at most 63 characters
    std::string fileName;  // the file's path after its last "/" or "\"
    int32_t variations = 0;
    TRect bounds{0, 0, -1, -1};  // computed with the images; empty until they load
    // The footprint ("pass_file"), or null; its bounds are computed by the footprint code.
    std::shared_ptr<ZRGrid<16, 1>> footprint;
    int32_t footprintBounds[4] = {1, 1, -1, -1};

    int32_t imageCount = 0;
    TEntityImage images[kImageCount];
    int32_t pointCount = 0;
    uint32_t pointTypeMask = 0;
    int32_t stateCount = 0;
    TEntityState states[kStateCount];
    int32_t layerCount = 0;
    TEntityLayer layers[kLayerCount];
    int32_t animCount = 0;   // the highest animation number read (1-based), 0 for none
    int32_t directions = 1;  // the image columns (variations), at least 1
    bool hasDrawing = false;
    TEntityPoint points[kPointCount];
    // The view's drawing record; null until the view draws the entity (and always without a view).
    std::shared_ptr<IEntityDrawing> drawing;

private:
    // Only the animations the entity has, in the order made; the slot of each number, -1 none.
    std::vector<TEntityAnim> m_Anims;
    int8_t m_AnimSlot[kAnimCount];
};
