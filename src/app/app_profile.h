// app_profile.h -- the program's profiler at start-up and shut-down.
//
// The profiler exists for the whole run; the switch "Start" of section "profile" of
// "Config.ini" decides whether it runs from the start, and at shut-down its report goes to the
// file named by "File" of that section (no file when the key is absent or empty).
#pragma once

#include "engine/core/errors.h"

#include <string>

// The section "profile" of "Config.ini", read by whoever reads the configuration.
struct TProfileSettings {
    bool start = false;  // key "Start"
    std::string file;    // key "File"
};

// Creates the global profiler and starts it when the settings say so.
void StartUpProfiler(const TProfileSettings& settings);
// Writes the report to the settings' file (when one is named) and destroys the profiler;
// answers the error name of the write.
ErrName ShutDownProfiler(const TProfileSettings& settings);
