// experience.h -- the experience table, the conversions between experience and level, and the
// GamePlay constants of units.
//
// The table holds 1002 thresholds T[0] .. T[1001]: T[L] is the experience a unit needs for level
// L; T[0] = T[1] = 0. It is built from "ExpA", "ExpB" and "ExpT" when a game is initialised and
// is the same for every game that uses the same constants; until it is built, the default
// constants (100, 180, 10) give it. Levels run from 0 (negative experience) to 1000.
//
// Every read of the table goes through ExperienceForLevel, which keeps the index inside
// 0 .. 1001: levels come from map files, scripts and item bonuses, and none of them may read
// outside the table.
//
// All sums are made in 64 bits on the undivided values and each threshold is brought back to
// 32 bits, so odd constants give odd tables but never undefined arithmetic.
#pragma once

#include <cstdint>

constexpr int32_t kExpTableSize = 1002;
constexpr int32_t kMaxLevel = 1000;

// Builds the table from "ExpA", "ExpB" and "ExpT" of the section "GamePlay" of
// "data/zrConst.ini" (100, 180 and 10 for missing keys or a missing file).
void BuildExperienceTable();
// Builds the table from the three constants.
void BuildExperienceTable(int32_t expA, int32_t expB, int32_t expT);

// T[level], the index clamped to 0 .. 1001.
int32_t ExperienceForLevel(int32_t level);
// 0 for negative experience, 1 for 0, else the highest level up to 1000 whose threshold the
// experience reaches.
int32_t LevelFromExperience(int32_t experience);
// The level moved step by step from `level` toward the experience `now` (up when it grew, down
// when it fell); unchanged when the experience did not change.
int32_t LevelAfterExperienceChange(int32_t before, int32_t level, int32_t now);

// The GamePlay constants that units read, once, when the first unit of a game is made.
struct TUnitConstants {
    // The band of levels within which training damage spreads its experience. The built-in -1
    // means "not set"; a band below 1 gives no experience from training (see GainExperience).
    int32_t MaxTrain1Level = -1;
    int32_t LevelExpDivider = 8;
    int32_t HealthPerLevel = 5;
    int32_t HeroHealthPerLevel = 20;
};

// Reads the four keys of section "GamePlay" of the file; missing keys keep the built-in values.
TUnitConstants LoadUnitConstants(const char* path);
// The constants read from "data/zrConst.ini" at the first call of the game and kept.
const TUnitConstants& GetUnitConstants();
// Replaces the kept constants (tests), or forgets them so that the next unit reads the file.
void SetUnitConstants(const TUnitConstants& constants);
void ResetUnitConstants();
