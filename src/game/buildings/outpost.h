// outpost.h -- CZROutpost, a small building that guards a settlement.
//
// When its scripts start (not in the editor) it schedules thread 61 at once, which raises
// invisible "FakeTower" buildings at the points of kind 7 of its picture and adds them to its
// settlement; they shoot as towers of that settlement from then on and are saved with it. Points
// whose map place lies off the map make no tower. An outpost switches the tribute commands as a
// village does (town_hall.h), broken or not.
//
// Threads: 61 raises the fake towers (once). Saved form: the building's (class id 24).
#pragma once

#include "game/buildings/building.h"

constexpr uint32_t kThreadOutpostFakeTowers = 61;
// Entity point kind of the fake towers' places.
constexpr int32_t kPointFakeTower = 7;

class CZROutpost : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    CZROutpost() = default;
    CZROutpost(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr)
        : CZRBuilding(scriptClass, mostDerived, scheduler) {}

    void Persist(CZRPersistStream& stream) override { CZRBuilding::Persist(stream); }
    void OnThread(ThreadEntry* entry) override;
    // One slot more than a plain building, for thread 61.
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 4; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    bool IsCmdEnabled(uint32_t id) override;

    // Makes a "FakeTower" at each place of kind 7 (at most 64) that lies on the map. Without such
    // a class no tower is made (logged).
    virtual void CreateFakeTowers();
};
