// art_bars.h -- the interface bars' step of zrdev art make: the command buttons of both races
// ("gameres/cmdbar/" and "gameres/cmdbarRome/", one 40 x 40 cell per state: normal, lit,
// disabled), the health gradient, the thumbnail backs, the scrolling strips along the upper bar
// and the class icons the thumbnail shows ("gameres/icons/"). Drawn from integer arithmetic
// alone, so every machine writes the same bytes. 16-bit pictures.
#pragma once

#include <filesystem>

// Writes the pictures that differ (or, with `check`, only counts them, naming each). Answers 0,
// or the exit code after reporting a picture that cannot be made; *differ gets the count.
int MakeArtBars(const std::filesystem::path& root, bool check, int* differ);
