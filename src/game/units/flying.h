// flying.h -- CZRFlyingUnit, the unit of flying animals (birds).
//
// A bird is on the ground or in the air (unit flag kUnitInTheAir; only "Ranged" classes may strike
// it then). It flies in legs: each leg is one animation that carries it to a point while its
// altitude moves linearly from `z` (the altitude at the leg's start) to `targetz`; a leg whose
// target altitude is -1 is a landing, and its end puts the bird on the ground. On the ground its
// altitude is the terrain height under it. Its drawing is lifted by the altitude (the drawables
// come with the map view; thread 256 refreshes the lift every 50 ms from the start of the scripts).
//
// The behaviour scripts choose where to fly and land with the Flying natives: fly with the flock
// (the birds of the same class in sight), avoid crowded air, keep 800 units off the map's edges,
// and land only on passable ground (or deep water for water birds) near the flock or ahead.
// Every random draw comes from the game's synchronised generator and every angle from the
// engine's own trigonometry, so all computers of a game pick the same points.
//
// Saved form: the unit's, then "z", "targetz" and "targetonground" (class id 82).
#pragma once

#include "game/units/unit.h"
#include "game/units/unit_combat.h"

#include <cstdint>
#include <vector>

class CScriptEngine;

constexpr uint32_t kThreadFlyingAltitude = 256;
constexpr uint32_t kFlyingAltitudeMs = 50;
// The highest altitude a leg may ask for; -1 asks for a landing.
constexpr int32_t kMaxFlyingAltitude = 1024;

class CZRFlyingUnit : public CZRUnit {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRFlyingUnit();
    // A class giving "initial_z" starts the bird in the air at that altitude.
    CZRFlyingUnit(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 5; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void CopyTo(CZRMapObj* other) override;
    void OnAnimFinished() override;
    void UpdateVisual() override;

    bool IsInAir() const { return (UnitFlags & kUnitInTheAir) != 0; }
    bool IsLanding() const { return IsInAir() && TargetOnGround != 0; }
    // The current altitude (see the header).
    int32_t GetZ();
    // Starts a flight leg: the animation to the point (already clamped into the map) ending at
    // altitude z (-1: on the ground there). Answers the leg's duration.
    uint32_t StartLeg(int32_t anim, TPoint point, int32_t z);
    // The lift of the drawing: 0 on the ground, else min(0, ground - altitude).
    int32_t GetHeightOffset();
    void UpdateHeightOffset();

    // The script functions' choices.
    TPoint PickFlyingPoint(int32_t distance);
    TPoint PickLandingPoint(int32_t distance);
    CZRFlyingUnit* FindNearBird();
    // Keeps the requested direction off the map's edges (see AdjustFlyDir in flying.cpp).
    TPoint AdjustFlyDir(TPoint requested);
    // Turn from the bird's direction plus 50 for each unit within 100 of the point ahead.
    int32_t FlyDirCost(int32_t dx, int32_t dy);
    // Whether the bird's class may land at (x, y): inside the map, deep water exactly for water
    // birds, and a free pass cell.
    bool CanLandAt(int32_t px, int32_t py);

    int32_t Z = 0;
    int32_t TargetZ = 0;
    int32_t TargetOnGround = 1;

private:
    void SetInAir(bool on);
    std::vector<CZRFlyingUnit*> Flock();
};

// Geometry of the flying natives, in whole degrees and map units.
// The angle of (x, y) in 0..359 degrees (y grows downwards: (0, 1) is 90); 0 for a vector
// shorter than 0.0001.
int32_t AngleOfVector(int32_t x, int32_t y);
// The direction (x, y) scaled to the length; (0, 0) for a direction shorter than 0.00001.
TPoint GetVecByDir(TPoint dir, int32_t length);
// (cos, sin) of the angle, times 100.
TPoint GetDirByAngle(int32_t degrees);
// Whether b lies to the left of a: b.x * a.y - b.y * a.x > 0.
bool OnLeft(TPoint a, TPoint b);

// Class id 82.
class CZRClassRegistry;
void RegisterFlyingUnitClass(CZRClassRegistry& registry);

// The flying units' script module.
uint32_t RegisterFlyingScriptFunctions(CScriptEngine& engine);
