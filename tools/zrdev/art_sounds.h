// art_sounds.h -- the sound step of zrdev art make: every sound description DIR/sound/src/*.txt
// (in name order) made into the file its "out=" names below DIR.
#pragma once

#include <filesystem>

// Writes the sounds that differ (or, with `check`, only counts them, naming each). Answers 0, or
// the exit code after reporting a description that cannot be made; *differ gets the count.
int MakeArtSounds(const std::filesystem::path& root, bool check, int* differ);
