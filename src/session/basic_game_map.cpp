/*
 * Starts, loads, saves and takes down one game and its map. Start mounts the game folder, copies
 * the game description and the player slots out of the settings, then hands over to LoadMap, which
 * builds the seasonal tables, the map, the view and the per-map objects held in m_MapScope. A
 * fresh game takes its map from the mounted folder or the random map generator; a restored one
 * gets a map made at the saved size, and its path finder, interface and AI helper are not made
 * here. End runs UnloadMap first and lets go of the game folder last. A null ErrName means
 * success, and an error returns at once without undoing the steps before it.
 */
#include "session/basic_game_map.h"
#include "session/game_constants.h"
#include "session/game_natives.h"

#include "engine/files/content_report.h"

#include "engine/core/failure_note.h"
#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "engine/files/trans_fs.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/inn.h"
#include "game/buildings/player_bonus.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/exploration.h"
#include "game/objects/item_type.h"
#include "scenario/note_log.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/movement/pathfinder.h"
#include "game/objects/sc_registry.h"
#include "game/objects/seasons.h"
#include "game/queries/query_teardown.h"
#include "game/units/feedback.h"
#include "game/units/unit_bonuses.h"
#include "game/units/warehouse.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "script/environment.h"
#include "session/basic_game.h"
#include "session/game_settings.h"
#include "session/game_setup.h"
#include "session/player_data.h"
#include "session/presentation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char kTerrainLayersFile[] = "assets/terrain/terrains.xml";
const char kDecorsFile[] = "assets/decors/decors.ini";
const char ERR_MAPNOTTHESAME[] = "MAPNOTTHESAME";
// The text must keep its "%s1": MapNotTheSameMessage puts the pack name there, and its fallback
// hands the result of find straight to replace, which throws when the mark is absent.
const char kMapNotTheSameText[] =
    "The map you played this game on when the game was saved (%s1) is missing or has been changed";
const char kMessageBoxLayout[] = "MenuIni/TransErr.ini";

namespace basic_game_map_detail {

// Null leaves the start speed as LoadMap worked it out from the constants.
StartSpeedFn g_StartSpeed = nullptr;
TZRShaderCacheMaker g_ShaderCacheMaker = nullptr;
}  // namespace basic_game_map_detail

// The caller gets the old maker back, so it can put it in place again when its own goes away.
TZRShaderCacheMaker SetShaderCacheMaker(TZRShaderCacheMaker maker) {
    TZRShaderCacheMaker old = basic_game_map_detail::g_ShaderCacheMaker;
    basic_game_map_detail::g_ShaderCacheMaker = maker;
    return old;
}

// A missing maker and a maker that answers null both end in the empty cache, so the caller gets an
// object either way.
std::unique_ptr<IZRPaletteShaderCache> MakeShaderCache() {
    if (TZRShaderCacheMaker maker = basic_game_map_detail::g_ShaderCacheMaker)
        if (std::unique_ptr<IZRPaletteShaderCache> cache = maker()) return cache;
    return std::make_unique<IZRPaletteShaderCache>();
}

TZRMapScope::TZRMapScope() = default;
// Goes through Clear because destroying the members alone would leave the registered AI helper
// pointing at a deleted object.
TZRMapScope::~TZRMapScope() { Clear(); }

void TZRMapScope::Clear() {
    playerBonus.reset();
    fog.reset();
    // The registration is dropped before the helper is deleted, and just when it is this scope's
    // own; a helper registered by someone else stays.
    if (GetAIHelper() == aiHelper.get()) SetAIHelper(nullptr);
    aiHelper.reset();
    shaderCache.reset();
    feedbackManager.reset();
    teamStatus.reset();
    waterSteps.reset();
    music.reset();
}

namespace basic_game_map_detail {

const char kConstantsFile[] = "data/zrConst.ini";
const char kCurrentMapMount[] = "CurrentMap/";
const char kItemsCustomFile[] = "CurrentGame/itemsCustom.xml";
// The view window leaves room for the upper and lower interface bars.
constexpr int32_t kUpperBarHeight = 80;
constexpr int32_t kLowerBarHeight = 54;
// The console: at (10, 20), 12 lines.
constexpr int32_t kConsoleX = 10, kConsoleY = 20, kConsoleLines = 12;
constexpr int32_t kZoomMapValue = 32;
// The status line's place, from the view window's right and bottom edges.
constexpr int32_t kStatusLineFromRight = 350, kStatusLineFromBottom = 40;

// A GamePlay constant that the game needs a value for: a missing file or key is logged and the
// default is used.
int32_t ReadGamePlayConstant(const char* key, int32_t fallback) {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(kConstantsFile, &err);
    int32_t value = fallback;
    // A failed load stops the test before ini is touched. GetInt answers an error when the key
    // cannot be read.
    if (err || ini->GetInt("GamePlay", key, &value)) {
        LogMessage("Missing GamePlay constant %s, using %d", key, fallback);
        // Set back to the default, so that nothing a failed GetInt may have written counts.
        value = fallback;
    }
    return value;
}

int32_t ClampSpeed(int32_t speed) { return std::clamp(speed, kMinGameSpeed, kMaxGameSpeed); }

// The map's starting population and gold as the settings scale them.
void ApplyStartingResources(CZRMap& map, const TZRBasicGameSettings& settings) {
    // Call this once per map: the population is scaled in place, so a second pass at 50 percent
    // would leave a quarter of it. A settlement that does not cast to CZRSettlement is passed
    // over.
    for (int32_t i = 0; i < map.GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map.GetSettlement(i));
        if (!s) continue;
        // -1 keeps the gold the map gives; 0 is a real amount and empties the store of gold.
        if (settings.startinggold != -1)
            if (CZRWarehouse* store = s->GetWarehouse()) store->SetResource(kResourceGold, settings.startinggold);
        // worldpop is a percentage: 150 turns a population of 30 into 45, and 50 turns 7 into 3,
        // as the division drops the fraction. The product is taken in 64 bits so that large values
        // do not overflow before the division.
        s->population = static_cast<int32_t>(static_cast<int64_t>(settings.worldpop) * s->population / 100);
    }
}

// The message of a restored game whose folder is gone, translated, with the folder's pack name.
std::string MapNotTheSameMessage(const std::string& pack) {
    char text[1024];
    if (CTextTable* texts = GetLanguageList()->GetMainTable()) {
        texts->Translatef(text, sizeof text, kMapNotTheSameText, {TTextParam(pack.c_str())});
        return text;
    }
    // Without a main text table the built-in English text is used.
    std::string s = kMapNotTheSameText;
    s.replace(s.find("%s1"), 3, pack);
    return s;
}

// Whether a mount sits at exactly this prefix (the root mount claims every path).
bool IsMountedAt(const char* prefix) {
    // FindMount reports how long the claiming mount's prefix is. For "CurrentMap/" that must be
    // 11; a shorter length means a mount higher up answered for the path.
    size_t length = 0;
    return FindMount(prefix, nullptr, &length) && length == std::strlen(prefix);
}

// Does nothing without a map or when the map has no exploration.
void ExploreWholeMap(CZRMap* map) {
    if (CZRExploration* e = map ? map->GetExploration() : nullptr) e->ExploreAll();
}

}  // namespace basic_game_map_detail

void SetStartSpeedHook(StartSpeedFn hook) { basic_game_map_detail::g_StartSpeed = hook; }

// Start.

ErrName CZRBasicGame::Start(TZRBasicGameSettings* settings) {
    using namespace basic_game_map_detail;
    CScopeEntry scope("Basicgame::Start");
    if (!settings) return ERR_BADPARAMS;
    // The pointer is kept, not a copy: LoadMap reads the settings through it, so they must stay
    // alive. Start also writes into them, filling in drawn races and picked names.
    m_Settings = settings;
    const bool fresh = settings->restoring == 0;

    if (settings->fogofwar) SetFogOn();
    else SetFogOff();

    viewLocked = 0;
    ResetForStart();
    viewFollowHandle = 0xFFFF;

    if (ErrName err = MountGameFolder(settings->gamepath.c_str())) {
        // A fresh start hands the mount error back as it is. A restored game tells the player
        // which pack it needs, for a gamepath "Rome" the file "Rome.bfhp", and answers
        // ERR_MAPNOTTHESAME instead.
        if (fresh) return err;
        GetPresentation().SetCursor("default");
        const std::string pack = settings->gamepath + ".bfhp";
        NoteFailure("the game folder it was played in is missing or cannot be mounted: %.200s", settings->gamepath.c_str());
        GetPresentation().ShowMessage(kMessageBoxLayout, MapNotTheSameMessage(pack).c_str());
        return ERR_MAPNOTTHESAME;
    }

    // Copied before LoadMap, which reads the season and the adventure flag from gameDesc and not
    // from the settings.
    const TZRGameData& d = settings->gamedata;
    gameDesc.adventure = d.adventure;
    gameDesc.gamename = d.gamename;
    gameDesc.gameauthor = d.gameauthor;
    gameDesc.gamedescr = d.gamedescr;
    gameDesc.lastedited = d.lastedited;
    gameDesc.startmap = d.startmap;
    gameDesc.victorycond = d.victorycond;
    gameDesc.victorythresh = d.victorythresh;
    gameDesc.singleonly = d.singleonly;
    gameDesc.ui = d.ui;
    gameDesc.startplayer = d.startplayer;
    gameDesc.season = d.season;
    adventure = d.adventure != 0;
    animatedDecors = settings->animatedecors;
    difficulty = settings->difficulty;

    // The environment is emptied before the file is read, so no value of an earlier game stays. A
    // restored game leaves the environment alone here.
    if (fresh) {
        CZREnvironment* env = GetEnvironment();
        if (!env) env = CreateEnvironment();
        env->Clear();
        const ErrName err = LoadEnvironmentFile(*env, kMapEnvironmentFile);
        // A map without an initial store starts with an empty one.
        if (err && err != ERR_NOTFOUND && err != ERR_FILENOTFOUND) return err;
    }

    ResetPlayerNames();
    CZRPlayer* records = GetWorld().State().players;
    for (int32_t i = 0; i < kPlayerCount; ++i) {
        records[i].Init(i);
        CZRPlayerData& slot = settings->playerdata[i];
        // A random race is drawn in slot order from the world's syncRandom, one draw for each slot
        // that asks: 0 gives Roman, 1 gives Gaul. Another order or number of draws would change
        // what later draws from it return. The result replaces kRaceRandom in the settings, and in
        // the generator's race list for the slots that list has.
        if (slot.race == kRaceRandom) {
            const int32_t r = static_cast<int32_t>(GetWorld().State().syncRandom.Random(0, 1));
            slot.race = r == 0 ? kRaceRoman : kRaceGaul;
            if (i < CZRRandomMapSettings::kSlotCount) settings->rmsettings.race[i] = static_cast<uint8_t>(slot.race);
        }
        // Comes after the race is settled, since the picked name depends on it. A name already
        // given is kept.
        if (slot.real && slot.name.empty()) slot.name = PickPlayerName(slot.race == kRaceGaul);
    }
    // A second pass, because ToPlayer receives the whole record array: by now each record has been
    // through Init and each random race is settled.
    for (int32_t i = 0; i < kPlayerCount; ++i) settings->playerdata[i].ToPlayer(records[i], records);

    if (fresh) {
        // A local test run outside an adventure plays as player 0; otherwise the game's
        // description names the player.
        const int32_t local = localIsTestRun && !gameDesc.adventure ? 0 : gameDesc.startplayer;
        SetCurrentPlayer(local);
    }

    gameOver = 0;
    GameStopTick() = 0;
    // The game's notes, read by id with the game's translation.
    LoadGameNotes();

    // Points into the settings, so the generator sees the races drawn above. It stays null for a
    // restored game, even one first played on a random map.
    CZRRandomMapSettings* randomMap = settings->random && fresh ? &settings->rmsettings : nullptr;
    return LoadMap(GetCurrentMapName().c_str(), 1, fresh, gameDesc.season, randomMap);
}

// LoadMap.

ErrName CZRBasicGame::LoadMap(const char* name, int32_t flag, bool fresh, int32_t season,
                              CZRRandomMapSettings* randomMap) {
    ResetTentsCache();
    using namespace basic_game_map_detail;
    (void)flag;
    (void)season;
    // The defaults stand in when LoadMap runs without settings from Start; the reference is good
    // for this call alone.
    const TZRBasicGameSettings defaults;
    const TZRBasicGameSettings& settings = m_Settings ? *m_Settings : defaults;
    // A copy, with null turned into an empty key, so the name no longer depends on the caller's
    // buffer.
    const std::string mapKey = name ? name : "";
    // Constants the clock cannot start with refuse the map before anything is made.
    if (ErrName err = CheckGameConstants()) return err;

    // Season 0 means none was given. It is settled first, because the terrain layers, the
    // decorations and the entity caches below all go by it.
    if (gameDesc.season == 0) gameDesc.season = kSeasonSpring;
    SetGameSeason(gameDesc.season);
    // The pictures wait for the view: nothing of the game itself reads them.
    if (ErrName err = ReadTerrainLayers(kTerrainLayersFile, gameDesc.season, terrainLayers, kTerrainLayerCount,
                                        &terrainLayerCount, TTerrainTextures::kOnFirstUse)) {
        LogMessage("Error loading terrain layers\n");
        return err;
    }

    // Decorations and entities depend on the season: a new season empties the caches first. The
    // table remembers the season it holds, so two maps of one season read the file once.
    CZRDecorTable& decors = GetDecorTable();
    if (!decors.IsLoaded() || decors.GetSeason() != gameDesc.season) {
        // The entity cache is the process's: a game of the same season beside this one may hold
        // its entities, so only a new season empties it.
        if (EntityCacheSeason() != gameDesc.season) {
            ResetEntityCache();
            SetEntityCacheSeason(gameDesc.season);
        }
        // The class registry is emptied with each reload of the decorations, even when the entity
        // cache already holds this season and is kept.
        if (CZRSCRegistry* classes = GetSCRegistry()) {
            classes->ResetEntityCache();
            classes->SetEntitySeason(gameDesc.season);
        }
        if (ErrName err = decors.Load(kDecorsFile, gameDesc.season)) return err;
    }

    for (int i = 0; i < 3; ++i)
        if (CZRThreadManager* s = GetScheduler(i)) s->RunUntil(0);

    // The result is used at once, so the presentation must answer an object here, if need be one
    // that does nothing. The same holds for the water steps.
    m_MapScope.music = GetPresentation().MakeMusicPlayer();
    m_MapScope.music->Start();
    m_MapScope.waterSteps = GetPresentation().MakeWaterSteps(GetScheduler(2));
    m_MapScope.waterSteps->Start();
    CreateUnitBonuses();

    // The game's own item types (a missing file leaves none); they are known before any object
    // of the map, or of a saved game, makes its items.
    GetCustomItemRegistry().Load(kCustomItemsFile);
    // The map's own texts and speech ("LocalGameData/", "LocalMapData/"), when the game has them.
    GetLanguageList()->MountLocalData(mapKey.c_str());

    CZRWorld& world = GetWorld();
    if (!fresh) {
        // The size is checked before the old map is deleted, so a refused size leaves that map in
        // place. A negative size becomes a huge unsigned number in the cast: -1 reaches the check
        // as 4294967295.
        if (ErrName err = CZRMap::CheckSize(static_cast<uint32_t>(settings.sizex), static_cast<uint32_t>(settings.sizey)))
            return err;
        world.DeleteMap();
        world.SetMap(std::make_unique<CZRMap>(static_cast<uint32_t>(settings.sizex), static_cast<uint32_t>(settings.sizey)));
        if (ErrName err = GetCurrentMap()->LoadConversations()) return err;
    } else {
        // The map is mounted before its notes and properties are read.
        if (ErrName err = MountMap(mapKey.c_str())) return err;
        LoadMapNotes();
        if (settings.random || !gameDesc.adventure) GetWorld().State().players[15].kind = kPlayerRescue;
        // Starts from an empty description, so a value the properties file leaves out does not
        // linger from the map before.
        mapDesc = CZRMapDesc();
        if (randomMap) {
            if (ErrName err = ParseXMLFileWithHandler(&mapDesc, kCurrentMapProperties)) return err;
            // The generator replaces the current map. Its error ends the start: a map it could
            // not finish is never played (and would differ between the computers of a game).
            if (ErrName err = world.Ports().randomMap->Generate(*randomMap)) return err;
            // The properties file was read first, so its size has to be replaced by that of the
            // generated map, which is square.
            mapDesc.sizex = mapDesc.sizey = randomMap->mapsize;
        } else {
            if (ErrName err = ParseXMLFileWithHandler(&mapDesc, kCurrentMapProperties)) return err;
            TMapLoadSettings loaded;
            if (ErrName err = MapLoad(kCurrentMapProperties, &loaded, true, true)) return err;
        }
    }

    if (ErrName err = CreateView()) return err;

    if (fresh) {
        m_MapScope.teamStatus = std::make_unique<CZRTeamStatus>(GetScheduler(0));
        m_MapScope.teamStatus->Start();
    }
    m_MapScope.shaderCache = MakeShaderCache();

    if (Clock().Init(GameMsNow())) return ERR_UNKNOWN;

    lastFrameCounter = -1;
    frameCounter = 0;
    rateFrames = 0;
    rateTime = 0;
    framesPerSecond = 0;

    CZRMap* map = GetCurrentMap();
    m_MapScope.fog = std::make_unique<CZRFog>();
    m_MapScope.fog->StartUpdates();
    if (fresh) {
        // Fog shows when both the game's switch is on and the map does not forbid it with NoFog.
        if (IsFogEnabled() && mapDesc.NoFog == 0) m_MapScope.fog->EnableVisible();
        else m_MapScope.fog->DisableVisible();
        m_MapScope.fog->EnableExplVisible();
        if (mapDesc.NoExplore) ExploreWholeMap(map);
    }

    // Needs the finished map, as the count comes from its settlements; without a map it is 0.
    if (!IsEditor()) GetWorld().Ports().ai->ResetCatapultSpots(map ? map->GetSettlementCount() : 0);

    // A restored game gets its path finder from the saved game.
    if (fresh) CreatePathfinder();

    mapLoaded = 1;

    if (fresh)
        if (ErrName err = CreateInterface()) return err;

    // A game that is both restored and random skips this. Exploration can thus be lifted twice for
    // a fresh game, by the map's NoExplore above or by the setting here, with the same result.
    if (!(settings.restoring && settings.random) && map) {
        ApplyStartingResources(*map, settings);
        if (settings.exploration == 0) ExploreWholeMap(map);
    }

    // -1 means no fixed speed was set. Another value is a fixed speed: it is brought into range
    // and locked below.
    if (settings.gamespeed == -1) {
        // A speed outside the game's range is refused (the check said so): the default holds.
        const int32_t normal = ReadGamePlayConstant("NormalSpeed", kDefaultNormalSpeed);
        // ClampSpeed changes a value that is out of range, so the comparison fails and the default
        // is taken, not the nearest limit.
        int32_t speed = normal == ClampSpeed(normal) ? normal : kDefaultNormalSpeed;
        // A new game alone on this computer starts at the speed its player chose; a network game
        // keeps one speed for all its peers.
        const bool alone = !dynamic_cast<const TZRGameMultiSettings*>(&settings) && !IsEditor();
        if (fresh && alone && basic_game_map_detail::g_StartSpeed)
            speed = ClampSpeed(basic_game_map_detail::g_StartSpeed(speed));
        SetSpeed(speed);
    } else {
        // Unlike the constant, a fixed speed out of range is moved to the nearest limit.
        speedLocked = 1;
        SetSpeed(ClampSpeed(settings.gamespeed));
    }

    if (fresh) StartAIHelper();

    if (fresh) {
        // Follows ApplyStartingResources, whose SetResource overwrites a warehouse's gold: gold
        // granted before it would be lost.
        m_MapScope.playerBonus = std::make_unique<CZRPlayerBonus>(GetScheduler(0));
        TZRBonusSettings bonuses;
        for (int32_t i = 0; i < 16; ++i) bonuses.playerdata[i] = {settings.playerdata[i].bonus, settings.playerdata[i].control};
        m_MapScope.playerBonus->ApplyBonuses(bonuses);
        // The spells of stone circles live with the played map; a restored game reads its own.
        if (!IsEditor()) CreateGlobalSpells(GetScheduler(0));
    }
    if (!IsEditor()) {
        m_MapScope.feedbackManager = std::make_unique<CZRCFBMan>(GetScheduler(1));
        m_MapScope.feedbackManager->Start();
    }
    // Last of all, so the interface hears of the map when all its parts exist.
    if (!IsEditor()) GetWorld().Ports().ui->OnMapLoaded();
    return nullptr;
}

// An older helper is taken out of the registration before the assignment deletes it, so
// GetAIHelper does not answer a dead object in between. The new one is registered once it is
// built.
void CZRBasicGame::StartAIHelper() {
    const int32_t interval = basic_game_map_detail::ReadGamePlayConstant("AIHelperExecutionInterval", kDefaultAIHelperInterval);
    if (GetAIHelper() == m_MapScope.aiHelper.get()) SetAIHelper(nullptr);
    m_MapScope.aiHelper = std::make_unique<CZRAIHelper>(GetScheduler(0), interval);
    SetAIHelper(m_MapScope.aiHelper.get());
}

// Resets the scope's objects one by one instead of calling Clear, because the interface, the
// mounts, the view and the path finder have to go at their own places between them. A new per-map
// object needs its line here as well as in Clear.
int32_t CZRBasicGame::UnloadMap() {
    GetWorld().Ports().ui->OnMapUnloaded();
    m_MapScope.feedbackManager.reset();
    DeleteGlobalSpells();
    m_MapScope.playerBonus.reset();
    DestroyInterface();
    if (GetAIHelper() == m_MapScope.aiHelper.get()) SetAIHelper(nullptr);
    m_MapScope.aiHelper.reset();
    UnmountMap();
    GetLanguageList()->UnmountLocalData();
    m_MapScope.fog.reset();
    m_MapScope.teamStatus.reset();
    m_MapScope.waterSteps.reset();
    DestroyView();
    DestroyPathfinder();
    m_MapScope.shaderCache.reset();
    GetWorld().DeleteMap();
    // When the world still answers a map after DeleteMap, the current map pointer is cleared too.
    if (GetWorld().GetMap()) SetCurrentMap(nullptr);
    DeleteUnitBonuses();
    ReleaseAllQueries();
    if (!IsEditor())
        for (CZRPlayer& p : GetWorld().State().players) p.DeleteArmy();
    m_MapScope.music.reset();
    // Cleared after the scope's objects are gone, since several of them were made on these
    // schedulers.
    for (int i = 0; i < 3; ++i)
        if (CZRThreadManager* s = GetScheduler(i)) s->Clear();
    mapLoaded = 0;
    return 0;
}

// UnloadMap leaves the conversations and the game folder in place, so another map of the same game
// can follow; both go here. The folder goes last, after the map that was mounted from it.
int32_t CZRBasicGame::End() {
    CScopeEntry scope("Basicgame::End");
    viewLocked = 0;
    viewFollowHandle = 0xFFFF;
    UnloadMap();
    GetWorld().DeleteConversations();
    UnmountGameFolder();
    mapLoaded = 0;
    return 0;
}

// Writes the grids, then the objects, then the notes, and stops at the first error; what was
// written before it stays written. Without a current map nothing is written.
ErrName CZRBasicGame::SaveMap() {
    CZRMap* map = GetCurrentMap();
    if (!map) return ERR_NOTFOUND;
    CZRMapFiles files(*map);
    if (ErrName err = files.Save(kCurrentMapGridBase)) return err;
    if (ErrName err = WriteMapObjXMLFile(kCurrentMapObjList)) return err;
    // The map's notes go back with it, each with its own text (a map without notes gets no file).
    if (const CZRNoteRegistry* notes = GetMapNoteRegistry(); notes && !notes->ById().empty())
        return notes->Save(kMapNotesFile, false);
    return nullptr;
}

// View and interface.

ErrName CZRBasicGame::CreateView() {
    using namespace basic_game_map_detail;
    IZRPresentation& p = GetPresentation();
    if (!p.CreateMapView()) return ERR_ALLOCFAIL;
    if (!p.CreateConsole(kConsoleX, kConsoleY, kConsoleLines)) return ERR_ALLOCFAIL;
    return nullptr;
}

// Takes down in the reverse order of CreateView.
void CZRBasicGame::DestroyView() {
    IZRPresentation& p = GetPresentation();
    p.DestroyConsole();
    p.DestroyMapView();
}

ErrName CZRBasicGame::CreateInterface() {
    using namespace basic_game_map_detail;
    IZRPresentation& p = GetPresentation();
    TRect window = p.GetDesktopRect();
    // On a desktop of 800 by 600 the window runs from 80 to 546, which leaves a height of 466.
    window.top += kUpperBarHeight;
    window.bottom -= kLowerBarHeight;
    p.CreateViewWindow(window);

    ErrName loadErr = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(kConstantsFile, &loadErr);
    int32_t x = 0, y = 0;
    // A failed load is reported like a missing key. Both places are required: unlike
    // ReadGamePlayConstant there is no default, and the error ends LoadMap.
    if (ErrName err = loadErr ? loadErr : ini->GetInt("HelpText", "x", &x)) {
        LogMessage("Can't Read lHelpTextX from GameConfig");
        return err;
    }
    if (ErrName err = ini->GetInt("HelpText", "y", &y)) {
        LogMessage("Can't Read lHelpTextY from GameConfig");
        return err;
    }
    if (!p.CreateHelpText(x, y)) return ERR_ALLOCFAIL;
    // Read back from the presentation, so the places below follow the window as it was really
    // made.
    const TRect view = p.GetViewWindowRect();
    // x counts from the left edge and y upwards from the bottom. With a view from 0 to 546, a text
    // height of 20, x 10 and y 5, the text lands at (10, 521).
    p.MoveHelpText(x + view.left, view.bottom - p.GetHelpTextHeight() - y);

    p.StartScrolling();
    if (!p.CreateZoomMap(kZoomMapValue)) return ERR_ALLOCFAIL;
    const int32_t width = view.right - view.left, height = view.bottom - view.top;
    // Worked out from the view's size without adding its left and top: a view of 800 by 466 gives
    // (450, 426).
    p.CreateStatusLine(width - kStatusLineFromRight, height - kStatusLineFromBottom);
    return nullptr;
}

void CZRBasicGame::DestroyInterface() {
    IZRPresentation& p = GetPresentation();
    p.DestroyZoomMap();
    p.DestroyStatusLine();
    p.DestroyViewWindow();
    p.DestroyHelpText();
}

// Game folder and map folder.

ErrName CZRBasicGame::MountGameFolder(const char* path) {
    // A leftover folder does not refuse the new game: it is logged and UnmountGameFolder runs
    // first.
    if (m_GameService || basic_game_map_detail::IsMountedAt(kGamePackMount)) {
        LogMessage("Game folder not unmounted cleanly. This is a warning.");
        UnmountGameFolder();
    }
    const std::string folder = path ? path : "";
    // A pack is tried before a plain folder. Just ERR_FILENOTFOUND leads on to the folder; a pack
    // that fails in another way is an error.
    ErrName err = MountGamePack(folder.c_str(), &m_GamePool, &m_GameService, &m_GameReadOnly);
    if (err == ERR_FILENOTFOUND) {
        // No pack: the folder itself.
        err = MountGameFolderService(kGamePackMount, folder.c_str());
        // The service is looked up and remembered, so UnmountGameFolder can tell this mount from
        // another at the same prefix.
        if (!err) m_GameService = FindMount(kGamePackMount);
    }
    if (err) {
        LogMessage("Can't mount game folder");
        return err;
    }
    gameName = folder;
    SetContentPathAlias("CurrentGame/", folder + "/");
    // Cleared first, so no map of an earlier game folder stays in the table.
    mapTable.clear();
    if (ErrName e = EnumerateMaps("CurrentGame/Maps", &mapTable)) {
        LogMessage("Could not open game folder or pack file, check your configuration files");
        return e;
    }
    // The inns get a pointer to this member, not a table of their own; UnmountGameFolder takes it
    // back.
    SetInnMapTable(&mapTable);
    return nullptr;
}

void CZRBasicGame::UnmountGameFolder() {
    SetInnMapTable(nullptr);
    // The local texts are mounted onto the game folder's service: they go first.
    GetLanguageList()->UnmountLocalData();
    // Unmounts when the service at the prefix is still the one this game mounted; one put there by
    // others since then is left alone.
    if (m_GameService && FindMount(kGamePackMount) == m_GameService) UnmountFileService(kGamePackMount);
    m_GameService = nullptr;
    m_GamePool = nullptr;
    m_GameReadOnly = false;
    SetContentPathAlias("CurrentGame/", "");
}

ErrName CZRBasicGame::MountMap(const char* name) {
    mapName = name ? name : "";
    GetWorld().State().mapName = mapName.c_str();
    // A map key names one folder under "Maps/".
    const bool plain = !mapName.empty() && mapName != "." && mapName != ".." &&
                       mapName.find_first_of("/\\:") == std::string::npos;
    // A key such as "..", "a/b" or "c:" is not plain: it is not looked up, and the call ends in
    // ERR_UNKNOWN like a missing map.
    const std::string folder = "CurrentGame/Maps/" + mapName + "/";
    TFindData fd;
    const ErrName found = plain ? FileFindFirst(&fd, folder.c_str()) : ERR_BADPARAMS;
    if (plain) FileFindClose(&fd);
    // ERR_NOMOREFILES counts as found: the folder is there but has nothing to list.
    const bool exists = !found || found == ERR_NOMOREFILES;
    if (!exists || MountTransFS(basic_game_map_detail::kCurrentMapMount, folder.c_str())) {
        LogMessage("Game not found!");
        NoteFailure("the map \"%.100s\" is not in the game folder %.200s", mapName.c_str(), gameName.c_str());
        return ERR_UNKNOWN;
    }
    // Set after the mount has succeeded, so a failed call leaves the alias as it was.
    SetContentPathAlias(basic_game_map_detail::kCurrentMapMount, folder);
    return nullptr;
}

void CZRBasicGame::UnmountMap() {
    GetWorld().State().mapName = "";
    // UnloadMap comes here for restored games too, whose LoadMap does not call MountMap, so a
    // mount at this prefix cannot be taken for granted.
    if (basic_game_map_detail::IsMountedAt(basic_game_map_detail::kCurrentMapMount)) UnmountFileService(basic_game_map_detail::kCurrentMapMount);
    SetContentPathAlias(basic_game_map_detail::kCurrentMapMount, "");
}

// The game keeps ownership. The answer is null before LoadMap has made the fog and after
// UnloadMap.
CZRFog* CZRBasicGame::GetFog() const { return m_MapScope.fog.get(); }
CZRPlayerBonus* CZRBasicGame::GetPlayerBonus() const { return m_MapScope.playerBonus.get(); }
// Takes ownership and deletes the bonus held before; null leaves the map without one.
void CZRBasicGame::SetPlayerBonus(std::unique_ptr<CZRPlayerBonus> bonus) { m_MapScope.playerBonus = std::move(bonus); }
