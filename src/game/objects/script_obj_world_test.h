// script_obj_test_world.h -- a small game for the object tests: two script classes ("Base" and
// "Soldier", derived from it) with scripts that report through Mark(Obj, int), a map, the
// synchronised scheduler with its checksum, the script engine and library, and the class
// registry. Test code only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "object/thread_manager.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace objtest {

// (game time, object handle, value) of every Mark call.
using Marked = std::tuple<uint32_t, uint32_t, int32_t>;
extern std::vector<Marked> g_Marks;
extern std::vector<std::string> g_LogLines;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // An object of the class (made through the class registry, which starts its scripts),
    // placed and given the player.
    CZRScriptObj* Spawn(const char* cls, TPoint p, int32_t player);
    void Run(uint32_t until) { scheduler->RunUntil(until); }
    uint32_t Now() const { return scheduler->GetTime(); }
    // The values marked by one object, in order.
    std::vector<int32_t> MarksOf(const CZRScriptObj* o) const;
    std::vector<uint32_t> TimesOf(const CZRScriptObj* o, int32_t value) const;
    // Deletes every object still on the map.
    void ClearObjects();

    static Entity s_BaseEntity;
    static Entity s_SoldierEntity;

    CScratchFolder folder;
    std::unique_ptr<CZRMap> map;
    std::unique_ptr<CZRThreadManager> scheduler;
    uint32_t checksum = 0;
};

}  // namespace objtest
