// ai_game.cpp -- see ai_game.h.
#include "ai/ai_game.h"

#include "ai/ai_hooks.h"
#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/ai_world.h"
#include "ai/catapult_spots.h"
#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "ai/global_ai_game.h"
#include "ai/lsa_routes.h"
#include "ai/squad_world_game.h"
#include "ai/squads.h"
#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/units/unit.h"
#include "game/world/ports/ports.h"
#include "game/world/state_hashes.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "script/scriptable.h"
#include "session/game.h"

#include <memory>
#include <string>

const char kAIConfigFile[] = "Config.ini";

namespace ai_game_detail {

// Set by tools and tests for their whole run, so kept for the process; the rest of the game's
// life is the world's (ai_world.h).
int32_t g_Override = -1;
TZRAIAnnounce g_Announce = nullptr;

void DeleteComputerPlayers() {
    for (CZRPlayer& p : GetWorld().State().players) {
        delete ZrCast<CZRAI>(PersistentAsObject(p.ai));
        p.ai = nullptr;
    }
}

void DeleteArmies() {
    for (CZRPlayer& p : GetWorld().State().players) p.army.reset();
}

// The armies go too unless a load has just brought them with the player records.
void TearDown(bool armies = true) {
    DeleteComputerPlayers();
    AIWorld().retired.clear();
    if (armies) DeleteArmies();
    SetGlobalAI(nullptr);
    ResetSquadLists();
    // The next game's class registry may be a new one at the old one's address.
    ForgetSquadClasses();
}

uint16_t Handle(CZRMapObj* o) { return o ? static_cast<uint16_t>(o->GetHandle()) : uint16_t{0xFFFF}; }

// "SquadLookIvl" of section "GamePlay" (the default when missing).
void ReadSquadLookIvl() {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni("data/zrConst.ini", &err);
    int32_t v = 0;
    if (!err && ini->GetInt("GamePlay", "SquadLookIvl", &v) == nullptr && v > 0)
        SetSquadLookIvl(static_cast<uint32_t>(v));
    else
        SetSquadLookIvl(kDefaultSquadLookIvl);
}

class CComputerPlayerPort : public IZRComputerPlayer {
public:
    void OnObjectAdded(CZRMapObj* unit) override {
        if (unit) AIAnnounceObject(static_cast<uint16_t>(unit->GetHandle()));
    }
    void OnObjectRemoved(CZRMapObj* unit) override { AIOnObjectRemoved(Handle(unit)); }
    void OnUnitOwnerSet(CZRMapObj* unit) override { AIOnUnitOwnerSet(Handle(unit)); }
    void OnObjectMoved(CZRMapObj* unit, TPoint from, TPoint to) override {
        AIOnObjectMoved(Handle(unit), from.x, from.y, to.x, to.y);
    }
    void OnUnitAttacked(CZRMapObj* unit) override { AINoteSquadFight(Handle(unit)); }
    void OnReassignUnit(CZRMapObj* unit) override { AIReassignUnit(Handle(unit)); }
    void OnUnitValue(CZRMapObj* unit, bool add) override {
        if (add) AIAddUnitValue(Handle(unit));
        else AIRemoveUnitValue(Handle(unit));
    }
    void OnSettlementChanged(int32_t number) override { AIOnSettlementChanged(number); }
    void OnUnitPathSet(CZRUnit* unit, TPoint point) override {
        if (unit) AIOnUnitPathSet(static_cast<uint16_t>(unit->GetHandle()), point.x, point.y);
    }
    int32_t GetSquadSize(CZRUnit* unit) override {
        TZRSquad* sq = unit ? GetSquadById(unit->Squad) : nullptr;
        return sq ? static_cast<int32_t>(sq->Size()) : 0;
    }
    std::vector<std::vector<uint16_t>> CollectUnitSquads(const std::vector<uint16_t>& units) override {
        std::vector<uint32_t> ids;
        AICollectUnitSquads(units, &ids);
        std::vector<std::vector<uint16_t>> out;
        for (uint32_t id : ids)
            if (TZRSquad* sq = GetSquadById(static_cast<uint16_t>(id))) out.push_back(sq->Units);
        return out;
    }
    void ResetCatapultSpots(int32_t settlementCount) override { AIResetCatapultSpots(settlementCount); }
    void CompileAtGameStart(bool fresh, int32_t enabled) override {
        if (fresh)
            SetAIEnabled(g_Override >= 0 ? g_Override != 0 : enabled >= 0 ? enabled != 0 : ReadAIEnabledConfig());
        AICompileAtGameStart();
    }
    void InitGame(const TZRAIGameStart& start) override { AIInitGame(start, GetWorld().State().editor); }
    void DoneGame() override { AIDoneGame(); }
    void Persist(CZRPersistStream& stream) override { ZRAIPersist(stream); }
    void DeletePlayerAI(int32_t player) override { AIDeletePlayer(player); }
    bool HasPlayerAI(int32_t player) override { return GetComputerPlayer(player) != nullptr; }
    bool StartPlayerAI(int32_t player, const char* profile, int32_t difficulty) override {
        return AIStartPlayer(player, profile, difficulty);
    }
    int32_t EvalUnit(CZRUnit* unit) override { return unit ? EvalUnitByHandle(Handle(unit)) : 0; }
};

CComputerPlayerPort g_Port;

}  // namespace ai_game_detail

using namespace ai_game_detail;

bool IsAIEnabled() { return AIWorld().enabled; }
void SetAIEnabled(bool enabled) { AIWorld().enabled = enabled; }
bool IsAIInitted() { return AIWorld().initted; }
void SetAIEnabledOverride(int32_t enabled) { g_Override = enabled < 0 ? -1 : (enabled ? 1 : 0); }

bool ReadAIEnabledConfig(const char* file) {
    CHashIni ini(32, 128);
    int32_t v = 0;
    if (ini.Load(file) || ini.GetInt("system", "AIEnabled", &v)) return false;
    return v != 0;
}

const std::vector<uint16_t>& GetAIPendingObjects() { return AIWorld().pending; }
void SetAIAnnounceHook(TZRAIAnnounce hook) { g_Announce = hook; }

void AIAnnounceObject(uint16_t handle) {
    TZRAIWorld& w = AIWorld();
    if (!w.initted) {
        w.pending.push_back(handle);
        return;
    }
    FoldStateHash(&CZRGameHashes::ai, handle);
    if (g_Announce) g_Announce(handle);
    AIOnObjectAdded(handle);
}

void AIInitGame(const TZRAIGameStart& start, bool editor) {
    TZRAIWorld& w = AIWorld();
    // A game started again replaces the computer players of the last one.
    w.initted = false;
    TearDown();
    w.start = start;
    CZRMap* map = GetWorld().GetMap();
    if (editor || !w.enabled || !map) {
        w.pending.clear();
        return;
    }
    w.initted = true;
    ReadSquadLookIvl();
    SetGlobalAI(BuildGlobalAI(*map));
    const uint16_t gaikas = static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount());
    for (int32_t p = 0; p < 16; ++p) {
        const TZRAIGameSlot& slot = start.slots[p];
        if (!slot.computer || slot.profile.empty()) continue;
        auto* ai = new CZRAI(GetGameScheduler(0), p, gaikas, slot.profile, static_cast<uint16_t>(slot.difficulty));
        GetWorld().State().players[p].ai = ai;
        ai->Start(map->GetSettlementCount());
    }
    // Every player has an army, computer or not.
    for (int32_t p = 0; p < 16; ++p) GetWorld().State().players[p].army = std::make_unique<CZRArmy>(GetGameScheduler(0), p);
    std::vector<uint16_t> pending;
    pending.swap(w.pending);
    for (uint16_t h : pending)
        if (GetHandleObject(h)) AIAnnounceObject(h);
}

void AICompileAtGameStart() {
    if (AIWorld().enabled) CompileAllAIScripts();
}

void AIDeletePlayer(int32_t player) {
    CZRAI* ai = GetComputerPlayer(player);
    if (!ai) return;
    // A computer player whose own script ended its game is still inside that script's slice:
    // its threads stop now and the object goes with the game.
    if (GetRunningScriptable() == ai) {
        ai->KillAllThreads();
        return;
    }
    delete ai;
    GetWorld().State().players[player].ai = nullptr;
}

void AIDoneGame() {
    TZRAIWorld& w = AIWorld();
    w.initted = false;
    TearDown();
    w.pending.clear();
}

void ZRAIPersist(CZRPersistStream& s) {
    TZRAIWorld& w = AIWorld();
    RegisterComputerPlayerClass();
    RegisterSquadClasses();
    int32_t initted = w.initted ? 1 : 0, enabled = w.enabled ? 1 : 0;
    s.PersistInt(initted, "AIInitted");
    s.PersistInt(enabled, "AIEnabled");
    if (s.IsLoading) {
        w.initted = false;
        TearDown(false);
        w.pending.clear();
        w.enabled = enabled != 0;
        ReadSquadLookIvl();
        // The armies came with the player records: their squads' ids and members are checked
        // now that every object is back.
        if (!CheckArmiesAfterLoad()) {
            DeleteArmies();
            throw CZRPersistException(ERR_INVALIDFORMAT);
        }
        if (!w.enabled) {
            w.initted = initted != 0;
            return;
        }
    } else if (!w.enabled) {
        return;
    }
    // Whether an analysis follows: a game without one (the editor) saves none.
    int32_t hasGlobal = GetGlobalAI() ? 1 : 0;
    s.PersistInt(hasGlobal, "globalai");
    try {
        if (s.IsLoading) {
            CZRMap* map = GetWorld().GetMap();
            if (hasGlobal && !map) throw CZRPersistException(ERR_INVALIDFORMAT);
            // Games saved before the script squad lists were have none: every list is free.
            if (hasGlobal) LoadGlobalAI(s, *map, GetWorld().State().loadedVersion >= kSaveVersionSquadLists);
            CompileAllAIScripts();
        } else if (hasGlobal) {
            GetGlobalAI()->Persist(s);
        }
        for (int32_t p = 0; p < 16; ++p) {
            CZRPersistent*& slot = GetWorld().State().players[p].ai;
            CZRAI* ai = s.IsLoading ? nullptr : ZrCast<CZRAI>(PersistentAsObject(slot));
            PersistObjPtr(ai, s, "AI");
            if (!s.IsLoading) continue;
            slot = ai;
            if (ai && ai->GetPlayer() != p) throw CZRPersistException(ERR_INVALIDFORMAT);
        }
    } catch (...) {
        TearDown();
        throw;
    }
    if (s.IsLoading) w.initted = initted != 0;
}

void InstallComputerPlayerPort() {
    RegisterComputerPlayerClass();
    RegisterSquadClasses();
    InstallGameSquadWorld();
    InstallSquadAccess();
    GetWorld().Ports().ai.Install(&g_Port);
}
// Undoes all of InstallComputerPlayerPort but the class registrations, so that nothing of the
// game's squads is reached after the port is gone.
void RemoveComputerPlayerPort() {
    GetWorld().Ports().ai.Remove(&g_Port);
    SetSquadAccess(nullptr);
    RemoveGameSquadWorld();
}

namespace ai_game_detail {

// Takes the player's computer player out of its slot: deleted, or retired while its own script
// runs.
void RemoveComputerPlayer(int32_t player) {
    CZRAI* ai = GetComputerPlayer(player);
    if (!ai) return;
    GetWorld().State().players[player].ai = nullptr;
    if (GetRunningScriptable() == ai) {
        // Its orders give their squads back now, as its deletion would.
        ai->KillAllThreads();
        CExecutionAI& orders = ai->GetExecutionAI();
        for (size_t i = 0; i < orders.Orders().size(); ++i)
            if (orders.Orders()[i].kind != kOrderFree) orders.FreeOrder(static_cast<int32_t>(i));
        AIWorld().retired.emplace_back(ai);
        return;
    }
    delete ai;
}

}  // namespace ai_game_detail

bool AIStartPlayer(int32_t player, const char* profile, int32_t difficulty) {
    TZRAIWorld& w = AIWorld();
    CZRMap* map = GetWorld().GetMap();
    CZRGlobalAI* ga = GetGlobalAI();
    if (player < 0 || player >= 16 || !map || !ga) return false;
    // The player's entry of the game settings, else what its last computer player had, else the
    // default scripts at Normal.
    std::string name = w.start.slots[player].profile;
    uint16_t level = static_cast<uint16_t>(w.start.slots[player].difficulty);
    if (const CZRAI* old = GetComputerPlayer(player)) {
        if (name.empty()) name = old->GetProfile();
        if (level == 0) level = old->GetDifficulty();
    }
    if (level == 0) level = 2;
    if (profile) {
        name = profile;
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (difficulty != 0) level = static_cast<uint16_t>(difficulty);
    RemoveComputerPlayer(player);
    auto* ai = new CZRAI(GetGameScheduler(0), player, static_cast<uint16_t>(ga->GetGAIKACount()), name, level);
    GetWorld().State().players[player].ai = ai;
    ai->Start(map->GetSettlementCount());
    return true;
}

void AIStopPlayer(int32_t player) {
    if (player >= 0 && player < 16) RemoveComputerPlayer(player);
}
