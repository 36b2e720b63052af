// test_world.h -- the game tests' shared world and their save-and-reload helper. Test code only:
// built into every game test program (not into the game).
//
// CTestWorld is a small headless game. Its constructor puts the process's game state back to a
// fresh start (the world, the game state, the handle table, the script blocks, strings, engine and
// library), mounts a private scratch folder as the root and collects the object log. The steps
// after that are one call each, made by the test's own fixture in the order it needs: the script
// engine, class and script files, the class compiler and entities, the script classes, the
// persistent classes, commands, a map, the synchronised scheduler. The destructor takes down
// what was set up, objects first, in reverse order.
//
// SaveRunningGame / LoadRunningGame save a game in the middle of its run and load it into a fresh
// world: the clock, the scheduler's checksum word, the synchronised checksum and generator seed,
// the command counters and the handle counters, then the test's own objects. SaveObjectBytes /
// LoadObjectBytes do the same for one object graph alone.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/scratch_folder.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CCmdRegistry;
class CZRScriptClass;
class CZRUnit;
class IScriptClassCompiler;
class Entity;

namespace zrtest {

// Files (path below the scratch folder, text).
using TFiles = std::vector<std::pair<std::string, std::string>>;

// (game time, object handle, value) of every Mark(Obj o, int v) call, in order.
using Marked = std::tuple<uint32_t, uint32_t, int32_t>;
extern std::vector<Marked> g_Marks;
// The object log's lines since the world was made.
extern std::vector<std::string> g_LogLines;

// The GamePlay values of "data/zrConst.ini" that settlements read (population, production,
// repair, fire, loans, loyalty, transport).
extern const char kGamePlayConstants[];

// The game's list of script modules, in order, and the script engine set up with it as the game
// sets it up (no log): for the tests of folders below the module list, which may not name it.
std::vector<ScriptModuleCallback> GameScriptModules();
ErrName SetupGameScriptEngine();
// A fresh class registry holding the object model's and the simulation's persistent classes, as
// the game enters them (RegisterSimulationClasses): for the tests of folders below that table.
ErrName RegisterGameClasses();

// The script module that registers Mark(Obj o, int v) (add it with SetupScripts).
uint32_t RegisterMarkModule(CScriptEngine& engine);
// The values one object marked, in order; the times it marked `value`.
std::vector<int32_t> MarksOf(const CHandleObject* object);
std::vector<uint32_t> MarkTimesOf(const CHandleObject* object, int32_t value);

class CTestWorld {
public:
    CTestWorld();
    virtual ~CTestWorld();
    CTestWorld(const CTestWorld&) = delete;
    CTestWorld& operator=(const CTestWorld&) = delete;

    // ---- set-up steps ----
    // The script engine: the game's module list (unless `gameModules` is false), then `extra`.
    ErrName SetupScripts(std::initializer_list<ScriptModuleCallback> extra = {}, bool gameModules = true);
    void WriteFiles(const TFiles& files);
    template <size_t N> void WriteFiles(const char* const (&files)[N][2]) {
        for (const auto& f : files) WriteFile(f[0], f[1]);
    }
    void WriteFile(const std::string& path, const std::string& text);
    // Script classes compile through `compiler` (the library class compiler when null); the
    // entities they name are answered from `entities`.
    void UseClassCompiler(IScriptClassCompiler* compiler = nullptr,
                          std::map<std::string, Entity*> entities = {});
    // Reads the script classes of a folder below the root; a failure is reported with the log.
    ErrName LoadClasses(const char* folder);
    // The persistent classes of the object model and the game.
    ErrName RegisterClasses();
    // The command registry the game uses (the world clears it at the end).
    void UseCommands(CCmdRegistry& commands);
    // A map of that rectangle made current (kept by the world object), or one owned by the game
    // world (NewWorldMap).
    CZRMap* MakeMap(const TRect& rect);
    CZRMap* NewWorldMap(uint32_t width, uint32_t height);
    // The synchronised scheduler, with `checksum` as its checksum word unless told otherwise.
    void StartScheduler(uint32_t buckets = 1000, uint32_t growCount = 32, bool checksumWord = true);

    // ---- running ----
    void Run(uint32_t until) { scheduler->RunUntil(until); }
    uint32_t Now() const { return scheduler->GetTime(); }
    bool HasChecksumWord() const { return m_ChecksumWord; }

    // ---- objects ----
    // An object of the class made through the class registry (which starts its scripts), placed
    // and given the player; null (and a failure) when it is no T.
    template <class T = CZRScriptObj> T* Spawn(const char* cls, TPoint p, int32_t player = 0) {
        CZRMapObj* obj = CreateObject(cls);
        auto* t = obj ? ZrCast<T>(obj) : nullptr;
        ExpectMade(t != nullptr, cls);
        if (!t) {
            delete obj;
            return nullptr;
        }
        t->SetPos(p, true, true);
        t->SetPlayer(player);
        return t;
    }
    CZRMapObj* CreateObject(const char* cls);
    CZRScriptClass* Class(const char* name) const;
    // Deletes every object still in the game: those found by handle, then what is left on the
    // map. Fixtures whose objects own others delete the owners first, then call this.
    virtual void ClearObjects();
    // Deletes the map objects of class T found by handle.
    template <class T> void DeleteByHandle() {
        for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
            if (CZRMapObj* o = MapObjectAt(h); o && ZrCast<T>(o)) delete o;
    }
    // Marks the pass tiles of the map rectangle (map units, inclusive) blocked.
    void Block(const TRect& rect);
    // Gives every 64-unit terrain cell from the rectangle's top-left corner to its bottom-right
    // (map units, inclusive) the terrain type.
    void SetTerrain(const TRect& rect, uint32_t type);
    // Whether an object log line contains the text.
    bool Logged(const std::string& text) const;

    CScratchFolder folder;
    std::unique_ptr<CZRMap> map;
    std::unique_ptr<CZRThreadManager> scheduler;
    uint32_t checksum = 0;

private:
    static CZRMapObj* MapObjectAt(uint32_t handle);
    static void ExpectMade(bool made, const char* cls);

    bool m_Scripts = false;
    bool m_Classes = false;
    bool m_Persistent = false;
    bool m_Commands = false;
    bool m_ChecksumWord = false;
    std::map<std::string, Entity*> m_Entities;
};

// The objects of a save: written by the saving world, read back (the same calls) by the loading
// one.
using TPersistBody = std::function<void(CZRPersistStream&)>;
// The running game's state and `body`, saved to bytes (a failure is reported).
std::string SaveRunningGame(CTestWorld& world, const TPersistBody& body);
// Loads such bytes into a fresh world: runs its clock to the saved time first (with the checksum
// word left out), then reads the state back and `body`. Answers the error name; after a failure
// `failed` (when given) sees the objects the load made, to clean up what nothing owns.
using TLoadFailed = std::function<void(const std::vector<CZRPersistent*>& loaded)>;
ErrName LoadRunningGame(CTestWorld& world, const std::string& bytes, const TPersistBody& body,
                        const TLoadFailed& failed = nullptr);

// The saved objects of a walk: the unit bonus table, the path finder and the walker.
TPersistBody WalkerObjects(CZRUnit*& walker);

// The bytes `body` writes through `stream` (a binary or XML save stream) into memory; a failure is
// reported.
std::string SaveThrough(CZRPersistStream&& stream, const TPersistBody& body);
// Reads the bytes through `body` with a binary load stream; answers the error name.
ErrName LoadThrough(const std::string& bytes, const TPersistBody& body);

// The bytes of a binary save of one object graph, its root under `tag` (a failure is reported).
std::string SaveObjectBytes(CZRPersistent* root, const char* tag);
// Reads a save of one object graph through `body` with the game's loading flag set. After a
// failure `failed` gets the objects the load made; without it each of them is deleted.
ErrName LoadObjectGraph(const std::string& bytes, const TPersistBody& body,
                        const TLoadFailed& failed = nullptr);
// The root of a graph saved by SaveObjectBytes (of class T, or the load fails), or null after a
// failure, whose error goes to *err (or is reported without err).
template <class T>
T* LoadObjectBytes(const std::string& bytes, const char* tag, ErrName* err = nullptr,
                   const TLoadFailed& failed = nullptr) {
    T* root = nullptr;
    const ErrName e = LoadObjectGraph(
        bytes, [&](CZRPersistStream& s) { PersistObjPtr(root, s, tag); }, failed);
    if (err)
        *err = e;
    else
        EXPECT_EQ(e, nullptr) << (e ? static_cast<const char*>(e) : "");
    return e ? nullptr : root;
}
// Leaves what a failed load made where it is (objects in the handle table go with the world).
inline void KeepLoaded(const std::vector<CZRPersistent*>&) {}

} // namespace zrtest
