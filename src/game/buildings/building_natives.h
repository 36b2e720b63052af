// building_natives.h -- the building script module: towers picking and shooting targets, enter
// and exit points, the settlement and damage state, repair, the inn travel window and the
// global spells of stonehenges.
#pragma once

#include "game/buildings/settlement_natives.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;
class CZRBuilding;
class CZRMapObj;

// What the building functions ask of the global spells and of the interface. The default answers
// are those of a game without them: no spell runs, nothing opens.
class IBuildingScriptHooks {
public:
    virtual ~IBuildingScriptHooks() = default;
    virtual bool IsSpellCasted(CZRBuilding*) { return false; }
    virtual void GlobalSpellStart(CZRBuilding*, int32_t /*spell*/, int32_t /*player*/) {}
    virtual void GlobalSpellStop(CZRBuilding*) {}
    virtual void WindOfWisdom(CZRBuilding*, int32_t) {}
    virtual void GoldenRain(CZRBuilding*, int32_t) {}
    virtual int32_t GetGoldenRainObjects(CZRBuilding*) { return 0; }
    virtual void FinalSacrifice(CZRBuilding*) {}
    virtual void Starvation(CZRBuilding*) {}
    virtual void TeutonDisaster(CZRBuilding*) {}
    virtual int32_t CountMages(CZRBuilding*) { return 0; }
    virtual int32_t GetGlobalSpell(CZRBuilding*) { return 0; }
    // The travel window between inns; by default the front end's (SetInnTravelWindow).
    virtual bool IsTravelWindowOpen();
    virtual void OpenTravelWindow(CZRBuilding* inn);
};

// The front end's travel window between inns, which the default hooks answer with (null: no
// window; nothing opens).
struct TInnTravelWindow {
    bool (*isOpen)() = nullptr;
    void (*open)(CZRBuilding* inn) = nullptr;
};
void SetInnTravelWindow(const TInnTravelWindow& window);


// The module callback of the script engine's fixed module list.
uint32_t RegisterBuildingScriptFunctions(CScriptEngine& engine);
// The module's natives in registration order (tests call them by name); latent ones marked.
const TModuleNative* GetBuildingNatives(size_t* count);

// The unit the tower shoots next (null: none): the first candidate in range in grid order,
// otherwise the calmest near one; the choice draws danger so that towers spread their fire.
CZRMapObj* FindTowerTarget(CZRBuilding* building);
