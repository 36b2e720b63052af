// game_loop.h -- the mode loop, the game factory and the game loop with its requests.
//
// After start-up the program alternates between a mode runner, which ends with a game-settings
// object, and the game loop, which creates the game for those settings and runs it frame by frame
// until it ends. Menus, hotkeys, scripts and the network transport never change the running game
// for big steps: they set a request, and the game loop carries it out between two frames. One
// pass of the loop handles at most one request, in this order: save, load, replay, change map,
// test run (or back to the editor), restart, leave, the transport's request. The save and the
// change-map requests wait while a conversation window is open. Requests are level-triggered
// flags: one set while another is handled waits for a later pass.
//
// Everything that needs a window, a menu, a sound or a file format owned elsewhere is reached
// through TZRShellHost; a member left null does nothing (a message is logged, a cursor is not
// shown, the window system never reports the end), so a whole game runs headless.
//
// The game object is the game global (basic_game.h, SetBasicGame); the current settings live
// here for one pass of the mode loop. Main thread only.
//
// A load answering ERR_MAPNOTTHESAME (basic_game_map.h: the saved game's game folder is not the
// running one's) ends the game loop without error and keeps the load request, so that the next
// game loop loads the file into a fresh game.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CZRBasicGame;
class CZRPlayerStats;
class TZRBasicGameSettings;
class TZRGameMultiSettings;

struct TZRShellHost {
    // Lets the window system handle its messages; false once it reports the end of the program.
    // Null: never ends (a headless loop ends through the leave request).
    bool (*handleMessages)() = nullptr;
    // "wait" or "default"; null: the presentation's cursor.
    void (*setCursor)(const char* name) = nullptr;
    // The message dialog with the translation of `key`; null: the presentation's message box.
    // The key goes to the log in both cases.
    void (*showMessage)(const char* key) = nullptr;
    // Whether a conversation window is open; null: the game's list of them (conv_windows.h).
    bool (*isConversationOpen)() = nullptr;
    // While the splash screen plays the game waits before its start.
    bool (*splashPlaying)() = nullptr;
    // Installs (true) or removes the view-scrolling hook on the engine.
    void (*scrollHook)(bool install) = nullptr;
    // In the editor: the sound manager stops its game sounds.
    void (*stopGameSounds)() = nullptr;

    // The saved-game file: writes the running game; loads one, replacing the current settings
    // and game; the game path stored in one ("" when unreadable). Null: saved_game_file.h's.
    ErrName (*saveGame)(const char* path) = nullptr;
    ErrName (*loadGame)(const char* path) = nullptr;
    std::string (*readSavedGamePath)(const char* path) = nullptr;
    // The 200 x 150 picture of the map view beside a saved game; null: saved_game_file.h's.
    ErrName (*saveThumbnail)(const char* path) = nullptr;
    // Loads a recorded game; null: replay_file.h's.
    ErrName (*loadReplay)(const char* path) = nullptr;
    // The transport's handler of its own request.
    void (*transportRequest)() = nullptr;
    // A finished game's record of the local player goes into the current profile's history
    // (player_stats.h AddGameToProfile), which is then saved; null: no profile keeps it. Every game
    // the loop makes gets it as its hook.
    void (*addGameToProfile)(const CZRPlayerStats& record) = nullptr;
    // The current player profile's folder (for the adventure's autosave); null: "profiles/default".
    std::string (*profileFolder)() = nullptr;

    // The mode runners: fill the settings and answer true, or false to end the program. Null:
    // false. The editor runner is built here (RunEditor).
    bool (*runFrontEnd)(std::unique_ptr<TZRBasicGameSettings>* out) = nullptr;
    bool (*runCommandLineMultiplayer)(std::unique_ptr<TZRBasicGameSettings>* out) = nullptr;

    // The editor's game (a layer above the session): made for the editor's settings; null: the
    // editor is not part of the program ("Not implemented yet"). Before a test run the editor
    // asks to save unsaved changes, writes its documents and fills the editor's settings from the
    // game it edits (the pack, the map, the player setups); false: the user cancelled, no test.
    std::unique_ptr<CZRBasicGame> (*createEditorGame)() = nullptr;
    bool (*prepareTestRun)(CZRBasicGame& editor, TZRBasicGameSettings* settings) = nullptr;

    // The game of multiplayer settings that a network session started (a layer above: the
    // lockstep transport with the session's peers and key); null, or null answered: the
    // multiplayer game that plays alone.
    std::unique_ptr<CZRBasicGame> (*createNetworkGame)(const TZRGameMultiSettings& settings) = nullptr;
};

// Start-up modes of the command line (Part of the program entry): which runner the mode loop
// starts with when the configuration's "MainMenu" is set.
enum : int32_t { kStartupEditor = 0, kStartupMultiplayer = 1, kStartupFrontEnd = 2 };

struct TZRShell {
    std::unique_ptr<TZRBasicGameSettings> settings;            // the current settings
    std::unique_ptr<TZRBasicGameSettings> keptEditorSettings;  // while a test run plays
    // A copy of the current settings as the running game was started from them: the start
    // writes into the settings (a random race becomes the race drawn, a real player without a
    // name gets one), so a restart anew starts from this copy and passes through the states of
    // the first start again. Dropped when the game ends.
    std::unique_ptr<TZRBasicGameSettings> startedSettings;
    bool editorMode = false;  // the game object is the editor's game
    bool testRun = false;     // the running game was started from the editor
    bool scrollHook = false;  // the scrolling hook is installed

    std::string requestName = "test.svg";  // save, load and replay requests
    std::string mapName;                   // change-map request
    bool saveRequest = false;
    bool loadRequest = false;
    bool replayRequest = false;
    bool changeMapRequest = false;
    bool testRequest = false;
    bool restartRequest = false;
    bool leaveRequest = false;      // set by the transport and the game; cleared by Start
    bool transportRequest = false;  // handed back to the transport between frames
    bool frontEndRestart = false;   // the options changed the display: the menu frame anew
    bool startFailed = false;       // the last game started from the menus failed to start

    // The settings file read when the configuration has no "MainMenu".
    std::string settingsFile = "data/settings.xml";
    // Changes the settings just read from that file (tools: a random map instead of the file's).
    std::function<void(TZRBasicGameSettings&)> adjustSettings;
    TZRShellHost host;
};

TZRShell& GetShell();
// Back to the state of a program start (deletes the current and kept settings; the game global
// is left alone).
void ResetShell();

void RequestSaveGame(const char* name);
void RequestLoadGame(const char* name);
void RequestLoadReplay(const char* name);
void RequestChangeMap(const char* mapName);
void RequestTestMap();

// The editor's runner: settings from "zrSettings.ini" [Editor] "LastMap", else from
// "packs/emptyscn"; false when neither gives settings.
bool RunEditor(std::unique_ptr<TZRBasicGameSettings>* out);

// Creates the game object for the current settings (most derived settings class first):
// multiplayer, single player, adventure. "Unknown error" without settings or for another class.
ErrName CreateGameForSettings();
// InitGame, waits for the splash screen, Start(current settings), Resume, the scrolling hook.
// A failure undoes what was made: End when Start ran, then DoneGame, so no manager, mount or
// handle survives into the next game; the game object stays for the caller to delete.
ErrName StartCurrentGame();
// The game loop (see the header comment). Ends the game when it ends normally.
ErrName RunGameLoop();
// Ends the game and starts it again: an adventure from its autosave when the profile holds one
// of this adventure, anything else anew from the unchanged settings.
ErrName RestartGame();
// Editor only (refused otherwise with "Unknown error"): the editor writes its documents and keeps
// its settings, its game ends, and the pack's map plays as a single-player test run.
ErrName StartTestGame();
// The end of a test run: the test game ends and the editor starts again on its kept settings.
ErrName ReturnToEditor();

// The middle of the program: runs the mode runners and game loops until they end. `mainMenu`:
// the configuration's "MainMenu"; without it the settings file is played once. Answers the error
// that ended the last pass (its game and map already deleted), or null.
ErrName RunModeLoop(bool mainMenu, int32_t startupMode);
