// sound_manager.h -- what game objects ask of the sound: start a sound at a map point.
//
// The sound subsystem installs the real manager; until then sounds are only counted away.
#pragma once

#include <cstdint>

class CZRSoundManager {
public:
    virtual ~CZRSoundManager() = default;
    // Creates and starts the sound entity `name` at the map point; false when it cannot.
    virtual bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y,
                             uint32_t flags, int32_t volumePercent) = 0;
};

// The game's sound manager, or null while there is none; the caller keeps ownership.
CZRSoundManager* GetSoundManager();
void SetSoundManager(CZRSoundManager* manager);
