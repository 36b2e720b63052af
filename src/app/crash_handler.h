// crash_handler.h -- the program's crash handler: a fatal signal leaves a report file.
//
// Installed once at start-up. On a crash the handler writes the system and exception sections,
// with the scope trace as the context, and the last script lines executed into "zr.log" in the
// report folder, then adds the listing of the environment store when there is one; the process
// then ends with the signal. The symbol map is the program's own, "<program>.map" beside it.
#pragma once

// `reportFolder` null or empty: the current folder. Answers false when the signal handlers
// could not be installed or the paths do not fit.
bool InstallCrashHandler(const char* reportFolder);
// Moves the report to "zr.log" in another folder (null or empty: the current folder); false when
// the path does not fit (the report then goes nowhere).
bool SetCrashReportFolder(const char* reportFolder);
// The report file's path, set by the install.
const char* CrashReportPath();
