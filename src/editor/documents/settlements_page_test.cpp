/*
 * Drives the settlements page with the events its controls send and checks the outcome both in the
 * page and in the map. Each test builds a SettlementsDesk and adds settlements with Make; the page
 * tests then call Open, which selects the tree item to get the page, after the settlements exist
 * so that the first listing already holds them. Click, Type and Select act on the page, Text,
 * Toggle and Visible read its controls, and Gold and Food read the warehouses behind it.
 * CentringHooks takes the place of the editor's view, so a request to centre leaves a record to
 * count.
 */
#include "editor/documents/settlements_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/buildings/town_hall.h"
#include "game/map/map.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records where the editor would centre its view.
struct CentringHooks : IZREditorHooks {
    // Reports the origin for whatever object is asked about and answers true, so the caller has a
    // position to go on with; the object itself is kept for the test to compare.
    bool ObjectPosition(CZRMapObj* object, int32_t* x, int32_t* y, int32_t* height) override {
        centred.push_back(object);
        *x = *y = *height = 0;
        return true;
    }
    // A fixed view of 0 to 100 both ways, since the tests look at whether a scroll happens and not
    // at where it goes.
    bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) override {
        *l = *t = 0;
        *r = *b = 100;
        return true;
    }
    void ScrollViewTo(int32_t, int32_t, int32_t, int32_t) override { ++scrolls; }
    std::vector<CZRMapObj*> centred;
    int scrolls = 0;
};

// A map with real settlements under a dialog holding the "Settlements" item.
struct SettlementsDesk {
    // The order matters: the map needs its classes registered, the tree needs the dialog and the
    // root item, and the branch can only be hung below a root that is already in the tree.
    SettlementsDesk() {
        EXPECT_EQ(world.RegisterClasses(), nullptr);
        world.MakeMap(TRect{0, 0, 8191, 8191});
        world.StartScheduler();
        InstallGameMapServices();
        desk = std::make_unique<editor_test::EditorDesktop>();
        SetEditorHooks(&hooks);
        root = RegisterTreeItem(new CUIAdvBrowseable("root", "", "root", true));
        dialog = new CUIAdvPropertyDlg(desk->env.desktop, nullptr, 0);
        CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, root);
        dialog->SetBrowser(tree);
        BuildSettlementsBranch(tree, root);
    }
    // The dialog goes before its desktop, and both go before the settlements that the page reads.
    // The world itself is destroyed after this body, as a member.
    ~SettlementsDesk() {
        delete dialog;
        desk.reset();
        for (int32_t i = 0; i < world.map->GetSettlementCount(); ++i) world.map->DeleteSettlement(i);
        GetWorld().SetMapServices(nullptr);
    }
    // gold and food production decide the kind: 1 stronghold, 2 village, 3 outpost.
    CZRSettlement* Make(int32_t index, int32_t kind, const char* name, int32_t gold, int32_t food, int32_t population) {
        TSettlementInit init;
        init.player = 0;
        // The type given at creation does not settle the kind the page shows; that comes from the
        // production values set further down.
        init.type = kind == 1 ? 1 : kind == 2 ? 2 : 0;
        init.maxGold = 100000;
        init.maxFood = 100000;
        init.maxPopulation = 1000;
        init.holderCapacity = 2;
        init.population = population;
        init.gold = gold;
        init.food = food;
        init.name = name;
        auto* s = ZrCast<CZRSettlement>(world.map->GetOrCreateSettlement(index, init));
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        s->name = name;
        // A stronghold gets 10 gold and 5 food production, so gold must win over food; a village
        // gets 0 and 5, an outpost 0 and 0.
        s->goldproduction = kind == 1 ? 10 : 0;
        s->foodproduction = kind == 3 ? 0 : 5;
        return s;
    }
    // The item is found by its path name "resources", not by its label "Settlements". Selecting
    // its node runs the item's OnSelect before the page is asked for; the result is null when the
    // item is not in the tree.
    CUIAdvSettlementsPage* Open() {
        auto* item = ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(FindBrowseableByPath(tree, "resources")));
        if (!item) return nullptr;
        tree->SelectItem(item->Node());
        return ZrCast<CUIAdvSettlementsPage>(item->GetPage());
    }
    static void Click(CUIAdvSettlementsPage* page, uint32_t id) { page->SendEvent(page, BN_CLICK, id, 0); }
    // Sets the text and then sends the change notice itself. A missing control ends only this
    // helper, not the test that called it.
    static void Type(CUIAdvSettlementsPage* page, uint32_t id, const char* text) {
        auto* field = page->GetControlAs<CUITextW>(id);
        ASSERT_NE(field, nullptr) << id;
        field->SetText(text, 1);
        field->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    }
    // The row is a position in the current list, not a settlement index; the two differ as soon as
    // a filter leaves rows out.
    static void Select(CUIAdvSettlementsPage* page, int32_t row) {
        auto* list = page->GetControlAs<CUISList>(kIdSettlementsList);
        list->SelectSingle(row, 0, 1);
        list->SendEvent(page, LN_SELCHANGED, 0, 0);
    }
    // Gives an empty string for a missing control as well as for an empty text.
    static std::string Text(CUIAdvSettlementsPage* page, uint32_t id) {
        char buffer[256] = {};
        if (auto* t = page->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // Looks at the window's own style bit, not at its parents; a null window counts as hidden.
    static bool Visible(CWindow* w) { return w && (w->GetStyle() & WS_VISIBLE); }
    // Returns -1 for a missing button, which matches neither the pressed state 1 nor the released
    // state 0.
    static int Toggle(CUIAdvSettlementsPage* page, uint32_t id) {
        auto* b = page->GetControlAs<CUIButton>(id);
        return b ? b->ToggleState() : -1;
    }
    // Resource 0 is gold and resource 1 is food. The settlement must still have its warehouse.
    static int32_t Gold(CZRSettlement* s) { return s->GetWarehouse()->GetResource(0); }
    static int32_t Food(CZRSettlement* s) { return s->GetWarehouse()->GetResource(1); }

    zrtest::CTestWorld world;
    std::unique_ptr<editor_test::EditorDesktop> desk;
    CentringHooks hooks;
    CUIAdvBrowseable* root = nullptr;
    CUIAdvPropertyDlg* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

}  // namespace

TEST(SettlementsPage, KindsAndRowTexts) {
    SettlementsDesk d;
    struct Case {
        int32_t kind;
        const char* name;
        int32_t index;
        const char* row;
    } cases[] = {
        {1, "Rome", 0, "Rome\t100\t20\t\t7"},
        {2, "", 1, "Village 1\t100\t20\t\t7"},
        {3, "Pass", 2, "Pass\t100\t20"},  // outposts show no population
        {3, "", 3, "Outpost 3"},
    };
    for (const Case& c : cases) {
        CZRSettlement* s = d.Make(c.index, c.kind, c.name, 100, 20, 7);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SettlementKind(*s), c.kind) << c.index;
        const std::string row = SettlementRowText(*s, c.index);
        // Compares just the length of the expected text, so "Outpost 3" stands for a row that goes
        // on with its gold and food.
        EXPECT_EQ(row.substr(0, std::string(c.row).size()), c.row) << c.index;
    }
    EXPECT_STREQ(SettlementKindLabel(0), "Invalid settlement");
    EXPECT_STREQ(SettlementKindLabel(9), "Invalid settlement");
}

TEST(SettlementsPage, TheFilterListsSettlementsWithAStoreByKind) {
    SettlementsDesk d;
    d.Make(0, 1, "Hold", 500, 50, 40);
    d.Make(1, 2, "Farm", 0, 80, 20);
    d.Make(2, 3, "Watch", 0, 0, 5);
    // Index 4 leaves a gap at 3, so the listing has to pass over an index without a settlement as
    // well as one without a store.
    CZRSettlement* bare = d.Make(4, 1, "Ruin", 1, 1, 1);
    ASSERT_NE(bare, nullptr);
    delete bare->GetWarehouse();  // without a store it is never listed

    CUIAdvSettlementsPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Filter(), kSettlementsAll);
    EXPECT_EQ(page->RowSettlements(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(page->RowTexts()[0], "Hold\t500\t50\t\t40");
    EXPECT_EQ(page->RowTexts()[2], "Watch\t0\t0");
    EXPECT_EQ(d.Text(page, kIdSettlementGold), "");  // nothing selected
    EXPECT_TRUE(d.Visible(page->FindChild(kIdSettlementPopulation)));

    struct Case {
        uint32_t button;
        std::vector<int32_t> rows;
        bool population;
    } cases[] = {
        {kIdSettlementsStrongholds, {0}, true},
        {kIdSettlementsVillages, {1}, true},
        {kIdSettlementsOutposts, {2}, false},
        {kIdSettlementsAll, {0, 1, 2}, true},
    };
    // The round ends with "all", which brings back the three rows that the selections below rely
    // on.
    for (const Case& c : cases) {
        d.Click(page, c.button);
        // The button ids run one above the filter values: button 2, strongholds, gives filter 1.
        EXPECT_EQ(page->Filter(), static_cast<int32_t>(c.button - 1));
        EXPECT_EQ(page->RowSettlements(), c.rows) << c.button;
        for (uint32_t b = kIdSettlementsAll; b <= kIdSettlementsOutposts; ++b)
            EXPECT_EQ(d.Toggle(page, b), b == c.button ? 1 : 0) << c.button << " " << b;
        // Control 10 has no name in the header's list, yet it must appear and vanish together with
        // the two population controls.
        for (uint32_t id : {uint32_t{kIdSettlementPopulation}, uint32_t{kIdSettlementsPopulationAll}, uint32_t{10}})
            EXPECT_EQ(d.Visible(page->FindChild(id)), c.population) << c.button << " " << id;
    }

    // An outpost selected under "all" hides the population controls too.
    d.Select(page, 2);
    EXPECT_EQ(page->SelectedSettlement(), 2);
    EXPECT_FALSE(d.Visible(page->FindChild(kIdSettlementPopulation)));
    d.Select(page, 0);
    EXPECT_TRUE(d.Visible(page->FindChild(kIdSettlementPopulation)));
    EXPECT_EQ(d.Text(page, kIdSettlementGold), "500");
    EXPECT_EQ(d.Text(page, kIdSettlementFood), "50");
    EXPECT_EQ(d.Text(page, kIdSettlementPopulation), "40");
}

TEST(SettlementsPage, EditsGoToTheSelectedSettlementAndTheSelectionStays) {
    SettlementsDesk d;
    CZRSettlement* hold = d.Make(0, 1, "Hold", 500, 50, 40);
    CZRSettlement* farm = d.Make(1, 2, "Farm", 10, 80, 20);
    CZRSettlement* watch = d.Make(2, 3, "Watch", 3, 4, 5);
    CUIAdvSettlementsPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    d.Select(page, 1);
    // Cleared here so that the flag found set after the edit comes from the edit and not from the
    // setup.
    SetEditorModified(false);

    d.Type(page, kIdSettlementGold, "250");
    EXPECT_EQ(d.Gold(farm), 250);
    EXPECT_EQ(page->SelectedSettlement(), 1);
    EXPECT_EQ(page->RowTexts()[1], "Farm\t250\t80\t\t20");
    EXPECT_TRUE(IsEditorModified());
    d.Type(page, kIdSettlementPopulation, "many");  // not a number: 0
    EXPECT_EQ(farm->population, 0);
    // The three texts are written together, so a change to the population must leave the gold at
    // the 250 still standing in its own text.
    EXPECT_EQ(d.Gold(farm), 250);
    EXPECT_EQ(d.Gold(hold), 500);
    EXPECT_EQ(page->SelectedSettlement(), 1);

    // "For all" buttons write every listed settlement, and only those.
    d.Click(page, kIdSettlementsVillages);
    // The selection follows the settlement and not the row: the farm moves from row 1 to row 0
    // under the villages filter and back to row 1 here.
    d.Click(page, kIdSettlementsAll);
    EXPECT_EQ(page->SelectedSettlement(), 1);
    d.Click(page, kIdSettlementsStrongholds);
    EXPECT_EQ(page->SelectedSettlement(), -1);  // the village is no longer listed
    d.Type(page, kIdSettlementFood, "77");      // nothing selected: nothing written
    // The 77 typed with nothing selected is still in the text, and the button takes it from there.
    // With the strongholds filter on, it reaches the hold alone.
    d.Click(page, kIdSettlementsFoodAll);
    EXPECT_EQ(d.Food(hold), 77);
    EXPECT_EQ(d.Food(farm), 80);
    EXPECT_EQ(d.Food(watch), 4);
    d.Click(page, kIdSettlementsAll);
    d.Type(page, kIdSettlementPopulation, "");
    d.Click(page, kIdSettlementsPopulationAll);  // an empty text does nothing
    EXPECT_EQ(hold->population, 40);
    d.Type(page, kIdSettlementPopulation, "12");
    d.Click(page, kIdSettlementsPopulationAll);
    EXPECT_EQ(hold->population, 12);
    EXPECT_EQ(farm->population, 12);
    // The outpost is written too, although its row shows no population.
    EXPECT_EQ(watch->population, 12);
    // Several edits have been announced by now, but the section waits in the list just once.
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kSettlementsSection}));
}

TEST(SettlementsPage, SelectingASettlementWithATownHallCentresTheView) {
    SettlementsDesk d;
    CZRSettlement* hold = d.Make(0, 1, "Hold", 500, 50, 40);
    d.Make(1, 2, "Farm", 10, 80, 20);
    auto* hall = new CZRTownHall(nullptr, 1);
    hold->AddBuilding(hall);
    CUIAdvSettlementsPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    d.Select(page, 1);
    // The farm has no town hall, so selecting it must leave the view where it is.
    EXPECT_EQ(d.hooks.scrolls, 0);
    d.Select(page, 0);
    EXPECT_EQ(d.hooks.scrolls, 1);
    ASSERT_EQ(d.hooks.centred.size(), 1u);
    // The hook stores base pointers, so the hall is converted to the same type before the
    // comparison.
    EXPECT_EQ(d.hooks.centred[0], static_cast<CZRMapObj*>(hall));
}
