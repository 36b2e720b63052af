// decor_sounds.h -- which decoration types the ambient sounds follow.
//
// The ambient sounds play near trees and bushes. After the decor types are loaded, each type
// whose name, group or subgroup contains "ree" or "ush" (trees, bushes) is marked; the rest are
// silent. The marks live for the process, like the type table they describe.
#pragma once

#include "game/world/ports/sound.h"

#include <cstdint>

// Marks the types 0..255 from their texts (null entries: unmarked) and answers how many are marked.
int ClassifyDecorSounds(const TDecorSoundNames (&types)[256]);
bool IsAmbientDecorType(uint32_t type);
