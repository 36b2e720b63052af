// player_stats.h -- the statistics of one game per player, the game's seventeen records, the
// text form of a game's id, and the summary and rank a player profile derives from its history.
//
// A record counts what a player spent, produced, killed and lost in one game; three scores are
// computed from it (all in unsigned 32-bit arithmetic, divisions truncating):
//   military     = (kill_healths / 2 + damage_inflicted + 1000) * 100 / (die_healths / 2 + damage_taken + 10000)
//   achievements = gold / 500
//   overall      = power * military / 100 (signed) + gold / 500
// The power score is the last one the game computed (CZRGameStats::UpdatePowerScore).
//
// Forms of a record:
//   ini      the keys of kStatKeys' ini column in table order (the history of a profile, one
//            section "game%u" per game); the captured-gold fields and the unit counts are not
//            written; 16-bit and 8-bit values as integers.
//   persist  the section "gamestats" with the saved tags in the same order, then "size" and per
//            unit-count entry "gold" (the count) and "class" (the script class's name). A load
//            drops the entries whose class the script class registry does not know.
//
// Profile summary: built from the history sections "game0", "game1", ... of a profile's ini, with
// a check value folded from every record (CRC-32 over the fields in a fixed order). The profile
// compares that value and the number of games with what its file stores; a history that does
// not match has been changed outside the program and is refused. This is a tamper check, not a
// protection: anyone who can read this code can compute it.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <map>
#include <string>

class CHashIni;
class CTextTable;
class CZRPersistStream;

class CZRPlayerStats {
public:
    std::string id;  // 32 hexadecimal digits
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    uint32_t duration = 0;
    uint32_t mapsize = 0;
    uint8_t multi = 0;
    uint8_t lost = 0;
    uint32_t gold = 0;
    uint32_t food = 0;
    uint32_t units_prod = 0;
    uint32_t units_killed = 0;
    uint32_t units_lost = 0;
    uint32_t units_max = 0;
    uint32_t level_max = 0;
    std::string level_max_unit;
    uint32_t health_sacr = 0;
    uint32_t priests = 0;
    std::string favorite;
    uint32_t enemies = 0;
    uint32_t allies = 0;
    uint32_t race = 0;
    uint32_t damage_taken = 0;
    uint32_t damage_inflicted = 0;
    uint32_t player_id = 0;
    int32_t gold_captured = 0;
    uint32_t gold_townhall = 0;
    uint32_t gold_outpost = 0;
    uint32_t poser_score = 0;
    uint32_t kill_healths = 0;
    uint32_t die_healths = 0;
    // Units produced per script class name.
    std::map<std::string, uint32_t> unitCounts;

    // A new game: a new id, the flags and the local date and time now.
    void Begin(bool multiplayer, int32_t people);
    void AddUnitProduced(const char* className, uint32_t n);
    // A cancelled production: subtracts when the class has an entry.
    void RemoveUnitProduced(const char* className, uint32_t n);

    uint32_t GetMilitaryScore() const;
    uint32_t GetAchievementsScore() const { return gold / 500; }
    int32_t GetOverallScore() const;
    // The class produced most often (the first on equal counts), "" when none was.
    std::string FavoriteUnit() const;

    // Writes `favorite` first (FavoriteUnit); stops silently at the first write that fails.
    void WriteIni(const char* section, CHashIni& ini);
    // Reads the keys in table order: a missing "id" or "level_max_unit" gives "Unknown error", a
    // missing number the ini's error; a missing "favorite" ends the reading with success.
    ErrName ReadIni(const char* section, const CHashIni& ini);
    void Persist(CZRPersistStream& stream);
};

// The power score from what a player holds: S (20 per own settlement with a town hall, 3 per
// other own settlement), food F, the units' combat values U and H (on the map, inside
// settlements) and gold G: S + (F / 2 + U + H + G) / 100.
uint32_t ComputePowerScore(uint32_t s, uint32_t f, uint32_t u, uint32_t h, uint32_t g);

// Seventeen records: the common one, then one per player index 0 to 15.
class CZRGameStats {
public:
    static constexpr int32_t kRecords = 17;
    // The player's record while `playing`, else the common record (counts of players who have
    // left go nowhere). An index outside 0..15 gives the common record.
    CZRPlayerStats& GetRecordFor(int32_t player, bool playing);
    // The player's record in any case (the common one for an index outside 0..15).
    CZRPlayerStats& GetRecord(int32_t player);
    CZRPlayerStats& Common() { return m_Records[0]; }
    void Reset();
    // The common record first, then the players' in index order.
    void Persist(CZRPersistStream& stream);

private:
    CZRPlayerStats m_Records[kRecords];
};

// Writes a new random 128-bit id as text into `buffer` of `size` bytes: two upper-case digits per
// byte while they fit before the terminator, one lower-case digit for the high half of the next
// byte when a single place is left. Size 1 gives "" and true; a size of 0 or no random source
// gives false and leaves the buffer unchanged.
bool MakeGuidText(char* buffer, size_t size);

struct TZRProfileSummary {
    bool valid = false;
    std::string rank;
    uint32_t singleGames = 0;
    uint32_t singleWinPercent = 100;
    uint32_t multiGames = 0;
    uint32_t multiWinPercent = 100;
    uint64_t totalDuration = 0;
    uint64_t totalMilitary = 0;
    int32_t favoritePeople = -1;
    uint32_t favoritePercent = 100;
    uint64_t totalGold = 0;
    uint64_t totalFood = 0;
    uint64_t totalKilled = 0;
    uint64_t totalLost = 0;
    uint64_t totalSacrificed = 0;
    std::string bestUnit;
    uint32_t highestLevel = 0;
    uint32_t largestArmy = 0;
    uint32_t check = kCheckStart;

    static constexpr uint32_t kCheckStart = 0x5A525053u;
    uint32_t Games() const { return singleGames + multiGames; }
    void Reset();
    // Reads the history sections "game0", "game1", ... of `profile` and derives the summary.
    // `constants` holds the [Ranks] table (may be null: no rank), `texts` translates the rank
    // name (may be null). A record that cannot be read ends it with its error.
    ErrName ReadHistory(const CHashIni& profile, const CHashIni* constants, CTextTable* texts);
};

// The rank of an average military score: the name of the last rank whose points it reached,
// translated; "" below rank 0, without a table or with its name missing.
std::string RankFor(uint64_t average, const CHashIni& constants, CTextTable* texts);

// A profile's stored check: refused ("Unknown error") when the stored "hash" or "games" of its
// [Profile] section do not match the summary.
ErrName CheckProfileHistory(const CHashIni& profile, const TZRProfileSummary& summary);
// Appends `record` to the profile as the next history section and updates its stored check
// ("games" and "hash" in [Profile]); the summary is rebuilt from the ini. The first error.
ErrName AddGameToProfile(CHashIni& profile, CZRPlayerStats& record, const CHashIni* constants,
                         TZRProfileSummary* summary);

// A profile's file ("<profile folder>/player.ini", through the file layer). ReadProfileFile reads
// its history into `summary` and refuses ("Unknown error") a history that does not match its stored
// check; a missing file is an empty history. AddGameToProfileFile appends a finished game to a
// history that passes that check and saves the file (written to a temporary file and renamed).
ErrName ReadProfileFile(const char* path, const CHashIni* constants, CTextTable* texts, TZRProfileSummary* summary);
ErrName AddGameToProfileFile(const char* path, const CZRPlayerStats& record, const CHashIni* constants);
