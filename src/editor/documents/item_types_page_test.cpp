/*
 * Drives the item type branch and page through explorers built over small registries, by selecting
 * items, typing into fields and clicking buttons. The fixture fills the standard and custom
 * registries with overlapping ids, so that hidden, customized and separately listed types all
 * occur. Tests with two explorers check that a change made in one page reaches the other's tree
 * and page. Edits are written after a delay, so a test calls Advance before it reads a typed value
 * from a record, unless the action itself writes.
 */
#include "editor/documents/item_types_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "game/objects/item_type.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Explorers over the two item registries: standard potion (1), flare (2), salve (3); custom
// flare (1, a customized copy), salve (2, made as new) and rope (3, made as new).
struct ItemTypesDesk : editor_test::EditorDesktop {
    ItemTypesDesk() {
        // The registries outlive a single test, so whatever an earlier one left is dropped before
        // filling them.
        ResetItemRegistries();
        CZRItemRegistry& standard = GetStandardItemRegistry();
        // The order matters: AddType numbers the records from 1, and the tests use the resulting
        // keys, such as "sitemtype1" for potion.
        for (const char* id : {"potion", "flare", "salve"})
            standard.AddType(id)->description = std::string("standard ") + id;
        CZRItemType* potion = standard.FindTypeByName("potion");
        // Values unlike an untouched record's, so that the customizing test can tell a real copy
        // from a fresh record with the same id.
        potion->usescript = "owner.Heal(1);";
        potion->bonus.health = 5;
        potion->usecount = 2;
        potion->cursed = 1;
        CZRItemRegistry& custom = GetCustomItemRegistry();
        for (const char* id : {"flare", "salve", "rope"})
            custom.AddType(id)->description = std::string("custom ") + id;
        // Marks rope, which has no standard type of its id, as new. Salve has one and would pass
        // for a customized copy, so it is marked by hand on the next line.
        MarkNewItemTypes(custom, standard);
        custom.FindTypeByName("salve")->isNew = 1; // made as new in this session
        InstallItemTypesPage();
    }
    ~ItemTypesDesk() {
        // The explorers go first, while the builder and the records their pages refer to are still
        // there.
        Clear();
        SetBranchBuilder(TExplorerBranch::ItemTypes, nullptr);
        ResetItemRegistries();
    }
    static CUIAdvExplorerDlg* Explorer() { return CreateAdvExplorer(0, 0, kExplorerLayout, 0); }
    static CUITreeBrowseable* Branch(CUIAdvExplorerDlg* e) {
        return ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), kItemTypesBranchName));
    }
    static std::vector<std::string> Texts(CUIAdvExplorerDlg* e) {
        std::vector<std::string> out;
        for (CUITreeBrowseable* c = Branch(e)->FirstChildItem(); c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    static std::vector<std::string> Keys(CUIAdvExplorerDlg* e) {
        std::vector<std::string> out;
        for (CUITreeBrowseable* c = Branch(e)->FirstChildItem(); c; c = c->NextItem())
            out.push_back(c->GetKey());
        return out;
    }
    // Selecting the item is what opens its page. Returns null when the key is not in the branch,
    // so callers assert on the result before using it.
    static CUIAdvItemTypePage* Open(CUIAdvExplorerDlg* e, const std::string& key) {
        auto* item = ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(
            FindBrowseableByPath(e->GetBrowser(), (std::string(kItemTypesBranchName) + "/" + key).c_str())));
        if (!item) return nullptr;
        e->GetBrowser()->SelectItem(item->Node());
        return ZrCast<CUIAdvItemTypePage>(item->GetPage());
    }
    static void Type(CUIDialog* page, uint32_t id, const char* text) { editor_test::TypeInto(page, id, text); }
    static std::string Text(CUIDialog* page, uint32_t id) { return editor_test::TextOf(page, id); }
    // Sends the click event straight to the page, so the button need not be on the visible tab.
    static void Click(CUIDialog* page, uint32_t id) { page->SendEvent(page, BN_CLICK, id, 0); }
    static bool Visible(CWindow* w) { return w && (w->GetStyle() & WS_VISIBLE); }
    static bool Enabled(CWindow* w) { return w && !(w->GetStyle() & WS_DISABLED); }
    static bool Has(CUIAdvExplorerDlg* e, const std::string& key) {
        return FindBrowseableByPath(e->GetBrowser(),
                                    (std::string(kItemTypesBranchName) + "/" + key).c_str()) != nullptr;
    }
};

} // namespace

TEST(ItemTypesPage, KeysAndLabels) {
    EXPECT_EQ(ItemTypeKey(kItemKindStandard, 3), "sitemtype3");
    // Both custom kinds give the prefix "c"; the kind shows in the label, not in the key.
    EXPECT_EQ(ItemTypeKey(kItemKindCustomized, 12), "citemtype12");
    EXPECT_EQ(ItemTypeKey(kItemKindCustom, 0), "citemtype0");
    EXPECT_EQ(ItemTypeItemText("axe", kItemKindCustomized), "axe (Customized)");
    EXPECT_EQ(ItemTypeItemText("", kItemKindCustom), "Unnamed (Custom)");
}

// A standard type is hidden by its customized copy but listed beside a custom type of its id
// made as new; "New item type" stays last.
TEST(ItemTypesPage, TheBranchListsStandardAndCustomTypes) {
    ItemTypesDesk d;
    CUIAdvExplorerDlg* e = ItemTypesDesk::Explorer();
    // The whole text takes part in the order, so the two salves are sorted by their labels, Custom
    // before Standard.
    EXPECT_EQ(ItemTypesDesk::Texts(e),
              (std::vector<std::string>{"flare (Customized)", "potion (Standard)", "rope (Custom)",
                                        "salve (Custom)", "salve (Standard)", "New item type"}));
    // The same order by key: flare is custom 1, potion standard 1, rope custom 3, and the salves
    // are custom 2 and standard 3. Standard 2, the flare hidden by its copy, is absent.
    EXPECT_EQ(ItemTypesDesk::Keys(e), (std::vector<std::string>{"citemtype1", "sitemtype1", "citemtype3",
                                                                "citemtype2", "sitemtype3", "citemtype0"}));
    // Opening a type without editing it changes nothing; a standard type's id is not editable.
    CUIAdvItemTypePage* page = ItemTypesDesk::Open(e, "sitemtype3");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemDescription), "standard salve");
    EXPECT_FALSE((page->GetControlAs<CUITextW>(kIdItemId)->GetStyle() & TS_EDIT));
    EXPECT_FALSE(ItemTypesDesk::Visible(page->FindChild(kIdItemRevert)));
    EXPECT_FALSE(ItemTypesDesk::Enabled(page->FindChild(kIdItemDelete)));
    // Selecting the "New item type" entry and letting time pass must not create a record; the
    // count stays at the three custom types of the fixture.
    ItemTypesDesk::Open(e, "citemtype0");
    d.Advance(600);
    EXPECT_EQ(GetCustomItemRegistry().GetTypeCount(), 3);
    EXPECT_FALSE(IsEditorModified());
}

TEST(ItemTypesPage, TheFirstEditOfAStandardTypeCustomizesItAndRevertGoesBack) {
    ItemTypesDesk d;
    CUIAdvExplorerDlg* a = ItemTypesDesk::Explorer();
    CUIAdvExplorerDlg* b = ItemTypesDesk::Explorer();
    // Both pages are open on the standard type before the edit, so the second one has to follow to
    // the copy.
    CUIAdvItemTypePage* other = ItemTypesDesk::Open(b, "sitemtype1");
    CUIAdvItemTypePage* page = ItemTypesDesk::Open(a, "sitemtype1");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(other, nullptr);
    ItemTypesDesk::Type(page, kIdItemDescription, "bitter");
    // The other explorer's page of the type goes on with the copy: its next edit copies nothing.
    EXPECT_EQ(other->Kind(), kItemKindCustomized);
    EXPECT_EQ(other->Number(), 4);
    // The copy takes the custom registry's last number plus one, in every explorer.
    for (CUIAdvExplorerDlg* e : {a, b}) {
        EXPECT_FALSE(ItemTypesDesk::Has(e, "sitemtype1"));
        ASSERT_TRUE(ItemTypesDesk::Has(e, "citemtype4"));
        EXPECT_EQ(
            std::string(ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), "items/citemtype4"))
                            ->GetText()),
            "potion (Customized)");
    }
    // The item was given a new key instead of being replaced, so the selection never left it.
    EXPECT_EQ(a->GetBrowser()->GetSelected(), FindBrowseableByPath(a->GetBrowser(), "items/citemtype4"));
    EXPECT_EQ(page->Kind(), kItemKindCustomized);
    EXPECT_TRUE(ItemTypesDesk::Visible(page->FindChild(kIdItemRevert)));
    ItemTypesDesk::Type(page, kIdItemDescription, "very bitter");
    EXPECT_EQ(GetCustomItemRegistry().GetTypeCount(), 4); // a second edit copies nothing
    // The typed text is still in the field until now; this lets the delayed write happen.
    d.Advance(600);
    const CZRItemType* copy = GetCustomItemRegistry().FindTypeByName("potion");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->description, "very bitter");
    EXPECT_EQ(copy->isNew, 0);
    EXPECT_EQ(copy->usescript, "owner.Heal(1);");
    EXPECT_EQ(copy->bonus.health, 5);
    EXPECT_EQ(copy->usecount, 2);
    // The page has no field for this value, so it can have come only from copying the record.
    EXPECT_EQ(copy->cursed, 1);
    const CZRItemType* standard = GetStandardItemRegistry().FindTypeByName("potion");
    // The edit went to the copy and left the standard text alone.
    EXPECT_EQ(standard->description, "standard potion");
    EXPECT_EQ(GetStandardItemRegistry().GetTypeCount(), 3);
    EXPECT_TRUE(IsEditorModified());

    ItemTypesDesk::Click(page, kIdItemRevert);
    // The other page had followed to the copy and now has to follow back, showing the standard
    // text again without being reopened.
    EXPECT_EQ(other->Kind(), kItemKindStandard);
    EXPECT_EQ(ItemTypesDesk::Text(other, kIdItemDescription), "standard potion");
    EXPECT_EQ(page->Kind(), kItemKindStandard);
    // Back to potion's number in the standard registry, not the copy's 4.
    EXPECT_EQ(page->Number(), 1);
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemDescription), "standard potion");
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("potion"), nullptr);
    for (CUIAdvExplorerDlg* e : {a, b}) {
        EXPECT_FALSE(ItemTypesDesk::Has(e, "citemtype4"));
        ASSERT_TRUE(ItemTypesDesk::Has(e, "sitemtype1"));
        EXPECT_EQ(
            std::string(ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), "items/sitemtype1"))
                            ->GetText()),
            "potion (Standard)");
    }
    d.Advance(600); // nothing pending is written into the standard type
    // Read through the pointer taken before the revert, which stays good because the revert
    // removes a record from the custom registry only.
    EXPECT_EQ(standard->description, "standard potion");
}

TEST(ItemTypesPage, NewItemTypeMakesACustomTypeEverywhereAndDeleteTakesItAway) {
    ItemTypesDesk d;
    CUIAdvExplorerDlg* a = ItemTypesDesk::Explorer();
    CUIAdvExplorerDlg* b = ItemTypesDesk::Explorer();
    CUIAdvItemTypePage* page = ItemTypesDesk::Open(a, "citemtype0");
    ASSERT_NE(page, nullptr);
    // The entry has no record yet, so there is no script to compile and no signature to show.
    EXPECT_FALSE(ItemTypesDesk::Enabled(page->FindChild(kIdItemCompile)));
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemSignature), "");
    ItemTypesDesk::Type(page, kIdItemId, "lantern");
    // Found without advancing time, because the first edit adds the record and writes the fields
    // at once.
    const CZRItemType* lantern = GetCustomItemRegistry().FindTypeByName("lantern");
    ASSERT_NE(lantern, nullptr);
    EXPECT_EQ(lantern->number, 4);
    EXPECT_EQ(lantern->isNew, 1);
    EXPECT_EQ(page->Kind(), kItemKindCustom);
    EXPECT_TRUE(ItemTypesDesk::Enabled(page->FindChild(kIdItemDelete)));
    EXPECT_TRUE((page->GetControlAs<CUITextW>(kIdItemId)->GetStyle() & TS_EDIT));
    // The page's own explorer gets a fresh "New item type" entry; the other one the new type
    // before its last entry.
    EXPECT_EQ(ItemTypesDesk::Texts(a).back(), "New item type");
    EXPECT_EQ(ItemTypesDesk::Keys(a).back(), "citemtype0");
    std::vector<std::string> other = ItemTypesDesk::Texts(b);
    ASSERT_GE(other.size(), 2u);
    EXPECT_EQ(other[other.size() - 2], "lantern (Custom)");
    EXPECT_EQ(other.back(), "New item type");
    // The entry being edited became the new type, so the selection is now on "citemtype4" although
    // nothing else was selected.
    EXPECT_EQ(a->GetBrowser()->GetSelected(), FindBrowseableByPath(a->GetBrowser(), "items/citemtype4"));

    // Renaming a custom type renames its item everywhere.
    ItemTypesDesk::Type(page, kIdItemId, "lamp");
    // Unlike the creation, a rename waits for the delayed write, which also updates the item texts
    // in both explorers.
    d.Advance(600);
    // The same record as before, changed in place; its number and key stay the same.
    EXPECT_EQ(lantern->id, "lamp");
    for (CUIAdvExplorerDlg* e : {a, b})
        EXPECT_EQ(
            std::string(ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), "items/citemtype4"))
                            ->GetText()),
            "lamp (Custom)");

    ItemTypesDesk::Click(page, kIdItemDelete);
    for (CUIAdvExplorerDlg* e : {a, b}) EXPECT_FALSE(ItemTypesDesk::Has(e, "citemtype4"));
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("lamp"), nullptr);
    // With its item gone, the selection falls back to the branch.
    EXPECT_EQ(a->GetBrowser()->GetSelected(), ItemTypesDesk::Branch(a));
    // Numbers stay unique: the next new type does not take the deleted one's.
    EXPECT_EQ(GetCustomItemRegistry().AddType("next")->number, 5);
}

TEST(ItemTypesPage, CompileShowsTheCompilersTextAndPlacesTheCursorOnTheError) {
    zrtest::CTestWorld world;
    // Compiling needs the script engine with the game's functions registered; a null result means
    // the setup succeeded.
    ASSERT_EQ(world.SetupScripts(), nullptr);
    ItemTypesDesk d;
    // Binds F1 to the compile action, so that the key handler finds it in the action table.
    const std::string table = "<table version=\"3\"><shortcut key=\"F1\" action=\"compilescript\"/></table>";
    ASSERT_EQ(GetActionTable().LoadBuffer(table.data(), table.size()), nullptr);
    // Set before the page opens, so the page reads it as stored text. The error is put on the
    // second line, after an indent, to check line and column separately.
    GetCustomItemRegistry().FindTypeByName("rope")->usescript = "Sleep(1);\n  nosuchthing(1);";
    CUIAdvExplorerDlg* e = ItemTypesDesk::Explorer();
    CUIAdvItemTypePage* page = ItemTypesDesk::Open(e, "citemtype3");
    ASSERT_NE(page, nullptr);
    // Rope has no target, so the script receives the owner alone.
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemSignature), "void, Obj owner");
    // Starts on another tab, so that the switch to the script tab can be seen.
    page->ShowPage(1);
    // 0x70 is the virtual key code of F1. The event is a release, which is what the handler reacts
    // to.
    page->OnKey(EV_KEYUP, 0x70, 0); // the shortcut shows the script page and compiles
    EXPECT_EQ(page->Page(), 3u);
    // The message comes without the source name and position that the compiler puts before it.
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemCompileResult), "No matching function with name nosuchthing");
    auto* script = page->GetControlAs<CUITextW>(kIdItemUseScript);
    EXPECT_EQ(page->Desktop()->GetFocus(), script);
    // Two blanks, eleven letters and "(1)" make 16 characters, so the cursor stands before the
    // semicolon, at column 17 counted from 1.
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemCursor), "2,17");
    // The script stays as typed.
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("rope")->usescript, "Sleep(1);\n  nosuchthing(1);");

    // Editing the script empties the result; the target Object changes the signature.
    ItemTypesDesk::Type(page, kIdItemUseScript, "Sleep(2);");
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemCompileResult), "");
    ItemTypesDesk::Click(page, kIdItemTargetObject);
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemSignature), "void, Obj owner, Obj target");
    // No time is advanced before the checks below: Compile writes the fields first, so the record
    // already holds the new script and target.
    ItemTypesDesk::Click(page, kIdItemCompile);
    EXPECT_EQ(ItemTypesDesk::Text(page, kIdItemCompileResult), "Compiled successfully");
    EXPECT_EQ(GetCustomItemRegistry().FindTypeByName("rope")->scripttarget, kItemTargetObject);
    // The action table is shared, so the binding must not remain for other tests.
    GetActionTable().Clear();

    // The tab shown last opens again.
    ItemTypesDesk::Open(e, "citemtype2");
    // Opening another type retired the first page, which left its tab number with the explorer.
    // This page is a new one and takes the tab from there.
    auto* again = ItemTypesDesk::Open(e, "citemtype3");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Page(), 3u);
}
