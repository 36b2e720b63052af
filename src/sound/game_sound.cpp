#include "sound/game_sound.h"

#include "game/world/world.h"
#include "sound/decor_sounds.h"

namespace {
CZRGameSound& Sound() {
    static CZRGameSound s_Sound;
    return s_Sound;
}
}  // namespace

void CZRGameSound::OnDecorTypesLoaded(const TDecorSoundNames (&types)[256]) { ClassifyDecorSounds(types); }

void InstallGameSound() { GetWorld().Ports().sound.Install(&Sound()); }
void RemoveGameSound() { GetWorld().Ports().sound.Remove(&Sound()); }
