// ghost.h -- CZRGhost, the unit that drains the health of the enemy units around it.
//
// Once a second (game-time thread 33, first 1000 ms after its scripts start, never in the
// editor) a ghost hits every enemy unit within its range whose class is drained by ghosts: it
// claims the unit (the unit's damage magic names the ghost for 500 ms after the last hit, so no
// second ghost drains it meanwhile) and takes up to "GhostDamage" health, never below
// "GhostMinHealthPercent" percent of the unit's maximum. A hidden ghost that hits shows itself.
// A ghost that is dead or a template stops haunting. Destroying a ghost frees every unit it
// claimed. Saved form: the unit's (class id 60).
#pragma once

#include "game/units/unit.h"

#include <cstdint>

constexpr uint32_t kThreadGhostHaunt = 33;
constexpr uint32_t kGhostHauntInterval = 1000;

// The GamePlay values of ghosts, read from "data/zrConst.ini" at every ghost construction and
// clone; a missing key gives 20 (percent) and 10 (damage).
struct TGhostConstants {
    int32_t minHealthPercent = 20;
    int32_t damage = 10;
};
TGhostConstants LoadGhostConstants();

// A drained unit gets a "Death_Magic" feedback marker (CZRFeedback, which sets the unit's
// feedback flag, 0x1000000, while it follows the unit). Without that class nothing is shown.
constexpr uint32_t kUnitHasFeedbackMarker = 0x1000000u;

class CZRGhost : public CZRUnit {
    ZR_DECLARE_CLASS()
public:
    CZRGhost();
    CZRGhost(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRGhost() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRUnit::GetMaxThreads() + 1; }
    void StartScripts() override;
    CZRMapObj* Clone() override;

    // Thread 33: one round of draining; answers whether the ghost goes on haunting.
    bool Haunt();
    const TGhostConstants& GetConstants() const { return Constants; }

private:
    TGhostConstants Constants;
};
