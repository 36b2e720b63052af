/*
 * Drives the selection tool through its own handlers in a headless game: objects are spawned on a
 * real map, mouse and key events are fed in, and the lists, marks, positions and handles are read
 * back. The tool's pick is replaced by a nearest-object search, so the tests need no drawn map
 * view. Most tests share a fixture that builds a world, a window and a fresh tool, and resets the
 * global hooks, links and flags the tool reads, since those outlive a single test. A press,
 * optional drag steps and a release must come in that order, because the tool only commits a
 * selection or a drop on release. The last two tests stand apart: one needs another class library,
 * the other checks the snapping functions alone.
 */
#include "editor/tools/select_tool.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/view_projection.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/buildings/teleport.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/terrain.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "ingame/action_table.h"
#include "support/test_world.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace select_tool_test {

using window_test::DesktopEnv;
using window_test::RecordingWindow;

// Path and content pairs of a small class library. The properties steer the tests: Walker and
// House may be cloned while Sheep may not, House snaps to 64 and is worth 5 population, and
// Walker's snap distance of 0 counts as 1, so walkers land exactly where they are dropped. Estate
// imports a settlement template, and Hall and Cave are central buildings.
const char* const kClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Object.sc.xml", "<class id='Object' cpp_class='CZRScriptObj'><method sig='idle' zs='s/idle.zs'/></class>"},
    {"classes/Unit.sc.xml",
     "<class id='Unit' parent='Object' cpp_class='CZRUnit'><properties maxhealth='50' radius='12'/></class>"},
    {"classes/Walker.sc.xml",
     "<class id='Walker' parent='Unit' cpp_class='CZRUnit'>"
     "<properties can_be_cloned='1' display_name='Walker' snapdistance='0'/></class>"},
    {"classes/Sheep.sc.xml", "<class id='Sheep' parent='Unit' cpp_class='CZRUnit'/>"},
    {"classes/Building.sc.xml",
     "<class id='Building' parent='Object' cpp_class='CZRBuilding'><properties maxhealth='300' radius='40'/></class>"},
    {"classes/Hall.sc.xml",
     "<class id='Hall' parent='Building' cpp_class='CZRTownHall'><properties is_central_building='1'"
     " max_units='6' max_population='40' population='10' settlement_maxgold='1000' settlement_maxfood='1000'/></class>"},
    {"classes/House.sc.xml",
     "<class id='House' parent='Building' cpp_class='CZRBuilding'>"
     "<properties house_pop_bonus='5' can_be_cloned='1' snapdistance='64'/></class>"},
    {"classes/Estate.sc.xml",
     "<class id='Estate' parent='Building' cpp_class='CZRBuilding'><properties importsettlement='Farm'/></class>"},
    {"classes/Cave.sc.xml",
     "<class id='Cave' parent='Building' cpp_class='CZRTeleport'><properties is_central_building='1'/></class>"},
    {"classes/Chest.sc.xml", "<class id='Chest' parent='Object' cpp_class='CZRItemHolder'><properties maxhealth='1'/></class>"},
    {"classes/Zone.sc.xml", "<class id='Zone' parent='Object' cpp_class='CZRArea'><properties maxhealth='1'/></class>"},
};

// Classes as the demo's library has them: no "Object" or "Building" root over the units and
// buildings.
const char* const kRootlessClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Unit.sc.xml",
     "<class id='Unit' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' radius='12'/></class>"},
    {"classes/Soldier.sc.xml", "<class id='Soldier' parent='Unit' cpp_class='CZRUnit'/>"},
    {"classes/Gate.sc.xml",
     "<class id='Gate' cpp_class='CZRBuilding'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40'/></class>"},
};

// The array length is deduced from the argument, so a table can grow without a count to keep in
// step.
template <size_t N> zrtest::TFiles Files(const char* const (&files)[N][2]) {
    zrtest::TFiles out;
    for (const auto& f : files) out.emplace_back(f[0], f[1]);
    return out;
}

// A headless game with real settlements and the classes (those of kClasses unless given) on a
// 2048 x 2048 map.
struct SelectWorld : editor_test::CGameClassWorld {
    // Without an argument the world gets kClasses; the rootless test hands in its own table
    // instead.
    explicit SelectWorld(const zrtest::TFiles& classFiles = Files(kClasses)) : CGameClassWorld(classFiles) {}
    // Every 64-unit terrain cell of the rectangle gets the type.
    void Terrain(const TRect& r, uint32_t type) {
        // Coordinates are map units, and both far edges are included. TRect{1024, 0, 2047, 2047}
        // sets x = 1024, 1088 ... 1984, which is 16 columns, by 32 rows.
        ZRGridNibble& g = gameMap->GetTerrain()->GetTerrainGrid();
        for (int32_t y = r.top; y <= r.bottom; y += 64)
            for (int32_t x = r.left; x <= r.right; x += 64) g.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), type);
    }
};

// The tool with the test's pick: the object nearest the map point under the view point, within
// 30 map units.
class TestTool : public CZRDefaultToolWnd {
public:
    using CZRDefaultToolWnd::CZRDefaultToolWnd;
    using CZRDefaultToolWnd::IsKeyHeld;

protected:
    // Converts the view point to the map, walks a square of 30 units around it and keeps the
    // object with the smallest squared distance. The square's corners lie farther out than 30, so
    // the distance test decides: 25 right and 25 down gives 1250, which is over 900, and is no
    // hit.
    CZRMapObj* PickObject(TPoint v) const override {
        CZRMap* map = GetCurrentMap();
        if (!map) return nullptr;
        const TPoint m = CZRView::ScreenToMap(v.x, v.y);
        CZRMapObj* best = nullptr;
        // One above 30 squared, so that with the strict comparison below an object exactly 30
        // units away still counts. Of two objects equally near, the one walked first stays.
        int64_t bestD = 30 * 30 + 1;
        map->WalkSlots(TRectWalkShape{TRect{m.x - 30, m.y - 30, m.x + 30, m.y + 30}}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            // Widened to 64 bits before squaring, to match the running best.
            const int64_t dx = o->x - m.x, dy = o->y - m.y;
            if (dx * dx + dy * dy < bestD) {
                bestD = dx * dx + dy * dy;
                best = o;
            }
            // No object is reported as the final hit, because a nearer one may still follow in the
            // walk.
            return false;
        });
        return best;
    }
};

// The question hook is a plain function pointer and can capture nothing, so its answer and its
// record live in globals that SetUp resets before each fixture test.
bool g_SelAnswer = true;
int g_SelAsked = 0;
std::vector<std::string> g_SelQuestions;
bool AnswerQuestion(const char* text) {
    ++g_SelAsked;
    g_SelQuestions.push_back(text);
    return g_SelAnswer;
}

// Fixture of a world, a desktop and one tool under test. Helpers turn objects into view points and
// handles into readable names, so a failed comparison of lists shows which objects were in them.
class SelectToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SelAnswer = true;
        g_SelAsked = 0;
        g_SelQuestions.clear();
        // With the hook in place a deletion question is answered at once from g_SelAnswer and
        // never opens the modal box.
        SetDeleteQuestionHook(AnswerQuestion);
        ResetToolState();  // no mouse move of an earlier test's frame holds ours back
        SetViewTerrain(nullptr);  // a flat projection: an earlier test's game may have left its map's heights in it
        // The window covers 640 by 480 points, yet the tests call the tool's handlers directly, so
        // a point such as 1500, 1000 still reaches the tool.
        view = new RecordingWindow(env.desktop, TRect16{0, 0, 639, 479}, 0);
        tool = new TestTool(view);
    }
    void TearDown() override {
        // The tool must go while the world is alive: its destructor puts a drag back and unmarks
        // the selected objects. A test that deletes the tool itself sets the pointer to null,
        // which makes this delete do nothing.
        delete tool;
        tool = nullptr;
        // Hook, preview maker and modified flag are global, so they are put back here or the next
        // test would inherit them.
        SetDeleteQuestionHook(nullptr);
        SetDragPreviewMaker(nullptr);
        SetEditorModified(false);
    }

    // Registers the object under a name such as "Walker@300,300". The name keeps the spawn
    // position even after the object is dragged elsewhere.
    CZRScriptObj* Spawn(const char* cls, int32_t x, int32_t y, int32_t player = 0) {
        CZRScriptObj* o = w.Spawn(cls, TPoint{x, y}, player);
        names[o] = std::string(cls) + "@" + std::to_string(x) + "," + std::to_string(y);
        return o;
    }
    // A settlement at the index with the central building and the others joined.
    CZRSettlement* Settle(int32_t index, CZRBuilding* central, std::vector<CZRBuilding*> others = {}) {
        // The settlement has to exist at the index before a building can join it. The central
        // building joins first, and the result is looked up through the handle it then carries,
        // which is not the same number as the index.
        TSettlementInit init;
        init.player = 0;
        init.scriptClass = central->GetScriptClass();
        EXPECT_NE(w.gameMap->GetOrCreateSettlement(index, init), nullptr);
        central->JoinSettlement(index);
        for (CZRBuilding* b : others) b->JoinSettlement(index);
        return FindSettlement(central->GetSettlementHandle());
    }
    // The object's current position as a view point. View and map distances differ vertically: a
    // view rectangle ending at y 500 takes a walker standing at map y 700.
    static TPoint V(const CZRMapObj* o) { return MapToViewPoint(o->x, o->y); }
    // Replaces the whole list of held keys, so it also lets go of Ctrl. The same key-down event is
    // sent for on and off, which leaves the key list as the only thing telling the tool which of
    // the two it is.
    void Shift(bool on) {
        env.ws.keysDown.clear();
        if (on) env.ws.keysDown.push_back(kVirtualKeyShift);
        tool->OnKey(EV_KEYDOWN, kVirtualKeyShift, 0);
    }
    // Changes the key list only and sends no event, and it leaves Shift as it is. Erasing first
    // keeps a single entry when Ctrl is turned on twice.
    void Ctrl(bool on) {
        env.ws.keysDown.erase(std::remove(env.ws.keysDown.begin(), env.ws.keysDown.end(), kVirtualKeyCtrl), env.ws.keysDown.end());
        if (on) env.ws.keysDown.push_back(kVirtualKeyCtrl);
    }
    // The point is worked out once, so press and release hit the same spot even if the press
    // changes something.
    void Click(CZRMapObj* o) {
        const TPoint p = V(o);
        tool->OnLeftDown(p.x, p.y);
        tool->OnLeftUp(p.x, p.y);
    }
    // One jump instead of many small moves. The release repeats the last drag point, so the drop
    // is judged where the preview already stands.
    void Drag(TPoint from, TPoint to) {
        tool->OnLeftDown(from.x, from.y);
        tool->OnLeftDrag(to.x, to.y);
        tool->OnLeftUp(to.x, to.y);
    }
    // Goes through the handles, so an object that is gone gives "?" and no dangling pointer is
    // read. A drag copy was not made by Spawn and has no name of its own; the count test keeps the
    // lookup from adding an empty entry for it.
    std::vector<std::string> Names(const ObjList& list) {
        std::vector<std::string> out;
        for (uint16_t h : list.Handles()) {
            auto* o = ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(h)));
            out.push_back(o && names.count(o) ? names[o] : "?");
        }
        return out;
    }
    std::vector<std::string> Sel() { return Names(tool->Selection()); }
    std::vector<std::string> Pend() { return Names(tool->Pending()); }
    // Looks at the object's own flags; the copy of the mark in the grid cell is checked separately
    // where it matters.
    static bool Marked(const CZRMapObj* o) { return (o->dwFlags & kSelectedMark) != 0; }
    // Takes a handle because a pointer to a deleted object must not be used. Tests therefore save
    // the handle before they delete.
    static bool Alive(uint16_t h) { return GetHandleObject(h) != nullptr; }

    // Declared before the desktop and so destroyed after it, since members are destroyed in
    // reverse order.
    SelectWorld w;
    DesktopEnv env;
    RecordingWindow* view = nullptr;
    TestTool* tool = nullptr;
    std::map<const CZRMapObj*, std::string> names;
};

}  // namespace select_tool_test

using namespace select_tool_test;

// The selection rules, one row per state: what the selection and pending lists hold before, the
// Shift key, the object offered, and the lists and single flag after.
TEST_F(SelectToolTest, SelectionRulesTable) {
    // One starting state, one offered object and the expected result. The names are keys of the
    // object map below.
    struct Row {
        const char* what;
        std::vector<const char*> selection, pending;
        bool shift;
        const char* object;
        std::vector<const char*> selAfter, pendAfter;
        bool singleAfter;
    };
    // Without Shift an accepted object goes to pending; with Shift a unit enters or leaves the
    // selection directly. The single flag can outlast its building: after Shift lets the pending
    // b1 go both lists are empty, yet the flag is still true.
    const Row rows[] = {
        {"a unit on nothing", {}, {}, false, "u1", {}, {"u1"}, false},
        {"a building on nothing", {}, {}, false, "b1", {}, {"b1"}, true},
        {"an area is never taken", {}, {}, false, "zone", {}, {}, false},
        {"a building does not join units", {"u1"}, {}, false, "b1", {"u1"}, {}, false},
        {"a holder does not join units", {"u1"}, {}, true, "chest", {"u1"}, {}, false},
        {"a building replaces a building", {"b1"}, {}, false, "b2", {}, {"b2"}, true},
        {"Shift on the pending building lets it go", {}, {"b1"}, true, "b1", {}, {}, true},
        {"a unit replaces the pending building", {"b1"}, {}, false, "u1", {"b1"}, {"u1"}, false},
        {"a unit joins pending", {"u1"}, {}, false, "u2", {"u1"}, {"u2"}, false},
        {"a pending unit stays without Shift", {"u1"}, {"u2"}, false, "u2", {"u1"}, {"u2"}, false},
        {"Shift-click takes a selected unit out", {"u1", "u2"}, {}, true, "u1", {"u2"}, {}, false},
        {"Shift-click adds to the selection", {"u1"}, {}, true, "u2", {"u1", "u2"}, {}, false},
    };
    std::map<std::string, CZRScriptObj*> objs = {
        {"u1", Spawn("Walker", 300, 300)},  {"u2", Spawn("Walker", 400, 300)}, {"b1", Spawn("House", 600, 600)},
        {"b2", Spawn("House", 800, 600)},   {"chest", Spawn("Chest", 500, 500)}, {"zone", Spawn("Zone", 900, 900)},
    };
    // Replaces the position names given by Spawn with the short ones used in the rows.
    for (auto& [n, o] : objs) names[o] = n;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new tool for each row: deleting the old one unmarks what it held, so no mark of an
        // earlier row can satisfy or spoil the checks.
        delete tool;
        env.ws.keysDown.clear();
        tool = new TestTool(view);
        // Builds the selection the way a click does, by offering the object and then merging
        // pending into the selection. A real release also empties pending, which is done by hand
        // here; otherwise the objects would be in both lists when the row begins.
        for (const char* n : row.selection) {
            tool->SelectObject(objs[n]);
            tool->RefreshSelection();
            const_cast<ObjList&>(tool->Pending()).Handles().clear();
        }
        for (const char* n : row.pending) tool->SelectObject(objs[n]);
        // Shift is pressed only after both lists are filled. Held earlier, it would make the
        // set-up itself toggle objects.
        Shift(row.shift);
        tool->SelectObject(objs[row.object]);
        // Turned into strings so that the comparison is by text and not by pointer.
        std::vector<std::string> sel(row.selAfter.begin(), row.selAfter.end()), pend(row.pendAfter.begin(), row.pendAfter.end());
        EXPECT_EQ(Sel(), sel);
        EXPECT_EQ(Pend(), pend);
        EXPECT_EQ(tool->IsSingle(), row.singleAfter);
        // Whatever the lists hold is marked; an area never is.
        for (uint16_t h : tool->Selection().Handles()) EXPECT_TRUE(Marked(ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(h)))));
        for (uint16_t h : tool->Pending().Handles()) EXPECT_TRUE(Marked(ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(h)))));
        // The zone is offered in one row only, but it must stay unmarked in all of them.
        EXPECT_FALSE(Marked(objs["zone"]));
    }
    // A building that another replaced is no longer marked, and neither is its grid cell.
    delete tool;
    env.ws.keysDown.clear();
    tool = new TestTool(view);
    // Here b1 is replaced while still pending, with no merge in between; in the table it had
    // already reached the selection.
    tool->SelectObject(objs["b1"]);
    tool->SelectObject(objs["b2"]);
    EXPECT_FALSE(Marked(objs["b1"]));
    EXPECT_FALSE(objs["b1"]->Cell->flags & kSelectedMark);
    EXPECT_TRUE(objs["b2"]->Cell->flags & kSelectedMark);
}

TEST_F(SelectToolTest, ClicksBetweenBuildingsAndUnits) {
    CZRScriptObj* house = Spawn("House", 600, 600);
    CZRScriptObj* u1 = Spawn("Walker", 300, 300);
    CZRScriptObj* u2 = Spawn("Walker", 400, 300);
    // A unit replaces a selected building; with Shift both stay.
    Click(house);
    Click(u1);
    EXPECT_EQ(Sel(), std::vector<std::string>{names[u1]});
    EXPECT_FALSE(Marked(house));
    // The unit is selected now, so this click makes the house replace it and leaves the house
    // alone before Shift is tried.
    Click(house);
    Shift(true);
    Click(u1);
    // The lists keep the order of picking: the house stands first because it was there before the
    // unit joined.
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[house], names[u1]}));
    // Clicking a selected object keeps the selection (it may be dragged).
    Shift(false);
    Click(u1);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[house], names[u1]}));
    // A building empties a selection of units and stands alone; with Shift nothing changes.
    tool->OnLeftDown(1500, 1000);
    // A click on bare ground without Shift, used here to start again from an empty selection.
    tool->OnLeftUp(1500, 1000);
    Click(u1);
    Shift(true);
    Click(u2);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2]}));
    // Shift is still held from the click before, so the units are kept and the building is turned
    // away.
    Click(house);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2]}));
    // An object that was refused must not be left with a mark, or the map would show it as
    // selected.
    EXPECT_FALSE(Marked(house));
    Shift(false);
    Click(house);
    EXPECT_EQ(Sel(), std::vector<std::string>{names[house]});
    EXPECT_FALSE(Marked(u1) || Marked(u2));
    // A click on nothing empties the selection.
    tool->OnLeftDown(1500, 1000);
    tool->OnLeftUp(1500, 1000);
    EXPECT_TRUE(Sel().empty());
    EXPECT_FALSE(Marked(house));
}

TEST_F(SelectToolTest, RectanglesFollowTheGridWalk) {
    // Buildings in three cells, walked by rows from the top, left to right.
    CZRScriptObj* b1 = Spawn("House", 1100, 300);
    CZRScriptObj* b2 = Spawn("House", 300, 600);
    CZRScriptObj* b3 = Spawn("House", 700, 600);
    // The walk meets b1 first, then b2 and b3 in the lower row. Each building replaces the pending
    // one before it, so of the three only the last, b3, is left at the release.
    Drag(TPoint{200, 100}, TPoint{1200, 500});
    EXPECT_EQ(Sel(), std::vector<std::string>{names[b3]});
    EXPECT_TRUE(Marked(b3));
    EXPECT_FALSE(Marked(b1) || Marked(b2));
    // The anchor is the press point in view coordinates, and it can still be read after the
    // release.
    EXPECT_EQ(tool->RectAnchor(), (TPoint{200, 100}));

    // With units among them the units win.
    CZRScriptObj* u1 = Spawn("Walker", 500, 300);
    CZRScriptObj* u2 = Spawn("Walker", 500, 700);
    // Same rectangle as before. The result does not depend on who is met first: a unit met after a
    // building replaces it, and a building met after a unit is refused.
    Drag(TPoint{200, 100}, TPoint{1200, 500});
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2]}));
    EXPECT_FALSE(Marked(b1) || Marked(b2) || Marked(b3));

    // Shift keeps the selection and adds what the rectangle covers; what it covers and uncovers
    // again leaves pending on the next move.
    CZRScriptObj* u3 = Spawn("Walker", 1500, 300);
    CZRScriptObj* u4 = Spawn("Walker", 1500, 1000);
    Shift(true);
    const TPoint a{1400, 150};
    tool->OnLeftDown(a.x, a.y);
    // Until the button is released the covered objects sit in pending only, although they are
    // marked already.
    tool->OnLeftDrag(1600, 800);
    EXPECT_EQ(Pend(), (std::vector<std::string>{names[u3], names[u4]}));
    EXPECT_TRUE(tool->IsSelecting());
    tool->OnLeftDrag(1600, 400);
    EXPECT_EQ(Pend(), std::vector<std::string>{names[u3]});
    EXPECT_FALSE(Marked(u4));
    // u1 lies outside this rectangle but belongs to the kept selection, so rebuilding pending must
    // not take its mark.
    EXPECT_TRUE(Marked(u1));
    // The release appends pending to the selection, which puts u3 behind u1 and u2, and empties
    // pending.
    tool->OnLeftUp(1600, 400);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2], names[u3]}));
    EXPECT_FALSE(tool->IsSelecting());
    EXPECT_TRUE(Pend().empty());
}

TEST_F(SelectToolTest, DoubleClickTakesTheClassInView) {
    // Nothing hands this view to the tool. It is taken as the game's view, and the rectangle read
    // back from it at the end shows that it was the one moved.
    CZRView mapView(TRect{0, 0, 1023, 767});
    CZRScriptObj* u1 = Spawn("Walker", 300, 300);
    CZRScriptObj* u2 = Spawn("Walker", 700, 500);
    // Shares the parent Unit with the walkers but does not inherit from Walker, so the class
    // filter has to leave it out.
    Spawn("Sheep", 500, 400);
    Spawn("Walker", 1800, 1800);  // beyond the view
    const TPoint p = V(u1);
    tool->OnLeftDouble(p.x, p.y);
    // The double click only fills pending; this release moves the two walkers into the selection.
    tool->OnLeftUp(p.x, p.y);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2]}));
    // Nothing under the point: nothing happens.
    tool->OnLeftDouble(1000, 700);
    EXPECT_EQ(Sel(), (std::vector<std::string>{names[u1], names[u2]}));
    EXPECT_FALSE(tool->IsSelecting());

    // The view centres on the selection's average position (500, 400).
    tool->CenterViewOnSelection();
    // Average of the two walkers: (300 + 700) / 2 = 500 and (300 + 500) / 2 = 400. That map point
    // is projected and compared with the middle of the visible rectangle.
    const TRect& r = mapView.GetVisibleRect();
    const TPoint c = MapToViewPoint(500, 400);
    EXPECT_LE(std::abs((r.left + r.right) / 2 - c.x), 4);
    EXPECT_LE(std::abs((r.top + r.bottom) / 2 - c.y), 1);
}

TEST_F(SelectToolTest, DragMovesSnappedAndCtrlCopiesTheCloneableOnly) {
    CZRScriptObj* walker = Spawn("Walker", 300, 300);
    // Stands 40 units right of the walker, a distance the shared move must preserve.
    CZRScriptObj* sheep = Spawn("Sheep", 340, 300);
    // The group exists so that the copy made further down can be checked for taking over its
    // source's membership.
    CZRGroupQuery* guards = FindOrCreateGroup("guards");
    guards->AddObj(walker);
    Click(walker);
    Shift(true);
    Click(sheep);
    Shift(false);
    ASSERT_EQ(Sel().size(), 2u);

    // A plain drag moves both by the dragged object's shift.
    const TPoint from = V(walker);
    // The press alone begins the drag, since the walker is already selected.
    tool->OnLeftDown(from.x, from.y);
    EXPECT_TRUE(tool->IsDragging());
    EXPECT_FALSE(tool->IsCopying());
    tool->OnLeftDrag(from.x + 100, from.y);
    // The map counts as modified from the first drag step on, not only from the drop.
    EXPECT_TRUE(IsEditorModified());
    tool->OnLeftUp(from.x + 100, from.y);
    // With a snap step of 1 the result is exact: the walker goes from 300 to 400 and the sheep
    // from 340 to 440.
    EXPECT_EQ(walker->GetPos(), (TPoint{400, 300}));
    EXPECT_EQ(sheep->GetPos(), (TPoint{440, 300}));
    EXPECT_TRUE(Marked(walker) && Marked(sheep));
    EXPECT_FALSE(tool->IsDragging());

    // Ctrl copies what may be copied; the copy joins its source's groups, the sources stay.
    Ctrl(true);
    const TPoint at = V(walker);
    tool->OnLeftDown(at.x, at.y);
    EXPECT_TRUE(tool->IsCopying());
    // The selection has been replaced by the copies. Only one exists, because Sheep lacks
    // can_be_cloned.
    ASSERT_EQ(tool->Selection().Handles().size(), 1u);
    CZRMapObj* copy = tool->DraggedObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, walker);
    EXPECT_EQ(copy->GetScriptClass(), walker->GetScriptClass());
    EXPECT_TRUE(guards->ContainsObj(copy));
    tool->OnLeftDrag(at.x, at.y + 200);
    tool->OnLeftUp(at.x, at.y + 200);
    Ctrl(false);
    EXPECT_EQ(walker->GetPos(), (TPoint{400, 300}));
    EXPECT_EQ(sheep->GetPos(), (TPoint{440, 300}));
    // Only a lower bound is tested, as a vertical step of 200 view points is not 200 map units.
    EXPECT_GT(copy->y, 500);
    EXPECT_TRUE(Marked(copy));
    EXPECT_FALSE(Marked(walker) || Marked(sheep));

    // A class's snap distance puts the building on its grid.
    CZRScriptObj* house = Spawn("House", 1024, 1024);
    Click(house);
    const TPoint h = V(house);
    // 1024 + 100 gives 1124, and the 64 grid takes it down to 17 * 64 = 1088.
    Drag(h, TPoint{h.x + 100, h.y});
    EXPECT_EQ(house->x % 64, 0);
    EXPECT_GE(house->x, 1088);
}

// A house copy joins its settlement and raises its "maxpop"; a building importing a settlement
// template is never dragged.
TEST_F(SelectToolTest, CopiedHouseJoinsItsSettlementAndTemplatesStayPut) {
    auto* hall = ZrCast<CZRBuilding>(Spawn("Hall", 1024, 1024));
    auto* house = ZrCast<CZRBuilding>(Spawn("House", 1280, 1024));
    CZRSettlement* s = Settle(0, hall, {house});
    ASSERT_NE(s, nullptr);
    // Read after both buildings have joined, so the later difference comes from the copy alone.
    const int32_t maxpop = s->maxpop;
    Click(house);
    Ctrl(true);
    const TPoint at = V(house);
    Drag(at, TPoint{at.x, at.y + 200});
    Ctrl(false);
    // The 5 is the House class's house_pop_bonus, and the three buildings are the hall, the house
    // and its copy.
    EXPECT_EQ(s->maxpop, maxpop + 5);
    EXPECT_EQ(s->GetBuildings().size(), 3u);

    CZRScriptObj* estate = Spawn("Estate", 600, 600);
    const TPoint e = V(estate);
    // The press still selects the estate, as its mark shows below; only the move is withheld.
    Drag(e, TPoint{e.x + 200, e.y});
    EXPECT_EQ(estate->GetPos(), (TPoint{600, 600}));
    EXPECT_TRUE(Marked(estate));
}

TEST_F(SelectToolTest, DropOnWaterIsUndone) {
    w.Terrain(TRect{1024, 0, 2047, 2047}, kTerrainShallowWater);
    // Chosen off the 64 grid on purpose. Snapping would give 256, 320, so an undo that went
    // through the snapping could not bring back 301, 333.
    CZRScriptObj* house = Spawn("House", 301, 333);
    Click(house);
    const TPoint at = V(house);
    tool->OnLeftDown(at.x, at.y);
    // 301 + 900 puts the house at about x 1200, well past the shore at 1024.
    tool->OnLeftDrag(at.x + 900, at.y);
    EXPECT_FALSE(tool->Preview()->AllPlaceable());
    // Asks for the status text explicitly, while the refused preview is still there to supply its
    // reason.
    tool->UpdateStatus();
    EXPECT_EQ(EditorStatusText(), "Buildings cannot be placed on water");
    tool->OnLeftUp(at.x + 900, at.y);
    // Exactly where it stood, off the snap grid as it was.
    EXPECT_EQ(house->GetPos(), (TPoint{301, 333}));
    EXPECT_TRUE(Marked(house));

    // Copies dropped on water are deleted again; the sources stay.
    CZRScriptObj* u = Spawn("Walker", 500, 500);
    Click(u);
    // Land units are kept off deep water only, so the shallow water that stopped the house would
    // not stop this walker.
    w.Terrain(TRect{1024, 0, 2047, 2047}, kTerrainDeepWater);
    Ctrl(true);
    const TPoint p = V(u);
    tool->OnLeftDown(p.x, p.y);
    // The handle is saved during the drag, because the rejected drop deletes the copy and its
    // pointer with it.
    const uint16_t copy = static_cast<uint16_t>(tool->DraggedObject()->GetHandle());
    tool->OnLeftDrag(p.x + 900, p.y);
    tool->OnLeftUp(p.x + 900, p.y);
    Ctrl(false);
    EXPECT_FALSE(Alive(copy));
    EXPECT_EQ(u->GetPos(), (TPoint{500, 500}));
    // The press had swapped the selection for the copies. When they are deleted nothing is left,
    // and the source is not selected again.
    EXPECT_TRUE(Sel().empty());
}

TEST_F(SelectToolTest, ThePlacementPreviewJudgesDropsByThePlacementRules) {
    // With the edit mode's preview the drop is judged by the placement feedback: the ground alone
    // would take the house; the feedback refuses it (the test's classes have no entity) and the
    // drop is undone with the feedback's reason.
    SetDragPreviewMaker(MakePlacementDragPreview);
    // The tool from SetUp was built before the maker was installed, so it is exchanged for one
    // built afterwards.
    delete tool;
    tool = new TestTool(view);
    CZRScriptObj* house = Spawn("House", 301, 333);
    Click(house);
    const TPoint at = V(house);
    tool->OnLeftDown(at.x, at.y);
    tool->OnLeftDrag(at.x + 400, at.y);
    EXPECT_FALSE(tool->Preview()->AllPlaceable());
    EXPECT_STREQ(tool->Preview()->Message(), kFeedbackNoEntity);
    tool->OnLeftUp(at.x + 400, at.y);
    EXPECT_EQ(house->GetPos(), (TPoint{301, 333}));
    EXPECT_TRUE(Marked(house));
}

TEST_F(SelectToolTest, ReplacingTheToolMidDragPutsTheObjectsBack) {
    CZRScriptObj* u = Spawn("Walker", 500, 500);
    Click(u);
    const TPoint p = V(u);
    tool->OnLeftDown(p.x, p.y);
    tool->OnLeftDrag(p.x + 300, p.y);
    // Makes sure the walker really moved; otherwise the check after the delete would prove
    // nothing.
    EXPECT_NE(u->GetPos(), (TPoint{500, 500}));
    // The destructor runs with the button still down and has to end the drag itself, as no release
    // will follow.
    delete tool;
    tool = nullptr;
    EXPECT_EQ(u->GetPos(), (TPoint{500, 500}));
    EXPECT_FALSE(Marked(u));
}

TEST_F(SelectToolTest, TownHallQuestion) {
    auto* hall = ZrCast<CZRBuilding>(Spawn("Hall", 1024, 1024));
    auto* house = ZrCast<CZRBuilding>(Spawn("House", 1280, 1024));
    CZRScriptObj* unit = Spawn("Walker", 300, 300);
    Settle(0, hall, {house});
    // Saved now, because the objects behind these pointers are about to be deleted.
    const uint16_t hh = static_cast<uint16_t>(hall->GetHandle()), uh = static_cast<uint16_t>(unit->GetHandle());
    const uint16_t househ = static_cast<uint16_t>(house->GetHandle());

    // No keeps the town hall selected and deletes the rest of the selection.
    Click(hall);
    tool->SelectObject(unit);  // a unit in pending replaces it...
    tool->RefreshSelection();  // ...but the released selection holds both
    // Does what a button release does after the merge, so both objects are held by the selection
    // alone.
    const_cast<ObjList&>(tool->Pending()).Handles().clear();
    ASSERT_EQ(tool->Selection().Handles().size(), 2u);
    g_SelAnswer = false;
    tool->DeleteSelection();
    EXPECT_EQ(g_SelQuestions, std::vector<std::string>{"Do you realy want to delete this townhall and the whole settlement?"});
    // The refused hall survives in the selection, which lets the next call ask about it again
    // without a new click.
    EXPECT_EQ(Sel(), std::vector<std::string>{names[hall]});
    EXPECT_TRUE(Alive(hh));
    EXPECT_FALSE(Alive(uh));
    EXPECT_NE(w.gameMap->GetSettlement(0), nullptr);
    // Set although the hall was refused, since the unit next to it was deleted.
    EXPECT_TRUE(IsEditorModified());

    // Yes removes the settlement with every building of it.
    g_SelAnswer = true;
    tool->DeleteSelection();
    EXPECT_FALSE(Alive(hh));
    EXPECT_FALSE(Alive(househ));
    EXPECT_EQ(w.gameMap->GetSettlement(0), nullptr);
    EXPECT_TRUE(Sel().empty());
}

// A window system whose pump gives up after 500 passes, so a box nobody answers ends the test
// instead of hanging it.
class GivingUpWindowSystem : public window_test::ClockWindowSystem {
public:
    using ClockWindowSystem::ClockWindowSystem;
    int passes = 0;
    // Passes 1 to 499 do the normal update; pass 500 returns 0, which ends the box's loop. The
    // test reads the count to tell an answered box from one that was given up.
    int Pump() override { return ++passes < 500 ? Update() : 0; }
};

// Without an answering hook the question is the editor's message box. Its loop runs the edit
// frame and then the editor UI's idle pass, where the program steps a scripted input: a key
// given there answers the box, and Yes takes the town hall's whole settlement.
TEST_F(SelectToolTest, TheQuestionBoxIsAnsweredByInputOfTheIdlePass) {
    // A bare box (the key answers it; no text or buttons are needed).
    w.WriteFile("EditorIni/yesnomsgbox.ini",
                "[yesnomsgbox]\nType=Dialog\nRectWH=0, 0, 380, 140\n\n[yesnomsgbox Objects]\n");
    CEventQueue queue{256, 10};
    GivingUpWindowSystem ws{&queue};
    auto* sw = new window_test::RecordingSystemWindow(&ws);
    sw->SetRect(TRect16{0, 0, 1023, 767}, 1);
    sw->SetBitmapType(PIXEL_555);
    auto* desktop = new CDesktop(sw);
    int idles = 0;
    // The third idle pass sends the release of the Y key, with the character in the upper 16 bits
    // of the argument. Waiting for the third pass shows that the box keeps looping while no answer
    // has come.
    SetEditorUI({&ws, desktop, [&] {
                     if (++idles == 3)
                         sw->SendEvent(EV_KEYUP, static_cast<intptr_t>(uint32_t{'Y'} << 16), 0, nullptr);
                 }});
    // Takes away the hook set by SetUp, without which the question would never reach the box.
    SetDeleteQuestionHook(nullptr);

    auto* hall = ZrCast<CZRBuilding>(Spawn("Hall", 1024, 1024));
    auto* house = ZrCast<CZRBuilding>(Spawn("House", 1280, 1024));
    Settle(0, hall, {house});
    const uint16_t hh = static_cast<uint16_t>(hall->GetHandle());
    const uint16_t househ = static_cast<uint16_t>(house->GetHandle());
    Click(hall);
    tool->DeleteSelection();
    // The idle function refers to local variables of this test, so it has to be removed before
    // they go out of scope.
    SetEditorUI({});
    // Exactly three: the key closed the box in the same pass, and no further idle pass ran.
    EXPECT_EQ(idles, 3);
    // Staying below the limit proves that the box was ended by its answer and not by the pump
    // giving up.
    EXPECT_LT(ws.passes, 500);
    EXPECT_FALSE(Alive(hh));
    EXPECT_FALSE(Alive(househ));
    EXPECT_EQ(w.gameMap->GetSettlement(0), nullptr);
    EXPECT_TRUE(Sel().empty());
}

TEST_F(SelectToolTest, CaveDeletesBothSidesOrKeepsTheAskedSide) {
    auto* a = ZrCast<CZRTeleport>(Spawn("Cave", 300, 300));
    auto* b = ZrCast<CZRTeleport>(Spawn("Cave", 1500, 1500));
    ASSERT_TRUE(a && b);
    // Each cave is the central building of a settlement of its own, so a full deletion has two
    // settlements to remove.
    Settle(0, a);
    Settle(1, b);
    // Linked by one call from a's side, the side that is then clicked and deleted.
    a->LinkTo(b);
    const uint16_t ah = static_cast<uint16_t>(a->GetHandle()), bh = static_cast<uint16_t>(b->GetHandle());
    Click(a);
    g_SelAnswer = false;
    tool->DeleteSelection();
    // One question covers both sides; the other cave does not bring up a second one.
    EXPECT_EQ(g_SelQuestions, std::vector<std::string>{"Do you realy want to delete both sides of this cave?"});
    EXPECT_EQ(Sel(), std::vector<std::string>{names[a]});
    EXPECT_TRUE(Alive(ah) && Alive(bh));
    g_SelAnswer = true;
    tool->DeleteSelection();
    EXPECT_FALSE(Alive(ah));
    EXPECT_FALSE(Alive(bh));
    EXPECT_EQ(w.gameMap->GetSettlement(0), nullptr);
    EXPECT_EQ(w.gameMap->GetSettlement(1), nullptr);
}

TEST_F(SelectToolTest, HouseDeletionLowersMaxpopNeverBelowZero) {
    auto* hall = ZrCast<CZRBuilding>(Spawn("Hall", 1024, 1024));
    auto* h1 = ZrCast<CZRBuilding>(Spawn("House", 1280, 1024));
    auto* h2 = ZrCast<CZRBuilding>(Spawn("House", 1024, 1280));
    CZRSettlement* s = Settle(0, hall, {h1, h2});
    // Set by hand to a value that is no multiple of the bonus: 7 - 5 = 2 after the first house,
    // and 2 - 5 would be -3, which is held at 0 after the second.
    s->maxpop = 7;
    Click(h1);
    tool->DeleteSelection();
    EXPECT_EQ(s->maxpop, 2);
    EXPECT_EQ(s->GetBuildings().size(), 2u);
    Click(h2);
    tool->DeleteSelection();
    EXPECT_EQ(s->maxpop, 0);
    EXPECT_EQ(s->GetBuildings().size(), 1u);
    // Houses are no central buildings, so neither deletion asked anything.
    EXPECT_EQ(g_SelAsked, 0);
}

TEST_F(SelectToolTest, RightClickTurnsTheSelection) {
    CZRScriptObj* u1 = Spawn("Walker", 300, 300);
    CZRScriptObj* u2 = Spawn("Walker", 500, 300);
    Click(u1);
    Shift(true);
    Click(u2);
    Shift(false);
    const TPoint q = MapToViewPoint(400, 700);
    tool->OnRightDown(q.x, q.y);
    // Converted back from the view point as the tool receives it, so rounding in the projection
    // cannot make the expected vectors differ.
    const TPoint m = CZRView::ScreenToMap(q.x, q.y);
    // The direction is the plain vector from the object to the clicked point, not brought to unit
    // length. For a point at 400, 700 the first walker gets 100, 400 and the second -100, 400.
    EXPECT_EQ(u1->GetDir(), (TPoint{m.x - 300, m.y - 300}));
    EXPECT_EQ(u2->GetDir(), (TPoint{m.x - 500, m.y - 300}));
    Shift(true);
    tool->OnRightDown(q.x, q.y);
    // With Shift the vector is reversed and the walker looks away from the point: -100, -400 for
    // the same example.
    EXPECT_EQ(u1->GetDir(), (TPoint{300 - m.x, 300 - m.y}));

    // On a selected object it opens the properties instead.
    static std::vector<uint16_t> shown;
    // The vector is static because the link is a plain function pointer and its lambda cannot
    // capture. It is cleared here since it would keep its content if the test ran again in the
    // same process.
    shown.clear();
    SelectToolLinks().showObjectProperties = [](const std::vector<uint16_t>& handles) { shown = handles; };
    const TPoint on = V(u2);
    tool->OnRightDown(on.x, on.y);
    SelectToolLinks() = TSelectToolLinks{};
    EXPECT_EQ(shown.size(), 2u);
    // The click that opened the properties must not have turned the walkers as well.
    EXPECT_EQ(u1->GetDir(), (TPoint{300 - m.x, 300 - m.y}));
}

// The properties command (4100) opens the properties of the selection while the tool is current;
// without a current tool it does nothing.
TEST_F(SelectToolTest, PropertiesCommandShowsTheSelection) {
    static std::vector<uint16_t> shown;
    static int calls = 0;
    shown.clear();
    calls = 0;
    SelectToolLinks().showObjectProperties = [](const std::vector<uint16_t>& handles) {
        shown = handles;
        ++calls;
    };
    CZRScriptObj* u = Spawn("Walker", 300, 300);
    Click(u);
    // The command counts as handled even with no current tool, so the call count is what shows
    // that nothing opened.
    EXPECT_TRUE(RunEditorCommand(kCmdProperties));
    EXPECT_EQ(calls, 0);
    // From here on the tool is held by the global tool state, which deletes it at the reset below;
    // the pointer is then cleared to keep TearDown from deleting it twice.
    SetCurrentTool(nullptr, tool);
    EXPECT_TRUE(RunEditorCommand(kCmdProperties));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shown, (std::vector<uint16_t>{static_cast<uint16_t>(u->GetHandle())}));
    ResetToolState();  // deletes the tool
    tool = nullptr;
    SelectToolLinks() = TSelectToolLinks{};
}

// The tool's own keys: "delobjects" deletes, "objprops" shows a leading item holder in an
// explorer; both wait while a button is held.
TEST_F(SelectToolTest, DeleteAndPropertiesKeys) {
    const std::string keys =
        "<table><shortcut key=\"46\" action=\"delobjects\"/><shortcut key=\"13\" action=\"objprops\"/></table>";
    // The loader answers null on success, so any other result stops the test before the keys are
    // tried.
    ASSERT_EQ(GetActionTable().LoadBuffer(keys.data(), keys.size()), nullptr);
    static CZRMapObj* shownHolder = nullptr;
    shownHolder = nullptr;
    SelectToolLinks().showItemHolder = [](CZRMapObj* holder) { shownHolder = holder; };
    CZRScriptObj* chest = Spawn("Chest", 500, 500);
    CZRScriptObj* u = Spawn("Walker", 300, 300);
    const uint16_t uh = static_cast<uint16_t>(u->GetHandle());
    Click(chest);
    // The shortcut acts on the release of the key.
    tool->OnKey(EV_KEYUP, 13, 0);
    EXPECT_EQ(shownHolder, chest);
    Click(u);
    const TPoint p = V(u);
    // Sent through OnMouse and not straight to OnLeftDown, so that the tool knows a button is held
    // when the key arrives.
    tool->OnMouse(EV_LBUTTONDOWN, TPoint16{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)});
    tool->OnKey(EV_KEYUP, 46, 0);
    EXPECT_TRUE(Alive(uh));
    // Once the button is up the same key deletes the walker, which shows that the button alone had
    // held it back.
    tool->OnMouse(EV_LBUTTONUP, TPoint16{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)});
    tool->OnKey(EV_KEYUP, 46, 0);
    EXPECT_FALSE(Alive(uh));
    EXPECT_TRUE(Sel().empty());
    SelectToolLinks() = TSelectToolLinks{};
    // The action table is shared by the whole program, so the shortcuts loaded above must not stay
    // behind.
    ResetActionTable();
}

TEST_F(SelectToolTest, StatusNamesTheObjectUnderThePointer) {
    CZRScriptObj* u = Spawn("Walker", 300, 300);
    tool->OnMove(1000, 1000);
    EXPECT_EQ(EditorStatusText(), "Object: [ None ]");
    const TPoint p = V(u);
    tool->OnMouse(EV_MOUSEMOVE, TPoint16{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)});
    // The text in the brackets is the class's display_name, which for Walker equals the class id.
    EXPECT_EQ(EditorStatusText(), "Object: [ Walker ]");
    tool->OnLeftDown(1500, 1000);
    tool->OnLeftDrag(1600, 1100);
    // While a rectangle is being drawn its text takes the place of the object's name.
    EXPECT_EQ(EditorStatusText(), "Selecting object(s)");
}

// The mark is editor state: the object list never holds it.
TEST_F(SelectToolTest, SavedObjectListHasNoSelectedMark) {
    CZRScriptObj* u = Spawn("Walker", 300, 300);
    Click(u);
    ASSERT_TRUE(Marked(u));
    CGrowableMemFile out;
    // Null means the list was written without an error.
    ASSERT_EQ(WriteMapObjXML(&out), nullptr);
    const std::string text = out.Bytes();
    // Captures the eight hexadecimal digits of each flags attribute, which are then parsed with
    // base 16 and tested against the mark.
    const std::regex flags("flags=\"0x([0-9A-F]{8})\"");
    int seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), flags); it != std::sregex_iterator(); ++it, ++seen)
        EXPECT_EQ(std::stoul((*it)[1].str(), nullptr, 16) & kSelectedMark, 0u) << (*it)[0].str();
    // Without at least one match the loop above would pass having checked nothing.
    EXPECT_GE(seen, 1);
}

TEST_F(SelectToolTest, TheMakerMakesTheDefaultTool) {
    // Cleared first, so that a maker found afterwards can only come from the registration.
    MapToolMakers().selection = nullptr;
    RegisterSelectionToolMaker();
    ASSERT_NE(MapToolMakers().selection, nullptr);
    CZRToolWnd* made = MapToolMakers().selection(view);
    EXPECT_STREQ(made->GetClassName(), "CZRDefaultToolWnd");
    // The tool was made for this caller and belongs to no tool state, so it is deleted here.
    delete made;
    MapToolMakers().selection = nullptr;
}

// A class library without the "Object" and "Building" roots, as the demo's: a rectangle still
// takes the units, and a building dropped on water still goes back.
TEST(SelectToolRootless, RectanglesAndWaterDropsNeedNoRootClasses) {
    // The fixture always builds its world from kClasses, so this test sets up its own and does its
    // own clean-up.
    SelectWorld w(Files(kRootlessClasses));
    DesktopEnv env;
    ResetToolState();
    auto* view = new RecordingWindow(env.desktop, TRect16{0, 0, 639, 479}, 0);
    // Declared after the world and the desktop and therefore destroyed before them, also when an
    // ASSERT leaves the test early.
    auto tool = std::make_unique<TestTool>(view);
    CZRScriptObj* a = w.Spawn("Soldier", TPoint{500, 300}, 0);
    CZRScriptObj* b = w.Spawn("Unit", TPoint{700, 400}, 0);
    CZRScriptObj* gate = w.Spawn("Gate", TPoint{301, 333}, 0);
    ASSERT_TRUE(a && b && gate);

    // The corners come from map points 400, 200 and 800, 500, which take in both units but leave
    // out the gate at x 301.
    const TPoint from = MapToViewPoint(400, 200), to = MapToViewPoint(800, 500);
    tool->OnLeftDown(from.x, from.y);
    tool->OnLeftDrag(to.x, to.y);
    tool->OnLeftUp(to.x, to.y);
    auto selected = [&] {
        const auto& handles = tool->Selection().Handles();
        return std::vector<uint16_t>(handles.begin(), handles.end());
    };
    auto handle = [](const CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); };
    EXPECT_EQ(selected(), (std::vector<uint16_t>{handle(a), handle(b)}));

    w.Terrain(TRect{1024, 0, 2047, 2047}, kTerrainShallowWater);
    const TPoint at = MapToViewPoint(gate->x, gate->y);
    tool->OnLeftDown(at.x, at.y);
    tool->OnLeftUp(at.x, at.y);
    ASSERT_EQ(selected(), std::vector<uint16_t>{handle(gate)});
    // The second press finds the gate already selected and so starts the drag; the first click
    // only selected it.
    tool->OnLeftDown(at.x, at.y);
    tool->OnLeftDrag(at.x + 900, at.y);
    EXPECT_FALSE(tool->Preview()->AllPlaceable());
    EXPECT_STREQ(tool->Preview()->Message(), "Buildings cannot be placed on water");
    tool->OnLeftUp(at.x + 900, at.y);
    EXPECT_EQ(gate->GetPos(), (TPoint{301, 333}));
    // Destroyed before the flag is cleared, so nothing the destructor does can set it again.
    tool.reset();
    SetEditorModified(false);
}

TEST(SelectToolSnap, SnapDistanceBelowOneCountsAsOne) {
    EXPECT_EQ(SnapToGrid(TPoint{301, 333}, 1), (TPoint{301, 333}));
    // Rounds down to a multiple of the step: 301 holds 4 whole steps, giving 256, and 333 holds 5,
    // giving 320.
    EXPECT_EQ(SnapToGrid(TPoint{301, 333}, 64), (TPoint{256, 320}));
    // No object at all is accepted and gives the smallest step, 1.
    EXPECT_EQ(SnapDistanceOf(nullptr), 1);
}
