#include "menus/options.h"

#include "engine/core/hash_ini.h"

#include <cstdio>
#include <cstring>

namespace options_detail {

const char* const kKeys[kOptionCount] = {"ReverseSpeakers", "NoObjectAnimations", "NoWaterAnimation", "Music",
                                         "SoundFX", "NatureSounds", "Speech", "Conversations", "GameSpeed",
                                         "ScrollSpeed", "SoundVolume", "MusicVolume", "SpeechVolume", "Resolution"};
TZROptions g_Options;

}  // namespace options_detail

TZROptions& GetOptions() { return options_detail::g_Options; }

void ReadOptionsSettings(TZROptions* options, const char* fileName) {
    CHashIni ini(32, 128);
    if (ini.Load(fileName) || !ini.GetValue("Options", "ReverseSpeakers")) return;
    for (int i = 0; i < kOptionCount; ++i) {
        int32_t v = options->values[i];
        if (!ini.GetInt("Options", options_detail::kKeys[i], &v)) options->values[i] = v;
    }
}

std::vector<std::pair<int32_t, int32_t>> LoadResolutions(const CHashIni* constants) {
    std::vector<std::pair<int32_t, int32_t>> list;
    if (!constants) return list;
    for (int i = 1;; ++i) {
        char kx[24], ky[24];
        std::snprintf(kx, sizeof kx, "Res%d_x", i);
        std::snprintf(ky, sizeof ky, "Res%d_y", i);
        int32_t w = 0, h = 0;
        if (constants->GetInt("Resolutions", kx, &w)) break;
        constants->GetInt("Resolutions", ky, &h);
        list.emplace_back(w, h);
    }
    return list;
}

void GetOptionsResolution(const TZROptions& options, const CHashIni* constants, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    const int32_t index = options.values[kOptResolution];
    const auto list = LoadResolutions(constants);
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    *width = list[static_cast<size_t>(index)].first;
    *height = list[static_cast<size_t>(index)].second;
}
