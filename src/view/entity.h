// entity.h -- the animation description of a script class for one season.
//
// Up to 28 animations (0 to 27 here, 1 to 28 in entity files and scripts), each moving the
// object from a start state to an end state over a duration, with an action moment inside it;
// the number of directions of its images; and 64 points (offsets from the object's view
// position, with a type: 3 shot origin, 4 shot target and fire, 9 to 11 destination locks).
// Loading entity files and drawing come with the view; the object code reads only this.
#pragma once

#include <cstdint>

struct TEntityAnim {
    bool exists = false;
    int32_t startState = 0;
    int32_t endState = 0;
    int32_t frames = 0;
    uint32_t duration = 0;    // milliseconds
    uint32_t actionTime = 0;  // within the natural duration
    int32_t step = 0;         // map units per walk cycle
};

struct TEntityPoint {
    int16_t x = 0;
    int16_t y = 0;
    int32_t type = 0;  // 0: unused
};

class Entity {
public:
    static constexpr int kAnimCount = 28;
    static constexpr int kPointCount = 64;

    bool HasAnim(int32_t anim) const { return anim >= 0 && anim < kAnimCount && anims[anim].exists; }
    // The animation, or null for a number that is not one.
    const TEntityAnim* GetAnim(int32_t anim) const { return HasAnim(anim) ? &anims[anim] : nullptr; }
    // The natural duration, 0 for an animation that does not exist.
    uint32_t Duration(int32_t anim) const { return HasAnim(anim) ? anims[anim].duration : 0; }

    TEntityAnim anims[kAnimCount];
    int32_t directions = 1;
    bool hasDrawing = false;
    TEntityPoint points[kPointCount];
};
