// game_sound.h -- the sound as the game reaches it (the world's sound port).
//
// Sounds at map points go to the sound manager (g_pSoundManager; none: nothing plays). The
// decoration types are marked for the terrain ambience each time they are loaded.
#pragma once

#include "game/world/ports/sound.h"

class CZRGameSound : public IZRSound {
public:
    bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y, uint32_t flags,
                     int32_t volumePercent) override;
    bool IsChannelPlaying(int32_t channelType) const override;
    void OnDecorTypesLoaded(const TDecorSoundNames (&types)[256]) override;
};

// The process's sound in the world's port, and out of it again.
void InstallGameSound();
void RemoveGameSound();
