// options.h -- the user's options ("zrSettings.ini" [Options]) and player profiles, as far as
// the program's start-up needs them: the fourteen option values with their defaults, the list
// of offered resolutions ("data/zrConst.ini" [Resolutions] "Res%d_x", "Res%d_y" from 1 up) and
// the chosen one (player profiles: player_profile.h). The options dialog is not built yet.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CHashIni;

enum : int {
    kOptReverseSpeakers, kOptNoObjectAnimations, kOptNoWaterAnimation, kOptMusic, kOptSoundFX, kOptNatureSounds,
    kOptSpeech, kOptConversations, kOptGameSpeed, kOptScrollSpeed, kOptSoundVolume, kOptMusicVolume, kOptSpeechVolume,
    kOptResolution, kOptionCount
};

struct TZROptions {
    int32_t values[kOptionCount] = {0, 0, 0, 1, 1, 1, 1, 1, 14, 50, 50, 50, 50, -1};
};

// The program's option table.
TZROptions& GetOptions();
// Reads section "Options" of the file into the table; only when it has "ReverseSpeakers" are
// the keys read (a missing key keeps its value). Nothing when the file cannot be read.
void ReadOptionsSettings(TZROptions* options, const char* fileName = "zrSettings.ini");
// The offered resolutions from the constants (null: none).
std::vector<std::pair<int32_t, int32_t>> LoadResolutions(const CHashIni* constants);
// The chosen resolution of the options among the offered ones; width -1 when none is chosen or
// the index is outside the list.
void GetOptionsResolution(const TZROptions& options, const CHashIni* constants, int32_t* width, int32_t* height);
