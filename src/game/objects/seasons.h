// seasons.h -- season numbers, their names and the "%season%" placeholder of file paths.
//
// Seasons: 0 none (invalid), 1 spring, 2 autumn, 3 winter; there is no summer. Paths name
// seasonal files with "%season%" (any case), replaced by the season's name.
//
// The running game's season is kept here (the game sets it from its settings). Settings and
// saved games are outside data: their readers pass the number through CheckSeasonNumber, so
// nothing past the name table is ever looked up.
#pragma once

#include "engine/core/errors.h"

enum : int { kSeasonNone = 0, kSeasonSpring = 1, kSeasonAutumn = 2, kSeasonWinter = 3 };

// The path with every "%season%" replaced by the season's name, allocated from the memory
// manager (the caller frees it there). Null for a null path; null with the message "Invalid
// Season Used in TranslateSeason" for season 0 or any number outside 1..3.
char* TranslateSeason(const char* path, int season);
// "invalid", "spring", "autumn", "winter" for 0..3; "invalid" for any other number.
const char* GetSeasonName(int season);
// 1, 2 or 3 when the text begins with "spr", "aut" or "win" (any case), otherwise 0.
int ParseSeasonName(const char* text);

// Null for 1..3; "INVALIDFORMAT" for any other number read from settings or a saved game.
ErrName CheckSeasonNumber(int season);

// The current game's season, 0 until the game sets one.
int GetGameSeason();
// Refuses numbers outside 1..3 with "BADPARAMS" and keeps the current season.
ErrName SetGameSeason(int season);
// Back to 0; for tests and the end of a game.
void ResetGameSeason();
