// basic_game.h -- the part every game shares: the sixteen player records and the current
// (local) player, the game's flags (fog, speed, game over, speed lock, map loaded, colourise,
// animated decorations), the game clock and its three schedulers, the game's command pump, its
// replay list and state hashes, and the hooks through which commands reach the parts of the game
// that live above this layer (quitting, a player leaving, the diplomacy window, notifications,
// the lockstep transport, the paused dialog).
//
// The schedulers are made with the game: 0 synchronised (its steps fold into the hashes'
// "threads" word), 1 interface, 2 real time. They become the process's game schedulers
// (SetGameSchedulers) when the game is set up (InitGame, game_setup.h) and are deleted by
// DoneGame or the destructor. The clock drives the first two and the map's feeding chain.
//
// One game per game context (game_context.h), the current context's reached through
// GetBasicGame(); ResetBasicGame() starts it afresh (a new game, and tests). Hooks left null do nothing, so a game runs without a window.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/random.h"
#include "game/map/terrain_type.h"
#include "game/world/player.h"
#include "game/world/selection.h"
#include "session/basic_game_map.h"
#include "session/cmd_pump.h"
#include "session/game_desc.h"
#include "session/game_time.h"
#include "session/player_stats.h"
#include "session/sock_addr.h"
#include "session/statistics_feed.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFile;
class CCompiledCodeStore;
class CZRMapObj;
class CCmdRegistry;
class CZRPersistStream;
class CZRSCRegistry;
class CZRFog;
class CZRPlayerBonus;
class CZRRandomMapSettings;
class TZRBasicGameSettings;
class CBFHP;
class CFileService;

struct TZRGameHooks {
    void (*quit)() = nullptr;
    void (*playerLeaves)(int32_t player, bool surrender) = nullptr;
    // Extends the exploration of `player` at once by the sight of the objects of both players.
    void (*shareView)(int32_t player, int32_t other) = nullptr;
    void (*refreshDiplomacyWindow)() = nullptr;
    // The inn map closes when the game loop changes maps.
    void (*closeTravelWindow)() = nullptr;
    void (*showNotification)(int32_t type, const char* text, TPoint mapPt) = nullptr;
    TPoint (*screenToMap)(TPoint projected) = nullptr;
    // The lockstep transport: marks the peer with that address as dropped and announces it.
    void (*peerDropped)(const TZRSockAddr& address) = nullptr;
    // The game's tick trace.
    void (*tickTrace)(const char* line) = nullptr;
    // The in-game interface: brings itself up to date after a change of the local selection.
    void (*selectionChanged)(int32_t flag) = nullptr;
    // Whether the object holds items (an item holder); null: objects of the class "CZRItemHolder".
    bool (*isItemHolder)(CZRMapObj* object) = nullptr;
    // The handles of the units a hero leads, in army order.
    void (*heroArmy)(CZRMapObj* hero, std::vector<uint16_t>* out) = nullptr;
    // The paused dialog of the derived games: shown after the clock pauses, hidden after it
    // resumes; their answer is SetPaused's. Null: nothing is shown and the answer is 0.
    int32_t (*showPausedDialog)() = nullptr;
    int32_t (*hidePausedDialog)() = nullptr;
    // The interface set up for the race of the new current player.
    void (*setupForRace)(int32_t race) = nullptr;
    // The end of a player's game, as the interface and the front end show it (all local).
    // The input controller drops its pending command; refreshes its bars.
    void (*cancelPendingCmd)() = nullptr;
    void (*refreshBars)() = nullptr;
    // The team status display: brought up to date; a player's line set (importance 1 or more).
    // Null: the map's own team status (team_status.h).
    void (*updateTeamStatus)() = nullptr;
    void (*setTeamStatusLine)(int32_t player, const char* text, int32_t importance) = nullptr;
    // The conversation window closes when one is open; the in-game menu closes and opens again
    // (the end-of-game menu, since the local player no longer plays).
    void (*closeConversation)() = nullptr;
    void (*openEndGameMenu)() = nullptr;
    // The finished game's record of the local player goes into the current profile's history,
    // which is then saved.
    void (*addGameToProfile)(const CZRPlayerStats& record) = nullptr;
};

class CZRThreadManager;

// The notification a lost player raises, and the texts of the end of a player's game.
extern const char kPlayerLostNotification[];  // "player lost"
extern const char kPlayerLostText[];          // "Player %s1 lost the game"
extern const char kYouWonText[];              // "You won."

// Mark colours (15-bit) of units the interface marks.
constexpr uint16_t kSpeakerMarkColor = 0x03E0;
constexpr uint16_t kAttachedMarkColor = 0x7FE0;
constexpr uint16_t kNeutralMarkColor = 0x7FFF;
constexpr uint16_t kWinterNeutralMarkColor = 0x2FEF;
constexpr int32_t kWinterSeason = 3;
// The three schedulers' buckets and pool grow count.
constexpr uint32_t kGameSchedulerBuckets = 1000;
constexpr uint32_t kGameSchedulerGrowCount = 32;

// Notification type of a chat line that points at a place.
constexpr int32_t kNotifyLocationMessage = 7;
constexpr int32_t kNormalGameSpeed = 1000;

class CZRBasicGame {
public:
    CZRBasicGame();
    virtual ~CZRBasicGame();
    CZRBasicGame(const CZRBasicGame&) = delete;
    CZRBasicGame& operator=(const CZRBasicGame&) = delete;

    // The game state's player records 0..15; null otherwise.
    CZRPlayer* GetPlayer(int32_t index);
    CZRPlayer* GetLocalPlayer() { return GetPlayer(GetLocalPlayerIndex()); }
    int32_t GetLocalPlayerIndex() const;
    // The current (local) player; null until one is set.
    CZRPlayer* GetCurrentPlayer() const { return m_CurrentPlayer; }
    // Makes player `index` (0 to 15) the current player and has the interface set up for its
    // race; an index outside 0..15 is refused (false) and changes nothing.
    bool SetCurrentPlayer(int32_t index);
    // `player` first, then, when its `allied` flag is set, each other allied player among 0 to 7
    // with a cease-fire in both directions.
    void GetTeamPlayers(int32_t player, std::vector<int32_t>* out);
    // Defeat and victory of players 0 to 7 (status 1 playing, 2 lost, 3 won; higher players and
    // players not playing are left alone). PlayerLeaves ends `player`'s game as lost, or makes its
    // team win (lose false); once the players left form one allied group the game is over, and
    // once no human player is left the game time stands still after the current tick.
    void PlayerLeaves(int32_t player, bool lose);
    // Marks each listed player that still plays as lost; the list keeps the players it marked.
    void PlayersLost(std::vector<int32_t>* players);
    // Marks `player`'s team as winners and every other playing player as lost; `team` receives
    // the team.
    void TeamWins(int32_t player, std::vector<int32_t>* team);
    // Tells the local player that its game is over: outside the editor, a test run and
    // adventures the local record goes into the profile; the conversation closes; the in-game
    // menu opens as the end-of-game menu. Changes nothing of the shared game state.
    void LocalGameOver();
    // The game ends while the local player still plays in it (quit, restart, a network game
    // left): outside the editor, a test run and adventures its record goes into the profile as a
    // game not won. A game the local player already won or lost was kept by LocalGameOver.
    void KeepUnfinishedGame();
    // Compiles a line of script ("void") and runs it: a bare identifier becomes a call ("name();");
    // a block that waits runs as a thread in script slot 8 of the map, any other at once.
    // "Unknown error" when it does not compile.
    ErrName Prompt(const char* text);
    // The game's statistics: the common record, then one per player, with the counts of the game
    // logic folded in (statistics_feed.h).
    CZRGameStats& Stats() {
        m_StatsFeed.Fold(m_Stats);
        return m_Stats;
    }
    // Where units, buildings and settlements count until the records take the counts.
    CZRStatsFeed& StatsFeed() { return m_StatsFeed; }
    // Saving writes the statistics; tests that make files of the older layout clear it.
    bool persistStatistics = true;
    // Whether a save writes the team status (tests write files of older versions without it).
    bool persistTeamStatus = true;
    // Saving writes the running item use scripts and the note log; cleared the same way.
    bool persistNotes = true;
    // Saving writes the AI helper runner and the go-talk wait list; cleared the same way.
    bool persistScenarioRunners = true;
    // Saving writes the objects' checksum and the last conversation id; cleared the same way.
    bool persistSyncState = true;
    // Saving writes the end of the path searches' turn; cleared the same way.
    bool persistPathSearchTurn = true;
    // The player's record while it plays, else the common record.
    CZRPlayerStats& StatsRecordFor(int32_t player);
    // Recomputes and stores the power score of a player still in the game; a player who has left
    // keeps the last one. Answers the score.
    uint32_t UpdatePowerScore(int32_t player);
    // The power score as it is now, stored nowhere: recomputed while the player is in the game,
    // else the score its own record kept. Displays and team scores read this, so what a record
    // holds changes only at the synchronised moments that call UpdatePowerScore.
    uint32_t CurrentPowerScore(int32_t player);
    // Every object of the player on the map drops its queued commands and its running one.
    void StopPlayerObjects(int32_t player);
    // The team status display brought up to date: the hook when one is set, else the map's own.
    void RefreshTeamStatus();
    // The command id counter, then increments it.
    uint32_t NextCmdId();
    // Hands a command that a player issued to the pump (which owns it from then on).
    void SendCmd(CZRCmdBase* cmd);

    bool IsFogOff() const { return m_FogOff; }
    void SetFogOff() { m_FogOff = true; }
    void SetFogOn() { m_FogOff = false; }
    // The clock's speed: game ms per 1000 real ms.
    int32_t GetSpeed() const { return m_Clock.GetSpeed(); }
    void SetSpeed(int32_t speed) { m_Clock.SetSpeed(speed); }
    bool IsEditor() const;
    bool IsFogEnabled() const { return !m_FogOff; }

    // The clock's pause state. SetPaused does nothing (answer 0) once the game is over unless a
    // recorded game plays; a state already in place answers `on`; otherwise the clock pauses or
    // resumes and the paused dialog's answer is returned.
    bool IsPaused() const { return m_Clock.IsPaused(); }
    int32_t SetPaused(int32_t on);

    uint16_t GetSpeakerMarkColor() const { return kSpeakerMarkColor; }
    uint16_t GetAttachedMarkColor() const { return kAttachedMarkColor; }
    // The winter colour only when the season is exactly winter.
    uint16_t GetNeutralMarkColor() const {
        return gameDesc.season == kWinterSeason ? kWinterNeutralMarkColor : kNeutralMarkColor;
    }
    void SetNextSeason(int32_t season) { nextSeason = season; }

    // The game clock and the schedulers it drives (0 synchronised, 1 interface, 2 real time;
    // null after DoneGame).
    CZRGameTime& Clock() { return m_Clock; }
    CZRThreadManager* GetScheduler(int number) const;
    // Makes the three the process's game schedulers.
    void InstallSchedulers();
    // Takes the three out of the process (when they are installed) and deletes them.
    void DeleteSchedulers();
    // Before each start: the eight hashes to 0 with the synchronised scheduler folding into
    // "threads" again, every handle still in use freed (logged), the stop tick cleared, and the
    // game's counters in the world's record (command ids, the last command start, the objects'
    // sync checksum) back to 0 with an empty party.
    void ResetForStart();

    // Set-up and tear-down of the game-wide managers (game_setup.cpp): the error of the first
    // failing loader, or null. DoneGame deletes whatever InitGame made, also after a failure.
    virtual ErrName InitGame();
    virtual int32_t DoneGame();

    bool sharedControl = false;  // read by the selection command; nothing here sets it
    bool adventure = false;
    bool playingDemo = false;
    int32_t colorize = 0;          // "colorize"
    int32_t animatedDecors = 0;    // "animations": the settings' animatedecors at start
    int32_t gameOver = 0;          // "game_over": the game has been decided
    int32_t speedLocked = 0;       // the settings named a speed: SetSpeed does nothing
    int32_t mapLoaded = 0;         // between the end of LoadMap and the end of UnloadMap
    int32_t difficulty = 0;
    int32_t nextSeason = 0;        // the next adventure map's season; 0 keeps it
    std::string mapName;           // "CurrentMap/" is mounted for it
    std::string gameName;          // the game folder
    TZRGameData gameDesc;          // the game's own copy of its description
    // Map key (folder name) to map name for the maps of the game folder.
    std::map<std::string, std::string> mapTable;
    TZRSockAddr localAddress;
    TZRGameHooks hooks;

    // Game start: makes the command registry from the descriptions file ("data/commands.xml")
    // and makes it the one registry; the reader's error name on failure (no registry then).
    ErrName CreateCmdRegistry(const char* fileName);
    // Once the script classes are loaded: completes the registry. A non-zero error count is
    // logged, and the game goes on. Answers the count.
    int32_t ResolveCmdRegistry(CZRSCRegistry& classes);
    CCmdRegistry* GetCmdRegistryOwned() const { return m_Registry.get(); }

    CZRCmdPump& Pump() { return *m_Pump; }
    CZRGameHashes& Hashes() { return m_Hashes; }
    CZRReplayList& Replays() { return m_Replays; }

    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- Start, map loading and end (basic_game_map.cpp) ----
    // A session runs InitGame, Start (which ends in LoadMap), frames, End, DoneGame. A failing
    // step answers its error at once and leaves what it built; End and DoneGame remove it all.
    // Start keeps `settings` (borrowed: the derived game owns them) for LoadMap and the save.
    virtual ErrName Start(TZRBasicGameSettings* settings);
    // `flag` and `season` are for the derived games; `randomMap` is the settings' random-map
    // parameters when a fresh game generates its map, else null.
    virtual ErrName LoadMap(const char* mapName, int32_t flag, bool fresh, int32_t season,
                            CZRRandomMapSettings* randomMap);
    virtual int32_t UnloadMap();
    virtual int32_t End();
    // The map's grid files ("CurrentMap/terrain") and object list ("CurrentMap/map.obj.xml").
    virtual ErrName SaveMap();
    // The view and console, then the in-game windows, through the presentation (presentation.h).
    virtual ErrName CreateView();
    virtual void DestroyView();
    virtual ErrName CreateInterface();
    virtual void DestroyInterface();
    // The game folder or "<path>.BFHP" pack at "CurrentGame/" with its map table; the map
    // folder "CurrentGame/Maps/<name>/" at "CurrentMap/". The derived games may override them.
    virtual ErrName MountGameFolder(const char* path);
    virtual void UnmountGameFolder();
    virtual ErrName MountMap(const char* mapName);
    virtual void UnmountMap();
    // The map Start loads: the game description's start map.
    virtual std::string GetCurrentMapName() const { return gameDesc.startmap; }
    TZRBasicGameSettings* GetSettings() const { return m_Settings; }
    void SetSettings(TZRBasicGameSettings* settings) { m_Settings = settings; }
    // The per-map objects (music, water steps, team status, shader cache, AI helper), the fog
    // and the player bonus; null while no map is loaded (or, for some, in a restored game).
    TZRMapScope& MapScope() { return m_MapScope; }
    // A new AI helper runner for the map (its interval from the GamePlay constants), made current.
    void StartAIHelper();
    CZRFog* GetFog() const;
    CZRPlayerBonus* GetPlayerBonus() const;
    // A restored game's player bonus read from the stream (the game owns it from then on).
    void SetPlayerBonus(std::unique_ptr<CZRPlayerBonus> bonus);
    CZRMapDesc mapDesc;             // the loaded map's description
    int32_t viewLocked = 0;         // "ViewLocked"
    uint16_t viewFollowHandle = 0xFFFF;  // "ViewFollowHandle": the object the view follows
    int32_t localIsTestRun = 0;     // a test run started from the editor
    // The frame-rate bookkeeping that LoadMap resets.
    int32_t lastFrameCounter = -1;
    int32_t frameCounter = 0;
    int32_t rateFrames = 0;
    uint32_t rateTime = 0;
    int32_t framesPerSecond = 0;
    // The terrain layer table that "assets/terrain/terrains.xml" fills at each LoadMap.
    CZRTerrainType terrainLayers[kTerrainLayerCount];
    int32_t terrainLayerCount = 0;
    // ---- end of the start and map-loading block ----

    // --- The played games' frame, pause and file operations (session/game.h overrides them;
    // the game loop calls them through the game global). Here: no frame ("Not implemented
    // yet"), no pausing, no saving. ---
    virtual const char* GetClassName() const { return "CZRBasicGame"; }
    // Whether this game is of the class of that name or derives from it.
    virtual bool IsKindOf(const char* className) const;
    virtual ErrName Play() { return ERR_NOTIMPL; }
    virtual void Pause(int32_t value) { (void)value; }
    virtual void Resume(int32_t value) { (void)value; }
    virtual void TogglePause(int32_t value) { (void)value; }
    virtual int32_t ShowPausedDialog() { return 0; }
    virtual int32_t HidePausedDialog() { return 0; }
    virtual int32_t IsPausedDialogShown() const { return 0; }
    virtual ErrName ChangeMap(const char* mapKey) { (void)mapKey; return ERR_NOTIMPL; }
    virtual ErrName Save(const char* fileName) { (void)fileName; return ERR_NOTIMPL; }
    virtual ErrName Load(const char* fileName) { (void)fileName; return ERR_NOTIMPL; }
    virtual ErrName SaveXML(const char* fileName) { (void)fileName; return nullptr; }
    // The unsynchronised generator: sounds and interface choices that never reach the shared
    // state. Seeded from the settings at start, saved after the synchronised one.
    CLcgRandom& NormalRandom() { return m_NormalRandom; }

    // ---- Saving and loading (game_persist.cpp) ----
    // The game-wide state, in the order the saved game keeps it; the stream's direction decides.
    // Throws CZRPersistException. Loading runs on a game that InitGame and Start (restoring)
    // have set up with an empty map of the saved size.
    virtual void Persist(CZRPersistStream& stream);
    // The state of the map in play: the clock, the schedulers, the players, the map and its
    // objects, the registries, formations and the store bin.
    virtual void PersistMap(CZRPersistStream& stream);
    // The text that two computers compare after a desynchronisation: the clock, the pump, the
    // seeds, the hashes, the trace ring and every synchronised object in handle order. The first
    // write error, or null.
    ErrName DumpSeeds(CFile* file);
    // The compiled code that a loaded game's script threads run on; it goes with the game.
    struct TCodeStoreDeleter {
        void operator()(CCompiledCodeStore* store) const;
    };
    std::unique_ptr<CCompiledCodeStore, TCodeStoreDeleter> loadedCodeStore;

private:
    CZRPlayer* m_CurrentPlayer = nullptr;
    CLcgRandom m_NormalRandom;
    CZRGameTime m_Clock;
    std::unique_ptr<CZRThreadManager> m_Schedulers[3];
    bool m_FogOff = false;
    CZRGameHashes m_Hashes;
    CZRReplayList m_Replays;
    CZRGameStats m_Stats;
    CZRStatsFeed m_StatsFeed;
    std::unique_ptr<CCmdRegistry> m_Registry;
    std::unique_ptr<CZRCmdPump> m_Pump;
    // Start and map loading.
    TZRBasicGameSettings* m_Settings = nullptr;
    TZRMapScope m_MapScope;
    CBFHP* m_GamePool = nullptr;
    CFileService* m_GameService = nullptr;
    bool m_GameReadOnly = false;
};

// The current context's game, made at the first call.
CZRBasicGame& GetBasicGame();
// The game when one exists, else null (never makes one).
CZRBasicGame* GetCurrentGame();
void ResetBasicGame();
// Makes `game` the game (deleting the one before); null leaves no game. The game loop owns its
// game object through this global.
void SetBasicGame(std::unique_ptr<CZRBasicGame> game);
// The speed a new game alone on this computer starts at when its settings fix none, from the
// game's normal speed (the program answers its user's choice); null: the normal speed.
using StartSpeedFn = int32_t (*)(int32_t normalSpeed);
void SetStartSpeedHook(StartSpeedFn hook);
