// options.h -- the user's options ("zrSettings.ini" [Options]): the fourteen option values with
// their defaults, the list of offered resolutions ("data/zrConst.ini" [Resolutions] "Res%d_x",
// "Res%d_y" from 1 up) and the chosen one, the game speed scale, and handing the sound options
// to the sound manager. The dialog that edits them: options_dialog.h.
//
// The options are read from and written to the menu frame's user settings while a frame exists
// (the frame saves them when it goes), otherwise straight from and to "zrSettings.ini".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CHashIni;
class CZRSoundManager;

enum : int {
    kOptReverseSpeakers, kOptNoObjectAnimations, kOptNoWaterAnimation, kOptMusic, kOptSoundFX, kOptNatureSounds,
    kOptSpeech, kOptConversations, kOptGameSpeed, kOptScrollSpeed, kOptSoundVolume, kOptMusicVolume, kOptSpeechVolume,
    kOptResolution, kOptionCount
};

struct TZROptions {
    int32_t values[kOptionCount] = {0, 0, 0, 1, 1, 1, 1, 1, 14, 50, 50, 50, 50, -1};
    bool operator==(const TZROptions& other) const;
    bool operator!=(const TZROptions& other) const { return !(*this == other); }
};

constexpr char kOptionsSection[] = "Options";
constexpr char kOptionsConstantsFile[] = "data/zrConst.ini";
// The key of each option in section "Options", in table order.
const char* OptionKey(int index);

// The program's option table.
TZROptions& GetOptions();
// Reads section "Options" into the table; only when it has "ReverseSpeakers" are the keys read
// (a missing key keeps its value). The menu frame's settings when a frame exists, else the file;
// nothing when the file cannot be read.
void ReadOptionsSettings(TZROptions* options, const char* fileName = "zrSettings.ini");
// Sets the fourteen keys; without a frame the file is written at once. The file's error name.
const char* WriteOptionsSettings(const TZROptions& options, const char* fileName = "zrSettings.ini");

// The offered resolutions from the constants (null: none).
std::vector<std::pair<int32_t, int32_t>> LoadResolutions(const CHashIni* constants);
// The program's list, read from "data/zrConst.ini" the first time it is asked for; true when it
// holds a pair. ResetResolutionList forgets it (tests, and a change of the data).
bool LoadResolutionList();
const std::vector<std::pair<int32_t, int32_t>>& GetResolutionList();
void ResetResolutionList();
// The chosen resolution of the options among the offered ones; width -1 when none is chosen or
// the index is outside the list.
void GetOptionsResolution(const TZROptions& options, const CHashIni* constants, int32_t* width, int32_t* height);
// The same against the program's list and table.
void GetChosenResolution(int32_t* width, int32_t* height);

// The game speed scale: a tick parameter (held to 700..3000) as an option value, and back.
int32_t GameSpeedToOption(int32_t tickParameter);
int32_t OptionToGameSpeed(int32_t value);
void SetGameSpeedOption(TZROptions* options, int32_t tickParameter);
// Whether the option value stands for the tick parameter: within one step of the scale.
bool GameSpeedOptionNames(int32_t value, int32_t tickParameter);
// The speed a new game starts at from the program's option table: the normal speed when the
// chosen value stands for it, else the chosen value's speed (the game's start-speed hook).
int32_t ChosenStartSpeed(int32_t normalSpeed);

// How the options reach the display: the current mode (width, height, colour depth code; 3 is
// 16-bit colour) and the switch to a size (false: not switched). The program installs them;
// without them there is no mode and nothing switches.
struct TZRDisplayHooks {
    bool (*currentMode)(int32_t* width, int32_t* height, int32_t* depth) = nullptr;
    bool (*switchMode)(int32_t width, int32_t height) = nullptr;
};
void SetDisplayHooks(const TZRDisplayHooks& hooks);
// Whether ApplyResolution switched the display since the flag was last cleared.
bool DisplayChanged();
void ClearDisplayChanged();

// Reads the options into the program's table, forgets a resolution index outside the list and
// takes the resolution from the current display mode when it is a listed one in 16-bit colour.
// The game speed stays as stored: it is the choice for the next game.
void RefreshOptionsFromSystem();
// Switches the display to the listed resolution (-1 or outside the list: nothing) when the
// current mode differs from it.
void ApplyResolution(int32_t index);
// Hands the switches, volumes and the speakers' side to the sound manager (null: the program's;
// nothing without one), then recalculates every playing channel.
void ApplySoundOptions(const TZROptions& options, CZRSoundManager* manager = nullptr);
