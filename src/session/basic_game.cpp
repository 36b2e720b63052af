/*
 * Builds and tears down the state that every game shares, and ties it to the world and the
 * process. The constructor makes the command pump and three schedulers and hands the clock what it
 * drives; InstallSchedulers later publishes the schedulers and hashes, and DeleteSchedulers
 * withdraws them. Player, pause and registry methods work on that state, much of it kept in the
 * world's record. At the end, the current context's game is created, replaced and deleted, and a
 * session port is installed or removed to match.
 */
#include "session/basic_game.h"

#include "engine/core/log.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_native_helpers.h"
#include "game/units/feeder.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/scriptable.h"
#include "session/adventure_game.h"
#include "session/game_context.h"
#include "session/game_natives.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace basic_game_detail {

// The feeding chain of the map in play.
CZRFeeder* MapFeeder() {
    CZRMap* map = GetWorld().GetMap();
    return map ? dynamic_cast<CZRFeeder*>(map->GetFeeder()) : nullptr;
}

}  // namespace basic_game_detail

CZRBasicGame::CZRBasicGame() : m_Pump(std::make_unique<CZRCmdPump>()) {
    for (auto& s : m_Schedulers) s = std::make_unique<CZRThreadManager>(kGameSchedulerBuckets, kGameSchedulerGrowCount);
    m_Schedulers[0]->SetChecksumWord(&m_Hashes.threads);
    TZRClockDriven driven;
    driven.sync = m_Schedulers[0].get();
    driven.ui = m_Schedulers[1].get();
    // The clock gets the function, not a feeder, so the lookup follows whichever map is loaded
    // when it is called.
    driven.feeder = basic_game_detail::MapFeeder;
    // A replay's records run inside the pump's tick (CZRCmdPump::Tick), where they were recorded.
    m_Clock.SetDriven(driven);
    // The speed the settings or the constants file give at map load; until then the normal one.
    m_Clock.SetSpeed(kNormalGameSpeed);
    // A player's surrender command ends that player's game as lost, on every computer alike.
    hooks.playerLeaves = [](int32_t player, bool surrender) {
        if (CZRBasicGame* game = GetCurrentGame()) game->PlayerLeaves(player, surrender);
    };
}

// The pump goes first: its commands may name descriptions of the registry.
CZRBasicGame::~CZRBasicGame() {
    // A game deleted with its map still loaded: the per-map objects go before their schedulers.
    m_MapScope.Clear();
    m_Pump.reset();
    m_Replays.Clear();
    // The world holds a plain pointer, so it is cleared before the registry goes, but only if it
    // is this game's; a registry installed by someone else stays.
    if (GetWorld().GetCmdRegistry() == m_Registry.get()) GetWorld().SetCmdRegistry(nullptr);
    DeleteSchedulers();
}

CZRThreadManager* CZRBasicGame::GetScheduler(int number) const {
    return number >= 0 && number < 3 ? m_Schedulers[number].get() : nullptr;
}

void CZRBasicGame::InstallSchedulers() {
    SetGameSchedulers(m_Schedulers[0].get(), m_Schedulers[1].get(), m_Schedulers[2].get());
    GetWorld().SetHashes(&m_Hashes);
    SetScriptStateHashWord(&m_Hashes.scriptstate);
}

void CZRBasicGame::DeleteSchedulers() {
    if (GetWorld().GetHashes() == &m_Hashes) GetWorld().SetHashes(nullptr);
    if (GetScriptStateHashWord() == &m_Hashes.scriptstate) SetScriptStateHashWord(nullptr);
    // Scheduler 0 stands for all three, since InstallSchedulers sets them together. The null test
    // lets a second call pass, as when the destructor follows DoneGame.
    if (m_Schedulers[0] && GetGameScheduler(0) == m_Schedulers[0].get()) SetGameSchedulers(nullptr, nullptr, nullptr);
    for (auto& s : m_Schedulers) s.reset();
    // The clock keeps its own copy of these pointers, so the deleted schedulers are taken out of
    // it too; the feeder function stays.
    TZRClockDriven driven = m_Clock.GetDriven();
    driven.sync = driven.ui = nullptr;
    m_Clock.SetDriven(driven);
}

void CZRBasicGame::ResetForStart() {
    m_Hashes.Reset();
    if (m_Schedulers[0]) m_Schedulers[0]->SetChecksumWord(&m_Hashes.threads);
    ReportHandleLeaks();
    GameStopTick() = 0;
    // The game's own counters and lists start anew with every game; a saved game reads back the
    // ones it keeps.
    TGameState& state = GetWorld().State();
    state.commandCounter = 0;
    state.nextCommandStart = 0;
    state.syncChecksum = 0;
    state.partyList.clear();
}

// The current player is kept twice, as a pointer here and as an index in the world's state, and
// both must change together. The hook runs last, so it already sees the new player.
bool CZRBasicGame::SetCurrentPlayer(int32_t index) {
    CZRPlayer* player = GetPlayer(index);
    if (!player) return false;
    m_CurrentPlayer = player;
    GetWorld().State().localPlayer = index;
    if (hooks.setupForRace) hooks.setupForRace(player->race);
    return true;
}

// Appends to `out` without clearing it. If 2 and 5 both have `allied` set and each grants the
// other kRelationAllied, player 2 yields 2, 5; if only one side grants it, just 2.
void CZRBasicGame::GetTeamPlayers(int32_t player, std::vector<int32_t>* out) {
    out->push_back(player);
    CZRPlayer* p = GetPlayer(player);
    if (!p || !p->allied) return;
    for (int32_t i = 0; i < 8; ++i) {
        CZRPlayer* other = GetPlayer(i);
        if (i == player || !other->allied) continue;
        if ((p->GetRelation(i) & kRelationAllied) && (other->GetRelation(player) & kRelationAllied)) out->push_back(i);
    }
}

uint32_t CZRBasicGame::NextCmdId() { return GetWorld().State().commandCounter++; }

int32_t CZRBasicGame::SetPaused(int32_t on) {
    if (gameOver && !playingDemo) return 0;
    // Any non-zero `on` means pause, and the caller's own value comes back when nothing changes: 5
    // on a paused clock answers 5.
    if (m_Clock.IsPaused() == (on != 0)) return on;
    if (on) {
        m_Clock.Pause();
        return hooks.showPausedDialog ? hooks.showPausedDialog() : 0;
    }
    m_Clock.Resume();
    return hooks.hidePausedDialog ? hooks.hidePausedDialog() : 0;
}

ErrName CZRBasicGame::CreateCmdRegistry(const char* fileName) {
    // The world lets go of the old registry before the next line destroys it. After a failed read
    // the game owns none.
    if (GetWorld().GetCmdRegistry() == m_Registry.get()) GetWorld().SetCmdRegistry(nullptr);
    m_Registry = std::make_unique<CCmdRegistry>();
    if (ErrName err = m_Registry->RegisterCmds(fileName)) {
        m_Registry.reset();
        return err;
    }
    GetWorld().SetCmdRegistry(m_Registry.get());
    return nullptr;
}

int32_t CZRBasicGame::ResolveCmdRegistry(CZRSCRegistry& classes) {
    // The game's own registry, else the one the game module installed.
    CCmdRegistry* registry = m_Registry ? m_Registry.get() : GetWorld().GetCmdRegistry();
    // An answer of 0 therefore also covers having no registry at all.
    if (!registry) return 0;
    const int32_t errors = registry->Resolve(classes);
    if (errors) LogMessage("%s", kCmdResolveErrorsLine);
    return errors;
}

CZRPlayer* CZRBasicGame::GetPlayer(int32_t index) {
    return index >= 0 && index < kGamePlayerCount ? &GetWorld().State().players[index] : nullptr;
}

int32_t CZRBasicGame::GetLocalPlayerIndex() const { return GetWorld().State().localPlayer; }

bool CZRBasicGame::IsEditor() const { return GetWorld().State().editor; }

void CZRBasicGame::SendCmd(CZRCmdBase* cmd) { m_Pump->AddPendingCommand(cmd); }

void CZRBasicGame::Trace(const char* format, ...) {
    // Without a listener nothing is formatted. Longer text is cut to 511 characters and a
    // terminating zero.
    if (!hooks.tickTrace) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    hooks.tickTrace(line);
}

namespace {
// The current game context's game.
std::unique_ptr<CZRBasicGame>& Game() { return CurrentGameContext().game; }

// The world's session port while there is a game: it answers for the game of the moment.
class CSessionPort : public IZRSession {
public:
    int32_t GetSpeed() const override { return Game() ? Game()->GetSpeed() : kNormalGameSpeed; }
    int32_t GetDifficulty() const override { return Game() ? Game()->difficulty : 1; }
    void ChangeAdventureMap(const std::string& nextMap, const std::string& targetArea) override {
        // The cast gives null both for no game and for a game that is not an adventure, so the
        // request is then dropped.
        if (auto* adventure = dynamic_cast<CZRGameAdv*>(Game().get())) adventure->RequestMapChange(nextMap.c_str(), targetArea.c_str());
    }
    void EndGame(int32_t player, bool lose, const char* text) override {
        if (player < 1 || player > kPlayerCount) {
            ReportScriptErrorf("EndGame: player should be between 1 and %d", kPlayerCount);
            return;
        }
        if (!Game()) return;
        // Scripts count players from 1 and the game from 0, so script player 3 is index 2. The
        // text is set first, to be in place when PlayerLeaves ends the local player's game.
        if (player - 1 == Game()->GetLocalPlayerIndex()) SetEndGameMessage(text);
        Game()->PlayerLeaves(player - 1, lose);
    }
    bool IsFogOff() const override { return Game() && Game()->IsFogOff(); }
};

CSessionPort g_SessionPort;

// Must run after every change of the game pointer, or the world would keep a port that no longer
// matches.
void FollowGame() {
    if (Game()) GetWorld().Ports().session.Install(&g_SessionPort);
    else GetWorld().Ports().session.Remove(&g_SessionPort);
}
}  // namespace

CZRBasicGame* GetCurrentGame() { return Game().get(); }

CZRBasicGame& GetBasicGame() {
    if (!Game()) {
        Game() = std::make_unique<CZRBasicGame>();
        FollowGame();
    }
    return *Game();
}

void ResetBasicGame() {
    Game().reset();
    FollowGame();
}

void SetBasicGame(std::unique_ptr<CZRBasicGame> game) {
    // Emptying the slot first means the old game's destructor finds no current game; a plain move
    // would already show it the new one.
    Game().reset();
    Game() = std::move(game);
    FollowGame();
}

bool CZRBasicGame::IsKindOf(const char* className) const {
    return className && std::strcmp(className, "CZRBasicGame") == 0;
}
