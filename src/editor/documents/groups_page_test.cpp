/*
 * Drives the group page and the named units branch through real explorer dialogs over the spawn
 * world's units. The tests type, click and choose rows by sending dialog events, then compare the
 * registries, the branch texts and the page's own state. The running game, the current tool, the
 * notification hooks and the branch builders are globals, so the fixture sets them up before each
 * test and clears them after it. Several tests open two explorers, because a change made through
 * one has to show in the other.
 */
#include "editor/documents/groups_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/named_units_page.h"
#include "editor/documents/obj_props_dlg.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/queries/spawn_world_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace edit_game_detail {
// Declared here so that the fixture can point it at its own game and clear it again without
// starting a real one.
extern CZREditGame* g_Running;
}

namespace {

// A map tool that is not the selection tool (a placement tool, say).
class GroupsOtherTool : public CZRToolWnd {
public:
    using CZRToolWnd::CZRToolWnd;
    // Every handler is empty: the tests only need a current tool that a cast to CZRDefaultToolWnd
    // rejects. This override would hide the base's other Draw overloads, which is why the using
    // line follows it.
    void Draw(CDC*) override {}
    using CZRToolWnd::Draw;
    void UpdateStatus() override {}
    void ReadSettings(CWindow*) override {}
    void ShowSettings(CWindow*) override {}
    void OnMove(int32_t, int32_t) override {}
    void OnLeftDown(int32_t, int32_t) override {}
    void OnLeftDrag(int32_t, int32_t) override {}
    void OnLeftUp(int32_t, int32_t) override {}
    void OnRightDown(int32_t, int32_t) override {}
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}
};

// Handles from the last call of the properties hook. It is a namespace variable because the hook
// is a plain function pointer and cannot reach the fixture; SetUp empties it so that no test sees
// another's handles.
std::vector<uint16_t> g_GroupsShown;
void RecordGroupProperties(const std::vector<uint16_t>& handles, int32_t) { g_GroupsShown = handles; }

// Explorers over the spawn world's units, with the groups and named units branches.
class GroupsPageTest : public SpawnWorldTest {
protected:
    // The desktop comes before the explorers' branches and the view window, which is made as its
    // child. The running game is a pointer to the fixture's own member, so TearDown has to clear
    // it before the fixture goes.
    void SetUp() override {
        SpawnWorldTest::SetUp();
        desk = std::make_unique<editor_test::EditorDesktop>();
        edit_game_detail::g_Running = &game;
        InstallGroupsPage();
        InstallNamedUnitsPage();
        // Stands in for the properties dialog: a click on the member properties button only
        // records which handles were asked for.
        ExplorerNotifications().showObjectProperties = &RecordGroupProperties;
        g_GroupsShown.clear();
        ResetToolState();
        const TRect16 rect{0, 0, 639, 479};
        viewWindow = new CWindow(desk->env.desktop, &rect, WS_VISIBLE);
    }
    // Works backwards from the windows to the world: first the tool, which was made over
    // viewWindow, then the desktop's windows, then the global hooks that would otherwise reach the
    // next test, and the spawn world last.
    void TearDown() override {
        ResetToolState();
        desk->Clear();
        // Assigning a fresh struct drops all the hooks at once, both the ones the install calls
        // made and the recorder set in SetUp.
        ExplorerNotifications() = TExplorerNotifications{};
        SetBranchBuilder(TExplorerBranch::Groups, nullptr);
        SetBranchBuilder(TExplorerBranch::NamedUnits, nullptr);
        SetBranchDeleteAll(TExplorerBranch::Groups, nullptr);
        edit_game_detail::g_Running = nullptr;
        desk.reset();
        SpawnWorldTest::TearDown();
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    // The branch may be missing; Texts and Open then treat it as one without children.
    static CUITreeBrowseable* Branch(CUIAdvExplorerDlg* e, const char* path = kGroupsBranchPath) {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), path));
    }
    // Returns the texts in sibling order, so a comparison with a list checks the sorting as well
    // as the contents. A missing branch gives an empty list, which differs from a branch that
    // holds only "(New group)".
    static std::vector<std::string> Texts(CUIAdvExplorerDlg* e, const char* path = kGroupsBranchPath) {
        std::vector<std::string> out;
        CUITreeBrowseable* branch = Branch(e, path);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    // Selects the item as a user would and then takes the page from the item, so the page must
    // exist as soon as SelectItem returns. The first item with the text wins, which matters when
    // several groups show as "(Unnamed)". No match gives null.
    static CUIAdvGroupPage* Open(CUIAdvExplorerDlg* e, const std::string& text) {
        CUITreeBrowseable* branch = Branch(e);
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            if (text == c->GetText()) {
                e->GetBrowser()->SelectItem(c->Node());
                return ZrCast<CUIAdvGroupPage>(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(c))->GetPage());
            }
        return nullptr;
    }
    static CUIAdvGroupPage* PageOf(CUIAdvExplorerDlg* e) { return ZrCast<CUIAdvGroupPage>(e->GetPage()); }
    // Sets the whole text at once and then sends TN_CHANGED itself, so one call counts as one
    // edit. A failed ASSERT_NE leaves only this helper; the test that called it goes on.
    static void Type(CUIDialog* page, uint32_t id, const char* text) {
        auto* field = page->GetControlAs<CUITextW>(id);
        ASSERT_NE(field, nullptr) << id;
        field->SetText(text, 1);
        field->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    // A control with style bit 0x200 set counts as disabled, and so does one that is not on the
    // page. A test that expects false therefore does not prove that the control exists.
    static bool Enabled(CUIDialog* page, uint32_t id) {
        CWindow* w = page->FindChild(id);
        return w && !(w->GetStyle() & 0x200);
    }
    static void Click(CUIDialog* page, uint32_t id) { page->SendEvent(page, BN_CLICK, id, 0); }
    // Rows count from 0. The list is changed first and the page is told second, since the page
    // reads the chosen row from the list when it handles the event.
    static void Choose(CUIAdvGroupPage* page, int32_t row) {
        auto* list = page->GetControlAs<CUISList>(kIdGroupMembers);
        list->SelectSingle(row, 0, 1);
        list->SendEvent(page, LN_SELCHANGED, 0, 0);
    }
    // The selection tool made current with the objects selected.
    CZRDefaultToolWnd* SelectTool(std::initializer_list<CZRMapObj*> objects) {
        // The tool becomes current before anything is selected in it, and the selection is
        // refreshed once, after the last object.
        auto* tool = new CZRDefaultToolWnd(viewWindow);
        SetCurrentTool(nullptr, tool);
        for (CZRMapObj* o : objects) tool->SelectObject(o);
        tool->RefreshSelection();
        return tool;
    }

    std::unique_ptr<editor_test::EditorDesktop> desk;
    CZREditGame game;
    CWindow* viewWindow = nullptr;
};

}  // namespace

TEST_F(GroupsPageTest, BranchListsGroupsWithNewGroupSortedFirst) {
    // Made out of order on purpose, so the expected list can come only from sorting: "(" sorts
    // before letters, "(N" before "(U", and "Archers" before "wolves". The groups exist before the
    // explorer opens, so here the branch builder has to find them.
    CreateNamedGroup("wolves");
    CreateNamedGroup("Archers");
    CZRGroupQuery* unnamed = CreateNamedGroup("");
    CUIAdvExplorerDlg* e = Explorer();
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "(Unnamed)", "Archers", "wolves"}));
    EXPECT_EQ(GroupDisplayName(nullptr), "(New group)");
    EXPECT_EQ(GroupDisplayName(unnamed), "(Unnamed)");
    // The branch is the map item's first child; the key is the group's number, not its address.
    EXPECT_NE(FindBrowseableByPath(e->GetBrowser(), GroupItemPath(unnamed).c_str()), nullptr);
    EXPECT_EQ(GroupItemPath(unnamed).find(std::to_string(reinterpret_cast<uintptr_t>(unnamed))), std::string::npos);
}

TEST_F(GroupsPageTest, TypingOnNewGroupMakesTheGroupAndMovesThePage) {
    // The second explorer never opens the page; it shows whether the new item and the later rename
    // reach explorers other than the one being edited.
    CUIAdvExplorerDlg* mine = Explorer();
    CUIAdvExplorerDlg* other = Explorer();
    CUIAdvGroupPage* page = Open(mine, "(New group)");
    ASSERT_NE(page, nullptr);
    // Opening the entry must not make a group. Only the edit below does, which is also why there
    // is nothing to delete yet.
    EXPECT_EQ(page->Group(), nullptr);
    EXPECT_FALSE(Enabled(page, kIdGroupDelete));

    Type(page, kIdGroupName, "G");
    CZRGroupQuery* group = GetGroupRegistry().FindGroup("G");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(page->Group(), group);
    EXPECT_TRUE(Enabled(page, kIdGroupDelete));
    for (CUIAdvExplorerDlg* e : {mine, other}) EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "G"}));
    // The page now sits on the new item, which is selected; the entry has no page.
    auto* selected = ZrCast<CUIAdvGroupBrowseable>(static_cast<CObject*>(mine->GetBrowser()->GetSelected()));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Group(), group);
    // The same page object has moved to the new item. A page made afresh would take the focus from
    // the box in the middle of typing.
    EXPECT_EQ(selected->GetPage(), page);

    // A second letter renames the same group.
    Type(page, kIdGroupName, "Gu");
    // One group in the registry shows that the second edit took the rename path and did not make
    // another group.
    EXPECT_EQ(GetAllGroups().size(), 1u);
    EXPECT_EQ(GetGroupRegistry().FindGroup("Gu"), group);
    for (CUIAdvExplorerDlg* e : {mine, other}) EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "Gu"}));
}

TEST_F(GroupsPageTest, ANameAnotherGroupBearsIsRefused) {
    CZRGroupQuery* a = CreateNamedGroup("Alpha");
    CZRGroupQuery* b = CreateNamedGroup("Beta");
    CUIAdvExplorerDlg* e = Explorer();
    CUIAdvGroupPage* page = Open(e, "Beta");
    ASSERT_NE(page, nullptr);
    // The page belongs to Beta, so typing "Alpha" meets a name that is taken. Both lookups must
    // still give their old groups, and the branch must keep both texts.
    Type(page, kIdGroupName, "Alpha");
    EXPECT_EQ(GetGroupRegistry().FindGroup("Alpha"), a);
    EXPECT_EQ(GetGroupRegistry().FindGroup("Beta"), b);
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "Alpha", "Beta"}));
    EXPECT_EQ(Text(page, kIdGroupMessage), "NAMEEXISTS");
    // Whole names are compared, not beginnings: "Alphabet" is accepted although "Alpha" is taken.
    // Someone typing it letter by letter is refused at "Alpha" and gets through with the next
    // letter, which also clears the message.
    Type(page, kIdGroupName, "Alphabet");
    EXPECT_EQ(GetGroupRegistry().FindGroup("Alphabet"), b);
    EXPECT_EQ(Text(page, kIdGroupMessage), "");
}

TEST_F(GroupsPageTest, AddingTheSelectionNeedsTheSelectionTool) {
    auto* u1 = Make<CZRUnit>("Trooper", 100, 100);
    auto* u2 = Make<CZRUnit>("Trooper", 200, 100);
    auto* u3 = Make<CZRUnit>("Trooper", 300, 100);
    CUIAdvExplorerDlg* e = Explorer();
    CUIAdvGroupPage* page = Open(e, "(New group)");
    ASSERT_NE(page, nullptr);

    // With another tool current the click must do nothing at all. In particular it must not leave
    // an empty group behind, although the page stands on "(New group)" where a first edit would
    // make one.
    SetCurrentTool(nullptr, new GroupsOtherTool(viewWindow));
    Click(page, kIdGroupAddSelection);
    EXPECT_TRUE(GetAllGroups().empty());
    EXPECT_EQ(page->Group(), nullptr);

    SelectTool({u1, u2, u3});
    Click(page, kIdGroupAddSelection);
    // Adding objects counts as a first edit too: the group is made without a name and so appears
    // as "(Unnamed)".
    ASSERT_NE(page->Group(), nullptr);
    EXPECT_EQ(page->Group()->Handles().size(), 3u);
    EXPECT_EQ(page->MemberCount(), 3);
    EXPECT_EQ(Text(page, kIdGroupCount), "Objects in group: 3");
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "(Unnamed)"}));

    // Choosing a member enables its buttons; remove takes it out.
    EXPECT_FALSE(Enabled(page, kIdGroupRemoveMember));
    // Rows follow the order of the handles, so row 1 of u1, u2, u3 is u2. Removing it must leave
    // u1 and u3 in their old order.
    Choose(page, 1);
    EXPECT_TRUE(Enabled(page, kIdGroupRemoveMember));
    Click(page, kIdGroupMemberProperties);
    EXPECT_EQ(g_GroupsShown, (std::vector<uint16_t>{H(u2)}));
    Click(page, kIdGroupRemoveMember);
    EXPECT_EQ(page->Group()->Handles(), (TQueryList{H(u1), H(u3)}));
    EXPECT_EQ(Text(page, kIdGroupCount), "Objects in group: 2");
}

TEST_F(GroupsPageTest, SelectMembersReplacesTheSelection) {
    auto* u1 = Make<CZRUnit>("Trooper", 100, 100);
    auto* u2 = Make<CZRUnit>("Trooper", 200, 100);
    auto* u3 = Make<CZRUnit>("Trooper", 300, 100);
    CZRGroupQuery* group = CreateNamedGroup("G");
    group->AddObj(u1);
    group->AddObj(u3);
    // Gives the page a way to make a selection tool. TearDown does not reset this maker, so the
    // test clears it at its end.
    MapToolMakers().selection = [](CWindow* view) -> CZRToolWnd* { return new CZRDefaultToolWnd(view); };
    // u2 is selected but is no member, so it shows whether the old selection is replaced or merely
    // added to. Both the tool's handles and the marks on the units are checked, as they are kept
    // separately.
    SelectTool({u2});
    CUIAdvExplorerDlg* e = Explorer();
    CUIAdvGroupPage* page = Open(e, "G");
    ASSERT_NE(page, nullptr);
    Click(page, kIdGroupSelectMembers);
    auto* tool = ZrCast<CZRDefaultToolWnd>(GetCurrentTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->Selection().Handles(), (std::deque<uint16_t>{H(u1), H(u3)}));
    EXPECT_FALSE(u2->dwFlags & kSelectedMark);
    EXPECT_TRUE(u1->dwFlags & kSelectedMark);
    MapToolMakers().selection = nullptr;
}

TEST_F(GroupsPageTest, MembersThatAreGoneCountZeroButSelectStaysEnabled) {
    auto* u1 = Make<CZRUnit>("Trooper", 100, 100);
    CZRGroupQuery* group = CreateNamedGroup("G");
    group->AddObj(u1);
    // Taken out of the fixture's list before the delete, so that the list keeps no pointer to a
    // unit that is gone.
    objects.erase(std::find(objects.begin(), objects.end(), u1));
    delete u1;
    CUIAdvExplorerDlg* e = Explorer();
    // Cleared after the group and the explorer are made, so only opening the page and the time
    // that passes next could set it again.
    SetEditorModified(false);
    CUIAdvGroupPage* page = Open(e, "G");
    ASSERT_NE(page, nullptr);
    desk->Advance(600);
    EXPECT_FALSE(IsEditorModified());  // filling the page is no edit
    EXPECT_EQ(GetGroupRegistry().FindGroup("G"), group);
    EXPECT_EQ(page->MemberCount(), 0);
    EXPECT_EQ(Text(page, kIdGroupCount), "Objects in group: 0");
    // The button follows the handle list, not the count (a member leaves its groups as it goes).
    EXPECT_EQ(Enabled(page, kIdGroupSelectMembers), !group->Handles().empty());
}

TEST_F(GroupsPageTest, DeletingAGroupRemovesItsItemsEverywhereAndClosesItsPage) {
    CreateNamedGroup("A");
    CreateNamedGroup("B");
    CUIAdvExplorerDlg* mine = Explorer();
    CUIAdvExplorerDlg* other = Explorer();
    CUIAdvGroupPage* page = Open(mine, "A");
    CUIAdvGroupPage* otherPage = Open(other, "A");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(otherPage, nullptr);
    // Making the groups may already count as an edit; clearing the flag here ties the later check
    // to the delete alone.
    SetEditorModified(false);
    Click(page, kIdGroupDelete);
    EXPECT_EQ(GetGroupRegistry().FindGroup("A"), nullptr);
    for (CUIAdvExplorerDlg* e : {mine, other}) {
        EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "B"}));
        // The group's page closed; the entry before it is chosen.
        EXPECT_NE(e->GetPage(), page);
        // The page pointers are only compared from here on, never followed, because the delete has
        // closed both pages.
        EXPECT_NE(e->GetPage(), otherPage);
        auto* selected = ZrCast<CUITreeBrowseable>(e->GetBrowser()->GetSelected());
        ASSERT_NE(selected, nullptr);
        EXPECT_STREQ(selected->GetText(), "(New group)");
    }
    EXPECT_TRUE(IsEditorModified());
    // Comes after the last use of the page pointers and empties the queue of deferred deletes
    // before the desktop is taken down.
    FlushDeferredDeletes();
}

TEST_F(GroupsPageTest, DeleteAllKeepsNewGroupAndNotifiedGroupsGetItems) {
    CUIAdvExplorerDlg* e = Explorer();
    // The object properties dialog's way: a group by name, with its item in every explorer.
    CZRGroupQuery* made = CreateNamedGroup("Guards");
    // The explorer was open before the group was made, so the item can only have come through a
    // notification and not from the branch builder.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"(New group)", "Guards"}));
    // Null means success. The call opens a second explorer that shows only the page, which is why
    // two are counted next.
    EXPECT_EQ(ShowGroupInExplorer(made), nullptr);
    EXPECT_EQ(OpenExplorers().size(), 2u);
    EXPECT_TRUE(OpenExplorers().back()->IsPageAreaOnly());

    // Started from the first explorer's branch, yet the page-only explorer must lose its item as
    // well.
    DeleteAllGroups(ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(Branch(e))));
    EXPECT_TRUE(GetAllGroups().empty());
    for (CUIAdvExplorerDlg* x : OpenExplorers()) EXPECT_EQ(Texts(x), (std::vector<std::string>{"(New group)"}));
    FlushDeferredDeletes();
}

TEST_F(GroupsPageTest, GroupKeysAreNeverShared) {
    std::set<uint32_t> keys;
    // Each group is deleted before the next is made, so the allocator is likely to hand out the
    // same address again. A key taken from the address would then repeat, and the insert would
    // report it.
    for (int i = 0; i < 300; ++i) {
        CZRGroupQuery* g = CreateNamedGroup("");
        EXPECT_TRUE(keys.insert(GroupKey(g)).second) << i;
        DeleteGroup(g);
    }
    // 0 is kept for the "(New group)" entry, so no group may get it.
    EXPECT_EQ(GroupKey(nullptr), 0u);
}

TEST_F(GroupsPageTest, NamedUnitsAreListedAndKeptInStep) {
    auto* a = Make<CZRUnit>("Trooper", 100, 100);
    auto* b = Make<CZRUnit>("Trooper", 200, 100);
    CZRScriptObj* hut = Spawn("Walker", 300, 300, 0);  // no unit
    a->SetName("zed");
    hut->SetName("House");
    CUIAdvExplorerDlg* mine = Explorer();
    CUIAdvExplorerDlg* other = Explorer();
    // Only "zed" qualifies: b has no name yet, and "House" belongs to an object that is not a
    // unit.
    EXPECT_EQ(Texts(mine, kNamedUnitsBranchPath), (std::vector<std::string>{"zed"}));

    // b had no item before, so this rename has to add one in both explorers, sorted ahead of
    // "zed".
    RenameNamedUnit(b, "Ann");
    EXPECT_EQ(b->GetName(), "Ann");
    for (CUIAdvExplorerDlg* e : {mine, other})
        EXPECT_EQ(Texts(e, kNamedUnitsBranchPath), (std::vector<std::string>{"Ann", "zed"}));
    RenameNamedUnit(a, "Bob");
    for (CUIAdvExplorerDlg* e : {mine, other})
        EXPECT_EQ(Texts(e, kNamedUnitsBranchPath), (std::vector<std::string>{"Ann", "Bob"}));
    // An emptied name leaves the item as "Unnamed" and takes the name away.
    RenameNamedUnit(b, "");
    EXPECT_EQ(b->GetName(), "");
    for (CUIAdvExplorerDlg* e : {mine, other})
        EXPECT_EQ(Texts(e, kNamedUnitsBranchPath), (std::vector<std::string>{"Bob", "Unnamed"}));
    // Named again, it keeps its one item.
    RenameNamedUnit(b, "Cid");
    // Two entries, not three: the item that stood as "Unnamed" was renamed in place.
    EXPECT_EQ(Texts(other, kNamedUnitsBranchPath), (std::vector<std::string>{"Bob", "Cid"}));
    // The unit's page comes from the registered maker, for the unit's handle.
    static std::vector<uint16_t> asked;
    // The maker is a plain function pointer, so the lambda cannot capture and writes to a static
    // instead. Returning null is enough, since only the handles it was asked for are checked.
    SetNamedUnitPageMaker([](CUIDialog*, const std::vector<uint16_t>& handles) -> CUIPanelDlg* {
        asked = handles;
        return nullptr;
    });
    auto* branch = Branch(other, kNamedUnitsBranchPath);
    ASSERT_NE(branch, nullptr);
    // The first child is "Bob", which is unit a after the renames above.
    other->GetBrowser()->SelectItem(branch->FirstChildItem()->Node());
    EXPECT_EQ(asked, (std::vector<uint16_t>{H(a)}));
    SetNamedUnitPageMaker(nullptr);
    // No item is made for a named object that is not a unit, nor for the handle that stands for no
    // object.
    EXPECT_EQ(MakeNamedUnitItem(H(hut)), nullptr);
    EXPECT_EQ(MakeNamedUnitItem(0xFFFF), nullptr);
}

TEST_F(GroupsPageTest, ANamedUnitsItemShowsItsPropertiesInTheExplorer) {
    auto* a = Make<CZRUnit>("Trooper", 100, 100);
    RenameNamedUnit(a, "Ann");
    // Uses the real maker, so selecting the item has to build an actual properties page. TearDown
    // leaves the maker in place; the test therefore clears it itself.
    SetNamedUnitPageMaker(&MakeNamedUnitPropsPage);
    CUIAdvExplorerDlg* e = Explorer();
    auto* branch = Branch(e, kNamedUnitsBranchPath);
    ASSERT_NE(branch, nullptr);
    auto* item = branch->FirstChildItem();
    ASSERT_NE(item, nullptr);
    e->GetBrowser()->SelectItem(item->Node());
    auto* unitItem = ZrCast<CUIPanelBrowseable>(item);
    ASSERT_NE(unitItem, nullptr);
    auto* page = ZrCast<CObjPropsDlg>(unitItem->GetPanel());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(page->Handles().begin(), page->Handles().end()), std::vector<uint16_t>{H(a)});
    EXPECT_TRUE(page->HasPage(1));
    SetNamedUnitPageMaker(nullptr);
}

TEST_F(GroupsPageTest, AGroupDeletedOutsideTheEditorIsNotReadAgain) {
    CZRGroupQuery* group = CreateNamedGroup("Gone");
    CUIAdvExplorerDlg* e = Explorer();
    CUIAdvGroupPage* page = Open(e, "Gone");
    ASSERT_NE(page, nullptr);
    // Read while the group still exists; after the release the pointer must not be followed.
    const uint32_t key = GroupKey(group);
    // A script or the map's end takes the group away without the explorer.
    RemoveQueryFromNameRegistries(group);
    group->Release();
    // Nothing but this announcement tells the page. It must find out that its group is gone
    // without reading through its old pointer.
    NotifyAllPages(kGroupsSection);
    EXPECT_EQ(page->Group(), nullptr);
    // A new group never takes the old key, whatever address it gets.
    EXPECT_NE(GroupKey(CreateNamedGroup("New")), key);
}
