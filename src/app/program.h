// program.h -- the program around the game: the ports of the layers above the session that the
// world gets before the game module starts (the network's command classes, with which the
// module's command registry reads and frames commands), then the game program itself
// (StartGameProgram, session/headless_game.h). StopProgram undoes both, also after a failure.
#pragma once

#include "engine/core/errors.h"

ErrName StartProgram();
void StopProgram();

// The same for the program itself, whose start-up has read the configuration and started the
// services below the game module already: the command classes and the game module with the
// script compiler's statistics file (null or empty: none). StopProgramModule undoes both, also
// after a failure; the services stay.
ErrName StartProgramModule(const char* compileStatsPath);
void StopProgramModule();
