#include "script/game/script_modules.h"

#include "engine/files/file.h"
#include "game/buildings/building_natives.h"
#include "game/buildings/gate_natives.h"
#include "game/buildings/inn.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/sacrifice.h"
#include "game/buildings/settlement_natives.h"
#include "game/buildings/teleport.h"
#include "game/map/victory.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/units/feedback.h"
#include "game/objects/obj_script_types.h"
#include "game/queries/query_natives.h"
#include "game/units/catapult_natives.h"
#include "game/units/druid.h"
#include "game/units/flying.h"
#include "game/units/hero.h"
#include "game/units/ship.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_movement.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "scenario/conv_natives.h"
#include "scenario/sequence_natives.h"
#include "scenario/ai_helper.h"
#include "scenario/wait_natives.h"
#include "script/game/env_natives.h"
#include "script/script_engine.h"
#include "game/objects/item_use.h"
#include "scenario/note_log.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// A module of the list that is not built yet: it registers nothing, so it takes no native index,
// and keeps the positions of the modules after it.
uint32_t ModuleNotBuilt(CScriptEngine&) { return 0; }

// Append only; 45 entries. The built-ins are not listed: Setup registers them before the first
// entry.
constexpr std::initializer_list<ScriptModuleCallback> kScriptModules = {
    RegisterMapScriptFunctions,      // 1  the map
    RegisterObjectScriptTypes,       // 2
    ModuleNotBuilt,                  // 3
    RegisterQueryFunctions,          // 4  queries, groups and named objects
    RegisterBuildingScriptFunctions,  // 5  buildings
    RegisterCatapultScriptFunctions,  // 6  catapults
    RegisterUnitScriptFunctions,     // 7  units
    RegisterHeroScriptFunctions,     // 8  heroes
    RegisterDruidScriptFunctions,    // 9  druids
    ModuleNotBuilt, ModuleNotBuilt, ModuleNotBuilt,  // 10-12
    ModuleNotBuilt, ModuleNotBuilt,  // 13-14
    RegisterWagonScriptFunctions,    // 15
    ModuleNotBuilt,                  // 16
    RegisterSettlementScriptFunctions,  // 17 settlements
    RegisterItemHolderScriptFunctions,  // 18 item holders
    RegisterSettlementTransportFunctions,  // 19
    RegisterObjListScriptFunctions,  // 20
    RegisterConversationFunctions,   // 21 conversations
    RegisterEnvironmentFunctions,    // 22 the environment store
    RegisterSequenceFunctions,       // 23 sequences
    ModuleNotBuilt,                  // 24 the game-level natives (src/session fills it)
    RegisterAreaFunctions,           // 25 map areas
    RegisterSacrificeScriptFunctions,  // 26 sacrifice sites
    RegisterNoteFunctions,           // 27 notes
    RegisterFeedbackScriptFunctions,  // 28 feedback markers
    ModuleNotBuilt,                  // 29 diplomacy (src/session fills it)
    RegisterGateScriptFunctions,     // 30 gates
    RegisterTeleportScriptFunctions,  // 31 teleports
    RegisterShipScriptFunctions,     // 32 ships
    RegisterUnitBonusFunctions,      // 33
    RegisterItemFunctions,           // 34 items
    RegisterFlyingScriptFunctions,   // 35 flying units
    ModuleNotBuilt,                  // 36 the computer players (src/ai fills it)
    ModuleNotBuilt,                  // 37 developer commands
    RegisterWaitFunctions,           // 38 latent waits and the go-talk wait list
    ModuleNotBuilt,                  // 39 notifications (src/ingame fills it)
    RegisterAIHelperFunctions,       // 40 AI helper scripts
    ModuleNotBuilt,                  // 41 the path finder test
    RegisterSmartPathfinderFunctions,  // 42 the smart path finder's build in slices
    RegisterInnScriptFunctions,      // 43 inns
    ModuleNotBuilt,                  // 44 the developer functions (src/ingame fills it)
    RegisterMiscScriptFunctions,     // 45 computer-player control, unit freedom, end of game
};

static_assert(kScriptModules.size() == kScriptModuleCount);

using TModuleSlots = std::array<ScriptModuleCallback, kScriptModuleCount>;

TModuleSlots& Slots() {
    static TModuleSlots s_Slots = [] {
        TModuleSlots slots{};
        std::copy(kScriptModules.begin(), kScriptModules.end(), slots.begin());
        return slots;
    }();
    return s_Slots;
}

}  // namespace

const ScriptModuleCallback* GetScriptModuleCallbacks(size_t* count) {
    *count = kScriptModuleCount;
    return Slots().data();
}

ErrName FillScriptModuleSlot(size_t index, ScriptModuleCallback callback) {
    if (index >= kScriptModuleCount || !callback) return ERR_BADPARAMS;
    if (kScriptModules.begin()[index] != ModuleNotBuilt) return ERR_ALREADYEXISTS;
    ScriptModuleCallback& slot = Slots()[index];
    if (slot != ModuleNotBuilt && slot != callback) return ERR_ALREADYEXISTS;
    slot = callback;
    return nullptr;
}

void ResetScriptModuleSlots() { std::copy(kScriptModules.begin(), kScriptModules.end(), Slots().begin()); }

ErrName SetupScriptEngine(std::unique_ptr<CFile> log) {
    // A network game is one whose lockstep transport stands in the world's network port (from its
    // start to its end, peers dropped or not): local natives in synchronised scripts report there.
    SetScriptNetworkGameQuery([] { return GetWorld().Ports().network.IsInstalled(); });
    size_t count = 0;
    const ScriptModuleCallback* callbacks = GetScriptModuleCallbacks(&count);
    return GetScriptEngine().Setup(callbacks, count, std::move(log));
}
