/*
 * Runs the item holders branch, the holder page and the items locator in a headless desktop and
 * checks both the map objects and what the explorers show. HolderDesk builds the world, the
 * classes and the desktop, installs the pages and undoes the global registrations afterwards.
 * Tests spawn their holders first and open explorers next, mostly two of them, so that a change
 * made through one can be seen in the other. Edits wait on the page until Advance lets time pass,
 * so the checks on written results come after it.
 */
#include "editor/documents/item_holders_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/items_locator_page.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/settlement_services.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace item_holders_page_test {

// Pairs of path and file content. Both carrying classes have room for six items, more than the
// page's four boxes, and the chest has a display name that differs from its class name.
const char* const kClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Object.sc.xml",
     "<class id='Object' cpp_class='CZRScriptObj'><method sig='idle' zs='s/idle.zs'/></class>"},
    {"classes/Walker.sc.xml", "<class id='Walker' parent='Object' cpp_class='CZRUnit'><properties "
                              "maxhealth='50' inventory_size='6'/></class>"},
    {"classes/Chest.sc.xml",
     "<class id='Chest' parent='Object' cpp_class='CZRItemHolder'>"
     "<properties maxhealth='1' inventory_size='6' display_name='Small chest'/></class>"},
};

// A headless map with units and chests, the item types potion, flare and salve, and explorers
// with the item holders branch and the items locator.
struct HolderDesk {
    // The order matters: registries are emptied of what earlier tests left, classes are loaded
    // before the map is made, and the pages are installed before a test opens an explorer.
    HolderDesk() {
        ReleaseNameRegistries();
        ResetItemRegistries();
        // The boxes list the types in this order behind "<None>", so the tests choose potion as
        // row 1, flare as row 2 and salve as row 3.
        for (const char* id : {"potion", "flare", "salve"}) GetStandardItemRegistry().AddType(id);
        w.WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
        EXPECT_EQ(w.SetupScripts(), nullptr);
        EXPECT_EQ(w.RegisterClasses(), nullptr);
        w.StartScheduler(1000, 32, false);
        InstallGameMapServices();
        ResetUnitConstants();
        BuildExperienceTable(100, 180, 10);
        CreateUnitBonuses();
        w.UseClassCompiler();
        w.WriteFiles(kClasses);
        EXPECT_EQ(w.LoadClasses("classes"), nullptr);
        w.NewWorldMap(2048, 2048);
        desk = std::make_unique<editor_test::EditorDesktop>();
        InstallItemHoldersPage();
        InstallItemsLocatorPage();
    }
    // The desktop goes first, while the world its pages look at still exists. The builders,
    // notifications, links and hooks are global and would otherwise carry over into the next test.
    ~HolderDesk() {
        desk.reset();
        SetBranchBuilder(TExplorerBranch::ItemHolders, nullptr);
        SetBranchBuilder(TExplorerBranch::ItemsLocator, nullptr);
        ExplorerNotifications() = TExplorerNotifications{};
        SelectToolLinks() = TSelectToolLinks{};
        ResetWorld();
        ReleaseNameRegistries();
        GetWorld().Hooks().unitHolder = nullptr;
        GetWorld().Hooks().settlementQueries = TSettlementQueries{};
        GetWorld().Hooks().buildingSettlement = nullptr;
        ResetItemRegistries();
    }
    CZRItemHolder* Chest(int32_t x, int32_t y, std::initializer_list<const char*> items = {}) {
        auto* h = w.Spawn<CZRItemHolder>("Chest", TPoint{x, y}, 0);
        Fill(h, items);
        return h;
    }
    // Builds items straight from the type name without asking the registry, which lets a test
    // carry an unregistered type. A refused item still belongs to the caller and is deleted here.
    static void Fill(CZRScriptObj* o, std::initializer_list<const char*> items) {
        for (const char* t : items) {
            auto* item = new CZRItem(std::string(t));
            if (!o->AddItem(item)) delete item;
        }
    }
    // Gives the type names in slot order, so one comparison checks the contents, the order and the
    // count.
    static std::vector<std::string> Types(CZRScriptObj* o) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < o->GetItemCount(); ++i) out.push_back(o->GetItem(i)->GetTypeName());
        return out;
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    // Lists the branch from top to bottom, by text or by handle key. A missing branch gives an
    // empty list too, so a test that needs the branch itself looks for it separately.
    static std::vector<std::string> Children(CUIAdvExplorerDlg* e, bool keys = false) {
        std::vector<std::string> out;
        auto* branch = ZrCast<CUITreeBrowseable>(FindItemHoldersBranch(e->GetBrowser()));
        for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
            out.push_back(keys ? c->GetKey() : c->GetText());
        return out;
    }
    static CUIAdvBrowseable* Item(CUIAdvExplorerDlg* e, const std::string& path) {
        return ZrCast<CUIAdvBrowseable>(
            static_cast<CObject*>(FindBrowseableByPath(e->GetBrowser(), path.c_str())));
    }
    // Selects the item in the tree, which makes the page open the way it does for a user. Gives
    // null when the holder has no item in this explorer.
    static CUIAdvItemHolderPage* Open(CUIAdvExplorerDlg* e, CZRMapObj* holder) {
        CUIAdvBrowseable* item = Item(e, MakeHandlePath(kItemHoldersBranch, holder->GetHandle()));
        if (!item) return nullptr;
        e->GetBrowser()->SelectItem(item->Node());
        return ZrCast<CUIAdvItemHolderPage>(item->GetPage());
    }
    static CUIAdvItemsLocatorPage* OpenLocator(CUIAdvExplorerDlg* e) {
        CUIAdvBrowseable* item = Item(e, "CurMap/ItemsLocator");
        if (!item) return nullptr;
        e->GetBrowser()->SelectItem(item->Node());
        return ZrCast<CUIAdvItemsLocatorPage>(item->GetPage());
    }
    static CUIComboBox* Box(CUIDialog* page, int32_t slot) {
        return page->GetControlAs<CUIComboBox>(kIdHolderSlot1 + static_cast<uint32_t>(slot));
    }
    // Gives an empty string for a missing box or row, so a failed lookup shows up as a text
    // mismatch instead of a crash.
    static std::string BoxText(CUIDialog* page, int32_t slot) {
        CUIComboBox* box = Box(page, slot);
        const TListItem* row = box && box->List() ? box->List()->Item(box->GetSelection()) : nullptr;
        return row && row->text ? row->text : "";
    }
    // Chooses a row of a box as the user does.
    static void Choose(CUIDialog* page, int32_t slot, int32_t row) {
        CUIComboBox* box = Box(page, slot);
        // A failed ASSERT leaves just this function; the calling test goes on.
        ASSERT_NE(box, nullptr);
        box->SetSelection(row, 0);
        // This is the event the page's OnEvent takes as an edit: it marks the page and the items
        // locator's section as modified.
        page->SendEvent(page, kPageComboSelected, 0, 0);
    }
    static void Type(CUIDialog* page, uint32_t id, const char* text) { editor_test::TypeInto(page, id, text); }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    static bool Alive(uint32_t handle) { return GetHandleObject(handle) != nullptr; }

    zrtest::CTestWorld w;
    std::unique_ptr<editor_test::EditorDesktop> desk;
};

} // namespace item_holders_page_test

using namespace item_holders_page_test;

// The branch lists the holders latest-scanned first, named or "Unnamed"; later holders come and
// go through the explorer notifications.
TEST(ItemHoldersPage, TheBranchFollowsTheMapsHolders) {
    // Four chests take part in all: three present when the explorers open and one announced later,
    // besides a unit and a preview that must stay out.
    HolderDesk d;
    CZRItemHolder* first = d.Chest(300, 300);
    CZRItemHolder* second = d.Chest(900, 300);
    CZRItemHolder* third = d.Chest(300, 900);
    second->SetName("Stash");
    d.w.Spawn("Walker", TPoint{600, 600}); // not a holder
    // A holder shown only as the placement tool's preview is left out.
    auto preview = std::make_unique<CZRObjectFeedback>(d.w.scheduler.get());
    ASSERT_NE(preview->CreateAt(TPoint{1500, 200}, d.w.Class("Chest"), 1), nullptr);
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvExplorerDlg* b = HolderDesk::Explorer();
    // The scan goes by rows from the top: (300,300), (900,300), then (300,900). Each holder is put
    // in front of the earlier ones, so the third comes first and "Stash" stays in the middle.
    EXPECT_EQ(HolderDesk::Children(a), (std::vector<std::string>{"Unnamed", "Stash", "Unnamed"}));
    EXPECT_EQ(HolderDesk::Children(a, true), (std::vector<std::string>{std::to_string(third->GetHandle()),
                                                                       std::to_string(second->GetHandle()),
                                                                       std::to_string(first->GetHandle())}));
    CZRItemHolder* fourth = d.Chest(1200, 1200);
    // Unlike the initial build, the notification appends, so the new chest is expected at the back
    // in both explorers.
    AddItemHolderBrowseable(fourth);
    for (CUIAdvExplorerDlg* e : {a, b})
        EXPECT_EQ(HolderDesk::Children(e, true).back(), std::to_string(fourth->GetHandle()));
    // Takes away the tree item alone; the chest stays on the map. Three holders plus the added
    // one, less this one, leave three.
    RemoveItemHolderBrowseable(second);
    for (CUIAdvExplorerDlg* e : {a, b}) EXPECT_EQ(HolderDesk::Children(e).size(), 3u);
    // The selection tool reaches the branch through its links.
    EXPECT_EQ(SelectToolLinks().removeItemHolderItem, &RemoveItemHolderBrowseable);
    EXPECT_EQ(SelectToolLinks().showItemHolder, &ExplorerShowItemHolder);
}

// Follows one chest through opening, slot edits and renaming. The pointer to the first item is
// kept to prove that an untouched slot keeps the same object, not merely an equal type.
TEST(ItemHoldersPage, ThePageNamesTheHolderAndRebuildsOnlyTheChangedSlots) {
    HolderDesk d;
    CZRItemHolder* chest = d.Chest(500, 500, {"potion", "flare"});
    CZRItem* kept = chest->GetItem(0);
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvExplorerDlg* b = HolderDesk::Explorer();
    CUIAdvItemHolderPage* page = HolderDesk::Open(a, chest);
    ASSERT_NE(page, nullptr);
    // The display name of the class is shown, not its id "Chest".
    EXPECT_EQ(HolderDesk::Text(page, kIdHolderClass), "Small chest");
    EXPECT_EQ(HolderDesk::Text(page, kIdHolderPosition), "500,500");
    EXPECT_EQ(HolderDesk::BoxText(page, 0), "potion");
    EXPECT_EQ(HolderDesk::BoxText(page, 1), "flare");
    EXPECT_EQ(HolderDesk::BoxText(page, 2), "<None>");
    d.desk->Advance(600); // opening writes nothing
    EXPECT_EQ(chest->GetItem(0), kept);
    EXPECT_FALSE(IsEditorModified());

    // Both edits are made before time passes, so they are written together: one slot to clear and
    // one beyond the two items carried.
    HolderDesk::Choose(page, 1, 0); // "<None>" in the second box
    HolderDesk::Choose(page, 2, 3); // salve in the third
    d.desk->Advance(600);
    EXPECT_EQ(HolderDesk::Types(chest), (std::vector<std::string>{"potion", "salve"}));
    EXPECT_EQ(chest->GetItem(0), kept);
    // Salve was chosen in the third box but moved up when flare was removed, and the page shows
    // slots as the holder now has them.
    EXPECT_EQ(HolderDesk::BoxText(page, 1), "salve");

    // The path is built from the handle, so it still finds the item after the name changes.
    const std::string path = MakeHandlePath(kItemHoldersBranch, chest->GetHandle());
    HolderDesk::Type(page, kIdHolderName, "Stash");
    d.desk->Advance(600);
    EXPECT_EQ(chest->GetName(), "Stash");
    for (CUIAdvExplorerDlg* e : {a, b}) EXPECT_EQ(std::string(HolderDesk::Item(e, path)->GetText()), "Stash");
    // An empty name is stored as it is; the "Unnamed" text exists in the tree alone.
    HolderDesk::Type(page, kIdHolderName, "");
    d.desk->Advance(600);
    EXPECT_EQ(chest->GetName(), "");
    for (CUIAdvExplorerDlg* e : {a, b})
        EXPECT_EQ(std::string(HolderDesk::Item(e, path)->GetText()), "Unnamed");
    EXPECT_TRUE(IsEditorModified());
}

// An item whose type the boxes do not list is shown as such and stays through open and apply.
TEST(ItemHoldersPage, AnItemOfAnUnlistedTypeIsKept) {
    // The type "relic" is in no registry, so its lookup gives 0 and the page adds an extra entry
    // for it.
    HolderDesk d;
    CZRItemHolder* chest = d.Chest(500, 500, {"relic", "potion"});
    CZRItem* relic = chest->GetItem(0);
    ASSERT_EQ(relic->GetTypeName(), "relic");
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvItemHolderPage* page = HolderDesk::Open(a, chest);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(HolderDesk::BoxText(page, 0), "relic (unknown type)");
    EXPECT_EQ(HolderDesk::BoxText(page, 1), "potion");
    // Editing the neighbouring slot makes the page write. The first box still stands on its extra
    // entry at row 4, which equals its recorded row, so the relic is passed over.
    HolderDesk::Choose(page, 1, 2); // flare
    d.desk->Advance(600);
    EXPECT_EQ(HolderDesk::Types(chest), (std::vector<std::string>{"relic", "flare"}));
    // The same pointer shows that the relic was neither made anew nor taken out and replaced.
    EXPECT_EQ(chest->GetItem(0), relic);
    EXPECT_EQ(HolderDesk::BoxText(page, 0), "relic (unknown type)");
    // Only the box that shows the unknown type has its entry.
    EXPECT_EQ(HolderDesk::Box(page, 1)->List()->ItemCount(), 4u);
}

// Changes the set of types under an open page. The selection has to follow the type of the carried
// item, not merely survive as a row number.
TEST(ItemHoldersPage, AnItemTypeEditRefillsTheBoxesAndKeepsEachSlotsType) {
    HolderDesk d;
    CZRItemHolder* chest = d.Chest(500, 500, {"salve"});
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvItemHolderPage* page = HolderDesk::Open(a, chest);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(HolderDesk::Box(page, 0)->List()->ItemCount(), 4u);
    GetCustomItemRegistry().AddType("lamp");
    // From its second letter on this section begins with "itemtype", which makes the page refill
    // its boxes; the added type brings the count from four to five.
    NotifyAllPages("citemtype1");
    EXPECT_EQ(HolderDesk::Box(page, 0)->List()->ItemCount(), 5u);
    EXPECT_EQ(HolderDesk::BoxText(page, 0), "salve");
    NotifyAllPages("Settlements"); // other sections leave the boxes alone
    EXPECT_EQ(HolderDesk::BoxText(page, 0), "salve");
}

// Goes through three ways of deleting: the page's button, the key path that asks, and the branch's
// own page.
TEST(ItemHoldersPage, DeletingOneHolderOrAll) {
    HolderDesk d;
    CZRItemHolder* one = d.Chest(300, 300, {"potion"});
    CZRItemHolder* two = d.Chest(900, 900);
    // The handles are saved because the objects are about to be deleted; a lookup by handle can
    // still be made afterwards, while the pointers cannot be used.
    const uint32_t oneHandle = one->GetHandle(), twoHandle = two->GetHandle();
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvExplorerDlg* b = HolderDesk::Explorer();
    CUIAdvItemHolderPage* page = HolderDesk::Open(a, one);
    ASSERT_NE(page, nullptr);
    page->SendEvent(page, BN_CLICK, kIdHolderDelete, 0);
    EXPECT_FALSE(HolderDesk::Alive(oneHandle));
    // The button was pressed in one explorer, yet the item must go from both, which leaves the
    // second chest.
    for (CUIAdvExplorerDlg* e : {a, b}) EXPECT_EQ(HolderDesk::Children(e).size(), 1u);
    EXPECT_TRUE(page->IsRetired());
    EXPECT_NE(FindItemHoldersBranch(a->GetBrowser()), nullptr);

    // The delete key's path asks first: No keeps every holder.
    SetEditorQuestionHook([](const char*, const char*) { return int32_t{kAnswerNo}; });
    // The hook answers No in place of the dialog, so the member returns before it reaches the
    // deletion.
    GetEditorHooks().DeleteAllItemHolders(ZrCast<CUIAdvBrowseable>(FindItemHoldersBranch(a->GetBrowser())));
    SetEditorQuestionHook(nullptr);
    EXPECT_TRUE(HolderDesk::Alive(twoHandle));

    // Delete-all from the branch's page, while the other explorer shows the last holder.
    SetEditorModified(false);
    HolderDesk::Open(b, two);
    auto* branch = ZrCast<CUIAdvBrowseable>(FindItemHoldersBranch(a->GetBrowser()));
    a->GetBrowser()->SelectItem(branch->Node());
    ASSERT_NE(branch->GetPage(), nullptr);
    branch->GetPage()->SendEvent(branch->GetPage(), BN_CLICK, 1, 0);
    EXPECT_FALSE(HolderDesk::Alive(twoHandle));
    for (CUIAdvExplorerDlg* e : {a, b}) EXPECT_TRUE(HolderDesk::Children(e).empty());
    // The selected item was removed with its holder, and the selection moves to the parent branch,
    // which itself stays.
    EXPECT_EQ(b->GetBrowser()->GetSelected(), FindItemHoldersBranch(b->GetBrowser()));
    EXPECT_TRUE(IsEditorModified());
}

TEST(ItemsLocatorPage, ListsEveryCarriedItemAndActsOnTheChosenOne) {
    HolderDesk d;
    std::vector<uint16_t> shown;
    int32_t shownPage = 0;
    // The lambda captures nothing, so static pointers lead it to this test's locals; they are set
    // afresh on each run.
    static std::vector<uint16_t>* s_Shown;
    static int32_t* s_Page;
    s_Shown = &shown;
    s_Page = &shownPage;
    ExplorerNotifications().showObjectProperties = [](const std::vector<uint16_t>& handles, int32_t page) {
        *s_Shown = handles;
        *s_Page = page;
    };
    CZRScriptObj* walker = d.w.Spawn("Walker", TPoint{300, 300});
    HolderDesk::Fill(walker, {"potion", "flare", "salve"});
    CZRItemHolder* chest = d.Chest(900, 900, {"flare"});
    chest->SetName("Stash");
    CUIAdvExplorerDlg* a = HolderDesk::Explorer();
    CUIAdvExplorerDlg* b = HolderDesk::Explorer();
    CUIAdvItemHolderPage* holderPage = HolderDesk::Open(b, chest);
    ASSERT_NE(holderPage, nullptr);
    CUIAdvItemsLocatorPage* page = HolderDesk::OpenLocator(a);
    ASSERT_NE(page, nullptr);
    std::vector<std::string> rows;
    for (const auto& r : page->Rows()) rows.push_back(r.text);
    // Rows follow the carrying object and then its slot order. The unnamed unit appears under its
    // class, the chest under its own name.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"potion\tWalker", "flare\tWalker", "salve\tWalker", "flare\tStash"}));
    auto* list = page->GetControlAs<CUISList>(kIdLocatorList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ItemCount(), 4u);

    // Without a chosen entry the buttons do nothing.
    for (uint32_t id : {kIdLocatorSelect, kIdLocatorRemove, kIdLocatorShow})
        page->SendEvent(page, BN_CLICK, id, 0);
    EXPECT_EQ(walker->GetItemCount() + chest->GetItemCount(), 4);
    EXPECT_TRUE(shown.empty());

    // A holder's item: the holder's open page reads again once the locator applies.
    list->SelectSingle(3, 0, 1);
    page->SendEvent(page, BN_CLICK, kIdLocatorRemove, 0);
    EXPECT_EQ(chest->GetItemCount(), 0);
    EXPECT_EQ(page->Rows().size(), 3u);
    // The item is gone at once, but the announcements wait: the chest's handle for its page and
    // the locator's section. Until they are sent the other explorer's page still shows "flare".
    EXPECT_EQ(page->PendingSections(),
              (std::vector<std::string>{std::to_string(chest->GetHandle()), kItemsLocatorSection}));
    EXPECT_EQ(HolderDesk::BoxText(holderPage, 0), "flare");
    d.desk->Advance(600);
    EXPECT_EQ(HolderDesk::BoxText(holderPage, 0), "<None>");

    // A unit's item announces the object properties; showing a unit opens its dialog.
    list->SelectSingle(1, 0, 1);
    page->SendEvent(page, BN_CLICK, kIdLocatorRemove, 0);
    EXPECT_EQ(HolderDesk::Types(walker), (std::vector<std::string>{"potion", "salve"}));
    // A unit is announced through "ObjProps" instead of its handle. The earlier pair is no longer
    // in the list, as Advance had it sent.
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{"ObjProps", kItemsLocatorSection}));
    list->SelectSingle(0, 0, 1);
    page->SendEvent(page, BN_CLICK, kIdLocatorShow, 0);
    // The notification takes 16-bit handles, so the expected value is narrowed in the same way.
    EXPECT_EQ(shown, (std::vector<uint16_t>{static_cast<uint16_t>(walker->GetHandle())}));
    EXPECT_EQ(shownPage, 1);
}
