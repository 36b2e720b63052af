// ai_world.h -- what the computer players keep for one game, held by the world as one of its
// parts (GetWorld().Part<TZRAIWorld>()), so that a second world beside the first keeps its own.
//
// Every field keeps its reset where it was before it moved here (AIInitGame and AIDoneGame,
// ResetSquadLists, AIResetCatapultSpots, ResetKindCache, ForgetSquadClasses, the port's install
// and removal), called at the same steps; a world's part starts as a new process did. What stays
// outside is the same for every game of the process: the script names of the states and
// variables (read from the content when a script engine is set up), the switch that overrides the
// configuration's "AIEnabled" and the announce hook (set by tools and tests for their whole run),
// and the implementations of the port, the squads' game world and the squads' access, which hold
// nothing of their own.
#pragma once

#include "ai/ai_types.h"
#include "ai/catapult_spots.h"
#include "game/world/ports/computer_player.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CZRAI;
class CZRGlobalAI;
class CZRSCRegistry;
class CZRScriptClass;
class CZRWorld;
class IZRSquadAccess;
class IZRSquadWorld;

// The settlement and building kinds of kind_tests.cpp, one cache cell each.
constexpr size_t kAIKindCount = 12;

struct TZRAIWorld {
    TZRAIWorld();
    ~TZRAIWorld();
    TZRAIWorld(const TZRAIWorld&) = delete;
    TZRAIWorld& operator=(const TZRAIWorld&) = delete;

    // The game's life (ai_game.cpp): the two flags, the objects placed before the AI existed,
    // the computer players retired from inside their own scripts (deleted with the game) and the
    // computer slots as the last new game gave them.
    bool enabled = false;
    bool initted = false;
    std::vector<uint16_t> pending;
    std::vector<std::unique_ptr<CZRAI>> retired;
    TZRAIGameStart start;

    // The map analysis (global_ai_game.cpp).
    std::unique_ptr<CZRGlobalAI> global;

    // The squads (squads.cpp, execution_ai.cpp): the world they read, the access of the orders to
    // them and the interval of their look-around.
    IZRSquadWorld* squadWorld = nullptr;
    IZRSquadAccess* squadAccess = nullptr;
    uint32_t squadLookIvl;

    // The one pool of script squad lists (ai_types.cpp).
    std::array<TZRSquadListSlotImage, kSquadListPoolSize> squadLists;

    // The catapult spots of each settlement (catapult_spots.cpp).
    std::vector<std::vector<TZRCatapultSpot>> catapultSpots;

    // The route search's working arrays (lsa_routes.cpp), made anew when the LSA count changes.
    std::vector<uint16_t> routeDist, routeAvail;

    // Class look-ups of one class registry: the settlement and building kinds (kind_tests.cpp)
    // and the civil classes "Peaceful" and "Animal" of the squads' game world
    // (squad_world_game.cpp).
    struct TKindCell {
        const CZRSCRegistry* registry = nullptr;
        CZRScriptClass* cls = nullptr;
    };
    std::array<TKindCell, kAIKindCount> kinds;
    struct TCivilClasses {
        CZRSCRegistry* registry = nullptr;
        const CZRScriptClass* peaceful = nullptr;
        const CZRScriptClass* animal = nullptr;
    };
    TCivilClasses civil;
};

// The computer players' part of a world, made on first use.
TZRAIWorld& AIWorldOf(CZRWorld& world);
// The current world's (GetWorld()).
TZRAIWorld& AIWorld();
