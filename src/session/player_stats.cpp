/*
 * Keeps the per-player statistics of a game and turns a profile's stored games into a summary with
 * a rank. One field table, VisitFields, drives four visitors: ini writing, ini reading, the
 * saved-game stream and the check value, so all of them share one field order. Adding a game reads
 * the history, writes the next section, reads everything again and stores the new count and check.
 * The file functions wrap this with loading, a comparison against the stored check, and saving.
 */
#include "session/player_stats.h"

#include "engine/core/crc32.h"
#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "game/objects/sc_registry.h"
#include "object/persist_stream.h"
#include "platform/os_random.h"
#include "platform/system_info.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace player_stats_detail {

// Which field a visitor sees: its ini key (null: not in the ini form) and its saved tag.
struct TField {
    const char* key;
    const char* tag;
};

// Every field of a record in table order; the visitor has one call per kind.
template <class V> void VisitFields(CZRPlayerStats& r, V&& v) {
    v.Str({"id", "id"}, r.id);
    v.U16({"year", "year"}, r.year);
    v.U16({"month", "month"}, r.month);
    v.U16({"day", "day"}, r.day);
    v.U16({"hour", "hour"}, r.hour);
    v.U16({"minute", "minute"}, r.minute);
    v.U32({"duration", "duration"}, r.duration);
    v.U32({"mapsize", "map_size"}, r.mapsize);
    v.U8({"multi", "multiplayer"}, r.multi);
    v.U8({"lost", "singleplayer"}, r.lost);
    v.U32({"gold", "gold_used"}, r.gold);
    v.U32({"food", "food_used"}, r.food);
    v.U32({"units_prod", "units_produced"}, r.units_prod);
    v.U32({"units_killed", "units_killed"}, r.units_killed);
    v.U32({"units_lost", "units_lost"}, r.units_lost);
    v.U32({"units_max", "units_max"}, r.units_max);
    v.U32({"level_max", "highest_level"}, r.level_max);
    v.Str({"level_max_unit", "highest_level_unit"}, r.level_max_unit);
    v.U32({"health_sacr", "health_sacrificed"}, r.health_sacr);
    v.U32({"priests", "priests"}, r.priests);
    v.Str({"favorite", "favorite_unit"}, r.favorite);
    v.U32({"enemies", "enemies_count"}, r.enemies);
    v.U32({"allies", "allies_count"}, r.allies);
    v.U32({"race", "race"}, r.race);
    v.U32({"damage_taken", "damage_taken"}, r.damage_taken);
    v.U32({"damage_inflicted", "damage_inflicted"}, r.damage_inflicted);
    v.U32({"player_id", "player_id"}, r.player_id);
    // The visitors have no signed call, so the value travels as raw bits: -40 goes out as
    // 0xFFFFFFD8 and comes back as -40. A visitor that skips the field leaves `captured` alone,
    // and the old value is simply stored again.
    uint32_t captured = static_cast<uint32_t>(r.gold_captured);
    v.U32({nullptr, "gold_captured"}, captured);
    r.gold_captured = static_cast<int32_t>(captured);
    v.U32({nullptr, "gold_townhall"}, r.gold_townhall);
    v.U32({nullptr, "gold_outpost"}, r.gold_outpost);
    v.U32({"poser_score", "power_score"}, r.poser_score);
    v.U32({"kill_healths", "kill_healths"}, r.kill_healths);
    v.U32({"die_healths", "die_healths"}, r.die_healths);
}

struct TIniWriter {
    CHashIni& ini;
    const char* section;
    // Set by the first write that fails; every later field is then skipped.
    bool failed = false;
    void Int(const TField& f, int32_t value) {
        if (!failed && f.key && ini.SetInt(section, f.key, value)) failed = true;
    }
    void Str(const TField& f, std::string& s) {
        if (!failed && f.key && ini.SetString(section, f.key, s.c_str())) failed = true;
    }
    void U16(const TField& f, uint16_t& v) { Int(f, v); }
    void U8(const TField& f, uint8_t& v) { Int(f, v); }
    // Values above the signed range keep their bits: 0xFFFFFFF0 is handed over as -16, and the
    // reader's cast back restores it.
    void U32(const TField& f, uint32_t& v) { Int(f, static_cast<int32_t>(v)); }
};

struct TIniReader {
    const CHashIni& ini;
    const char* section;
    ErrName error = nullptr;
    bool done = false;  // a missing "favorite" ends the reading with success
    // True only when a value was read, so callers leave the field as it was after an error, after
    // the early end, or for a field without a key.
    bool Get(const TField& f, int32_t* out) {
        if (error || done || !f.key) return false;
        if (ErrName err = ini.GetInt(section, f.key, out)) {
            error = err;
            return false;
        }
        return true;
    }
    void Str(const TField& f, std::string& s) {
        if (error || done) return;
        // There is no null test on the key here, so every string field in the table must have an
        // ini key.
        const char* value = ini.GetValue(section, f.key);
        if (!value) {
            if (!std::strcmp(f.key, "favorite")) done = true;
            else error = ERR_UNKNOWN;
            return;
        }
        s = value;
    }
    void U16(const TField& f, uint16_t& v) {
        int32_t x;
        if (Get(f, &x)) v = static_cast<uint16_t>(x);
    }
    void U8(const TField& f, uint8_t& v) {
        int32_t x;
        // Tests the full integer before narrowing, so 256 becomes 1 and not 0.
        if (Get(f, &x)) v = x ? 1 : 0;
    }
    void U32(const TField& f, uint32_t& v) {
        int32_t x;
        if (Get(f, &x)) v = static_cast<uint32_t>(x);
    }
};

struct TPersister {
    CZRPersistStream& s;
    void Str(const TField& f, std::string& v) { s.PersistString(v, f.tag); }
    void U16(const TField& f, uint16_t& v) { s.PersistWord(v, f.tag); }
    void U8(const TField& f, uint8_t& v) {
        s.PersistByte(v, f.tag);
        // Loaded flags are reduced to 0 or 1, as in the ini reader; saving writes the byte as it
        // stands.
        if (s.IsLoading) v = v ? 1 : 0;
    }
    void U32(const TField& f, uint32_t& v) { s.PersistDword(v, f.tag); }
};

// Folds a record's ini fields into a check value, strings with their terminator.
struct TChecker {
    uint32_t crc;
    // Each call continues from the previous CRC, so the result depends on the order of the fields
    // as well as their values.
    void Bytes(const void* p, size_t n) { crc = Crc32(p, n, crc); }
    void Str(const TField& f, std::string& s) {
        // The terminator marks where the text ends, so its last characters cannot be confused with
        // the bytes of the next field.
        if (f.key) Bytes(s.c_str(), s.size() + 1);
    }
    void U32v(const TField& f, uint32_t v) {
        if (!f.key) return;
        // Every number is folded as four bytes, low byte first, whatever its width or the
        // machine's byte order: the year 2026 (0x07EA) gives EA 07 00 00.
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void U16(const TField& f, uint16_t& v) { U32v(f, v); }
    void U8(const TField& f, uint8_t& v) { U32v(f, v); }
    void U32(const TField& f, uint32_t& v) { U32v(f, v); }
};

}  // namespace player_stats_detail

// ---- one record ----

void CZRPlayerStats::Begin(bool multiplayer, int32_t people) {
    char text[256];
    if (MakeGuidText(text, sizeof text)) id = text;
    multi = multiplayer ? 1 : 0;
    race = static_cast<uint32_t>(people);
    TPlatformDateTime now{};
    if (PlatformLocalDateTime(&now)) {
        year = static_cast<uint16_t>(now.year);
        month = static_cast<uint16_t>(now.month);
        day = static_cast<uint16_t>(now.day);
        hour = static_cast<uint16_t>(now.hour);
        minute = static_cast<uint16_t>(now.minute);
    }
}

void CZRPlayerStats::AddUnitProduced(const char* className, uint32_t n) {
    if (className) unitCounts[className] += n;
}

void CZRPlayerStats::RemoveUnitProduced(const char* className, uint32_t n) {
    if (!className) return;
    auto it = unitCounts.find(className);
    if (it != unitCounts.end()) it->second -= n;
}

uint32_t CZRPlayerStats::GetMilitaryScore() const {
    const uint32_t top = (kill_healths / 2 + damage_inflicted + 1000) * 100;
    const uint32_t bottom = die_healths / 2 + damage_taken + 10000;
    // The sum is unsigned and can wrap to zero, hence the guard. An untouched record scores 1000 *
    // 100 / 10000 = 10.
    return bottom ? top / bottom : 0;
}

int32_t CZRPlayerStats::GetOverallScore() const {
    // The product is formed unsigned and divided as signed. With power 250, military 45 and 1500
    // gold: 11250 / 100 = 112, plus 3, gives 115.
    return static_cast<int32_t>(poser_score * GetMilitaryScore()) / 100 + static_cast<int32_t>(gold / 500);
}

std::string CZRPlayerStats::FavoriteUnit() const {
    std::string best;
    uint32_t most = 0;
    // The map is sorted by name and the comparison is strict, so equal counts go to the
    // alphabetically first class, and a class with count 0 is never chosen.
    for (const auto& [name, count] : unitCounts)
        if (count > most) {
            most = count;
            best = name;
        }
    return best;
}

void CZRPlayerStats::WriteIni(const char* section, CHashIni& ini) {
    // Must come before the visit, which writes this field like any other.
    favorite = FavoriteUnit();
    player_stats_detail::TIniWriter w{ini, section};
    player_stats_detail::VisitFields(*this, w);
}

ErrName CZRPlayerStats::ReadIni(const char* section, const CHashIni& ini) {
    player_stats_detail::TIniReader r{ini, section};
    player_stats_detail::VisitFields(*this, r);
    return r.error;
}

// Saves or loads depending on the stream. The entry count is multiplied in 64 bits for the size
// check, because in 32 bits a count of 0x20000000 times 8 would wrap to 0 and pass.
void CZRPlayerStats::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "gamestats");
    player_stats_detail::TPersister p{s};
    player_stats_detail::VisitFields(*this, p);
    uint32_t size = static_cast<uint32_t>(unitCounts.size());
    s.PersistDword(size, "size");
    if (!s.IsLoading) {
        for (auto& [name, count] : unitCounts) {
            uint32_t n = count;
            // Map keys are const, so the name is copied into a string that the persist call can
            // take.
            std::string className = name;
            s.PersistDword(n, "gold");
            s.PersistString(className, "class");
        }
        return;
    }
    // Every entry is at least eight bytes: a count beyond the stream is refused before the loop.
    if (CZRPersistPort* port = s.GetPort(); port && uint64_t{size} * 8 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    // Cleared only after the count has passed, so a refused count leaves the old entries in place.
    unitCounts.clear();
    CZRSCRegistry* classes = GetSCRegistry();
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t n = 0;
        std::string className;
        s.PersistDword(n, "gold");
        s.PersistString(className, "class");
        // Both values have been read by now, so dropping an unknown class keeps the stream in step
        // for the next entry. Without a registry every entry is dropped.
        if (classes && classes->FindClass(className.c_str())) unitCounts[className] = n;
    }
}

uint32_t ComputePowerScore(uint32_t s, uint32_t f, uint32_t u, uint32_t h, uint32_t g) {
    // Food is halved first and the sum divided once: s 23, f 501, u 120, h 30, g 80 gives 23 + 480
    // / 100 = 27.
    return s + (f / 2 + u + h + g) / 100;
}

// ---- the game's records ----

CZRPlayerStats& CZRGameStats::GetRecordFor(int32_t player, bool playing) {
    return playing ? GetRecord(player) : m_Records[0];
}

CZRPlayerStats& CZRGameStats::GetRecord(int32_t player) {
    // Slot 0 is the common record, so player 3 uses slot 4 and player 15 the last slot, 16.
    return player >= 0 && player < kRecords - 1 ? m_Records[player + 1] : m_Records[0];
}

void CZRGameStats::Reset() {
    for (CZRPlayerStats& r : m_Records) r = CZRPlayerStats{};
}

void CZRGameStats::Persist(CZRPersistStream& s) {
    // No count is stored, so changing kRecords changes the saved layout.
    for (CZRPlayerStats& r : m_Records) r.Persist(s);
}

// ---- the id text ----

bool MakeGuidText(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    if (size == 1) {
        buffer[0] = '\0';
        return true;
    }
    uint8_t guid[16];
    if (!PlatformRandomBytes(guid, sizeof guid)) return false;
    // A version-4 id: the version and variant bits as the usual generators set them.
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    size_t at = 0;
    const size_t places = size - 1;
    // `places` leaves out the terminator, so the three bytes snprintf may write stay inside the
    // buffer. Size 4 gives three places: one full pair, then a single digit from the second byte
    // below.
    for (size_t i = 0; i < sizeof guid && at + 2 <= places; ++i, at += 2) std::snprintf(buffer + at, 3, "%02X", guid[i]);
    if (at < places && at / 2 < sizeof guid) {
        static const char kDigits[] = "0123456789abcdef";
        buffer[at] = kDigits[guid[at / 2] >> 4];
        ++at;
    }
    buffer[at] = '\0';
    return true;
}

// ---- the profile's summary ----

void TZRProfileSummary::Reset() { *this = TZRProfileSummary{}; }

// Stops at the first threshold that is missing or not reached, so the points must rise with the
// index. With points 10, 20 and 40, an average of 39 passes ranks 0 and 1, fails at 40 and returns
// the name of rank 1.
std::string RankFor(uint64_t average, const CHashIni& constants, CTextTable* texts) {
    int32_t count = 0;
    if (constants.GetInt("Ranks", "RanksCount", &count) || count <= 0) return {};
    int32_t reached = -1;
    char key[32];
    for (int32_t k = 0; k < count; ++k) {
        std::snprintf(key, sizeof key, "RankPoints%d", k);
        int32_t points = 0;
        if (constants.GetInt("Ranks", key, &points)) break;
        // Going through uint32_t first keeps a value above the signed range from being
        // sign-extended into a huge 64-bit threshold.
        if (average < static_cast<uint64_t>(static_cast<uint32_t>(points))) break;
        reached = k;
    }
    if (reached < 0) return {};
    std::snprintf(key, sizeof key, "RankName%d", reached);
    const char* name = constants.GetValue("Ranks", key);
    if (!name) return {};
    std::string text(name, std::min<size_t>(std::strlen(name), 255));
    if (texts) text = texts->Translate(text.c_str());
    return text;
}

ErrName TZRProfileSummary::ReadHistory(const CHashIni& profile, const CHashIni* constants, CTextTable* texts) {
    // Restarts the totals and the check value, so the same summary can be read again. After an
    // error it holds the games read so far and `valid` stays false.
    Reset();
    uint32_t wins[2] = {0, 0};
    uint32_t peoples[3] = {0, 0, 0};
    char section[32];
    for (uint32_t i = 0;; ++i) {
        std::snprintf(section, sizeof section, "game%u", i);
        // The first missing number ends the history, so sections after a gap are not seen.
        if (!profile.FindSection(section)) break;
        CZRPlayerStats r;
        if (ErrName err = r.ReadIni(section, profile)) return err;
        if (r.multi) ++multiGames;
        else ++singleGames;
        if (!r.lost) ++wins[r.multi ? 1 : 0];
        totalDuration += r.duration;
        totalMilitary += r.GetMilitaryScore();
        totalGold += r.gold;
        totalFood += r.food;
        totalKilled += r.units_killed;
        totalLost += r.units_lost;
        totalSacrificed += r.health_sacr;
        // Other race values still count as games but take no part in the favourite or its
        // percentage.
        if (r.race <= 2) ++peoples[r.race];
        // A strict comparison: the earliest game to reach the highest level names the best unit,
        // and a history with only level 0 names none.
        if (r.level_max > highestLevel) {
            highestLevel = r.level_max;
            bestUnit = r.level_max_unit;
        }
        if (r.units_max > largestArmy) largestArmy = r.units_max;
        // Seeded with the value so far, which chains the records: changing or reordering games
        // changes the final check.
        player_stats_detail::TChecker c{check};
        player_stats_detail::VisitFields(r, c);
        check = c.crc;
    }
    // At least 1, so an empty history does not divide by zero.
    const uint64_t games = std::max<uint64_t>(Games(), 1);
    if (constants) rank = RankFor(totalMilitary / games, *constants, texts);
    // Truncated: two wins in three games give 66. No games at all count as 100.
    singleWinPercent = singleGames ? wins[0] * 100 / singleGames : 100;
    multiWinPercent = multiGames ? wins[1] * 100 / multiGames : 100;
    const uint32_t counted = peoples[0] + peoples[1] + peoples[2];
    if (counted) {
        favoritePeople = 0;
        // Starts from 0 and replaces only on a larger count, so a tie goes to the lower number.
        for (int32_t p = 1; p < 3; ++p)
            if (peoples[p] > peoples[favoritePeople]) favoritePeople = p;
        favoritePercent = peoples[favoritePeople] * 100 / counted;
    } else {
        favoritePeople = -1;
        favoritePercent = 100;
    }
    valid = true;
    return nullptr;
}

ErrName CheckProfileHistory(const CHashIni& profile, const TZRProfileSummary& summary) {
    int32_t hash = 0, games = 0;
    // If either key is missing the stored check counts as absent, which is accepted only for a
    // history with no games.
    if (profile.GetInt("Profile", "hash", &hash) || profile.GetInt("Profile", "games", &games)) {
        // A profile without a history has nothing to check.
        return summary.Games() == 0 ? nullptr : ERR_UNKNOWN;
    }
    if (static_cast<uint32_t>(hash) != summary.check || static_cast<uint32_t>(games) != summary.Games()) return ERR_UNKNOWN;
    return nullptr;
}

// Does not compare the old stored check itself; AddGameToProfileFile does that before calling.
// `record` is changed, since WriteIni fills in its favourite.
ErrName AddGameToProfile(CHashIni& profile, CZRPlayerStats& record, const CHashIni* constants,
                         TZRProfileSummary* summary) {
    TZRProfileSummary current;
    if (ErrName err = current.ReadHistory(profile, constants, nullptr)) return err;
    char section[32];
    // Sections are numbered from 0 without gaps, so the game count is the next free index: two
    // games make the new one "game2".
    std::snprintf(section, sizeof section, "game%u", current.Games());
    record.WriteIni(section, profile);
    // Read back from the ini, so the stored check covers the values a later load will see.
    TZRProfileSummary updated;
    if (ErrName err = updated.ReadHistory(profile, constants, nullptr)) return err;
    if (ErrName err = profile.SetInt("Profile", "games", static_cast<int32_t>(updated.Games()))) return err;
    if (ErrName err = profile.SetInt("Profile", "hash", static_cast<int32_t>(updated.check))) return err;
    if (summary) *summary = updated;
    return nullptr;
}

namespace player_stats_detail {

// The profile's ini: empty when the file is not there.
ErrName LoadProfileIni(const char* path, CHashIni& ini) {
    // A null path is treated like a missing file and leaves `ini` empty.
    if (!path || !FileExists(path)) return nullptr;
    return ini.Load(path);
}

}  // namespace player_stats_detail

ErrName ReadProfileFile(const char* path, const CHashIni* constants, CTextTable* texts, TZRProfileSummary* summary) {
    CHashIni ini(32, 128);
    if (ErrName err = player_stats_detail::LoadProfileIni(path, ini)) return err;
    TZRProfileSummary read;
    if (ErrName err = read.ReadHistory(ini, constants, texts)) return err;
    if (ErrName err = CheckProfileHistory(ini, read)) return err;
    // Copied out only after the check has passed, so on any error the caller's summary is
    // unchanged.
    if (summary) *summary = read;
    return nullptr;
}

ErrName AddGameToProfileFile(const char* path, const CZRPlayerStats& record, const CHashIni* constants) {
    CHashIni ini(32, 128);
    if (ErrName err = player_stats_detail::LoadProfileIni(path, ini)) return err;
    TZRProfileSummary current;
    if (ErrName err = current.ReadHistory(ini, constants, nullptr)) return err;
    // A history changed outside the program is not extended (nor its check renewed).
    if (ErrName err = CheckProfileHistory(ini, current)) return err;
    // The caller's record is const, while adding it sets the favourite, so a copy is used.
    CZRPlayerStats copy = record;
    if (ErrName err = AddGameToProfile(ini, copy, constants, nullptr)) return err;
    // Saving comes last, so an earlier error leaves the file on disk as it was.
    return ini.SaveReplacing(path);
}
