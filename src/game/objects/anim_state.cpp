/*
 * Runs an object's animations as a chain of timed steps: an optional transition, the target
 * animation, its action moment and its end. AnimStart fills the TAnimState, RecalcAnimTimes
 * derives the step times from it, and AnimThreadStep carries out the steps as the host delivers
 * them. While something plays, Anim holds the animation's index; at rest it holds the state plus
 * kStillStateBase. Position, direction, scheduling and visuals are reached through IAnimHost. A
 * running animation is cut short by stopping the thread, moving the object to its interpolated
 * position and then landing it in an end state.
 */
#include "game/objects/anim_state.h"

#include "engine/core/random.h"
#include "game/entity/entity.h"

namespace {

// Means "not placed" as an object's position, "stay here" as an animation point and "do not turn"
// as a facing point.
constexpr TPoint kOffMap{-1, -1};

uint32_t EndTime(const TAnimState& s) { return s.TargetStart + s.AnimDuration; }

// The steps of the animation thread, in the order one delivery tries them. A step runs when the
// delivery time equals its time; it then waits for the next step's time unless that is now too,
// in which case the delivery goes straight on.
enum class EAnimStep { Transition, Target, Action, End };

struct TAnimStepRow {
    EAnimStep step;
    uint32_t (*time)(const TAnimState&);
    uint32_t (*next)(const TAnimState&);  // null: the last step
};

// Each row's next time is the time of the row below, and the order lets steps with equal times run
// in one delivery. Without a transition AnimStart equals TargetStart, so the first row falls
// through to the second.
const TAnimStepRow kAnimSteps[] = {
    {EAnimStep::Transition, [](const TAnimState& s) { return s.AnimStart; }, [](const TAnimState& s) { return s.TargetStart; }},
    {EAnimStep::Target, [](const TAnimState& s) { return s.TargetStart; }, [](const TAnimState& s) { return s.ActionTime; }},
    {EAnimStep::Action, [](const TAnimState& s) { return s.ActionTime; }, EndTime},
    {EAnimStep::End, EndTime, nullptr},
};

void ClearTarget(TAnimState& s) {
    s.TargetAnim = -1;
    s.AnimStart = s.TargetStart = s.ActionTime = kNoTime;
}

// Lands a playing animation in its end state.
void LandInEndState(TAnimState& s, IAnimHost& host, const Entity* entity) {
    if (!s.Playing()) return;
    const TEntityAnim* a = entity ? entity->GetAnim(s.Anim) : nullptr;
    // Goes by the animation playing now, so a cut transition lands in the transition's end state,
    // not the target's. Without animation data the state is 0.
    s.Anim = (a ? a->endState : 0) + kStillStateBase;
    host.AnimUpdateVisual();
}

}  // namespace

int32_t FindTransition(const Entity* entity, int32_t fromState, int32_t toState) {
    if (!entity) return -1;
    for (int32_t i = 0; i < Entity::kAnimCount; ++i) {
        const TEntityAnim* a = entity->GetAnim(i);
        if (a && a->startState == fromState && a->endState == toState) return i;
    }
    return -1;
}

int32_t PickAnimVariant(const Entity* entity, int32_t first, CRandom& random) {
    // Counts variants from first without a gap, up to 4; first itself is taken as present.
    int32_t c = 1;
    while (c < 4 && entity && entity->HasAnim(first + c)) ++c;
    return first + random.Random(0, c - 1);
}

void RecalcAnimTimes(TAnimState& s, const Entity* entity) {
    if (s.TargetAnim < 0) {
        s.AnimStart = s.TargetStart = s.ActionTime = kNoTime;
        return;
    }
    const uint32_t trans = (entity && s.TransAnim >= 0) ? entity->Duration(s.TransAnim) : 0;
    s.TargetStart = s.AnimStart + trans;
    const TEntityAnim* a = entity ? entity->GetAnim(s.TargetAnim) : nullptr;
    // The natural duration comes from data and may be 0: then the action falls on the start.
    uint32_t action = 0;
    // Scales the action moment to the chosen duration: action 100 of a natural 500, played over
    // 1000, falls at 200. The product is formed in 64 bits so that it cannot overflow.
    if (a && a->duration != 0)
        action = static_cast<uint32_t>(static_cast<uint64_t>(a->actionTime) * s.AnimDuration / a->duration);
    s.ActionTime = s.TargetStart + action;
}

void GetAnimTiming(const TAnimState& s, uint32_t out[4]) {
    if (s.TargetAnim < 0) {
        out[0] = out[1] = out[2] = out[3] = kNoTime;
        return;
    }
    out[0] = s.AnimStart;
    out[1] = s.TargetStart;
    out[2] = s.ActionTime;
    out[3] = EndTime(s);
}

// Once the target step has run, pos is already the destination and AnimX, AnimY hold the origin.
// From 100 to 200 over 1000, a quarter of the way in time gives 125.
TPoint AnimCurrentPos(const TAnimState& s, const Entity* entity, TPoint pos, uint32_t now) {
    if (!s.Playing() || !entity || s.TargetStart == kNoTime) return pos;
    if (now < s.TargetStart || now > EndTime(s)) return pos;
    // Interpolating over a duration of 0 would divide by zero: the object is simply there.
    if (s.AnimDuration == 0) return pos;
    const int64_t done = now - s.TargetStart;
    return TPoint{static_cast<int32_t>(s.AnimX + (static_cast<int64_t>(pos.x) - s.AnimX) * done / s.AnimDuration),
                  static_cast<int32_t>(s.AnimY + (static_cast<int64_t>(pos.y) - s.AnimY) * done / s.AnimDuration)};
}

uint32_t AnimStart(TAnimState& s, IAnimHost& host, int32_t anim, TPoint animPoint, TPoint facePoint, int32_t delay,
                   uint32_t duration) {
    // A delay of -1 starts the animation within this call and schedules nothing; 0 is raised to 1
    // and goes through the thread.
    if (delay == 0) delay = 1;
    const Entity* entity = host.AnimEntity();
    const TPoint pos = host.AnimPos();
    if (pos == kOffMap) {
        host.AnimKillThread();
        return 0;
    }
    const uint32_t now = host.AnimNow();
    if (s.TargetAnim != -1 && s.Playing()) {
        host.AnimKillThread();
        // The position must be taken before the target is cleared; afterwards AnimCurrentPos would
        // give the destination and the object would jump there.
        host.AnimMoveTo(AnimCurrentPos(s, entity, pos, now), true);
        s.TargetAnim = -1;
        RecalcAnimTimes(s, entity);
        LandInEndState(s, host, entity);
    }
    const TPoint here = host.AnimPos();
    s.TargetAnim = anim;
    s.AnimStart = now + static_cast<uint32_t>(delay);
    const TPoint target = animPoint == kOffMap ? here : animPoint;
    s.AnimX = target.x;
    s.AnimY = target.y;
    s.AnimDuration = duration != 0 ? duration : (entity ? entity->Duration(anim) : 0);

    if (!(facePoint == kOffMap)) {
        const TPoint d{facePoint.x - here.x, facePoint.y - here.y};
        // A facing point equal to the object's own position gives no direction, so it is skipped.
        if (!(d == host.AnimDir()) && !(facePoint == here)) host.AnimFace(d.x, d.y);
    }

    const TEntityAnim* a = entity ? entity->GetAnim(anim) : nullptr;
    const int32_t state = s.Anim - kStillStateBase;
    if (!a || state == a->startState) s.TransAnim = -1;
    else s.TransAnim = FindTransition(entity, state, a->startState);
    RecalcAnimTimes(s, entity);

    if (delay != -1) {
        host.AnimSchedule(static_cast<uint32_t>(delay));
    } else {
        s.Anim = anim;
        host.AnimMoveTo(TPoint{s.AnimX, s.AnimY}, true);
        s.AnimX = here.x;
        s.AnimY = here.y;
        host.AnimUpdateVisual();
    }
    // Time from now to the end: delay 1, transition 40 and duration 1000 give 1041.
    return s.AnimDuration + s.TargetStart - now;
}

uint32_t AnimSetState(TAnimState& s, IAnimHost& host, int32_t state, bool allowTransition) {
    if (state == s.Anim - kStillStateBase) return 0;
    if (allowTransition) {
        const int32_t t = FindTransition(host.AnimEntity(), s.Anim - kStillStateBase, state);
        // Animation 0 is never used as a transition.
        if (t > 0) return AnimStart(s, host, t, kOffMap, kOffMap, 0, 0);
    }
    // The thread is not stopped here; a delivery still to come finds no target and only reports
    // AnimFinished.
    ClearTarget(s);
    s.Anim = state + kStillStateBase;
    host.AnimUpdateVisual();
    return 0;
}

void AnimFinish(TAnimState& s, IAnimHost& host) {
    const Entity* entity = host.AnimEntity();
    host.AnimKillThread();
    host.AnimMoveTo(AnimCurrentPos(s, entity, host.AnimPos(), host.AnimNow()), true);
    ClearTarget(s);
    LandInEndState(s, host, entity);
}

void AnimThreadStep(TAnimState& s, IAnimHost& host) {
    if (s.TargetAnim < 0) {
        host.AnimFinished();
        return;
    }
    const uint32_t t = host.AnimNow();
    for (const TAnimStepRow& row : kAnimSteps) {
        // Only an exact match runs a step; a delivery at another time does nothing.
        if (t != row.time(s)) continue;
        const uint32_t next = row.next ? row.next(s) : kNoTime;
        switch (row.step) {
        case EAnimStep::Transition:
            s.Anim = s.TransAnim;
            if (t != next) {
                host.AnimUpdateVisual();
                host.AnimRetime(next);
                return;
            }
            break;
        case EAnimStep::Target: {
            s.Anim = s.TargetAnim;
            const TPoint from = host.AnimPos(), to{s.AnimX, s.AnimY};
            host.AnimMoveTo(to, false);
            // The object already stands at its destination, so these fields now keep the origin
            // for AnimCurrentPos.
            s.AnimX = from.x;
            s.AnimY = from.y;
            host.AnimVisualMove(from, to);
            if (t != next) {
                host.AnimRetime(next);
                return;
            }
            break;
        }
        case EAnimStep::Action:
            // The next delivery is set before the sound, since the host may clear the target
            // during that call, as the check below allows for.
            if (t != next) host.AnimRetime(next);
            host.AnimSound();
            if (s.TargetAnim < 0) return;
            break;
        case EAnimStep::End: {
            const Entity* entity = host.AnimEntity();
            const TEntityAnim* a = entity ? entity->GetAnim(s.TargetAnim) : nullptr;
            s.Anim = (a ? a->endState : 0) + kStillStateBase;
            // Cleared before AnimFinished, so an animation the host starts in that call is not
            // wiped out.
            ClearTarget(s);
            host.AnimVisualStill();
            host.AnimFinished();
            return;
        }
        }
    }
}
