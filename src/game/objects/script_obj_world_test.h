// script_obj_test_world.h -- a small game for the object tests: two script classes ("Base" and
// "Soldier", derived from it) with scripts that report through Mark(Obj, int), a map, the
// synchronised scheduler with its checksum, the script engine and library, and the class
// registry: the shared test world with these classes. Test code only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "object/thread_manager.h"
#include "support/test_world.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace objtest {

// (game time, object handle, value) of every Mark call; the object log.
using zrtest::g_LogLines;
using zrtest::g_Marks;
using zrtest::Marked;

class World : public zrtest::CTestWorld {
public:
    World();
    ~World() override;

    // An object of the class (made through the class registry, which starts its scripts),
    // placed and given the player.
    CZRScriptObj* Spawn(const char* cls, TPoint p, int32_t player) {
        return CTestWorld::Spawn(cls, p, player);
    }
    // The values marked by one object, in order; the times it marked `value`.
    std::vector<int32_t> MarksOf(const CZRScriptObj* o) const { return zrtest::MarksOf(o); }
    std::vector<uint32_t> TimesOf(const CZRScriptObj* o, int32_t value) const {
        return zrtest::MarkTimesOf(o, value);
    }

    static Entity s_BaseEntity;
    static Entity s_SoldierEntity;
};

}  // namespace objtest
