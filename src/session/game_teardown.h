// game_teardown.h -- set while the game is being left or torn down (end-game menu, shut-down),
// cleared when a game loop starts. Functions that create or cancel commands do nothing while it
// is set.
#pragma once

#include <cstdint>

uint32_t& GameTeardownFlag();
