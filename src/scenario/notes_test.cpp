/*
 * Tests the notes file registry, the note log built on it, and saving over an existing file. The
 * NotesFile tests write small XML files into a test world, load them both ways and compare what is
 * held and what is saved. The NoteLog tests replace the interface and console ports with one
 * recorder, then check what giving, removing, restoring and loading notes makes visible. The last
 * test fails the file calls of a save one at a time and looks at what is left on disk.
 */
#include "scenario/note_log.h"

#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/map/exploration.h"
#include "game/world/ports/console.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "platform/os_file.h"
#include "game/objects/item_type.h"
#include "script/script_library.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zrtest;

namespace {

// A file that cannot be read gives an empty string, so a missing output shows up as a failed
// comparison, not as an error of its own.
std::string ReadText(const char* path) {
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = ReadWholeFile(path, &err, &size);
    return text ? std::string(text.get(), size) : std::string();
}

class NotesFile : public ::testing::Test {
protected:
    // The language list outlives a single test, so it is reset here to keep one test's language
    // and mounts from reaching the next.
    void TearDown() override { ResetLanguageList(); }
    CTestWorld world;
    CZRNoteRegistry registry;
};

// Two notes of one id: by id the later one, as a list both with their numbers. A note without
// one of its coordinates has no place.
TEST_F(NotesFile, ByIdTheLaterNoteWinsAndAsAListEveryNoteStays) {
    // The capitals in the second note check that element and attribute names are matched without
    // regard to case, and `other` checks that foreign elements are skipped. Of three notes, two
    // share the id zeta: two entries by id, three in the list.
    world.WriteFile("n/Notes.xml",
                    "<notes><note id='zeta' text='First' locationx='10' locationy='20' map='Vale' icon='i.rle'/>"
                    "<NOTE ID='alpha' TEXT='Only x' LOCATIONX='5'/>"
                    "<note id='zeta' text='Second' locationx='30' locationy='40'/><other id='x'/></notes>");
    ASSERT_EQ(registry.Load("n/Notes.xml", false, true), nullptr);
    ASSERT_EQ(registry.ById().size(), 2u);
    EXPECT_EQ(registry.Find("zeta")->text, "Second");
    EXPECT_EQ(registry.Find("zeta")->location.x, 30);
    EXPECT_TRUE(registry.Find("zeta")->HasLocation());
    EXPECT_FALSE(registry.Find("alpha")->HasLocation());
    // The attribute is absent, so the coordinate keeps its default of -1, and HasLocation needs
    // both to differ from -1.
    EXPECT_EQ(registry.Find("alpha")->location.y, -1);
    EXPECT_TRUE(registry.Contains("alpha"));
    EXPECT_FALSE(registry.Contains("x"));

    ASSERT_EQ(registry.Load("n/Notes.xml", true, true), nullptr);
    ASSERT_EQ(registry.List().size(), 3u);
    EXPECT_EQ(registry.List()[0].second, "zeta");
    EXPECT_EQ(registry.List()[0].first->number, 1);
    EXPECT_EQ(registry.List()[2].first->text, "Second");
    EXPECT_EQ(registry.List()[2].first->number, 3);
    EXPECT_EQ(registry.ById().size(), 2u);  // the list load leaves the by-id notes

    // By id, in the ids' byte order.
    ASSERT_EQ(registry.Save("out_byid.xml", false), nullptr);
    // The later zeta replaces the earlier one whole. The icon "i.rle" and map "Vale" of the first
    // are not merged into it, so both attributes come out empty here.
    EXPECT_EQ(ReadText("out_byid.xml"),
              "\t<notes>\r\n"
              "\t\t<note\r\n\t\t\tid=\"alpha\"\r\n\t\t\ttext=\"Only x\"\r\n\t\t\ticon=\"\"\r\n\t\t\tmap=\"\"\r\n"
              "\t\t\tlocationx=\"5\"\r\n\t\t\tlocationy=\"-1\"/>\r\n"
              "\t\t<note\r\n\t\t\tid=\"zeta\"\r\n\t\t\ttext=\"Second\"\r\n\t\t\ticon=\"\"\r\n\t\t\tmap=\"\"\r\n"
              "\t\t\tlocationx=\"30\"\r\n\t\t\tlocationy=\"40\"/>\r\n"
              "\t</notes>\r\n");
    ASSERT_EQ(registry.Save("out_list.xml", true), nullptr);
    // A fresh registry reads the saved list, so the icon and map checked below can only have come
    // through the file. Both zeta notes survive this way.
    CZRNoteRegistry again;
    ASSERT_EQ(again.Load("out_list.xml", true, true), nullptr);
    ASSERT_EQ(again.List().size(), 3u);
    EXPECT_EQ(again.List()[0].first->icon, "i.rle");
    EXPECT_EQ(again.List()[0].first->map, "Vale");

    ASSERT_EQ(registry.ExportTranslations("out_table.xml", true), nullptr);
    CTextTable table;
    EXPECT_EQ(table.LoadFile("out_table.xml"), nullptr);
    // One entry for each listed note: "First", "Only x" and "Second".
    EXPECT_EQ(table.GetEntryCount(), 3u);

    EXPECT_NE(registry.Load("n/none.xml", false, true), nullptr);
    // Load empties the by-id notes before it opens the file, so a failed load does not leave the
    // former ones behind.
    EXPECT_TRUE(registry.ById().empty());
}

// Read by id the texts are translated; saved, each note keeps its own text, not the translation.
TEST_F(NotesFile, TranslatedTextsAreShownAndTheOwnTextsSaved) {
    world.WriteFile("local/english/fonts/keep", "");
    world.WriteFile("CurrentGame/local/english/notes.xml",
                    "<notes><translationtableentry text='Find the ford' result='Finde die Furt'/></notes>");
    world.WriteFile("CurrentGame/Notes.xml",
                    "<notes><note id='ford' text='Find the ford'/><note id='inn' text='Rest'/></notes>");
    CZRLanguageList* list = GetLanguageList();
    // The language and the local data must be in place before Load, which opens the translation
    // table at that moment and translates while it parses.
    ASSERT_TRUE(list->SetLanguage("english"));
    ASSERT_TRUE(list->MountLocalData("Vale"));
    ASSERT_EQ(registry.Load(kGameNotesFile, false, true), nullptr);
    EXPECT_EQ(registry.Find("ford")->text, "Finde die Furt");
    // The table has no entry for "Rest", so the text comes back as it was written.
    EXPECT_EQ(registry.Find("inn")->text, "Rest");
    ASSERT_EQ(registry.Save("out_n.xml", false), nullptr);
    EXPECT_NE(ReadText("out_n.xml").find("text=\"Find the ford\""), std::string::npos);
    // This table is the one kept by the registry. Load's own table was released when that load
    // returned, so it has to be read separately.
    ASSERT_EQ(registry.SetTranslationTable(kGameNotesTable), nullptr);
    EXPECT_STREQ(registry.GetTranslationTable()->Translate("Find the ford"), "Finde die Furt");
}

// What the note log shows: notices, markers, console lines and the notes window's refreshes.
struct TShown : IZRInterface, IZRConsole {
    // Only the type of a notification is kept, so the tests compare kinds and order, not contents.
    void Notify(const TNotification& n) override { notices.push_back(n.type); }
    void AddNoteMarker(const char* id, const char* icon, int32_t x, int32_t y) override {
        // Recorded as id, icon and place: "ford art/flag.rle 2000,3000". An empty icon leaves two
        // spaces in a row, as in "pass  500,500".
        markers.push_back(std::string(id) + " " + icon + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void RefreshNotesWindow() override { ++refreshes; }
    void ShowNotesWindow(const char* map) override { opened.push_back(map); }
    void Print(const char* line) override { console.push_back(line); }
    std::vector<std::string> notices, markers, console, opened;
    int refreshes = 0;
};

class NoteLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.MakeMap(TRect{0, 0, 8191, 8191});
        world.StartScheduler();
        InstallMapExplorationHooks();
        // Decides which notes belong to the current map. In the files below, ford, rumour and inn
        // name Vale and pass names Hills, while rumour alone has no place.
        GetWorld().State().mapName = "Vale";
        world.WriteFile("CurrentGame/Notes.xml",
                        "<notes><note id='ford' text='Find the ford' map='Vale' icon='art/flag.rle'"
                        " locationx='2000' locationy='3000'/>"
                        "<note id='pass' text='Cross the pass' map='Hills' locationx='500' locationy='500'/>"
                        "<note id='rumour' text='A rumour' map='Vale'/></notes>");
        world.WriteFile("CurrentMap/Notes.xml", "<notes><note id='inn' text='Rest at the inn' map='Vale'"
                                                " icon='missing.rle' locationx='6000' locationy='6000'/></notes>");
        // The files are written first, since the two loads read them. `inn` is defined only in the
        // map's file, the other three only in the game's.
        CreateGameNotes();
        LoadGameNotes();
        LoadMapNotes();
    }
    void TearDown() override {
        // The note log, the map test mode and the exploration hooks are global, so each is put
        // back for the next test.
        DeleteGameNotes();
        SetNoteMapTest(false);
        SetExplorationHooks(TExplorationHooks{});
    }
    static bool Explored(int32_t x, int32_t y) { return IsExplored(TPoint{x, y}, 0); }

    CTestWorld world;
    // Declared before the two port scopes that point to it, so it is destroyed after them.
    TShown shown;
    TZRPortScope<IZRInterface> ui{GetWorld().Ports().ui, &shown};
    TZRPortScope<IZRConsole> console{GetWorld().Ports().console, &shown};
};

TEST_F(NoteLog, AGivenNoteIsAnnouncedOnceMarkedAndExploredAroundItsPlace) {
    CZRNoteLog& log = *GetNoteLog();
    EXPECT_FALSE(Explored(2000, 3000));
    log.GiveNote("ford", false);
    // The repeated call must change nothing: one notice, one console line, one marker and one
    // refresh are expected below.
    log.GiveNote("ford", false);
    EXPECT_TRUE(log.IsNoteActive("ford"));
    EXPECT_EQ(shown.notices, std::vector<std::string>{"note added"});
    EXPECT_EQ(shown.console, std::vector<std::string>{"Find the ford"});
    EXPECT_EQ(shown.markers, std::vector<std::string>{"ford art/flag.rle 2000,3000"});
    EXPECT_EQ(shown.refreshes, 1);
    EXPECT_TRUE(Explored(2000, 3000));
    // These two points bracket the explored area along x: 250 units from the place is inside it,
    // 800 units is outside.
    EXPECT_TRUE(Explored(2250, 3000));
    EXPECT_FALSE(Explored(2800, 3000));

    log.RemoveNote("ford");
    log.RemoveNote("ford");
    EXPECT_FALSE(log.IsNoteActive("ford"));
    EXPECT_EQ(shown.notices, (std::vector<std::string>{"note added", "note removed"}));
    EXPECT_TRUE(shown.console.size() == 1u);  // the second removal is silent outside a map test
}

TEST_F(NoteLog, NotesWithoutPlaceOrOfAnotherMapGetNoMarkerUntilTheirMapComes) {
    CZRNoteLog& log = *GetNoteLog();
    log.GiveNote("rumour", false);
    log.GiveNote("pass", false);
    // The second argument makes the giving quiet. Three notes are given but only two notices are
    // counted below.
    log.GiveNote("inn", true);  // the map's note; its icon is missing: the interface makes no marker
    EXPECT_TRUE(log.IsNoteActive("rumour"));
    EXPECT_TRUE(log.IsNoteActive("pass"));
    EXPECT_EQ(shown.markers, std::vector<std::string>{"inn missing.rle 6000,6000"});
    EXPECT_EQ(shown.notices.size(), 2u);  // the quiet one is not announced
    // `pass` is active, but its place lies on Hills, so the same coordinates on Vale must stay
    // unexplored.
    EXPECT_FALSE(Explored(500, 500));
    EXPECT_TRUE(Explored(6000, 6000));  // explored whether or not its icon loads

    // Changing the name alone stands for the arrival on another map. RestoreNoteMarkers then goes
    // through the active notes again: only pass names Hills, so it alone gets a marker and its
    // surroundings explored, and no new notice appears.
    GetWorld().State().mapName = "Hills";
    shown.markers.clear();
    log.RestoreNoteMarkers();
    EXPECT_EQ(shown.markers, std::vector<std::string>{"pass  500,500"});
    EXPECT_TRUE(Explored(500, 500));
    EXPECT_EQ(shown.notices.size(), 2u);
}

TEST_F(NoteLog, UnknownIdsAndClearing) {
    CZRNoteLog& log = *GetNoteLog();
    // Outside a map test an unknown id is ignored without a word. With the mode switched on, the
    // same call and the removal each print a line.
    log.GiveNote("nowhere", false);
    EXPECT_FALSE(log.IsNoteActive("nowhere"));
    EXPECT_TRUE(shown.console.empty());
    SetNoteMapTest(true);
    log.GiveNote("nowhere", false);
    log.RemoveNote("nowhere");
    EXPECT_EQ(shown.console, (std::vector<std::string>{"'GiveNote': Note named 'nowhere' not found!",
                                                       "'RemoveNote': Note named 'nowhere' not found!"}));
    EXPECT_TRUE(shown.notices.empty());

    log.GiveNote("ford", true);
    log.GiveNote("rumour", true);
    // Taken after the two quiet gives, so the comparison below covers ClearNotes alone.
    const int refreshes = shown.refreshes;
    log.ClearNotes();
    EXPECT_TRUE(log.GetActiveNotes().empty());
    EXPECT_TRUE(shown.notices.empty());
    EXPECT_EQ(shown.refreshes, refreshes);
}

// Only the ids are saved; the load gives them again quietly: markers, no notices. An id whose
// note is gone by then is dropped.
TEST_F(NoteLog, ALoadRestoresTheMarkersWithoutNotices) {
    CZRNoteLog& log = *GetNoteLog();
    log.GiveNote("ford", false);
    log.GiveNote("rumour", false);
    log.GiveNote("inn", false);
    const std::string bytes = SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { log.Persist(s); });
    // Takes the definition of `inn` away between the save and the load, while ford and rumour stay
    // defined in the game's file.
    world.WriteFile("CurrentMap/Notes.xml", "<notes/>");
    shown = TShown();
    CZRNoteLog loaded;
    loaded.GiveNote("pass", false);  // what the log had before is replaced
    // Assigning a fresh value clears the records but keeps the object the ports point to. What
    // giving `pass` recorded is thereby left out of the checks.
    shown = TShown();
    ASSERT_EQ(LoadThrough(bytes, [&](CZRPersistStream& s) { loaded.Persist(s); }), nullptr);
    EXPECT_TRUE(shown.notices.empty());
    // Two notes come back, but rumour has no place and so gets no marker.
    EXPECT_EQ(shown.markers, std::vector<std::string>{"ford art/flag.rle 2000,3000"});
    ASSERT_EQ(loaded.GetActiveNotes().size(), 2u);
    EXPECT_TRUE(loaded.IsNoteActive("rumour"));
    EXPECT_FALSE(loaded.IsNoteActive("inn"));
    EXPECT_EQ(loaded.GetActiveNotes().at("ford").text, "Find the ford");
}

TEST_F(NoteLog, ScriptFunctions) {
    ASSERT_EQ(GetScriptLibrary().CompileAndStore(
                  "notes", "GiveNote(\"ford\"); if (IsNoteActive(\"ford\") && !IsNoteActive(\"nowhere\")) GiveNote(\"rumour\");"
                           " RemoveNote(\"ford\"); ShowNotes();", "void", true),
              nullptr);
    ASSERT_EQ(GetScriptLibrary().Run("notes", nullptr, 0), nullptr);
    EXPECT_FALSE(GetNoteLog()->IsNoteActive("ford"));
    EXPECT_TRUE(GetNoteLog()->IsNoteActive("rumour"));
    // In script order: ford given, rumour given from inside the condition, ford removed. The
    // clearing script further down adds no fourth notice.
    EXPECT_EQ(shown.notices, (std::vector<std::string>{"note added", "note added", "note removed"}));
    // Called without an argument, ShowNotes passes an empty map name to the interface.
    EXPECT_EQ(shown.opened, std::vector<std::string>{""});
    ASSERT_EQ(GetScriptLibrary().CompileAndStore("clear", "ClearNotes();", "void", true), nullptr);
    ASSERT_EQ(GetScriptLibrary().Run("clear", nullptr, 0), nullptr);
    EXPECT_TRUE(GetNoteLog()->GetActiveNotes().empty());
    EXPECT_EQ(shown.notices.size(), 3u);
}

// The notes and the custom items are saved over the file they came from: a failure at any file
// call of the save is reported and leaves that file as it was, or the new one when only the sync
// after the rename failed; never a cut one, never a temporary file beside it.
int g_FailAt = -1, g_Calls = 0;
// Counts each call and fails only the one whose index equals g_FailAt, the first being 0. With -1
// no call fails.
int FailOneCall(const char*, const std::string&) { return g_Calls++ == g_FailAt ? EIO : 0; }

TEST_F(NotesFile, AFailedSaveLeavesTheOldFileOrTheNewOneWhole) {
    namespace fs = std::filesystem;
    // A real folder, so that the save goes through the operating system calls the hook can fail.
    // The process id in the name keeps test runs in parallel out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("zr_notes_save_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(MountOSFolder("Saves/", dir.string()), nullptr);
    world.WriteFile("n/Notes.xml", "<notes><note id='a' text='Kept'/></notes>");
    ASSERT_EQ(registry.Load("n/Notes.xml", false, true), nullptr);
    CZRItemRegistry items;
    items.AddType("sword")->description = "sharp";
    const struct {
        const char* name;
        std::function<ErrName()> save;
    } cases[] = {
        {"Notes.xml", [&] { return registry.Save("Saves/Notes.xml", false); }},
        {"ItemsCustom.xml", [&] { return items.Save("Saves/ItemsCustom.xml"); }},
    };
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        const std::string old = "the file that was there";
        std::ofstream(file, std::ios::binary) << old;
        // A save without faults first, to learn what the complete new file looks like. It must
        // differ from the old text, or the comparison in the loop could not tell the two apart.
        ASSERT_EQ(c.save(), nullptr) << c.name;
        const std::string fresh = read(file);
        ASSERT_NE(fresh, old) << c.name;
        // Has no upper bound because the number of file calls is not known here. If a save made 5
        // calls, rounds 0 to 4 would each fail one, and round 5 would count 5 calls, reach no
        // failure and leave the loop.
        for (g_FailAt = 0;; ++g_FailAt) {
            SCOPED_TRACE(std::string(c.name) + " failing at call " + std::to_string(g_FailAt));
            std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
            g_Calls = 0;
            // Set around the save alone, so the count begins with the save's first call.
            os::SetFaultHookForTests(FailOneCall);
            const ErrName err = c.save();
            os::SetFaultHookForTests(nullptr);
            const std::string now = read(file);
            EXPECT_TRUE(now == old || now == fresh) << now;
            // True when the save got as far as the chosen call, that is, when the fault really
            // happened.
            if (g_Calls > g_FailAt) {
                EXPECT_NE(err, nullptr);  // a failed call is never reported as success
            }
            EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".tmp")));
            if (g_Calls <= g_FailAt) break;  // every call of the save has failed once
        }
    }
    // The mount goes before the folder it points to is deleted.
    UnmountFileService("Saves/");
    fs::remove_all(dir);
}

}  // namespace
