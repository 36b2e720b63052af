// game_constants.h -- the judge of the game constants ("data/zrConst.ini").
//
// Many parts of the game read their constants from the file as they need them, each falling back
// to its own default when a key is missing. This check reads the file once, as a whole, the way
// those readers will, and says every value that they cannot take as written on one line of its
// own (engine/files/content_report.h):
// - a number that is no whole number within 32 bits ("abc", "1e3", "99999999999") is read only
//   as far as it goes: a warning;
// - the game speed ([ZRTIME] GameSpeed, [GamePlay] NormalSpeed) has a range, 1 to 100000: a value
//   outside it is refused (an error). The clock cannot start without GameSpeed, so the game does
//   not start; NormalSpeed falls back to its default;
// - a value outside what the key can mean (an interval below 1 ms, a percentage outside 0 to 100,
//   a count below 0, another game speed outside its range) is used as written: a warning.
// Keys the table does not know are not judged: scripts read constants of their own by name.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>
#include <vector>

extern const char kGameConstantsFile[];  // "data/zrConst.ini"

// Reads and judges the file. Answers "INVALIDFORMAT" (with a failure note naming the key) when a
// value the game cannot start without is refused, "Unknown error" when GameSpeed is missing; a missing file answers nothing here (the clock
// says that in its own words).
ErrName CheckGameConstants(const char* file = kGameConstantsFile);

// One row of the table, for the documentation.
struct TGameConstantRule {
    const char* section;
    const char* key;  // a trailing "*" stands for any ending (numbered keys)
    int32_t lowest;
    int32_t highest;
    bool refused;  // out of range: refused (an error), not only warned about
    bool text;     // a text, not a number
    const char* meaning;
};
const std::vector<TGameConstantRule>& GameConstantRules();
