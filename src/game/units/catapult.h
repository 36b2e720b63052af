// catapult.h -- CZRCatapult, the siege engine built on the field.
//
// A catapult is a building of its own small settlement, whose holder carries the crew. It is
// placed by PlaceCatapultAt (script: PlaceCatapult) with health 1 and grows through build frames
// while its behaviour script (class "Catapult") builds it; once built the script turns it toward
// a point (RotateTo, turning one direction of its entity per animation, 17 and 18 being the two
// ways round) and throws balls (CZRCatapultShot) from the launch point of its direction at the
// attack animation's action moment. The crew sets its rate of fire; it dies when its last crew
// member leaves and its crew dies with it; its destruction deletes its settlement.
//
// The GamePlay values of "data/zrConst.ini" it reads ("CatapultBaseFireRate",
// "CatapultAddFireRate", "CatapultBuildSight", "CatapultVariationRadius") are kept for the game
// like the other buildings' constants. A missing or non-positive fire rate falls back to a
// working value (logged), so the rate of fire never divides by zero.
//
// Saved form (class id 85): section "Catapult" holding the building's section "building", then
// "Built", "BuildFrame", "Attack", "Rotate", "RotateFirstRun", "AttackFirstRun", "target".
#pragma once

#include "game/buildings/building.h"
#include "game/units/unit_links.h"

#include <cstdint>

class CZRClassRegistry;

// Action states of the catapult's animation steps.
enum : int32_t {
    kActionCatapultRotate = 7,
};

// The object flag of a catapult under construction (object and grid cell).
constexpr uint32_t kMapObjUnderConstruction = 0x2000000u;

struct TCatapultConstants {
    int32_t BaseFireRate = 10;    // "CatapultBaseFireRate": throws per 10 minutes with one crew member
    int32_t AddFireRate = 5;      // "CatapultAddFireRate": more per further crew member
    int32_t BuildSight = 0;       // "CatapultBuildSight": the sight while being placed
    int32_t VariationRadius = 0;  // "CatapultVariationRadius": the aim spread
};

// The kept values, read from "data/zrConst.ini" at the first use.
const TCatapultConstants& GetCatapultConstants();
// Replaces them (tests) without reading the file; the reset makes the next use read it again.
void SetCatapultConstants(const TCatapultConstants& constants);
void ResetCatapultConstants();

class CZRCatapult : public CZRBuilding, public IZRFoodSearchSite {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kLaunchHeight = 150;

    CZRCatapult() = default;
    CZRCatapult(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRCatapult() override;

    void Persist(CZRPersistStream& stream) override;
    void OnAnimFinished() override;
    void PlayAnimSound() override;
    void UpdateVisual() override;
    void Erase() override;
    int Damage(int32_t amount) override;
    void Die() override;
    bool IsDead() override { return health == 0; }
    bool IsCmdEnabled(uint32_t id) override;
    // A catapult stays in damage state 0 whatever its health.
    void UpdateDamageState() override {}
    void OnUnitLeft(CZRMapObj* unit) override;
    TCombatant GetCombatant() override;

    // The script's operations (catapult_natives.cpp).
    bool IsBuilt() const { return Built != 0; }
    void SetBuilt();
    void SetBuildFrame(int32_t n);
    // True when the script must wait for the turn to end.
    bool RotateTo(TPoint p);
    // True when the script must wait for the throw to end.
    bool AttackPoint(TPoint p);
    CZRBuilding* BestTarget();
    TPoint GetPointOnTarget(CZRScriptObj* target);
    bool InRange(TPoint p);
    int32_t AttackWait();
    TPoint CalcEscapeDirection();
    uint16_t GetTarget() const { return Target; }
    void SetTarget(uint16_t handle) { Target = handle; }

    // The crew's food search goes through the catapult (unit_food.cpp).
    int32_t GetLastFoodSearch() override { return LastWaitMark; }
    void SetLastFoodSearch(int32_t time) override { LastWaitMark = time; }

    int32_t GetBuildFrame() const { return BuildFrame; }
    TPoint GetAttackPoint() const { return AttackAt; }
    TPoint GetRotatePoint() const { return RotateAt; }
    // The number of crew members (units in the settlement's holder).
    int32_t CrewCount() const;

    // The direction index of a vector for n directions (y taken upward, shifted by half a turn),
    // and the vector of an index; both need 4..31 directions.
    static int32_t DirIndexOf(TPoint v, int32_t n);
    static TPoint DirVectorOf(int32_t index, int32_t n);

private:
    void RotateStep();
    void AttackStep();
    void LaunchBall();

    int32_t Built = 0;
    int32_t BuildFrame = 0;
    TPoint AttackAt{-1, -1};
    TPoint RotateAt{-1, -1};
    int32_t RotateFirstRun = 1;
    int32_t AttackFirstRun = 1;
    uint16_t Target = 0xFFFF;
    int32_t LastWaitMark = 0;
};

// Places a new catapult of the script class "Catapult" for the player (0..15) at the point, in a
// settlement of its own; null when the class makes no catapult.
CZRCatapult* PlaceCatapultAt(int32_t x, int32_t y, int32_t player);
// The point moved by a random offset within "CatapultVariationRadius", clamped to the map.
TPoint GetCatapultAttackPoint(TPoint p);

// Class id 85.
void RegisterCatapultClass(CZRClassRegistry& registry);
