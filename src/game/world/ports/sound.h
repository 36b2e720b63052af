// sound.h -- the sound as the simulation reaches it: sounds started at map points, and the
// decoration types that the ambient sounds follow.
//
// Sounds are local: what plays never feeds back into the game. The null sound plays nothing and
// marks nothing.
#pragma once

#include <cstdint>
#include <string>

// The texts of one decoration type; null pointers for a type that is not loaded.
struct TDecorSoundNames {
    const std::string* name;
    const std::string* group;
    const std::string* subgroup;
};

class IZRSound {
public:
    virtual ~IZRSound() = default;
    // Creates and starts the sound entity `name` at the map point; false when it cannot.
    virtual bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y,
                             uint32_t flags, int32_t volumePercent) {
        (void)name, (void)priority, (void)channelType, (void)x, (void)y, (void)flags, (void)volumePercent;
        return false;
    }
    // Whether a sound of the channel type plays (1: music); false without sound.
    virtual bool IsChannelPlaying(int32_t channelType) const {
        (void)channelType;
        return false;
    }
    // The decoration types 0..255 were loaded (the table lives until the next load).
    virtual void OnDecorTypesLoaded(const TDecorSoundNames (&types)[256]) { (void)types; }
};
