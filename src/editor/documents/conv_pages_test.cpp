/*
 * Drives the conversation branches and the conversation page through adventure explorers on a test
 * desktop, with the conversation files in a private folder on disk. Each desktop test builds a
 * ConvDesk, writes its files where it needs some, and then opens explorers and selects an item to
 * get its page. Input is imitated with control notices and button events, and results are read
 * back from the controls, the page's document, the branch texts and the files. Queued work runs
 * when a test calls Advance, so edits of an existing conversation are looked for on disk after
 * that call. Tests with two explorers check that a change made in one shows up in the other.
 */
#include "editor/documents/conv_pages.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "scenario/conversation.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Adventure explorers over private "CurrentGame/" and "CurrentMap/" folders, with the
// conversation branches installed.
struct ConvDesk : editor_test::EditorDesktop {
    // The base constructor has already reset the mounts and mounted the shipped content, so these
    // two folders are added to a fresh table. The folder name carries the process id, which keeps
    // parallel test runs apart, and a leftover of the same name is removed first so that
    // free-number checks start from an empty folder. The branch builders must be installed before
    // an explorer is created.
    ConvDesk() {
        folder = fs::temp_directory_path() / ("zr_conv_pages_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "game" / "Conversations");
        fs::create_directories(folder / "map" / "Conversations");
        MountOSFolder("CurrentGame/", (folder / "game").string());
        MountOSFolder("CurrentMap/", (folder / "map").string());
        InstallConversationPages();
    }
    // Explorers, pages and tree items go first, while their builders and files still exist. The
    // base destructor runs after this one, clears once more and drops the mounts.
    ~ConvDesk() {
        Clear();
        SetBranchBuilder(TExplorerBranch::GameConversations, nullptr);
        SetBranchBuilder(TExplorerBranch::MapConversations, nullptr);
        fs::remove_all(folder);
    }
    fs::path Dir() const { return folder / "game" / "Conversations"; }
    // A conversation file in the adventure's folder.
    void Write(const char* file, const char* name, int phrases = 0) {
        CZRConversation conv;
        conv.name = name;
        for (int i = 0; i < phrases; ++i) {
            conv.phrases.emplace_back();
            conv.phrases.back().text = "line " + std::to_string(i);
        }
        ASSERT_EQ(WriteConversationFileAt(conv, (std::string("CurrentGame/Conversations/") + file).c_str()), nullptr);
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    static CUITreeBrowseable* Branch(CUIAdvExplorerDlg* e, const char* path = "Conversations") {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), path));
    }
    // Walks the branch's direct children in tree order, so comparing the result checks the sorting
    // and the place of "New conversation" as well as the names. A missing branch gives an empty
    // list.
    static std::vector<std::string> Texts(CUIAdvExplorerDlg* e, const char* path = "Conversations") {
        std::vector<std::string> out;
        CUITreeBrowseable* branch = Branch(e, path);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    // Counts children from 0 and returns null when the index is past the last item; the branch
    // itself must exist. The item is selected before its page is asked for, as a user would open
    // it.
    static CUIAdvConversePage* Open(CUIAdvExplorerDlg* e, int child, const char* path = "Conversations") {
        CUITreeBrowseable* c = Branch(e, path)->FirstChildItem();
        for (int i = 0; i < child && c; ++i) c = c->NextItem();
        if (!c) return nullptr;
        e->GetBrowser()->SelectItem(c->Node());
        return ZrCast<CUIAdvConversePage>(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(c))->GetPage());
    }
    static void Type(CUIDialog* page, uint32_t id, const char* text) { editor_test::TypeInto(page, id, text); }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    // Looks at the window's own style bit. A null window counts as not visible, and likewise as
    // not enabled in the next helper.
    static bool Visible(CWindow* w) { return w && (w->GetStyle() & WS_VISIBLE); }
    static bool Enabled(CWindow* w) { return w && !(w->GetStyle() & WS_DISABLED); }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(Dir())) out.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to make exact
        // comparisons possible.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Root of both scopes: "game" is mounted as CurrentGame/ and "map" as CurrentMap/.
    fs::path folder;
};

}  // namespace

TEST(ConvPages, FileNamesAndTheNextFreeNumber) {
    // The suffix ".conv.xml" has 9 characters and a name must be longer. The bare suffix therefore
    // fails on length alone, "x.conv.xm" fails with the same 9 characters, and "A.CONV.XML" passes
    // because case does not count.
    struct Case {
        const char* name;
        bool conversation;
    } cases[] = {{"cnv0.conv.xml", true}, {"A.CONV.XML", true}, {".conv.xml", false}, {"x.conv.xm", false},
                 {"conv.xml", false},     {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(IsConversationFileName(c.name), c.conversation) << (c.name ? c.name : "null");

    ConvDesk d;
    EXPECT_EQ(NextConversationPath("CurrentGame/Conversations"), "CurrentGame/Conversations/cnv0.conv.xml");
    d.Write("cnv0.conv.xml", "a");
    d.Write("cnv2.conv.xml", "b");
    d.Write("cnv01.conv.xml", "c");  // not the spelling of 1
    // 0 is taken and 1 is free, so the gap is filled before 3 is considered. Once cnv1 is written
    // below, 0 to 2 are all taken and the answer moves on to 3.
    EXPECT_EQ(NextConversationPath("CurrentGame/Conversations"), "CurrentGame/Conversations/cnv1.conv.xml");
    d.Write("cnv1.conv.xml", "d");
    EXPECT_EQ(NextConversationPath("CurrentGame/Conversations"), "CurrentGame/Conversations/cnv3.conv.xml");
}

TEST(ConvPages, TheBranchListsConversationsSortedAndSkipsOthers) {
    ConvDesk d;
    d.Write("cnv0.conv.xml", "zeta");
    d.Write("cnv1.conv.xml", "Alpha");
    d.Write("cnv2.conv.xml", "");  // the writer leaves an empty name out: still listed
    // This file is well formed and has a name, so it is its file name that keeps it out of the
    // branch. The next one has a fitting file name but an unclosed tag, and the last has the wrong
    // ending.
    std::ofstream(d.Dir() / ".conv.xml") << "<conversation name=\"hidden\"/>";
    std::ofstream(d.Dir() / "broken.conv.xml") << "<conversation name=\"oops\"";
    std::ofstream(d.Dir() / "notes.txt") << "x";
    CUIAdvExplorerDlg* e = ConvDesk::Explorer();
    ASSERT_NE(e, nullptr);
    // The order follows the shown names, not the file names: cnv1, cnv2, cnv0. The nameless cnv2
    // is sorted under "Unnamed".
    EXPECT_EQ(ConvDesk::Texts(e), (std::vector<std::string>{"Alpha", "Unnamed", "zeta", "New conversation"}));
    // The map's branch lists its own folder, and its delete-all leaves the adventure's files.
    ASSERT_NE(ConvDesk::Branch(e, "CurMap/Conversations"), nullptr);
    EXPECT_EQ(ConvDesk::Texts(e, "CurMap/Conversations"), (std::vector<std::string>{"New conversation"}));
    CUIAdvConversePage* page = ConvDesk::Open(e, 0, "CurMap/Conversations");
    ASSERT_NE(page, nullptr);
    // Numbering is per folder: the map's first conversation becomes cnv0 although the adventure
    // already has a cnv0.
    ConvDesk::Type(page, kIdConvName, "Local");
    EXPECT_EQ(page->Path(), "CurrentMap/Conversations/cnv0.conv.xml");
    EXPECT_TRUE(fs::exists(d.folder / "map" / "Conversations" / "cnv0.conv.xml"));
    // Takes away the conversation whose page is open, so the page pointer must not be used from
    // here on.
    DeleteAllConversations(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(ConvDesk::Branch(e, "CurMap/Conversations"))));
    FlushDeferredDeletes();
    EXPECT_FALSE(fs::exists(d.folder / "map" / "Conversations" / "cnv0.conv.xml"));
    EXPECT_EQ(ConvDesk::Texts(e, "CurMap/Conversations"), (std::vector<std::string>{"New conversation"}));
    // Three listed conversations and "New conversation", unchanged by the map's delete-all.
    EXPECT_EQ(ConvDesk::Texts(e).size(), 4u);
    EXPECT_TRUE(fs::exists(d.Dir() / "cnv0.conv.xml"));
}

TEST(ConvPages, TheFirstChangeOfANewConversationMakesItsFileInEveryExplorer) {
    ConvDesk d;
    d.Write("cnv0.conv.xml", "Old");
    CUIAdvExplorerDlg* first = ConvDesk::Explorer();
    CUIAdvExplorerDlg* second = ConvDesk::Explorer();
    ASSERT_NE(second, nullptr);

    // Child 0 is "Old", so child 1 is the "New conversation" item.
    CUIAdvConversePage* page = ConvDesk::Open(first, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->HasFile());
    // With no phrases to show, the page opens on the conversation sub-page, where the name field
    // is. Delete is off because there is no file yet.
    EXPECT_EQ(page->Page(), 3u);
    EXPECT_FALSE(ConvDesk::Enabled(page->FindChild(kIdConvDelete)));
    EXPECT_FALSE(ConvDesk::Visible(page->FindChild(kIdConvPhraseTab)));
    EXPECT_EQ(page->GetControlAs<CUIComboBox>(kIdConvStartupMode)->GetSelection(), kConvFirst);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "0/0");

    // The file is made during this one change notice; no time passes before the checks below. cnv0
    // is taken, so N is 1. The new item sorts before "Old" in both explorers, though the second
    // never opened a page for it.
    ConvDesk::Type(page, kIdConvName, "B");
    EXPECT_EQ(page->Path(), "CurrentGame/Conversations/cnv1.conv.xml");
    EXPECT_TRUE(ConvDesk::Enabled(page->FindChild(kIdConvDelete)));
    EXPECT_TRUE(fs::exists(d.Dir() / "cnv1.conv.xml"));
    std::string name;
    ReadConversationName("CurrentGame/Conversations/cnv1.conv.xml", &name);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(ConvDesk::Texts(first), (std::vector<std::string>{"B", "Old", "New conversation", }));
    EXPECT_EQ(ConvDesk::Texts(second), (std::vector<std::string>{"B", "Old", "New conversation"}));

    // Later keystrokes follow into the file through the auto-apply; an empty name shows "Unnamed"
    // while the file keeps its name.
    ConvDesk::Type(page, kIdConvName, "Zed");
    // The conversation has its file now, so this change waits for the auto-apply, which is due
    // within these 500 ms.
    d.Advance(500);
    ReadConversationName("CurrentGame/Conversations/cnv1.conv.xml", &name);
    EXPECT_EQ(name, "Zed");
    EXPECT_EQ(ConvDesk::Texts(second), (std::vector<std::string>{"Old", "Zed", "New conversation"}));
    ConvDesk::Type(page, kIdConvName, "");
    d.Advance(500);
    EXPECT_EQ(ConvDesk::Texts(first), (std::vector<std::string>{"Old", "Unnamed", "New conversation"}));
    EXPECT_TRUE(fs::exists(d.Dir() / "cnv1.conv.xml"));
}

TEST(ConvPages, PhrasesAreEditedAndAnotherExplorerReloads) {
    ConvDesk d;
    d.Write("cnv0.conv.xml", "Talk");
    CUIAdvExplorerDlg* first = ConvDesk::Explorer();
    CUIAdvExplorerDlg* second = ConvDesk::Explorer();
    CUIAdvConversePage* page = ConvDesk::Open(first, 0);
    CUIAdvConversePage* other = ConvDesk::Open(second, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(ConvDesk::Visible(page->FindChild(kIdConvPhraseTab)));

    page->SendEvent(page, BN_CLICK, kIdConvNewPhrase, 0);
    EXPECT_TRUE(ConvDesk::Visible(page->FindChild(kIdConvPhraseTab)));
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "1/1");
    // The field works in UTF-8 while the document keeps one byte per character: C3 A9 is stored as
    // E9, and is turned back into C3 A9 when the phrase is shown again further down.
    ConvDesk::Type(page, kIdConvText, "Hello \xC3\xA9t\xC3\xA9\x02");  // the font switch byte is dropped
    auto* actor = page->GetControlAs<CUIComboBox>(kIdConvActor);
    ASSERT_NE(actor, nullptr);
    // Does for the combo box what TypeInto does for a text field: sets the text, then sends the
    // change notice the page listens to.
    actor->Edit()->SetText("Guard", 1);
    actor->Notify(0, CBN_EDITCHANGE, 0, 0, kNotifySend);
    // Insert puts the new phrase after the current one and makes it current, so 1/1 becomes 2/2
    // and the typed text stays in phrase 0.
    page->SendEvent(page, BN_CLICK, kIdConvInsert, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "2/2");
    EXPECT_EQ(page->Document().conv.phrases[0].text, "Hello \xE9t\xE9");
    EXPECT_EQ(page->Document().conv.actors, (std::vector<std::string>{"Guard"}));
    EXPECT_EQ(page->GetControlAs<CUISList>(kIdConvPhraseList)->ItemCount(), 2u);

    // A click on a row makes it current.
    auto* list = page->GetControlAs<CUISList>(kIdConvPhraseList);
    // Rows count from 0 and the counter from 1, so a click on row 0 shows "1/2".
    list->SendEvent(page, LN_CLICKED, 0, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "1/2");
    list->SendEvent(page, LN_CLICKED, 1, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "2/2");
    EXPECT_EQ(ConvDesk::Text(page, kIdConvText), "");

    // Previous and next walk the phrases and stop at the ends.
    EXPECT_FALSE(ConvDesk::Enabled(page->FindChild(kIdConvNext)));
    page->SendEvent(page, BN_CLICK, kIdConvPrevious, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "1/2");
    EXPECT_EQ(ConvDesk::Text(page, kIdConvText), "Hello \xC3\xA9t\xC3\xA9");
    EXPECT_FALSE(ConvDesk::Enabled(page->FindChild(kIdConvPrevious)));

    d.Advance(500);
    // The other explorer's page read the file its neighbour wrote.
    ASSERT_EQ(other->Document().conv.phrases.size(), 2u);
    EXPECT_EQ(other->Document().conv.phrases[0].text, "Hello \xE9t\xE9");
    CZRConversation back;
    ASSERT_EQ(back.Load("CurrentGame/Conversations/cnv0.conv.xml", 0), nullptr);
    ASSERT_EQ(back.phrases.size(), 2u);
    // A phrase refers to its actor by position in the conversation's actor list; "Guard" is entry
    // 0.
    EXPECT_EQ(back.phrases[0].actor, 0);

    // Deleting the only phrases hides the phrase tab again.
    page->SendEvent(page, BN_CLICK, kIdConvDeletePhrase, 0);
    // The first deletion leaves the other phrase current, so the second one removes that and the
    // count goes from 2 to 0.
    page->SendEvent(page, BN_CLICK, kIdConvDeletePhrase, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvCounter), "0/0");
    EXPECT_FALSE(ConvDesk::Visible(page->FindChild(kIdConvPhraseTab)));
}

TEST(ConvPages, ScriptCheckReportsOnTheMessageLine) {
    // The check really compiles, so the scripts are set up before any page is used. Being declared
    // before the desk, the world also outlives it.
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    ConvDesk d;
    d.Write("cnv0.conv.xml", "Talk", 1);
    CUIAdvExplorerDlg* e = ConvDesk::Explorer();
    CUIAdvConversePage* page = ConvDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    page->SendEvent(page, BN_CLICK, kIdConvCheck, 0);
    EXPECT_FALSE(ConvDesk::Text(page, kIdConvMessage).empty());  // all pass: "Compiled successfully"
    ConvDesk::Type(page, kIdConvAction, "Unit u;\n  nosuchthing(1);");
    EXPECT_EQ(ConvDesk::Text(page, kIdConvMessage), "");  // a script change empties the line
    // Runs the check directly to see its result. The condition and return scripts are still empty
    // and pass, so the failure comes from the action script.
    EXPECT_FALSE(page->CheckAllScripts());
    const std::string message = ConvDesk::Text(page, kIdConvMessage);
    EXPECT_EQ(message, "No matching function with name nosuchthing");
    // The cursor of the action field moved to where compilation stopped, and it has the focus.
    auto* action = page->GetControlAs<CUITextW>(kIdConvAction);
    int32_t x = 0, line = 0, column = 0, right = 0;
    action->GetCharPos(action->Cursor(), &x, &line, &column, &right);
    // Lines count from 0, so 1 is the second line, the one with the unknown call. Column 16
    // matches the length of "  nosuchthing(1)": 2 spaces, 11 letters and 3 characters for the
    // argument.
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 16);
    EXPECT_EQ(page->Desktop()->GetFocus(), action);
}

TEST(ConvPages, TheCheckShortcutChecksTheFocusedScriptOrFocusesTheCondition) {
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    // OnKey finds the check shortcut through the action table, so the test binds F1 to it. The
    // table is shared beyond this test, which is why it is cleared at the end.
    const std::string table = "<table version=\"3\"><shortcut key=\"F1\" action=\"compilescript\"/></table>";
    ASSERT_EQ(GetActionTable().LoadBuffer(table.data(), table.size()), nullptr);
    ConvDesk d;
    d.Write("cnv0.conv.xml", "Talk", 1);
    CUIAdvExplorerDlg* e = ConvDesk::Explorer();
    CUIAdvConversePage* page = ConvDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    ConvDesk::Type(page, kIdConvCondition, "return true;");
    // Broken on purpose, while the condition is valid: the two fields must give different
    // messages, which shows which one was checked.
    ConvDesk::Type(page, kIdConvReturn, "return 1 +;");
    page->ShowPage(1);
    // The phrase list is not a script field, so the first key press only moves the focus to the
    // condition, and has to switch from sub-page 1 to sub-page 2 to do it.
    page->Desktop()->SetFocus(page->FindChild(kIdConvPhraseList));
    // 0x70 is the virtual key code of F1.
    page->OnKey(EV_KEYUP, 0x70, 0);
    EXPECT_EQ(page->Page(), 2u);
    EXPECT_EQ(page->Desktop()->GetFocus(), page->FindChild(kIdConvCondition));
    EXPECT_EQ(ConvDesk::Text(page, kIdConvMessage), "");  // nothing was checked

    page->OnKey(EV_KEYUP, 0x70, 0);
    EXPECT_EQ(ConvDesk::Text(page, kIdConvMessage), "Condition script compiled successfully");
    page->Desktop()->SetFocus(page->FindChild(kIdConvReturn));
    page->OnKey(EV_KEYUP, 0x70, 0);
    // The condition is still valid, so checking it again would repeat the old message. A
    // different, non-empty text shows that the focused return script was checked instead.
    EXPECT_NE(ConvDesk::Text(page, kIdConvMessage), "Condition script compiled successfully");
    EXPECT_FALSE(ConvDesk::Text(page, kIdConvMessage).empty());
    GetActionTable().Clear();
}

TEST(ConvPages, DeleteOneAndDeleteAll) {
    ConvDesk d;
    d.Write("cnv0.conv.xml", "One");
    d.Write("cnv1.conv.xml", "Two");
    // These two files do not count as conversations, so delete-all must leave them: it goes by the
    // file name rule instead of emptying the folder.
    std::ofstream(d.Dir() / ".conv.xml") << "keep";
    std::ofstream(d.Dir() / "keep.txt") << "keep";
    CUIAdvExplorerDlg* first = ConvDesk::Explorer();
    CUIAdvExplorerDlg* second = ConvDesk::Explorer();
    CUIAdvConversePage* page = ConvDesk::Open(first, 0);
    ASSERT_NE(page, nullptr);
    // Deletes the conversation this page is showing; the page is not touched again afterwards.
    page->SendEvent(page, BN_CLICK, kIdConvDelete, 0);
    FlushDeferredDeletes();
    EXPECT_FALSE(fs::exists(d.Dir() / "cnv0.conv.xml"));
    EXPECT_EQ(ConvDesk::Texts(first), (std::vector<std::string>{"Two", "New conversation"}));
    EXPECT_EQ(ConvDesk::Texts(second), (std::vector<std::string>{"Two", "New conversation"}));

    // Clears the flag after the single deletion, so that the last check shows delete-all itself
    // marks the editor as modified.
    SetEditorModified(false);
    auto* branch = ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(ConvDesk::Branch(first)));
    DeleteAllConversations(branch);
    EXPECT_EQ(ConvDesk::Texts(first), (std::vector<std::string>{"New conversation"}));
    EXPECT_EQ(ConvDesk::Texts(second), (std::vector<std::string>{"New conversation"}));
    EXPECT_EQ(d.Files(), (std::vector<std::string>{".conv.xml", "keep.txt"}));
    EXPECT_TRUE(IsEditorModified());
}

TEST(ConvPages, AFailedWriteIsShownAndKeepsTheFile) {
    ConvDesk d;
    d.Write("cnv0.conv.xml", "Kept");
    CUIAdvExplorerDlg* e = ConvDesk::Explorer();
    CUIAdvConversePage* page = ConvDesk::Open(e, 0);
    ASSERT_NE(page, nullptr);
    // The temporary file's place is taken by a folder: the write fails for any user.
    fs::create_directories(d.Dir() / "cnv0.conv.xml.tmp" / "x");
    // The new name reaches the document, but the auto-apply cannot write its temporary file and so
    // never gets as far as replacing the conversation's own file.
    ConvDesk::Type(page, kIdConvName, "Lost");
    d.Advance(500);
    EXPECT_NE(page->LastWriteError(), nullptr);
    // The message line has to contain the error text; other words may stand around it.
    EXPECT_NE(ConvDesk::Text(page, kIdConvMessage).find(page->LastWriteError()), std::string::npos);
    std::string name;
    // Reads the name from disk, since the page's document already holds "Lost".
    ReadConversationName("CurrentGame/Conversations/cnv0.conv.xml", &name);
    EXPECT_EQ(name, "Kept");
}
