/*
 * Builds and tears down a headless game for tests, and saves and reloads it through in-memory
 * streams. Much of the state is process-wide: script marks, log lines, the entity table, the
 * current map and the schedulers are reached through globals, so one world lives at a time.
 * CTestWorld's set-up steps fill those globals and note in flags what the destructor has to undo.
 * Scripts leave marks and the object log leaves lines, which the query helpers search afterwards.
 * The save and load helpers run one shared body in both directions, so what is written and what is
 * read keep the same order.
 */
#include "support/test_world.h"

#include "game/map/obj_grid.h"
#include "game/map/terrain.h"
#include "game/movement/pathfinder.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/script_class_services.h"
#include "game/objects/cmd_registry.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "script/game/simulation_classes.h"
#include "object/class_registry.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "script/code_block.h"
#include "script/game/script_modules.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

namespace zrtest {

// Cleared when a world is constructed, not when it is destroyed, so a test can still read the
// marks after its world has gone.
std::vector<Marked> g_Marks;
std::vector<std::string> g_LogLines;

// The adjacent literals join into one INI text. The value of MinResQtyToTransport sits in the
// literal after its key, so those two must stay together.
const char kGamePlayConstants[] =
    "[GamePlay]\r\n"
    "PopulationDecreasePercent=10\r\nPopulationDecreaseInterval=1000\r\n"
    "PopulationGrowthRate=1\r\nPopulationGrowthInterval=1000\r\nMinPopulation=10\r\n"
    "RepairInterval=1000\r\nProductionGoldBase=50\r\nProductionFoodBase=20\r\nProductionInterval=1000\r\n"
    "BaseFireRate=100\r\nLoanInterestPercent=10\r\nLoyaltyInterval=1000\r\nLoyaltyCapInterval=1000\r\n"
    "LoyaltyChangeCap=5\r\nLoyaltyIncreasePerUnit=10\r\nPopulationRepairBase=4\r\nMinResQtyToTransport="
    "50\r\n";

namespace {

// The world whose entities the class loader asks for (one world lives at a time).
CTestWorld* g_EntityWorld = nullptr;
// Points into the m_Entities member of g_EntityWorld, so both pointers are set and cleared
// together.
std::map<std::string, Entity*>* g_Entities = nullptr;

// A null return means success. With no table installed, or a name missing from it, the answer is
// ERR_NOTFOUND and *out is left untouched.
ErrName LoadEntity(const char* name, Entity** out) {
    if (!g_Entities) return ERR_NOTFOUND;
    auto it = g_Entities->find(name);
    if (it == g_Entities->end()) return ERR_NOTFOUND;
    *out = it->second;
    return nullptr;
}

// Arguments come off the stack last first: v, then the object. Without a scheduler the mark gets
// time 0.
int Mark(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    const ScriptRef obj = st.PopRef();
    CZRThreadManager* s = GetGameScheduler(0);
    g_Marks.emplace_back(s ? s->GetTime() : 0, obj.handle, v);
    return kNativeDone;
}

} // namespace

std::vector<ScriptModuleCallback> GameScriptModules() {
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    return std::vector<ScriptModuleCallback>(modules, modules + count);
}

ErrName SetupGameScriptEngine() {
    return SetupScriptEngine(nullptr);
}

// No world takes note of this call: CTestWorld's destructor destroys the persistent classes only
// when RegisterClasses was used.
ErrName RegisterGameClasses() { return RegisterSimulationClasses(); }

// The signature text must agree with the pops in Mark, which takes the int before the object.
uint32_t RegisterMarkModule(CScriptEngine& engine) {
    engine.RegisterFunctionSig(Mark, "Mark", "void, Obj o, int v");
    return 0;
}

// Matches by handle, not by pointer. With marks (10, 5, 1), (20, 6, 1) and (30, 5, 2), the object
// with handle 5 gives {1, 2}.
std::vector<int32_t> MarksOf(const CHandleObject* object) {
    std::vector<int32_t> out;
    for (const Marked& m : g_Marks)
        if (std::get<1>(m) == object->GetHandle()) out.push_back(std::get<2>(m));
    return out;
}

std::vector<uint32_t> MarkTimesOf(const CHandleObject* object, int32_t value) {
    std::vector<uint32_t> out;
    for (const Marked& m : g_Marks)
        if (std::get<1>(m) == object->GetHandle() && std::get<2>(m) == value) out.push_back(std::get<0>(m));
    return out;
}

// The log sink goes in before the resets, so whatever they log is collected too.
CTestWorld::CTestWorld() {
    g_Marks.clear();
    g_LogLines.clear();
    SetObjectLogSink([](const char* line) { g_LogLines.push_back(line); });
    ResetWorld();
    GetWorld().ResetState();
    ResetHandleTable();
    ResetScriptBlocks();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
}

// The qualified ClearObjects call runs the base version. A derived fixture's override is out of
// reach by now, so a fixture whose objects need a special order must clear them in its own
// destructor.
CTestWorld::~CTestWorld() {
    // The objects go while the scheduler, the map and the classes they use are still there;
    // the game world then lets go of its path finder, spells and any map it owns.
    CTestWorld::ClearObjects();
    ResetWorld();
    // The global pointers are dropped before the scheduler is freed, so nothing can reach it
    // through them afterwards. The map below follows the same order.
    SetGameSchedulers(nullptr, nullptr, nullptr);
    scheduler.reset();
    if (map) {
        SetCurrentMap(nullptr);
        map.reset();
    }
    if (m_Commands) GetWorld().SetCmdRegistry(nullptr);
    if (m_Persistent) DestroyPersistentClasses();
    // The classes free their value scripts through the compiler.
    DeleteSCRegistry();
    if (m_Classes) {
        UninstallLibraryClassCompiler();
        ResetScriptClassServices();
        // Only the world that installed the table withdraws it; otherwise g_Entities would point
        // into a destroyed member.
        if (g_EntityWorld == this) {
            g_EntityWorld = nullptr;
            g_Entities = nullptr;
        }
    }
    ResetScriptLibrary();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    GetWorld().ResetState();
    // Removed last, so lines logged during the teardown still reach g_LogLines.
    SetObjectLogSink(nullptr);
}

// Failures are reported with EXPECT rather than ASSERT, because ASSERT needs a function returning
// void and this one hands the error back as well.
ErrName CTestWorld::SetupScripts(std::initializer_list<ScriptModuleCallback> extra, bool gameModules) {
    std::vector<ScriptModuleCallback> list;
    if (gameModules) {
        size_t count = 0;
        const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
        list.assign(modules, modules + count);
    }
    list.insert(list.end(), extra.begin(), extra.end());
    m_Scripts = true;
    const ErrName err = GetScriptEngine().Setup(list.data(), list.size(), nullptr);
    EXPECT_EQ(err, nullptr);
    return err;
}

void CTestWorld::WriteFiles(const TFiles& files) {
    for (const auto& f : files) WriteFile(f.first, f.second);
}

void CTestWorld::WriteFile(const std::string& path, const std::string& text) {
    EXPECT_TRUE(folder.WriteFile(path, text)) << path;
}

// The map is moved into the member before g_Entities takes its address, so the table lives as long
// as this world. An empty map returns early and installs no view hook.
void CTestWorld::UseClassCompiler(IScriptClassCompiler* compiler, std::map<std::string, Entity*> entities) {
    m_Classes = true;
    ResetScriptClassServices();
    if (compiler)
        GetWorld().Hooks().classCompiler = compiler;
    else
        InstallLibraryClassCompiler();
    if (entities.empty()) return;
    m_Entities = std::move(entities);
    g_EntityWorld = this;
    g_Entities = &m_Entities;
    TScriptClassViewHooks hooks;
    hooks.loadEntity = LoadEntity;
    GetWorld().Hooks().classView = hooks;
}

// On failure each log line collected since the world was made becomes a test failure of its own,
// so the cause shows up in the report.
ErrName CTestWorld::LoadClasses(const char* classFolder) {
    const ErrName err = CreateSCRegistry()->LoadAll(classFolder);
    EXPECT_EQ(err, nullptr) << (err ? static_cast<const char*>(err) : "");
    if (err)
        for (const std::string& l : g_LogLines) ADD_FAILURE() << l;
    return err;
}

// The flag is set before the call, so the destructor destroys the classes even when registration
// fails halfway.
ErrName CTestWorld::RegisterClasses() {
    m_Persistent = true;
    const ErrName err = RegisterSimulationClasses();
    EXPECT_EQ(err, nullptr);
    return err;
}

// Only the address is kept. The caller still owns the registry and must keep it alive until this
// world is destroyed.
void CTestWorld::UseCommands(CCmdRegistry& commands) {
    m_Commands = true;
    GetWorld().SetCmdRegistry(&commands);
}

CZRMap* CTestWorld::MakeMap(const TRect& rect) {
    map = std::make_unique<CZRMap>(rect);
    SetCurrentMap(map.get());
    return map.get();
}

// The raw pointer is taken before the move empties `owned`. The `map` member stays null here, so
// Block and SetTerrain, which dereference it, need MakeMap instead.
CZRMap* CTestWorld::NewWorldMap(uint32_t width, uint32_t height) {
    auto owned = std::make_unique<CZRMap>(width, height);
    CZRMap* raw = owned.get();
    GetWorld().SetMap(std::move(owned));
    return raw;
}

// Run and Now dereference the scheduler, so this has to come before them.
void CTestWorld::StartScheduler(uint32_t buckets, uint32_t growCount, bool checksumWord) {
    scheduler = std::make_unique<CZRThreadManager>(buckets, growCount);
    m_ChecksumWord = checksumWord;
    if (checksumWord) scheduler->SetChecksumWord(&checksum);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
}

CZRMapObj* CTestWorld::CreateObject(const char* cls) {
    CZRMapObj* obj = nullptr;
    EXPECT_EQ(GetSCRegistry()->CreateInstance(cls, &obj), nullptr) << cls;
    return obj;
}

void CTestWorld::ExpectMade(bool made, const char* cls) {
    EXPECT_TRUE(made) << cls;
}

CZRScriptClass* CTestWorld::Class(const char* name) const {
    return GetSCRegistry()->FindClass(name);
}

CZRMapObj* CTestWorld::MapObjectAt(uint32_t handle) {
    return ResolveObjRef({static_cast<uint16_t>(handle), 0});
}

// Each handle is resolved afresh just before its delete, so an object that went along with an
// earlier one is not deleted through a stale pointer. The grid loop likewise rereads the cell's
// first entry every time, and relies on the delete taking the object out of its cell.
void CTestWorld::ClearObjects() {
    // Objects off the map are found by handle.
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (CZRMapObj* o = MapObjectAt(h)) delete o;
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col)
            while (CZRGridObj* g = grid.GetCell(col, row)->first) delete CZRMapObj::FromGrid(g);
}

// A tile is 16 units wide and is blocked whole even if the rectangle only touches it. For example,
// left 10 and right 40 give tiles 0 to 2, set at x = 0, 16 and 32.
void CTestWorld::Block(const TRect& r) {
    ZRGridPass& pass = map->GetPassGrid();
    for (int32_t ty = r.top >> 4; ty <= r.bottom >> 4; ++ty)
        for (int32_t tx = r.left >> 4; tx <= r.right >> 4; ++tx)
            pass.Set(static_cast<uint32_t>(tx * 16), static_cast<uint32_t>(ty * 16), 1);
}

// Sets one point per 64 units, starting at the corner itself: left 0 and right 128 touch x = 0, 64
// and 128.
void CTestWorld::SetTerrain(const TRect& r, uint32_t type) {
    ZRGridNibble& g = map->GetTerrain()->GetTerrainGrid();
    for (int32_t y = r.top; y <= r.bottom; y += 64)
        for (int32_t x = r.left; x <= r.right; x += 64) g.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), type);
}

bool CTestWorld::Logged(const std::string& text) const {
    for (const std::string& l : g_LogLines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

namespace {

// The running game's own state, in the order both directions use.
void PersistRunningState(CTestWorld& w, CZRPersistStream& s) {
    TGameState& g = GetWorld().State();
    // The generator is reached only through its getter and setter, so the seed travels in a local
    // and is put back on loading alone.
    uint32_t seed = g.syncRandom.GetSeed();
    s.PersistDword(w.checksum, "checksum");
    s.PersistDword(g.syncChecksum, "sync");
    s.PersistDword(seed, "seed");
    if (s.IsLoading) g.syncRandom.SetSeed(seed);
    s.PersistDword(g.commandCounter, "cmdcount");
    s.PersistDword(g.nextCommandStart, "cmdstart");
    PersistHandleManager(s);
}

} // namespace

// The time is written first because the loader must run its clock that far before it reads the
// rest. A scheduler must be running.
std::string SaveRunningGame(CTestWorld& w, const TPersistBody& body) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    const ErrName err = PersistCatch([&] {
        uint32_t time = w.Now();
        s.PersistDword(time, "time");
        PersistRunningState(w, s);
        body(s);
    });
    EXPECT_EQ(err, nullptr) << (err ? static_cast<const char*>(err) : "");
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

// The caller's pointer is captured by reference: saving reads it and loading goes through the same
// variable, so it must outlive the returned function.
TPersistBody WalkerObjects(CZRUnit*& walker) {
    return [&walker](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        PersistPathfinder(s);
        PersistObjPtr(walker, s, "u");
    };
}

std::string SaveThrough(CZRPersistStream&& stream, const TPersistBody& body) {
    stream.AttachPort(std::make_unique<CZRMemPersistPort>());
    const ErrName err = PersistCatch([&] { body(stream); });
    EXPECT_EQ(err, nullptr) << (err ? static_cast<const char*>(err) : "");
    return static_cast<CZRMemPersistPort*>(stream.GetPort())->Bytes();
}

// Leaves the game's loading flag alone and cleans up nothing after a failure, unlike
// LoadObjectGraph.
ErrName LoadThrough(const std::string& bytes, const TPersistBody& body) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { body(s); });
}

std::string SaveObjectBytes(CZRPersistent* root, const char* tag) {
    return SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { s.PersistObject(root, tag, 0); });
}

// PersistCatch turns a failure into a return value, so the loading flag is cleared on both
// outcomes. The default cleanup deletes every loaded object in turn; if some of them delete
// others, pass `failed` instead, or they would be freed twice.
ErrName LoadObjectGraph(const std::string& bytes, const TPersistBody& body, const TLoadFailed& failed) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    GetWorld().State().loading = true;
    const ErrName err = PersistCatch([&] { body(s); });
    GetWorld().State().loading = false;
    if (err && failed)
        failed(s.LoadedObjects());
    else if (err)
        for (CZRPersistent* p : s.LoadedObjects()) delete p;
    return err;
}

// Unlike LoadObjectGraph, a failure without `failed` deletes nothing.
ErrName LoadRunningGame(CTestWorld& w, const std::string& bytes, const TPersistBody& body,
                        const TLoadFailed& failed) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    // The fresh world's own run up to the saved time counts nothing: the checksum is read back.
    if (w.HasChecksumWord()) w.scheduler->SetChecksumWord(nullptr);
    GetWorld().State().loading = true;
    const ErrName err = PersistCatch([&] {
        uint32_t time = 0;
        s.PersistDword(time, "time");
        // A game saved at time 5000 makes the fresh world run to 5000 first. The saved checksum,
        // seed and counters are read after that, so they replace whatever the run changed.
        w.Run(time);
        PersistRunningState(w, s);
        body(s);
    });
    GetWorld().State().loading = false;
    // Attached again only after the saved checksum is back in w.checksum, and after a failed load
    // as well.
    if (w.HasChecksumWord()) w.scheduler->SetChecksumWord(&w.checksum);
    if (err && failed) failed(s.LoadedObjects());
    return err;
}

} // namespace zrtest
