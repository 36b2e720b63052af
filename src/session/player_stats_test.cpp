#include "session/player_stats.h"

#include "engine/core/crc32.h"
#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace player_stats_test {

TEST(PlayerStats, Scores) {
    struct Case {
        const char* what;
        uint32_t killHealths, inflicted, dieHealths, taken, gold, power;
        uint32_t military, achievements;
        int32_t overall;
    };
    const Case cases[] = {
        {"nothing done", 0, 0, 0, 0, 0, 0, 10, 0, 0},
        {"499 gold", 0, 0, 0, 0, 499, 0, 10, 0, 0},
        {"500 gold", 0, 0, 0, 0, 500, 0, 10, 1, 1},
        // (2000 / 2 + 3000 + 1000) * 100 / (400 / 2 + 800 + 10000) = 500000 / 11000
        {"a fight", 2000, 3000, 400, 800, 1500, 250, 45, 3, 250 * 45 / 100 + 3},
    };
    for (const Case& c : cases) {
        CZRPlayerStats r;
        r.kill_healths = c.killHealths;
        r.damage_inflicted = c.inflicted;
        r.die_healths = c.dieHealths;
        r.damage_taken = c.taken;
        r.gold = c.gold;
        r.poser_score = c.power;
        EXPECT_EQ(r.GetMilitaryScore(), c.military) << c.what;
        EXPECT_EQ(r.GetAchievementsScore(), c.achievements) << c.what;
        EXPECT_EQ(r.GetOverallScore(), c.overall) << c.what;
    }
    // S + (F / 2 + U + H + G) / 100, truncated.
    EXPECT_EQ(ComputePowerScore(20, 300, 50, 0, 49), 22u);
    EXPECT_EQ(ComputePowerScore(20, 300, 0, 0, 49), 21u);  // 199 / 100 truncates
    EXPECT_EQ(ComputePowerScore(3, 0, 0, 0, 99), 3u);
}

CZRPlayerStats Sample() {
    CZRPlayerStats r;
    r.id = "00112233445566778899AABBCCDDEEFF";
    r.year = 2026, r.month = 12, r.day = 15, r.hour = 21, r.minute = 5;
    r.duration = 123456;
    r.mapsize = 8192;
    r.multi = 1;
    r.lost = 0;
    r.gold = 0xFFFFFFF0u;  // above the signed range: the ini keeps the bits
    r.food = 77;
    r.units_killed = 4;
    r.units_lost = 2;
    r.units_max = 31;
    r.level_max = 5;
    r.level_max_unit = "Hero";
    r.race = 1;
    r.player_id = 3;
    r.gold_captured = -40;
    r.poser_score = 17;
    r.kill_healths = 900;
    r.AddUnitProduced("Soldier", 3);
    r.AddUnitProduced("Archer", 5);
    r.AddUnitProduced("Worker", 5);
    r.RemoveUnitProduced("Worker", 1);
    r.RemoveUnitProduced("Catapult", 1);  // no entry: nothing
    return r;
}

// The ini form: the favourite unit is computed on writing; the captured gold is not written; a
// record reads back as written. A missing id or best unit is an error, a missing number the ini's
// error, and a missing favourite ends the reading with success, the rest left as it was.
TEST(PlayerStats, IniFormAndItsErrors) {
    CZRPlayerStats r = Sample();
    EXPECT_EQ(r.unitCounts.count("Catapult"), 0u);
    CHashIni ini(32, 128);
    r.WriteIni("game0", ini);
    EXPECT_STREQ(ini.GetValue("game0", "favorite"), "Archer");
    EXPECT_EQ(ini.GetValue("game0", "gold_captured"), nullptr);
    EXPECT_STREQ(ini.GetValue("game0", "poser_score"), "17");
    CZRPlayerStats back;
    ASSERT_EQ(back.ReadIni("game0", ini), nullptr);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.gold, r.gold);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.multi, 1);
    EXPECT_EQ(back.level_max_unit, "Hero");
    EXPECT_EQ(back.favorite, "Archer");
    EXPECT_EQ(back.die_healths, 0u);
    EXPECT_EQ(back.gold_captured, 0);

    struct Case {
        const char* drop;
        ErrName expected;
    } const cases[] = {{"id", ERR_UNKNOWN}, {"level_max_unit", ERR_UNKNOWN}, {"units_max", ERR_NOTFOUND}, {"favorite", nullptr}};
    for (const Case& c : cases) {
        CHashIni cut(32, 128);
        r.WriteIni("game0", cut);
        cut.SetString("game0", "race", "2");
        TIniKey* key = cut.GetFirstKey("game0");
        std::string text;
        for (; key; key = CHashIni::GetNextKey(key))
            if (std::strcmp(CHashIni::GetKeyName(key), c.drop) != 0)
                text += std::string(CHashIni::GetKeyName(key)) + "=" + CHashIni::GetKeyValue(key) + "\n";
        CHashIni partial(32, 128);
        text = "[game0]\n" + text;
        partial.ReadText(text.c_str(), text.size());
        CZRPlayerStats read;
        read.race = 9;
        EXPECT_EQ(read.ReadIni("game0", partial), c.expected) << c.drop;
        // After a missing favourite nothing further is read.
        if (!std::strcmp(c.drop, "favorite")) {
            EXPECT_EQ(read.race, 9u);
        }
    }
}

// The saved form: the unit counts go with their class names; a load keeps only the classes the
// script class registry knows (none in this test), and a count beyond the stream is refused.
TEST(PlayerStats, SavedFormRoundTripsAndDropsUnknownClasses) {
    CZRPlayerStats r = Sample();
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { r.Persist(save); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    // The layout is pinned whole: a round trip through the same code cannot see a drift.
    EXPECT_EQ(bytes.size(), 199u);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0x30CEA042u);

    CZRPlayerStats back;
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { back.Persist(load); }), nullptr);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.gold_captured, -40);
    EXPECT_EQ(back.multi, 1);
    EXPECT_EQ(back.year, 2026);
    EXPECT_TRUE(back.unitCounts.empty());

    // The count of entries (3) sits after the fixed fields, before the first entry's count (5):
    // make it huge.
    const size_t sizeAt = bytes.find(std::string("\x03\0\0\0\x05\0\0\0", 8));
    ASSERT_NE(sizeAt, std::string::npos);
    std::string huge = bytes;
    huge.replace(sizeAt, 4, std::string("\xFF\xFF\xFF\x0F", 4));
    CZRPlayerStats refused;
    CZRPersistStreamLoad bad;
    bad.AttachPort(std::make_unique<CZRMemPersistPort>(huge));
    EXPECT_EQ(PersistCatch([&] { refused.Persist(bad); }), ERR_INVALIDFORMAT);
}

TEST(PlayerStats, GameRecordsGoToTheCommonOneForPlayersWhoLeft) {
    CZRGameStats stats;
    stats.GetRecord(4).gold = 10;
    EXPECT_EQ(&stats.GetRecordFor(4, true), &stats.GetRecord(4));
    EXPECT_EQ(&stats.GetRecordFor(4, false), &stats.Common());
    EXPECT_EQ(&stats.GetRecord(16), &stats.Common());
    EXPECT_EQ(&stats.GetRecord(-1), &stats.Common());
    EXPECT_EQ(stats.GetRecord(4).gold, 10u);
}

TEST(PlayerStats, GuidTextSizes) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(MakeGuidText(buffer, 1));
    EXPECT_STREQ(buffer, "");
    struct Case {
        size_t size;
        size_t length;
    } const cases[] = {{2, 1}, {3, 2}, {4, 3}, {33, 32}, {34, 32}, {64, 32}};
    for (const Case& c : cases) {
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_TRUE(MakeGuidText(buffer, c.size)) << c.size;
        EXPECT_EQ(std::strlen(buffer), c.length) << c.size;
        for (size_t i = 0; i < c.length; ++i) {
            const char ch = buffer[i];
            const bool odd = c.length % 2 == 1 && i == c.length - 1;
            // Pairs are upper-case digits; a last single place takes a lower-case one.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (odd ? (ch >= 'a' && ch <= 'f') : (ch >= 'A' && ch <= 'F')))
                << c.size << ": " << buffer;
        }
    }
    char a[33], b[33];
    ASSERT_TRUE(MakeGuidText(a, sizeof a));
    ASSERT_TRUE(MakeGuidText(b, sizeof b));
    EXPECT_STRNE(a, b);
    EXPECT_FALSE(MakeGuidText(buffer, 0));
}

void AddHistory(CHashIni& profile, uint32_t index, bool multi, bool lost, uint32_t race, uint32_t killHealths) {
    CZRPlayerStats r;
    r.id = "ID" + std::to_string(index);
    r.level_max_unit = "U";
    r.multi = multi;
    r.lost = lost;
    r.race = race;
    r.kill_healths = killHealths;
    r.level_max = index;
    r.level_max_unit = "Unit" + std::to_string(index);
    r.WriteIni(("game" + std::to_string(index)).c_str(), profile);
}

// Ranks: the last rank whose points the average military score reached, exactly at its points
// included; below rank 0 no rank.
TEST(ProfileSummary, RanksAndTheirThresholds) {
    CHashIni constants(32, 128);
    const char text[] = "[Ranks]\nRanksCount=3\nRankPoints0=10\nRankName0=Recruit\nRankPoints1=20\nRankName1=Veteran\n"
                        "RankPoints2=40\nRankName2=Champion\n";
    constants.ReadText(text, sizeof text - 1);
    struct Case {
        uint64_t average;
        const char* rank;
    } const cases[] = {{9, ""}, {10, "Recruit"}, {39, "Veteran"}, {40, "Champion"}, {1000, "Champion"}};
    for (const Case& c : cases) EXPECT_EQ(RankFor(c.average, constants, nullptr), c.rank) << c.average;
    CHashIni none(32, 128);
    EXPECT_EQ(RankFor(50, none, nullptr), "");
}

// The summary of a history: counts, wins, favourite people (the lower one on a tie), the best
// unit, and the check value that the profile's stored one must match.
TEST(ProfileSummary, HistoryCountsAndTheTamperCheck) {
    CHashIni profile(32, 128);
    TZRProfileSummary empty;
    ASSERT_EQ(empty.ReadHistory(profile, nullptr, nullptr), nullptr);
    EXPECT_EQ(empty.favoritePeople, -1);
    EXPECT_EQ(empty.favoritePercent, 100u);
    EXPECT_EQ(empty.singleWinPercent, 100u);
    EXPECT_EQ(CheckProfileHistory(profile, empty), nullptr);

    AddHistory(profile, 0, false, false, 1, 0);
    AddHistory(profile, 1, false, true, 0, 0);
    AddHistory(profile, 2, true, false, 2, 0);
    AddHistory(profile, 3, false, false, 5, 0);  // no people counted
    TZRProfileSummary s;
    ASSERT_EQ(s.ReadHistory(profile, nullptr, nullptr), nullptr);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.singleGames, 3u);
    EXPECT_EQ(s.multiGames, 1u);
    EXPECT_EQ(s.singleWinPercent, 66u);
    EXPECT_EQ(s.multiWinPercent, 100u);
    EXPECT_EQ(s.favoritePeople, 0);  // one game each of 0, 1 and 2
    EXPECT_EQ(s.favoritePercent, 33u);
    EXPECT_EQ(s.totalMilitary, 40u);
    EXPECT_EQ(s.highestLevel, 3u);
    EXPECT_EQ(s.bestUnit, "Unit3");

    // Without a stored check a history is refused; with the right one it is accepted; any
    // changed value or a changed game count is refused.
    EXPECT_EQ(CheckProfileHistory(profile, s), ERR_UNKNOWN);
    profile.SetInt("Profile", "games", 4);
    profile.SetInt("Profile", "hash", static_cast<int32_t>(s.check));
    EXPECT_EQ(CheckProfileHistory(profile, s), nullptr);
    profile.SetString("game1", "lost", "0");
    TZRProfileSummary changed;
    ASSERT_EQ(changed.ReadHistory(profile, nullptr, nullptr), nullptr);
    EXPECT_NE(changed.check, s.check);
    EXPECT_EQ(CheckProfileHistory(profile, changed), ERR_UNKNOWN);
    profile.SetString("game1", "lost", "1");
    profile.SetInt("Profile", "games", 3);
    EXPECT_EQ(CheckProfileHistory(profile, s), ERR_UNKNOWN);

    // A broken record ends the reading with its error.
    CHashIni broken(32, 128);
    const char text[] = "[game0]\nid=x\n";
    broken.ReadText(text, sizeof text - 1);
    TZRProfileSummary bad;
    EXPECT_NE(bad.ReadHistory(broken, nullptr, nullptr), nullptr);
}

// A finished game goes into the history as the next section, and the stored check follows.
TEST(ProfileSummary, AddingAGameKeepsTheCheck) {
    CHashIni profile(32, 128);
    AddHistory(profile, 0, false, true, 1, 0);
    CZRPlayerStats won;
    won.id = "NEW";
    won.level_max_unit = "";
    won.race = 1;
    won.AddUnitProduced("Soldier", 2);
    TZRProfileSummary s;
    ASSERT_EQ(AddGameToProfile(profile, won, nullptr, &s), nullptr);
    EXPECT_STREQ(profile.GetValue("game1", "id"), "NEW");
    EXPECT_STREQ(profile.GetValue("game1", "favorite"), "Soldier");
    EXPECT_EQ(s.Games(), 2u);
    EXPECT_EQ(s.favoritePeople, 1);
    EXPECT_EQ(s.favoritePercent, 100u);
    EXPECT_EQ(CheckProfileHistory(profile, s), nullptr);
}


// The profile's file: games are appended with their check; a history edited by hand is refused
// and not extended.
TEST(ProfileSummary, TheProfileFileKeepsItsCheck) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "zr_profile_file_test";
    fs::remove_all(root);
    fs::create_directories(root);
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    TZRProfileSummary s;
    EXPECT_EQ(ReadProfileFile("player.ini", nullptr, nullptr, &s), nullptr);
    EXPECT_EQ(s.Games(), 0u);
    CZRPlayerStats r;
    r.id = "A";
    r.race = 1;
    ASSERT_EQ(AddGameToProfileFile("player.ini", r, nullptr), nullptr);
    r.id = "B";
    r.lost = 1;
    ASSERT_EQ(AddGameToProfileFile("player.ini", r, nullptr), nullptr);
    ASSERT_EQ(ReadProfileFile("player.ini", nullptr, nullptr, &s), nullptr);
    EXPECT_EQ(s.singleGames, 2u);
    EXPECT_EQ(s.singleWinPercent, 50u);
    EXPECT_FALSE(fs::exists(root / "player.ini.tmp"));

    // A lost game turned into a win by hand.
    std::ifstream in(root / "player.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const size_t at = text.find("lost=1");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "lost=0");
    std::ofstream(root / "player.ini", std::ios::binary) << text;
    EXPECT_EQ(ReadProfileFile("player.ini", nullptr, nullptr, &s), ERR_UNKNOWN);
    EXPECT_EQ(AddGameToProfileFile("player.ini", r, nullptr), ERR_UNKNOWN);
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace player_stats_test
