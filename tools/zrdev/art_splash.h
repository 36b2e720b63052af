// art_splash.h -- the splash step of zrdev art make: the pictures of "data/splash.ini"'s
// sequences, drawn here from integer arithmetic alone (the same bytes on every machine):
// "assets/splash/title.bmp", a dawn over hills with a walled keep, and
// "assets/splash/farewell.bmp", the same land by night under stars. 16-bit, 320 x 240.
#pragma once

#include <filesystem>

// Writes the pictures that differ (or, with `check`, only counts them, naming each). Answers 0,
// or the exit code after reporting a picture that cannot be made; *differ gets the count.
int MakeArtSplash(const std::filesystem::path& root, bool check, int* differ);
