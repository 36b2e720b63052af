// crash_handler.h -- the program's crash handler: a fatal signal leaves a report file.
//
// Installed once at start-up. On a crash the handler writes the system and exception sections,
// with the scope trace as the context, into "zr.log" in the report folder, and the process then
// ends with the signal. The symbol map is the program's own, "<program>.map" beside it.
#pragma once

// `reportFolder` null or empty: the current folder. Answers false when the signal handlers
// could not be installed or the paths do not fit.
bool InstallCrashHandler(const char* reportFolder);
// The report file's path, set by the install.
const char* CrashReportPath();
