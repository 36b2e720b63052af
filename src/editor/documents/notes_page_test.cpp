/*
 * Drives the notes branches and pages through real explorers over an edit game built in memory,
 * then compares the registry, the trees and the controls. NotesDesk sets up the game, the
 * registries and the hooks; its helpers put notes straight into a registry, so a test adds them
 * before it creates an explorer. Pages are opened by selecting a tree item and edited through
 * control events. Flush() writes a marked change at once. Several tests open two explorers,
 * because a change made in one has to show in the other.
 */
#include "editor/documents/notes_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/named_units_page.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_text.h"
#include "scenario/note_log.h"
#include "scenario/notes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace edit_game_detail {
// Declared here so that the fixture can make its own game the running one, which GetEditGame()
// then answers.
extern CZREditGame* g_Running;
}

namespace {

// Answers a fixed view rectangle and records where the view is sent.
struct NotesViewHooks : IZREditorHooks {
    bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) override {
        *l = view.left, *t = view.top, *r = view.right, *b = view.bottom;
        return true;
    }
    // Only records the rectangle; `view` stays where it is, so tests compare the two.
    void ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b) override { scrolled.push_back(TRect{l, t, r, b}); }
    // 639 wide and 479 high, with the centre at (1319, 1039) after integer division.
    TRect view{1000, 800, 1639, 1279};
    std::vector<TRect> scrolled;
};

// A page that records what the other pages announce.
class NotesListener : public CUIAdvPropertyPage {
public:
    // Has neither holder nor item, so it belongs to no explorer, yet it still hears what other
    // pages broadcast.
    NotesListener() : CUIAdvPropertyPage(nullptr, nullptr, 0) {}
    void OnSectionChanged(const std::string& section) override { heard.push_back(section); }
    std::vector<std::string> heard;
};

// Adventure explorers over an edit game with two maps and the two notes registries.
struct NotesDesk : editor_test::EditorDesktop {
    NotesDesk() {
        edit_game_detail::g_Running = &game;
        game.adventure = true;
        game.mapTable = {{"1", "Forest"}, {"2", "Coast"}};
        // Makes folder "1" the current map, which is why a location set from the view gets the
        // name "Forest".
        game.gameDesc.lastedited = "1";
        CreateGameNotes();
        // Installed before a test creates its explorers, so that their notes branches are built by
        // the code under test.
        InstallNotesPages();
        SetEditorHooks(&hooks);
    }
    ~NotesDesk() {
        Clear();
        // Builders and handlers are registered globally and would outlast this desk, so they are
        // taken back one by one.
        SetBranchBuilder(TExplorerBranch::GameNotes, nullptr);
        SetBranchBuilder(TExplorerBranch::MapNotes, nullptr);
        SetBranchDeleteAll(TExplorerBranch::GameNotes, nullptr);
        SetBranchDeleteAll(TExplorerBranch::MapNotes, nullptr);
        DeleteGameNotes();
        // The pointer leads to a member of this object and must not outlive it.
        edit_game_detail::g_Running = nullptr;
    }
    // A note of the registry with that number.
    static CZRNote* Add(int32_t mapFlag, int32_t number, const char* id, TPoint at = {-1, -1}, const char* map = "") {
        auto note = std::make_unique<CZRNote>();
        note->number = number;
        note->location = at;
        note->map = map;
        // Taken before the move. Moving the unique_ptr hands over ownership but leaves the note at
        // its address, so the pointer stays good while the entry is in the list.
        CZRNote* raw = note.get();
        // Bypasses the page: trees that already exist get no item and nothing is marked as
        // modified. The registry has to exist, as the result is used without a test.
        NoteRegistry(mapFlag)->EditList().emplace_back(std::move(note), id);
        return raw;
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    static CUITreeBrowseable* Branch(CUIAdvExplorerDlg* e, int32_t mapFlag) {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), NotesBranchPath(mapFlag)));
    }
    // Texts in the order shown, "New note" included; a missing branch gives an empty list.
    static std::vector<std::string> Texts(CUIAdvExplorerDlg* e, int32_t mapFlag = 0) {
        std::vector<std::string> out;
        CUITreeBrowseable* branch = Branch(e, mapFlag);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    static std::vector<std::string> Keys(CUIAdvExplorerDlg* e, int32_t mapFlag = 0) {
        std::vector<std::string> out;
        CUITreeBrowseable* branch = Branch(e, mapFlag);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(c->GetKey());
        return out;
    }
    // Selects the child (the last one for -1) and answers its page.
    static CUIAdvNotePage* Open(CUIAdvExplorerDlg* e, int child, int32_t mapFlag = 0) {
        CUITreeBrowseable* branch = Branch(e, mapFlag);
        std::vector<CUITreeBrowseable*> children;
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem()) children.push_back(c);
        if (children.empty()) return nullptr;
        // Positions count the sorted children of the tree, not the registry's entries. Apart from
        // negative values there is no range check, so the caller must know how many children there
        // are.
        CUITreeBrowseable* c = child < 0 ? children.back() : children[static_cast<size_t>(child)];
        // Selecting the item is what brings up its page, which is then fetched from the item.
        e->GetBrowser()->SelectItem(c->Node());
        return ZrCast<CUIAdvNotePage>(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(c))->GetPage());
    }
    static void Type(CUIDialog* page, uint32_t id, const char* text) { editor_test::TypeInto(page, id, text); }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    static std::string MapText(CUIDialog* page) {
        // Zero-filled, so a missing combo or edit reads as an empty text.
        char buffer[256] = {};
        auto* combo = page->GetControlAs<CUIComboBox>(kIdNoteMap);
        if (combo && combo->Edit()) combo->Edit()->GetText(buffer, sizeof buffer);
        return buffer;
    }
    static bool Enabled(CUIDialog* page, uint32_t id) {
        CWindow* w = page->FindChild(id);
        // A missing control counts as disabled, so an expected false does not prove that the
        // control exists.
        return w && !(w->GetStyle() & WS_DISABLED);
    }
    // Sends the click to the page by id without asking whether the button is enabled. That lets a
    // test check that a handler refuses by itself.
    static void Click(CUIDialog* page, uint32_t id) { page->SendEvent(page, BN_CLICK, id, 0); }

    CZREditGame game;
    NotesViewHooks hooks;
};

}  // namespace

TEST(NotesPage, KeysPathsAndMapLookups) {
    NotesDesk d;
    EXPECT_EQ(NoteKey(0, 3), "gnote3");
    EXPECT_EQ(NoteKey(1, 12), "lnote12");
    EXPECT_STREQ(NotesBranchPath(0), "notes");
    EXPECT_STREQ(NotesBranchPath(1), "CurMap/notes");
    EXPECT_EQ(MapNameOfFolder("2"), "Coast");
    // An unknown folder or name gives an empty string.
    EXPECT_EQ(MapNameOfFolder("3"), "");
    EXPECT_EQ(MapFolderOfName("Forest"), "1");
    EXPECT_EQ(MapFolderOfName("forest"), "");  // exact comparison
    EXPECT_EQ(MapFolderOfName("Nowhere"), "");
}

TEST(NotesPage, ViewPointMovesHalfWayTowardsTheEdgesOnTheLimits) {
    // Bottom-right case: the centre is (3680, 2760). Both the right and the bottom edge lie on the
    // limits, giving (4000 + 3680) / 2 = 3840 and (3000 + 2760) / 2 = 2880. With only the left
    // edge on a limit, x goes from 320 to 160 and y keeps its centre of 1240.
    const TRect limits{0, 0, 4000, 3000};
    struct Case {
        TRect visible;
        TPoint expected;
    } cases[] = {
        {{1000, 1000, 1640, 1480}, {1320, 1240}},  // no edge on a limit: the centre
        {{0, 0, 640, 480}, {160, 120}},            // top-left corner: half-way to the corner
        {{3360, 2520, 4000, 3000}, {3840, 2880}},  // bottom-right corner
        {{0, 1000, 640, 1480}, {160, 1240}},       // left edge only
    };
    for (const Case& c : cases) {
        const TPoint p = NoteViewPoint(c.visible, limits);
        EXPECT_EQ(p.x, c.expected.x) << c.visible.left;
        EXPECT_EQ(p.y, c.expected.y) << c.visible.top;
    }
}

TEST(NotesPage, BranchListsTheNotesSortedWithNewNoteLast) {
    NotesDesk d;
    NotesDesk::Add(0, 1, "zeta");
    NotesDesk::Add(0, 2, "");
    NotesDesk::Add(0, 3, "Alpha");
    NotesDesk::Add(1, 1, "local");
    CUIAdvExplorerDlg* e = NotesDesk::Explorer();
    // The empty identifier is sorted by its displayed text "Unnamed", between the other two.
    EXPECT_EQ(NotesDesk::Texts(e), (std::vector<std::string>{"Alpha", "Unnamed", "zeta", "New note"}));
    // Sorting moves the items, but each keeps the key of its own note.
    EXPECT_EQ(NotesDesk::Keys(e), (std::vector<std::string>{"gnote3", "gnote2", "gnote1", "New note"}));
    // Both registries have a note 1; the first letter of the key tells them apart.
    EXPECT_EQ(NotesDesk::Keys(e, 1), (std::vector<std::string>{"lnote1", "New note"}));
}

TEST(NotesPage, TheFirstChangeOnNewNoteNumbersAfterTheLastNote) {
    NotesDesk d;
    // Notes 1 to 6 were deleted earlier: only the last number counts.
    NotesDesk::Add(0, 7, "seven");
    CUIAdvExplorerDlg* mine = NotesDesk::Explorer();
    CUIAdvExplorerDlg* other = NotesDesk::Explorer();
    CUIAdvNotePage* page = NotesDesk::Open(mine, -1);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsNewNote());
    EXPECT_FALSE(NotesDesk::Enabled(page, kIdNoteDelete));
    EXPECT_FALSE(NotesDesk::Enabled(page, kIdNoteClearLocation));
    EXPECT_EQ(GetGameNoteRegistry()->List().size(), 1u);  // opening writes nothing

    // No Flush() is needed here: the first change runs CreateNote, which writes the controls
    // straight away.
    NotesDesk::Type(page, kIdNoteId, "eight");
    ASSERT_EQ(GetGameNoteRegistry()->List().size(), 2u);
    EXPECT_EQ(GetGameNoteRegistry()->List().back().first->number, 8);
    EXPECT_EQ(GetGameNoteRegistry()->List().back().second, "eight");
    EXPECT_EQ(page->Number(), 8);
    EXPECT_TRUE(NotesDesk::Enabled(page, kIdNoteDelete));
    for (CUIAdvExplorerDlg* e : {mine, other}) {
        // The second explorer was never touched, so its item comes from the update by path.
        EXPECT_EQ(NotesDesk::Texts(e), (std::vector<std::string>{"eight", "seven", "New note"}));
        EXPECT_EQ(NotesDesk::Keys(e), (std::vector<std::string>{"gnote8", "gnote7", "New note"}));
    }
    // The page stays on its note: a second letter edits the same note.
    NotesDesk::Type(page, kIdNoteId, "eighth");
    // On an existing note typing only marks the key, so the write has to be forced before the
    // registry and the trees are compared.
    page->Flush();
    EXPECT_EQ(GetGameNoteRegistry()->List().size(), 2u);
    EXPECT_EQ(NotesDesk::Texts(other)[0], "eighth");
    EXPECT_TRUE(GetEditGame() && IsEditorModified());
}

TEST(NotesPage, TextChangesAnnounceTheKeyAndIdChangesAlsoSortNotes) {
    NotesDesk d;
    NotesDesk::Add(0, 1, "b");
    NotesDesk::Add(0, 2, "c");
    CUIAdvExplorerDlg* mine = NotesDesk::Explorer();
    CUIAdvExplorerDlg* other = NotesDesk::Explorer();
    CUIAdvNotePage* page = NotesDesk::Open(mine, 0);  // "b", gnote1
    ASSERT_NE(page, nullptr);
    // Created after the page is open, so that it hears just the edits below.
    auto listener = std::make_unique<NotesListener>();

    NotesDesk::Type(page, kIdNoteText, "Find the well");
    page->Flush();
    // A text edit announces the note's key alone: without a new identifier there is nothing to
    // sort.
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"gnote1"}));
    EXPECT_EQ(GetGameNoteRegistry()->List()[0].first->text, "Find the well");
    EXPECT_EQ(NotesDesk::Texts(other), (std::vector<std::string>{"b", "c", "New note"}));

    listener->heard.clear();
    NotesDesk::Type(page, kIdNoteId, "d");
    page->Flush();
    // The key comes first because typing marks it, while "SortNotes" is added during the write
    // itself.
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"gnote1", "SortNotes"}));
    for (CUIAdvExplorerDlg* e : {mine, other})
        EXPECT_EQ(NotesDesk::Texts(e), (std::vector<std::string>{"c", "d", "New note"}));
    // An emptied identifier shows "Unnamed".
    NotesDesk::Type(page, kIdNoteId, "");
    page->Flush();
    // In byte order "U" would come before "c"; this order shows that the sort ignores case.
    EXPECT_EQ(NotesDesk::Texts(other), (std::vector<std::string>{"c", "Unnamed", "New note"}));
}

TEST(NotesPage, LocationIsSetFromTheViewClearedAndGoneTo) {
    NotesDesk d;
    NotesDesk::Add(1, 1, "camp");
    CUIAdvExplorerDlg* e = NotesDesk::Explorer();
    // Cleared so that the check below sees only what opening the page does.
    SetEditorModified(false);
    CUIAdvNotePage* page = NotesDesk::Open(e, 0, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(NotesDesk::Enabled(page, kIdNoteGoTo));  // no location
    // Lets time pass, so that a change wrongly marked while the controls were filled would be
    // written by now.
    d.Advance(600);
    EXPECT_FALSE(IsEditorModified());  // filling the page is no edit
    EXPECT_TRUE(page->PendingSections().empty());

    NotesDesk::Click(page, kIdNoteSetLocation);
    // Stays usable through the whole test, since the list owns the note and no entry is removed.
    const CZRNote* note = GetMapNoteRegistry()->List()[0].first.get();
    EXPECT_TRUE(note->HasLocation());
    EXPECT_EQ(note->map, "Forest");  // the current map's name
    EXPECT_EQ(NotesDesk::MapText(page), "Forest");
    // Compared with the note's own values rather than fixed numbers, as the location depends on
    // the conversion from view to map.
    EXPECT_EQ(NotesDesk::Text(page, kIdNoteLocation),
              std::to_string(note->location.x) + "," + std::to_string(note->location.y));
    EXPECT_TRUE(NotesDesk::Enabled(page, kIdNoteGoTo));

    NotesDesk::Click(page, kIdNoteGoTo);
    ASSERT_EQ(d.hooks.scrolled.size(), 1u);
    // The view keeps its size.
    EXPECT_EQ(d.hooks.scrolled[0].right - d.hooks.scrolled[0].left, d.hooks.view.right - d.hooks.view.left);

    // Another map's name keeps the go button off.
    page->GetControlAs<CUIComboBox>(kIdNoteMap)->Edit()->SetText("Coast", 1);
    // Setting the text by code is followed by a hand-sent event. Its id is 0, so it is the code
    // alone that makes OnEvent refresh the go button.
    page->SendEvent(page, CBN_EDITCHANGE, 0, 0);
    // "Coast" leads to folder "2" while the current map is "1"; the note itself still has its
    // location.
    EXPECT_FALSE(NotesDesk::Enabled(page, kIdNoteGoTo));

    NotesDesk::Click(page, kIdNoteClearLocation);
    EXPECT_FALSE(note->HasLocation());
    EXPECT_EQ(NotesDesk::Text(page, kIdNoteLocation), "");
    // The map name disappears with the location, since ReadDocument shows one only with the other.
    EXPECT_EQ(NotesDesk::MapText(page), "");
    EXPECT_FALSE(NotesDesk::Enabled(page, kIdNoteGoTo));
    NotesDesk::Click(page, kIdNoteGoTo);  // refused without a location
    EXPECT_EQ(d.hooks.scrolled.size(), 1u);
}

TEST(NotesPage, SetLocationOnNewNoteMakesTheNoteFirst) {
    NotesDesk d;
    CUIAdvExplorerDlg* e = NotesDesk::Explorer();
    CUIAdvNotePage* page = NotesDesk::Open(e, -1, 1);
    ASSERT_NE(page, nullptr);
    // A single click does two things: it makes the note, then gives it the location.
    NotesDesk::Click(page, kIdNoteSetLocation);
    ASSERT_EQ(GetMapNoteRegistry()->List().size(), 1u);
    // Numbering in an empty registry starts at 1.
    EXPECT_EQ(GetMapNoteRegistry()->List()[0].first->number, 1);
    EXPECT_TRUE(GetMapNoteRegistry()->List()[0].first->HasLocation());
    EXPECT_EQ(NotesDesk::Keys(e, 1), (std::vector<std::string>{"lnote1", "New note"}));
}

TEST(NotesPage, DeletingANoteKeepsOtherPagesOnTheirNotes) {
    NotesDesk d;
    NotesDesk::Add(0, 1, "a");
    NotesDesk::Add(0, 2, "b");
    NotesDesk::Add(0, 3, "c");
    CUIAdvExplorerDlg* first = NotesDesk::Explorer();
    CUIAdvExplorerDlg* second = NotesDesk::Explorer();
    CUIAdvNotePage* onA = NotesDesk::Open(first, 0);
    // The identifiers are already in alphabetical order, so tree position 2 is also registry index
    // 2.
    CUIAdvNotePage* onC = NotesDesk::Open(second, 2);
    ASSERT_NE(onA, nullptr);
    ASSERT_NE(onC, nullptr);
    EXPECT_EQ(onC->Index(), 2u);

    NotesDesk::Click(onA, kIdNoteDelete);
    EXPECT_EQ(GetGameNoteRegistry()->List().size(), 2u);
    for (CUIAdvExplorerDlg* e : {first, second})
        EXPECT_EQ(NotesDesk::Keys(e), (std::vector<std::string>{"gnote2", "gnote3", "New note"}));
    // Erasing "a" moves "c" from index 2 to 1. The page has learnt this from the "reind_notes"
    // broadcast, before any edit of its own.
    EXPECT_EQ(onC->Index(), 1u);
    NotesDesk::Type(onC, kIdNoteText, "still c");
    onC->Flush();
    EXPECT_EQ(GetGameNoteRegistry()->List()[1].second, "c");
    EXPECT_EQ(GetGameNoteRegistry()->List()[1].first->text, "still c");
    // A write through the old or a wrong index would have landed in the neighbour "b" or beyond
    // the list.
    EXPECT_EQ(GetGameNoteRegistry()->List()[0].first->text, "");
    // Only the number of a deleted last note comes back.
    NotesDesk::Type(NotesDesk::Open(first, -1), kIdNoteId, "d");
    EXPECT_EQ(GetGameNoteRegistry()->List().back().first->number, 4);
}

TEST(NotesPage, DeleteAllEmptiesOneRegistryAndKeepsNewNote) {
    NotesDesk d;
    NotesDesk::Add(0, 1, "a");
    NotesDesk::Add(1, 1, "x");
    NotesDesk::Add(1, 2, "y");
    CUIAdvExplorerDlg* e = NotesDesk::Explorer();
    CUIAdvExplorerDlg* other = NotesDesk::Explorer();
    // Leaves a page open on a note that is about to go, so the deletion is tested with a page in
    // use.
    NotesDesk::Open(e, 0, 1);
    SetEditorModified(false);
    // This branch sits below "CurMap", from which the handler concludes that the map's registry is
    // meant.
    auto* branch = ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(NotesDesk::Branch(e, 1)));
    DeleteAllNotes(branch);
    EXPECT_TRUE(GetMapNoteRegistry()->List().empty());
    EXPECT_EQ(GetGameNoteRegistry()->List().size(), 1u);
    for (CUIAdvExplorerDlg* x : {e, other}) {
        EXPECT_EQ(NotesDesk::Texts(x, 1), (std::vector<std::string>{"New note"}));
        // The adventure's branch must be untouched, in its tree as well as in its registry.
        EXPECT_EQ(NotesDesk::Texts(x, 0), (std::vector<std::string>{"a", "New note"}));
    }
    EXPECT_TRUE(IsEditorModified());
}

TEST(NotesPage, RegistryListSavesAndReadsBackWithNumbers) {
    NotesDesk d;
    // A writable array, because mkdtemp replaces the X letters in place.
    char pattern[] = "/tmp/zr_notes_page_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(MountOSFolder("NotesTest/", folder), nullptr);
    NotesDesk::Add(1, 1, "same");
    // Same identifier as the first note and a gap in the numbers, to see what a round trip does
    // with both.
    NotesDesk::Add(1, 4, "same", TPoint{120, 340}, "Forest");
    ASSERT_EQ(GetMapNoteRegistry()->Save("NotesTest/Notes.xml", true), nullptr);
    // A separate registry, so whatever it holds was read from the file.
    CZRNoteRegistry back;
    ASSERT_EQ(back.Load("NotesTest/Notes.xml", true, false), nullptr);
    // Both notes of one id stay, numbered in file order.
    ASSERT_EQ(back.List().size(), 2u);
    // The number 4 is not kept: the second note in the file gets number 2.
    EXPECT_EQ(back.List()[1].first->number, 2);
    EXPECT_EQ(back.List()[1].first->location.x, 120);
    EXPECT_EQ(back.List()[1].first->map, "Forest");
    EXPECT_EQ(back.LastListNumber(), 2);
    EXPECT_EQ(back.FindListNumber(2), 1u);
    // A number that is not there gives the list's size, 2, not an error. The note page relies on
    // this to recognise a note that is gone.
    EXPECT_EQ(back.FindListNumber(9), 2u);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove((folder + "/Notes.xml").c_str());
    rmdir(folder.c_str());
}

TEST(NotesPage, TheDeleteAllKeyAsksFirst) {
    NotesDesk d;
    NotesDesk::Add(0, 1, "a");
    CUIAdvExplorerDlg* e = NotesDesk::Explorer();
    auto* branch = ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(NotesDesk::Branch(e, 0)));
    // Static, so that the lambda below can use them without capturing anything.
    static int32_t answer = kAnswerNo;
    static int asked = 0;
    // The comma expression counts the question and then returns the prepared answer.
    SetEditorQuestionHook([](const char*, const char*) { return ++asked, answer; });
    // The qualified name calls the interface's own version directly, the one that asks before it
    // deletes.
    d.hooks.IZREditorHooks::DeleteAllNotes(branch);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(GetGameNoteRegistry()->List().size(), 1u);
    answer = kAnswerYes;
    d.hooks.IZREditorHooks::DeleteAllNotes(branch);
    EXPECT_TRUE(GetGameNoteRegistry()->List().empty());
    // The hook is global too, so it is removed before the next test runs.
    SetEditorQuestionHook(nullptr);
}
