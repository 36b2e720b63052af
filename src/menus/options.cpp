#include "menus/options.h"

#include "engine/core/hash_ini.h"
#include "platform/user_folders.h"

#include <cstdio>
#include <cstring>

namespace options_detail {

const char* const kKeys[kOptionCount] = {"ReverseSpeakers", "NoObjectAnimations", "NoWaterAnimation", "Music",
                                         "SoundFX", "NatureSounds", "Speech", "Conversations", "GameSpeed",
                                         "ScrollSpeed", "SoundVolume", "MusicVolume", "SpeechVolume", "Resolution"};
TZROptions g_Options;
TZRPlayerProfile g_Profile;

std::string ProfilesFolder() {
    const std::string data = PlatformUserFolder(TUserFolder::DATA, "tarnquill");
    return data.empty() ? std::string("profiles") : data + "/profiles";
}

// A profile name becomes a folder name: nothing that leaves the profiles folder.
bool PlainName(const char* name) {
    if (!name || !*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 32) return false;
    }
    return true;
}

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

TZRPlayerProfile& GetCurrentProfile() { return options_detail::g_Profile; }

void OpenProfileByName(TZRPlayerProfile* out, const char* name) {
    using namespace options_detail;
    out->name = PlainName(name) ? name : "default";
    out->folder = ProfilesFolder() + "/" + out->name;
}

void OpenDefaultProfile(TZRPlayerProfile* out, const char* defaultName) {
    using namespace options_detail;
    CHashIni ini(32, 128);
    const std::string list = ProfilesFolder() + "/profiles.ini";
    const char* named = nullptr;
    if (!ini.Load(list.c_str())) named = ini.GetValue("profiles", "default");
    OpenProfileByName(out, named && *named ? named : defaultName);
}
