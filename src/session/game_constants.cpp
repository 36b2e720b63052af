/*
 * Checks the text of a game constants file against a table of rules and reports what it finds; it
 * alters neither the file nor a value. CheckGameConstants cuts the text into entries, sorts them
 * by name to find keys given more than once, and holds the last giving of each key against the
 * first rule that RuleOf finds for it. The entries are views into one buffer that lives as long as
 * the call, so nothing made from them may outlive it without a copy. Only a missing, unreadable or
 * out-of-range GameSpeed makes the check return an error; the other findings are reported and
 * leave the result null.
 */
#include "session/game_constants.h"

#include "engine/core/failure_note.h"
#include "engine/core/text.h"
#include "engine/files/content_report.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "session/basic_game.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

const char kGameConstantsFile[] = "data/zrConst.ini";

namespace game_constants_detail {

// Works only as a rule's lowest value, where the range check tests for it by equality and then
// skips the lower bound.
constexpr int32_t kNone = INT32_MIN;  // no bound on that side
constexpr int32_t kMax = INT32_MAX;

// The keys the game reads as numbers or texts, in the file's own order where it has them.
const std::vector<TGameConstantRule> kRules = {
    {"ZRTIME", "GameSpeed", kMinGameSpeed, kMaxGameSpeed, true, false,
     "game time per 1000 ms of real time when a map starts (required)"},
    {"GamePlay", "NormalSpeed", kMinGameSpeed, kMaxGameSpeed, true, false, "the game speed a game runs at"},
    {"GamePlay", "SlowSpeed", kMinGameSpeed, kMaxGameSpeed, false, false, "the slow game speed of the set-up"},
    {"GamePlay", "FastSpeed", kMinGameSpeed, kMaxGameSpeed, false, false, "the fast game speed of the set-up"},
    {"GamePlay", "FastestSpeed", kMinGameSpeed, kMaxGameSpeed, false, false, "the fastest game speed of the set-up"},
    {"GamePlay", "LowPop", 0, kMax, false, false, "world population choice, percent"},
    {"GamePlay", "NormalPop", 0, kMax, false, false, "world population choice, percent"},
    {"GamePlay", "HighPop", 0, kMax, false, false, "world population choice, percent"},
    {"GamePlay", "Survival*", kNone, kMax, false, true, "victory condition options: \"VALUE, LABEL\""},
    {"GamePlay", "AIHelperExecutionInterval", 1, kMax, false, false, "ms between the AI helpers' script steps"},
    {"GamePlay", "SequenceExecutionInterval", 1, kMax, false, false, "ms between the sequences' script steps"},
    {"GamePlay", "GaelicNames", 0, kMax, false, false, "how many GNameNNN keys there are"},
    {"GamePlay", "GName*", kNone, kMax, false, true, "names of Gaulish computer players"},
    {"GamePlay", "RomanNames", 0, kMax, false, false, "how many RNameNNN keys there are"},
    {"GamePlay", "RName*", kNone, kMax, false, true, "names of Roman computer players"},
    {"GamePlay", "BuildingStateThreshold*", 0, 100, false, false, "damage states at these health percentages"},
    {"GamePlay", "BuildingStateHysteresis", 0, 100, false, false, "margin of the damage states, percent"},
    {"GamePlay", "BestTargetBuildingTriggerPercent", 0, 100, false, false, "percent"},
    {"GamePlay", "PopulationDecreasePercent", 0, 100, false, false, "population lost per step above the limit, percent"},
    {"GamePlay", "PopulationDecreaseInterval", 1, kMax, false, false, "ms between population decrease steps"},
    {"GamePlay", "PopulationGrowthRate", 0, kMax, false, false, "population gained per growth step"},
    {"GamePlay", "PopulationGrowthInterval", 1, kMax, false, false, "ms between growth steps"},
    {"GamePlay", "MinPopulation", 0, kMax, false, false, "a settlement below this does not grow"},
    {"GamePlay", "RepairInterval", 1, kMax, false, false, "ms between repair steps"},
    {"GamePlay", "ProductionGoldBase", 0, kMax, false, false, "gold produced per step"},
    {"GamePlay", "ProductionFoodBase", 0, kMax, false, false, "food produced per step"},
    {"GamePlay", "ProductionInterval", 1, kMax, false, false, "ms between production steps"},
    {"GamePlay", "BaseFireRate", 0, kMax, false, false, "towers' fire rate"},
    {"GamePlay", "LoanInterestPercent", 0, kMax, false, false, "percent"},
    {"GamePlay", "LoyaltyInterval", 1, kMax, false, false, "ms between loyalty steps"},
    {"GamePlay", "LoyaltyCapInterval", 1, kMax, false, false, "ms between loyalty change steps"},
    {"GamePlay", "LoyaltyChangeCap", 0, kMax, false, false, "largest loyalty change per step"},
    {"GamePlay", "LoyaltyIncreasePerUnit", 0, kMax, false, false, "loyalty gained per unit"},
    {"GamePlay", "PopulationRepairBase", 0, kMax, false, false, "repair per population"},
    {"GamePlay", "MinResQtyToTransport", 0, kMax, false, false, "least amount worth transporting"},
    {"GamePlay", "ShipRepairInterval", 1, kMax, false, false, "ms between ship repair steps"},
    {"GamePlay", "ShipEmptyAttackTime", 1, kMax, false, false, "ms between attacks of an empty ship"},
    {"GamePlay", "ShipFullAttackTime", 1, kMax, false, false, "ms between attacks of a full ship"},
    {"GamePlay", "ShipBuildAnimTime", 0, kMax, false, false, "ms of a ship's launch"},
    {"GamePlay", "ConsoleScroll", 0, 1, false, false, "1: console lines scroll away"},
    {"GamePlay", "ConsoleScrollTime", 1, kMax, false, false, "ms between two lines scrolling away"},
    {"GamePlay", "ConsoleNoScrolledLines", 0, kMax, false, false, "lines that stay"},
    {"GamePlay", "RateEnemy", 1, kMax, false, false, "ms between blinks of an enemy pointed at"},
    {"GamePlay", "RateFriend", 1, kMax, false, false, "ms between blinks of a friend pointed at"},
    {"GamePlay", "RateBuilding", 1, kMax, false, false, "ms between blinks of a building pointed at"},
    {"GamePlay", "RateBuildingSel", 1, kMax, false, false, "ms between blinks of a selected building"},
    {"GamePlay", "BuildingSelBright", 0, kMax, false, false, "blinks of a selected building"},
    {"GamePlay", "SquadLookIvl", 1, kMax, false, false, "ms between the computer players' squads' looks"},
    {"GamePlay", "UserInputCenterSelectionWaitTime", 0, kMax, false, false, "ms for the second press of a group key"},
    {"GamePlay", "UserInputViewDontChangeLimit", 0, kMax, false, false, "pixels"},
    {"GamePlay", "TrainMultipleCount", 1, kMax, false, false, "units a train order with Ctrl trains"},
    {"GamePlay", "CatapultBuildDistance", 0, kMax, false, false, "map units"},
    {"GamePlay", "CatapultBaseFireRate", 1, kMax, false, false, "throws in 10 minutes with one crew member"},
    {"GamePlay", "CatapultAddFireRate", 0, kMax, false, false, "more throws for each further crew member"},
    {"GamePlay", "CFStayLitIvl", kNone, kMax, false, false, "ms a mark stays lit (below 1: removed at once)"},
    {"GamePlay", "CFRefreshIvl", 1, kMax, false, false, "ms between checks of the conversation marks"},
    {"GamePlay", "CFUpdateIvl", 1, kMax, false, false, "ms between moves of the conversation marks"},
    {"GamePlay", "ConversationPause", 0, kMax, false, false, "ms between conversation lines"},
    {"GamePlay", "FeedinQuantIvl", 1, kMax, false, false, "ms between feeding steps"},
    {"GamePlay", "DropFoodByOneIvl", 1, kMax, false, false, "ms between food drops"},
    {"GamePlay", "HealthDropIvl", 1, kMax, false, false, "ms between health drops of the hungry"},
    {"GamePlay", "HealthDecrease", 0, kMax, false, false, "health lost per drop"},
    {"GamePlay", "HealthDropBoundPercent", 0, 100, false, false, "percent"},
    {"GamePlay", "FoodSearchFreq", 1, kMax, false, false, "ms between food searches"},
    {"GamePlay", "FoodSearchFreqVar", 0, kMax, false, false, "ms of random variation"},
    {"GamePlay", "LevelExpDivider", 1, kMax, false, false, "experience divider of the levels"},
    {"GamePlay", "ExpFromArmyDivider", 1, kMax, false, false, "divider of a hero's experience from its army"},
    {"GamePlay", "MaxTrain1Level", 0, kMax, false, false, "highest level training gives"},
    {"GamePlay", "HealthPerLevel", 0, kMax, false, false, "health per level"},
    {"GamePlay", "HeroHealthPerLevel", 0, kMax, false, false, "a hero's health per level"},
    {"GamePlay", "HealAmount", 0, kMax, false, false, "health a druid heals"},
    {"GamePlay", "GhostDamage", 0, kMax, false, false, "damage a ghost does"},
    {"GamePlay", "GhostMinHealthPercent", 0, 100, false, false, "percent"},
    {"GamePlay", "SacrificeThroughput", 0, kMax, false, false, "sacrifices per step"},
    {"GamePlay", "ArrowsInvisibleDist", 0, kMax, false, false, "map units"},
    {"GamePlay", "*Help", kNone, kMax, false, true, "help topics of the game-menu buttons"},
    {"GamePlay", "PregameUIMusic", kNone, kMax, false, true, "music of the menus"},
    {"UIBars", "UIShowDelay", 0, kMax, false, false, "ms"},
    {"UIBars", "UIHideDelay", 0, kMax, false, false, "ms"},
    {"UIBars", "UIRefreshTime", 1, kMax, false, false, "ms between refreshes of the bars"},
    {"UIBars", "CmdBarMaxButtons", 0, kMax, false, false, "buttons of the command bar at most"},
    {"UIBars", "UIAutohide", 0, 1, false, false, "1: the bars start hidden"},
    {"Resolutions", "Res*", 1, kMax, false, false, "screen resolutions the options offer"},
    {"PlayerColors", "id*", kNone, kMax, false, true, "player colours: \"RED,GREEN,BLUE\""},
    {"Scroll", "ScrollStepMax", 1, kMax, false, false, "pixels"},
    {"Scroll", "ScrollRefresh", 1, kMax, false, false, "ms"},
    {"Scroll", "BorderWidth", 0, kMax, false, false, "pixels"},
    {"Scroll", "ScrollDelay", 0, kMax, false, false, "ms"},
    {"Scroll", "StepAlignment", 1, kMax, false, false, "pixels"},
    {"HelpText", "x", kNone, kMax, false, false, "pixels"},
    {"HelpText", "y", kNone, kMax, false, false, "pixels"},
    {"RandomMap", "TemplatesFolder", kNone, kMax, false, true, "folder of the random map templates"},
    {"RandomMap", "*InfSeed", 0, 1023, false, false, "influence seed"},
    {"RandomMap", "*InfFade", 0, 7, false, false, "influence fade per cell"},
    {"RandomMap", "TeleportMinDist", 0, 100, false, false, "percent of the map width"},
    {"RandomMap", "*", 0, kMax, false, false, "random map generator"},
    {"Ranks", "RanksCount", 0, kMax, false, false, "how many ranks there are"},
    {"Ranks", "RankPoints*", 0, kMax, false, false, "points a rank needs"},
    {"Ranks", "RankName*", kNone, kMax, false, true, "text key of a rank's name"},
    {"zoommap", "ToggleTreshold", 0, kMax, false, false, "ms"},
    {"zoommap", "MinimapEmptyColor", 0, 0x7FFF, false, false, "15-bit colour"},
};

// What a C string reader sees of `s`: up to its first zero byte.
std::string_view AsCString(std::string_view s) {
    // Gives a view into the same memory, not a copy; a text without a zero byte comes back whole.
    const size_t zero = s.find('\0');
    return zero == std::string_view::npos ? s : s.substr(0, zero);
}

// Compares in place: the check runs at every map start, over every key of the file against
// every rule of the table.
bool Matches(const char* pattern, std::string_view name) {
    // A pattern is a literal name, "*tail" or "head*", and a leading star is looked at first. The
    // `n &&` tests keep an empty pattern from being indexed at -1.
    const size_t n = std::strlen(pattern);
    if (n && pattern[0] == '*') {
        // For "*Help" the tail is 4 characters, compared with the last 4 of the name; the size
        // test comes first so that the start pointer cannot fall before the name. A lone "*" has a
        // tail of 0 and so leaves nothing to compare: it takes any key of its section.
        const size_t tail = n - 1;
        return name.size() >= tail && MemCompareNoCase(name.data() + name.size() - tail, pattern + 1, tail) == 0;
    }
    // "RName*" has n = 6, so the first 5 characters decide and "RName012" matches, as does the
    // bare "RName".
    if (n && pattern[n - 1] == '*') return name.size() >= n - 1 && MemCompareNoCase(name.data(), pattern, n - 1) == 0;
    // As a C string: a key ends at a zero byte.
    return AsCString(name).size() == n && MemCompareNoCase(name.data(), pattern, n) == 0;
}

// Returns the first rule in table order that fits, or null for a key the table does not know. The
// order of the table therefore matters: a pattern must stand after the narrower rules of its
// section that it would also match.
const TGameConstantRule* RuleOf(std::string_view section, std::string_view key) {
    const std::string_view sectionName = AsCString(section);
    // The table keeps a section's rules together: each run of them compares the section once.
    const char* compared = nullptr;
    bool sectionMatches = false;
    for (const TGameConstantRule& r : kRules) {
        // Compares addresses, not texts. The language does not promise that equal literals share
        // one address, but a different address only costs another text comparison, while the same
        // address surely means the same text.
        if (r.section != compared) {
            compared = r.section;
            // The lengths must agree before the bytes are compared; this keeps the comparison
            // inside both texts and stops a section name from matching on its beginning alone.
            sectionMatches = std::strlen(r.section) == sectionName.size() &&
                             MemCompareNoCase(r.section, sectionName.data(), sectionName.size()) == 0;
        }
        // In [RandomMap], a key ending in "InfSeed" stops at the "*InfSeed" rule with its range of
        // 0 to 1023. Were the section's "*" rule placed earlier, it would take the key and the
        // upper limit would be lost.
        if (sectionMatches && Matches(r.key, key)) return &r;
    }
    return nullptr;
}

// The number as the game's readers take it: decimal or "0x" hex, an optional sign. Sets `tooLarge`
// for digits beyond 32 bits.
bool ReadNumber(std::string_view text, int64_t* out, bool* tooLarge) {
    *tooLarge = false;
    text = AsCString(text);
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    // Steps over either sign but remembers only the minus; it is applied at the end, so the loop
    // below works on the magnitude.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    // The prefix is looked for after the sign, so "-0x10" reads as -16. Without the prefix the
    // letters are no digits, and "1F" is refused.
    const bool hex = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    // Catches the empty text, a sign alone and "0x" with nothing after it, which would otherwise
    // read as 0.
    if (p == end) return false;
    for (; p < end; ++p) {
        int d = -1;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        // One foreign character refuses the whole text: "12ms" and "1.5" are not numbers here.
        // `tooLarge` stays false, which is how the caller tells the two failures apart.
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + d;
        // Tested after each digit, so `v` is at most 4294967295 before the next multiplication and
        // the 64-bit sum cannot overflow however long the text is. "4294967296" fails at its tenth
        // digit: 429496729 * 10 + 6 is one more than fits. `*out` is left untouched on failure.
        if (v > int64_t{UINT32_MAX}) {
            *tooLarge = true;
            return false;
        }
    }
    *out = negative ? -v : v;
    return true;
}

std::string_view Trim(std::string_view s) {
    // The carriage return is in the set because the lines are split at '\n' alone, which leaves a
    // '\r' at the end of each line of a CRLF file.
    const size_t b = s.find_first_not_of(" \t\r");
    // A text of blanks only must leave here: substr with npos as its start would throw.
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// One "key=value" line; the texts point into the file's text.
struct TEntry {
    // Views without a terminating zero: they must not outlive the file's text, and they have to be
    // copied into a string before they go to a "%s".
    std::string_view section, key, value;
    // Counted from 1, with blank and comment lines included.
    uint32_t line = 0;
};

// Orders the texts as their upper-case forms (a to z only) order, byte by byte.
int CompareUpper(std::string_view a, std::string_view b) {
    // Goes through unsigned char so that bytes above 127 order after the ASCII ones whether or not
    // char is signed. The result is an int, so the difference of two bytes cannot wrap.
    const auto upper = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? u - 32 : u;
    };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int d = upper(a[i]) - upper(b[i]);
        if (d) return d;
    }
    // With the common part equal, the shorter text comes first: "Res" before "Res1".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Section first, then key, each without regard to case: the reader's notion of the same key.
int CompareName(const TEntry& a, const TEntry& b) {
    // Serves both as the sort order and as the test for the same key. Using one function for both
    // is what guarantees that the givings of a key stand next to each other after the sort.
    const int s = CompareUpper(a.section, b.section);
    return s ? s : CompareUpper(a.key, b.key);
}

// "is below 1" or "is outside 1 to 100000": what a value out of the rule's range is.
std::string OutOfRange(const TGameConstantRule& r) {
    if (r.highest == kMax) return "is below " + std::to_string(r.lowest);
    return "is outside " + std::to_string(r.lowest) + " to " + std::to_string(r.highest);
}

}  // namespace game_constants_detail

// Hands out the table itself, not a copy. The vector is filled during static initialisation, so
// another file's static initialiser must not count on it being ready.
const std::vector<TGameConstantRule>& GameConstantRules() { return game_constants_detail::kRules; }

ErrName CheckGameConstants(const char* file) {
    using namespace game_constants_detail;
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = ReadWholeFile(file, &err, &size);
    // A file that could not be read yields null, the same as a file without errors, and nothing is
    // reported; `err` is not passed on.
    if (!text) return nullptr;
    // The lines as the INI reader splits them: "[section]", "key=value ;comment". The entries
    // point into the text: the check makes no copy of a line, as it runs at every map start.
    std::vector<TEntry> entries;
    // Stays empty until the first header. Keys above it are still collected and checked for
    // repetition, but no rule has an empty section, so their values are not checked.
    std::string_view section;
    uint32_t lineNo = 0;
    // Bounded by the size read, so a zero byte inside the file does not end the scan.
    const std::string_view all(text.get(), size);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        // A last line without a newline ends at the end of the text; `start` then becomes size + 1
        // and the loop stops.
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // The cut is made at the first semicolon wherever it stands, even between quotes, and
        // before the line is looked at, so a commented-out header or key is not seen.
        const size_t semicolon = line.find(';');
        if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
        line = Trim(line);
        if (line.empty()) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[GamePlay]" the bracket closes at index 9, and 9 - 1 = 8 characters are taken
            // from index 1. Without a closing bracket the rest of the line is the name; text after
            // the bracket is dropped.
            section = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        entries.push_back({section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), lineNo});
    }
    // The reader finds the key given last. The entries in name order, a name's in file order:
    // each entry but a name's last is given again by the one after it.
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, so `entries` keeps its file order and a smaller index means an earlier line.
    // The sort must be stable: with std::sort the givings of one key could change places, and an
    // overridden value would be checked as the one that counts.
    std::stable_sort(order.begin(), order.end(),
                     [&entries](uint32_t a, uint32_t b) { return CompareName(entries[a], entries[b]) < 0; });
    std::vector<std::pair<uint32_t, uint32_t>> again;  // (the later entry, the one it overrides)
    // Points into `entries`, which must not grow from here on, or the pointers would dangle.
    std::vector<const TEntry*> last;
    for (size_t i = 0; i < order.size(); ++i) {
        // A key given by entries 2, 5 and 9 yields the pairs (5, 2) and (9, 5), and only entry 9
        // goes into `last`.
        if (i + 1 < order.size() && CompareName(entries[order[i]], entries[order[i + 1]]) == 0) {
            again.emplace_back(order[i + 1], order[i]);
            continue;
        }
        last.push_back(&entries[order[i]]);
    }
    // Said in the order of the lines that give a key again.
    std::sort(again.begin(), again.end());
    for (const auto& [later, earlier] : again) {
        const TEntry& e = entries[later];
        // The warning is placed at the line that loses its effect, and its text names the line
        // that overrides it.
        ContentWarning(file, entries[earlier].line, "[%s] %s is given again on line %u; the later one counts",
                       std::string(e.section).c_str(), std::string(e.key).c_str(), e.line);
    }
    // An error is kept here instead of being returned at once, so one run reports the findings of
    // the whole file.
    ErrName result = nullptr;
    bool gameSpeedSeen = false;
    for (const TEntry* e : last) {
        const TGameConstantRule* rule = RuleOf(e->section, e->key);
        // Keys without a rule and keys whose value is text pass without a remark.
        if (!rule || rule->text) continue;
        // Tests the rule's spelling of the key, not the file's, so the case used in the file does
        // not matter.
        const bool required = std::strcmp(rule->key, "GameSpeed") == 0;
        // Set before the value is read: a GameSpeed with a bad value is reported for that value
        // and not also as missing.
        gameSpeedSeen = gameSpeedSeen || required;
        int64_t v = 0;
        bool tooLarge = false;
        // Made only for a value that is reported.
        const auto what = [entry = e] {
            return "[" + std::string(entry->section) + "] " + std::string(entry->key) + " " +
                   QuoteValue(std::string(entry->value));
        };
        // On failure `v` holds no value of the file, so both branches end in the `continue` that
        // skips the range check.
        if (!ReadNumber(e->value, &v, &tooLarge)) {
            const char* why = tooLarge ? "does not fit in 32 bits" : "is not a whole number";
            if (required) {
                ContentError(file, e->line, "%s %s; the game cannot start", what().c_str(), why);
                NoteFailure("%s: %s %s", file, std::string(e->key).c_str(), why);
                result = ERR_INVALIDFORMAT;
            } else {
                ContentWarning(file, e->line, "%s %s; it is read only as far as it goes", what().c_str(), why);
            }
            continue;
        }
        // Both bounds belong to the range: for a percentage of 0 to 100, a value of 100 passes and
        // 101 goes on to the report.
        if ((rule->lowest == kNone || v >= rule->lowest) && v <= rule->highest) continue;
        // Three answers to a value out of range: a warning with the rule's meaning if the rule
        // does not refuse it, an error that also fails the check for GameSpeed, and for other
        // refused keys, such as NormalSpeed, an error that leaves the result alone.
        if (!rule->refused) {
            ContentWarning(file, e->line, "%s %s (%s)", what().c_str(), OutOfRange(*rule).c_str(), rule->meaning);
        } else if (required) {
            ContentError(file, e->line, "%s %s; the game cannot start", what().c_str(), OutOfRange(*rule).c_str());
            NoteFailure("%s: %s %s %s", file, std::string(e->key).c_str(), std::string(e->value).c_str(),
                        OutOfRange(*rule).c_str());
            result = ERR_INVALIDFORMAT;
        } else {
            ContentError(file, e->line, "%s %s; refused, the game's default is used", what().c_str(), OutOfRange(*rule).c_str());
        }
    }
    if (!gameSpeedSeen) {
        ContentError(file, 0, "[ZRTIME] GameSpeed is missing; the game cannot start");
        NoteFailure("%s: [ZRTIME] GameSpeed is missing", file);
        // The clock's own answer to a missing speed, which the map load has always given.
        result = ERR_UNKNOWN;
    }
    return result;
}
