// multi_game_desc.h -- the description of a skirmish or multiplayer game before it starts: map or
// random-map template, victory condition, resources, switches and the per-slot choices. It
// travels to every peer inside the session record, so its byte form is fixed: exactly 240 bytes,
// little-endian, written and read field by field; each text field is cut to its width and always
// ends in a NUL.
//
// The check value sums the numeric settings, shifts them up 16 bits and adds the program's build
// number: two computers agree on a description only with the same build and the same sums (the
// texts are not summed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kGameDescSize = 240;
constexpr int kGameDescSlots = 8;
constexpr size_t kGameDescVictoryMax = 31;  // text widths less the terminator
constexpr size_t kGameDescOptionMax = 15;
constexpr size_t kGameDescMapPathMax = 91;
constexpr uint32_t kGameDescBuild = 65545;  // 1.9: the build value saved with games
constexpr const char kMapDefaultVictory[] = "Map Default";
constexpr const char kDefaultVictory[] = "1 Elimination";
constexpr const char kDefaultTemplate[] = "data/RandomMap/Continent.rm.xml";

// Slot kinds.
enum : uint8_t {
    kSlotKindHumanOnly = 0,
    kSlotKindNobody = 1,
    kSlotKindAny = 2,
};

struct TZRMultiGameDesc {
    uint32_t check = 0;
    int32_t nobonus = 0, nofogofwar = 0, noexploration = 0, sharedcontrol = 0, sharedsupport = 0;
    int32_t randommap = 0;
    uint8_t slotorder[kGameDescSlots] = {};
    uint8_t slotrace[kGameDescSlots] = {};
    uint8_t slotkind[kGameDescSlots] = {};
    uint32_t switches = 0;  // bits 1..8 switch features off
    uint32_t seed = 0;
    int32_t mapsize = 0;  // random map: size index 0..2; custom map: 8192, 16384 or 32768
    int32_t startinggold = 0, population = 0;
    uint16_t maxplayers = 0;
    // The host's own switches for its guests (kGameDescCarriesAI, kGameDescAIOn); 0 in a
    // description that carries none, such as a skirmish's.
    uint16_t hostswitches = 0;
    uint8_t aidifficulty[kGameDescSlots] = {};
    uint8_t aiprofile[kGameDescSlots] = {};
    int32_t gamespeed = 0;
    std::string victory;  // at most 31 bytes
    std::string option;   // at most 15 bytes
    std::string mappath;  // at most 91 bytes
    int32_t season = 0;

    bool operator==(const TZRMultiGameDesc&) const = default;
};

// Bits of `hostswitches`: the host's switch of the computer players ("AIEnabled" of its
// "Config.ini") is carried, and its value.
constexpr uint16_t kGameDescCarriesAI = 1;
constexpr uint16_t kGameDescAIOn = 2;
// Puts the host's switch of the computer players into the description.
void CarryHostAISwitch(TZRMultiGameDesc* desc, bool enabled);
// The switch a description carries: 0 or 1; -1 when it carries none.
int32_t CarriedAISwitch(const TZRMultiGameDesc& desc);

// The 240 bytes; texts longer than their field are cut.
void GameDescToBytes(const TZRMultiGameDesc& desc, uint8_t out[kGameDescSize]);
// From exactly 240 bytes (false for any other size); each text ends at its first NUL or its
// field's last byte.
bool GameDescFromBytes(const uint8_t* data, size_t size, TZRMultiGameDesc* out);

uint32_t ComputeGameDescCheck(const TZRMultiGameDesc& desc);
// The neutral state: slot order 0..7, map size 2, everything else zero or empty.
void InitGameDesc(TZRMultiGameDesc* desc);
// The built-in defaults over the description (its slot order and races stay), seeded from the
// millisecond clock, with the check value.
void SetDefaultGameDesc(TZRMultiGameDesc* desc, uint32_t milliseconds);
// The seed the set-up menus take from the millisecond clock.
inline uint32_t GameDescSeed(uint32_t milliseconds) { return milliseconds * 0x87654321u; }

// The names of the population value (population / 50: 1 Low, 2 Normal, 3 High, else the number),
// of a map size, and the speed name of a speed value (-1: "Variable") by the [GamePlay] speeds.
std::string PopulationName(int32_t population);
const char* GameDescSizeName(const TZRMultiGameDesc& desc);
const char* GameSpeedName(int32_t speed);
// The description's text for the set-up menu, one line each, labels translated. Empty for a
// custom map whose settings cannot be made.
std::string FormatGameDescText(const TZRMultiGameDesc& desc);

// The [GamePlay] values of the settings tables: "LowPop", "NormalPop", "HighPop" and "SlowSpeed",
// "NormalSpeed", "FastSpeed", "FastestSpeed" of "data/zrConst.ini", read once (a missing key
// keeps the value of the key before it; the first defaults to 50 and 500).
struct TGamePlayValues {
    int32_t population[3] = {50, 100, 150};
    int32_t speed[4] = {500, 1000, 1500, 2000};
};
const TGamePlayValues& GetGamePlayValues();
void ResetGamePlayValues();
