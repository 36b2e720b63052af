// anim_state.h -- the animation state machine of a map object, apart from the object itself.
//
// An animation runs as: idle (TargetAnim -1, Anim a still state + 28) -> started (the thread
// waits for AnimStart) -> transition (Anim = TransAnim from AnimStart) -> target (Anim =
// TargetAnim from TargetStart; the object already stands at its target point and the drawable
// moves there) -> action moment (the animation's sound) -> end (Anim = end state + 28, the
// finished hook) -> idle. One scheduler entry drives it, re-timed from step to step: the table
// kAnimSteps in anim_state.cpp lists the steps, the time each one waits for and the next.
//
// The object's side (moving, its drawable, the entry, the hooks) goes through IAnimHost, so the
// machine can be checked alone. Times are game milliseconds; -1 (0xFFFFFFFF) means none.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class Entity;
class CRandom;

constexpr int32_t kStillStateBase = 28;  // Anim >= 28: the still state Anim - 28
constexpr uint32_t kNoTime = 0xFFFFFFFFu;

struct TAnimState {
    int32_t Anim = kStillStateBase;
    int32_t TargetAnim = -1;
    int32_t TransAnim = -1;
    uint32_t AnimStart = kNoTime;
    int32_t AnimX = 0, AnimY = 0;
    uint32_t AnimDuration = 0;
    uint32_t TargetStart = kNoTime;
    uint32_t ActionTime = kNoTime;

    bool Playing() const { return Anim < kStillStateBase; }
};

class IAnimHost {
public:
    virtual ~IAnimHost() = default;
    virtual uint32_t AnimNow() = 0;
    virtual const Entity* AnimEntity() = 0;
    virtual TPoint AnimPos() = 0;
    // SetPos with both flags (invalidate and update the drawable) or with neither.
    virtual void AnimMoveTo(TPoint p, bool updateVisual) = 0;
    virtual void AnimKillThread() = 0;
    virtual void AnimSchedule(uint32_t delay) = 0;
    virtual void AnimRetime(uint32_t time) = 0;
    virtual void AnimUpdateVisual() = 0;
    // The drawable plays the target animation moving from the old to the new point (when the
    // object has a drawable and visual updates are not suspended).
    virtual void AnimVisualMove(TPoint from, TPoint to) = 0;
    virtual void AnimVisualStill() = 0;
    // Turns the object towards the vector (never (0, 0)).
    virtual void AnimFace(int32_t dx, int32_t dy) = 0;
    virtual TPoint AnimDir() = 0;
    virtual void AnimSound() = 0;
    virtual void AnimFinished() = 0;
};

// The lowest animation 0..27 from fromState to toState, or -1.
int32_t FindTransition(const Entity* entity, int32_t fromState, int32_t toState);
// first + r, r drawn in 0..c-1 where c counts first and the variants first + 1..3 that follow
// it without a gap.
int32_t PickAnimVariant(const Entity* entity, int32_t first, CRandom& random);

// TargetStart and ActionTime from AnimStart, TransAnim and AnimDuration (all -1 without a
// target). An action time over a natural duration of 0 puts the action at the target's start.
void RecalcAnimTimes(TAnimState& s, const Entity* entity);
// AnimStart, TargetStart, ActionTime and the end; four -1 without a target.
void GetAnimTiming(const TAnimState& s, uint32_t out[4]);
// The position, interpolated while a target animation moves the object. An animation of
// duration 0 does not interpolate.
TPoint AnimCurrentPos(const TAnimState& s, const Entity* entity, TPoint pos, uint32_t now);

// The object operations; points use the off-map point (-1, -1) for none. Answer as the map
// object's operations of the same names.
uint32_t AnimStart(TAnimState& s, IAnimHost& host, int32_t anim, TPoint animPoint, TPoint facePoint,
                   int32_t delay, uint32_t duration);
uint32_t AnimSetState(TAnimState& s, IAnimHost& host, int32_t state, bool allowTransition);
void AnimFinish(TAnimState& s, IAnimHost& host);
// The delivery of the animation thread.
void AnimThreadStep(TAnimState& s, IAnimHost& host);
