// map_world_test.h -- a headless game for the map loading tests: a scratch folder mounted as the
// root, the synchronised scheduler, the script engine with the real module list, the real class
// compiler, script classes read from a folder, the game's map services (real settlements) and
// the object log collected. The map itself is made by the test (or by Map.Load, owned by the
// world). Test code only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/map/map.h"
#include "game/orders/cmd_registry.h"
#include "object/thread_manager.h"
#include "script/script_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace maptest {

extern std::vector<std::string> g_MapLog;

// The GamePlay values the settlements read.
extern const char kMapTestConstants[];

class CMapWorld {
public:
    // `extra`: a test module registered after the game's list.
    explicit CMapWorld(ScriptModuleCallback extra = nullptr);
    ~CMapWorld();
    CMapWorld(const CMapWorld&) = delete;
    CMapWorld& operator=(const CMapWorld&) = delete;

    // Reads the script classes of a folder below the root (after writing them there).
    void LoadClasses(const char* folder);
    // Mounts a folder below the root (or any OS folder when absolute) as "CurrentMap/".
    void MountMap(const std::string& folder);
    // A game map of that size made current and owned by the world.
    CZRMap* NewMap(uint32_t width, uint32_t height);
    bool Logged(const std::string& text) const;
    void Run(uint32_t until) { scheduler->RunUntil(until); }

    CScratchFolder folder;
    std::unique_ptr<CZRThreadManager> scheduler;
    CCmdRegistry commands;
};

// The bytes of an OS file, or an empty text.
std::string ReadOSFile(const std::string& path);

}  // namespace maptest
