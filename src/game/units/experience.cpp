/*
 * Converts between experience and level through one table of thresholds, and reads the units'
 * constants. The table is a function-local static shared by the whole process, filled with the
 * default constants at the first lookup if no build came before. The unit constants are kept by
 * the current world instead. Both level functions walk the thresholds step by step and stop at the
 * first that fails.
 */
#include "game/units/experience.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "game/world/world.h"

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr int32_t kDefaultExpA = 100, kDefaultExpB = 180, kDefaultExpT = 10;
constexpr const char* kConstantsFile = "data/zrConst.ini";

struct TExpTable {
    std::array<int32_t, kExpTableSize> t{};
    bool built = false;
};

TExpTable& Table() {
    static TExpTable s_Table;
    return s_Table;
}

const std::array<int32_t, kExpTableSize>& Thresholds() {
    TExpTable& table = Table();
    if (!table.built) BuildExperienceTable(kDefaultExpA, kDefaultExpB, kDefaultExpT);
    return table.t;
}

int32_t Narrow(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v)); }

// The units' constants, read at first use and kept by the world until its reset.
struct TKeptUnitConstants {
    std::optional<TUnitConstants> value;
};

std::optional<TUnitConstants>& KeptConstants() {
    std::unique_ptr<TKeptUnitConstants>& kept = GetWorld().Part<TKeptUnitConstants>();
    if (!kept) kept = std::make_unique<TKeptUnitConstants>();
    return kept->value;
}

}  // namespace

void BuildExperienceTable(int32_t a, int32_t b, int32_t t) {
    TExpTable& table = Table();
    int64_t sum = 0;  // T[1], undivided
    table.t[0] = 0;
    table.t[1] = 0;
    for (int32_t level = 1; level <= kMaxLevel; ++level) {
        // The sum is carried undivided, so fractions add up: with the defaults T[2] = 180 / 100 =
        // 1 and T[3] = 360 / 100 = 3, where dividing each step would give 2. Above level 10 the
        // steps grow: level 11 adds 280, so T[12] = 2080 / 100 = 20.
        sum += b;
        if (level > t) sum += static_cast<int64_t>(a) * (level - t);
        // Division truncates toward zero.
        table.t[static_cast<size_t>(level) + 1] = Narrow(sum / 100);
    }
    table.built = true;
}

void BuildExperienceTable() {
    int32_t a = kDefaultExpA, b = kDefaultExpB, t = kDefaultExpT;
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(kConstantsFile, &err);
    if (!err) {
        // GetInt leaves the value as it was on a missing key or a bad digit.
        ini->GetInt("GamePlay", "ExpA", &a);
        ini->GetInt("GamePlay", "ExpB", &b);
        ini->GetInt("GamePlay", "ExpT", &t);
    }
    BuildExperienceTable(a, b, t);
}

int32_t ExperienceForLevel(int32_t level) {
    if (level < 0) level = 0;
    if (level > kExpTableSize - 1) level = kExpTableSize - 1;
    return Thresholds()[static_cast<size_t>(level)];
}

int32_t LevelFromExperience(int32_t e) {
    if (e < 0) return 0;
    if (e == 0) return 1;
    const auto& t = Thresholds();
    int32_t level = 1;
    for (int32_t l = 2; l <= kMaxLevel && t[static_cast<size_t>(l)] <= e; ++l) ++level;
    return level;
}

int32_t LevelAfterExperienceChange(int32_t before, int32_t level, int32_t now) {
    // The level moves only in the direction of the change, so a level already above its experience
    // stays put on a gain: level 5 with experience 3 remains 5.
    if (now > before && level < kMaxLevel) {
        while (level < kMaxLevel && ExperienceForLevel(level + 1) <= now) ++level;
    } else if (now < before && level > 0) {
        while (level > 0 && ExperienceForLevel(level) > now) --level;
    }
    return level;
}

TUnitConstants LoadUnitConstants(const char* path) {
    TUnitConstants k;
    CHashIni ini(32, 128);
    if (ini.Load(path)) return k;
    ini.GetInt("GamePlay", "MaxTrain1Level", &k.MaxTrain1Level);
    ini.GetInt("GamePlay", "LevelExpDivider", &k.LevelExpDivider);
    ini.GetInt("GamePlay", "HealthPerLevel", &k.HealthPerLevel);
    ini.GetInt("GamePlay", "HeroHealthPerLevel", &k.HeroHealthPerLevel);
    return k;
}

// The reference points into the world's kept value, so do not hold it across ResetUnitConstants or
// a change of world.
const TUnitConstants& GetUnitConstants() {
    auto& kept = KeptConstants();
    if (!kept) kept = LoadUnitConstants(kConstantsFile);
    return *kept;
}

void SetUnitConstants(const TUnitConstants& constants) { KeptConstants() = constants; }
void ResetUnitConstants() { KeptConstants().reset(); }
