// game_sound.h -- the sound as the game reaches it (the world's sound port).
//
// The decoration types are classified for the ambient sounds each time they are loaded
// (decor_sounds.h). The game's sounds at map points need the mixer and the sound entities, which
// are still to come: until then they are not started.
#pragma once

#include "game/world/ports/sound.h"

class CZRGameSound : public IZRSound {
public:
    void OnDecorTypesLoaded(const TDecorSoundNames (&types)[256]) override;
};

// The process's sound in the world's port, and out of it again.
void InstallGameSound();
void RemoveGameSound();
