#include "session/game_persist.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/player_bonus.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/pathfinder.h"
#include "game/objects/store_bin.h"
#include "game/queries/name_registry.h"
#include "game/units/unit_bonuses.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "object/persistent.h"
#include "object/thread_manager.h"
#include "script/code_store.h"
#include "script/environment.h"
#include "script/script_value.h"
#include "session/basic_game.h"
#include "session/basic_game_map.h"
#include "game/objects/item_use.h"
#include "scenario/wait_list.h"
#include "session/game.h"
#include "session/game_desc.h"
#include "session/presentation.h"
#include "session/team_status.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace game_persist_detail {

// One path component: not empty, not "." or "..", no separator or drive colon.
bool IsPlainComponent(const char* begin, size_t length) {
    if (length == 0) return false;
    if ((length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.')) return false;
    for (size_t i = 0; i < length; ++i)
        if (begin[i] == '/' || begin[i] == '\\' || begin[i] == ':' || begin[i] == '\0') return false;
    return true;
}

// The adventure's party in the saved form of an object list ("party"): the handles in order, the
// list owned by the game and referred to by no script value.
class CPartyListForm : public CZRPersistent {
public:
    explicit CPartyListForm(std::vector<uint16_t>& handles) : m_Handles(handles) {}
    void Persist(CZRPersistStream& s) override {
        {
            CZRPersistSection section(s, "objlist");
            PersistHandleList(s, m_Handles, "obj_handle");
        }
        int32_t owned = 1, refs = 0;
        s.PersistInt(owned, "owned");
        s.PersistInt(refs, "refcount");
    }

private:
    std::vector<uint16_t>& m_Handles;
};

// Puts the handle counters back to the values a load read (through the reader that checks them).
void RestoreHandleCounters(uint32_t lastSync, uint32_t lastAsync) {
    std::string bytes;
    for (uint32_t v : {lastSync, lastAsync})
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
    CZRPersistStreamLoad counters;
    counters.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    PersistHandleManager(counters);
}

}  // namespace game_persist_detail

void CZRGameTraceRing::AddLine(const char* line) {
    if (m_Lines.size() >= kCapacity) m_Lines.pop_front();
    m_Lines.emplace_back(line ? line : "");
}

CZRGameTraceRing& GetGameTraceRing() {
    static CZRGameTraceRing ring;
    return ring;
}

bool IsSavedGameFolderName(const std::string& name) {
    if (name.empty() || name.size() >= 1024) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (!game_persist_detail::IsPlainComponent(name.data() + start, end - start)) return false;
        start = end + 1;
    }
    return true;
}

bool IsSavedMapName(const std::string& name) {
    return name.size() < 256 && game_persist_detail::IsPlainComponent(name.data(), name.size());
}

// ---- the game's own state ----

void CZRBasicGame::Persist(CZRPersistStream& s) {
    using namespace game_persist_detail;
    TGameState& state = GetWorld().State();

    PersistHandleManager(s);
    const uint32_t savedLastSync = GetLastSyncHandle();
    const uint32_t savedLastAsync = GetLastAsyncHandle();

    // The fog's two masks: a loaded game shows them as they were saved.
    CZRFog* fog = GetFog();
    int32_t fogVisible = fog && fog->IsVisibleOn() ? 1 : 0;
    int32_t explVisible = fog && fog->IsExplVisibleOn() ? 1 : 0;
    s.PersistInt(fogVisible, "fogvisible");
    s.PersistInt(explVisible, "explvisible");
    if (s.IsLoading && fog) {
        if (fogVisible) fog->EnableVisible();
        else fog->DisableVisible();
        if (explVisible) fog->EnableExplVisible();
        else fog->DisableExplVisible();
    }

    m_Hashes.Persist(s);
    const CZRGameHashes savedHashes = m_Hashes;
    s.PersistInt(nextSeason, "nextseason");

    {
        CZRPersistSection section(s, "Player");
        uint8_t id = static_cast<uint8_t>(GetLocalPlayerIndex());
        s.PersistByte(id, "id");
        if (s.IsLoading) {
            if (id >= kGamePlayerCount) {
                LogMessage("Invalid Player Index");
                throw CZRPersistException(ERR_INVALIDFORMAT);
            }
            SetCurrentPlayer(id);
        }
    }

    {
        CZRPersistSection section(s, "Game");
        s.PersistString(gameName, "name");
    }
    ErrName mountError = nullptr;
    if (s.IsLoading) {
        // The folder name comes from the file: only a plain relative path may be mounted.
        UnmountGameFolder();
        mountError = IsSavedGameFolderName(gameName) ? MountGameFolder(gameName.c_str()) : ERR_ACCESSDENIED;
    }
    {
        CZRPersistSection section(s, "Map");
        s.PersistString(mapName, "name");
    }
    if (s.IsLoading) {
        if (!mountError) {
            UnmountMap();
            mountError = IsSavedMapName(mapName) ? MountMap(mapName.c_str()) : ERR_ACCESSDENIED;
            if (!mountError) {
                CZRMapDesc desc;
                mountError = ParseXMLFileWithHandler(&desc, "CurrentMap/map.xml");
                if (!mountError) mapDesc = desc;
                // The game folder was mounted anew: so are the map's local texts on it.
                if (!mountError) GetLanguageList()->MountLocalData(mapName.c_str());
            }
        }
        if (mountError) {
            GetPresentation().SetCursor("default");
            std::string text = kMapNotTheSameText;
            const std::string pack = gameName + ".bfhp";
            const size_t at = text.find("%s1");
            if (at != std::string::npos) text.replace(at, 3, pack);
            GetPresentation().ShowMessage(kMessageBoxLayout, text.c_str());
            throw CZRPersistException(ERR_MAPNOTTHESAME);
        }
    }

    // The script environment store (made by InitGame; an empty one stands in without it).
    if (CZREnvironment* env = s.IsLoading && !GetEnvironment() ? CreateEnvironment() : GetEnvironment()) {
        env->Persist(s);
    } else {
        CZREnvironment empty;
        empty.Persist(s);
    }

    {
        CZRPersistSection section(s, "Settings");
        s.PersistInt(colorize, "colorize");
        s.PersistInt(animatedDecors, "animations");
        s.PersistInt(gameOver, "game_over");
    }
    {
        CZRPersistSection section(s, "CmdIdSeed");
        s.PersistDword(state.commandCounter, "seed");
    }
    {
        CZRPersistSection section(s, "Timestats");
        s.PersistInt(frameCounter, "frame");
        s.PersistInt(rateFrames, "lastprintframe");
        s.PersistDword(rateTime, "lastprinttime");
        s.PersistInt(framesPerSecond, "FPS");
    }

    // The statistics: the common record, then the sixteen players'.
    if (!s.IsLoading) m_StatsFeed.Fold(m_Stats);
    if (s.IsLoading ? state.loadedVersion >= kSaveVersionStatistics : persistStatistics) m_Stats.Persist(s);

    // Both generators go on exactly where they were: the synchronised one first.
    uint32_t seed = state.syncRandom.GetSeed();
    s.PersistDword(seed, "seed");
    if (s.IsLoading) state.syncRandom.SetSeed(seed);
    seed = NormalRandom().GetSeed();
    s.PersistDword(seed, "seed");
    if (s.IsLoading) NormalRandom().SetSeed(seed);

    m_Pump->Persist(s);
    PersistMap(s);
    s.PersistDword(state.nextCommandStart, "lastcmdstarttime");
    CPartyListForm party(state.partyList);
    s.PersistEmbedded(party, "party");
    s.PersistInt(viewLocked, "viewlocked");
    // The objects' checksum and the conversation ids go on from their saved values, so that a
    // loaded game hashes and numbers its runs as the game that was saved.
    uint32_t objectSum = state.syncChecksum, lastConversation = state.lastConversationId;
    const bool syncState = s.IsLoading ? state.loadedVersion >= kSaveVersionSyncState : persistSyncState;
    if (syncState) {
        CZRPersistSection section(s, "SyncState");
        s.PersistDword(objectSum, "objects");
        s.PersistDword(lastConversation, "lastconversation");
    }
    // A game saved while a search held the turn goes on with the searches waiting as they would.
    const bool searchTurn = s.IsLoading ? state.loadedVersion >= kSaveVersionPathSearchTurn : persistPathSearchTurn;
    uint32_t turnEnd = state.pathSearchTurn;
    if (searchTurn) {
        CZRPersistSection section(s, "PathSearchTurn");
        s.PersistDword(turnEnd, "until");
    }
    if (s.IsLoading) state.pathSearchTurn = searchTurn ? turnEnd : 0;

    // Loading rescheduled the loaded objects' threads, which folded into the hashes: the game
    // goes on from the hashes it had when it was saved.
    // So do the handle counters: objects made while loading take local handles, which are no
    // step of the game either.
    if (s.IsLoading) {
        m_Hashes = savedHashes;
        if (syncState) {
            state.syncChecksum = objectSum;
            state.lastConversationId = lastConversation;
        }
        RestoreHandleCounters(savedLastSync, savedLastAsync);
        // A game saved after it ended goes on as an ended game does: its time stands still at
        // the saved time from the first frame on and its ticks go on. (The tick count is not
        // saved, so no stop tick can say when it ended.) Its pause cannot be lifted once it is
        // over, so the clock the load left paused runs again here.
        if (gameOver) {
            m_Clock.Halt();
            if (m_Clock.IsPaused()) m_Clock.Resume();
        }
        // The loaded objects counted themselves as they were made: the statistics go on from
        // the saved values alone.
        m_StatsFeed.Seed(m_Stats);
    }
}

namespace game_persist_detail {

// The team status goes on at its saved times; a saved game older than it gets a fresh one,
// started as a new map starts it.
void PersistTeamStatus(CZRBasicGame& game, CZRPersistStream& s) {
    std::unique_ptr<CZRTeamStatus>& kept = game.MapScope().teamStatus;
    if (s.IsLoading && GetWorld().State().loadedVersion < kSaveVersionTeamStatus) {
        kept = std::make_unique<CZRTeamStatus>(game.GetScheduler(0));
        kept->Start();
        return;
    }
    if (!s.IsLoading && !game.persistTeamStatus) return;
    CZRTeamStatus* status = kept.get();
    PersistObjPtr(status, s, "teamstatus");
    if (s.IsLoading && status != kept.get()) kept.reset(status);
}

// The map's state proper: what every game with a map saves.
void PersistMapState(CZRBasicGame& game, CZRPersistStream& s) {
    // A loaded clock starts from the engine's time; its saved fields follow.
    CZRGameTime& clock = game.Clock();
    if (s.IsLoading) clock.InitWithSpeed(GameMsNow(), clock.GetSpeed());
    clock.Persist(s);

    if (CZRUnitBonuses* bonuses = s.IsLoading && !GetUnitBonuses() ? CreateUnitBonuses() : GetUnitBonuses()) {
        bonuses->Persist(s);
    } else {
        CZRUnitBonuses empty;
        empty.Persist(s);
    }

    // The real-time scheduler is not saved: it only drives view effects.
    CZRThreadManager* sync = game.GetScheduler(0);
    CZRThreadManager* ui = game.GetScheduler(1);
    if (!sync || !ui) throw CZRPersistException(ERR_WHATAMESS);
    sync->Persist(s);
    ui->Persist(s);

    for (int32_t i = 0; i < kGamePlayerCount; ++i) game.GetPlayer(i)->Persist(s);

    // Loading needs the empty map of the saved size that the restoring start made.
    CZRMap* map = GetWorld().GetMap();
    if (!map) throw CZRPersistException(ERR_WHATAMESS);
    map->Persist(s);

    PersistNameRegistries(s);
    PersistTeamStatus(game, s);
    PersistFormations(s);
    StoreBinPersist(s);

    // The fog's update thread runs on the synchronised scheduler: it goes on at its saved times
    // so that the loaded game's steps (and its "threads" hash) are those of the saved one.
    CZRFog* fog = game.GetFog();
    if (!fog) throw CZRPersistException(ERR_WHATAMESS);
    fog->CZRThreadable::Persist(s);
}

// The AI helper runner, as the object "aihelper" of the section "AIHelper", then the go-talk wait
// list.
void PersistScenarioRunners(CZRBasicGame& game, CZRPersistStream& s) {
    std::unique_ptr<CZRAIHelper>& kept = game.MapScope().aiHelper;
    CZRAIHelper* helper = kept.get();
    {
        CZRPersistXMLSection section(s, "AIHelper");
        PersistObjPtr(helper, s, "aihelper");
    }
    if (s.IsLoading && helper != kept.get()) {
        if (GetAIHelper() == kept.get()) SetAIHelper(nullptr);
        kept.reset(helper);
        SetAIHelper(helper);
    }
    if (CZRWaitList* list = s.IsLoading ? CreateWaitList() : GetWaitList()) {
        list->Persist(s);
    } else {
        CZRWaitList empty;
        empty.Persist(s);
    }
}

}  // namespace game_persist_detail

void CZRBasicGame::TCodeStoreDeleter::operator()(CCompiledCodeStore* store) const {
    if (GetCurrentCodeStore() == store) SetCurrentCodeStore(nullptr);
    delete store;
}

// A played game adds the player bonus, the compiled code of its script threads, the global
// spells and the path finder after the map's state.
void CZRBasicGame::PersistMap(CZRPersistStream& s) {
    using namespace game_persist_detail;
    if (!IsKindOf("CZRGame")) {
        PersistMapState(*this, s);
        return;
    }
    // Script threads register their code with the store while the map's objects are written;
    // the store follows them.
    CCompiledCodeStore* previous = GetCurrentCodeStore();
    auto store = std::make_unique<CCompiledCodeStore>();
    SetCurrentCodeStore(store.get());
    // The store of a load stays with the game also when the load fails: threads restored on its
    // blocks may exist until the half-loaded game is torn down. It is not left current, so that
    // later dumps and saves do not register their threads in it.
    auto keep = [&] {
        SetCurrentCodeStore(previous);
        if (s.IsLoading) loadedCodeStore.reset(store.release());
    };
    try {
        PersistMapState(*this, s);
        CZRPlayerBonus* bonus = GetPlayerBonus();
        PersistObjPtr(bonus, s, "playerbonus");
        if (s.IsLoading && bonus != GetPlayerBonus()) SetPlayerBonus(std::unique_ptr<CZRPlayerBonus>(bonus));
        // The computer players' script threads join the code store like the map's.
        if (!s.IsLoading || GetWorld().State().loadedVersion >= kSaveVersionComputerPlayers)
            GetWorld().Ports().ai->Persist(s);
        // The item use scripts still running join the code store too.
        if (s.IsLoading ? GetWorld().State().loadedVersion >= kSaveVersionNotes : persistNotes) PersistItemUseScripts(s);
        // So do the AI helpers' threads. A file older than them had none running: its game has no
        // runner, and RunAIHelper does nothing there.
        if (s.IsLoading ? GetWorld().State().loadedVersion >= kSaveVersionScenarioRunners : persistScenarioRunners)
            PersistScenarioRunners(*this, s);
        store->Persist(s);
    } catch (...) {
        keep();
        throw;
    }
    keep();
    CZRGlobalSpells* spells = GetWorld().GetGlobalSpells();
    PersistObjPtr(spells, s, "globalspells");
    if (s.IsLoading && spells != GetWorld().GetGlobalSpells()) {
        if (spells) InstallGlobalSpells(std::unique_ptr<CZRGlobalSpells>(spells));
        else DeleteGlobalSpells();
    }
    PersistPathfinder(s);
}

// ---- the desynchronisation text ----

ErrName CZRBasicGame::DumpSeeds(CFile* file) {
    if (ErrName err = m_Clock.Dump(file)) return err;
    if (ErrName err = m_Pump->Dump(file)) return err;
    char text[128];
    std::snprintf(text, sizeof text, "\n[SEEDS]\ncmdidseed = %08x\nsyncseed = %08x\n", GetWorld().State().commandCounter,
                  GetWorld().State().syncRandom.GetSeed());
    if (ErrName err = WriteText(file, text)) return err;
    if (ErrName err = m_Hashes.Dump(file)) return err;
    for (const std::string& line : GetGameTraceRing().Lines())
        if (ErrName err = WriteText(file, line)) return err;
    // Script threads write their code to a store of their own, as in a save.
    CCompiledCodeStore* previous = GetCurrentCodeStore();
    CCompiledCodeStore store;
    SetCurrentCodeStore(&store);
    ErrName result = nullptr;
    for (uint32_t h = 0; h < kSyncHandleLimit && !result; ++h) {
        void* entry = GetHandleObject(h);
        if (!entry || IsScriptBlockHandle(static_cast<uint16_t>(h))) continue;
        auto* object = static_cast<CHandleObject*>(entry);
        std::string dump;
        CZRPersistStreamDump stream(dump);
        std::snprintf(text, sizeof text, "\n[%s]\n", object->GetClassName());
        result = WriteText(file, text);
        if (!result) result = PersistCatch([&] { object->Persist(stream); });
        if (!result) result = WriteText(file, dump);
    }
    SetCurrentCodeStore(previous);
    return result;
}
