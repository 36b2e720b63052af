// crash_handler.h -- the program's crash handler: a fatal signal leaves a report in the run's
// log folder.
//
// Installed once at start-up. On a crash the signal handler (on its own stack, async-signal-safe)
// gives the single-instance lock back, so the program can start again at once, and has a forked
// copy of the process write the report, waiting for it a while. The copy runs the report's steps
// one after the other, each guarded on its own: a fault in a step, or a step that hangs, skips
// the rest of that step only.
//
//   1. (before the copy) the single-instance lock is given back;
//   2. the run folder is made when missing;
//   3. the paths: "zr.log" and "screen.bmp" in the run folder, the profiler report's file;
//   4. the game lines: the build number; with a game "Editor" in the editor, else the game time,
//      the number of human players and the handle counts, then the game folder and the current
//      map; after a load the saved game's name and versions;
//   5. the system and exception sections, with the scope trace as the context;
//   6. the last 100 script lines; 7. the environment store's listing; 8. the sequences' status;
//   9. the text to "zr.log", copied to the global log path;
//  10. the profiler stopped and its report written (and copied);
//  11. the screen's picture to "screen.bmp".
//
// The display mode is never switched (the program sizes its window instead), so there is none
// to restore. Then the process ends with exit status -1 (255), or, with "NoException" set in
// "Config.ini", the signal goes on to its default action (a core dump or a debugger). The symbol
// map is the program's own, "<program>.map" beside it.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

struct TPlatformCrashInfo;

// `reportFolder` null or empty: the current folder. Answers false when the signal handlers
// could not be installed or the paths do not fit.
bool InstallCrashHandler(const char* reportFolder);
// Moves the report to another folder (null or empty: the current folder); false when the path
// does not fit (the report then goes nowhere).
bool SetCrashReportFolder(const char* reportFolder);
// The report file's path, set by the install.
const char* CrashReportPath();

// "NoException": the crash goes on to the signal's default action after the report.
void SetCrashPassOn(bool passOn);
// The profiler report's file ("Config.ini" [profile] "File"; null or empty: none).
void SetCrashProfilerReport(const char* path);
// Saves the screen's picture as a BMP file at an operating-system path (the application's);
// null: no picture.
using CrashScreenshotFn = ErrName (*)(const char* path);
void SetCrashScreenshot(CrashScreenshotFn save);

// What the game lines tell, gathered from the running game when the report is written.
struct TCrashGameFacts {
    bool game = false;    // a game object exists
    bool editor = false;  // ... and it is the editor's
    uint32_t gameTime = 0;
    int32_t humanPlayers = 1;
    int32_t syncHandles = 0, asyncHandles = 0;
    const char* gameFolder = "";  // the current settings' game folder
    const char* mapName = nullptr;  // null when no map is loaded
};
// Appends the game lines of the facts and of the last loaded saved game (see crash_report.h).
void CrashGameLines(const TCrashGameFacts& facts);
// The facts of the running game (the default source); the strings point into the game.
void GatherCrashGameFacts(TCrashGameFacts* out);
// Replaces the source of the facts (null: the default), for tests.
void SetCrashGameFactsSource(void (*gather)(TCrashGameFacts* out));
// How long one step of the report may run before it is given up (10 s; tests shorten it).
void SetCrashStepTimeout(unsigned seconds);

// Writes the report for the failure (the steps above); `contextText` the scope trace or null.
// Ends the process unless the crash passes on; then it answers 0.
int WriteCrashReport(const TPlatformCrashInfo& info, const char* contextText);
