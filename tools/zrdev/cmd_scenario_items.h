// cmd_scenario_items.h -- the item types and notes files of a game, checked and printed for
// `zrdev scenario check`.
#pragma once

#include <string>

// Loads and prints the standard and custom item types; with `saveOut`, writes one registry back.
// Answers the number of problems (a broken file, a script that does not compile, a missing image).
int CheckScenarioItems(const char* saveOut);
// Reads a notes file as a list and prints it; `mapName` is the map the file belongs to (empty for
// the game's). Answers the number of problems (a broken file, a located note's missing icon).
int CheckScenarioNotes(const char* label, const char* path, const std::string& mapName);
