// movement_world_test.h -- a small game for the movement tests: unit classes read from class
// files ("Walker" radius 16, "Enemy" radius 20, "Boat" a water unit, "ShipL", "DestLock"), a
// 4096 x 4096 map, the synchronised scheduler with its checksum, the script engine with the real
// module list, and the class registries. Test code only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/units/unit.h"
#include "object/thread_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace movetest {

class World {
public:
    // extraFiles: more class or script files (path, text) written before the classes load.
    explicit World(const std::vector<std::pair<std::string, std::string>>& extraFiles = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    CZRUnit* Spawn(const char* cls, TPoint p, int32_t player = 0);
    void Run(uint32_t until) { scheduler->RunUntil(until); }
    uint32_t Now() const { return scheduler->GetTime(); }
    // Marks the pass tiles of the map rectangle (map units, inclusive) blocked.
    void Block(const TRect& r);
    void ClearObjects();

    static Entity s_WalkerEntity;

    CScratchFolder folder;
    std::unique_ptr<CZRMap> map;
    std::unique_ptr<CZRThreadManager> scheduler;
    uint32_t checksum = 0;
};

}  // namespace movetest
