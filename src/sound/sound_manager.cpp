#include "sound/sound_manager.h"

namespace {
CZRSoundManager* g_Manager = nullptr;
}  // namespace

CZRSoundManager* GetSoundManager() { return g_Manager; }
void SetSoundManager(CZRSoundManager* manager) { g_Manager = manager; }
