// map_world_test.h -- a headless game for the map loading tests: a scratch folder mounted as the
// root, the synchronised scheduler, the script engine with the real module list, the real class
// compiler, script classes read from a folder, the game's map services (real settlements) and
// the object log collected: the shared test world so set up. The map itself is made by the test
// (or by Map.Load, owned by the world). Test code only.
#pragma once

#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "script/script_engine.h"
#include "support/test_world.h"

#include <memory>
#include <string>
#include <vector>

namespace maptest {

class CMapWorld : public zrtest::CTestWorld {
public:
    // `extra`: a test module registered after the game's list.
    explicit CMapWorld(ScriptModuleCallback extra = nullptr);
    ~CMapWorld() override;

    // Mounts a folder below the root (or any OS folder when absolute) as "CurrentMap/".
    void MountMap(const std::string& folder);

    CCmdRegistry commands;
};

// The bytes of an OS file, or an empty text.
std::string ReadOSFile(const std::string& path);

}  // namespace maptest
