/*
 * Turns a game description into its fixed byte form and back, fills in defaults, sums up the check
 * value and words the settings for the set-up menu. One offset table drives both the writer and
 * the reader, which keeps their layouts the same. The defaults compute the check as their last
 * step; a later change to a summed setting needs a new check. Speed names depend on a table read
 * from an ini file at first use and kept until it is reset, without a lock.
 */
#include "menus/multi_game_desc.h"

#include "engine/core/hash_ini.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "menus/setup_catalogues.h"
#include "session/game_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace multi_game_desc_detail {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A text into a field of `width` bytes: cut to width - 1, the rest NUL.
void PutText(uint8_t* p, size_t width, const std::string& text) {
    // Clearing first and copying at most width - 1 bytes leaves the last byte NUL, so GetText
    // finds an end.
    std::memset(p, 0, width);
    std::memcpy(p, text.data(), std::min(text.size(), width - 1));
}
std::string GetText(const uint8_t* p, size_t width) {
    // Stops at width - 1 even when no NUL is found: a full 16-byte option field yields 15 bytes.
    size_t n = 0;
    while (n < width - 1 && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The field offsets of the byte form.
enum : size_t {
    // A text's width is the distance to the next offset, so 128 - 96 gives victory 32 bytes, 31 of
    // them text. Moving an offset changes what peers read, so both ends must change together.
    kOffCheck = 0, kOffNoBonus = 4, kOffNoFog = 8, kOffNoExplore = 12, kOffSharedControl = 16,
    kOffSharedSupport = 20, kOffRandomMap = 24, kOffSlotOrder = 28, kOffSlotRace = 36, kOffSlotKind = 44,
    kOffSwitches = 52, kOffSeed = 56, kOffMapSize = 60, kOffGold = 64, kOffPopulation = 68,
    kOffMaxPlayers = 72, kOffHostSwitches = 74, kOffAIDifficulty = 76, kOffAIProfile = 84, kOffSpeed = 92,
    kOffVictory = 96, kOffOption = 128, kOffMapPath = 144, kOffSeason = 236,
};
static_assert(kOffSeason + 4 == kGameDescSize);

CTextTable* DescTexts() {
    if (CTextTable* t = GetLanguageList()->GetMainTable()) return t;
    // Without a language the keys are their own texts; the parameters are still put in.
    static CTextTable empty;
    return &empty;
}
std::string DescTf(const char* key, std::initializer_list<TTextParam> params = {}) {
    char buffer[1024];
    return DescTexts()->Translatef(buffer, sizeof buffer, key, params);
}
std::string DescTr(const char* key, const char* context = nullptr) { return DescTexts()->Translate(key, context); }

// Entry b - 1 belongs to bit b of switches; bit 0 has no name here.
const char* const kSwitchNames[8] = {"Caves", "Teuton tents", "Stonehenges", "Ruins",
                                     "Outposts", "Additional villages", "Additional strongholds", "Wildlife"};
const char* const kSpeedNames[5] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};

std::unique_ptr<TGamePlayValues> g_Values;

}  // namespace multi_game_desc_detail

using namespace multi_game_desc_detail;

void GameDescToBytes(const TZRMultiGameDesc& d, uint8_t out[kGameDescSize]) {
    std::memset(out, 0, kGameDescSize);
    PutU32(out + kOffCheck, d.check);
    PutI32(out + kOffNoBonus, d.nobonus);
    PutI32(out + kOffNoFog, d.nofogofwar);
    PutI32(out + kOffNoExplore, d.noexploration);
    PutI32(out + kOffSharedControl, d.sharedcontrol);
    PutI32(out + kOffSharedSupport, d.sharedsupport);
    PutI32(out + kOffRandomMap, d.randommap);
    std::memcpy(out + kOffSlotOrder, d.slotorder, kGameDescSlots);
    std::memcpy(out + kOffSlotRace, d.slotrace, kGameDescSlots);
    std::memcpy(out + kOffSlotKind, d.slotkind, kGameDescSlots);
    PutU32(out + kOffSwitches, d.switches);
    PutU32(out + kOffSeed, d.seed);
    PutI32(out + kOffMapSize, d.mapsize);
    PutI32(out + kOffGold, d.startinggold);
    PutI32(out + kOffPopulation, d.population);
    PutU16(out + kOffMaxPlayers, d.maxplayers);
    PutU16(out + kOffHostSwitches, d.hostswitches);
    std::memcpy(out + kOffAIDifficulty, d.aidifficulty, kGameDescSlots);
    std::memcpy(out + kOffAIProfile, d.aiprofile, kGameDescSlots);
    PutI32(out + kOffSpeed, d.gamespeed);
    PutText(out + kOffVictory, kOffOption - kOffVictory, d.victory);
    PutText(out + kOffOption, kOffMapPath - kOffOption, d.option);
    PutText(out + kOffMapPath, kOffSeason - kOffMapPath, d.mappath);
    PutI32(out + kOffSeason, d.season);
}

bool GameDescFromBytes(const uint8_t* p, size_t size, TZRMultiGameDesc* out) {
    if (!p || size != kGameDescSize) return false;
    TZRMultiGameDesc d;
    d.check = GetU32(p + kOffCheck);
    d.nobonus = GetI32(p + kOffNoBonus);
    d.nofogofwar = GetI32(p + kOffNoFog);
    d.noexploration = GetI32(p + kOffNoExplore);
    d.sharedcontrol = GetI32(p + kOffSharedControl);
    d.sharedsupport = GetI32(p + kOffSharedSupport);
    d.randommap = GetI32(p + kOffRandomMap);
    std::memcpy(d.slotorder, p + kOffSlotOrder, kGameDescSlots);
    std::memcpy(d.slotrace, p + kOffSlotRace, kGameDescSlots);
    std::memcpy(d.slotkind, p + kOffSlotKind, kGameDescSlots);
    d.switches = GetU32(p + kOffSwitches);
    d.seed = GetU32(p + kOffSeed);
    d.mapsize = GetI32(p + kOffMapSize);
    d.startinggold = GetI32(p + kOffGold);
    d.population = GetI32(p + kOffPopulation);
    d.maxplayers = GetU16(p + kOffMaxPlayers);
    d.hostswitches = GetU16(p + kOffHostSwitches);
    std::memcpy(d.aidifficulty, p + kOffAIDifficulty, kGameDescSlots);
    std::memcpy(d.aiprofile, p + kOffAIProfile, kGameDescSlots);
    d.gamespeed = GetI32(p + kOffSpeed);
    d.victory = GetText(p + kOffVictory, kOffOption - kOffVictory);
    d.option = GetText(p + kOffOption, kOffMapPath - kOffOption);
    d.mappath = GetText(p + kOffMapPath, kOffSeason - kOffMapPath);
    d.season = GetI32(p + kOffSeason);
    *out = std::move(d);
    return true;
}

void CarryHostAISwitch(TZRMultiGameDesc* desc, bool enabled) {
    // Both bits are cleared first so that an earlier "on" does not survive; the other bits stay.
    // From 0, enabled gives 3 and disabled gives 1.
    desc->hostswitches = static_cast<uint16_t>((desc->hostswitches & ~(kGameDescCarriesAI | kGameDescAIOn)) |
                                               kGameDescCarriesAI | (enabled ? kGameDescAIOn : 0));
}

int32_t CarriedAISwitch(const TZRMultiGameDesc& desc) {
    // Without the carry bit the value bit means nothing: 2 yields -1, 1 yields 0 and 3 yields 1.
    if (!(desc.hostswitches & kGameDescCarriesAI)) return -1;
    return (desc.hostswitches & kGameDescAIOn) ? 1 : 0;
}

// Unsigned sums wrap, so a speed or gold of -1 takes one off, and the shift keeps the low 16 bits
// of the sum. With 8 players, a random map, shared support, speed and gold -1, population 100, map
// size 1, seed 0 and the rest 0 the sum is 8 + 8 + 32 - 1 - 1 + 100 + 1 = 147, or 0x93; shifted
// and added to the build 0x10009 this gives 0x940009. Season, host switches and slot choices are
// left out.
uint32_t ComputeGameDescCheck(const TZRMultiGameDesc& d) {
    uint32_t s = d.maxplayers + 2u * static_cast<uint32_t>(d.noexploration) + 4u * static_cast<uint32_t>(d.nofogofwar) +
                 8u * static_cast<uint32_t>(d.randommap) + 16u * static_cast<uint32_t>(d.sharedcontrol) +
                 32u * static_cast<uint32_t>(d.sharedsupport);
    s += static_cast<uint32_t>(d.gamespeed) + static_cast<uint32_t>(d.population) +
         static_cast<uint32_t>(d.startinggold) + static_cast<uint32_t>(d.mapsize) + d.seed + d.switches +
         static_cast<uint32_t>(d.nobonus);
    return (s << 16) + kGameDescBuild;
}

void InitGameDesc(TZRMultiGameDesc* d) {
    *d = TZRMultiGameDesc{};
    for (int r = 0; r < kGameDescSlots; ++r) d->slotorder[r] = static_cast<uint8_t>(r);
    d->mapsize = 2;
}

void SetDefaultGameDesc(TZRMultiGameDesc* d, uint32_t milliseconds) {
    // -1 is a marker here, not an amount: FormatGameDescText shows it as "Variable" for the speed
    // and "Default" for the gold.
    d->gamespeed = -1;
    d->startinggold = -1;
    d->noexploration = 0;
    d->nofogofwar = 0;
    d->sharedcontrol = 0;
    d->switches = 0;
    d->nobonus = 0;
    d->population = 100;
    d->season = 1;
    d->sharedsupport = 1;
    d->option.clear();
    d->randommap = 1;
    d->victory = kDefaultVictory;
    d->mappath = kDefaultTemplate;
    d->mapsize = 1;
    // The size argument 1 matches mapsize above. The clamp keeps the loop over slotkind inside its
    // 8 entries; slots from maxPlayers on keep the kind they had.
    const int32_t maxPlayers = std::clamp(GetRandomMapMaxPlayers(d->mappath, 1), 0, kGameDescSlots);
    d->maxplayers = static_cast<uint16_t>(maxPlayers);
    d->seed = GameDescSeed(milliseconds);
    for (int r = 0; r < maxPlayers; ++r) d->slotkind[r] = kSlotKindAny;
    // Must come last, as the sum includes the player count and the seed.
    d->check = ComputeGameDescCheck(*d);
}

// The reference stays good until ResetGamePlayValues destroys the table. If the file cannot be
// loaded, the built-in values stay and no further load is tried before a reset.
const TGamePlayValues& GetGamePlayValues() {
    if (!g_Values) {
        g_Values = std::make_unique<TGamePlayValues>();
        CHashIni ini(32, 128);
        if (!ini.Load(kSetupConstantsFile)) {
            const char* pop[3] = {"LowPop", "NormalPop", "HighPop"};
            const char* speed[4] = {"SlowSpeed", "NormalSpeed", "FastSpeed", "FastestSpeed"};
            for (int i = 0; i < 3; ++i) {
                // Falls back on the entry before, which is already settled: LowPop 60, NormalPop
                // missing and HighPop 200 give 60, 60, 200. The fallback is set again after a
                // failed read, so whatever GetInt left in v does not count.
                int32_t v = g_Values->population[i ? i - 1 : 0];
                if (ini.GetInt("GamePlay", pop[i], &v)) v = g_Values->population[i ? i - 1 : 0];
                g_Values->population[i] = v;
            }
            for (int i = 0; i < 4; ++i) {
                int32_t v = g_Values->speed[i ? i - 1 : 0];
                if (ini.GetInt("GamePlay", speed[i], &v)) v = g_Values->speed[i ? i - 1 : 0];
                g_Values->speed[i] = v;
            }
        }
    }
    return *g_Values;
}

void ResetGamePlayValues() { g_Values.reset(); }

std::string PopulationName(int32_t population) {
    // Whole division makes bands of 50: 100 to 149 read Normal, while values below 50 or from 200
    // up read as the number. The bands are fixed and do not follow the ini's population values.
    switch (population / 50) {
    case 1: return "Low";
    case 2: return "Normal";
    case 3: return "High";
    default: return std::to_string(population);
    }
}

const char* GameDescSizeName(const TZRMultiGameDesc& d) {
    static const char* const kNames[3] = {"Small", "Normal", "Huge"};
    if (d.randommap) return d.mapsize >= 0 && d.mapsize < 3 ? kNames[d.mapsize] : "";
    switch (d.mapsize) {
    case 8192: return kNames[0];
    case 16384: return kNames[1];
    case 32768: return kNames[2];
    default: return "";
    }
}

const char* GameSpeedName(int32_t speed) {
    // Must be tested before the loop, where -1 would lie below the first speed and read Slow.
    if (speed == -1) return kSpeedNames[4];
    const TGamePlayValues& v = GetGamePlayValues();
    // Takes the first speed not below the given one, so the table must rise. With the defaults 700
    // reads Normal and 2001 falls through to Variable.
    for (int i = 0; i < 4; ++i)
        if (v.speed[i] >= speed) return kSpeedNames[i];
    return kSpeedNames[4];
}

std::string FormatGameDescText(const TZRMultiGameDesc& d) {
    std::string text;
    std::string mapDescription;
    if (d.randommap) {
        text += DescTf("Random map: %s1", {DescTr(GetRandomMapTemplateName(d.mappath).c_str())}) + "\n";
    } else {
        std::unique_ptr<TZRBasicGameSettings> settings;
        CZRMapDesc map;
        // An error ends the text here, so the caller gets an empty string and not a partial one.
        if (CreateGameSettings(d.mappath.c_str(), &settings, kSettingsSingle, &map) || !settings) return {};
        text += DescTf("Map: %s1", {settings->gamedata.gamename}) + "\n";
        mapDescription = settings->gamedata.gamedescr;
    }
    const char* size = GameDescSizeName(d);
    text += DescTf("Map size: %s1", {*size ? DescTr(size) : std::to_string(d.mapsize)}) + "\n";
    // The text after the first space is what gets translated: "1 Elimination" becomes
    // "Elimination".
    const size_t space = d.victory.find(' ');
    const std::string victory = space == std::string::npos ? d.victory : d.victory.substr(space + 1);
    text += DescTf("Victory: %s1", {DescTr(victory.c_str())}) + "\n";
    const std::string limit = GetGamePlayOptionLabel(d.victory, d.option);
    if (!limit.empty()) text += DescTf("Limit: %s1", {limit}) + "\n";
    text += DescTf("World pop: %s1", {DescTr(PopulationName(d.population).c_str())}) + "\n";
    text += DescTf("Starting gold: %s1", {d.startinggold == -1 ? DescTr("Default") : std::to_string(d.startinggold)}) + "\n";
    text += DescTf("Game speed: %s1", {DescTr(GameSpeedName(d.gamespeed))}) + "\n";
    // This flag and the next say what is off, so they read No when set; the shared ones below read
    // Yes.
    text += DescTf("Exploration: %s1", {DescTr(d.noexploration ? "No" : "Yes")}) + "\n";
    text += DescTf("Fog of war: %s1", {DescTr(d.nofogofwar ? "No" : "Yes")}) + "\n";
    text += DescTf("Shared control: %s1", {DescTr(d.sharedcontrol ? "Yes" : "No")}) + "\n";
    text += DescTf("Shared support: %s1", {DescTr(d.sharedsupport ? "Yes" : "No")}) + "\n";
    text += "\n";
    if (d.randommap) {
        // A set bit means the feature is off: switches 18 has bits 1 and 4 set, so Caves and Ruins
        // read Disabled.
        for (int b = 1; b <= 8; ++b)
            text += DescTf("%s1: %s2", {DescTr(kSwitchNames[b - 1]), DescTr(d.switches >> b & 1 ? "Disabled" : "Enabled")}) + "\n";
    } else {
        text += "\n" + DescTf("Map description: %s1", {mapDescription}) + "\n";
    }
    return text;
}
