// application.h -- the program's spine from start to exit: the single-instance guard, the
// engine services, the start-up record from the command line, the configuration, the
// initialisation of the application (constants, display, desktop, cursors, event hook, image
// system, language, default font, game module), the mode loop and the shut-down in reverse.
//
// The display is never switched: "setting a video mode" sizes the main window to the play area,
// which is clipped to the screen and to what the map view can hold (2048 x 1200); a larger size
// keeps the window at that size and scales the presented picture to it. Without a display (no
// window system can start) the program plays on without a window.
#pragma once

#include "engine/core/errors.h"
#include "platform/rect16.h"
#include "platform/scripted_input.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CHashIni;
class CSystemWindow;
class CWindowSystem;
class CZRGameDesktop;

constexpr uint32_t kProgramVersion = 65545;  // 1.9: major in the high, minor in the low 16 bits
constexpr int32_t kPlayAreaMaxWidth = 2048;
constexpr int32_t kPlayAreaMaxHeight = 1200;

// The display state of the run.
struct TZRDisplay {
    TRect16 playArea{0, 0, -1, -1};  // inclusive
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t offsetX = 0, offsetY = 0;  // the play area centred on the screen
    bool scaled = false;               // the play area was capped and the picture is scaled
    uint16_t savedMode = 0xFFFF;
};
TZRDisplay& GetDisplay();

struct TGameMainOptions {
    std::string commandLine;  // the game's own command line ("-edit", "-name ...")
    uint32_t ticks = 0;       // end after this tick of the game; 0: when the program is asked to end
    bool (*interrupted)() = nullptr;
    // Real milliseconds between two frames of a simulated clock; 0 plays on the real clock.
    uint32_t frameMs = 0;
    // Once this tick has begun the desktop's picture is written to the BMP file (an absolute
    // path); 0: no picture.
    uint32_t screenshotTick = 0;
    std::string screenshotFile;
    // Mouse and key actions fed through the window's event queue, one frame at a time (empty:
    // none); after a tick of objectsAtTicks the game's objects are printed.
    std::vector<TScriptedAction> inputScript;
    std::string inputScriptName;  // as given, for messages
    std::vector<uint32_t> objectsAtTicks;
    // Every tick that begins prints its game time and state hashes (zr --hashes).
    bool printHashes = false;
    // The program's end prints the median processor time of a frame beside a copy of the frame
    // (zr --frame-stats).
    bool frameStats = false;
    // Test builds only (zr --crash-at): a fault is forced once this tick has begun, or with 0
    // before the modes start (no game); -1: never.
    int64_t crashTick = -1;
    // Test builds only (zr --open-at): windows opened once their tick has begun ("statistics",
    // "diplomacy").
    std::vector<std::pair<uint32_t, std::string>> openAtTicks;
    // Plays "data/settings.xml" at once even when the configuration asks for the main menu.
    bool straightToGame = false;
    // Statements run through the game's prompt once their tick has begun (zr --exec), in order.
    std::vector<std::pair<uint32_t, std::string>> execAtTicks;
    // The multiplayer lobby's sockets (zr --bind, --port): address (most significant byte first,
    // 0: any) and datagram port (0: the game's; the session's stream port is the next one).
    uint32_t lobbyBind = 0;
    uint16_t lobbyPort = 0;
    // The settings file a game plays (a data path; empty: "data/settings.xml").
    std::string settingsFile;
    // The game's replay is written to this file (an absolute path) once tick `ticks` has begun;
    // empty: none.
    std::string replayFile;
};

// 1 when another copy of the program runs (the caller exits with 0), else 0; the guard is held
// until ReleaseSingleInstance.
int TakeSingleInstance();
void ReleaseSingleInstance();

// Runs the program in the working folder (the game data); 0, or 1 when "Config.ini" cannot be
// read (the program then ends without a game) or the game fails.
int GameMain(const TGameMainOptions& options);

// Sets the play area to width x height (see above); switching is never needed. Answers the
// display mode in use before when `switchMode` is set, else 0xFFFF. Works without a window.
uint16_t SetVideoMode(bool switchMode, int32_t width, int32_t height);
// Writes the install record (the program's path and version) into the user's configuration
// folder; failures are ignored.
void WriteRegistryInfo();
// The engine-level hook of every event (0 consumes, 1 passes on).
int ApplicationEventHook(struct TEvent* event, intptr_t* result);

// The application's objects while it runs (null outside).
CWindowSystem* GetAppWindowSystem();
CSystemWindow* GetMainWindow();
CZRGameDesktop* GetGameDesktop();
const CHashIni* GetConstants();
// The run's log folder ("<user data>/logs/hh-mm-ss"), "" before start-up.
const std::string& GetRunLogFolder();
// Saves the desktop's picture (the whole screen surface) as a BMP file at an operating-system
// path: "NOTFOUND" when there is nothing to show, else the file's error or null.
ErrName SaveScreenshot(const char* path);
// The same, also answering the picture's size.
ErrName SaveScreenshotSized(const char* path, int32_t* width, int32_t* height);
// The user's log folder "<user data>/logs", made when missing; the runs' folders lie in it. The
// absolute current folder when there is no user data folder.
std::string UserLogFolder();
