// fire_smoke.h -- the fire and smoke of damaged buildings.
//
// Each burning spot of a building is a CZRFireSmokePoint: a scheduler object owned by its
// building that owns up to two map objects of class CZRFireSmoke, a fire and the smoke it turns
// into. Damage adds to the fire (CZRBuilding::AddFire, SpreadFire); every 200 ms of game time
// (thread 59) the fire burns down by one and the smoke grows by one. On a damaged building the
// smoke never thins below 40, so a point lives until its building is whole again; then the smoke
// runs down and the point deletes itself. An amount changes at most 5 times per animation cycle
// of its object. Everything here is synchronised game state and is saved with the game.
//
// Saved forms: "firesmokepoint" (class id 55) and "firesmoke" (class id 54). The three kinds
// point at each other (building -> points -> fire and smoke -> point -> building), and a saved
// game may reach any of them first. So each side checks the link back only once the other side
// is read completely (its IsLoading is false); the side read last checks. A point listed by no
// building (only a damaged saved game makes one) deletes itself at its next burning step.
#pragma once

#include "game/objects/map_obj.h"
#include "object/threadable.h"

#include <cstdint>

class CZRBuilding;
class CZRFireSmoke;

constexpr uint32_t kThreadBurning = 59;
constexpr uint32_t kBurnInterval = 200;
constexpr int32_t kFireSmokeMaxAmount = 95;
// The most a fire grows on an intact building, and the least smoke a damaged one keeps.
constexpr int32_t kFireIntactCap = 60;
constexpr int32_t kSmokeDamagedFloor = 40;
// Smoke at least this strong thins when fire is added.
constexpr int32_t kSmokeThinsFrom = 46;
// Smoke below this is not drawn.
constexpr int32_t kSmokeVisibleFrom = 7;
constexpr int32_t kFireSmokeUpdatesPerCycle = 5;

class CZRFireSmokePoint : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRFireSmokePoint() = default;
    CZRFireSmokePoint(int32_t x, int32_t y, CZRScriptClass* fireClass, CZRScriptClass* smokeClass, CZRBuilding* building,
                      CZRThreadManager* scheduler = nullptr);
    // Deletes its fire and smoke and leaves its building's list.
    ~CZRFireSmokePoint() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}
    // Sizes the thread slot and schedules the burning at once.
    virtual void Start();

    // Adds to the fire (made when there is none); strong smoke thins by the same amount.
    void AddAmount(int32_t amount);

    CZRBuilding* GetBuilding() const { return Building; }
    // Drops the link to a building that refuses the point (the building's load failed on it).
    void ForgetBuilding(const CZRBuilding* building) {
        if (Building == building) Building = nullptr;
    }
    TPoint GetFirePoint() const { return FirePoint; }
    CZRFireSmoke* GetFire() const { return Fire; }
    CZRFireSmoke* GetSmoke() const { return Smoke; }
    // The fire or smoke object tells its point that it is gone.
    void Forget(CZRFireSmoke* object);
    // True while the point's saved form is being read.
    bool IsLoading() const { return Loading; }

private:
    void Burn();
    CZRFireSmoke* Make(CZRScriptClass* cls);

    CZRBuilding* Building = nullptr;
    TPoint FirePoint{0, 0};
    CZRFireSmoke* Fire = nullptr;
    CZRFireSmoke* Smoke = nullptr;
    CZRScriptClass* FireClass = nullptr;
    CZRScriptClass* SmokeClass = nullptr;
    bool Loading = false;
};

class CZRFireSmoke : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRFireSmoke() = default;
    CZRFireSmoke(CZRScriptClass* cls, int32_t x, int32_t y, CZRFireSmokePoint* owner, CZRThreadManager* scheduler = nullptr);
    ~CZRFireSmoke() override;

    void Persist(CZRPersistStream& stream) override;
    void StartScripts() override;
    void OnAnimFinished() override;
    void UpdateVisual() override;

    // Changes the amount by d within 0..95 and the building's limits; answers whether it
    // changed anything (false once this animation cycle's changes are used up).
    int ChangeAmount(int32_t d);

    int32_t GetAmount() const { return Amount; }
    int32_t GetUpdates() const { return Updates; }
    CZRFireSmokePoint* GetOwner() const { return Owner; }
    bool IsSmoke() const { return Owner && Owner->GetSmoke() == this; }
    // Whether the object is drawn: smoke below 7 is not.
    bool IsShown() const { return !IsSmoke() || Amount >= kSmokeVisibleFrom; }
    bool IsLoading() const { return Loading; }

private:
    int32_t Amount = 1;
    TPoint VisualPoint{0, 0};
    CZRFireSmokePoint* Owner = nullptr;
    int32_t Updates = kFireSmokeUpdatesPerCycle;
    bool Loading = false;
};
