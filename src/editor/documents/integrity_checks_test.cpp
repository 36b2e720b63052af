/*
 * Runs the integrity checks over an adventure with known faults and over small object files
 * written by the tests, and compares the reported lines word for word. The fixture mounts the
 * game, loads scripts, classes and inns and registers a host; the checks read through those mounts
 * and send their lines to Collect, which appends them to g_Lines. That list, the used note keys
 * and the used group names outlive a single call, so they are cleared wherever a fresh start
 * matters. The closing tests chain the checks over whole adventures.
 */
#include "editor/documents/integrity_checks.h"

#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/inn.h"
#include "script/environment.h"
#include "session/game_setup.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace integrity_checks_test {

// An OS path, because both MountOSFolder and the host, which appends "/Maps/" and a folder to it,
// need the place on disk.
const std::string kFixture = std::string(ZR_SOURCE_DIR) + "/tests/fixtures/adv_integrity_faults";

// The defaulted comparison covers text, name and severity together, so a whole expected table can
// be compared with g_Lines in one step.
struct TLine {
    std::string text;
    std::string name;  // "-" for an information line
    int32_t severity;
    bool operator==(const TLine&) const = default;
};
// GoogleTest finds this operator through TLine's namespace and uses it for failure messages and
// PrintToString; without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const TLine& l) {
    return os << "{\"" << l.text << "\", " << l.name << ", " << l.severity << "}";
}

// The sink is a free function without a context argument, so what it gathers has to live in a
// global.
std::vector<TLine> g_Lines;
// Copies both strings, since a check may pass the c_str() of a temporary that is gone after the
// call. Null pointers are replaced first because a std::string cannot be built from null.
void Collect(const char* line, const char* name, int32_t severity) {
    g_Lines.push_back({line ? line : "", name ? name : "-", severity});
}

// The game's maps from "CurrentGame/Maps", mounted on "CurrentMap/" from the game folder's OS path.
class CFixtureHost : public IZRIntegrityHost {
public:
    // Reads the map list through the "CurrentGame/" mount, and only once. The game therefore has
    // to be mounted before a host is made, and mounting another game calls for a new host.
    explicit CFixtureHost(std::string gameFolder) : m_Game(std::move(gameFolder)) {
        EnumerateMaps("CurrentGame/Maps", &m_Maps);
    }
    const std::map<std::string, std::string>& MapList() override { return m_Maps; }
    std::string CurrentMapFolder() override { return m_Current; }
    bool MountCurrentMap(const std::string& folder) override {
        // MountOSFolder answers null on success, so a non-null result refuses the map. A folder
        // outside the list is refused before anything is mounted, and m_Current changes only after
        // both tests are passed.
        if (!m_Maps.count(folder) || MountOSFolder("CurrentMap/", m_Game + "/Maps/" + folder)) return false;
        m_Current = folder;
        return true;
    }
    // Forgets the current folder whether or not something was mounted; the answer tells whether
    // the mount table gave a service back.
    bool UnmountCurrentMap() override {
        m_Current.clear();
        return UnmountFileService("CurrentMap/") != nullptr;
    }

private:
    std::string m_Game;
    std::string m_Current;
    std::map<std::string, std::string> m_Maps;
};

// Scripts that know the game's types, classes of units and of a plain script object, the fixture
// adventure on "CurrentGame/" with its inns, and a host over its maps.
class IntegrityChecks : public ::testing::Test {
protected:
    // The order matters. The class files must be written before LoadClasses reads them, and
    // "CurrentGame/" must be mounted before the environment file and the host's map list are read
    // from it. The ASSERT steps end the setup at the first failure, so the later ones do not run
    // on a half-built world.
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.WriteFiles(kClassFiles);
        world.UseClassCompiler();
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        ASSERT_EQ(MountOSFolder("CurrentGame/", kFixture), nullptr);
        ASSERT_EQ(MountOSFolder("data/", std::string(ZR_SOURCE_DIR) + "/content/data"), nullptr);
        InstallCompressedOpener();
        ASSERT_EQ(LoadEnvironmentFile(*CreateEnvironment(), "CurrentGame/env.42"), nullptr);
        host = std::make_unique<CFixtureHost>(kFixture);
        SetIntegrityHost(host.get());
        ClearUsedNoteKeys();
        ClearUsedGroupNames();
        g_Lines.clear();
    }
    void TearDown() override {
        // The registered pointer is not an owner. It is withdrawn here because the fixture
        // destroys the host right after TearDown.
        SetIntegrityHost(nullptr);
        DeleteEnvironment();
        RemoveCompressedOpener();
        ClearUsedNoteKeys();
        ClearUsedGroupNames();
    }
    void Mount(const char* folder) {
        // The result is ignored because on a test's first call no map is mounted yet.
        host->UnmountCurrentMap();
        // A failed ASSERT leaves only this helper, not the test that called it; the folder is
        // printed to show which mount failed.
        ASSERT_TRUE(host->MountCurrentMap(folder)) << folder;
    }
    // Mounts a map folder of the scratch root that holds only this "map.obj.xml".
    void MountObjects(const std::string& objects) {
        // Each call overwrites the same file. Conversations or sequences that a test wrote under
        // "scratchmap" show up in the same mount, which is how some tests build a richer map. The
        // mount goes around the host, whose list does not hold this folder, so CurrentMapFolder()
        // stays empty meanwhile.
        world.WriteFile("scratchmap/map.obj.xml", objects);
        host->UnmountCurrentMap();
        ASSERT_EQ(MountOSFolder("CurrentMap/", world.folder.Path() + "/scratchmap"), nullptr);
    }

    // Unit, Hero and Worker are backed by CZRUnit while Ghost is a plain CZRScriptObj, which gives
    // the group and stacking tests a script object that is no unit. "Nosuchclass", used in some
    // object files, has no entry here.
    static constexpr const char* kClassFiles[][2] = {
        {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
        {"classes/Unit.sc.xml",
         "<class id=\"Unit\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
        {"classes/Hero.sc.xml", "<class id=\"Hero\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
        {"classes/Worker.sc.xml", "<class id=\"Worker\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
        {"classes/Ghost.sc.xml",
         "<class id=\"Ghost\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    };

    zrtest::CTestWorld world;
    std::unique_ptr<CFixtureHost> host;
};

// ---- shared routines ----

TEST(IntegrityRoutines, NextListTokenWalksSemicolonLists) {
    // Callers walk while the position is inside the text.
    const struct {
        const char* list;
        std::vector<std::string> items;
    } cases[] = {
        {"a;b", {"a", "b"}},
        {"a;", {"a"}},          // a separator at the end gives no empty last item
        {";a", {"", "a"}},      // one at the start gives an empty first item
        {"a;;b", {"a", "", "b"}},
        {"", {}},
        {"   ", {"   "}},
    };
    for (const auto& c : cases) {
        const std::string list = c.list;
        std::vector<std::string> items;
        // The loop tests the position and not the item. For "a;" the first call leaves the
        // position at 2, the list's size, and the walk ends without an empty item; for "" the body
        // does not run at all.
        for (size_t pos = 0; pos < list.size();) items.push_back(NextListToken(list, pos));
        EXPECT_EQ(items, c.items) << '"' << c.list << '"';
    }
    // A walk may start in the middle. From 2 the item "bc" has no separator behind it, so the
    // position becomes 4. One more call there gives "" and stays at 4, so an empty item alone
    // cannot tell a caller that the list has ended.
    size_t pos = 2;
    EXPECT_EQ(NextListToken("a;bc", pos), "bc");
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(NextListToken("a;bc", pos), "");
    EXPECT_EQ(pos, 4u);
}

TEST(IntegrityRoutines, OnlyEmptyOrSpacesIsBlank) {
    for (const char* blank : {"", " ", "   "}) EXPECT_TRUE(IsBlankName(blank)) << '"' << blank << '"';
    for (const char* named : {"\t", " \t ", " a", "a ", "_"}) EXPECT_FALSE(IsBlankName(named)) << '"' << named << '"';
    // Built with an explicit length: the string holds one zero character and is therefore not
    // empty, and that character is no space.
    EXPECT_FALSE(IsBlankName(std::string(1, '\0')));
}

TEST(IntegrityRoutines, TestCompileScriptGivesWhereAndWhyItStopped) {
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    // These starting values would not come from a compilation, so finding them again below shows
    // that a success leaves all three outputs alone.
    int32_t line = -5, column = -5;
    std::string message = "untouched";
    EXPECT_TRUE(TestCompileScript("int i = 1;\nreturn i > 0;", "bool", &line, &column, &message));
    EXPECT_EQ(line, -5);
    EXPECT_EQ(column, -5);
    EXPECT_EQ(message, "untouched");

    // The third line fails at its seventh column; the message is the compiler's, without its
    // position.
    EXPECT_FALSE(TestCompileScript("bool ok = true;\nint i = 1;\nok = i(2);\nreturn ok;", "bool", &line, &column,
                                   &message));
    EXPECT_EQ(line, 3);
    // Counted from 1, column 7 of "ok = i(2);" is the opening parenthesis: i is an int and cannot
    // be called.
    EXPECT_EQ(column, 7);
    EXPECT_FALSE(message.empty());
    // The position prefix would bring a parenthesis with it, and the next line makes sure that the
    // blank behind its colon is gone too.
    EXPECT_EQ(message.find('('), std::string::npos) << message;
    EXPECT_NE(message[0], ' ') << message;

    // A signature the compiler cannot read: its message has no position and stays whole.
    EXPECT_FALSE(TestCompileScript("ItemUsed(1);", "!error!", &line, &column, &message));
    EXPECT_EQ(message, "Can't parse parameter string.");

    // Only the first colon cuts: in "(3, 7): a: b" it is the one after the parenthesis, so the
    // second stays in the message. "x:y" shows that a blank behind the colon is not required.
    EXPECT_EQ(integrity_detail::CompileMessageText("(3, 7): a: b"), "a: b");
    EXPECT_EQ(integrity_detail::CompileMessageText("no position"), "no position");
    EXPECT_EQ(integrity_detail::CompileMessageText("x:y"), "y");
}

TEST(IntegrityRoutines, WithoutAScriptEngineNothingPasses) {
    // SetupScripts is left out on purpose of this case, so no engine exists and even an empty
    // script has to fail with a message.
    zrtest::CTestWorld world;
    int32_t line = -1, column = -1;
    std::string message;
    EXPECT_FALSE(TestCompileScript("", "void", &line, &column, &message));
    EXPECT_FALSE(message.empty());
}

// ---- conversations ----

TEST_F(IntegrityChecks, GameConversationsReportTheirLabelsListsAndScripts) {
    int32_t count = 0;
    // The first argument picks the source: 0 stands for the game's conversations, 1 for those of
    // the mounted map.
    EXPECT_FALSE(TestConversations(0, &count, Collect));
    const std::string file = "CurrentGame/Conversations/faulty.conv.xml";
    // ASSERT and not EXPECT, because the lines are indexed below and a shorter list would be read
    // past its end.
    ASSERT_EQ(g_Lines.size(), 4u) << ::testing::PrintToString(g_Lines);
    EXPECT_EQ(g_Lines[0], (TLine{"[Conv] unknown startup followup 'nobody' for conversation 'Broken talk'",
                                 "UNKNOWN_STARTUP_FOLLOWUP", kIntegrityError}));
    // "bye;;bye": the empty item between the separators names no phrase.
    EXPECT_EQ(g_Lines[1], (TLine{"[Conv] unknown followup '' in phrase 1 in conversaion 'Broken talk'",
                                 "UNKNOWN_FOLLOWUP", kIntegrityError}));
    // A label of three spaces is a bad label, yet a follow-up can still name it.
    EXPECT_EQ(g_Lines[2], (TLine{"[Conv] bad label '   ' in phrase 2 in conversation 'Broken talk'",
                                 "BAD_LABEL_IN_PHRASE", kIntegrityWarning}));
    const std::string compile = "[Conv] unable to compile condition script in phrase 3 in conversation 'Broken talk', "
                                "line 3, col 7: ";
    // Only the beginning is compared, as the rest is the compiler's own wording; the size test
    // then makes sure that some message follows.
    EXPECT_EQ(g_Lines[3].text.substr(0, compile.size()), compile);
    EXPECT_GT(g_Lines[3].text.size(), compile.size());
    EXPECT_EQ(g_Lines[3].name, "BAD_CONDITION");
    EXPECT_EQ(count, 4);
}

TEST_F(IntegrityChecks, MapConversationsMayNotReuseANameOfTheMapOrTheGame) {
    Mount("north");
    int32_t count = 0;
    // No run over the game's conversations came before this one, so the check has to learn the
    // game's names by itself in order to find 'Greeting' taken.
    EXPECT_FALSE(TestConversations(1, &count, Collect));
    // The later of two files in the listing is the one reported.
    EXPECT_EQ(g_Lines, (std::vector<TLine>{
                           {"[Conv] conversation name 'Twice' already used", "CONVERSATION_NAME_REUSED", 0},
                           {"[Conv] conversation name 'Greeting' already used", "CONVERSATION_NAME_REUSED", 0},
                       }));
    EXPECT_EQ(count, 2);

    // A map without a conversations folder has nothing to check; an empty folder passes.
    Mount("south");
    g_Lines.clear();
    // The result is left open here; what counts is that no line is sent.
    TestConversations(1, &count, Collect);
    EXPECT_TRUE(g_Lines.empty());
    world.folder.MakeFolder("scratchmap/Conversations");
    MountObjects("<mapobject/>");
    EXPECT_TRUE(TestConversations(1, &count, Collect));
    EXPECT_TRUE(g_Lines.empty());
    // The checks add to the count and do not reset it, so it still holds the 2 from the north map.
    EXPECT_EQ(count, 2);
}

TEST_F(IntegrityChecks, AConversationThatCannotBeLoadedGetsOneReport) {
    // The text breaks off inside the phrase tag, so the file cannot be parsed. It is written first
    // but reported last below, since the reports follow the folder listing and not the order of
    // writing.
    world.WriteFile("scratchmap/Conversations/broken.conv.xml", "<conversation name=\"Half\"><phrase");
    world.WriteFile("scratchmap/Conversations/blank.conv.xml",
                    "<conversation name=\"  \" startup_phrases=\"a;\"><phrase label=\"a\" followup_phrases=\";a\"/>"
                    "</conversation>");
    MountObjects("<mapobject/>");
    int32_t count = 0;
    EXPECT_FALSE(TestConversations(1, &count, Collect));
    ASSERT_EQ(g_Lines.size(), 3u) << ::testing::PrintToString(g_Lines);
    // A blank name is reported; "a;" gives no empty last item, ";a" an empty first one.
    EXPECT_EQ(g_Lines[0], (TLine{"[Conv] bad conversation name '  ' in CurrentMap/Conversations/blank.conv.xml",
                                 "BAD_NAME", kIntegrityWarning}));
    EXPECT_EQ(g_Lines[1], (TLine{"[Conv] unknown followup '' in phrase 1 in conversaion '  '", "UNKNOWN_FOLLOWUP",
                                 kIntegrityError}));
    const std::string load = "[Conv] unable to load conversation 'CurrentMap/Conversations/broken.conv.xml': ";
    EXPECT_EQ(g_Lines[2].text.substr(0, load.size()), load) << g_Lines[2];
    EXPECT_GT(g_Lines[2].text.size(), load.size());
    EXPECT_EQ(g_Lines[2].name, "ACCESS_DATA");
    EXPECT_EQ(count, 3);
}

// ---- sequences ----

TEST_F(IntegrityChecks, GameSequencesReportNamesPrerequisitesAndMissingScripts) {
    int32_t count = 0;
    // The first argument runs the other way round from TestConversations and TestNotes: here 1
    // stands for the game's sequences and 0 for the mounted map's. The game's scripts get no
    // declarations, hence the empty text.
    EXPECT_FALSE(TestSequences(1, &count, Collect, ""));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{
                           {"[Seq] sequence name 'Opening' used more than once", "SEQUENCE_NAME_REUSED", 0},
                           {"[Seq] sequence name 'Opening' used more than once", "SEQUENCE_NAME_REUSED", 0},
                           // A game sequence cannot wait for a map's sequence.
                           {"[Seq] unknown prerequisite name - 'Map only' in sequence Finale", "BAD_NAME", 0},
                           {"[Seq] unable to found script file 'CurrentGame/sequences/missing.zs' in sequence 'Lost'",
                            "ACCESS_DATA", 0},
                       }));
    EXPECT_EQ(count, 4);
}

TEST_F(IntegrityChecks, MapSequencesCompileBehindTheMapsDeclarations) {
    Mount("south");
    int32_t count = 0;
    // The script uses the named object Ferryman, may wait for a game sequence and ends with a
    // comment that has no line end.
    EXPECT_TRUE(TestSequences(0, &count, Collect, "NamedObj Ferryman;Ferryman=GetNamedObj(\"Ferryman\");{"));
    EXPECT_TRUE(g_Lines.empty()) << ::testing::PrintToString(g_Lines);
    EXPECT_EQ(count, 0);

    // Without the declaration the same script does not compile.
    EXPECT_FALSE(TestSequences(0, &count, Collect, "{"));
    ASSERT_EQ(g_Lines.size(), 1u);
    const std::string compile = "[Seq] unable to compile script for sequence 'Map only': ";
    EXPECT_EQ(g_Lines[0].text.substr(0, compile.size()), compile) << g_Lines[0];
    EXPECT_GT(g_Lines[0].text.size(), compile.size());
    EXPECT_EQ(g_Lines[0].name, "SCRIPT_COMPILE");
    EXPECT_EQ(count, 1);
}

TEST_F(IntegrityChecks, SequenceEdgeCases) {
    // Three sequences: the first takes a name the game already uses, the second has blanks for its
    // name and prerequisite and no script, and the third is sound apart from its length.
    world.WriteFile("scratchmap/sequences/sequences.xml",
                    "<sequences>"
                    "<sequence name=\"Opening\" script=\"CurrentMap/sequences/a.zs\"/>"
                    "<sequence name=\"  \" script=\"\"><prerequisite sequencename=\" \"/></sequence>"
                    "<sequence name=\"Long\" script=\"CurrentMap/sequences/long.zs\"/>"
                    "</sequences>");
    world.WriteFile("scratchmap/sequences/a.zs", "Sleep(1);");
    // Longer than 64 KiB, as the game compiles it: whole.
    std::string longScript;
    while (longScript.size() < 70000) longScript += "// a comment line of a long script\n";
    world.WriteFile("scratchmap/sequences/long.zs", longScript + "Sleep(1);");
    MountObjects("<mapobject/>");
    int32_t count = 0;
    EXPECT_FALSE(TestSequences(0, &count, Collect, "{"));
    // The three blanks that end two of these texts are one of the message itself and two of the
    // sequence's name, which is printed there without quotes. 'Long' appears in no line.
    EXPECT_EQ(g_Lines, (std::vector<TLine>{
                           // One report for a map sequence that takes a game sequence's name.
                           {"[Seq] sequence name 'Opening' used more than once", "SEQUENCE_NAME_REUSED", 0},
                           {"[Seq] bad sequence name - '  '", "BAD_NAME", 1},
                           // A blank prerequisite that names nothing gets both reports.
                           {"[Seq] unknown prerequisite name - ' ' in sequence   ", "BAD_NAME", 0},
                           {"[Seq] bad prerequisite name - ' ' in sequence   ", "BAD_PREREQ_NAME", 1},
                           {"[Seq] unable to found script file '' in sequence '  '", "ACCESS_DATA", 0},
                       }));
    EXPECT_EQ(count, 5);

    // No sequences file: nothing to check.
    Mount("north");
    g_Lines.clear();
    EXPECT_TRUE(TestSequences(0, &count, Collect, "{"));
    EXPECT_TRUE(g_Lines.empty());
}

// A sequences file the game cannot read is an error with the file's name and the reason, not a
// map without sequences.
TEST_F(IntegrityChecks, ADamagedSequencesFileIsAnError) {
    world.WriteFile("scratchmap/sequences/sequences.xml", "<sequences><sequence name=\"Opening\" script=");
    MountObjects("<mapobject/>");
    int32_t count = 0;
    EXPECT_FALSE(TestSequences(0, &count, Collect, "{"));
    ASSERT_EQ(g_Lines.size(), 1u);
    const std::string head = "[Seq] sequences file 'CurrentMap/sequences/sequences.xml' cannot be read: ";
    EXPECT_EQ(g_Lines[0].text.substr(0, head.size()), head) << g_Lines[0];
    EXPECT_NE(g_Lines[0].text.find("line 1"), std::string::npos) << g_Lines[0];
    EXPECT_EQ(g_Lines[0].name, "ACCESS_DATA");
    EXPECT_EQ(count, 1);
}

// ---- notes, item types, inns ----

TEST_F(IntegrityChecks, ANoteIdIsUsedOnceInTheWholeAdventure) {
    // The used keys are kept between calls on purpose, so the game, south and north are tested
    // against each other. The second round must give the same two lines, which shows that
    // ClearUsedNoteKeys really forgets the keys of the first.
    for (int run = 0; run < 2; ++run) {
        ClearUsedNoteKeys();
        g_Lines.clear();
        int32_t count = 0;
        // A note must name a map by its name; "north" is a folder.
        EXPECT_FALSE(TestNotes(0, &count, Collect));
        Mount("south");
        EXPECT_TRUE(TestNotes(1, &count, Collect));
        // The key 'shared' is charged to the note that comes later. North is tested last and gets
        // the report, although it passes when tested alone below.
        Mount("north");
        EXPECT_FALSE(TestNotes(1, &count, Collect));
        EXPECT_EQ(g_Lines, (std::vector<TLine>{
                               {"[Note] note 'by_folder' refered to not existing map 'north'", "NOTE_UNKNOWN_MAP_NAME", 0},
                               {"[Note] note key text 'shared' already used", "NOTE_KEY_REUSED", 0},
                           }))
            << "run " << run;
        EXPECT_EQ(count, 2);
    }
    // The map alone: nothing reused.
    ClearUsedNoteKeys();
    g_Lines.clear();
    // A null count is allowed; the lines still reach the sink.
    EXPECT_TRUE(TestNotes(1, nullptr, Collect));
    EXPECT_TRUE(g_Lines.empty());
}

TEST_F(IntegrityChecks, ItemTypesOfBothRegistries) {
    int32_t count = 0;
    EXPECT_FALSE(TestItemTypes(&count, Collect));
    ASSERT_EQ(g_Lines.size(), 3u) << ::testing::PrintToString(g_Lines);
    // The custom "potion" replaces the standard one without a report; the second "amulet" has a
    // broken script but no uses, so it is not compiled.
    EXPECT_EQ(g_Lines[0], (TLine{"[IType] item type id 'amulet' used more than once in custom registry",
                                 "ITEM_TYPE_NAME_REUSED", 0}));
    EXPECT_EQ(g_Lines[1], (TLine{"[IType] item type 'cracked' located in custom registry has negative use count",
                                 "ITEM_TYPE_BAD_USECOUNT", 0}));
    // An unknown target kind compiles against a signature that cannot parse.
    const std::string script = "[IType] unable to compile script for item type 'oddity' located in custom registry: (";
    // The prefix ends with the opening parenthesis of the position. What stands between the
    // parentheses is left open, and only the message behind them is compared.
    EXPECT_EQ(g_Lines[2].text.substr(0, script.size()), script) << g_Lines[2];
    EXPECT_NE(g_Lines[2].text.find(") Can't parse parameter string."), std::string::npos) << g_Lines[2];
    EXPECT_EQ(g_Lines[2].name, "ITEM_TYPE_BAD_SCRIPT");
    EXPECT_EQ(count, 3);

    // Standard types that a custom type replaces are not checked at all.
    const std::string standard = R"(<items>
        <item id="potion" usecount="-1"/><item id="potion" usecount="-1"/>
        <item id="lamp" usecount="0"/><item id="lamp" usecount="0"/></items>)";
    // The doubled potion has a negative use count and still gives nothing, because the custom
    // potion replaces it. The doubled lamp gives one line, which with the three custom ones makes
    // 4.
    world.WriteFile("scratchdata/items.xml", standard);
    // The old mount goes first so that "data/items.xml" can come only from the scratch folder.
    UnmountFileService("data/");
    ASSERT_EQ(MountOSFolder("data/", world.folder.Path() + "/scratchdata"), nullptr);
    g_Lines.clear();
    count = 0;
    EXPECT_FALSE(TestItemTypes(&count, Collect));
    ASSERT_EQ(g_Lines.size(), 4u) << ::testing::PrintToString(g_Lines);
    EXPECT_EQ(g_Lines[0], (TLine{"[IType] item type id 'lamp' used more than once in standart registry",
                                 "ITEM_TYPE_NAME_REUSED", 0}));
    EXPECT_EQ(count, 4);

    // Neither file: nothing to check.
    UnmountFileService("CurrentGame/");
    // Both registries are read through these two mounts, so without them there is no file left to
    // find.
    UnmountFileService("data/");
    g_Lines.clear();
    EXPECT_TRUE(TestItemTypes(&count, Collect));
    EXPECT_TRUE(g_Lines.empty());
}

TEST_F(IntegrityChecks, InnsOfOneMapNeedNamesOfTheirOwn) {
    int32_t count = 0;
    EXPECT_FALSE(TestInns(&count, Collect));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{
                           {"Map 'Northfield' contains two inns with the same name (Crossroads).", "BAD_NAME", 0},
                           {"Map 'Southfield' contains an inn with empty name", "BAD_NAME", 0},
                       }));
    EXPECT_EQ(count, 2);

    // Three of one name give three pairs; another map's inn of that name and a name in another
    // case are no match; a freed slot is skipped; a folder no map has shows an empty name.
    CZREnvironment* env = CreateEnvironment();
    ASSERT_NE(env, nullptr);
    // CreateEnvironment has started a new store, so the fixture's inns are gone and these seven
    // records take the places 0 to 6.
    const char* records[][2] = {{"north", "Well"}, {"north", "Well"}, {"south", "Well"}, {"north", "well"},
                                {"north", "Well"}, {"nowhere", ""},    {"north", "Well"}};
    for (const auto& [folder, name] : records) {
        // A record can exist without a building; the null leaves it to the lines below to give it
        // a map folder.
        const std::string p = CreateInnRecord(nullptr);
        ASSERT_FALSE(p.empty());
        env->WriteString((p + "map_folder").c_str(), folder);
        // The empty entry is left without a name instead of being given an empty one.
        if (*name) SetInnName(p, name);
    }
    // Frees the last of the seven. On north the name 'Well' is left at 0, 1 and 4, which gives the
    // pairs 0-1, 0-4 and 1-4.
    DeleteInnRecord(GetInnPath(6));
    g_Lines.clear();
    count = 0;
    EXPECT_FALSE(TestInns(&count, Collect));
    const TLine twice{"Map 'Northfield' contains two inns with the same name (Well).", "BAD_NAME", 0};
    EXPECT_EQ(g_Lines, (std::vector<TLine>{twice, twice, twice, {"Map '' contains an inn with empty name", "BAD_NAME", 0}}));
    EXPECT_EQ(count, 4);
}

// ---- named objects, groups, templates ----

TEST_F(IntegrityChecks, TheGroupsOfAMapAndTheirDeclarations) {
    Mount("north");
    int32_t count = 0;
    std::vector<std::string> named, groups;
    // Fills both lists for MakeMapDeclarations and remembers the group names for the maps that
    // follow. 'Gate' lands in both lists, since a reused name is reported but not dropped.
    EXPECT_FALSE(TestMapGroups("Northfield", &count, Collect, &named, &groups));
    EXPECT_EQ(named, (std::vector<std::string>{"Gate"}));
    EXPECT_EQ(groups, (std::vector<std::string>{"Gate", "2ndWave", "Raiders", "Stray"}));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{
                           {"[Group] group name 'Gate' already used in map 'Northfield'", "GROUP_NAME_REUSED", 1},
                           {"[Group] group 'Raiders' contains template and non-template objects",
                            "GROUP_CONTENTS_MISMATCH", 1},
                           {"[Group] group 'Stray' refered to non-existing map object (handle: 42)",
                            "GROUP_REF_TO_BAD_HANDLE", 0},
                       }));
    // Only the bad handle counts.
    EXPECT_EQ(count, 1);

    g_Lines.clear();
    const std::string declarations = MakeMapDeclarations(&named, &groups, &count, Collect);
    // "Gate" is a script type's name: neither the group nor the named object can be declared.
    EXPECT_EQ(declarations, "Query Raiders;Query Stray;Raiders=Group(\"Raiders\");Stray=Group(\"Stray\");{");
    EXPECT_EQ(g_Lines,
              (std::vector<TLine>{
                  {"Name Gate used for both a group and a named object. You will not be able to access the group Gate "
                   "from your sequence scripts.",
                   "NAMEDOBJ_OVERRIDES_GROUP", 1},
                  {"Object name Gate is not a valid identifier. You will not be able to access this named object from "
                   "your sequence scripts.",
                   "NAME_NOT_IDENTIFIER", 1},
                  {"Group name 2ndWave is not a valid identifier. You will not be able to access this group from your "
                   "sequence scripts.",
                   "NAME_NOT_IDENTIFIER", 1},
              }));
    // The three warnings above leave the count at the 1 of the bad handle.
    EXPECT_EQ(count, 1);

    // The same names on the next map are reported there, naming the map that used them last.
    Mount("twin");
    g_Lines.clear();
    MountObjects("<mapobject><scriptobj class=\"Hero\" num=\"0\"/><group name=\"Raiders\" type=\"1\"><obj num=\"0\"/>"
                 "</group></mapobject>");
    // The map 'Northfield' in the expected line comes from the earlier call: group names are
    // remembered until ClearUsedGroupNames. The result is false although this is only a warning.
    EXPECT_FALSE(TestMapGroups("Southfield", &count, Collect, &named, &groups));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{{"[Group] group name 'Raiders' already used in map 'Northfield'",
                                            "GROUP_NAME_REUSED", 1}}));
}

TEST_F(IntegrityChecks, GroupContentsAndNames) {
    MountObjects(R"(<mapobject>
        <scriptobj class="Worker" num="1" flags="0xA0400001"/>
        <scriptobj class="Worker" num="2" flags="0xA8400001"/>
        <scriptobj class="Ghost" num="3" flags="0x80000001"/>
        <scriptobj class="Nosuchclass" num="4"/>
        <group name="TmplAndUnit" type="1"><obj num="2"/><obj num="1"/></group>
        <group name="UnitAndGhost" type="1"><obj num="1"/><obj num="3"/></group>
        <group name="UnitAndUnknown" type="1"><obj num="4"/><obj num="1"/></group>
        <group name="All" type="1"><obj num="1"/><obj num="2"/><obj num="3"/></group>
        <group name="Units" type="1"><obj num="1"/><obj num="1"/></group>
        <group name="  " type="0"><obj num="1"/></group>
        <group name="Untyped"><obj num="7"/></group>
    </mapobject>)");
    int32_t count = 0;
    std::vector<std::string> named, groups;
    // Workers 1 and 2 differ in one flag: 0xA8400001 less 0xA0400001 is 0x08000000, the same value
    // that marks the template units further down. So 2 is a template and 1 is not. 'All' mixes
    // both ways and gets two lines, while 'Units' names one object twice and gets none.
    EXPECT_FALSE(TestMapGroups("M", &count, Collect, &named, &groups));
    EXPECT_EQ(g_Lines,
              (std::vector<TLine>{
                  {"[Group] group 'TmplAndUnit' contains template and non-template objects", "GROUP_CONTENTS_MISMATCH", 1},
                  {"[Group] group 'UnitAndGhost' contains units and non-unit script objects", "GROUP_CONTENTS_MISMATCH", 1},
                  {"[Group] group 'UnitAndUnknown' contains units and non-unit script objects",
                   "GROUP_CONTENTS_MISMATCH", 1},
                  {"[Group] group 'All' contains template and non-template objects", "GROUP_CONTENTS_MISMATCH", 1},
                  {"[Group] group 'All' contains units and non-unit script objects", "GROUP_CONTENTS_MISMATCH", 1},
                  {"[Group] there is group with empty name", "GROUP_BAD_NAME", 1},
                  // Without a type a group is a group; the handle prints unsigned.
                  {"[Group] group 'Untyped' refered to non-existing map object (handle: 7)", "GROUP_REF_TO_BAD_HANDLE", 0},
              }));
    // Of the lines above only the bad handle adds to the count; the warnings go to the sink
    // without it.
    EXPECT_EQ(count, 1);
    // The type 0 makes the blank entry a named object; the groups of type 1 and the untyped one do
    // not appear in this list.
    EXPECT_EQ(named, (std::vector<std::string>{"  "}));

    // A blank named object is no identifier and is left out of the text.
    g_Lines.clear();
    // These 19 characters show the order: 'All' is declared before 'TmplAndUnit' although it
    // stands behind it in the file, so the names are sorted.
    EXPECT_EQ(MakeMapDeclarations(&named, &groups, &count, Collect).substr(0, 19), "Query All;Query Tmp");
    ASSERT_FALSE(g_Lines.empty());
    // The four blanks after "name" are one of the message, two of the object's name and one of the
    // message again.
    EXPECT_EQ(g_Lines[0].text, "Object name    is not a valid identifier. You will not be able to access this named "
                               "object from your sequence scripts.");

    // An unreadable file: no report, empty lists, declarations "{".
    MountObjects("<mapobject><group");
    // The lists still hold the previous map's names. They are emptied so that the test below can
    // show that an unreadable file adds nothing.
    named.clear();
    groups.clear();
    g_Lines.clear();
    EXPECT_TRUE(TestMapGroups("M", &count, Collect, &named, &groups));
    EXPECT_TRUE(named.empty() && groups.empty() && g_Lines.empty());
    EXPECT_EQ(MakeMapDeclarations(&named, &groups, &count, Collect), "{");
}

TEST_F(IntegrityChecks, RepeatedNamedObjectsAreDeclaredOnce) {
    MountObjects(R"(<mapobject><scriptobj class="Hero" num="0"/>
        <group name="Door" type="0"><obj num="0"/></group>
        <group name="Door" type="0"><obj num="0"/></group></mapobject>)");
    int32_t count = 0;
    std::vector<std::string> named, groups;
    EXPECT_FALSE(TestMapGroups("M", &count, Collect, &named, &groups));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{{"[Group] group name 'Door' already used in map 'M'", "GROUP_NAME_REUSED", 1}}));
    g_Lines.clear();
    // Declaring Door twice would not compile, so the repeated name has to collapse into one
    // declaration and one assignment.
    EXPECT_EQ(MakeMapDeclarations(&named, &groups, &count, Collect), "NamedObj Door;Door=GetNamedObj(\"Door\");{");
    EXPECT_TRUE(g_Lines.empty());
    EXPECT_EQ(count, 0);
}

TEST_F(IntegrityChecks, TemplateUnitsWithoutAGroup) {
    Mount("north");
    int32_t count = 0;
    // Result and count part ways here: the check passes, yet its warning is counted. The group
    // warnings do the opposite, as they fail the check and leave the count alone.
    EXPECT_TRUE(TestTemplateUnits(&count, Collect));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{{"[Tmpl] Template unit 'Worker' at 1300,960 has no group",
                                            "TEMPLATE_UNIT_WITHOUT_GROUP", 1}}));
    EXPECT_EQ(count, 1);

    // Held by a named object is held; an object of any class counts; no position prints -1.
    MountObjects(R"(<mapobject>
        <scriptobj class="Hero" num="0" flags="0x8000000" x="5" y="6"/>
        <scriptobj class="Nosuchclass" num="1" flags="0x8000000"/>
        <group name="Boss" type="0"><obj num="0"/></group></mapobject>)");
    g_Lines.clear();
    EXPECT_TRUE(TestTemplateUnits(&count, Collect));
    EXPECT_EQ(g_Lines, (std::vector<TLine>{{"[Tmpl] Template unit 'Nosuchclass' at -1,-1 has no group",
                                            "TEMPLATE_UNIT_WITHOUT_GROUP", 1}}));
    EXPECT_EQ(count, 2);

    MountObjects("<mapobject>");
    g_Lines.clear();
    // A file that breaks off fails this check without a line, whereas TestMapGroups passes on one
    // it cannot read.
    EXPECT_FALSE(TestTemplateUnits(&count, Collect));
    EXPECT_TRUE(g_Lines.empty());
}

TEST_F(IntegrityChecks, UnitsStackedOnOnePointAreErrors) {
    // Two soldiers on one point and a third on it too: two errors, each naming the first one. A
    // template, a unit elsewhere and a non-unit on the point are left alone.
    MountObjects(R"(<mapobject>
        <scriptobj class="Worker" num="3" flags="0x80400001" x="400" y="600"/>
        <scriptobj class="Worker" num="4" flags="0x80400001" x="400" y="601"/>
        <scriptobj class="Worker" num="7" flags="0x80400001" x="400" y="600"/>
        <scriptobj class="Worker" num="8" flags="0x88400001" x="400" y="600"/>
        <scriptobj class="Ghost" num="9" flags="0x80000001" x="400" y="600"/>
        <scriptobj class="Worker" num="10" flags="0x80400001" x="400" y="600"/>
        <scriptobj class="Worker" num="11" flags="0x80400001"/></mapobject>)");
    int32_t count = 0;
    // Handle 4 stands one step lower, 8 carries the template flag 0x08000000, 9 is a Ghost and 11
    // has no position. That leaves 7 and 10, and 10 is matched with 3 and not with 7, its nearest
    // forerunner.
    EXPECT_FALSE(TestStackedUnits(&count, Collect));
    EXPECT_EQ(g_Lines,
              (std::vector<TLine>{
                  {"[Objects] unit 'Worker' (handle 7) stands exactly on unit 'Worker' (handle 3) at 400,600", "STACKED_UNITS", 0},
                  {"[Objects] unit 'Worker' (handle 10) stands exactly on unit 'Worker' (handle 3) at 400,600", "STACKED_UNITS", 0},
              }));
    EXPECT_EQ(count, 2);

    Mount("north");
    g_Lines.clear();
    EXPECT_TRUE(TestStackedUnits(&count, Collect));
    EXPECT_TRUE(g_Lines.empty());
}

// ---- every check over a whole adventure ----

// The checks of this file in the integrity test's order: the game's, then every map's.
std::vector<TLine> RunAllChecks(IZRIntegrityHost& h, int32_t* count) {
    // Clears what an earlier run left behind, so that two runs in a row can be compared. The
    // function returns the list by value for the same reason: the next run empties the global one.
    g_Lines.clear();
    ClearUsedNoteKeys();
    ClearUsedGroupNames();
    *count = 0;
    // The game's checks come before the maps', so a note key used by both is charged to the map.
    TestSequences(1, count, Collect, "");
    TestConversations(0, count, Collect);
    TestNotes(0, count, Collect);
    TestItemTypes(count, Collect);
    TestInns(count, Collect);
    for (const auto& [folder, name] : h.MapList()) {
        // Sent straight to the sink as an information line: the null name becomes "-" and the
        // count is not touched.
        Collect(("Testing map '" + name + "'").c_str(), nullptr, kIntegrityInfo);
        h.UnmountCurrentMap();
        if (!h.MountCurrentMap(folder)) {
            // ASSERT macros need a function that returns nothing, so a refused map is recorded
            // here as a failure and the loop moves on to the next one.
            ADD_FAILURE() << folder;
            continue;
        }
        // New lists for each map, so the names of one map are not declared for the scripts of the
        // next.
        std::vector<std::string> named, groups;
        TestMapGroups(name, count, Collect, &named, &groups);
        // Has to stand between its neighbours: it needs the lists that TestMapGroups fills, and
        // the map's sequences compile behind the text it gives.
        const std::string declarations = MakeMapDeclarations(&named, &groups, count, Collect);
        TestSequences(0, count, Collect, declarations);
        TestConversations(1, count, Collect);
        TestNotes(1, count, Collect);
        TestTemplateUnits(count, Collect);
        TestStackedUnits(count, Collect);
    }
    h.UnmountCurrentMap();
    ClearUsedNoteKeys();
    ClearUsedGroupNames();
    return g_Lines;
}

TEST_F(IntegrityChecks, TheFaultAdventureGivesOneReportPerFaultTheSameEveryRun) {
    int32_t count = 0;
    const std::vector<TLine> first = RunAllChecks(*host, &count);
    EXPECT_EQ(count, 19);  // all but the four uncounted group and name warnings
    std::map<std::string, int32_t> names;
    for (const TLine& l : first) ++names[l.name];
    // The named lines add up to 24. Five of them are uncounted: one mismatch, one reused group
    // name, one overridden group and two invalid identifiers, which leaves 19. The three "-" lines
    // are the headings of the three maps.
    EXPECT_EQ(names, (std::map<std::string, int32_t>{
                         {"-", 3},
                         {"ACCESS_DATA", 1},
                         {"BAD_CONDITION", 1},
                         {"BAD_LABEL_IN_PHRASE", 1},
                         {"BAD_NAME", 3},
                         {"CONVERSATION_NAME_REUSED", 2},
                         {"GROUP_CONTENTS_MISMATCH", 1},
                         {"GROUP_NAME_REUSED", 1},
                         {"GROUP_REF_TO_BAD_HANDLE", 1},
                         {"ITEM_TYPE_BAD_SCRIPT", 1},
                         {"ITEM_TYPE_BAD_USECOUNT", 1},
                         {"ITEM_TYPE_NAME_REUSED", 1},
                         {"NAMEDOBJ_OVERRIDES_GROUP", 1},
                         {"NAME_NOT_IDENTIFIER", 2},
                         {"NOTE_KEY_REUSED", 1},
                         {"NOTE_UNKNOWN_MAP_NAME", 1},
                         {"SEQUENCE_NAME_REUSED", 2},
                         {"TEMPLATE_UNIT_WITHOUT_GROUP", 1},
                         {"UNKNOWN_FOLLOWUP", 1},
                         {"UNKNOWN_STARTUP_FOLLOWUP", 1},
                     }))
        << ::testing::PrintToString(first);
    int32_t again = 0;
    // Equal lists in equal order mean that no used key or name leaks from one run into the next.
    EXPECT_EQ(RunAllChecks(*host, &again), first);
    EXPECT_EQ(again, count);
}

TEST_F(IntegrityChecks, TheDemoAdventurePasses) {
    const std::string demo = std::string(ZR_SOURCE_DIR) + "/content/games/Lanternvale";
    UnmountFileService("CurrentGame/");
    ASSERT_EQ(MountOSFolder("CurrentGame/", demo), nullptr);
    CreateEnvironment();
    // Made only now because the constructor lists the maps of whatever is mounted on
    // "CurrentGame/". The store was renewed above so that the fixture's inns are not tested as the
    // demo's.
    CFixtureHost demoHost(demo);
    SetIntegrityHost(&demoHost);
    // With an empty list the loop over the maps would not run, and the test would pass without
    // having looked at a single map.
    ASSERT_FALSE(demoHost.MapList().empty());
    int32_t count = 0;
    // Looks at the severity of every line, since some warnings do not raise the count and the test
    // for 0 below would miss them.
    for (const TLine& l : RunAllChecks(demoHost, &count)) EXPECT_EQ(l.severity, kIntegrityInfo) << l;
    EXPECT_EQ(count, 0);
}

}  // namespace integrity_checks_test
