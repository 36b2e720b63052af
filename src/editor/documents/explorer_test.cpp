/*
 * Checks the explorer windows on a test desktop, with hooks that supply small known branches and
 * record each request to build one. Every test makes an ExplorerDesk, which installs the hooks
 * before an explorer opens, and then finds items by key paths such as CurMap/groups/12. The
 * expected orders start from the four group entries 12, 3, 45 and the new-group entry. Adding,
 * renaming and sorting by path reach every open explorer, so the tests for these open two.
 */
#include "editor/documents/explorer.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Later branches as the explorer sees them: a groups branch with three groups and its entry
// for a new one (each with a page), a notes branch with a delete-all page; every build recorded.
class BranchHooks : public IZREditorHooks {
public:
    // The request is recorded before anything is added, so built also lists the branches for which
    // no items are made here.
    void BuildBranch(TExplorerBranch branch, CUITreeBrowser* browser, CUIAdvBrowseable* parent) override {
        built.push_back(branch);
        if (branch == TExplorerBranch::Groups) {
            auto* groups = RegisterTreeItem(new CUIAdvBrowseable("Groups", "", "groups", true));
            browser->AddItem(groups, parent, kAddLastChild);
            // Key and text are the same string, so a renamed item can still be found by its old
            // key.
            for (const char* g : {"12", "3", "45", "<new group>"})
                browser->AddItem(RegisterTreeItem(new CUIAdvBranchBrowseable(g, g, nullptr)), groups, kAddLastChild);
        } else if (branch == TExplorerBranch::MapNotes) {
            browser->AddItem(RegisterTreeItem(new CUIAdvBranchBrowseable("Notes", "notes", nullptr)), parent,
                             kAddLastChild);
        }
    }
    std::vector<TExplorerBranch> built;
};

struct ExplorerDesk : editor_test::EditorDesktop {
    // The hooks must be in place before an explorer opens, because filling its tree calls
    // BuildBranch.
    ExplorerDesk() { SetEditorHooks(&hooks); }
    // Clear runs in the destructor's body, while the hooks member is still alive; members are
    // destroyed after it.
    ~ExplorerDesk() { Clear(); }
    CUITreeBrowser* Browser(CUIAdvExplorerDlg* e) const { return e ? e->GetBrowser() : nullptr; }
    CUITreeBrowseable* Find(CUIAdvExplorerDlg* e, const char* path) const {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(Browser(e), path));
    }
    // Follows the sibling links from the first child, so the keys come in tree order. The path
    // must name an existing item, since the result of Find is used without a test.
    std::vector<std::string> Keys(CUIAdvExplorerDlg* e, const char* path) const {
        std::vector<std::string> keys;
        for (CUITreeBrowseable* c = Find(e, path)->FirstChildItem(); c; c = c->NextItem())
            keys.emplace_back(ZrCast<CUIAdvBrowseable>(c)->GetKey());
        return keys;
    }
    BranchHooks hooks;
};

}  // namespace

TEST(Explorer, FindsItemsByWholeExactKeys) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(d.Browser(e), nullptr);
    EXPECT_EQ(d.Find(e, ""), d.Browser(e)->GetRoot());
    EXPECT_EQ(d.Find(e, nullptr), d.Browser(e)->GetRoot());
    ASSERT_NE(d.Find(e, "CurMap/groups/12"), nullptr);
    EXPECT_STREQ(d.Find(e, "CurMap/groups/12")->GetText(), "12");
    // Each path misses for a reason: a key cut short (group, 1), a key too long (123), the wrong
    // case (curmap), an empty step (the double slash) and a step below an item without children
    // (x).
    for (const char* missing : {"CurMap/group", "CurMap/groups/1", "CurMap/groups/123", "curmap/groups", "CurMap//12",
                                "CurMap/groups/12/x"})
        EXPECT_EQ(d.Find(e, missing), nullptr) << missing;
    // The map item's key is its name, its text is translated.
    EXPECT_STREQ(d.Find(e, "CurMap")->GetText(), "Map");
}

TEST(Explorer, FillsTheTreeInOrderAndAScenarioHasNoGameLevelBranches) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(e, nullptr);
    using B = TExplorerBranch;
    // The whole vector is compared, so a missing, extra or swapped branch fails the test.
    EXPECT_EQ(d.hooks.built, (std::vector<B>{B::ItemTypes, B::MapNotes, B::MapConversations, B::MapSequences, B::Groups,
                                             B::NamedUnits, B::Settlements, B::ItemsLocator, B::ItemHolders, B::Areas,
                                             B::PlayersDiplomacy, B::Players}));
    EXPECT_EQ(e->GetRootKind(), CUIAdvPropertyDlg::kRootScenario);
    // The map item is shown expanded and opens no page.
    CUITreeBrowseable* map = d.Find(e, "CurMap");
    EXPECT_TRUE(map->Flags() & TIF_EXPANDED);
    d.Browser(e)->SelectItem(map->Node());
    EXPECT_EQ(e->GetPage(), nullptr);

    // An adventure explorer builds the game-level branches too.
    d.hooks.built.clear();
    CUIAdvExplorerDlg* adventure = CreateAdvExplorer(0, 0, kExplorerLayout, 0);
    ASSERT_NE(adventure, nullptr);
    EXPECT_EQ(d.hooks.built.back(), B::GameSequences);
    // The record was emptied first, so it holds only the adventure's branches: three more than the
    // scenario's 12.
    EXPECT_EQ(d.hooks.built.size(), 15u);
    EXPECT_EQ(LastExplorerBrowser(), adventure->GetBrowser());
}

TEST(Explorer, SixExplorersCascadeFromTheCentre) {
    ExplorerDesk d;
    std::vector<int32_t> offsets;
    for (int i = 0; i < 6; ++i) {
        CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
        ASSERT_NE(e, nullptr);
        // The corners are inclusive, hence the + 1: an explorer from 0 to 799 is 800 wide and its
        // centred left edge is (1024 - 800) / 2 = 112.
        const int32_t centredLeft = (1024 - (e->Rect().right - e->Rect().left + 1)) / 2;
        const int32_t centredTop = (768 - (e->Rect().bottom - e->Rect().top + 1)) / 2;
        offsets.push_back(e->Rect().left - centredLeft);
        EXPECT_EQ(e->Rect().top - centredTop, offsets.back());
    }
    // Each explorer lies 10 further right and down than the one before, from 20 to 60; the sixth
    // starts again at 20.
    EXPECT_EQ(offsets, (std::vector<int32_t>{20, 30, 40, 50, 60, 20}));
    EXPECT_EQ(OpenExplorers().size(), 6u);
    // The caption: the pack's last part and the kind, without a running edit only the kind.
    auto* caption = OpenExplorers().front()->GetControlAs<CUITextW>(kIdExplorerCaption);
    ASSERT_NE(caption, nullptr);
    CloseAllAdvExplorers();
    EXPECT_TRUE(OpenExplorers().empty());
    EXPECT_EQ(LastExplorerBrowser(), nullptr);
}

TEST(Explorer, RemovingTheSelectedItemSelectsItsNeighbourOrParent) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    CUITreeBrowser* tree = d.Browser(e);
    tree->SelectItem(d.Find(e, "CurMap/groups/12")->Node());
    // 12 has no sibling before it, so the selection goes up to groups although 3 follows.
    RemoveItemByPath("CurMap/groups/12", false);
    EXPECT_EQ(tree->GetSelected(), d.Find(e, "CurMap/groups"));
    EXPECT_TRUE(IsEditorModified());

    tree->SelectItem(d.Find(e, "CurMap/groups/<new group>")->Node());
    // The last entry has 45 before it, and that sibling takes the selection.
    RemoveItemByPath("CurMap/groups/<new group>", false);
    EXPECT_EQ(tree->GetSelected(), d.Find(e, "CurMap/groups/45"));
    ASSERT_NE(e->GetPage(), nullptr) << "the newly selected item opened its page";

    // With true the parent is selected even though 3 still stands before 45. The groups item has
    // no page, so the open page goes too.
    RemoveItemByPath("CurMap/groups/45", true);
    EXPECT_EQ(tree->GetSelected(), d.Find(e, "CurMap/groups"));
    EXPECT_EQ(e->GetPage(), nullptr);
    EXPECT_EQ(d.Keys(e, "CurMap/groups"), (std::vector<std::string>{"3"}));
    // A path that finds nothing changes nothing.
    RemoveItemByPath("CurMap/groups/99", false);
    EXPECT_EQ(d.Keys(e, "CurMap/groups"), (std::vector<std::string>{"3"}));
}

TEST(Explorer, AddingByPathReachesEveryExplorerAndKeepsTheNewEntryLast) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* one = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* two = OpenAdvExplorerDlg(-1, -1);
    int made = 0;
    auto factory = [&made](const char* key) {
        // The key is captured by value because this lambda runs after factory has returned; made
        // is captured by reference to count over all calls.
        return [&made, key](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* {
            if (!parent) return nullptr;
            ++made;
            return new CUIAdvBrowseable(key, "", key, true);
        };
    };
    AddItemByPath("CurMap/groups", factory("7"), kPathAddBeforeLast);
    AddItemByPath("CurMap/groups", factory("1"), kPathAddFirst);
    AddItemByPath("CurMap/groups", factory("z"), kPathAddLast);
    // Three additions each call their factory once for each of the two explorers, which makes 6
    // items, so each tree has its own.
    EXPECT_EQ(made, 6);
    // 7 goes in front of the last entry, then 1 to the front of the list and z behind the
    // new-group entry.
    for (CUIAdvExplorerDlg* e : {one, two})
        EXPECT_EQ(d.Keys(e, "CurMap/groups"), (std::vector<std::string>{"1", "12", "3", "45", "7", "<new group>", "z"}));
    // Where 3 under a parent with at most one child adds as first child.
    AddItemByPath("CurMap/groups/3", factory("x"), kPathAddBeforeLast);
    // y finds one child, x, and is put in front of it.
    AddItemByPath("CurMap/groups/3", factory("y"), kPathAddBeforeLast);
    EXPECT_EQ(d.Keys(one, "CurMap/groups/3"), (std::vector<std::string>{"y", "x"}));
    // A factory that makes nothing skips the explorer.
    AddItemByPath("CurMap/groups", [](CUIAdvBrowseable*) -> CUIAdvBrowseable* { return nullptr; }, kPathAddLast);
    EXPECT_EQ(d.Keys(two, "CurMap/groups").size(), 7u);
}

TEST(Explorer, RenamesSortsAndUpdatesInEveryExplorer) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* one = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* two = OpenAdvExplorerDlg(-1, -1);
    RenameItemByHandle("CurMap/groups", 12, "beta");
    EXPECT_STREQ(d.Find(two, "CurMap/groups/12")->GetText(), "beta");
    RenameItemByPath("CurMap/groups/3", "Alpha");
    RenameItemByPath("CurMap/groups/45", "gamma");
    CUITreeBrowser* tree = d.Browser(one);
    tree->SelectQuietly(d.Find(one, "CurMap/groups/45"));
    // The order follows the texts Alpha, beta and gamma, not the keys, so 3 comes before 12. The
    // new-group entry stays last although '<' comes before the letters in ASCII.
    SortChildrenByPath("CurMap/groups", true);
    EXPECT_EQ(d.Keys(one, "CurMap/groups"), (std::vector<std::string>{"3", "12", "45", "<new group>"}));
    EXPECT_EQ(d.Keys(two, "CurMap/groups"), (std::vector<std::string>{"3", "12", "45", "<new group>"}));
    EXPECT_EQ(tree->GetSelected(), d.Find(one, "CurMap/groups/45"));

    int calls = 0;
    UpdateItemByPath("CurMap/groups/3", [&calls](CUIAdvBrowseable*) { return ++calls < 0; });
    EXPECT_EQ(calls, 1) << "false skips the remaining explorers";
    // This callback returns true, so both explorers are visited and calls goes from 1 to 3.
    UpdateItemByPath("CurMap/groups/3", [&calls](CUIAdvBrowseable* item) { return item && ++calls; });
    EXPECT_EQ(calls, 3);
    // 65535 is the largest 16-bit handle and must be written unsigned, not as -1.
    EXPECT_EQ(MakeHandlePath("CurMap/Areas", 65535), "CurMap/Areas/65535");
    RemoveItemByHandle("CurMap/groups", 12, false);
    EXPECT_EQ(d.Find(two, "CurMap/groups/12"), nullptr);
}

TEST(Explorer, ShowingASelectedItemOpensNoNewExplorer) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* first = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* second = OpenAdvExplorerDlg(-1, -1);
    d.Browser(first)->SelectItem(d.Find(first, "CurMap/groups/45")->Node());
    // Selecting an item does not raise its explorer: the second is still in front, so the change
    // checked below comes from ShowItemInExplorer.
    ASSERT_EQ(d.env.desktop->FirstChild(), second);
    ShowItemInExplorer("CurMap/groups/45");
    EXPECT_EQ(OpenExplorers().size(), 2u);
    EXPECT_EQ(d.env.desktop->FirstChild(), first);

    // Selected nowhere: a new explorer shows it selected.
    ShowItemInExplorer("CurMap/groups/3");
    ASSERT_EQ(OpenExplorers().size(), 3u);
    CUIAdvExplorerDlg* third = OpenExplorers().back();
    EXPECT_EQ(d.Browser(third)->GetSelected(), d.Find(third, "CurMap/groups/3"));
    EXPECT_NE(third->GetPage(), nullptr);
}

TEST(Explorer, PageAreaOnlyModeFitsThePageAndComesBack) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    const TRect16 before = e->Rect();
    // Without a page the button does nothing, and the limits are the plain ones.
    TEvent click;
    click.code = BN_CLICK;
    click.p1 = kIdPageAreaToggle;
    e->OnEvent(&click);
    EXPECT_FALSE(e->IsPageAreaOnly());
    EXPECT_EQ(e->MinWidth(), 320);
    EXPECT_EQ(e->MaxHeight(), 768);

    d.Browser(e)->SelectItem(d.Find(e, "CurMap/notes")->Node());
    CUIAdvPropertyPage* page = e->GetPage();
    ASSERT_NE(page, nullptr);
    e->OnEvent(&click);
    ASSERT_TRUE(e->IsPageAreaOnly());
    CWindow* area = e->FindChild(kIdPageArea);
    EXPECT_EQ(area->Rect().right - area->Rect().left + 1, page->MinWidth());
    EXPECT_EQ(page->Rect().left, area->Rect().left);
    EXPECT_FALSE(e->FindChild(kIdTreePlace)->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(e->FindChild(kIdPageAreaOnlyShown)->HasStyle(WS_VISIBLE));
    // The right edge stays where it was, so the width is taken off at the left.
    EXPECT_EQ(e->Rect().right, before.right);

    // Deselecting the page leaves the mode: the tree's part comes back.
    const TRect16 pageOnly = e->Rect();
    // Measured while the mode is still on, since leaving it moves the controls. With a page-only
    // left edge of 500 and a tree part of 200, the explorer must come back with its left edge at
    // 300.
    const int32_t treePart = e->FindChild(kIdPanelPlace)->Rect().left - area->Rect().left;
    d.Browser(e)->SelectItem(d.Find(e, "CurMap")->Node());
    EXPECT_FALSE(e->IsPageAreaOnly());
    EXPECT_TRUE(e->FindChild(kIdTreePlace)->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(e->FindChild(kIdPageAreaOnlyShown)->HasStyle(WS_VISIBLE));
    EXPECT_EQ(e->Rect().left, pageOnly.left - treePart);
    EXPECT_EQ(e->Rect().right, before.right);
    EXPECT_EQ(e->MinWidth(), 320);
}

TEST(Explorer, ClearingABrowserKeepsTheRootAndTheItems) {
    ExplorerDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    CUITreeBrowseable* group = d.Find(e, "CurMap/groups/12");
    const size_t items = RegisteredTreeItemCount();
    ClearBrowser(d.Browser(e));
    EXPECT_EQ(d.Browser(e)->GetRoot()->GetFirstChild(), nullptr);
    EXPECT_EQ(RegisteredTreeItemCount(), items);
    // The item outlives the clearing because it is still registered; only its link to the browser
    // is gone.
    EXPECT_EQ(group->GetBrowser(), nullptr);
    // Filled again, as a change of map does.
    FillExplorerTree(d.Browser(e), 1);
    EXPECT_NE(d.Find(e, "CurMap/groups/12"), nullptr);
}

// Pages that land later join the default hooks by registering their own branch builders.
TEST(Explorer, RegisteredBranchBuildersJoinTheDefaultHooks) {
    ExplorerDesk d;
    SetEditorHooks(nullptr);
    // Static, so that the lambda can count without a capture. It is set to 0 again at each run
    // because a static keeps its value if the test is repeated in one process.
    static int built = 0;
    built = 0;
    SetBranchBuilder(TExplorerBranch::Groups, [](CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
        ++built;
        browser->AddItem(RegisterTreeItem(new CUIAdvBrowseable("Groups", "", "groups", true)), parent, kAddLastChild);
    });
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(built, 1);
    EXPECT_NE(d.Find(e, "CurMap/groups"), nullptr);
    EXPECT_TRUE(d.hooks.built.empty());
    // The builder is registered outside the desk and would outlast this test, so it is taken out,
    // and the desk's own hooks are put back before the desk is torn down.
    SetBranchBuilder(TExplorerBranch::Groups, nullptr);
    SetEditorHooks(&d.hooks);
}
