// program.h -- the program around the game: the ports of the layers above the session that the
// world gets before the game module starts (the network's command classes, with which the
// module's command registry reads and frames commands), then the game program itself
// (StartGameProgram, session/headless_game.h). StopProgram undoes both, also after a failure.
#pragma once

#include "engine/core/errors.h"

ErrName StartProgram();
void StopProgram();
