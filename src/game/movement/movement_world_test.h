// movement_world_test.h -- a small game for the movement tests: unit classes read from class
// files ("Walker" radius 16, "Enemy" radius 20, "Boat" a water unit, "ShipL", "DestLock"), a
// 4096 x 4096 map, the synchronised scheduler with its checksum, the script engine with the real
// module list, and the class registries: the shared test world with these classes. Test code
// only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/units/unit.h"
#include "object/thread_manager.h"
#include "support/test_world.h"

#include <memory>
#include <string>
#include <vector>

namespace movetest {

class World : public zrtest::CTestWorld {
public:
    // extraFiles: more class or script files (path, text) written before the classes load.
    explicit World(const zrtest::TFiles& extraFiles = {});
    ~World() override;

    CZRUnit* Spawn(const char* cls, TPoint p, int32_t player = 0) {
        return CTestWorld::Spawn<CZRUnit>(cls, p, player);
    }
    // Units first: each deletes its path, and the path its destination lock.
    void ClearObjects() override;

    static Entity s_WalkerEntity;
};

}  // namespace movetest
