/*
 * Tests the language list against real files: each test writes a small tree of language folders
 * into a scratch folder, chooses a language and looks at the result through the mounted prefixes
 * and the text tables. Log output is collected in one global string and the adventure's name is
 * read from another global, because both hooks are plain function pointers. The tests mostly use
 * the fixture's own list; the program-wide one is reset around each test, as it would otherwise
 * carry over.
 */
#include "engine/files/language_list.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string g_Debug;
void CaptureDebug(const char* text) { g_Debug += text; }

// Null means that no adventure is running, the state each test starts in.
const char* g_Adventure = nullptr;
const char* AdventureName() { return g_Adventure; }

// Builds a table with a single entry. Nothing is escaped, so key and result must not contain
// quotes or markup characters.
std::string Table(const char* key, const char* result) {
    return std::string("<translationtable><translationtableentry text=\"") + key + "\" result=\"" + result +
           "\"/></translationtable>";
}

// Compares the whole prefix, closing slash included.
bool IsMounted(const char* prefix) {
    for (int i = 0; i < GetMountCount(); ++i)
        if (std::string(GetMountPrefix(i)) == prefix) return true;
    return false;
}

struct LanguageFixture : ::testing::Test {
    // The old list goes before the sink is installed, so anything it logs while closing does not
    // end up in g_Debug.
    void SetUp() override {
        ResetLanguageList();
        DeleteLog();
        g_Debug.clear();
        m_OldSink = SetDebugOutputSink(CaptureDebug);
        m_OldHook = SetAdventureNameHook(AdventureName);
        g_Adventure = nullptr;
    }
    void TearDown() override {
        // The tables export while the scratch folder is still mounted.
        ResetLanguageList();
        DeleteLog();
        SetDebugOutputSink(m_OldSink);
        SetAdventureNameHook(m_OldHook);
    }
    // Two languages, German with its own fonts and English without.
    void MakeLanguages() {
        ASSERT_TRUE(dir.WriteFile("local/german/game.loc.xml", Table("Archer", "Bogenschuetze")));
        ASSERT_TRUE(dir.WriteFile("local/german/fonts/small.fnt", "de"));
        ASSERT_TRUE(dir.WriteFile("local/english/game.loc.xml", Table("Archer", "Bowman")));
        ASSERT_TRUE(dir.WriteFile("local/fonts/small.fnt", "common"));
    }
    // The adventure "Isles": its English texts, with one map's folder.
    void MakeAdventure() {
        ASSERT_TRUE(dir.WriteFile("local/isles/english/notes.xml", "<notes/>"));
        ASSERT_TRUE(dir.WriteFile("local/isles/english/adventure.loc.xml", Table("Cove", "Smugglers' Cove")));
        ASSERT_TRUE(dir.WriteFile("local/isles/english/maps/cove/conv.loc.xml", Table("Hello", "Ahoy")));
    }
    // Reads through the "fonts/" prefix, so the text tells which folder is mounted there: "de" for
    // German's own, "common" for the shared one.
    std::string FontsText() {
        std::unique_ptr<CFile> f = FileOpen("fonts/small.fnt", FILE_READ);
        if (!f) return "none";
        // Zeroed, so the text is terminated as long as the file has at most 15 bytes; the
        // fixture's font files are far shorter.
        char buffer[16] = {};
        f->Read(buffer, f->GetSize());
        return buffer;
    }

    // Declared before the list and so destroyed after it: the list's tables may still write their
    // exports while they go.
    CScratchFolder dir;
    CZRLanguageList list;
    DebugOutputSink m_OldSink = nullptr;
    AdventureNameFn m_OldHook = nullptr;
};

} // namespace

TEST_F(LanguageFixture, ListsFolderNamesLowerCasedInSortedOrderOnce) {
    // Made in an order that the listing must not follow; files are no languages.
    for (const char* name : {"local/Spanish", "local/czech", "local/ENGLISH", "local/b\xE9la", "local/german"})
        ASSERT_TRUE(dir.MakeFolder(name));
    ASSERT_TRUE(dir.WriteFile("local/readme.txt", "x"));
    // Five folders in sorted order, with the plain file left out. The byte E9 is outside A-Z and
    // passes through the lower-casing unchanged.
    EXPECT_EQ(list.GetLanguages(), (std::vector<std::string>{"b\xE9la", "czech", "english", "german", "spanish"}));
    ASSERT_TRUE(dir.MakeFolder("local/alpha"));
    EXPECT_EQ(list.GetLanguages().size(), 5u);  // read once and kept
    EXPECT_STREQ(list.Current(), "");
    EXPECT_EQ(list.GetCurrentIndex(), -1);
}

TEST_F(LanguageFixture, NoLocalFolderGivesNoLanguages) {
    // Without "local/" the search fails at once, and SetLanguage returns before it makes a main
    // table.
    EXPECT_TRUE(list.GetLanguages().empty());
    EXPECT_FALSE(list.SetLanguage("english"));
    EXPECT_EQ(list.GetMainTable(), nullptr);
}

TEST_F(LanguageFixture, ChoosingALanguageMountsFontsAndLoadsTheMainTable) {
    MakeLanguages();
    EXPECT_FALSE(list.SetLanguage("klingon"));
    EXPECT_FALSE(list.SetLanguage(nullptr));
    // A refused name leaves the earlier choice alone, here none.
    EXPECT_EQ(list.GetCurrentIndex(), -1);

    ASSERT_TRUE(list.SetLanguage("GERMAN"));
    EXPECT_STREQ(list.Current(), "german");
    // "fonts" is a folder under "local/" like the others, so it counts as a language and takes
    // index 1.
    EXPECT_EQ(list.GetCurrentIndex(), 2);  // english, fonts, german
    EXPECT_EQ(FontsText(), "de");
    CTextTable* main = list.GetMainTable();
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->Translate("Archer"), "Bogenschuetze");

    // A language without fonts falls back to the common folder; the same table is reloaded.
    ASSERT_TRUE(list.SetLanguage("English"));
    EXPECT_EQ(FontsText(), "common");
    // The same object as before, so a pointer kept by a caller now gives the new language's texts.
    EXPECT_EQ(list.GetMainTable(), main);
    EXPECT_STREQ(main->Translate("Archer"), "Bowman");
    EXPECT_EQ(main->GetEntryCount(), 1u);
    // Falling back to the common fonts is normal and logs nothing.
    EXPECT_EQ(g_Debug, "");
}

TEST_F(LanguageFixture, MissingMainTableStillChoosesTheLanguageAndExportsWhatIsAsked) {
    ASSERT_TRUE(dir.MakeFolder("local/french/fonts"));
    ASSERT_TRUE(dir.MakeFolder("logs"));
    ASSERT_TRUE(dir.WriteFile("local/french/fonts/a.fnt", "fr"));
    ASSERT_TRUE(list.SetLanguage("french"));
    EXPECT_NE(g_Debug.find("Unable to load text table local/french/game.loc.xml"), std::string::npos) << g_Debug;
    CTextTable* main = list.GetMainTable();
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->IsLoaded());
    // A table that could not be loaded answers with the key itself.
    EXPECT_STREQ(main->Translate("Archer"), "Archer");

    // A loaded table records what it lacks; the list's end writes "logs/game.loc.xml".
    ASSERT_TRUE(dir.WriteFile("local/french/game.loc.xml", Table("Archer", "Archer")));
    ASSERT_TRUE(list.SetLanguage("french"));
    main = list.GetMainTable();
    main->Translate("Catapult", "tooltip");
    EXPECT_EQ(main->GetExportList()->GetFileName(), "logs/game.loc.xml");
    // The export is written when a table is destroyed. The fixture's list lives until the test is
    // over, so the program-wide one is used: it can be deleted here and its file read back.
    CZRLanguageList* global = GetLanguageList();
    ASSERT_TRUE(global->SetLanguage("french"));
    global->GetMainTable()->Translate("Wagon");
    ResetLanguageList();
    const std::string exported = dir.ReadFile("logs/game.loc.xml");
    EXPECT_NE(exported.find("text=\"Wagon\"/>"), std::string::npos) << exported;
}

TEST_F(LanguageFixture, NoRoomForTheFontsMountFailsTheChoice) {
    MakeLanguages();
    ResetMountsForTests();
    // Room for one mount, which the root folder below takes up. Neither the language's fonts nor
    // the common ones can then be mounted, and SetLanguage gives up before it makes a main table.
    InitMounts(1);
    ASSERT_EQ(MountOSFolder("", dir.Path()), nullptr);
    EXPECT_FALSE(list.SetLanguage("english"));
    EXPECT_NE(g_Debug.find("Language font directory not found!"), std::string::npos) << g_Debug;
    EXPECT_EQ(list.GetMainTable(), nullptr);
}

TEST_F(LanguageFixture, ScenarioTextsComeBeforeTheAdventuresAndMountTheMapFolder) {
    MakeLanguages();
    MakeAdventure();
    ASSERT_TRUE(list.SetLanguage("english"));
    EXPECT_FALSE(list.MountLocalData("cove"));  // no adventure running, no scenario texts
    EXPECT_FALSE(list.HasLocalData());
    // The file is not tried at all while no local texts have been found.
    EXPECT_EQ(list.OpenTextTable("LocalMapData/conv.loc.xml"), nullptr);

    // The folder on disk is "isles", so this also shows that it is found without regard to case.
    g_Adventure = "Isles";
    ASSERT_TRUE(list.MountLocalData("cove"));
    EXPECT_TRUE(list.HasLocalData());
    ASSERT_NE(list.GetAdventureTable(), nullptr);
    EXPECT_STREQ(list.GetAdventureTable()->Translate("Cove"), "Smugglers' Cove");
    std::unique_ptr<CTextTable> conv = list.OpenTextTable("LocalMapData/conv.loc.xml");
    ASSERT_NE(conv, nullptr);
    EXPECT_STREQ(conv->Translate("Hello"), "Ahoy");
    // Tables opened this way have no export list, so keys they lack are not recorded.
    EXPECT_EQ(conv->GetExportList(), nullptr);
    EXPECT_EQ(list.OpenTextTable("LocalMapData/none.loc.xml"), nullptr);

    // A scenario's own texts win over the adventure's.
    ASSERT_TRUE(dir.WriteFile("CurrentGame/local/english/notes.xml", "<notes/>"));
    ASSERT_TRUE(dir.WriteFile("CurrentGame/local/english/adventure.loc.xml", Table("Cove", "Quiet Cove")));
    // Both folders now have a "notes.xml", and the scenario's is looked at first. Mounting again
    // replaces the adventure's mounts; no unmounting is needed in between.
    ASSERT_TRUE(list.MountLocalData("cove"));
    EXPECT_STREQ(list.GetAdventureTable()->Translate("Cove"), "Quiet Cove");

    list.UnmountLocalData();
    EXPECT_FALSE(IsMounted("LocalGameData/"));
    EXPECT_FALSE(IsMounted("LocalMapData/"));
    EXPECT_EQ(list.GetAdventureTable(), nullptr);
    // Nothing local is found any more: no table opens through the gone mounts.
    EXPECT_FALSE(list.HasLocalData());
    EXPECT_EQ(list.OpenTextTable("LocalGameData/adventure.loc.xml"), nullptr);

    // Choosing a language again drops the adventure table.
    ASSERT_TRUE(list.MountLocalData("cove"));
    ASSERT_TRUE(list.SetLanguage("english"));
    EXPECT_EQ(list.GetAdventureTable(), nullptr);
}

TEST_F(LanguageFixture, HostileAdventureAndMapNamesNeverLeaveTheMountedFolder) {
    // The game's folder is "root"; a tempting folder lies beside it.
    ASSERT_TRUE(dir.WriteFile("outside/english/notes.xml", "<notes/>"));
    ASSERT_TRUE(dir.WriteFile("outside/english/adventure.loc.xml", Table("Cove", "stolen")));
    ASSERT_TRUE(dir.WriteFile("outside/secret.txt", "secret"));
    ASSERT_TRUE(dir.WriteFile("root/local/english/game.loc.xml", Table("Archer", "Bowman")));
    ASSERT_TRUE(dir.WriteFile("root/local/isles/english/notes.xml", "<notes/>"));
    ResetMountsForTests();
    // Mounting "root" instead of the scratch folder itself puts "outside" next to the mounted
    // tree, where only a ".." could lead.
    ASSERT_EQ(MountOSFolder("", dir.Path() + "/root"), nullptr);
    ASSERT_TRUE(list.SetLanguage("english"));

    // The first name would give "Local/../../outside/english/notes.xml". Followed literally, that
    // is the file written above, so a false answer shows that ".." was refused and not that the
    // file was absent.
    for (const char* name : {"../../outside", "..", "../../outside/", "..\\..\\outside", "C:\\outside",
                             "isles/../../../outside"}) {
        g_Adventure = name;
        EXPECT_FALSE(list.MountLocalData("cove")) << name;
        EXPECT_FALSE(IsMounted("LocalGameData/")) << name;
        EXPECT_EQ(list.GetAdventureTable(), nullptr) << name;
    }
    // An absolute name only names a folder below "Local/".
    g_Adventure = "/outside";
    EXPECT_FALSE(list.MountLocalData("cove"));

    // A hostile map name can be put together, but nothing is reached through it.
    g_Adventure = "isles";
    // Succeeds because "isles" has English notes and mounting does not look at the target. The
    // five ".." would undo "maps", "english", "isles" and "Local" and then leave "root"; the
    // refusal comes only when a file is opened.
    ASSERT_TRUE(list.MountLocalData("../../../../../outside"));
    ErrName err = nullptr;
    EXPECT_EQ(FileOpen("LocalMapData/secret.txt", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_ACCESSDENIED);
    EXPECT_FALSE(FileExists("LocalMapData/secret.txt"));
}

TEST_F(LanguageFixture, PersistedStateKeepsIndexAndFoundFlag) {
    MakeLanguages();
    MakeAdventure();
    ASSERT_TRUE(list.SetLanguage("german"));
    g_Adventure = "isles";
    EXPECT_FALSE(list.MountLocalData("cove"));  // the adventure has no German texts
    TLanguageState s = list.GetPersistState();
    EXPECT_EQ(s.index, 2);  // english, fonts, german, isles
    EXPECT_EQ(s.found, 0);

    // A second list over the same folders reads the same order, so a saved index means the same
    // language in it.
    CZRLanguageList loaded;
    // Restoring sets the found flag although this list has mounted nothing.
    EXPECT_EQ(loaded.SetPersistState({1, 1}), nullptr);
    EXPECT_STREQ(loaded.Current(), "fonts");
    EXPECT_TRUE(loaded.HasLocalData());
    EXPECT_EQ(loaded.SetPersistState({-1, 0}), nullptr);
    EXPECT_STREQ(loaded.Current(), "");
    // With four folders, 4 is the first index past the end and -2 the first below the allowed -1.
    // Each is refused and the -1 restored before stays.
    for (int32_t bad : {4, 1000, -2}) {
        EXPECT_EQ(loaded.SetPersistState({bad, 0}), ERR_INVALIDFORMAT) << bad;
        EXPECT_EQ(loaded.GetCurrentIndex(), -1);
    }
}

TEST_F(LanguageFixture, ShippedEnglishTableLoadsAndFormats) {
    ResetMountsForTests();
    // Replaces the scratch folder with the game's own content, so this test depends on the texts
    // shipped there.
    ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/content"), nullptr);
    ASSERT_TRUE(list.SetLanguage("english"));
    CTextTable* main = list.GetMainTable();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->IsLoaded());
    EXPECT_STREQ(main->Translate("itemholder"), "Supply Chest");
    EXPECT_STREQ(main->Translate("home"), "Cottage");
    EXPECT_STREQ(main->Translate("Build", "tooltip"), "Build a cottage");
    char line[80];
    // The first argument contains a placeholder itself and must come out as it is, not be filled
    // in again. The second is a key and appears translated, "archer" as "Archer".
    EXPECT_STREQ(main->Translatef(line, sizeof line, "unit_trained", {"Ann %s1", "archer"}),
                 "Ann %s1 trained a new Archer.");
    EXPECT_STREQ(main->Translatef(line, sizeof line, "not_enough", {"wood", 30}), "Not enough wood: 30 missing.");
    EXPECT_STREQ(main->Translatef(line, sizeof line, "progress", {75}), "75% done");
    // Text arguments are looked up as keys too, so the name, which has no entry, ends up among the
    // missing ones.
    EXPECT_TRUE(main->GetExportList()->GetEntries().count("Ann %s1"));
    // The export list must not land in the source tree: the table goes with no mounts left.
    ResetMountsForTests();
}
