// headless_game.h -- a whole game run without a window on a simulated millisecond clock: the
// settings file is played through the mode loop and the game loop exactly as the program plays
// it, frame after frame, and every tick that begins is reported with the game time and the eight
// state hashes. The developer tool ("zrdev game run"), the determinism tests and the benchmark
// drive games through it.
//
// The caller has the file layer mounted and the game module started (StartGameModule); the run
// installs its own shell host and clock and puts the platform clock back at the end.
//
// A tick is reported when the clock begins one (paused or not). Tick numbers are the current tick's end in game time divided by one tick's game length, so they
// continue across a saved and loaded game (the tick count of the clock is not saved).
#pragma once

#include "engine/core/errors.h"
#include "session/cmd_pump.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TZRBasicGameSettings;

struct TZRTickReport {
    uint32_t tick = 0;
    uint32_t gameTime = 0;
    CZRGameHashes hashes;
    // The synchronised objects' checksum (moves and removals), beside the eight hashes.
    uint32_t objects = 0;
};

struct TZRHeadlessRun {
    std::string settingsFile = "data/settings.xml";
    // The run ends (the game ended and torn down as by a leave request) once this tick has begun;
    // 0 plays until stopWanted says so.
    uint32_t ticks = 0;
    // Saves the game (through the game loop's save request) once each of these ticks has begun,
    // into its file; one save per frame, in the order given.
    struct TSave {
        uint32_t tick = 0;
        std::string file;
    };
    std::vector<TSave> saves;
    // Called when one of the saves fails, with its index in `saves`, the tick it was asked for
    // and the error; the run then ends at once with that error (may be null).
    std::function<void(size_t save, uint32_t tick, ErrName err)> onSaveFailed;
    // Loads this saved game instead of starting the settings' game. A load that fails (also one
    // whose game folder is missing, which a player is told in a message box) ends the run with
    // its error.
    std::string loadFile;
    // Plays this replay file instead (replay_file.h); a replay that cannot be loaded ends the run
    // with its error.
    std::string replayFile;
    // Real milliseconds between two frames of the simulated clock.
    uint32_t frameMs = 50;
    // The simulated clock's start.
    uint32_t startMs = 1000;
    // Plays on the platform's millisecond clock instead, sleeping frameMs between frames.
    bool realTime = false;
    // Polled after every frame: true ends the game as a leave request does (may be null).
    bool (*stopWanted)() = nullptr;
    // Changes the settings read from settingsFile before the game starts (may be null).
    std::function<void(TZRBasicGameSettings&)> adjustSettings;
    // Called for every tick that begins, after its pump tick.
    std::function<void(const TZRTickReport&)> onTick;
    // Called once the game has started (or loaded), before its first frame.
    std::function<void()> onStarted;
    // The configuration's "MainMenu" and the command line's start-up mode (game_loop.h): with
    // the main menu the mode loop starts the runners; without it the settings file is played once.
    bool mainMenu = false;
    int32_t startupMode = 2;
};

// With the file layer mounted: the program's services (with the mounts of "Config.ini" when the
// root holds one), the game module and the first language of the language list. The first error;
// StopGameProgram undoes what was made, also after a failure.
ErrName StartGameProgram();
void StopGameProgram();

// Plays the run; the error that ended it, or null. `framesOut` (may be null) receives the number
// of frames played.
ErrName RunHeadlessGame(const TZRHeadlessRun& run, uint64_t* framesOut = nullptr);
