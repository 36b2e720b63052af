/*
 * Drives the object properties dialog by sending it the notifications its controls would send,
 * then checks the map objects, the settlement or the item lists behind it as well as what the
 * controls show. The fixture owns a world built from inline script classes and an editor desktop.
 * Tests spawn objects, open a dialog on their handles, edit through the Type, Click, Check and
 * Choose helpers, and read back through Text, Box, ComboChoice and Rows. Some results appear only
 * after Close, because the inventory is written when the dialog goes. Item types, the frame
 * cascade, the editor hooks and the notification links are shared by the whole process, so tests
 * that touch them put them back.
 */
#include "editor/documents/obj_props_dlg.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/inn.h"
#include "game/buildings/town_hall.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "game/objects/item_type.h"
#include "script/environment.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace obj_props_test {

// Pairs of a file path and that file's text. Later numbers come from here: maxhealth 80 makes 40
// health half, settlement_maxgold 1000 and settlement_maxfood 800 are the stock limits, and
// inventory_size 8 lets a Walker carry more items than the four boxes show. Chest is a script
// object that is neither unit, wagon nor building. Inn adds nothing to Hall, so the two differ by
// class id alone.
const char* const kClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Object.sc.xml", "<class id='Object' cpp_class='CZRScriptObj'><method sig='idle' zs='s/idle.zs'/></class>"},
    {"classes/Unit.sc.xml",
     "<class id='Unit' parent='Object' cpp_class='CZRUnit'><properties maxhealth='80' radius='12' inventory_size='8'/></class>"},
    {"classes/Walker.sc.xml",
     "<class id='Walker' parent='Unit' cpp_class='CZRUnit'><properties display_name='Walker'/></class>"},
    {"classes/Trader.sc.xml",
     "<class id='Trader' parent='Unit' cpp_class='CZRWagon'><properties display_name='Trader' max_load='500'/></class>"},
    {"classes/Building.sc.xml",
     "<class id='Building' parent='Object' cpp_class='CZRBuilding'><properties maxhealth='300' radius='40' inventory_size='4'/></class>"},
    {"classes/Hall.sc.xml",
     "<class id='Hall' parent='Building' cpp_class='CZRTownHall'><properties is_central_building='1'"
     " max_units='6' max_population='40' population='10' settlement_maxgold='1000' settlement_maxfood='800'/></class>"},
    {"classes/Inn.sc.xml", "<class id='Inn' parent='Hall' cpp_class='CZRTownHall'/>"},
    {"classes/Chest.sc.xml", "<class id='Chest' parent='Object' cpp_class='CZRItemHolder'><properties maxhealth='1' display_name='Chest'/></class>"},
};

// Gives the class table to the base, so the fixture can hold the world as a plain member built
// without arguments.
struct PropsWorld : editor_test::CGameClassWorld {
    PropsWorld() : CGameClassWorld(kClasses) {}
};

// The world is declared before the desktop, so members are destroyed with the desktop first and
// the objects outlive the windows that show them.
class ObjPropsTest : public ::testing::Test {
protected:
    // Item types and the cascade outlive a single test, so both start afresh here. The three types
    // are what the inventory choosers can offer; an item of another type, such as the relic used
    // further down, is unknown to them.
    void SetUp() override {
        ResetItemRegistries();
        for (const char* id : {"potion", "flare", "salve"}) GetStandardItemRegistry().AddType(id);
        desk = std::make_unique<editor_test::EditorDesktop>();
        ResetObjPropsCascade();
    }
    // The desktop goes while the item registries and the world still stand. A test may already
    // have reset it, as the inn test does; resetting an empty unique_ptr does nothing.
    void TearDown() override {
        desk.reset();
        ResetObjPropsCascade();
        ResetItemRegistries();
    }

    // T is the C++ type wanted back and has to suit the cpp_class of the script class named, for
    // instance CZRWagon for Trader.
    template <class T = CZRScriptObj> T* Spawn(const char* cls, int32_t x, int32_t y, int32_t player = 0) {
        return w.Spawn<T>(cls, TPoint{x, y}, player);
    }
    // Handle lists hold 16-bit values, so the object's handle is narrowed here once for all tests.
    static uint16_t H(const CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); }
    // The dialog of the frame made last.
    CObjPropsDlg* Open(const std::vector<uint16_t>& handles, int32_t page = 1) {
        // A null error covers three outcomes: a new frame, nothing to open, and an open dialog of
        // the same set brought forward. The frame count tells the first from the others, so a null
        // return here means that no frame was added. The list is in creation order, which makes
        // its last entry the new frame.
        const size_t before = ObjPropsFrames().size();
        EXPECT_EQ(ShowObjPropsDlg(handles, nullptr, page), nullptr);
        if (ObjPropsFrames().size() == before) return nullptr;
        return ObjPropsFrames().back()->Dialog();
    }
    // Creates settlement 0 and then lets the hall join it; the number has to be the same in both
    // calls. The hall's own script class goes into the init data. The settlement is looked up
    // through the hall's handle, so the result also shows that joining took effect.
    CZRSettlement* Settle(CZRBuilding* hall) {
        TSettlementInit init;
        init.player = 0;
        init.scriptClass = hall->GetScriptClass();
        EXPECT_NE(w.gameMap->GetOrCreateSettlement(0, init), nullptr);
        hall->JoinSettlement(0);
        return FindSettlement(hall->GetSettlementHandle());
    }

    // Replaces the whole text and then sends the change notification itself, so one call stands
    // for a finished entry and not for single key strokes. A missing control ends this helper
    // alone; the calling test carries on with a recorded failure.
    static void Type(CObjPropsDlg* d, uint32_t id, const char* text) {
        auto* field = d->GetControlAs<CUITextW>(id);
        ASSERT_NE(field, nullptr) << std::hex << id;
        field->SetText(text, 1);
        field->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    }
    // The dialog receives the click with just the control's id. No button is looked up or toggled,
    // so this works for a disabled button too, and a box state read afterwards was set by the
    // dialog.
    static void Click(CObjPropsDlg* d, uint32_t id) { d->SendEvent(d, BN_CLICK, id, 0); }
    // A three-state box clicked into the state.
    static void Check(CObjPropsDlg* d, uint32_t id, int state) {
        // The click event carries no state, so the box must hold its new state before the click is
        // sent.
        auto* b = d->GetControlAs<CUIButton>(id);
        ASSERT_NE(b, nullptr) << std::hex << id;
        b->SetToggleState(state, 1);
        Click(d, id);
    }
    static void Choose(CObjPropsDlg* d, uint32_t id, int32_t row) {
        // The same call serves combo boxes and lists. A combo's notification carries the row,
        // while a list's carries none, so the list's selection has to be in place before its event
        // goes out.
        if (auto* combo = d->GetControlAs<CUIComboBox>(id)) {
            combo->SetSelection(row, 0);
            combo->SendEvent(d, kPageComboSelected, row, 0);
            return;
        }
        auto* list = d->GetControlAs<CUISList>(id);
        ASSERT_NE(list, nullptr) << std::hex << id;
        list->SelectSingle(row, 0, 1);
        list->SendEvent(d, LN_SELCHANGED, 0, 0);
    }
    // An empty result means either an empty box or no such control, so a test that expects ""
    // needs other evidence that the control exists.
    static std::string Text(CObjPropsDlg* d, uint32_t id) {
        char buffer[600] = {};
        if (auto* t = d->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // Returns -1 for a missing box, which keeps absence apart from the three states 0, 1 and 2.
    static int Box(CObjPropsDlg* d, uint32_t id) {
        auto* b = d->GetControlAs<CUIButton>(id);
        return b ? b->ToggleState() : -1;
    }
    // A combo without a selection answers -1 itself, so a missing combo needs a different value,
    // here -99.
    static int32_t ComboChoice(CObjPropsDlg* d, uint32_t id) {
        auto* c = d->GetControlAs<CUIComboBox>(id);
        return c ? c->GetSelection() : -99;
    }
    // Reads a list directly, or the drop-down list of a combo with that id. A control that is not
    // there gives no rows.
    static std::vector<std::string> Rows(CObjPropsDlg* d, uint32_t id) {
        std::vector<std::string> out;
        CUISList* list = d->GetControlAs<CUISList>(id);
        if (!list)
            if (auto* c = d->GetControlAs<CUIComboBox>(id)) list = c->List();
        for (uint32_t i = 0; list && i < list->ItemCount(); ++i) out.emplace_back(list->Item(static_cast<int32_t>(i))->text);
        return out;
    }
    // Searches for the frame by its dialog, since the dialog to close need not be the newest.
    // Deleting the frame runs the closing work, and the flush finishes deletions that were put
    // off, so the objects can be checked right after. The dialog pointer is dead from then on.
    void Close(CObjPropsDlg* d) {
        CObjPropsParentDlg* frame = nullptr;
        for (CObjPropsParentDlg* f : ObjPropsFrames())
            if (f->Dialog() == d) frame = f;
        ASSERT_NE(frame, nullptr);
        delete frame;
        FlushDeferredDeletes();
    }

    PropsWorld w;
    std::unique_ptr<editor_test::EditorDesktop> desk;
};

}  // namespace obj_props_test

using namespace obj_props_test;

// The pair {1, 1, 2} and {1, 2, 2} has equal lengths and equal distinct handles, so a comparison
// by length and membership alone would fail here; repeats have to be counted.
TEST(ObjProps, SameHandleSetTable) {
    struct Case {
        std::vector<uint16_t> a, b;
        bool same;
    } cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {3, 1, 2}, true},
        {{1, 1, 2}, {1, 2, 1}, true},
        {{1, 1, 2}, {1, 2, 2}, false},  // the same handles, not the same number of times
        {{1, 2}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2}, false},
        {{5}, {6}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameHandleSet(c.a, c.b), c.same) << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
        // Swapped arguments must give the same answer, which catches a check that merely asks
        // whether one list is contained in the other.
        EXPECT_EQ(SameHandleSet(c.b, c.a), c.same);
    }
}

// The result tells whether anything was removed, not whether text remains: "   " becomes empty and
// answers true, while an empty text answers false. The UTF-8 row matters where char is signed:
// byte 0xC3 would read as -61, below 32, and be taken for a blank unless compared as unsigned.
TEST(ObjProps, TrimBlanksTable) {
    struct Case {
        std::string in;
        bool changed;
        std::string out;
    } cases[] = {
        {"", false, ""},
        {"Bob", false, "Bob"},
        {"Bob the  Builder", false, "Bob the  Builder"},  // inner blanks stay
        {"  Bob", true, "Bob"},
        {"Bob \t", true, "Bob"},
        {"\x01\x1f Bob \n", true, "Bob"},
        {"   ", true, ""},
        {"\xc3\xa9t\xc3\xa9 ", true, "\xc3\xa9t\xc3\xa9"},  // bytes above 127 are no blanks
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(TrimBlanks(&text), c.changed) << "[" << c.in << "]";
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
    // A null pointer is accepted and counts as nothing trimmed.
    EXPECT_FALSE(TrimBlanks(nullptr));
}

// Checks the section choice twice for each set of handles: by the function's answer, and by the
// pages the opened dialog really has.
TEST_F(ObjPropsTest, TheObjectsChooseTheLayout) {
    auto* unit = Spawn("Walker", 300, 400);
    auto* wagon = Spawn("Trader", 320, 400);
    auto* hall = Spawn("Hall", 800, 800);
    auto* chest = Spawn("Chest", 500, 500);
    struct Case {
        std::vector<uint16_t> handles;
        const char* section;
        // The pages whose tab button the section contains. Pages left out of this list are checked
        // to be absent, not merely ignored.
        std::vector<int32_t> pages;
    } cases[] = {
        {{H(unit)}, kObjPropsUnitSection, {1, 2, 4, 5, 6, 7}},
        {{H(wagon)}, kObjPropsWagonSection, {1, 2, 4, 5, 6, 7}},
        {{H(hall)}, kObjPropsBuildingSection, {1, 2, 3, 4}},
        {{H(chest)}, nullptr, {}},                       // one item holder opens nothing
        {{H(unit), H(chest)}, kObjPropsMultipleSection, {1, 2, 4, 7}},  // every script object counts
        {{0xFFF0, H(unit)}, kObjPropsUnitSection, {1, 2, 4, 5, 6, 7}},  // a handle of nothing is dropped
        {{0xFFF0}, nullptr, {}},
    };
    for (const Case& c : cases) {
        const std::string what = c.section ? c.section : "nothing";
        EXPECT_STREQ(ObjPropsSectionFor(c.handles), c.section) << what;
        CObjPropsDlg* d = Open(c.handles);
        // Without a section there is no dialog to inspect, so the row ends once it is known that
        // no frame was made.
        if (!c.section) {
            EXPECT_EQ(d, nullptr) << what;
            continue;
        }
        ASSERT_NE(d, nullptr) << what;
        for (int32_t p = 1; p <= kObjPropsPages; ++p)
            EXPECT_EQ(d->HasPage(p), std::find(c.pages.begin(), c.pages.end(), p) != c.pages.end()) << what << " " << p;
        // Closing inside the loop is needed: the row with 0xFFF0 and the unit comes down to the
        // unit alone, and a dialog still open from the first row would be brought forward instead
        // of a new one made.
        Close(d);
    }
    EXPECT_TRUE(ObjPropsFrames().empty());

    // The several-objects layout lists both objects, the single one names its object.
    CObjPropsDlg* both = Open({H(unit), H(chest)});
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Rows(both, kIdOpObjects), (std::vector<std::string>{"Walker at (300, 400)", "Chest at (500, 500)"}));
    // The row table must run parallel to the list, since the dialog finds the object of a row by
    // its index here.
    EXPECT_EQ(both->ObjectRows(), (std::vector<uint16_t>{H(unit), H(chest)}));
    CObjPropsDlg* one = Open({H(wagon)});
    ASSERT_NE(one, nullptr);
    // In a single-object layout the same control id belongs to a text box and not to a list, so it
    // is read with Text.
    EXPECT_EQ(Text(one, kIdOpObjects), "Trader at (320, 400)");
}

// Covers the placing of new frames, the reuse of an open frame for a known set, and the hiding,
// showing and closing of all frames together.
TEST_F(ObjPropsTest, FramesCascadeAndTheSameSetComesForward) {
    std::vector<CZRScriptObj*> units;
    for (int i = 0; i < 9; ++i) units.push_back(Spawn("Walker", 100 + 40 * i, 300));
    std::vector<int32_t> lefts;
    for (CZRScriptObj* u : units) {
        ASSERT_NE(Open({H(u)}), nullptr);
        lefts.push_back(ObjPropsFrames().back()->Rect().left);
        // Frames start at (10, 80) and move by the same step both ways, so top minus left stays 80
        // - 10 = 70.
        EXPECT_EQ(ObjPropsFrames().back()->Rect().top - ObjPropsFrames().back()->Rect().left, 70);
    }
    // Eight frames take 10 + 20 * i for i from 0 to 7, which ends at 150; the ninth starts again
    // at 10.
    EXPECT_EQ(lefts, (std::vector<int32_t>{10, 30, 50, 70, 90, 110, 130, 150, 10}));

    // Three objects, then the same three in another order: the first frame comes forward.
    CloseAllAdvExplorers();
    EXPECT_TRUE(ObjPropsFrames().empty());
    ResetObjPropsCascade();
    CObjPropsDlg* first = Open({H(units[0]), H(units[1]), H(units[2])});
    ASSERT_NE(first, nullptr);
    CObjPropsParentDlg* frame = ObjPropsFrames().back();
    ASSERT_NE(Open({H(units[5])}), nullptr);
    // The desktop's first child is the frontmost window. Another frame has to cover the first one
    // here, or the later check that it came forward would prove nothing.
    EXPECT_NE(desk->env.desktop->FirstChild(), frame);
    const size_t frames = ObjPropsFrames().size();
    EXPECT_EQ(Open({H(units[2]), H(units[0]), H(units[1])}), nullptr);
    EXPECT_EQ(ObjPropsFrames().size(), frames);
    EXPECT_EQ(desk->env.desktop->FirstChild(), frame);
    // Two frames were placed since the reset, 2 * 20 = 40; a third step would give 60.
    EXPECT_EQ(ObjPropsCascadeOffset(), 40);  // nothing was placed for the known set

    // Two of the three is another set.
    ASSERT_NE(Open({H(units[0]), H(units[1])}), nullptr);
    EXPECT_EQ(ObjPropsFrames().size(), frames + 1);

    // The editor's window toggle hides and shows them with the explorers.
    auto shown = [] {
        // Counts frames by their visible style, since hidden frames remain in the frame list.
        int n = 0;
        for (CObjPropsParentDlg* f : ObjPropsFrames()) n += (f->GetStyle() & WS_VISIBLE) ? 1 : 0;
        return n;
    };
    HideAllObjPropsWindows();
    EXPECT_EQ(shown(), 0);
    ShowAllAdvExplorers();
    EXPECT_EQ(shown(), static_cast<int>(frames + 1));
    DeleteAllObjPropsWindows();
    EXPECT_TRUE(ObjPropsFrames().empty());
    // The dialogs must leave the list of open pages along with their frames, as that list is
    // separate from the frame list.
    EXPECT_TRUE(OpenPropertyPages().empty());

    // The end of the edit closes them all.
    ASSERT_NE(Open({H(units[0])}), nullptr);
    CloseAllAdvExplorers();
    EXPECT_TRUE(ObjPropsFrames().empty());
}

namespace obj_props_test {
// Records where the view is scrolled to; the view shows (0, 0) to (100, 100).
struct ObjPropsViewHooks : IZREditorHooks {
    bool ObjectPosition(CZRMapObj* object, int32_t* x, int32_t* y, int32_t* height) override {
        *x = object->x;
        *y = object->y;
        *height = 0;
        return true;
    }
    // A fixed view, so whether an object counts as shown depends on its position alone.
    bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) override {
        *l = *t = 0;
        *r = *b = 100;
        return true;
    }
    // Records the request without moving the view; later choices are still judged against (0, 0)
    // to (100, 100).
    void ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b) override { scrolls.push_back({l, t, r, b}); }
    std::vector<std::vector<int32_t>> scrolls;
};
}  // namespace obj_props_test

TEST_F(ObjPropsTest, TheListedObjectsGoToTheSelection) {
    ObjPropsViewHooks hooks;
    SetEditorHooks(&hooks);
    auto* a = Spawn("Walker", 40, 40);
    auto* b = Spawn("Walker", 1000, 1200);
    // The tool is created as a child of this window, which stands in for the map view.
    auto* view = new window_test::RecordingWindow(desk->env.desktop, TRect16{0, 0, 639, 479}, 0);
    auto* tool = new CZRDefaultToolWnd(view);
    SetCurrentTool(nullptr, tool);
    CObjPropsDlg* d = Open({H(a), H(b)});
    ASSERT_NE(d, nullptr);

    // A row chosen: the object joins the selection; the view stays when it shows the object.
    Choose(d, kIdOpObjects, 0);
    auto selection = [&] {
        const auto& h = tool->Selection().Handles();
        return std::vector<uint16_t>(h.begin(), h.end());
    };
    EXPECT_EQ(selection(), (std::vector<uint16_t>{H(a)}));
    // The object at (40, 40) has view height (40 * 181) >> 8 = 28, well inside the view, so no
    // scroll is asked for.
    EXPECT_TRUE(hooks.scrolls.empty());
    Choose(d, kIdOpObjects, 1);
    // Choosing a second row adds to the selection and does not replace it.
    EXPECT_EQ(selection(), (std::vector<uint16_t>{H(a), H(b)}));
    ASSERT_EQ(hooks.scrolls.size(), 1u);
    // The left edge is brought to a multiple of 4. That can move the centre by a few pixels, which
    // is why x is compared with a tolerance of 3 while y, (1200 * 181) >> 8 = 848, must match
    // exactly.
    EXPECT_EQ(hooks.scrolls[0][0] % 4, 0);
    EXPECT_NEAR((hooks.scrolls[0][0] + hooks.scrolls[0][2]) / 2, 1000, 3);
    EXPECT_EQ((hooks.scrolls[0][1] + hooks.scrolls[0][3]) / 2, (1200 * 181) >> 8);

    // "Select and show": the middle of both objects' view points.
    hooks.scrolls.clear();
    Click(d, kIdOpSelectListed);
    ASSERT_EQ(hooks.scrolls.size(), 1u);
    // Both heights are converted to view height before the middle is taken: (28 + 848) / 2 = 438.
    const int32_t cy = (((40 * 181) >> 8) + ((1200 * 181) >> 8)) / 2;
    EXPECT_EQ((hooks.scrolls[0][1] + hooks.scrolls[0][3]) / 2, cy);

    // The tool state lets go of the tool before the view above it is deleted. The hooks object is
    // a local of this test, so the global pointer to it must be cleared before the test returns.
    ResetToolState();
    delete view;
    SetEditorHooks(nullptr);
}

// Two dialogs share objects: one on a and b, which agree, and one on a, b and c, which do not.
// Both stay open, so an edit made in the second must also show in the first.
TEST_F(ObjPropsTest, MergedValuesAndThreeStateBoxes) {
    auto* a = Spawn("Walker", 300, 300, 1);
    auto* b = Spawn("Walker", 340, 300, 1);
    auto* c = Spawn("Walker", 380, 300, 2);
    a->SetMapFlags(kMapObjTemplate);
    b->SetMapFlags(kMapObjTemplate);
    ZrCast<CZRUnit>(a)->SetUnitFlags(0x20000, true);
    ZrCast<CZRUnit>(b)->SetUnitFlags(0x20000, true);
    ZrCast<CZRUnit>(c)->SetUnitFlags(0x20000, true);

    CObjPropsDlg* same = Open({H(a), H(b)});
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(ComboChoice(same, kIdOpPlayer), 1);
    EXPECT_EQ(Box(same, kIdOpTemplate), kBoxSet);
    EXPECT_EQ(Box(same, kIdOpInvulnerable), kBoxClear);
    EXPECT_EQ(Box(same, kIdOpUnitFlag20000), kBoxClear);  // shown inverted
    // Health is shown as a percentage: the Walkers' maximum is 80, yet full health reads 100.
    EXPECT_EQ(Text(same, kIdOpUnitHealth), "100");

    // 40 of 80 is 50 percent, against 100 for the other two. It is set before the second dialog
    // opens, so that its first fill finds differing values.
    c->SetHealth(40);
    CObjPropsDlg* mixed = Open({H(a), H(b), H(c)});
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(ComboChoice(mixed, kIdOpPlayer), -1);  // two players: no selection
    EXPECT_EQ(Box(mixed, kIdOpTemplate), kBoxMixed);
    EXPECT_EQ(Box(mixed, kIdOpParty), kBoxClear);
    EXPECT_EQ(Text(mixed, kIdOpUnitHealth), "");  // the objects differ

    // A click on the mixed box sets the flag on every object and in their grid cells.
    Check(mixed, kIdOpTemplate, 1);
    for (CZRScriptObj* o : {a, b, c}) {
        EXPECT_TRUE(o->dwFlags & kMapObjTemplate);
        // The grid cell keeps a copy of the flag, so setting the object's own flags is not enough.
        // The null check makes an object without a cell a test failure and not a crash.
        EXPECT_TRUE(o->Cell && (o->Cell->flags & kMapObjTemplate));
    }
    Check(mixed, kIdOpTemplate, 0);
    for (CZRScriptObj* o : {a, b, c}) EXPECT_FALSE(o->dwFlags & kMapObjTemplate);
    // The inverted box: checked clears the unit flag.
    Check(mixed, kIdOpUnitFlag20000, 1);
    for (CZRScriptObj* o : {a, b, c}) EXPECT_FALSE(ZrCast<CZRUnit>(o)->TestUnitFlags(0x20000));
    // The edit reached the other dialog, which shows the common value now.
    EXPECT_EQ(Box(same, kIdOpUnitFlag20000), kBoxSet);
    EXPECT_EQ(Box(same, kIdOpTemplate), kBoxClear);

    // A player for all.
    Choose(mixed, kIdOpPlayer, 3);
    for (CZRScriptObj* o : {a, b, c}) EXPECT_EQ(o->GetPlayer(), 3);
    EXPECT_EQ(ComboChoice(same, kIdOpPlayer), 3);
    EXPECT_TRUE(IsEditorModified());
}

// Typed numbers outside a field's range are stored as the nearest limit and not refused.
TEST_F(ObjPropsTest, HealthLevelAndWagonEditsAreHeldInRange) {
    auto* unit = Spawn<CZRUnit>("Walker", 300, 300);
    CObjPropsDlg* d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    Type(d, kIdOpHealth, "50");
    // The entry is a percentage, so 50 of a maximum of 80 gives 40 health.
    EXPECT_EQ(unit->GetHealth(), unit->maxhealth / 2);
    EXPECT_TRUE(IsEditorModified());

    struct LevelCase {
        const char* typed;
        int32_t level;
    } levels[] = {{"7", 7}, {"0", 1}, {"-3", 1}, {"5000", 1000}, {"99999999999", 1000}};
    // The last entry does not fit in 32 bits and must end at the upper limit, not wrap to some
    // other number. A unit stores experience and not a level, so the expected value is converted
    // with ExperienceForLevel.
    for (const LevelCase& c : levels) {
        Type(d, kIdOpLevel, c.typed);
        EXPECT_EQ(unit->GetExperience(), ExperienceForLevel(c.level)) << c.typed;
    }

    auto* wagon = Spawn<CZRWagon>("Trader", 400, 300);
    wagon->SetAmount(100);
    CObjPropsDlg* wd = Open({H(wagon)});
    ASSERT_NE(wd, nullptr);
    EXPECT_EQ(Text(wd, kIdOpWagonAmount), "100");
    EXPECT_EQ(Box(wd, kIdOpCargoGold), 1);
    EXPECT_EQ(Box(wd, kIdOpCargoFood), 0);
    struct AmountCase {
        const char* typed;
        int32_t amount;
    } amounts[] = {{"250", 250}, {"20000", 10000}, {"-5", 0}};
    // The modified mark is cleared before each entry, so one edit cannot vouch for the next. The
    // 10000 limit is the dialog's own and lies above the Trader's max_load of 500. The entry -5
    // comes last and leaves the wagon empty for the check that follows.
    for (const AmountCase& c : amounts) {
        SetEditorModified(false);
        Type(wd, kIdOpWagonAmount, c.typed);
        EXPECT_EQ(wagon->GetAmount(), c.amount) << c.typed;
        EXPECT_TRUE(IsEditorModified()) << c.typed;  // a wagon edit is an edit of the map
    }
    EXPECT_EQ(GetHandleObject(H(wagon)), wagon);  // an emptied wagon stays in the editor
    SetEditorModified(false);
    Click(wd, kIdOpCargoFood);
    // Cargo type 1 is food, and the two boxes exclude each other. Click did not touch either box,
    // so the states read below come from the dialog refreshing itself.
    EXPECT_EQ(wagon->GetType(), 1);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(Box(wd, kIdOpCargoFood), 1);
    EXPECT_EQ(Box(wd, kIdOpCargoGold), 0);
}

// Gold and food are limited by the warehouse of this settlement, population and its maximum by
// fixed bounds.
TEST_F(ObjPropsTest, SettlementValuesAreClamped) {
    auto* hall = Spawn<CZRBuilding>("Hall", 800, 800);
    CZRSettlement* s = Settle(hall);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetWarehouse(), nullptr);
    ASSERT_EQ(s->GetWarehouse()->GetMaxResource(0), 1000);
    // A maximum above 0 is needed before the dialog opens, as 0 marks a settlement without
    // population and hides those controls.
    s->maxpop = 40;
    s->name = "Rivertown";
    CObjPropsDlg* d = Open({H(hall)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Text(d, kIdOpSettlementName), "Rivertown");
    EXPECT_EQ(Text(d, kIdOpMaxPopulation), "40");
    // A building's object flags show as they are; its unit-only boxes are not there.
    EXPECT_EQ(Box(d, kIdOpTemplate), kBoxClear);
    EXPECT_EQ(Box(d, kIdOpUnitFlag40000), -1);
    Check(d, kIdOpInvulnerable, 1);
    EXPECT_TRUE(hall->dwFlags & kMapObjInvulnerable);

    // The rows are applied in order to one settlement, so the maximum stands at 55 before the
    // population is edited. A typed maximum of 0 is stored as 1, which means typing cannot turn
    // the settlement into one without population. Food 900 stops at 800, the limit given by the
    // Hall class.
    struct Case {
        uint32_t id;
        const char* typed;
        int32_t stored;
    } cases[] = {
        {kIdOpMaxPopulation, "0", 1},      {kIdOpMaxPopulation, "20000", 10000}, {kIdOpMaxPopulation, "55", 55},
        {kIdOpPopulation, "-4", 1},        {kIdOpPopulation, "12", 12},
        {kIdOpGold, "5000", 1000},         {kIdOpGold, "-1", 0},                  {kIdOpGold, "640", 640},
        {kIdOpFood, "900", 800},           {kIdOpFood, "33", 33},
    };
    for (const Case& c : cases) {
        Type(d, c.id, c.typed);
        const int32_t stored = c.id == kIdOpMaxPopulation ? s->maxpop
                               : c.id == kIdOpPopulation  ? s->population
                               : c.id == kIdOpGold        ? s->GetWarehouse()->GetResource(0)
                                                          : s->GetWarehouse()->GetResource(1);
        EXPECT_EQ(stored, c.stored) << std::hex << c.id << " " << c.typed;
    }
    Choose(d, kIdOpSettlementPlayer, 2);
    EXPECT_EQ(s->GetPlayer(), 2);

    // A settlement without population shows no population controls.
    s->maxpop = 0;
    // The maximum was written straight into the settlement, so the dialog learns of it through
    // this announcement.
    NotifyAllPages("Settlements");
    // Page 3 must be in front, because controls of a hidden page are not visible either and the
    // checks would pass for the wrong reason. The visible gold box confirms that the page is
    // showing.
    d->ShowPage(3);
    auto visible = [&](uint32_t id) { CWindow* w = d->FindChild(id); return w && (w->GetStyle() & WS_VISIBLE); };
    EXPECT_FALSE(visible(kIdOpPopulation));
    EXPECT_FALSE(visible(kIdOpMaxPopulation));
    EXPECT_TRUE(visible(kIdOpGold));
    // They come back with a population, on their page only.
    s->maxpop = 30;
    d->ShowPage(1);
    NotifyAllPages("Settlements");
    // The refresh came while page 1 was in front; bringing the controls back must not draw them
    // over another page.
    EXPECT_FALSE(visible(kIdOpPopulation));
    d->ShowPage(3);
    EXPECT_TRUE(visible(kIdOpPopulation));
    EXPECT_EQ(Text(d, kIdOpMaxPopulation), "30");
}

// Typing applies the text as it stands, blanks included. Trimming waits for the end of the edit or
// the closing of the dialog, so blanks can still be typed between words.
TEST_F(ObjPropsTest, NamesAreTrimmedWhenTheBoxLosesTheFocus) {
    auto* unit = Spawn<CZRUnit>("Walker", 300, 300);
    auto* hall = Spawn<CZRBuilding>("Hall", 800, 800);
    CZRSettlement* s = Settle(hall);
    ASSERT_NE(s, nullptr);

    CObjPropsDlg* d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    Type(d, kIdOpName, "  Bob ");
    EXPECT_EQ(unit->GetName(), "  Bob ");  // applied as typed
    auto* box = d->GetControlAs<CUITextW>(kIdOpName);
    box->SendEvent(d, kTextEditEnded, 0, 0);
    EXPECT_EQ(Text(d, kIdOpName), "Bob");
    EXPECT_EQ(unit->GetName(), "Bob");

    // The focus leaving a name that needs no trimming changes nothing.
    SetEditorModified(false);
    box->SendEvent(d, kTextEditEnded, 0, 0);
    // A commit that has nothing to trim must not write, or merely leaving the box would mark the
    // map as changed.
    EXPECT_FALSE(IsEditorModified());

    Type(d, kIdOpDisplayName, "Bob the Brave");
    EXPECT_EQ(unit->GetUserName(), "Bob the Brave");

    CObjPropsDlg* hd = Open({H(hall)});
    ASSERT_NE(hd, nullptr);
    Type(hd, kIdOpSettlementName, " Ford ");
    EXPECT_EQ(s->name, " Ford ");
    // The notification passed on from a child has a code of its own and must lead to the same
    // trimming as the direct one.
    hd->GetControlAs<CUITextW>(kIdOpSettlementName)->SendEvent(hd, kTextEditEndedFromChild, 0, 0);
    EXPECT_EQ(s->name, "Ford");
    // A name left with blanks is trimmed when the dialog closes too.
    Type(hd, kIdOpName, "Hall ");
    // The dialog is gone after this, so the trimmed name can be checked on the building alone.
    Close(hd);
    EXPECT_EQ(hall->GetName(), "Hall");
}

// Items are compared by pointer: finding the same object proves that a slot was left alone, where
// an equal type name could also come from an item made anew.
TEST_F(ObjPropsTest, ClosingKeepsTheItemsTheBoxesDidNotChange) {
    auto* unit = Spawn<CZRUnit>("Walker", 300, 300);
    std::vector<CZRItem*> items;
    // Five items are one more than the boxes show, so the last can survive only if closing leaves
    // slots past the fourth untouched.
    for (const char* type : {"potion", "flare", "salve", "potion", "flare"}) {
        items.push_back(CreateItemByType(type));
        ASSERT_NE(items.back(), nullptr);
        ASSERT_TRUE(unit->AddItem(items.back()));
    }
    auto kept = [&](size_t n) {
        ASSERT_EQ(unit->GetItemCount(), static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(unit->GetItem(static_cast<int32_t>(i)), items[i]) << i;
    };
    // Cleared after the set-up, so the mark checked below speaks for opening and closing alone.
    SetEditorModified(false);

    // Untouched: every item stays the same object, the fifth too.
    CObjPropsDlg* d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Rows(d, kIdOpItems).size(), 5u);
    EXPECT_EQ(Rows(d, kIdOpItems)[0], "potion  in Walker at (300, 300)");
    Close(d);
    kept(5);
    EXPECT_FALSE(IsEditorModified());

    // An item of a type the chooser does not list stays through a change of another slot.
    // (a placeholder of a type that is gone)
    auto* relic = new CZRItem(std::string("relic"));
    ASSERT_TRUE(unit->SetItemAt(2, relic));  // the salve goes
    // The expected list follows the replacement, because the salve pointer it held no longer
    // belongs to the unit.
    items[2] = relic;
    d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    // Only the second box is changed: to a salve.
    auto* second = d->GetControlAs<CUIComboBox>(kIdOpInventory + 1);
    ASSERT_NE(second, nullptr);
    // The row is found by its text, so the test does not depend on the order in which the chooser
    // lists the types.
    const std::vector<std::string> rows = Rows(d, kIdOpInventory + 1);
    const auto salve = std::find(rows.begin(), rows.end(), "salve");
    ASSERT_NE(salve, rows.end());
    Choose(d, kIdOpInventory + 1, static_cast<int32_t>(salve - rows.begin()));
    Close(d);
    ASSERT_EQ(unit->GetItemCount(), 5);
    EXPECT_EQ(unit->GetItem(0), items[0]);
    // This slot holds a new object of the chosen type, so it is checked by type name, while its
    // neighbours are still checked by pointer.
    EXPECT_EQ(unit->GetItem(1)->GetTypeName(), "salve");
    EXPECT_EQ(unit->GetItem(2), relic);
    EXPECT_EQ(unit->GetItem(3), items[3]);
    EXPECT_EQ(unit->GetItem(4), items[4]);
    EXPECT_TRUE(IsEditorModified());

    // "<None>" in the first box takes that item away; the rest move up unchanged.
    d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    // Taken before the removal, since this item was created by the previous close and is not in
    // the list of original items. Afterwards the old slots 1 to 4 are found at 0 to 3.
    CZRItem* second_item = unit->GetItem(1);
    Choose(d, kIdOpInventory, 0);
    Close(d);
    ASSERT_EQ(unit->GetItemCount(), 4);
    EXPECT_EQ(unit->GetItem(0), second_item);
    EXPECT_EQ(unit->GetItem(1), relic);
    EXPECT_EQ(unit->GetItem(2), items[3]);
    EXPECT_EQ(unit->GetItem(3), items[4]);
}

TEST_F(ObjPropsTest, AnEmptySlotChosenAddsAnItemAndABuildingKeepsItsItems) {
    auto* unit = Spawn<CZRUnit>("Walker", 300, 300);
    CObjPropsDlg* d = Open({H(unit)});
    ASSERT_NE(d, nullptr);
    const std::vector<std::string> rows = Rows(d, kIdOpInventory + 2);
    // Row 0 is the empty choice, so at least one real type must follow for row 1 to exist.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "<None>");
    Choose(d, kIdOpInventory + 2, 1);
    Close(d);
    // The third box was used on an empty unit, yet the item is found at slot 0: items are kept
    // without gaps.
    ASSERT_EQ(unit->GetItemCount(), 1);
    EXPECT_EQ(unit->GetItem(0)->GetTypeName(), rows[1]);

    auto* hall = Spawn<CZRBuilding>("Hall", 800, 800);
    CZRItem* item = CreateItemByType("potion");
    ASSERT_TRUE(hall->AddItem(item));
    CObjPropsDlg* hd = Open({H(hall)});
    ASSERT_NE(hd, nullptr);
    // The building layout has no inventory page. Closing must not take the missing boxes for
    // emptied ones, or the potion would be lost.
    EXPECT_FALSE(hd->HasPage(6));
    Close(hd);
    ASSERT_EQ(hall->GetItemCount(), 1);
    EXPECT_EQ(hall->GetItem(0), item);
}

// Groups are chosen by the text in the combo's edit part, so a name can be picked from the list or
// typed freely.
TEST_F(ObjPropsTest, GroupsAreJoinedAndLeftByName) {
    auto* a = Spawn("Walker", 300, 300);
    auto* b = Spawn("Walker", 340, 300);
    CZRGroupQuery* guards = CreateNamedGroup("guards");
    ASSERT_NE(guards, nullptr);
    guards->AddObj(a);

    CObjPropsDlg* d = Open({H(a), H(b)});
    ASSERT_NE(d, nullptr);
    // The 2 cannot be the group's size, as guards has a single member here; it is the number of
    // objects in the dialog, and one of them is in the group.
    EXPECT_EQ(Rows(d, kIdOpGroups), (std::vector<std::string>{"guards (1 / 2)"}));
    EXPECT_EQ(Rows(d, kIdOpGroupName), (std::vector<std::string>{"guards"}));

    // Choosing the row picks the group in the box; the add button puts both in it.
    Choose(d, kIdOpGroups, 0);
    EXPECT_EQ(ComboChoice(d, kIdOpGroupName), 0);
    Click(d, kIdOpGroupAdd);
    EXPECT_TRUE(guards->ContainsObj(b));
    EXPECT_EQ(Rows(d, kIdOpGroups), (std::vector<std::string>{"guards (2 / 2)"}));

    // A new name makes the group; an empty name does nothing; an unknown name removes nothing.
    auto* edit = d->GetControlAs<CUIComboBox>(kIdOpGroupName)->Edit();
    edit->SetText("scouts", 0);
    Click(d, kIdOpGroupAdd);
    CZRGroupQuery* scouts = GetGroupRegistry().FindGroup("scouts");
    ASSERT_NE(scouts, nullptr);
    EXPECT_TRUE(scouts->ContainsObj(a) && scouts->ContainsObj(b));
    // Counted after scouts was made, so the later comparison shows that neither the empty name nor
    // the unknown one created a group.
    const size_t groups = GetGroupRegistry().GetCount();
    edit->SetText("", 0);
    Click(d, kIdOpGroupAdd);
    edit->SetText("nobody", 0);
    Click(d, kIdOpGroupRemove);
    EXPECT_EQ(GetGroupRegistry().GetCount(), groups);
    edit->SetText("guards", 0);
    Click(d, kIdOpGroupRemove);
    EXPECT_FALSE(guards->ContainsObj(a) || guards->ContainsObj(b));
    // With both objects out of it, guards leaves the list, which shows groups that hold at least
    // one of the dialog's objects.
    EXPECT_EQ(Rows(d, kIdOpGroups), (std::vector<std::string>{"scouts (2 / 2)"}));
}

// Goes through the installed links and not through ShowObjPropsDlg directly, to check that both
// callers reach the dialog and that a requested page is passed along.
TEST_F(ObjPropsTest, TheSelectionToolAndTheExplorersOpenTheDialog) {
    auto* unit = Spawn("Walker", 300, 300);
    InstallObjPropsDlg();
    ASSERT_NE(SelectToolLinks().showObjectProperties, nullptr);
    SelectToolLinks().showObjectProperties({H(unit)});
    ASSERT_EQ(ObjPropsFrames().size(), 1u);
    // From an explorer, at a page.
    auto* other = Spawn("Walker", 340, 300);
    ShowObjectPropertiesOf({H(other)}, 4);
    ASSERT_EQ(ObjPropsFrames().size(), 2u);
    EXPECT_EQ(ObjPropsFrames().back()->Dialog()->Page(), 4u);
    // The frame's Close button closes frame and dialog.
    CObjPropsParentDlg* frame = ObjPropsFrames().front();
    EXPECT_NE(frame->FindChild(0x10080), nullptr);
    frame->Close(0);
    // The count is reliable only after deletions put off by Close have been carried out.
    FlushDeferredDeletes();
    EXPECT_EQ(ObjPropsFrames().size(), 1u);
    // The links are global and would otherwise stay in place for tests that run later.
    ExplorerNotifications().showObjectProperties = nullptr;
    SelectToolLinks().showObjectProperties = nullptr;
}

// An inn's names are kept twice, on the building and in an inn record. The environment is created
// before anything is spawned, and the desktop is reset before it is deleted, so the dialogs close
// while it still exists.
TEST_F(ObjPropsTest, AnInnsNamesGoToItsRecord) {
    CreateEnvironment();
    auto* plain = Spawn<CZRBuilding>("Hall", 400, 800);
    auto* inn = Spawn<CZRTownHall>("Inn", 800, 800);
    auto shown = [](CObjPropsDlg* d) {
        CWindow* b = d->FindChild(kIdOpInn);
        return b && (b->GetStyle() & WS_VISIBLE);
    };
    auto enabled = [](CObjPropsDlg* d) {
        CWindow* b = d->FindChild(kIdOpInn);
        return b && !(b->GetStyle() & WS_DISABLED);
    };
    CObjPropsDlg* pd = Open({H(plain)});
    ASSERT_NE(pd, nullptr);
    EXPECT_FALSE(shown(pd));
    CObjPropsDlg* d = Open({H(inn)});
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(shown(d));
    EXPECT_FALSE(enabled(d));  // no name yet
    // Opening the dialog must not create a record; the path stays empty until a name is typed.
    EXPECT_EQ(GetInnPathOfBuilding(inn), "");

    Type(d, kIdOpName, "north_inn");
    const std::string path = GetInnPathOfBuilding(inn);
    ASSERT_NE(path, "");
    EXPECT_EQ(GetInnName(path), "north_inn");
    EXPECT_EQ(inn->GetName(), "north_inn");
    EXPECT_TRUE(enabled(d));
    Type(d, kIdOpDisplayName, "The North Inn");
    EXPECT_EQ(GetInnDisplayName(path), "The North Inn");
    EXPECT_EQ(inn->GetUserName(), "The North Inn");
    Type(d, kIdOpDisplayName, "");
    // Emptying the display name disables the button although the building's name is still set.
    EXPECT_FALSE(enabled(d));

    // The button opens the inn's positions.
    static CZRBuilding* opened = nullptr;
    opened = nullptr;
    // The lambda captures nothing and reaches its result through a static variable, which is
    // cleared first because it keeps its value between runs in one process. The click below goes
    // straight to the dialog, so the button being disabled at this point does not stop it.
    ExplorerNotifications().openInnPositions = [](CZRBuilding* b) { opened = b; };
    Click(d, kIdOpInn);
    EXPECT_EQ(opened, inn);
    ExplorerNotifications().openInnPositions = nullptr;
    desk.reset();
    DeleteEnvironment();
}

// The list gathers the items of all the dialog's objects; a row leads back to its carrier through
// the item's handle.
TEST_F(ObjPropsTest, TheItemsListOpensTheCarrierAndDropsLinesOnly) {
    auto* a = Spawn<CZRUnit>("Walker", 300, 300);
    auto* b = Spawn<CZRUnit>("Walker", 340, 300);
    CZRItem* potion = CreateItemByType("potion");
    CZRItem* flare = CreateItemByType("flare");
    ASSERT_TRUE(a->AddItem(potion));
    ASSERT_TRUE(b->AddItem(flare));
    CObjPropsDlg* d = Open({H(a), H(b)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Rows(d, kIdOpItems),
              (std::vector<std::string>{"potion  in Walker at (300, 300)", "flare  in Walker at (340, 300)"}));

    // A double click opens the carrier of the chosen item on its inventory page.
    auto* list = d->GetControlAs<CUISList>(kIdOpItems);
    list->SelectSingle(1, 0, 1);
    list->SendEvent(d, LN_DBLCLICKED, 1, 0);
    // The carrier alone is a different set from the two objects already shown, so a second frame
    // opens.
    ASSERT_EQ(ObjPropsFrames().size(), 2u);
    CObjPropsDlg* carrier = ObjPropsFrames().back()->Dialog();
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(carrier->Handles().begin(), carrier->Handles().end()), std::vector<uint16_t>{H(b)});
    EXPECT_EQ(carrier->Page(), 6u);

    // Removing a line leaves the item with its carrier.
    Click(d, kIdOpItemRemove);
    EXPECT_EQ(Rows(d, kIdOpItems).size(), 1u);
    // The second row was still selected from the double click, so its line is the one that went,
    // while the flare itself stays with the unit.
    EXPECT_EQ(b->GetItem(0), flare);
}
