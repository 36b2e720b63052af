// game.h -- the played games: CZRGame (what every played game adds to the game base: the
// settings it was started with, the hold-drawing of the first frames, the real-time scheduler's
// start, saving and loading through the "ZRGAME" section), CZRGameSingle (drives the game clock
// and runs one tick of the command pump per 150 ms of real time, paused or not) and
// CZRGameMultiplayer (the lockstep transport drives the ticks).
//
// Order of one game (the game loop, game_loop.h): InitGame, Start(settings), Play once per frame,
// End, DoneGame, then the object is deleted. The game global owns it (SetBasicGame).
//
// Frames read the millisecond clock of game_time.h (GameMsNow), so a test or a headless run
// drives a whole game on a simulated clock. Main thread only; Play is never re-entered.
#pragma once

#include "session/basic_game.h"

#include <cstdint>
#include <string>

class CZRPersistStream;
class CZRRandomMapSettings;
class TZRBasicGameSettings;
class TZRGameSettings;

// The build's version as the console prints it at map load ("%d.%03d").
constexpr int32_t kGameVersionMajor = 1;
constexpr int32_t kGameVersionMinor = 9;
// The signature that opens a played game's section of a saved game.
extern const char kGameSignature[];  // "ZRGAME"
// The first saved-game version that keeps the unit the view follows.
constexpr uint32_t kSaveVersionFollowedUnit = 112;
// The first saved-game version that carries the computer players (after the player bonus).
constexpr uint32_t kSaveVersionComputerPlayers = 119;
// The first saved-game version that carries the statistics (after the frame-rate bookkeeping).
constexpr uint32_t kSaveVersionStatistics = 120;
// The first saved-game version that carries the input controller (after the view position).
constexpr uint32_t kSaveVersionUserInput = 121;
// The first saved-game version that carries the team status (after the name registries).
constexpr uint32_t kSaveVersionTeamStatus = 122;
// The first saved-game version that carries the running item use scripts (after the computer
// players) and the note log (after the input controller).
constexpr uint32_t kSaveVersionNotes = 123;
// The first saved-game version that carries the AI helper runner and the go-talk wait list (after
// the running item use scripts).
constexpr uint32_t kSaveVersionScenarioRunners = 124;
// The first saved-game version that carries the computer players' script squad lists (at the end
// of their map analysis).
constexpr uint32_t kSaveVersionSquadLists = 125;
// The first saved-game version that carries the objects' checksum and the last conversation id
// (after the view lock), and the native fingerprint in the file's head.
constexpr uint32_t kSaveVersionSyncState = 126;
// The first saved-game version that carries the end of the path searches' turn (after the
// objects' checksum).
constexpr uint32_t kSaveVersionPathSearchTurn = 128;

class CZRGame : public CZRBasicGame {
public:
    CZRGame();
    ~CZRGame() override;

    const char* GetClassName() const override { return "CZRGame"; }
    bool IsKindOf(const char* className) const override;

    // Seeds both generators from the settings, has the computer players compile their scripts,
    // then the base start (mounts, players, the map).
    ErrName Start(TZRBasicGameSettings* settings) override;
    // The computer players end first, then the base end.
    int32_t End() override;
    // The base map load; then, for a fresh map, the local player enters the game (status 1), the
    // map's scripts start (StartMapScripts) and the computer players with them
    // (StartComputerPlayers); the console shows the build's version.
    ErrName LoadMap(const char* mapName, int32_t flag, bool fresh, int32_t season,
                    CZRRandomMapSettings* randomMap) override;
    // A new map begins: the players 1..8 that are not disabled and hold objects on the map enter
    // the game, the victory condition's script starts for each of the eight, and the map's
    // sequences whose turn has come start. A restored game brings its running scripts with it.
    // A victory condition whose script is missing or does not compile is said where it is and
    // answered: a game that nothing can end does not start.
    ErrName StartMapScripts();
    // Centres the view on a town hall of the local player (the first in grid order); nothing
    // when the player has none.
    void ShowLocalTown();
    // A new game's statistics: one id and start time for all records, each player's people,
    // index, map size and the players it is at war or in cease-fire with at the start.
    void BeginStatistics();
    // Tells the computer players which slots they play (the settings' computer slots, each with
    // its AI profile and difficulty).
    void StartComputerPlayers();
    // The shared part of every frame: drawing (or the first frame's hold), then the real-time
    // scheduler up to the real time since the first frame.
    ErrName Play() override;

    // Binary save and load of the game's section (Persist); the stream's error or null. Load
    // ends the game first when a map is loaded.
    ErrName Save(const char* fileName) override;
    ErrName Load(const char* fileName) override;
    ErrName SaveXML(const char* fileName) override;
    // "signature" ("ZRGAME", anything else refused with INVALIDFORMAT), the base state, the view's
    // centre ("ViewPos": loading builds the interface), the followed unit (none before version
    // 112) and the replay records (an adventure saves an empty set).
    void Persist(CZRPersistStream& stream) override;

    int32_t ShowPausedDialog() override;
    int32_t HidePausedDialog() override;
    int32_t IsPausedDialogShown() const override { return m_PausedDialog ? 1 : 0; }

    // The settings Start was given, as played-game settings (null for other settings).
    TZRGameSettings* GetGameSettings() const { return m_GameSettings; }
    // The desktop's hold-drawing style: set by Start, cleared by the first frame that may draw
    // and by End.
    bool IsHoldingDrawing() const { return m_HoldDrawing; }
    // Frames that drew.
    uint32_t GetFrameCount() const { return m_FrameCount; }

protected:
    TZRGameSettings* m_GameSettings = nullptr;
    bool m_HoldDrawing = false;
    // A network game's view goes to this player's town once more after the map's opening step
    // (not for the map's first player, whose land that opening shows).
    bool m_LocalTownAfterOpening = false;
    bool m_PausedDialog = false;
    bool m_RealTimeStarted = false;
    uint32_t m_RealTimeStart = 0;
    uint32_t m_FrameCount = 0;
    // The multiplayer transport exists (drawing starts with the first frame).
    virtual bool HasTransport() const { return false; }
    // Has the map view window draw the scene; true when it drew. Without a view nothing draws.
    virtual bool DrawView();
};

class CZRGameSingle : public CZRGame {
public:
    const char* GetClassName() const override { return "CZRGameSingle"; }
    bool IsKindOf(const char* className) const override;

    ErrName Start(TZRBasicGameSettings* settings) override;
    // CZRGame's frame, then the clock; a tick of 150 ms and one pump tick whenever the smoothed
    // real time has reached the end of the current tick.
    ErrName Play() override;

    void Pause(int32_t) override { SetPaused(1); }
    void Resume(int32_t) override { SetPaused(0); }
    void TogglePause(int32_t) override { SetPaused(IsPaused() ? 0 : 1); }
};

// Without the lockstep transport, a multiplayer game plays alone: its frames run the ticks as a
// single-player game does, and pausing is local.
class CZRGameMultiplayer : public CZRGame {
public:
    const char* GetClassName() const override { return "CZRGameMultiplayer"; }
    bool IsKindOf(const char* className) const override;

    ErrName Play() override;
    void Pause(int32_t) override {
        if (!IsPaused()) SetPaused(1);
    }
    void Resume(int32_t) override {
        if (IsPaused()) SetPaused(0);
    }
    void TogglePause(int32_t) override { SetPaused(IsPaused() ? 0 : 1); }

protected:
    bool HasTransport() const override { return false; }
};

// Runs the clock for one frame at `now` and, when the tick is due, begins a 150 ms tick and
// runs the pump once: the single-player frame after CZRGame's part.
void RunSingleTickStep(CZRBasicGame& game, uint32_t now);
