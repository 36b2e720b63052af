#include "session/game_setup.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/view_projection.h"
#include "engine/files/bfhp.h"
#include "engine/files/compressed_file.h"
#include "engine/files/hpfs.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/trans_fs.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/settlement_services.h"
#include "game/entity/entity_data.h"
#include "game/map/exploration.h"
#include "game/objects/item_type.h"
#include "game/objects/item_use.h"
#include "scenario/note_log.h"
#include "scenario/wait_list.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/movement/formation_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/script_class_services.h"
#include "game/objects/cmd_registry.h"
#include "game/orders/obj_dispatch.h"
#include "game/units/attack_bonus.h"
#include "game/units/experience.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "platform/large_page_heap.h"
#include "session/persistent_classes.h"
#include "session/session_world.h"
#include "session/game_natives.h"
#include "script/environment.h"
#include "script/game/script_debug_file.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "game/map/decors.h"
#include "session/basic_game.h"
#include "session/core_services.h"
#include "session/game_desc.h"
#include "session/game_services.h"

#include <cstring>
#include <memory>

const char kGamePackMount[] = "CurrentGame/";

namespace game_setup_detail {

const char kCommandsFile[] = "data/commands.xml";
const char kClassesFolder[] = "data/classes";
const char kBonusFile[] = "data/bonus.xml";
const char kFormationsFile[] = "data/formations.xml";
const char kPathfinderInitScript[] = "data/pathfinderinit.zs";
const char kPackSuffix[] = ".BFHP";
// The longest folder path the map listing accepts.
constexpr size_t kMaxMapPath = 1024;
// How far the heap grows at a time once a game's services start: a start writes about 2 MB of
// it, a game played on more.
constexpr size_t kHeapStep = size_t{8} << 20;

}  // namespace game_setup_detail

ErrName StartGameServices(CHashIni* config) {
    // A start writes its tables, scripts and map to fresh heap: on large pages that is a fault
    // per 2 MB instead of one per page.
    PlatformMoveHeapToLargePages(game_setup_detail::kHeapStep);
    StartCoreServices(config);
    const ErrName err = config ? MountFromIni(config, "mount") : nullptr;
    InstallCompressedOpener();
    return err;
}

void StopGameServices(CHashIni* config) {
    RemoveCompressedOpener();
    if (config) UnmountFromIni(config, "mount");
    StopCoreServices();
}

ErrName StartGameModule(const char* compileStatsPath) {
    using namespace game_setup_detail;
    if (ErrName err = RegisterPersistentClasses()) return err;
    ReportMissingClassIds();

    std::unique_ptr<CFile> stats;
    if (compileStatsPath && compileStatsPath[0])
        stats = FileOpen(compileStatsPath, FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ);
    FillGameScriptModuleSlots();
    if (ErrName err = SetupScriptEngine(std::move(stats))) return err;
    InstallLibraryClassCompiler();
    // The classes' entities (timings, steps, points, footprints) are simulation data: every game
    // reads them, with or without a view.
    GetWorld().Hooks().classView.loadEntity = LoadClassEntity;

    CreateSCRegistry();
    GetScriptLibrary();

    // The module's command registry, kept with the session's part of the world.
    std::unique_ptr<CCmdRegistry>& commands = SessionWorld().commands;
    commands = std::make_unique<CCmdRegistry>();
    if (ErrName err = commands->RegisterCmds(kCommandsFile)) {
        commands.reset();
        return err;
    }
    GetWorld().SetCmdRegistry(commands.get());
    return nullptr;
}

void EndGameModule() {
    using namespace game_setup_detail;
    // The item types give their pictures back while the view's cache still exists.
    ResetItemRegistries();
    std::unique_ptr<CCmdRegistry>& commands = SessionWorld().commands;
    if (commands && GetWorld().GetCmdRegistry() == commands.get()) GetWorld().SetCmdRegistry(nullptr);
    commands.reset();
    ResetScriptLibrary();
    DeleteSCRegistry();
    if (GetWorld().Hooks().classView.loadEntity == LoadClassEntity) GetWorld().Hooks().classView.loadEntity = nullptr;
    // The decoration types point into the entity cache: a later start loads them anew.
    GetDecorTable().Reset();
    ResetEntityCache();
    DestroyPersistentClasses();
    GetScriptEngine().Shutdown();
}

ErrName CZRBasicGame::InitGame() {
    using namespace game_setup_detail;
    CScopeEntry scope("Basicgame::InitGame");
    BuildCellOffsetTable();
    BuildExperienceTable();

    CreateAttackBonusTable();
    // The game's formation registry, kept with the session's part of the world.
    std::unique_ptr<CZRFCRegistry>& formations = SessionWorld().formations;
    formations = std::make_unique<CZRFCRegistry>();
    SetFormationRegistry(formations.get());
    GetWorld().Ports().ui->ForgetSelection();
    CreateEnvironment();
    CreateGameNotes();
    CreateWaitList();
    InstallGameMapServices();
    InstallGameUnitServices();
    InstallStatisticsFeed();
    // Sight explores the map's exploration, and what a player has explored is asked there.
    InstallMapExplorationHooks();
    // The view projection and the entity points read the current map's heights and edges.
    InstallMapViewTerrain();
    InstallSchedulers();

    CZRSCRegistry* classes = GetSCRegistry();
    if (!classes) return ERR_WHATAMESS;  // the game module was not started
    if (ErrName err = classes->LoadAll(kClassesFolder)) return err;

    // The standard item types. A game data without an items file has no item types; a broken
    // file fails the start.
    if (ErrName err = GetStandardItemRegistry().Load(kStandardItemsFile);
        err && err != ERR_NOTFOUND && err != ERR_FILENOTFOUND)
        return err;

    // Commands whose maps do not resolve are logged and left out; the game goes on.
    ResolveCmdRegistry(*classes);

    if (ErrName err = GetAttackBonusTable()->Load(kBonusFile)) return err;
    if (ErrName err = formations->Load(kFormationsFile)) return err;
    LoadScriptDebugFile(kScriptDebugFile);
    // Orders reach the objects through the dispatchers from now on.
    ResetSubdivDelta();
    // The path searches' turn is free at the start (a saved game reads its own after this); the
    // last game's, held until its own game time, would keep the computer players' units waiting.
    GetWorld().State().pathSearchTurn = 0;
    InstallObjDispatchers();
    if (GetScriptLibrary().LoadFile(kPathfinderInitScript, kPathfinderInitScript, "void", true)) return ERR_WHATAMESS;
    return nullptr;
}

int32_t CZRBasicGame::DoneGame() {
    using namespace game_setup_detail;
    CScopeEntry scope("Basicgame::DoneGame");
    RemoveObjDispatchers();
    DeleteAttackBonusTable();
    std::unique_ptr<CZRFCRegistry>& formations = SessionWorld().formations;
    if (GetFormationRegistry() == formations.get()) SetFormationRegistry(nullptr);
    formations.reset();
    DeleteEnvironment();
    DeleteGameNotes();
    DeleteItemUseScripts();
    DeleteWaitList();
    GetWorld().Ports().ui->ForgetSelection();
    RemoveStatisticsFeed();
    RemoveGameUnitServices();
    SetExplorationHooks(TExplorationHooks{});
    // The view is projected flat until the next game (the editor's included) installs the
    // current map's heights again at its InitGame.
    SetViewTerrain(nullptr);
    DeleteSchedulers();
    return 0;
}

ErrName MountGamePack(const char* name, CBFHP** outPool, CFileService** outService, bool* readOnly) {
    using namespace game_setup_detail;
    if (outPool) *outPool = nullptr;
    if (outService) *outService = nullptr;
    if (readOnly) *readOnly = false;
    const std::string path = std::string(name ? name : "") + kPackSuffix;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file =
        FileOpen(path.c_str(), FILE_READ | FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
    if (!file) {
        file = FileOpen(path.c_str(), FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
        if (!file) return ERR_FILENOTFOUND;
        if (readOnly) *readOnly = true;
    }
    char magic[4] = {};
    if (file->ReadAt(magic, 0, sizeof magic) || std::memcmp(magic, "HPFS", sizeof magic) != 0) return ERR_UNKNOWN;

    auto pool = std::make_unique<CBFHP>();
    if ((err = pool->Open(std::move(file)))) return err;
    CBFHP* poolPtr = pool.get();
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    if ((err = fs->GetInitError())) return err;
    CFileService* service = fs.get();
    if ((err = MountFileService(kGamePackMount, std::move(fs)))) return err;
    if (outPool) *outPool = poolPtr;
    if (outService) *outService = service;
    return nullptr;
}

ErrName MountGameFolderService(const char* prefix, const char* path) {
    const std::string folder = path ? path : "";
    if (folder.empty()) return ERR_FILENOTFOUND;
    auto isFolder = [](ErrName e) { return e == nullptr || e == ERR_NOMOREFILES; };
    TFindData fd;
    const bool inMounts = isFolder(FileFindFirst(&fd, folder.c_str()));
    FileFindClose(&fd);
    if (inMounts) return MountTransFS(prefix, (folder + "/").c_str());
    auto service = std::make_unique<COSFileService>(folder);
    TFindData probe;
    const bool onDisk = isFolder(service->FindFirst(&probe, ""));
    service->FindClose(&probe);
    if (!onDisk) return ERR_FILENOTFOUND;
    return MountFileService(prefix, std::move(service));
}

void UnmountGamePack(CBFHP** pool, CFileService** service, bool* readOnly) {
    // The registry owns the mounted service; taking it out deletes it with its pool.
    if (service && *service) {
        if (FindMount(kGamePackMount) == *service) UnmountFileService(kGamePackMount);
        *service = nullptr;
    }
    if (pool) *pool = nullptr;
    if (readOnly) *readOnly = false;
}

namespace game_setup_detail {

// The "map" element of a map description: its name and description.
class CMapNameReader : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!XMLNameIs(e->name, "map")) return;
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            const char* n = e->attributes[i].name;
            if (XMLNameIs(n, "name")) name = UnescapeXMLText(e->attributes[i].value);
            else if (XMLNameIs(n, "descr")) descr = UnescapeXMLText(e->attributes[i].value);
        }
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}
    std::string name;
    std::string descr;
};

}  // namespace game_setup_detail

ErrName ReadMapName(const char* path, std::string* name) {
    game_setup_detail::CMapNameReader record;
    CXMLReader reader(&record);
    const ErrName err = reader.ParseFile(path);
    *name = record.name;
    return err;
}

ErrName EnumerateMaps(const char* folder, std::map<std::string, std::string>* table) {
    using namespace game_setup_detail;
    const std::string base = folder ? folder : "";
    if (base.size() >= kMaxMapPath) {
        LogMessage("Path too long");
        return ERR_BADPARAMS;
    }
    TFindData fd;
    if (FileFindFirst(&fd, base.c_str())) {
        FileFindClose(&fd);
        return nullptr;
    }
    std::string prefix = base;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    ErrName result = nullptr;
    do {
        if (!fd.name || !(fd.attributes & FILE_ATTR_DIRECTORY)) continue;
        const std::string entry = fd.name;
        if (entry == "." || entry == "..") continue;
        if (base.size() + entry.size() + 9 > kMaxMapPath) {
            LogMessage("Path too long");
            result = ERR_BADPARAMS;
            break;
        }
        std::string mapName;
        if (ReadMapName((prefix + entry + "/map.xml").c_str(), &mapName)) {
            LogMessage("Error in map enumeration");
            continue;
        }
        (*table)[entry] = mapName;
    } while (!FileFindNext(&fd));
    FileFindClose(&fd);
    return result;
}
