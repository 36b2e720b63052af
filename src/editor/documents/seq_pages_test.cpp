/*
 * Drives the sequence branches and the sequence page through real adventure explorers and compares
 * three places with each other: the edit game's record lists, the script files on disk and the
 * item texts of the explorers. SeqDesk holds the shared state, a private folder tree mounted under
 * the game's path names and an edit game set as the running one. The page tests add records first,
 * then create an explorer, open a page by selecting its item, type into its fields and move the
 * clock with Advance until the timed write is due. After a deletion they call FlushDeferredDeletes
 * before looking at the result. Script checks additionally need a test world whose scripts are set
 * up before anything is compiled.
 */
#include "editor/documents/seq_pages.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/files/file_utils.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace edit_game_detail {
// Global pointer to the running edit game. SeqDesk points it at its own member and must reset it
// before that member is destroyed.
extern CZREditGame* g_Running;
}

namespace {

// Adventure explorers over private "CurrentGame/" and "CurrentMap/" folders and an edit game
// holding the two sequence lists, with the sequence branches installed.
struct SeqDesk : editor_test::EditorDesktop {
    // Folders and mounts come before the edit game is hooked up and the branches are installed.
    // The process id in the folder name keeps test processes running side by side apart, and the
    // first remove_all drops what an interrupted run with the same id left behind.
    SeqDesk() {
        folder = fs::temp_directory_path() / ("zr_seq_pages_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "game");
        fs::create_directories(folder / "map");
        fs::create_directories(folder / "data");
        MountOSFolder("CurrentGame/", (folder / "game").string());
        MountOSFolder("CurrentMap/", (folder / "map").string());
        // A third mount that is readable but belongs to neither scope; the test on foreign script
        // paths uses it.
        MountOSFolder("elsewhere/", (folder / "data").string());
        edit_game_detail::g_Running = &game;
        InstallSequencesPages();
    }
    // Clear runs first, while the game is still hooked up and the folder still exists, because a
    // page writes when it closes. Only then are the builders and the pointer reset and the files
    // removed.
    ~SeqDesk() {
        Clear();
        SetBranchBuilder(TExplorerBranch::GameSequences, nullptr);
        SetBranchBuilder(TExplorerBranch::MapSequences, nullptr);
        edit_game_detail::g_Running = nullptr;
        fs::remove_all(folder);
    }
    fs::path GameDir() const { return folder / "game" / "sequences"; }
    fs::path MapDir() const { return folder / "map" / "sequences"; }
    // A record with its script file.
    void Add(int32_t scope, const char* name, const char* file, const char* script, const char* prerequisites = "") {
        const fs::path dir = scope == kSequencesOfGame ? GameDir() : MapDir();
        fs::create_directories(dir);
        // Binary mode keeps the bytes as given, so the tests can compare line breaks exactly with
        // what Read returns.
        std::ofstream(dir / file, std::ios::binary) << script;
        TZRSequenceRecord r;
        r.name = name;
        r.script = std::string(SequenceFolder(scope)) + "/" + file;
        r.prerequisites = prerequisites;
        // The record goes straight into the list and no section is announced, so the tests call
        // Add before they create an explorer.
        List(scope).push_back(r);
    }
    TZRSequenceList& List(int32_t scope) {
        return scope == kSequencesOfGame ? game.GameSequences() : game.MapSequences();
    }
    // A missing file reads as an empty string, just like an empty file. Where the difference
    // matters the tests ask fs::exists as well.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    static CUITreeBrowseable* Branch(CUIAdvExplorerDlg* e, const char* path) {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), path));
    }
    // Item texts in branch order, the closing "New sequence" included. A branch that is not found
    // gives an empty vector, so a comparison fails instead of crashing.
    static std::vector<std::string> Texts(CUIAdvExplorerDlg* e, const char* path = "Sequences") {
        std::vector<std::string> out;
        CUITreeBrowseable* branch = Branch(e, path);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    // Opens a page the way a user does: it selects the item at position `child`, counted from 0,
    // and takes the page the item then has. With A, B and C in the branch, 2 opens C and 3 opens
    // "New sequence"; a position past the end gives null. Selecting another item in the same
    // explorer replaces the page, so the pointer must not be kept across that.
    static CUIAdvSequencePage* Open(CUIAdvExplorerDlg* e, int child, const char* path = "Sequences") {
        CUITreeBrowseable* branch = Branch(e, path);
        CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr;
        for (int i = 0; i < child && c; ++i) c = c->NextItem();
        if (!c) return nullptr;
        e->GetBrowser()->SelectItem(c->Node());
        return ZrCast<CUIAdvSequencePage>(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(c))->GetPage());
    }
    static void Type(CUIDialog* page, uint32_t id, const char* text) { editor_test::TypeInto(page, id, text); }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    // Looks at the window's own style bit and not at its parents. A null window counts as not
    // visible, so expecting false also passes for a missing control; the autorun test rules that
    // out by expecting the same controls visible first.
    static bool Visible(CWindow* w) { return w && (w->GetStyle() & WS_VISIBLE); }
    static bool Enabled(CWindow* w) { return w && !(w->GetStyle() & WS_DISABLED); }

    // The lists inside are what pages and branches work on, and g_Running points here for the
    // fixture's whole life.
    CZREditGame game;
    fs::path folder;
};

}  // namespace

// Covers the two path helpers without opening a page. The table mixes paths that must be accepted
// with near misses: the wrong scope, an empty name, a climb out of the folder, a subfolder, a
// backslash and a longer extension.
TEST(SeqPages, OwnScriptPathsAndTheNextFreeNumber) {
    struct Case {
        int32_t scope;
        const char* path;
        bool own;
    } cases[] = {
        {kSequencesOfGame, "CurrentGame/sequences/seq0.zs", true},
        {kSequencesOfMap, "CurrentMap/sequences/intro.zs", true},
        {kSequencesOfGame, "currentgame/Sequences/Seq4.ZS", true},  // names are found in any case
        {kSequencesOfMap, "CurrentGame/sequences/seq0.zs", false},  // the other scope's folder
        {kSequencesOfGame, "CurrentGame/sequences/.zs", false},
        {kSequencesOfGame, "CurrentGame/sequences/../../Config.zs", false},
        {kSequencesOfGame, "CurrentGame/sequences/sub/a.zs", false},
        {kSequencesOfGame, "CurrentGame/sequences/a\\b.zs", false},
        {kSequencesOfGame, "CurrentGame/sequences/a.zsx", false},
        {kSequencesOfGame, "data/Config.ini", false},
        {kSequencesOfGame, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOwnSequenceScript(c.scope, c.path), c.own) << c.path;

    SeqDesk d;
    // The mount exists but its "sequences" folder does not, which must count as "nothing taken"
    // and not as a failure.
    EXPECT_EQ(NextSequencePath("CurrentGame/sequences"), "CurrentGame/sequences/seq0.zs");  // no folder yet
    d.Add(kSequencesOfGame, "a", "seq0.zs", "");
    d.Add(kSequencesOfGame, "b", "seq2.zs", "");
    d.Add(kSequencesOfGame, "c", "seq01.zs", "");  // not the spelling of 1
    // Files seq0, seq2 and seq01 exist. The search tries 0, which is taken, then 1, which is free
    // because "seq01" is a different name.
    EXPECT_EQ(NextSequencePath("CurrentGame/sequences"), "CurrentGame/sequences/seq1.zs");
    d.Add(kSequencesOfGame, "d", "seq1.zs", "");
    // Now 0, 1 and 2 are taken, so the search passes over the old gap and ends at 3.
    EXPECT_EQ(NextSequencePath("CurrentGame/sequences"), "CurrentGame/sequences/seq3.zs");
}

// Follows a new sequence from the untouched page through its creation to later edits, with a
// second explorer watching. Creation happens at once on the first change; later edits wait for the
// timed write.
TEST(SeqPages, TheFirstChangeOnNewSequenceMakesItsRecordAndFileInEveryExplorer) {
    SeqDesk d;
    CUIAdvExplorerDlg* first = SeqDesk::Explorer();
    CUIAdvExplorerDlg* second = SeqDesk::Explorer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SeqDesk::Texts(first), (std::vector<std::string>{"New sequence"}));
    EXPECT_EQ(SeqDesk::Texts(first, "CurMap/Sequences"), (std::vector<std::string>{"New sequence"}));

    CUIAdvSequencePage* page = SeqDesk::Open(first, 0);
    ASSERT_NE(page, nullptr);
    // Opening an adventure page makes the folder and an empty sequences file.
    EXPECT_EQ(SeqDesk::Read(d.GameDir() / "sequences.xml"), "<sequences></sequences>");
    EXPECT_FALSE(page->HasFile());
    // A page without a script file opens on page 1, where the name is. The autorun test shows the
    // other case, page 2.
    EXPECT_EQ(page->Page(), 1u);
    EXPECT_FALSE(SeqDesk::Enabled(page->FindChild(kIdSeqDelete)));
    // The interval that the Advance calls below are measured against.
    EXPECT_EQ(page->AutoApplyMs(), 1000u);

    // No Advance follows, so everything expected down to the item texts must already be done when
    // the change event returns.
    SeqDesk::Type(page, kIdSeqName, "I");
    EXPECT_EQ(page->Path(), "CurrentGame/sequences/seq0.zs");
    EXPECT_TRUE(fs::exists(d.GameDir() / "seq0.zs"));
    ASSERT_EQ(d.game.GameSequences().size(), 1u);
    EXPECT_EQ(d.game.GameSequences()[0].name, "I");
    EXPECT_EQ(d.game.GameSequences()[0].script, "CurrentGame/sequences/seq0.zs");
    EXPECT_EQ(d.game.GameSequences()[0].autorunAllowed, 1);
    EXPECT_TRUE(d.game.MapSequences().empty());
    EXPECT_TRUE(SeqDesk::Enabled(page->FindChild(kIdSeqDelete)));
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(SeqDesk::Texts(first), (std::vector<std::string>{"I", "New sequence"}));
    // The second explorer has no sequence page open; its branch must gain the new item all the
    // same.
    EXPECT_EQ(SeqDesk::Texts(second), (std::vector<std::string>{"I", "New sequence"}));

    // Later edits reach the record, the file and the other explorer with the next apply.
    SeqDesk::Type(page, kIdSeqName, "Intro");
    SeqDesk::Type(page, kIdSeqScript, "Sleep(10);\n// done");
    SeqDesk::Type(page, kIdSeqPrerequisites, "Start;Other");
    // One millisecond short of the interval the record must still hold "I", although three fields
    // have changed. The single millisecond after it makes the write due and all three edits arrive
    // together.
    d.Advance(999);
    EXPECT_EQ(d.game.GameSequences()[0].name, "I");
    d.Advance(1);
    EXPECT_EQ(d.game.GameSequences()[0].name, "Intro");
    EXPECT_EQ(d.game.GameSequences()[0].prerequisites, "Start;Other");
    EXPECT_EQ(SeqDesk::Read(d.GameDir() / "seq0.zs"), "Sleep(10);\n// done");
    EXPECT_EQ(SeqDesk::Texts(second), (std::vector<std::string>{"Intro", "New sequence"}));
    // An empty name is a legal edit. The record keeps it, and the branch shows "Unnamed" so that
    // the item stays readable.
    SeqDesk::Type(page, kIdSeqName, "");
    d.Advance(1000);
    EXPECT_EQ(SeqDesk::Texts(second), (std::vector<std::string>{"Unnamed", "New sequence"}));

    // A second page on the sequence reads what the first wrote.
    CUIAdvSequencePage* other = SeqDesk::Open(second, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SeqDesk::Text(other, kIdSeqScript), "Sleep(10);\n// done");
    // Both pages are open on the same record now. When the first page's write is announced the
    // second must reread the script, or its own later write would put the old text back.
    SeqDesk::Type(page, kIdSeqScript, "Sleep(20);");
    d.Advance(1000);
    EXPECT_EQ(SeqDesk::Text(other, kIdSeqScript), "Sleep(20);");
}

// Hiding the prerequisites is a matter of display: the text stays in the field and must still
// reach the record. The test also checks which characters the field takes and which page number
// the explorer remembers.
TEST(SeqPages, AutorunHidesThePrerequisitesAndKeepsThem) {
    SeqDesk d;
    d.Add(kSequencesOfMap, "Attack", "attack.zs", "Sleep(1);", "Scout");
    CUIAdvExplorerDlg* e = SeqDesk::Explorer();
    CUIAdvSequencePage* page = SeqDesk::Open(e, 0, "CurMap/Sequences");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Page(), 2u);  // a sequence with a file opens on its script
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqPrerequisites), "Scout");
    const uint32_t controls[] = {kIdSeqPrerequisites, kIdSeqPrerequisitesCaption, kIdSeqPrerequisitesFrame};
    page->ShowPage(1);
    // The field refuses what the text fields refuse, but not the ";" between names.
    auto* field = page->GetControlAs<CUITextW>(kIdSeqPrerequisites);
    ASSERT_NE(field, nullptr);
    // Puts the cursor behind "Scout", so the typed characters are appended.
    field->SetCursor(field->Length(), 0, 0);
    // Three key events are sent. ";" is taken, "&" is refused and "B" is taken, which turns
    // "Scout" into "Scout;B".
    for (char16_t c : std::u16string(u";&B")) field->OnKey(EV_CHAR, 0, c);
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqPrerequisites), "Scout;B");
    for (uint32_t id : controls) EXPECT_TRUE(SeqDesk::Visible(page->FindChild(id))) << std::hex << id;
    auto* autorun = page->GetControlAs<CUIButton>(kIdSeqAutorun);
    ASSERT_NE(autorun, nullptr);
    autorun->SetToggleState(0, 1);
    // The click is sent by hand after the button's state is set. The controls must hide right
    // away, while the record changes only with the next timed write.
    page->SendEvent(page, BN_CLICK, kIdSeqAutorun, 0);
    for (uint32_t id : controls) EXPECT_FALSE(SeqDesk::Visible(page->FindChild(id))) << std::hex << id;
    d.Advance(1000);
    EXPECT_EQ(d.game.MapSequences()[0].autorunAllowed, 0);
    // The hidden field's text was written, including the part typed before it was hidden.
    EXPECT_EQ(d.game.MapSequences()[0].prerequisites, "Scout;B");
    // The page remembered for the next sequence page is the one shown when this one closed.
    e->GetBrowser()->SelectItem(SeqDesk::Branch(e, "CurMap/Sequences")->Node());
    // The page opened on 2 and ShowPage(1) moved it, so closing it must leave 1 behind.
    EXPECT_EQ(e->m_SequencePage, 1);
}

// Pages find their record by its place in the list, so removing an earlier record moves the later
// ones. The test keeps a page open on C while A is deleted, then empties one scope after the
// other.
TEST(SeqPages, DeletingKeepsOtherPagesOnTheirRecordsAndDeleteAllKeepsTheOtherScope) {
    SeqDesk d;
    d.Add(kSequencesOfGame, "A", "a.zs", "a");
    d.Add(kSequencesOfGame, "B", "b.zs", "b");
    d.Add(kSequencesOfGame, "C", "c.zs", "c");
    d.Add(kSequencesOfMap, "M", "m.zs", "m");
    CUIAdvExplorerDlg* first = SeqDesk::Explorer();
    CUIAdvExplorerDlg* second = SeqDesk::Explorer();
    CUIAdvSequencePage* onC = SeqDesk::Open(second, 2);
    ASSERT_NE(onC, nullptr);
    EXPECT_EQ(onC->Index(), 2u);
    CUIAdvSequencePage* onA = SeqDesk::Open(first, 0);
    ASSERT_NE(onA, nullptr);
    // Clears the flag so that the check after the deletion proves that deleting sets it.
    SetEditorModified(false);
    onA->SendEvent(onA, BN_CLICK, kIdSeqDelete, 0);
    // The delete button is handled by the very page that goes away with its item, so the objects
    // are released later, here. The pointer onA is not used after this line.
    FlushDeferredDeletes();
    EXPECT_FALSE(fs::exists(d.GameDir() / "a.zs"));
    EXPECT_TRUE(IsEditorModified());
    ASSERT_EQ(d.game.GameSequences().size(), 2u);
    EXPECT_EQ(SeqDesk::Texts(first), (std::vector<std::string>{"B", "C", "New sequence"}));
    EXPECT_EQ(SeqDesk::Texts(second), (std::vector<std::string>{"B", "C", "New sequence"}));
    // C stood at index 2 behind A and B; without A the list is B, C and the page must have moved
    // to 1.
    EXPECT_EQ(onC->Index(), 1u);
    SeqDesk::Type(onC, kIdSeqName, "C2");
    d.Advance(1000);
    // The edit has to land on C's record. With a wrong index it would have renamed B or run past
    // the two remaining records.
    EXPECT_EQ(d.game.GameSequences()[0].name, "B");
    EXPECT_EQ(d.game.GameSequences()[1].name, "C2");

    // The map's delete-all leaves the adventure's sequences.
    DeleteAllSequences(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(SeqDesk::Branch(first, "CurMap/Sequences"))));
    FlushDeferredDeletes();
    EXPECT_TRUE(d.game.MapSequences().empty());
    EXPECT_FALSE(fs::exists(d.MapDir() / "m.zs"));
    EXPECT_EQ(SeqDesk::Texts(second, "CurMap/Sequences"), (std::vector<std::string>{"New sequence"}));
    EXPECT_EQ(d.game.GameSequences().size(), 2u);
    EXPECT_TRUE(fs::exists(d.GameDir() / "b.zs"));
    // B, C2 and "New sequence" make three items.
    EXPECT_EQ(SeqDesk::Texts(second).size(), 3u);

    // The second explorer still has C2's page open while its record and file are removed, so the
    // check on c.zs also covers that the page's closing does not bring the file back.
    DeleteAllSequences(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(SeqDesk::Branch(first, "Sequences"))));
    FlushDeferredDeletes();
    EXPECT_TRUE(d.game.GameSequences().empty());
    EXPECT_FALSE(fs::exists(d.GameDir() / "c.zs"));
    EXPECT_EQ(SeqDesk::Texts(first), (std::vector<std::string>{"New sequence"}));
}

// Separates editing a record from touching its file. With a script path outside the scope's folder
// the name can be changed and the record deleted, but the file must come through both unchanged.
TEST(SeqPages, ScriptsOutsideTheSequencesFolderAreNeverWrittenNorDeleted) {
    SeqDesk d;
    std::ofstream(d.folder / "data" / "keep.zs") << "original";
    TZRSequenceRecord r;
    r.name = "Odd";
    r.script = "elsewhere/keep.zs";
    d.game.GameSequences().push_back(r);
    CUIAdvExplorerDlg* e = SeqDesk::Explorer();
    CUIAdvSequencePage* page = SeqDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqScript), "original");  // shown
    SeqDesk::Type(page, kIdSeqScript, "changed");
    SeqDesk::Type(page, kIdSeqName, "Renamed");
    d.Advance(1000);
    EXPECT_EQ(d.game.GameSequences()[0].name, "Renamed");  // the record is still edited
    EXPECT_EQ(SeqDesk::Read(d.folder / "data" / "keep.zs"), "original");
    page->SendEvent(page, BN_CLICK, kIdSeqDelete, 0);
    FlushDeferredDeletes();
    EXPECT_TRUE(d.game.GameSequences().empty());
    EXPECT_EQ(SeqDesk::Read(d.folder / "data" / "keep.zs"), "original");
}

// Checks that a script write which cannot finish leaves the old file whole and puts its error on
// the page.
TEST(SeqPages, AFailedWriteIsShownAndKeepsTheScript) {
    SeqDesk d;
    d.Add(kSequencesOfGame, "Kept", "seq0.zs", "Sleep(1);");
    CUIAdvExplorerDlg* e = SeqDesk::Explorer();
    CUIAdvSequencePage* page = SeqDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    // The temporary file's place is taken by a folder: the write fails for any user.
    fs::create_directories(d.GameDir() / "seq0.zs.tmp" / "x");
    // The folder in the temporary file's place holds another folder "x". It can therefore be
    // neither opened for writing nor removed as an empty folder.
    SeqDesk::Type(page, kIdSeqScript, "lost");
    d.Advance(1000);
    ASSERT_NE(page->LastWriteError(), nullptr);
    EXPECT_NE(SeqDesk::Text(page, kIdSeqMessage).find(page->LastWriteError()), std::string::npos);
    // The write fails at the temporary file, before the rename, so the script's own name was never
    // touched.
    EXPECT_EQ(SeqDesk::Read(d.GameDir() / "seq0.zs"), "Sleep(1);");
}

// The first half calls CheckSequenceText directly; the second half reaches it from the page by
// shortcut and by button and follows the message line, the focus and the cursor.
TEST(SeqPages, TheScriptCheckCompilesAsTheGameDoes) {
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    // Passing scripts: empty, and a last line that is a comment without a line end.
    for (const char* text : {"", "Sleep(1);\n// the end", "int i = 1;"}) {
        // The script ending in "// the end" shows why a line break must come before the closing
        // brace: without it the brace would become part of the comment and the block would stay
        // open.
        const TZRSeqScriptCheck check = CheckSequenceText(text);
        EXPECT_TRUE(check.passed) << text << ": " << check.message;
        EXPECT_EQ(check.message, "Compiled successfully");
    }
    const TZRSeqScriptCheck broken = CheckSequenceText("int i;\n  nosuchthing(1);");
    EXPECT_FALSE(broken.passed);
    EXPECT_EQ(broken.message, "No matching function with name nosuchthing");
    // Lines count from 0 in the script text alone. The faulty call is on the second line, so 1 is
    // right and the prelude in front must not be counted.
    EXPECT_EQ(broken.line, 1);

    SeqDesk d;
    // Gives the check action the key F1, whose key code 0x70 is sent below. The page starts on
    // page 1 to show that the shortcut also switches to the script.
    const std::string table = "<table version=\"3\"><shortcut key=\"F1\" action=\"compilescript\"/></table>";
    ASSERT_EQ(GetActionTable().LoadBuffer(table.data(), table.size()), nullptr);
    d.Add(kSequencesOfGame, "S", "s.zs", "Sleep(1);\n  nosuchthing(1);");
    CUIAdvExplorerDlg* e = SeqDesk::Explorer();
    CUIAdvSequencePage* page = SeqDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    page->ShowPage(1);
    page->OnKey(EV_KEYUP, 0x70, 0);  // the check shortcut shows the script page and checks
    EXPECT_EQ(page->Page(), 2u);
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqMessage), "No matching function with name nosuchthing");
    auto* script = page->GetControlAs<CUITextW>(kIdSeqScript);
    EXPECT_EQ(page->Desktop()->GetFocus(), script);
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqPosition), "2,17");
    // Typing in the message line or the position field marks nothing.
    SetEditorModified(false);
    SeqDesk::Type(page, kIdSeqMessage, "x");
    SeqDesk::Type(page, kIdSeqPosition, "y");
    // The flag was cleared before both fields were typed into, so it can only be set if one of
    // them were taken for an edit of the sequence.
    EXPECT_FALSE(IsEditorModified());
    EXPECT_TRUE(page->PendingSections().empty());
    // A change of the script empties the message line; the button checks again.
    SeqDesk::Type(page, kIdSeqScript, "Sleep(2);");
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqMessage), "");
    page->SendEvent(page, BN_CLICK, kIdSeqCheck, 0);
    EXPECT_EQ(SeqDesk::Text(page, kIdSeqMessage), "Compiled successfully");
    // The action table is shared by the whole process; without this the F1 shortcut would stay for
    // the tests that follow.
    GetActionTable().Clear();
}

TEST(SeqPages, TheDemoAdventuresSequencesPassTheCheck) {
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    SeqDesk d;
    // Swaps the fixture's empty game folder for the demo adventure's content. The mount point is
    // released first and then given the new folder.
    UnmountFileService("CurrentGame/");
    MountOSFolder("CurrentGame/", std::string(ZR_SOURCE_DIR) + "/content/games/Lanternvale");
    TZRSequenceList list;
    ASSERT_EQ(ReadSequencesFile(&list, kSequencesOfGame), nullptr);
    ASSERT_EQ(list.size(), 2u);
    // The second sequence waits for the first by naming it, so renaming the first one in the
    // content breaks the link.
    EXPECT_EQ(list[1].prerequisites, list[0].name);
    for (const TZRSequenceRecord& r : list) {
        EXPECT_TRUE(IsOwnSequenceScript(kSequencesOfGame, r.script)) << r.script;
        ErrName err = nullptr;
        uint32_t size = 0;
        std::unique_ptr<char[]> text = ReadWholeFile(r.script.c_str(), &err, &size);
        ASSERT_NE(text, nullptr) << r.script;
        // The string is built with the size that was read, so it does not depend on a terminating
        // null in the buffer.
        const TZRSeqScriptCheck check = CheckSequenceText(std::string(text.get(), size));
        EXPECT_TRUE(check.passed) << r.script << ": " << check.message;
    }
}

TEST(SeqPages, AScriptTheFieldCannotHoldIsNeverWrittenBack) {
    SeqDesk d;
    std::string longScript;
    while (longScript.size() < 70000) longScript += "// a line of a long sequence script\n";
    // Each line has 36 characters, so the loop stops after 1945 lines at 70020, the first multiple
    // of 36 that is not below 70000.
    d.Add(kSequencesOfGame, "Long", "seq0.zs", longScript.c_str());
    CUIAdvExplorerDlg* e = SeqDesk::Explorer();
    CUIAdvSequencePage* page = SeqDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(SeqDesk::Text(page, kIdSeqMessage).empty());
    SeqDesk::Type(page, kIdSeqName, "Still long");
    d.Advance(1000);
    EXPECT_EQ(d.game.GameSequences()[0].name, "Still long");
    // The name edit wrote the record, and the script file must still match to the last byte.
    // Writing the field's shortened text would have cut it.
    EXPECT_EQ(SeqDesk::Read(d.GameDir() / "seq0.zs"), longScript);
    // Leaving the script alone on purpose is not a failed write, so no error may remain.
    EXPECT_EQ(page->LastWriteError(), nullptr);
}
