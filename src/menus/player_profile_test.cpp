/*
 * Runs the profile functions against real files in a temporary folder. A test that needs the disk
 * declares a Folder first; it mounts that folder over the empty prefix, so the program's
 * "profiles/Bob/player.ini" and the fixture's path below root are the same file. Tests make
 * profiles through the program, damage their text through the fixture, then read them back and
 * check the error or the values. The mounts and the current profile are global, so two Folders
 * must not overlap.
 */
#include "menus/player_profile.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace player_profile_test {

namespace fs = std::filesystem;

// Error names print as text.
std::string E(ErrName err) { return err ? err : "null"; }

// A user data folder with "profiles/" mounted over the empty prefix.
struct Folder {
    Folder() {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        root = path;
        fs::create_directories(root / "profiles");
        InitMounts(kDefaultMountCapacity);
        EXPECT_EQ(MountOSFolder("", root.string()), nullptr);
    }
    // The current profile and the mounts go first, so nothing is mounted on the files when they
    // are removed. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~Folder() {
        SetCurrentPlayerProfile(nullptr);
        FreeMounts();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Binary mode keeps the "\r\n" line ends that tests search for. A file that cannot be opened
    // reads as an empty string.
    std::string Read(const fs::path& rel) const {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void Write(const fs::path& rel, const std::string& text) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    // Changes the first occurrence only. The assertion catches a pattern that is no longer in the
    // file, which would leave it undamaged; it ends this helper, not the calling test.
    void Replace(const fs::path& rel, const std::string& from, const std::string& to) const {
        std::string text = Read(rel);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        Write(rel, text);
    }
    fs::path root;
};

TEST(ProfileFolderName, FollowsTheNameAndStaysUniqueWithoutCase) {
    const struct {
        const char* name;
        std::vector<std::string> existing;
        const char* folder;
    } cases[] = {
        {"Ann Smith", {}, "Ann Smith"},
        {"Ann Smith", {"Ann Smith"}, "Ann SmithA"},
        {"Ann Smith", {"Ann Smith", "Ann SmithA"}, "Ann SmithB"},
        {"ann smith", {"Ann Smith"}, "ann smithA"},
        {"ANN SMITH", {"Ann Smith", "ann smithA"}, "ANN SMITHB"},
        // Only the first 16 characters count once the name clashes; 32 at most.
        {"Abcdefghijklmnopqrstuvwxyz0123456789", {}, "Abcdefghijklmnopqrstuvwxyz012345"},
        {"Abcdefghijklmnopqrstuvwxyz0123456789", {"abcdefghijklmnopqrstuvwxyz012345"}, "AbcdefghijklmnopA"},
        // Anything but ASCII letters, digits and spaces starts from "A".
        {"a.b", {}, "A"},
        {"x/y", {"A"}, "AA"},
        {"..", {"A", "AA"}, "AB"},
        {"J\xc3\xbcrgen", {"A", "AA", "AB"}, "AC"},
        {"", {}, "A"},
        {"   ", {}, "A"},
    };
    for (const auto& c : cases) {
        const std::string folder = ProfileFolderName(c.name, c.existing);
        EXPECT_EQ(folder, c.folder) << c.name;
        EXPECT_TRUE(IsValidProfileFolder(folder)) << folder;
    }
    // The last name has 33 characters, one above kProfileFolderMax. Spaces are valid within a
    // name, but a name of nothing else is refused.
    for (const char* bad : {"", "a.b", "x/y", "..", "   ", "Abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(IsValidProfileFolder(bad)) << bad;
}

TEST(PlayerProfile, EveryPlayerKeyRoundTrips) {
    Folder f;
    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Ann Smith")), "null");
    ASSERT_EQ(list.size(), 1u);
    CZRPlayerProfile& p = *list[0];
    EXPECT_EQ(p.path, "profiles/Ann Smith");
    p.race = 1;
    p.color = 7;
    p.favourite = "Soldier";
    p.favouriteCount = 12;
    TZRProfileSetup& s = p.setup;
    // Each value set here differs from its field's default, so a key that is not saved or not read
    // shows as a difference. randommap stays 0, so lastrace is stored as a row.
    s.nobonus = 1, s.nofogofwar = 2, s.noexploration = 3, s.sharedcontrol = 4, s.sharedsupport = 5;
    s.mapname = "games/Fordvale";
    s.randommapflags = 6, s.mapsize = 7, s.startinggold = 800, s.worldpop = 9, s.maxplayers = 4;
    s.victorycond = "conquest";
    s.victorytreshold = "75";
    s.gamespeed = 2, s.season = 3;
    const uint8_t rows[5][8] = {{1, 2, 0, 0, 3, 0, 0, 9}, {2, 1, 0, 0, 0, 0, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0},
                                {0, 1, 2, 0, 1, 2, 0, 1}, {3, 3, 3, 3, 0, 0, 0, 0}};
    std::copy(rows[0], rows[0] + 8, s.control);
    std::copy(rows[1], rows[1] + 8, s.lastrace);
    std::copy(rows[2], rows[2] + 8, s.indexmap);
    std::copy(rows[3], rows[3] + 8, s.difficulties);
    std::copy(rows[4], rows[4] + 8, s.profile);
    p.players = {{"Ann", 1, 2, 3, 4, 5}, {"Computer", 2, 9, 1, 0, 0}};
    ASSERT_EQ(p.Write(), nullptr);

    CZRPlayerProfile q;
    ASSERT_EQ(q.Read("profiles/Ann Smith"), nullptr);
    EXPECT_EQ(q.name, "Ann Smith");
    EXPECT_EQ(q.race, 1);
    EXPECT_EQ(q.color, 7);
    EXPECT_EQ(q.favourite, "Soldier");
    EXPECT_EQ(q.favouriteCount, 12);
    EXPECT_EQ(q.setup, p.setup);
    EXPECT_EQ(q.players, p.players);
    EXPECT_FALSE(fs::exists(f.root / "profiles/Ann Smith/player.ini.tmp"));

    // With a random map the last race is one number.
    q.setup.randommap = 1;
    q.setup.lastraceRandom = 2;
    ASSERT_EQ(q.Write(), nullptr);
    // The line end in the pattern tells the single number 2 from a row such as "21000001", which
    // also starts with 2.
    EXPECT_NE(f.Read("profiles/Ann Smith/player.ini").find("lastrace=2\r\n"), std::string::npos);
    CZRPlayerProfile r;
    ASSERT_EQ(r.Read("profiles/Ann Smith"), nullptr);
    TZRProfileSetup want = q.setup;
    // In this form the file has no place for the row, so it reads back as the default zeros.
    std::fill(want.lastrace, want.lastrace + kSetupSlots, 0);
    EXPECT_EQ(r.setup, want);
}

TEST(PlayerProfile, BrokenFilesAreRefused) {
    Folder f;
    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Bob")), "null");
    CZRPlayerStats game;
    game.id = "G1";
    game.level_max_unit = "Scout";
    ASSERT_EQ(list[0]->AddGameToHistory(game), nullptr);
    ASSERT_EQ(list[0]->Write(), nullptr);
    const std::string good = f.Read("profiles/Bob/player.ini");

    // Without "indexmap" the identity mapping.
    f.Replace("profiles/Bob/player.ini", "indexmap=01234567\r\n", "");
    CZRPlayerProfile p;
    ASSERT_EQ(p.Read("profiles/Bob"), nullptr);
    // Compared as ranges of eight bytes, because the first byte is 0 and would end a C string at
    // once.
    EXPECT_EQ(std::string(p.setup.indexmap, p.setup.indexmap + 8), std::string({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(p.stats.singleGames, 1u);

    // Each case damages one place of the good file. With one game stored, "games=2" contradicts
    // the history, and a 1 put in front of the stored check alters it. A missing name or fav gives
    // ERR_UNKNOWN, a missing set-up key such as season ERR_NOTFOUND, and a value of the wrong
    // shape (four digits for eight slots, a letter for a number) ERR_INVALIDFORMAT.
    const struct {
        const char* from;
        const char* to;
        ErrName err;
    } cases[] = {
        {"games=1", "games=2", ERR_UNKNOWN},
        {"hash=", "hash=1", ERR_UNKNOWN},
        {"name=Bob\r\n", "", ERR_UNKNOWN},
        {"fav=", "nofav=", ERR_UNKNOWN},
        {"season=", "seasons=", ERR_NOTFOUND},
        {"control=10000000", "control=1000", ERR_INVALIDFORMAT},
        {"mapsize=0", "mapsize=x", ERR_INVALIDFORMAT},
        {"Count=", "Cnt=", ERR_NOTFOUND},
    };
    // The good text is restored for each case, so damage does not add up.
    for (const auto& c : cases) {
        f.Write("profiles/Bob/player.ini", good);
        f.Replace("profiles/Bob/player.ini", c.from, c.to);
        CZRPlayerProfile q;
        EXPECT_EQ(q.Read("profiles/Bob"), c.err) << c.from;
    }
    // A half-written file.
    f.Write("profiles/Bob/player.ini", good.substr(0, good.size() / 2));
    CZRPlayerProfile half;
    EXPECT_NE(half.Read("profiles/Bob"), nullptr);
}

TEST(PlayerProfile, AGameIdSeenBeforeUpdatesItsFirstSection) {
    Folder f;
    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Cy")), "null");
    CZRPlayerProfile& p = *list[0];
    CZRPlayerStats a;
    a.id = "AAAA";
    a.level_max_unit = "";
    a.units_killed = 3;
    a.unitCounts = {{"Archer", 2}, {"Soldier", 5}};
    CZRPlayerStats b = a;
    b.id = "BBBB";
    b.unitCounts = {{"Archer", 4}};
    ASSERT_EQ(p.AddGameToHistory(a), nullptr);
    ASSERT_EQ(p.AddGameToHistory(b), nullptr);
    EXPECT_EQ(p.games, 2);
    // Without a class registry the stored counts are dropped; the game's own are added.
    EXPECT_EQ(p.unitCounts, (std::map<std::string, uint32_t>{{"Archer", 4}}));
    EXPECT_EQ(p.favourite, "Archer");
    EXPECT_EQ(p.favouriteCount, 4);

    // A second section with the same id as game0, made by hand: the update goes to game0.
    a.units_killed = 9;
    ASSERT_EQ(p.AddGameToHistory(a), nullptr);
    EXPECT_EQ(p.games, 2);
    // The update replaces the 3 kills of game0 by 9, and b, copied from a earlier, still has 3: 9
    // + 3 = 12. Adding it as another game would give 15.
    EXPECT_EQ(p.stats.totalKilled, 12u);
    // Only the game just added counts here, so Soldier with 5 beats Archer with 2; the 4 Archers
    // of b are gone.
    EXPECT_EQ(p.favourite, "Soldier");
    EXPECT_EQ(p.favouriteCount, 5);
    CHashIni ini(1000, 100);
    ASSERT_EQ(ini.Load("profiles/Cy/player.ini"), nullptr);
    EXPECT_STREQ(ini.GetValue("game0", "units_killed"), "9");
    EXPECT_STREQ(ini.GetValue("game1", "id"), "BBBB");
    EXPECT_EQ(ini.FindSection("game2"), nullptr);

    // The file reads back with its check, before and after the next Write.
    CZRPlayerProfile q;
    ASSERT_EQ(q.Read("profiles/Cy"), nullptr);
    EXPECT_EQ(q.stats.totalKilled, 12u);
    // The second read goes into the same q, so it must replace the earlier counts and not add to
    // them: Soldier is 5, not 10.
    ASSERT_EQ(p.Write(), nullptr);
    ASSERT_EQ(q.Read("profiles/Cy"), nullptr);
    EXPECT_EQ(q.favourite, "Soldier");
    EXPECT_EQ(q.unitCounts.at("Soldier"), 5u);
}

TEST(Profiles, StartUpTakesTheDefaultElseTheFirstElseANewOne) {
    Folder f;
    std::unique_ptr<CZRPlayerProfile> p;
    // An empty data folder: a new profile of the given name becomes the default.
    fs::remove_all(f.root / "profiles");
    ASSERT_EQ(LoadStartupProfile(&p, "noname"), nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "noname");
    EXPECT_TRUE(fs::exists(f.root / "profiles/noname/player.ini"));
    ASSERT_EQ(SaveDefaultProfile(p.get()), nullptr);
    EXPECT_NE(f.Read("profiles/profiles.ini").find("default=profiles/noname"), std::string::npos);

    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Ann Smith")), "null");
    ASSERT_EQ(SaveDefaultProfile(list[0].get()), nullptr);
    // The stored default wins over the given name, although a profile called "noname" exists too.
    ASSERT_EQ(LoadStartupProfile(&p, "noname"), nullptr);
    EXPECT_EQ(p->name, "Ann Smith");

    // A default outside "profiles/<folder>" is ignored: the first profile in listing order.
    for (const char* bad : {"default=../../etc", "default=profiles/../x", "default=/tmp/x", "default=profiles/a/b",
                            "default=profiles/"}) {
        // LoadDefaultProfile refuses each value, yet start-up succeeds. No profile "other" is
        // made, because an existing one is preferred to a new one.
        f.Write("profiles/profiles.ini", std::string(bad) + "\r\n");
        std::unique_ptr<CZRPlayerProfile> q;
        EXPECT_NE(LoadDefaultProfile(&q), nullptr) << bad;
        ASSERT_EQ(LoadStartupProfile(&q, "other"), nullptr) << bad;
        EXPECT_EQ(q->name, "Ann Smith") << bad;
    }

    // By name: exactly that name, else made.
    ASSERT_EQ(LoadProfileByName(&p, "noname"), nullptr);
    EXPECT_EQ(p->path, "profiles/noname");
    // Names match with case, folders clash without it: "NoName" is not found, so a profile is
    // made, and its folder clashes with "noname" and takes an A.
    ASSERT_EQ(LoadProfileByName(&p, "NoName"), nullptr);
    EXPECT_EQ(p->path, "profiles/NoNameA");
}

TEST(Profiles, ABrokenProfileIsSkippedAndTheOthersLoad) {
    Folder f;
    TZRProfileList list;
    for (const char* n : {"Ann", "Bob", "Cy"}) ASSERT_EQ(E(CreateProfile(&list, n)), "null");
    // Bob has played no game, so a stored count of 3 makes him unreadable. The folder without a
    // "player.ini" and the loose file must not become entries either.
    f.Replace("profiles/Bob/player.ini", "games=0", "games=3");
    f.Write("profiles/Empty/readme.txt", "no profile here");
    f.Write("profiles/loose.ini", "[Player]\r\n");
    TZRProfileList read;
    EXPECT_EQ(EnumerateProfiles(&read), ERR_UNKNOWN);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->name, "Ann");
    EXPECT_EQ(read[1]->name, "Cy");
    EXPECT_EQ(FindProfileIndex(read, "Cy"), 1);
    EXPECT_EQ(FindProfileIndex(read, "cy"), -1);
    EXPECT_EQ(GetProfileAt(read, 2), nullptr);
    EXPECT_EQ(GetProfileAt(read, -1), nullptr);
}

TEST(Profiles, DeleteRemovesTheFolderButFollowsNoLink) {
    Folder f;
    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Ann")), "null");
    ASSERT_EQ(E(CreateProfile(&list, "Bob")), "null");
    // Something outside the profiles that a link inside the folder points at.
    f.Write("keep/precious.txt", "x");
    fs::create_directory_symlink(f.root / "keep", f.root / "profiles/Ann/link");
    // The nested folder shows that the removal goes down into subfolders, while the link beside it
    // goes without its target.
    f.Write("profiles/Ann/saves/one.sav", "y");
    ASSERT_EQ(DeleteProfileAt(&list, 0), nullptr);
    EXPECT_FALSE(fs::exists(f.root / "profiles/Ann"));
    EXPECT_TRUE(fs::exists(f.root / "keep/precious.txt"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "Bob");

    // A profile whose path leaves "profiles" is removed from the list but nothing is deleted.
    list[0]->path = "profiles/../keep";
    // The entry leaves the list even though the call fails, so after an error the old index and
    // pointer no longer stand for this profile.
    EXPECT_EQ(DeleteProfileAt(&list, 0), ERR_UNKNOWN);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(fs::exists(f.root / "keep/precious.txt"));
    EXPECT_TRUE(fs::exists(f.root / "profiles/Bob/player.ini"));
    EXPECT_EQ(DeleteProfileAt(&list, 0), ERR_BADPARAMS);
}

TEST(Profiles, AFailedSaveLeavesTheOldFileWhole) {
    Folder f;
    TZRProfileList list;
    ASSERT_EQ(E(CreateProfile(&list, "Ann")), "null");
    const std::string before = f.Read("profiles/Ann/player.ini");
    // The temporary name is taken by a folder: the save cannot be written.
    fs::create_directory(f.root / "profiles/Ann/player.ini.tmp");
    list[0]->name = "Changed";
    EXPECT_NE(list[0]->Write(), nullptr);
    EXPECT_EQ(f.Read("profiles/Ann/player.ini"), before);
    fs::remove(f.root / "profiles/Ann/player.ini.tmp");
    // Renaming changes the stored name only: the profile is still read from "profiles/Ann".
    ASSERT_EQ(RenameProfileAt(&list, 0, "Changed"), nullptr);
    CZRPlayerProfile p;
    ASSERT_EQ(p.Read("profiles/Ann"), nullptr);
    EXPECT_EQ(p.name, "Changed");
}

}  // namespace player_profile_test
