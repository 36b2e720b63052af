// run_logs.h -- the run's log folder and the global log path.
//
// Every run gets a folder of its own in the user's log folder, named after its start time
// ("hh-mm-ss", local time); AppendLogFolderName adds further parts to the name ("-" between
// them). Files the run leaves there can also be copied into a global log folder that
// "Config.ini" names ([system] "GlobalLogPath"): the copy is that path, the run folder's name,
// "DEBUG" and the file's name, joined without separators (the path ends with its own).
//
// The name and the global path are kept in static storage, so the crash report reads them and
// copies files inside a signal handler.
#pragma once

#include <string>

// Appends "-" (when the name is not empty) and the text; a name that would pass 255 characters
// keeps what fits.
void AppendLogFolderName(const char* text);
const char* GetLogFolderName();
void ResetLogFolderName();

// Deletes the plain files of the user's log folder: every entry that is neither a folder nor
// read-only and whose name does not end in ".log.xml" (any case), in sorted order. The run
// folders of earlier runs and the profiler's XML reports stay. Called once at start-up, before
// the log opens. Answers how many files went.
int RemoveOldLogs(const std::string& logsFolder);

// "GlobalLogPath" (empty: no copies); a path that does not fit 4095 characters counts as empty.
void SetGlobalLogPath(const char* path);
const char* GetGlobalLogPath();
// Copies the file into the global log folder (see above); nothing without a global log path.
// Signal-safe. False when a copy was due and failed.
bool CopyToGlobalLogPath(const char* filePath);
