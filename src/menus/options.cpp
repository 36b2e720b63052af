/*
 * Loads, stores and applies the user's options: a set of whole numbers held in one global, read
 * from and written to the menu frame's settings or, without them, an ini file.
 * RefreshOptionsFromSystem brings the stored values in line with the listed resolutions and the
 * current display mode; ApplyResolution and ApplySoundOptions carry choices to the display and the
 * sound manager. The resolution option is an index into a list cached from the constants file, and
 * display access goes through hooks that may be unset.
 */
#include "menus/options.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "menus/menu_frame.h"
#include "session/basic_game.h"
#include "sound/sound_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace options_detail {

// Indexed by the option numbers, so the order here must match them; reading, writing and OptionKey
// rely on it.
const char* const kKeys[kOptionCount] = {"ReverseSpeakers", "NoObjectAnimations", "NoWaterAnimation", "Music",
                                         "SoundFX", "NatureSounds", "Speech", "Conversations", "GameSpeed",
                                         "ScrollSpeed", "SoundVolume", "MusicVolume", "SpeechVolume", "Resolution"};
TZROptions g_Options;
std::vector<std::pair<int32_t, int32_t>> g_Resolutions;
bool g_ResolutionsLoaded = false;
TZRDisplayHooks g_Display;
bool g_DisplayChanged = false;

constexpr int32_t kMinTickParameter = 700, kMaxTickParameter = 3000;
constexpr int32_t kDepth16 = 3;

void ReadOptionsFrom(const CHashIni& ini, TZROptions* options) {
    // This key marks the section as present: without it no option is read, even if others are
    // there.
    if (!ini.GetValue(kOptionsSection, kKeys[kOptReverseSpeakers])) return;
    for (int i = 0; i < kOptionCount; ++i) {
        int32_t v = options->values[i];
        if (!ini.GetInt(kOptionsSection, kKeys[i], &v)) options->values[i] = v;
    }
}

void WriteOptionsTo(CHashIni& ini, const TZROptions& options) {
    for (int i = 0; i < kOptionCount; ++i) ini.SetInt(kOptionsSection, kKeys[i], options.values[i]);
}

CHashIni* FrameSettings() {
    CZRUIMenuFrame* frame = GetMenuFrame();
    return frame ? frame->UserSettings() : nullptr;
}

}  // namespace options_detail

using namespace options_detail;

bool TZROptions::operator==(const TZROptions& other) const {
    return std::equal(std::begin(values), std::end(values), std::begin(other.values));
}

const char* OptionKey(int index) { return index >= 0 && index < kOptionCount ? kKeys[index] : ""; }

TZROptions& GetOptions() { return g_Options; }

void ReadOptionsSettings(TZROptions* options, const char* fileName) {
    if (CHashIni* settings = FrameSettings()) {
        ReadOptionsFrom(*settings, options);
        return;
    }
    CHashIni ini(32, 128);
    if (ini.Load(fileName)) return;
    ReadOptionsFrom(ini, options);
}

const char* WriteOptionsSettings(const TZROptions& options, const char* fileName) {
    // With a frame the values go into its settings and no file is written here; null then means
    // just that they were handed over.
    if (CHashIni* settings = FrameSettings()) {
        WriteOptionsTo(*settings, options);
        return nullptr;
    }
    CHashIni ini(32, 128);
    // Loaded first so that the file's other sections and keys are written back with the options.
    ini.Load(fileName);  // a missing file starts empty
    WriteOptionsTo(ini, options);
    ErrName err = ini.SaveReplacing(fileName);
    if (err) LogMessage("%s: the options cannot be written (%s)", fileName, err);
    return err;
}

std::vector<std::pair<int32_t, int32_t>> LoadResolutions(const CHashIni* constants) {
    std::vector<std::pair<int32_t, int32_t>> list;
    if (!constants) return list;
    for (int i = 1;; ++i) {
        char kx[24], ky[24];
        std::snprintf(kx, sizeof kx, "Res%d_x", i);
        std::snprintf(ky, sizeof ky, "Res%d_y", i);
        int32_t w = 0, h = 0;
        // The first missing width ends the list, so the numbers must run without a gap: Res1, Res2
        // and Res4 give two entries. Index 0 is Res1.
        if (constants->GetInt("Resolutions", kx, &w)) break;
        constants->GetInt("Resolutions", ky, &h);
        // Kept as the 16-bit values a display mode has.
        list.emplace_back(static_cast<int16_t>(w), static_cast<int16_t>(h));
    }
    return list;
}

bool LoadResolutionList() {
    if (!g_ResolutionsLoaded) {
        // Set before the load, so a file that fails is not tried and logged again until
        // ResetResolutionList.
        g_ResolutionsLoaded = true;
        CHashIni constants(32, 128);
        if (ErrName err = constants.Load(kOptionsConstantsFile))
            LogMessage("Can't open game Config file: %s (%s)", kOptionsConstantsFile, err);
        else
            g_Resolutions = LoadResolutions(&constants);
    }
    return !g_Resolutions.empty();
}

const std::vector<std::pair<int32_t, int32_t>>& GetResolutionList() {
    LoadResolutionList();
    return g_Resolutions;
}

void ResetResolutionList() {
    g_Resolutions.clear();
    g_ResolutionsLoaded = false;
}

void GetOptionsResolution(const TZROptions& options, const CHashIni* constants, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    const int32_t index = options.values[kOptResolution];
    const auto list = LoadResolutions(constants);
    // Covers -1, no resolution chosen, as well as an index past the list; both leave -1 by -1.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    *width = list[static_cast<size_t>(index)].first;
    *height = list[static_cast<size_t>(index)].second;
}

void GetChosenResolution(int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    const auto& list = GetResolutionList();
    const int32_t index = g_Options.values[kOptResolution];
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    *width = list[static_cast<size_t>(index)].first;
    *height = list[static_cast<size_t>(index)].second;
}

// Maps 700..3000 to 0..99 by whole division: 1000 gives 30000 / 2301 = 13, and 3000 gives 230000 /
// 2301 = 99. Speeds outside are clamped first, so 500 gives 0.
int32_t GameSpeedToOption(int32_t tickParameter) {
    const int32_t s = std::clamp(tickParameter, kMinTickParameter, kMaxTickParameter);
    return (s * 100 - 70000) / 2301;
}

// Rounds down too, so a speed within the range can lose up to 23 on the way there and back: 1000
// becomes 13 and then 999, 3000 becomes 99 and then 2977.
int32_t OptionToGameSpeed(int32_t value) { return value * 2301 / 100 + 700; }

void SetGameSpeedOption(TZROptions* options, int32_t tickParameter) {
    options->values[kOptGameSpeed] = GameSpeedToOption(tickParameter);
}

bool GameSpeedOptionNames(int32_t value, int32_t tickParameter) {
    // One step of the slider is 23.01 speed units: every speed within it reads as the same value.
    constexpr int32_t kSpeedStep = 24;
    return std::abs(OptionToGameSpeed(value) - tickParameter) < kSpeedStep;
}

int32_t ChosenStartSpeed(int32_t normalSpeed) {
    const int32_t chosen = g_Options.values[kOptGameSpeed];
    // Keeps the exact normal speed when the slider stands for it; converting back would turn 1500
    // into 1482.
    return GameSpeedOptionNames(chosen, normalSpeed) ? normalSpeed : OptionToGameSpeed(chosen);
}

void SetDisplayHooks(const TZRDisplayHooks& hooks) { g_Display = hooks; }
bool DisplayChanged() { return g_DisplayChanged; }
void ClearDisplayChanged() { g_DisplayChanged = false; }

void RefreshOptionsFromSystem() {
    ReadOptionsSettings(&g_Options);
    const auto& list = GetResolutionList();
    int32_t& index = g_Options.values[kOptResolution];
    // A stored index that names no listed resolution means none is chosen.
    if (index < -1 || index >= static_cast<int32_t>(list.size())) index = -1;
    int32_t w = 0, h = 0, depth = 0;
    // The mode in use wins over the stored index, but when it is not listed or has another depth
    // the stored index stays.
    if (g_Display.currentMode && g_Display.currentMode(&w, &h, &depth) && depth == kDepth16) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].first == w && list[i].second == h) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
    }
    // The game speed stays the user's stored choice: the dialog shows the running game's speed
    // on its own (CZRUIOptions::Start), so that opening and cancelling it changes nothing.
}

void ApplyResolution(int32_t index) {
    const auto& list = GetResolutionList();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    const auto [w, h] = list[static_cast<size_t>(index)];
    int32_t cw = -1, ch = -1, depth = -1;
    const bool known = g_Display.currentMode && g_Display.currentMode(&cw, &ch, &depth);
    // Nothing to do when this mode is already set; when the current mode is not known, the switch
    // is tried anyway.
    if (known && cw == w && ch == h && depth == kDepth16) return;
    // Raised after a successful switch and kept until ClearDisplayChanged.
    if (g_Display.switchMode && g_Display.switchMode(w, h)) g_DisplayChanged = true;
}

void ApplySoundOptions(const TZROptions& options, CZRSoundManager* manager) {
    // A manager passed in goes before the global one; without either nothing is applied.
    CZRSoundManager* m = manager ? manager : g_pSoundManager;
    if (!m) return;
    const int32_t* v = options.values;
    auto set = [m](uint16_t type, int32_t enabled, int32_t volume) {
        m->SetTypeEnabled(type, enabled != 0);
        // Clamped before the cast, since -1 would become 65535 as a 16-bit value.
        m->SetTypeVolume(type, static_cast<uint16_t>(std::clamp(volume, 0, 100)));
    };
    set(kSoundMusic, v[kOptMusic], v[kOptMusicVolume]);
    // Nature sounds have their own switch but share the volume of the sound effects.
    for (uint16_t type : {kSoundAmbient, kSoundAmbient2}) set(type, v[kOptNatureSounds], v[kOptSoundVolume]);
    for (uint16_t type : {kSoundUnitOrder, kSoundUnitIdle}) set(type, v[kOptSpeech], v[kOptSpeechVolume]);
    for (uint16_t type : {kSoundUnitFight, kSoundUI, kSoundSelect}) set(type, v[kOptSoundFX], v[kOptSoundVolume]);
    m->SetReverseSpeakers(v[kOptReverseSpeakers] != 0);
    m->RecalcVolumeAndPan();
}
