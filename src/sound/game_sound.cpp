/*
 * Passes the game's sound calls on to the sound manager and, while there is none, answers that
 * nothing was started or is playing. A single object serves the whole process.
 */
#include "sound/game_sound.h"

#include "game/world/world.h"
#include "sound/sound_manager.h"
#include "sound/terrain_ambience.h"

namespace {
CZRGameSound& Sound() {
    static CZRGameSound s_Sound;
    return s_Sound;
}
}  // namespace

bool CZRGameSound::CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y,
                               uint32_t flags, int32_t volumePercent) {
    if (!g_pSoundManager) return false;
    // A null error name from the manager means success. The casts keep the low 16 bits, so a
    // priority of 65537 would arrive as 1.
    return g_pSoundManager->CreateSound(name, static_cast<uint16_t>(priority), static_cast<uint16_t>(channelType), x, y,
                                        flags, static_cast<uint16_t>(volumePercent)) == nullptr;
}

bool CZRGameSound::IsChannelPlaying(int32_t channelType) const {
    return g_pSoundManager && g_pSoundManager->CountPlaying(static_cast<uint16_t>(channelType)) > 0;
}

void CZRGameSound::OnDecorTypesLoaded(const TDecorSoundNames (&types)[256]) { BuildTreeTable(types); }

void InstallGameSound() { GetWorld().Ports().sound.Install(&Sound()); }
void RemoveGameSound() { GetWorld().Ports().sound.Remove(&Sound()); }
