// The end of a player's game: defeat, victory, leaving, the statistics' power score, the local
// player's end-of-game path and the developer's script prompt (members of CZRBasicGame).
#include "session/basic_game.h"
#include "session/team_status.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "script/script_report.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/exploration.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/scriptable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Decides who has lost or won and carries out what follows. PlayerLeaves is the centre: it marks
// defeat through PlayersLost or victory through TeamWins, ends the game for the local player and,
// once no human plays on, stops the computer players and the game time. The player's status is the
// shared state: a power score can be recomputed only while the player is in the game, so each path
// updates the score before it changes the status. Prompt stands apart and compiles and runs one
// line of script.
const char kPlayerLostNotification[] = "player lost";
const char kPlayerLostText[] = "Player %s1 lost the game";
const char kYouWonText[] = "You won.";

namespace game_end_detail {

constexpr int32_t kPlayerLost = 2;
constexpr int32_t kPlayerWon = 3;
// Only the first eight players take part in defeat and victory.
constexpr int32_t kDecidingPlayers = 8;
// The map's script slot that runs a prompt line that waits.
constexpr uint32_t kPromptSlot = 8;

CTextTable* Texts() { return GetLanguageList()->GetMainTable(); }

// Without a text table the key itself is the answer; the keys are readable English sentences, so
// the player still gets a message.
std::string Translated(const char* key) {
    CTextTable* texts = Texts();
    return texts ? texts->Translate(key) : key;
}

// Every map object of the grid, in grid order.
template <class F> void ForEachMapObject(F&& visit) {
    // Without a map nothing is visited. The link to the next object is read after `visit` returns,
    // so a visitor must not move or remove the object it is given; StopPlayerObjects collects
    // handles first for this reason.
    CZRMap* map = GetWorld().GetMap();
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) visit(CZRMapObj::FromGrid(g));
}

// True for "reload" or "_x1", false for null, an empty text, "2x" or "f()". The casts to unsigned
// char matter because the <cctype> tests are undefined for negative values, which a plain char
// above 0x7F can have.
bool IsIdentifier(const char* text) {
    if (!text || !(std::isalpha(static_cast<unsigned char>(*text)) || *text == '_')) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
    return true;
}

}  // namespace game_end_detail

CZRPlayerStats& CZRBasicGame::StatsRecordFor(int32_t player) {
    CZRPlayer* p = GetPlayer(player);
    return m_Stats.GetRecordFor(player, p && p->status == kPlayerInGame);
}

// Refreshes the score kept in the statistics. Once the player is out of the game the stored value
// is answered unchanged, so this has to run before the status changes, or the score stays at its
// last update.
uint32_t CZRBasicGame::UpdatePowerScore(int32_t player) {
    CZRPlayer* p = GetPlayer(player);
    if (!p) return 0;
    CZRPlayerStats& record = m_Stats.GetRecordFor(player, p->status == kPlayerInGame);
    if (p->status != kPlayerInGame) return record.poser_score;
    record.poser_score = CurrentPowerScore(player);
    return record.poser_score;
}

// Computes the score without storing it: s counts settlements, f food, u units on the map, h units
// inside settlements and g gold; ComputePowerScore combines them. A player who is out of the game
// gets the recorded score, and an unknown player 0.
uint32_t CZRBasicGame::CurrentPowerScore(int32_t player) {
    using namespace game_end_detail;
    CZRPlayer* p = GetPlayer(player);
    if (!p) return 0;
    if (p->status != kPlayerInGame) return m_Stats.GetRecord(player).poser_score;
    IZRComputerPlayer& ai = GetWorld().Ports().ai.Get();
    uint32_t s = 0, f = 0, u = 0, h = 0, g = 0;
    ForEachMapObject([&](CZRMapObj* o) {
        auto* obj = ZrCast<CZRScriptObj>(o);
        // Templates are left out, as are objects that are not units or belong to someone else.
        if (!obj || obj->GetPlayer() != player || !(o->dwFlags & kMapObjUnit) || (o->dwFlags & kMapObjTemplate)) return;
        // Only the low 16 bits of the rating count: 70000 would add 4464.
        if (auto* unit = ZrCast<CZRUnit>(o)) u += static_cast<uint32_t>(ai.EvalUnit(unit)) & 0xFFFF;
        if (auto* wagon = ZrCast<CZRWagon>(o)) {
            // A negative amount would turn into a huge number when made unsigned, so it counts as
            // 0; the settlement stocks below are treated the same way.
            const uint32_t load = static_cast<uint32_t>(std::max(wagon->GetAmount(), 0));
            // Type 1 loads join the settlements' food in f, and every other type joins their gold
            // in g.
            if (wagon->GetType() == 1) f += load;
            else g += load;
        }
    });
    if (CZRMap* map = GetWorld().GetMap()) {
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
            auto* settlement = ZrCast<CZRSettlement>(map->GetSettlement(i));
            if (!settlement) continue;
            if (settlement->GetPlayer() == player) {
                g += static_cast<uint32_t>(std::max(settlement->GetResource(kResourceGold), 0));
                f += static_cast<uint32_t>(std::max(settlement->GetResource(kResourceFood), 0));
                bool townHall = false;
                auto* centre = static_cast<CHandleObject*>(GetHandleObject(settlement->centralbuilding));
                if (auto* building = centre ? ZrCast<CZRScriptObj>(PersistentAsObject(centre)) : nullptr) {
                    // Walks up the parent classes, so a building whose class descends from
                    // BaseTownhall counts as well. A handle that leads to no object leaves
                    // townHall false.
                    for (const CZRScriptClass* c = building->GetScriptClass(); c && !townHall; c = c->GetParent())
                        townHall = c->GetName() == "BaseTownhall";
                }
                // A settlement with a town hall is worth 20 and any other 3, so one of each adds
                // 23.
                s += townHall ? 20 : 3;
            }
            // Outside the ownership test on purpose of the sum: the player's units are counted
            // even while they stand in a settlement that belongs to another player.
            if (CZRHolder* holder = settlement->GetHolderObject())
                for (uint16_t handle : holder->GetUnitHandles()) {
                    auto* entry = static_cast<CHandleObject*>(GetHandleObject(handle));
                    auto* unit = entry ? ZrCast<CZRUnit>(PersistentAsObject(entry)) : nullptr;
                    if (unit && unit->GetPlayer() == player && !(unit->dwFlags & kMapObjTemplate))
                        h += static_cast<uint32_t>(ai.EvalUnit(unit)) & 0xFFFF;
                }
        }
    }
    return ComputePowerScore(s, f, u, h, g);
}

void CZRBasicGame::StopPlayerObjects(int32_t player) {
    std::vector<uint16_t> handles;
    game_end_detail::ForEachMapObject([&](CZRMapObj* o) {
        auto* obj = ZrCast<CZRScriptObj>(o);
        if (obj && obj->GetPlayer() == player) handles.push_back(static_cast<uint16_t>(obj->GetHandle()));
    });
    // By handle: stopping a command may move an object to another cell.
    for (uint16_t handle : handles) {
        auto* entry = static_cast<CHandleObject*>(GetHandleObject(handle));
        // A handle that no longer leads to a script object is skipped, so it does not matter if
        // stopping one object removes another.
        if (auto* obj = entry ? ZrCast<CZRScriptObj>(PersistentAsObject(entry)) : nullptr) obj->ClearCommands(true);
    }
}

void CZRBasicGame::RefreshTeamStatus() {
    // The hook takes the place of the map's own team status, which is updated only when no hook is
    // set; with neither, nothing happens.
    if (hooks.updateTeamStatus)
        hooks.updateTeamStatus();
    else if (m_MapScope.teamStatus)
        m_MapScope.teamStatus->Update(false);
}

// The list goes in as candidates and comes back holding only the players marked here. Those beyond
// the first eight, unknown or already out of the game are dropped; a number listed twice is marked
// once, because its status has changed by the second time.
void CZRBasicGame::PlayersLost(std::vector<int32_t>* players) {
    using namespace game_end_detail;
    std::vector<int32_t> marked;
    for (int32_t p : *players) {
        CZRPlayer* r = p < kDecidingPlayers ? GetPlayer(p) : nullptr;
        if (!r || r->status != kPlayerInGame) continue;
        // The score and the loss are recorded while the player is still in the game; after the
        // status change below the score could no longer be recomputed.
        UpdatePowerScore(p);
        StatsRecordFor(p).lost = 1;
        r->status = kPlayerLost;
        GetWorld().Ports().ai->DeletePlayerAI(p);
        RefreshTeamStatus();
        std::string text = Translated(kPlayerLostText);
        // Replaces the first "%s1", three characters, with the player's name; a translation
        // without it is shown as it stands.
        if (const size_t at = text.find("%s1"); at != std::string::npos) text.replace(at, 3, r->name);
        ShowNotification(kPlayerLostNotification, text.c_str(), -1, -1);
        marked.push_back(p);
        StopPlayerObjects(p);
    }
    *players = std::move(marked);
}

// Marks the members of the player's team who are still in the game as winners, then lets everyone
// else still playing lose. `team` is cleared first and comes back with the whole team, including
// members who had already lost.
void CZRBasicGame::TeamWins(int32_t player, std::vector<int32_t>* team) {
    using namespace game_end_detail;
    team->clear();
    GetTeamPlayers(player, team);
    uint32_t winners = 0;
    const std::string won = Translated(kYouWonText);
    for (int32_t p : *team) {
        CZRPlayer* r = GetPlayer(p);
        if (!r || r->status != kPlayerInGame) continue;
        UpdatePowerScore(p);
        r->status = kPlayerWon;
        if (hooks.setTeamStatusLine) hooks.setTeamStatusLine(p, won.c_str(), 1);
        else if (m_MapScope.teamStatus) m_MapScope.teamStatus->SetLine(p, won.c_str(), 1);
        RefreshTeamStatus();
        GetWorld().Ports().ai->DeletePlayerAI(p);
        // Collects the winners' flags as a mask for the loop below. With a mask of 3, a player
        // whose flag is 4 shares no bit and loses.
        winners |= r->playerflag;
    }
    std::vector<int32_t> losers;
    for (int32_t i = 0; i < kDecidingPlayers; ++i)
        if (CZRPlayer* r = GetPlayer(i); r && r->status == kPlayerInGame && !(r->playerflag & winners)) losers.push_back(i);
    PlayersLost(&losers);
}

// With `lose` the player is defeated, and the game is decided only if the players who remain are
// all allied; without it the player's team wins at once. Nothing happens for a player who is
// unknown, beyond the first eight or already out of the game.
void CZRBasicGame::PlayerLeaves(int32_t player, bool lose) {
    using namespace game_end_detail;
    CZRPlayer* leaving = GetPlayer(player);
    if (!leaving || player >= kDecidingPlayers || leaving->status != kPlayerInGame) return;
    // Taken before any status changes: the calls below may mark the local player as lost or won,
    // and LocalGameOver must still run for someone who was playing until now.
    const bool localPlaying = m_CurrentPlayer && m_CurrentPlayer->status == kPlayerInGame;
    // Sets gameOver once; a later decision neither sets it again nor cancels a pending command a
    // second time.
    auto decide = [this] {
        if (gameOver) return;
        if (hooks.cancelPendingCmd) hooks.cancelPendingCmd();
        gameOver = 1;
    };
    if (lose) {
        std::vector<int32_t> lost{player};
        PlayersLost(&lost);
        std::vector<const CZRPlayer*> remaining;
        for (int32_t i = 0; i < kDecidingPlayers; ++i)
            if (const CZRPlayer* r = GetPlayer(i); r && r->status == kPlayerInGame) remaining.push_back(r);
        // If player 0 leaves while 1 and 2 are enemies, those two play on and nobody has won yet.
        if (!AllRemainingAllied(remaining)) {
            // The game goes on; the local player who left watches.
            if (leaving == m_CurrentPlayer) {
                decide();
                UpdatePowerScore(player);
                leaving->status = kPlayerLost;
                if (localPlaying) LocalGameOver();
            }
        } else {
            decide();
            if (!remaining.empty()) {
                std::vector<int32_t> team;
                // Those who remain are allied, so the first of them can stand for the winning
                // side.
                TeamWins(remaining.front()->id, &team);
                bool inTeam = false;
                // TeamWins returns the whole team, so a local player who was defeated earlier
                // still counts as a winner when the team wins.
                for (int32_t p : team) inTeam = inTeam || (m_CurrentPlayer && p == m_CurrentPlayer->id);
                // Each computer has its own current player: only one that takes part in the game
                // is touched, so that every computer keeps the same player records.
                if (m_CurrentPlayer && m_CurrentPlayer->id < kDecidingPlayers) {
                    UpdatePowerScore(m_CurrentPlayer->id);
                    m_CurrentPlayer->status = inTeam ? kPlayerWon : kPlayerLost;
                }
            } else if (m_CurrentPlayer && m_CurrentPlayer->id < kDecidingPlayers) {
                // Nobody is left to win, so the local player's game ends as a defeat; the score is
                // again updated before the status.
                UpdatePowerScore(m_CurrentPlayer->id);
                m_CurrentPlayer->status = kPlayerLost;
                StopPlayerObjects(m_CurrentPlayer->id);
            }
            if (localPlaying) {
                RefreshTeamStatus();
                LocalGameOver();
            }
        }
    } else {
        decide();
        std::vector<int32_t> team;
        TeamWins(player, &team);
        if (localPlaying) LocalGameOver();
    }
    // While a human still plays, the game goes on for them.
    for (int32_t i = 0; i < kDecidingPlayers; ++i)
        if (const CZRPlayer* r = GetPlayer(i); r && r->status == kPlayerInGame && r->kind == kPlayerHuman) {
            // The early return skips the shutdown below, so the computer players, the fog and the
            // clock stay as they are.
            if (hooks.refreshBars) hooks.refreshBars();
            return;
        }
    // No human player is left: the computer players stop, the map shows everything (not in an
    // adventure, whose maps go on) and the game time stands still after this tick.
    for (int32_t i = 0; i < kDecidingPlayers; ++i)
        if (const CZRPlayer* r = GetPlayer(i); r && r->status == kPlayerInGame) GetWorld().Ports().ai->DeletePlayerAI(i);
    if (!adventure) {
        if (IsFogEnabled()) {
            if (CZRFog* fog = GetFog()) {
                fog->DisableVisible();
                fog->DisableExplVisible();
            }
            SetFogOff();
        }
        if (CZRMap* map = GetWorld().GetMap())
            if (CZRExploration* exploration = map->GetExploration()) exploration->ExploreAll();
    }
    // Reached only when no human among the first eight is still in the game.
    GameStopTick() = m_Clock.GetTickCount();
    if (hooks.refreshBars) hooks.refreshBars();
}

// The record goes to the profile only for an ordinary game: not from the editor, a test run or an
// adventure. Closing the conversation and opening the end menu do not depend on that, and each
// hook is called only if it is set.
void CZRBasicGame::LocalGameOver() {
    const bool testRun = localIsTestRun != 0;
    if (!IsEditor() && !testRun && !adventure && !IsKindOf("CZRGameAdv") && m_CurrentPlayer && hooks.addGameToProfile)
        hooks.addGameToProfile(Stats().GetRecord(m_CurrentPlayer->id));
    if (hooks.closeConversation) hooks.closeConversation();
    if (hooks.openEndGameMenu) hooks.openEndGameMenu();
}

// Hands the profile a game that the local player quits before it is decided, counted as lost. It
// applies the same exclusions as LocalGameOver.
void CZRBasicGame::KeepUnfinishedGame() {
    const bool testRun = localIsTestRun != 0;
    if (IsEditor() || testRun || adventure || IsKindOf("CZRGameAdv") || !m_CurrentPlayer || !hooks.addGameToProfile) return;
    // A player who has already won or lost is skipped, so a game that LocalGameOver has handed
    // over is not added twice.
    if (m_CurrentPlayer->status != kPlayerInGame || m_CurrentPlayer->id >= game_end_detail::kDecidingPlayers) return;
    // The game's own record stays as it is: the copy says how the game ended for the profile.
    CZRPlayerStats record = Stats().GetRecord(m_CurrentPlayer->id);
    record.lost = 1;
    hooks.addGameToProfile(record);
}

// Compiles and runs one line. A plain name becomes a call, so "reload" runs as "reload();". A null
// text counts as an empty line. An error is answered if the line does not compile or a waiting
// line cannot be started.
ErrName CZRBasicGame::Prompt(const char* text) {
    using namespace game_end_detail;
    CScopeEntry scope("Basicgame::Prompt");
    std::string line = text ? text : "";
    if (IsIdentifier(line.c_str())) line += "();";
    uint32_t size = 0;
    // Clears an earlier note first, so that a note found after a failed prompt belongs to this
    // line.
    ClearFailureNote();
    uint8_t* block = CompileScript(line.c_str(), "void", &size);
    if (!block) {
        // The compiler's first message says what is wrong, and where in the line.
        const std::vector<TCompileMessage> messages = ParseCompileMessages(GetLastCompileMessages());
        if (!messages.empty())
            NoteFailure("column %u: %s", messages.front().column, messages.front().text.c_str());
        return ERR_UNKNOWN;
    }
    // A line that calls something that waits cannot be run to its end here, so the map runs it in
    // its prompt slot. If that fails, the block is freed here; if it succeeds, it is left to the
    // map and must not be freed.
    if (ReadCodeBlockHeader(block).callsLatent) {
        CZRMap* map = GetWorld().GetMap();
        // Named, so that a game saved while the line waits keeps it (an adventure's change of
        // map saves the map while the line that asked for it waits).
        if (!map || map->RunCode(kPromptSlot, block, true, 0, 100, nullptr, 0, "prompt")) {
            FreeCodeBlock(block);
            return ERR_UNKNOWN;
        }
        // Success here means only that the line was started; it may still be waiting.
        return nullptr;
    }
    // A line that does not wait has finished when this call returns, so its block can be freed at
    // once.
    RunScriptCodeArgs(block, nullptr, 0);
    FreeCodeBlock(block);
    return nullptr;
}
