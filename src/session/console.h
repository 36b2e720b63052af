// console.h -- the on-screen console of the game: lines printed by developer functions.
// The drawing comes with the in-game interface; until then the lines are only kept.
#pragma once

#include <string>
#include <vector>

// Prints one line (cut at 1023 characters).
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The lines printed so far, oldest first (at most the last 256).
const std::vector<std::string>& ConsoleLines();
void ResetConsole();
