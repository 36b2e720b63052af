// tavern.h -- CZRTavern, the building that lends gold.
//
// While it is not broken it switches the three loan commands: "getloan" and "getloanR" only
// while its settlement has no loan, "repayloan" only while it has one and its store holds gold.
// The loan itself is set and repaid by the scripts and by production.
//
// Saved form: the building's (class id 58).
#pragma once

#include "game/buildings/building.h"

class CZRTavern : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    CZRTavern() = default;
    CZRTavern(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr)
        : CZRBuilding(scriptClass, mostDerived, scheduler) {}

    void Persist(CZRPersistStream& stream) override { CZRBuilding::Persist(stream); }
    CZRMapObj* Clone() override;
    bool IsCmdEnabled(uint32_t id) override;
};
