/*
 * Keeps one sound manager and one terrain ambience for the program and drives both from a regular
 * poll. Polling delivers finished sounds, keeps the front end's music going and then matches the
 * ambience to the current game and map view. Until StartProgramSound has run, a poll does nothing.
 */
#include "sound/program_sound.h"

#include "game/objects/seasons.h"
#include "session/basic_game.h"
#include "sound/sound_manager.h"
#include "sound/terrain_ambience.h"
#include "view/map_view.h"

#include <algorithm>
#include <memory>

const char kProgramMusic[] = "music/music10.ogg";

namespace program_sound_detail {

std::unique_ptr<CZRSoundManager> g_Manager;
std::unique_ptr<CZRTerrainAmbience> g_Ambience;
// Compared by address only, to notice that the game was replaced.
const CZRBasicGame* g_AmbienceGame = nullptr;
bool g_AmbienceStarted = false;
// Keeps a failed start of the music from being retried on every poll; StartProgramSound clears it.
bool g_MusicFailed = false;
int g_Holds = 0;

// Needs g_Manager, which the poll has checked. When one game directly replaces another, the old
// ambience is dropped and a new one made in the same call.
void FollowGame(bool editorMode) {
    CZRBasicGame* game = GetCurrentGame();
    if (g_Ambience && game != g_AmbienceGame) {
        g_Ambience.reset();
        g_AmbienceGame = nullptr;
    }
    if (game && !g_Ambience) {
        g_Ambience = std::make_unique<CZRTerrainAmbience>(g_Manager.get());
        g_Ambience->SetSeason(GetSeasonName(GetGameSeason()));
        // The game of the moment: a sound that ends after its game was replaced (a loaded game)
        // reaches this ambience before the next poll drops it.
        g_Ambience->SetRandomSource([]() -> CLcgRandom* {
            CZRBasicGame* current = GetCurrentGame();
            return current ? &current->NormalRandom() : nullptr;
        });
        g_AmbienceGame = game;
        g_AmbienceStarted = false;
    }
    const CZRView* view = GetMapView();
    if (!view) return;
    g_Manager->RecalcVolumeAndPan();
    if (!g_Ambience) return;
    const TRect& r = view->GetVisibleRect();
    // The flag stays false in the editor, so a later poll outside it still starts the ambience.
    if (!g_AmbienceStarted && !editorMode) {
        g_AmbienceStarted = true;
        g_Ambience->Start(r.left, r.top);
    }
    g_Ambience->Update(r.left, r.top);
}

}  // namespace program_sound_detail

using namespace program_sound_detail;

void StartProgramSound() {
    StopProgramSound();
    g_Manager = std::make_unique<CZRSoundManager>();
    g_MusicFailed = false;
}

void StopProgramSound() {
    // The ambience was built with the manager's raw pointer, so it goes first.
    g_Ambience.reset();
    g_AmbienceGame = nullptr;
    g_Manager.reset();
}

void PollProgramSound(bool editorMode) {
    if (!g_Manager || !g_Manager->IsSoundOn()) return;
    g_Manager->DeliverNotifications();
    if (g_Holds > 0) return;
    // The front end's music; a game plays its own (the game's music player).
    if (!GetCurrentGame() && g_Manager->IsMusicOn() && !g_MusicFailed && g_Manager->CountPlaying(kSoundMusic) == 0)
        g_MusicFailed = g_Manager->CreateSound(kProgramMusic, 500, kSoundMusic, -1, -1, 0, 100) != nullptr;
    FollowGame(editorMode);
}

// Clamped at zero: a surplus release must not cancel the next hold.
void HoldProgramSound(bool hold) { g_Holds = std::max(0, g_Holds + (hold ? 1 : -1)); }
