// path.h -- the path object a walking unit owns.
//
// A unit does not know how its path was found. At the end of every walk animation it asks the
// path for the next point and a step time, walks there, and tells the path that the step was
// taken (the unit's walking protocol, unit.h). The concrete paths (the step path, the cooperative
// path and the retrying path, which wraps the other two) are persistent classes of their own;
// a unit saves its path as an object reference, so the loaded unit walks on where it stopped.
//
// The concrete paths: step_path.h (CZRSPath, CZRPathCoop) and path_retry.h (CZRPathRetry). The
// path finder interface and the goal set every search aims at: pathfinder.h and path_goals.h.
#pragma once

#include "engine/core/geometry.h"
#include "object/persistent.h"

#include <cstdint>

class CZRSPath;
class CZRDestLock;

// What a path aims at, for debug prints.
enum : int32_t {
    kPathTargetPoint = 0,
    kPathTargetObject = 1,
    kPathTargetFormation = 2,
    kPathTargetInvalid = 3,
};

struct TPathTarget {
    int32_t kind = kPathTargetInvalid;
    TPoint point{-1, -1};
    uint16_t handle = 0xFFFF;
    int32_t minRange = 0;
    int32_t range = 0;
};

// Search status of a step path.
enum : int32_t { kPathReached = 0, kPathNoFreeGoal = 1, kPathNotReached = 2 };

class CZRPath : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    ~CZRPath() override = default;

    // The next point and the step time in milliseconds (in: the unit's nominal step time);
    // false when the path has no step left.
    virtual bool NextStep(TPoint* point, uint32_t* time) = 0;
    // The unit has started the step last given.
    virtual void StepDone() = 0;
    // Where the path ends.
    virtual bool GetEndPoint(TPoint* point) = 0;
    // Length left, map units.
    virtual int32_t GetRemaining() = 0;
    virtual void Recast() = 0;
    virtual int32_t GetStepLength() = 0;
    virtual int32_t GetStatus() = 0;
    // The innermost step path, or null.
    virtual CZRSPath* GetStepPath() = 0;
    // What the path aims at (the retrying path knows it; the others answer an invalid target).
    virtual TPathTarget GetTarget() { return TPathTarget{}; }
    // The destination lock this path placed (the retrying path's), or null.
    virtual CZRDestLock* GetDestLock() { return nullptr; }
    // The lock is being destroyed: forget it if it is this path's.
    virtual void ForgetDestLock(CZRDestLock*) {}
    // Search again before the next step (something was built across the path).
    virtual void RecastAtNextStep() {}
};

