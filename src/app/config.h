// config.h -- the program's configuration: "Config.ini" in the working folder.
//
// ReadConfig reads the file into the shell's state, whose members start at each key's default,
// so a missing key keeps the default; texts are cut to 255 characters. An unreadable file is the
// one fatal case: the "Fatal Error" message box, and the error is answered. Reading also lays the
// packs of section "Patches" over "assets.pak" (MountAssets), mounts section "mount", opens the
// log file "LogFile" names and starts the profiler when "profile" asks for it; those effects go
// through TConfigActions, which tools and tests leave empty to read the values alone.
//
// The slow-frame profiler ("Start" = "smart"): FrameTimeTrigger, once per frame, starts the
// profiler after a frame longer than "FrameTimeTriggerOn" ms and stops it after
// "FrameTimeTriggerOffStreak" frames in a row shorter than "FrameTimeTriggerOff" ms.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>
#include <vector>

class CHashIni;

constexpr size_t kConfigTextMax = 255;

struct TZRAppConfig {
    // [system]
    bool splash = false;  // "NoSplash" present and 0
    int32_t noException = 0;
    int32_t formationLog = 0;
    int32_t visibleDestLocks = 0;
    int32_t newPF = 0;
    std::string scriptCompileStats;
    int32_t mainMenu = 0;
    int32_t debugKeys = 1;
    int32_t console = 1;
    std::string singleplayerMap;  // key "SinglepalyerMap"
    int32_t invalidTerrains = 0;
    int32_t aiEnabled = 0;
    std::string logFile;  // empty: no "LogFile"
    std::string defaultPlayerName = "noname";
    std::string globalLogPath;
    int32_t clickSelectDebug = 0;
    // "DevPrompt": chat texts starting with "/" run as script statements (off by default).
    int32_t devPrompt = 0;
    // [profile]
    std::string profileFile;
    bool smart = false;
    bool profiling = false;
    int32_t triggerOn = 0, triggerOff = 0, triggerOffStreak = 0;
    // The slow-frame trigger's running state.
    int32_t streak = 0;
    uint32_t lastFrameMs = 0;
    bool haveLastFrame = false;
};

// The shell's configuration (defaults until ReadConfig) and its reset for tests.
TZRAppConfig& GetAppConfig();
void ResetAppConfig();

// What reading the configuration does besides filling the values; a null member does nothing.
struct TConfigActions {
    void (*mountAssets)(CHashIni* config) = nullptr;
    void (*mountSection)(CHashIni* config) = nullptr;
    // The play area over the whole current display mode, without switching.
    void (*resetPlayArea)() = nullptr;
    void (*openLogFile)(const char* name) = nullptr;
    void (*startProfiler)() = nullptr;
    void (*fatalMessage)(const char* caption, const char* text) = nullptr;
    // One problem of a file that is read all the same, in words ("line 7: ...").
    void (*warning)(const char* fileName, const char* text) = nullptr;
};

// Reads the file into GetAppConfig() with the actions; "Fatal Error" / "Error reading Config.ini
// file" through fatalMessage and the error when it cannot be read: it cannot be opened or read
// (a folder), or it is no text (a zero byte: "INVALIDFORMAT"). The lines the INI reader passes
// over or cuts (see CheckConfigText) go to the warning action, and the file is read all the same.
ErrName ReadConfig(const char* fileName, const TConfigActions& actions);
// The problems of a configuration file's text, one line of words each, at most `limit` of them
// and then how many more: lines that are neither a section, a key with "=", a comment nor
// blank; keys before the first section; values longer than the 255 characters kept.
std::vector<std::string> CheckConfigText(const std::string& text, size_t limit = 5);
// The values of an INI object already read, into `out`, in ReadConfig's order (no actions).
void ReadConfigValues(const CHashIni& ini, TZRAppConfig* out);

// The program's actions: MountAssets, the "mount" section, the log file inside the run's log
// folder, the global profiler, the system message box; the play area through the hook the
// application installs.
TConfigActions ProgramConfigActions(void (*resetPlayArea)());

// One frame of the slow-frame trigger at the millisecond clock value `nowMs`; the profiler is
// started and stopped through the functions (null: the global profiler's).
void FrameTimeTrigger(uint32_t nowMs, void (*start)() = nullptr, void (*stop)() = nullptr);

// For "zrdev config show": every key the program reads from Config.ini with its effective value,
// whether the file sets it and whether the value is the key's default.
struct TConfigLine {
    std::string section, key, value;
    bool set = false;
    bool isDefault = false;
};
std::vector<TConfigLine> DescribeConfig(const CHashIni& ini);
