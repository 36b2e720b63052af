// edit_game.h -- the editor's game, as far as it writes the files of the map it saves.
//
// For now that is the environment store: the map's initial store goes alone into
// "CurrentGame/env.42", which a new game started from the map loads.
#pragma once

#include "engine/core/errors.h"

class CZREditGame {
public:
    // Writes the environment store (an empty one when the game has none) with a save stream;
    // the stream's error or null.
    ErrName SaveGameFiles();
};
