// barrack.h -- CZRBarrack, the building that trains units.
//
// Training is written in the barrack class's behaviour script: each train command of the queue
// runs as a script, paid and refunded through the building's command costs. The class adds one
// thing: when the last queued training has ended (the queue falls back to "idle"), the local
// player is told "train completed".
//
// Saved form: section "barrack" around the building's (class id 19).
#pragma once

#include "game/buildings/building.h"

class CZRBarrack : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    CZRBarrack() = default;
    CZRBarrack(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr)
        : CZRBuilding(scriptClass, mostDerived, scheduler) {}

    void Persist(CZRPersistStream& stream) override;
    int OnScriptEnd(uint32_t slot, bool failed) override;
    CZRMapObj* Clone() override;
};
