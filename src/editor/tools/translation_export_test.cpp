/*
 * Runs the export against a real folder tree in the system's temporary directory and checks the
 * files it leaves there. The fixture mounts that tree twice, once as the root that targets are
 * written through and once as "CurrentGame/" that sources are read from. The tests cover the
 * content of the tables, the one generation kept aside, refused names and links that lead outside.
 * A fault hook in the file layer then fails or freezes each file call of a table's write in turn,
 * to show that a table is replaced whole or not at all.
 */
#include "editor/tools/translation_export.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "platform/os_file.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace translation_export_test {

namespace fs = std::filesystem;

// Stands in for the game's console and keeps each printed line for comparison.
struct CLines : IZRConsole {
    void Print(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Binary mode keeps the CR LF pairs that the expected tables contain. A missing file reads as an
// empty string, so absence has to be tested separately.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders as needed and replaces the whole content of an existing file.
void WriteAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Three phrases, so that the numbering of the sound files can be followed from 1 to 3.
const char kConversation[] =
    "<conversation name=\"Talk\" startup=\"first\">\n"
    "<actor name=\"A\"/>\n"
    "<phrase label=\"a\" actor=\"A\" text=\"One\"/>\n"
    "<phrase label=\"b\" actor=\"A\" text=\"Two\"/>\n"
    "<phrase label=\"c\" actor=\"A\" text=\"Three\"/>\n"
    "</conversation>\n";
const char kNotes[] = "<notes><note id=\"n\" text=\"Hold the ford.\"/></notes>\n";
const char kItems[] = "<items><item id=\"potion\" description=\"Heals.\"/></items>\n";
// Two objects share a display name, one has none, one repeats the attribute (the last counts).
const char kMapObjects[] =
    "<map>\n"
    "<scriptobj class=\"Hero\" display_name=\"Mira\"/>\n"
    "<ScriptObj class=\"Hero\" display_name=\"Mira\"/>\n"
    "<scriptobj class=\"Tree\"/>\n"
    "<scriptobj class=\"Hero\" display_name=\"\"/>\n"
    "<other display_name=\"Skipped\"/>\n"
    "<scriptobj class=\"Hero\" display_name=\"A \\a B\"/>\n"
    "</map>\n";

// A game folder "games/G" on disk, mounted as the current game.
class TranslationExport : public ::testing::Test {
protected:
    // The process id and the test's name make the folder unique, so tests running at the same time
    // do not share files. Leftovers of a crashed run are removed first. The mounts are set up
    // after the session reset, and the game's name is relative to the root mount.
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("zr_trans_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        game = root / "games" / "G";
        fs::create_directories(game);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        // With the root mounted under an empty prefix, "games/G/local/..." reaches the same files
        // that the tests see below `game`.
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        GetBasicGame().gameName = "games/G";
    }
    // Kept out of SetUp so that a test can lay out its game folder before it is mounted.
    void MountGame() { ASSERT_EQ(MountOSFolder("CurrentGame/", game.string()), nullptr); }
    void TearDown() override {
        // The hook goes first: a test that stopped at a failed assertion may have left it
        // installed, and it would then see the file calls of the cleanup.
        os::SetFaultHookForTests(nullptr);
        session_test_util::ResetSessionProcess();
        // The mounts are released before the folder they point to is deleted.
        FreeMounts();
        fs::remove_all(root);
    }

    fs::path root, game;
};

// Runs a full export over two maps, one filled and one empty.
TEST_F(TranslationExport, WritesEveryTableOfTheGameAndItsMaps) {
    WriteAll(game / "conversations" / "talk.conv.xml", kConversation);
    WriteAll(game / "conversations" / "readme.txt", "not a conversation");
    WriteAll(game / "Notes.xml", kNotes);
    // This name and "Maps" differ in case from what the export asks for ("ItemsCustom.xml",
    // "maps/") and must be found all the same.
    WriteAll(game / "itemsCustom.xml", kItems);
    WriteAll(game / "Maps" / "M1" / "map.obj.xml", kMapObjects);
    WriteAll(game / "Maps" / "M1" / "Notes.xml", kNotes);
    // The ending matches in any case, and the table keeps the spelling of the source file.
    WriteAll(game / "Maps" / "M1" / "conversations" / "Inn.CONV.XML", kConversation);
    // A map without notes, objects or conversations, and a stray file among the maps.
    fs::create_directories(game / "Maps" / "M2");
    WriteAll(game / "Maps" / "loose.txt", "x");
    MountGame();

    CLines console;
    // Puts the recorder in the console's place for this scope. It is declared after `console`, so
    // it is destroyed first and never refers to a dead recorder.
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    ASSERT_EQ(ExportGameTranslation("Deutsch"), nullptr);
    // Exactly one line: the parts that M2 lacks must not produce messages.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Game translation tables are written to 'games/G/local/Deutsch/'"}));

    const fs::path out = game / "local" / "Deutsch";
    // The folders are made for M2 as well, although nothing goes into its conversations.
    for (const fs::path& folder : {out / "conversations", out / "maps" / "M1" / "conversations", out / "maps" / "M2" / "conversations"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_FALSE(fs::exists(out / "conversations" / "readme.txt"));
    EXPECT_FALSE(fs::exists(out / "maps" / "loose.txt"));

    const std::string talk = ReadAll(out / "conversations" / "talk.conv.xml");
    // A sound file is named after the conversation file without its ending, followed by the
    // phrase's number counted from 1.
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(talk.find("sound=\"LocalGameData/conversations/talk_Phrase" + std::to_string(n) + ".wav\""), std::string::npos)
            << talk;
    EXPECT_NE(ReadAll(out / "maps" / "M1" / "conversations" / "Inn.CONV.XML")
                  .find("sound=\"LocalMapData/conversations/Inn_Phrase3.wav\""),
              std::string::npos);
    EXPECT_NE(ReadAll(out / "Notes.xml").find("text=\"Hold the ford.\""), std::string::npos);
    EXPECT_NE(ReadAll(out / "maps" / "M1" / "Notes.xml").find("text=\"Hold the ford.\""), std::string::npos);
    EXPECT_NE(ReadAll(out / "ItemsCustom.xml").find("text=\"Heals.\""), std::string::npos);

    // The six objects come down to three entries: "Mira" twice because repeats are kept, and the
    // name with the backslash unchanged. The object without a name, the one with an empty name and
    // the `other` element leave no trace.
    EXPECT_EQ(ReadAll(out / "maps" / "M1" / "names.xml"),
              "\t<translationtable>\r\n"
              "\t\t<translationtableentry\r\n\t\t\ttext=\"Mira\"\r\n\t\t\tresult=\"\"/>\r\n"
              "\t\t<translationtableentry\r\n\t\t\ttext=\"Mira\"\r\n\t\t\tresult=\"\"/>\r\n"
              "\t\t<translationtableentry\r\n\t\t\ttext=\"A \\a B\"\r\n\t\t\tresult=\"\"/>\r\n"
              "\t</translationtable>\r\n");
    // The map without notes: no notes table, but its names table with no entries.
    EXPECT_FALSE(fs::exists(out / "maps" / "M2" / "Notes.xml"));
    EXPECT_EQ(ReadAll(out / "maps" / "M2" / "names.xml"), "\t<translationtable>\r\n\t</translationtable>\r\n");
}

TEST_F(TranslationExport, AGameWithoutMapsStillGetsItsItemsTable) {
    WriteAll(game / "ItemsCustom.xml", kItems);
    MountGame();
    ASSERT_EQ(ExportGameTranslation("fr"), nullptr);
    const fs::path out = game / "local" / "fr";
    // The item has no separate name, and its id turns up as a text to translate.
    EXPECT_NE(ReadAll(out / "ItemsCustom.xml").find("text=\"potion\""), std::string::npos);
    EXPECT_TRUE(fs::is_directory(out / "maps"));
    EXPECT_FALSE(fs::exists(out / "Notes.xml"));
}

TEST_F(TranslationExport, AnEarlierExportIsMovedAsideNotDeleted) {
    WriteAll(game / "Notes.xml", kNotes);
    MountGame();
    ASSERT_EQ(ExportGameTranslation("en"), nullptr);
    const fs::path local = game / "local";
    // Plays the translator's part: the edited text must turn up in "en.old" after the next export.
    WriteAll(local / "en" / "Notes.xml", "translated by hand");
    ASSERT_EQ(ExportGameTranslation("en"), nullptr);
    EXPECT_EQ(ReadAll(local / "en.old" / "Notes.xml"), "translated by hand");
    EXPECT_NE(ReadAll(local / "en" / "Notes.xml").find("Hold the ford."), std::string::npos);
    // A third export keeps one generation aside: the second one.
    WriteAll(local / "en" / "mark.txt", "second");
    ASSERT_EQ(ExportGameTranslation("en"), nullptr);
    // "en.old" now holds the second export; the hand-edited first one is gone.
    EXPECT_EQ(ReadAll(local / "en.old" / "mark.txt"), "second");
    EXPECT_FALSE(fs::exists(local / "en" / "mark.txt"));
}

TEST_F(TranslationExport, NamesThatAreNoPlainFolderAreRefusedAndNothingIsTouched) {
    MountGame();
    // These three files are witnesses at places that a mishandled name could reach: "../x", for
    // instance, would lead from "local/" to the game's own "x" folder.
    WriteAll(game / "local" / "keep.txt", "keep");
    WriteAll(game / "x" / "keep.txt", "keep");
    WriteAll(root / "x" / "keep.txt", "keep");
    CLines console;
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    const std::string tooLong(kMaxLanguageName + 1, 'a');
    // Covers path steps, separators of both kinds, an absolute path, a space, the empty name and
    // one character too many. "en.old" must fail because it is the name of a folder set aside.
    for (const std::string& bad : {std::string("../x"), std::string(".."), std::string("."), std::string(""),
                                   std::string("a/b"), std::string("a\\b"), std::string("/tmp"), std::string("en.old"),
                                   std::string("en us"), tooLong}) {
        console.lines.clear();
        EXPECT_EQ(ExportGameTranslation(bad), ERR_BADPARAMS) << bad;
        // The refusal is the only line printed.
        ASSERT_EQ(console.lines.size(), 1u) << bad;
        EXPECT_NE(console.lines[0].find("BADPARAMS"), std::string::npos) << bad;
    }
    EXPECT_EQ(ReadAll(game / "local" / "keep.txt"), "keep");
    EXPECT_EQ(ReadAll(game / "x" / "keep.txt"), "keep");
    EXPECT_EQ(ReadAll(root / "x" / "keep.txt"), "keep");
    // "keep.txt" is still the only entry, so no refused name left a folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(game / "local"), fs::directory_iterator()), 1);
    // The longest allowed name passes, which together with tooLong pins the limit from both sides.
    EXPECT_TRUE(IsPlainLanguageName(std::string(kMaxLanguageName, 'a')));
    EXPECT_TRUE(IsPlainLanguageName("pt-BR_2"));
}

TEST_F(TranslationExport, AnEarlierExportThatLeadsOutOfTheGameIsLeftAlone) {
    MountGame();
    WriteAll(root / "elsewhere" / "keep.txt", "keep");
    fs::create_directories(game / "local");
    // The link stands where the older copy would be, so clearing it with all its content could
    // reach into "elsewhere".
    fs::create_directory_symlink(root / "elsewhere", game / "local" / "en.old");
    // An earlier export has to exist, since the folder set aside is looked at only when there is
    // something to move.
    fs::create_directories(game / "local" / "en");
    EXPECT_EQ(ExportGameTranslation("en"), ERR_BADPARAMS);
    EXPECT_EQ(ReadAll(root / "elsewhere" / "keep.txt"), "keep");
    // The refusal comes before the rename, so the earlier export is still under its own name.
    EXPECT_TRUE(fs::is_directory(game / "local" / "en"));
}

// The hook's record of one export: every file call, and a failure or a kill at call `at` (a kill
// keeps the table file as it stands at that call: what the translator finds afterwards).
struct TExportFault {
    std::vector<std::string> calls;
    // The default is never reached, so a run without a chosen call only records.
    size_t at = SIZE_MAX;
    bool kill = false;
    fs::path table;
    std::string picture;  // the table's bytes at the kill, "(none)" for no file
    bool killed = false;
};
// Global because the hook is a plain function without a context argument.
TExportFault g_Fault;

// Returning 0 lets the file call go ahead, and an errno value makes it fail. A kill does not end
// the process: the hook copies the table as it stands at that moment and lets the write run on,
// and the test then judges only the copy.
int ExportFaultHook(const char* call, const std::string& path) {
    // Taken before the call is added, so numbering starts at 0 and matches the loop index in the
    // test.
    const size_t index = g_Fault.calls.size();
    g_Fault.calls.push_back(std::string(call) + " " + path);
    if (index != g_Fault.at) return 0;
    if (!g_Fault.kill) return EIO;
    g_Fault.picture = fs::exists(g_Fault.table) ? ReadAll(g_Fault.table) : "(none)";
    g_Fault.killed = true;
    return 0;
}

// Each table over an earlier one of its name (a translator's work): a failure at any file call of
// its write leaves the old table or the new one and no temporary file; a kill at any call finds
// the old or the new one, never a cut one and never none.
TEST_F(TranslationExport, ATableIsTheOldOrTheNewOneAfterAFailureOrAKillAtAnyCall) {
    WriteAll(game / "conversations" / "talk.conv.xml", kConversation);
    WriteAll(game / "Notes.xml", kNotes);
    WriteAll(game / "ItemsCustom.xml", kItems);
    WriteAll(game / "maps" / "M1" / "map.obj.xml", kMapObjects);
    MountGame();
    const std::string target = "games/G/local/en/";
    const fs::path out = game / "local" / "en";
    struct TTable {
        const char* name;
        fs::path file;
        std::function<void()> write;
    };
    // Each entry runs one exporter alone, so the recorded calls belong to a single table.
    const TTable tables[] = {
        {"conversation", out / "conversations" / "talk.conv.xml",
         [&] { ExportConversationTables("CurrentGame/conversations/", target + "conversations/", "x/"); }},
        {"notes", out / "Notes.xml", [&] { ExportNotesTable("CurrentGame/", target); }},
        {"items", out / "ItemsCustom.xml",
         [&] { (void)ExportItemsTable("CurrentGame/ItemsCustom.xml", target + "ItemsCustom.xml"); }},
        {"names", out / "maps" / "M1" / "names.xml", [&] { (void)ExportMapNames("CurrentGame/maps/M1/", target + "maps/M1/"); }},
    };
    const std::string old = "translated by hand";
    for (const TTable& t : tables) {
        // Restores the same starting point for each run: the hook is off while the folder is
        // rebuilt, the record is cleared, and the hook goes back on last.
        auto start = [&] {
            os::SetFaultHookForTests(nullptr);
            fs::remove_all(out);
            WriteAll(t.file, old);
            g_Fault = TExportFault();
            g_Fault.table = t.file;
            os::SetFaultHookForTests(ExportFaultHook);
        };
        // A first run without a fault yields the finished table and the number of file calls,
        // which the loops below go through.
        start();
        t.write();
        os::SetFaultHookForTests(nullptr);
        const std::string fresh = ReadAll(t.file);
        const size_t callCount = g_Fault.calls.size();
        // If both texts were equal, the comparison below could not tell a replaced table from an
        // untouched one.
        ASSERT_NE(fresh, old) << t.name;
        // From the table's own file on (a source that cannot be read makes another table).
        size_t first = 0;
        while (first < callCount && g_Fault.calls[first].find(t.file.filename().string() + ".tmp") == std::string::npos) ++first;
        // At least four calls must follow from the temporary file on; otherwise the search missed
        // the write and the loops would test next to nothing.
        ASSERT_LT(first + 3, callCount) << t.name;
        for (bool kill : {false, true}) {
            for (size_t at = first; at < callCount; ++at) {
                // The call list is still that of the previous run, which may have ended early
                // after its failure, so the index is limited to its last entry.
                SCOPED_TRACE(std::string(t.name) + (kill ? " killed" : " failing") + " at call " + std::to_string(at) + " (" +
                             g_Fault.calls[std::min(at, g_Fault.calls.size() - 1)] + ")");
                start();
                // Set after start(), which resets the whole record.
                g_Fault.at = at;
                g_Fault.kill = kill;
                t.write();
                os::SetFaultHookForTests(nullptr);
                const std::string now = kill ? g_Fault.picture : ReadAll(t.file);
                if (kill) {
                    // Proves that the chosen call was reached, so that `picture` was really taken.
                    EXPECT_TRUE(g_Fault.killed);
                }
                EXPECT_TRUE(now == old || now == fresh) << now;
                if (!kill) {
                    // Checked for failures only: the write can tidy up after a failed call, but a
                    // killed process could not.
                    EXPECT_FALSE(fs::exists(t.file.string() + ".tmp"));
                }
            }
        }
    }
}

TEST_F(TranslationExport, MakeFolderPathMakesEveryFolderBelowTheFirst) {
    // Without a trailing slash the last component "c" must still be made.
    MakeFolderPath("games/a/b/c");
    EXPECT_TRUE(fs::is_directory(root / "games" / "a" / "b" / "c"));
    // Existing folders are no error.
    MakeFolderPath("games/a/b/c/");
    EXPECT_TRUE(fs::is_directory(root / "games" / "a" / "b" / "c"));
}

}  // namespace translation_export_test
