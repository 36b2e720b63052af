// program_end.h -- the program asked to end: by SIGINT or SIGTERM, or by a lost display.
//
// A signal only sets a flag (all a handler may safely do); the window system's pump reads it and
// answers "quit" from then on, so the game, the menus and every dialog waiting for an answer
// unwind as they do when the window is closed. A second signal while the program is still
// unwinding ends it at once. A lost connection to the display cannot be unwound (every call on
// the window would fail again): it ends the program at once with one line on stderr.
#pragma once

// Installs the SIGINT and SIGTERM handlers; RemoveEndSignals puts the defaults back.
void InstallEndSignals();
void RemoveEndSignals();
// Sets the flag, as a signal does.
void RequestProgramEnd();
bool ProgramEnding();
void ResetProgramEndForTests();

// Ends the process at once with status 1 after saying `what` on stderr; no exit handler runs
// (they would reach the display again). Safe in a signal handler and in the display's error hook.
[[noreturn]] void EndProgramNow(const char* what);
