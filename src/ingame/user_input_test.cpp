/*
 * Exercises the in-game selection and the controller that turns mouse, key and timer events into
 * selection changes, commands and bar updates. A fixture builds a small scripted world with three
 * players, and each fixture test feeds events straight into the controller. The controller answers
 * through a fake host, which records what was posted, sent, shown or faded. Posted events do not
 * run by themselves: a test hands them back through Deliver or OnEvent, so the state before and
 * after a deferred step can both be checked. Most expectations compare recorded lists whole, so an
 * extra or reordered call fails as surely as a missing one.
 */
#include "ingame/user_input.h"

#include "engine/core/crc32.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "game/buildings/item_holder.h"
#include "game/entity/entity.h"
#include "game/objects/script_class.h"
#include "game/map/exploration.h"
#include "game/objects/sc_registry.h"
#include "game/objects/cmd_registry.h"
#include "game/units/experience.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/ingame_interface.h"
#include "ingame/interface_wnd.h"
#include "ingame/notifications.h"
#include "net/cmd_classes.h"
#include "object/persist_stream_bin.h"
#include "game/objects/item.h"
#include "support/test_world.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace user_input_test {

// A drawable that every point of its rectangle hits.
class CHitBox : public CZRVisibleEntity {
public:
    // The default rectangle has left 0 and right -1, so no x passes both tests and a box made
    // without arguments is hit nowhere. Spawn gives this box to its objects; a test that wants a
    // hit passes a real rectangle.
    explicit CHitBox(TRect r = TRect{0, 0, -1, -1}) : m_Rect(r) {}
    bool HitTest(TPoint p, int32_t* depth) override {
        // The edges are inclusive, so a rectangle from 0 to 0 is still hit at 0. On a miss the
        // depth is left unwritten, so a caller must look at the result before reading it.
        if (p.x < m_Rect.left || p.x > m_Rect.right || p.y < m_Rect.top || p.y > m_Rect.bottom) return false;
        *depth = 1;
        // Every box reports the same depth, so depth cannot decide between two boxes that overlap
        // at a point.
        return true;
    }

private:
    TRect m_Rect;
};

// Shared by all tests of the process and handed to the class compiler by address. SetUp resets it,
// so that a test starts with known bounds whatever ran before.
Entity g_Body;

// The class tree decides many expectations below. Archer, Scout and Hero derive from Soldier, so
// Soldier is the common class of a mixed group, and Scout names Soldier as its select_class.
// Empty, Multi and Unit are the names GetSelectionClass answers with. idle.zs lists only "this"
// while walk.zs also lists a point, and that difference decides whether a command bound to the
// method must wait for a target.
const char* const kFiles[][2] = {
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" cpp_class=\"CZRUnit\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"walk\" zs=\"s/walk.zs\"/><defaultcmd target=\"\"><cmd name=\"walk\"/></defaultcmd>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"16\" speed=\"100\"/></class>"},
    {"classes/Archer.sc.xml",
     "<class id=\"Archer\" parent=\"Soldier\" cpp_class=\"CZRUnit\"><method sig=\"cheer\" zs=\"s/walk.zs\"/>"
     "<defaultcmd target=\"\"><cmd name=\"cheer\"/></defaultcmd></class>"},
    {"classes/Scout.sc.xml",
     "<class id=\"Scout\" parent=\"Soldier\" cpp_class=\"CZRUnit\"><properties select_class=\"Soldier\"/></class>"},
    {"classes/Hero.sc.xml", "<class id=\"Hero\" parent=\"Soldier\" cpp_class=\"CZRHero\"/>"},
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" cpp_class=\"CZRBuilding\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"30\"/></class>"},
    {"classes/Stonehenge.sc.xml", "<class id=\"Stonehenge\" parent=\"Hall\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/Chest.sc.xml",
     "<class id=\"Chest\" cpp_class=\"CZRItemHolder\"><method sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"10\"/></class>"},
    {"classes/Empty.sc.xml", "<class id=\"Empty\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Multi.sc.xml", "<class id=\"Multi\" parent=\"Empty\" cpp_class=\"CZRScriptObj\"/>"},
    {"classes/Unit.sc.xml", "<class id=\"Unit\" parent=\"Empty\" cpp_class=\"CZRScriptObj\"/>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
    {"s/walk.zs", "// void, Obj this, point pt\nSleep(10);\n"},
};

// Each entry serves a rule tested below. The sticky commands (stop, halt) are the ones offered
// only if the whole selection shares them, and halt is taken away from Archer again by its nsrc.
// Priorities 5, 3, 3, 9, 9 include ties on purpose for the sorting checks. Changing a priority, a
// cursor or a text here changes the expected lists and strings of the command and hover tests.
const char kCommands[] =
    "<commands>"
    "<cmd name=\"walk\" priority=\"5\" cursor=\"go\" failtext=\"Cannot walk there\"><src obj=\"Soldier\"/>"
    "<cmdtext target=\"\" text=\"Walk here\" default-text=\"Walk\"/></cmd>"
    "<cmd name=\"guard\" priority=\"3\"><src obj=\"Soldier\"/></cmd>"
    "<cmd name=\"cheer\" priority=\"3\" cursor=\"cheer\"><src obj=\"Archer\"/></cmd>"
    "<cmd name=\"stop\" priority=\"9\"><src obj=\"Soldier\" sticky=\"yes\"/></cmd>"
    "<cmd name=\"halt\" priority=\"9\"><src obj=\"Soldier\" sticky=\"yes\"/><nsrc obj=\"Archer\"/></cmd>"
    "<cmd name=\"train\" traincommand=\"yes\"><src obj=\"Hall\"/></cmd>"
    "<cmd name=\"shout\" groupdispatch=\"s/idle.zs\" voidgroupdispatch=\"1\"/>"
    "<cmd name=\"rest\" method=\"idle\"/>"
    "<cmd name=\"build_catapult\"/>"
    "</commands>";

// What the controller did to the program around it.
struct CFakeHost : IZRUserInputHost {
    // Keeps the due time as base plus delay, without consulting the fake clock. A delay of 300 on
    // a base of 0 is therefore due at 300, even though "now" starts at 1000.
    void Post(IEventTarget* target, uint32_t code, uint32_t delayMs, uint32_t base) override {
        posted.push_back({target, code, base + delayMs});
    }
    // Drops every posted event of that code, whoever its target is. The code is noted even when
    // nothing was waiting, so "cancelled" counts calls rather than events removed.
    void Cancel(IEventTarget*, uint32_t code) override {
        cancelled.push_back(code);
        posted.erase(std::remove_if(posted.begin(), posted.end(), [code](const TPosted& p) { return p.code == code; }),
                     posted.end());
    }
    bool Shift() override { return shift; }
    bool Ctrl() override { return ctrl; }
    CZRView* View() override { return view; }
    // The host takes ownership: the raw pointer goes into a unique_ptr and lives until the test
    // clears "sent" or ends. Pointers taken from "sent" must not be used after such a clear.
    void SendCmd(CZRCmdBase* cmd) override { sent.emplace_back(cmd); }
    uint32_t NormalRandom(uint32_t range) override { return range ? 0 : 0; }
    bool EditorMode() override { return editor; }
    bool FogOn() override { return fog; }
    void ShowMarker(CZRMapObj* o) override { markers.push_back(static_cast<uint16_t>(o->GetHandle())); }
    void ShowGroundMarker(TPoint at) override { groundMarkers.push_back(at); }
    // Reports a ground command everywhere, so no test is refused an order on open ground by the
    // host.
    bool HasGroundCommand(const CZRSelection&, TPoint, bool) override { return true; }
    void RebuildCommandList() override { ++rebuilds; }
    void PlaySound(const char* name, int32_t, int32_t, TPoint) override { sounds.push_back(name); }
    uint32_t Now() override { return now; }
    // The three limits the tests measure against: 500 on the clock for a second tap, 100 for
    // leaving the view alone and 600 for placing a catapult. Any other name yields 0, which is why
    // a multiple train command arrives with count 0.
    int32_t GamePlayConstant(const char* name) override {
        const std::string n = name;
        return n == "UserInputCenterSelectionWaitTime" ? 500
             : n == "UserInputViewDontChangeLimit"    ? 100
             : n == "CatapultBuildDistance"           ? 600
                                                      : 0;
    }
    TKeyContext KeyContext() override { return context; }
    void KeyAction(EKeyAction a) override { actions.push_back(a); }
    std::vector<uint16_t> PartyMembers() override { return party; }
    bool ClickSelectDebug() override { return clickDebug; }
    void OpenMenu(bool) override { ++menusOpened; }
    void CloseMenu() override { ++menusClosed; }
    void UpperBarKey(uint32_t, uint32_t, uint32_t) override { ++upperKeys; }
    void SetCursor(const char* name) override { cursor = name; }
    bool CreateBars(const TRect& u, const TRect& l, const TBarFiles& f) override {
        upperRect = u, lowerRect = l, files = f;
        return bars;
    }
    TRect DesktopRect() override { return TRect{0, 0, 1023, 767}; }
    // Looks up "section.key" in the map a test filled. When the entry is absent the result is
    // false and *out stays as the caller set it, so erasing an entry tests the caller's own
    // default.
    bool Constant(const char* section, const char* key, int32_t* out) override {
        auto it = constants.find(std::string(section) + "." + key);
        if (it == constants.end()) return false;
        *out = it->second;
        return true;
    }
    void SetBarsHidden(bool hidden) override { barsHidden = hidden; }
    void ShowPlacingMarker(TPoint, bool allowed) override { marker = allowed ? "allowed" : "not allowed"; }
    void HidePlacingMarker() override { marker = "none"; }
    bool BuildingFits(const char*, TPoint) override { return fits; }
    void FadeBars(bool in) override { fades.push_back(in); }
    // Flattens a bar call to "bar:code:param" so that whole sequences can be compared as strings.
    // In the expectations below bar 0 is the upper bar and bar 1 the lower one.
    void BarEvent(int bar, uint32_t code, intptr_t param) override {
        barEvents.push_back(std::to_string(bar) + ":" + std::to_string(code) + ":" + std::to_string(param));
    }
    // Delivers the posted events of that code (in posting order) and forgets them.
    void Deliver(IEventTarget* target, uint32_t code) {
        // The posted list is split before anything is delivered. Handlers may post or cancel while
        // they run, which changes "posted"; looping over the separate "due" list keeps the
        // iteration valid, and a newly posted event waits for the next Deliver.
        std::vector<TPosted> keep;
        std::vector<TPosted> due;
        for (const TPosted& p : posted) (p.code == code ? due : keep).push_back(p);
        posted = keep;
        for (const TPosted& p : due) {
            // Only the code is filled in. The event carries no due time from the posting, so a
            // test that checks reposting from a due time builds its event by hand.
            TEvent e;
            e.code = p.code;
            target->OnEvent(&e);
        }
    }

    // The commands sent, as text: "Filter", "Add <h>", "Remove <h>", "Default <target> r<replace> m<modifier>".
    std::vector<std::string> Commands() const {
        // A command of another type is skipped without a trace, so this list can be shorter than
        // "sent". Storing a group, for example, sends three commands but yields only "Filter" and
        // "Add". Tests that care about the other types check sent.size() and cast the last entry.
        std::vector<std::string> out;
        for (const auto& c : sent) {
            if (dynamic_cast<CZRCmdSelFilter*>(c.get())) out.push_back("Filter");
            else if (auto* a = dynamic_cast<CZRCmdSelAdd*>(c.get())) out.push_back("Add " + std::to_string(a->handle));
            else if (auto* r = dynamic_cast<CZRCmdSelRemove*>(c.get())) out.push_back("Remove " + std::to_string(r->handle));
            else if (auto* d = dynamic_cast<CZRCmdDefault*>(c.get()))
                out.push_back("Default " + std::to_string(d->target) + " r" + std::to_string(d->replace) + " m" +
                              std::to_string(d->modifier));
        }
        return out;
    }

    // The target is recorded for completeness of the call, while Deliver sends to the target its
    // own caller names.
    struct TPosted {
        IEventTarget* target;
        uint32_t code, due;
    };
    std::vector<TPosted> posted;
    std::vector<uint32_t> cancelled;
    // In sending order, which the tests rely on: the selection commands have to stand before the
    // order that acts on them.
    std::vector<std::unique_ptr<CZRCmdBase>> sent;
    std::vector<uint16_t> markers;
    std::vector<TPoint> groundMarkers;
    std::vector<std::string> sounds;
    CZRView* view = nullptr;
    bool shift = false, ctrl = false, editor = false, fog = false;
    int rebuilds = 0, menusOpened = 0, menusClosed = 0, upperKeys = 0;
    // The fake clock moves only when a test adds to it, so double-tap checks do not depend on how
    // fast the machine runs.
    uint32_t now = 1000;
    bool bars = true, barsHidden = false, fits = true;
    std::string marker = "none";
    TRect upperRect{}, lowerRect{};
    // Refreshed by CreateBars alone. A test can blank it and see from the still empty names that
    // the bars were not made again.
    TBarFiles files;
    std::map<std::string, int32_t> constants;
    std::vector<bool> fades;
    std::vector<std::string> barEvents;
    std::string cursor;
    TKeyContext context;
    std::vector<EKeyAction> actions;
    std::vector<uint16_t> party;
    bool clickDebug = false;
};

// Only the left part of the map (x below 2000) is explored.
bool LeftExplored(TPoint p, int32_t) { return p.x < 2000; }

class UserInputTest : public ::testing::Test {
protected:
    // The order matters. Class files and commands must be in place before the classes load, and
    // the registry can resolve the class names in its src entries only after the classes are
    // registered. Map and scheduler come before any object is spawned, and the input controller is
    // connected last, when the world, the players and the view it works on exist.
    void SetUp() override {
        world = std::make_unique<zrtest::CTestWorld>();
        ASSERT_EQ(world->SetupScripts(), nullptr);
        world->WriteFiles(kFiles);
        g_Body = Entity{};
        g_Body.bounds = TRect{-16, -40, 16, 0};
        world->UseClassCompiler(nullptr, {{"body", &g_Body}});
        // The size leaves out the terminating zero that sizeof counts, so the parser sees exactly
        // the text. A null result means no error, as with the other calls compared to nullptr
        // here.
        ASSERT_EQ(registry.RegisterCmdsFromBuffer(kCommands, sizeof kCommands - 1), nullptr);
        world->UseCommands(registry);
        ASSERT_EQ(world->LoadClasses("classes"), nullptr);
        world->RegisterClasses();
        ASSERT_EQ(registry.Resolve(*GetSCRegistry()), 0);
        world->MakeMap(TRect{0, 0, 4095, 4095});
        world->StartScheduler();
        // Players 0, 1 and 2 all take part. Player 0 is the local one, so objects of 1 and 2 are
        // foreign to the selection.
        for (int32_t i = 0; i < 3; ++i) {
            GetWorld().State().GetPlayer(i)->Init(i);
            GetWorld().State().GetPlayer(i)->status = kPlayerInGame;
        }
        GetWorld().State().localPlayer = 0;
        // The hook answers for the whole map, but host.fog starts false, and the tests that use
        // objects beyond x 2000 without setting it can still select them.
        SetExplorationHooks(TExplorationHooks{LeftExplored, nullptr});
        view = std::make_unique<CZRView>(TRect{0, 0, 1023, 767});
        host.view = view.get();
        input.SetHost(&host);
        input.SetupForPlayer(0);
        SetUserInputController(&input);
    }
    // The controller is unhooked first, so that removing the objects cannot call into it.
    // Drawables are detached before the objects are cleared because the boxes are members declared
    // after the world and so are destroyed before it. The exploration hooks are global and must be
    // reset for the next test.
    void TearDown() override {
        SetUserInputController(nullptr);
        for (CZRMapObj* o : spawned) o->SetDrawable(nullptr);
        world->ClearObjects();
        view.reset();
        SetExplorationHooks(TExplorationHooks{});
    }
    // The new box is stored even if spawning failed, while only a real object is given the box and
    // remembered for TearDown. A test that deletes a spawned object must take it out of "spawned"
    // first. The object holds a plain pointer to the box, which "boxes" owns.
    template <class T = CZRScriptObj> T* Spawn(const char* cls, TPoint at, int32_t player = 0) {
        T* o = world->Spawn<T>(cls, at, player);
        boxes.push_back(std::make_unique<CHitBox>());
        if (o) {
            o->SetDrawable(boxes.back().get());
            spawned.push_back(o);
        }
        return o;
    }
    // A window point over a map point (the view starts at the map's top-left corner).
    static TPoint At(TPoint map) {
        // No scroll offset is subtracted, so the result is a window point only while the view
        // stands at its starting place. After a test has moved the view, At no longer points at
        // the object.
        const TPoint v = MapToViewPoint(map.x, map.y);
        return v;
    }
    void Mouse(uint32_t code, TPoint window, intptr_t extra = 0) { input.OnMouse(code, window, extra); }
    void Click(TPoint window) {
        Mouse(EV_LBUTTONDOWN, window);
        Mouse(EV_LBUTTONUP, window);
    }
    // Sends a single move straight to the far corner. The release is at the same point, so the box
    // is spanned by the two corners passed in.
    void Drag(TPoint from, TPoint to) {
        Mouse(EV_LBUTTONDOWN, from);
        Mouse(EV_MOUSEMOVE, to);
        Mouse(EV_LBUTTONUP, to);
    }
    // Handles in the order the selection holds them. Comparing with a literal list therefore also
    // pins the order; tests for which order is no rule sort both sides first.
    std::vector<uint16_t> Selected() const { return input.GetSelection().GetHandles(); }
    static uint16_t H(CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); }

    // Members are destroyed from the last to the first: the controller goes before the host it
    // points to, and the registry outlives the world that was told to use it.
    CCmdRegistry registry;
    std::unique_ptr<zrtest::CTestWorld> world;
    std::unique_ptr<CZRView> view;
    std::vector<std::unique_ptr<CHitBox>> boxes;
    std::vector<CZRMapObj*> spawned;
    CFakeHost host;
    CZRUserInput input;
};

// ---- The selection's rules ----

TEST_F(UserInputTest, SelectionAddKeepsUnitsBuildingsAndForeignObjectsApart) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Archer", {400, 300});
    CZRUnit* held = Spawn<CZRUnit>("Soldier", {500, 300});
    CZRScriptObj* hall = Spawn("Hall", {900, 900});
    CZRScriptObj* hall2 = Spawn("Hall", {1300, 900});
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {600, 300}, 1);
    CZRScriptObj* chest = Spawn<CZRItemHolder>("Chest", {700, 700});
    // Makes this soldier a unit held by the hall. Held units and free units are kept apart by the
    // selection, which two of the steps check in both orders of adding.
    held->SetHolderHandle(H(hall));

    // One row of the table: the objects added in turn to a fresh selection, and what must be left
    // of them. "control" is false only in the row that ends with a foreign object.
    struct Step {
        const char* what;
        std::vector<CZRMapObj*> adds;
        std::vector<CZRMapObj*> want;
        int32_t type, kind;
        bool control;
    };
    const Step steps[] = {
        {"a unit replaces a building", {hall, a}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"a building joins no units", {a, hall}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"a second building does not replace the first", {hall, hall2}, {hall}, kSelTypeBuilding, kSelKindBuilding, true},
        {"a free unit replaces a held one", {held, a}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"a held unit joins no free units", {a, held}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"units gather, a duplicate once", {a, b, a}, {a, b}, kSelTypeFreeUnit, kSelKindUnits, true},
        {"a foreign unit only into an empty selection", {enemy}, {enemy}, kSelTypeFreeUnit, kSelKindUnit, false},
        {"an own unit replaces a foreign one", {enemy, a}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"a foreign unit joins no own units", {a, enemy}, {a}, kSelTypeFreeUnit, kSelKindUnit, true},
        {"an item holder stands alone", {chest, hall}, {chest}, kSelTypeBuilding, kSelKindItemHolder, true},
    };
    // Each step gets its own selection, so no row depends on the one before it. For {a, b, a} the
    // second a is ignored and the result is {a, b} with the plural kind, not three entries.
    for (const Step& s : steps) {
        CZRSelection sel;
        sel.SetPlayer(0);
        for (CZRMapObj* o : s.adds) sel.Add(H(o));
        std::vector<uint16_t> want;
        for (CZRMapObj* o : s.want) want.push_back(H(o));
        EXPECT_EQ(sel.GetHandles(), want) << s.what;
        EXPECT_EQ(sel.GetType(), s.type) << s.what;
        EXPECT_EQ(sel.GetKind(), s.kind) << s.what;
        EXPECT_EQ(sel.GetControl(), s.control) << s.what;
    }
}

TEST_F(UserInputTest, SelectionCommandabilityRemovalAndRefresh) {
    CZRScriptObj* henge = Spawn("Stonehenge", {900, 900}, 1);
    CZRScriptObj* hall = Spawn("Hall", {1300, 900}, 1);
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {600, 300}, 1);
    CZRSelection sel;
    sel.SetPlayer(0);
    for (CZRMapObj* o : std::vector<CZRMapObj*>{henge, hall, enemy}) {
        sel.Clear();
        sel.Add(H(o));
        EXPECT_EQ(sel.Count(), 1u);
        // All three objects belong to player 1, so ownership alone would refuse them. Only the
        // Stonehenge passes, although it shares its parent class with the plain hall:
        // commandability looks at more than the owner.
        EXPECT_EQ(sel.IsCommandable(), o == henge) << o->GetScriptClass()->GetName();
    }

    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    CZRUnit* c = Spawn<CZRUnit>("Archer", {500, 300});
    sel.Clear();
    for (CZRMapObj* o : std::vector<CZRMapObj*>{a, b, c}) sel.Add(H(o));
    // Two soldiers and an archer count as two classes, since each class is listed once. The common
    // class is Soldier because Archer derives from it.
    EXPECT_EQ(sel.GetClasses().size(), 2u);
    EXPECT_EQ(sel.CommonClass(), world->Class("Soldier"));
    sel.Remove(H(a));  // another Soldier is left: the class stays
    EXPECT_EQ(sel.GetClasses().size(), 2u);
    EXPECT_EQ(sel.GetKind(), kSelKindUnits);
    // The only Archer dies: a refresh drops it and its class.
    c->health = 0;
    sel.Refresh();
    EXPECT_EQ(sel.GetHandles(), std::vector<uint16_t>{H(b)});
    EXPECT_EQ(sel.GetClasses(), std::vector<CZRScriptClass*>{world->Class("Soldier")});
    EXPECT_EQ(sel.GetKind(), kSelKindUnit);
    // The last one gone: type, kind and control start over.
    sel.Clear();
    sel.Add(H(enemy));
    EXPECT_FALSE(sel.GetControl());
    sel.Remove(H(enemy));
    EXPECT_EQ(sel.GetType(), kSelTypeEmpty);
    EXPECT_EQ(sel.GetKind(), kSelKindEmpty);
    // Control is true for an empty selection. If the false left by the enemy stayed behind, a
    // later own unit would enter a selection still marked as not controlled.
    EXPECT_TRUE(sel.GetControl());
    EXPECT_TRUE(sel.GetClasses().empty());
}

TEST_F(UserInputTest, SelectionSurvivesSaveAndLoad) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* c = Spawn<CZRUnit>("Archer", {500, 300});
    CZRSelection sel;
    sel.SetPlayer(0);
    sel.Add(H(a));
    sel.Add(H(c));
    // The same Persist method writes and reads, depending on the stream it is given. The objects
    // stay in the world between the two, so the loaded handles and class pointers can be compared
    // directly with the saved ones.
    const std::string bytes = zrtest::SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { sel.Persist(s); });
    CZRSelection back;
    ASSERT_EQ(zrtest::LoadThrough(bytes, [&](CZRPersistStream& s) { back.Persist(s); }), nullptr);
    EXPECT_EQ(back.GetHandles(), sel.GetHandles());
    EXPECT_EQ(back.GetClasses(), sel.GetClasses());
    EXPECT_EQ(back.GetKind(), kSelKindUnits);
    EXPECT_EQ(back.GetPlayer(), 0);
}

// ---- Orders and selection commands ----

TEST_F(UserInputTest, RightClickSendsTheSelectionDifferencesThenTheOrder) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    // Nothing selected: no order.
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    EXPECT_TRUE(host.Commands().empty());

    Click(At(a->GetPos()));
    ASSERT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    const std::string ha = std::to_string(H(a)), hb = std::to_string(H(b));
    // The selection travels as a difference against what was last sent. Nothing had been sent
    // before, so a is added; 65535 is the handle value for "no object", that is an order to the
    // ground. r1 replaces earlier orders because Shift is up.
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Add " + ha, "Default 65535 r1 m0"}));
    EXPECT_EQ(host.groundMarkers.size(), 1u);
    for (const auto& c : host.sent) EXPECT_EQ(c->GetPlayerIndex(), 0);

    // Shift-click adds b; Shift and Ctrl ride on the order; only b travels as a difference.
    host.sent.clear();
    host.shift = true;
    Click(At(b->GetPos()));
    host.ctrl = true;
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    // The last order already told of a, so the present {a, b} differs by b alone. Shift turns
    // replace to 0 and Ctrl sets the modifier to 1.
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Add " + hb, "Default 65535 r0 m1"}));

    // Shift-click on a highlighted unit takes it out: the next order removes it first.
    host.sent.clear();
    host.ctrl = false;
    Click(At(a->GetPos()));
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
    EXPECT_FALSE(a->dwFlags & kMapObjSelected);
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    // Last sent was {a, b} and the selection is now {b}, so one removal is due. Shift is still
    // held, hence r0, while Ctrl was released, hence m0.
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Remove " + ha, "Default 65535 r0 m0"}));

    // The same selection again: only the filter precedes the order.
    host.sent.clear();
    host.shift = false;
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Default 65535 r1 m0"}));
}

TEST_F(UserInputTest, RightClickOnAnObjectTargetsIt) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {700, 300}, 1);
    Click(At(a->GetPos()));
    Mouse(EV_RBUTTONDOWN, At(enemy->GetPos()));
    ASSERT_FALSE(host.Commands().empty());
    // Only the last command is compared here, since the selection commands before it are the
    // subject of the test above. The target is the enemy's handle instead of 65535, and the marker
    // goes on the object rather than on the ground.
    EXPECT_EQ(host.Commands().back(), "Default " + std::to_string(H(enemy)) + " r1 m0");
    EXPECT_TRUE(host.groundMarkers.empty());
    EXPECT_EQ(host.markers.back(), H(enemy));
}

TEST_F(UserInputTest, ForeignSelectionGivesNoOrderUnlessStonehenge) {
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {300, 300}, 1);
    Click(At(enemy->GetPos()));
    ASSERT_EQ(Selected(), std::vector<uint16_t>{H(enemy)});
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    EXPECT_TRUE(host.Commands().empty());

    CZRScriptObj* henge = Spawn("Stonehenge", {900, 900}, 1);
    // Replaces the empty box Spawn made with one that has an area, and then points the object at
    // the new one. Assigning to boxes.back() destroys the old box, so the SetDrawable call has to
    // follow before the object is drawn or hit-tested.
    boxes.back() = std::make_unique<CHitBox>(TRect{-100, -100, 2000, 2000});
    henge->SetDrawable(boxes.back().get());
    input.ClearSelection(true);
    input.AddToSelection(henge, true);
    Mouse(EV_RBUTTONDOWN, At({1000, 1500}));
    ASSERT_FALSE(host.Commands().empty());
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // target is left open, because the point may hit the large box.
    EXPECT_EQ(host.Commands().back().rfind("Default ", 0), 0u);
}

// ---- Clicks and boxes ----

TEST_F(UserInputTest, BoxSelectsOnlyOwnUnitsAndLeavesEnemiesAlone) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {500, 300}, 1);
    CZRUnit* far1 = Spawn<CZRUnit>("Soldier", {1500, 1500}, 1);
    CZRUnit* far2 = Spawn<CZRUnit>("Soldier", {1600, 1500}, 2);
    // The box from (200, 150) to (600, 450) covers a, b and the enemy at x 500. Own units win, so
    // the enemy is left out, and the temporary box selection is empty again once the button is
    // released.
    Drag(At({200, 150}), At({600, 450}));
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));
    EXPECT_FALSE(enemy->dwFlags & kMapObjSelected);
    EXPECT_TRUE(input.GetBoxSelection().GetHandles().empty());
    EXPECT_FALSE(input.IsDragging());

    // Over enemies only, with Shift (no clearing click): the selection stays as it was.
    host.shift = true;
    // Without Shift the button press would clear the selection before the box is even opened, and
    // the test could not tell an ignored box from an emptied one.
    Drag(At({1400, 1350}), At({1700, 1650}));
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));
    EXPECT_FALSE(far1->dwFlags & kMapObjSelected);
    EXPECT_FALSE(far2->dwFlags & kMapObjSelected);
}

TEST_F(UserInputTest, ClickInUnexploredLandSelectsNothing) {
    host.fog = true;
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* hidden = Spawn<CZRUnit>("Soldier", {2500, 300});
    Click(At(a->GetPos()));
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    // The hidden unit stands at x 2500, beyond the explored 2000. The click counts as a click on
    // nothing: it clears a from the selection as any plain click on empty ground would.
    Click(At(hidden->GetPos()));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(UserInputTest, DoubleClickSelectsTheClassOrTheHoldersUnits) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {600, 500});
    CZRUnit* archer = Spawn<CZRUnit>("Archer", {450, 300});
    CZRUnit* scout = Spawn<CZRUnit>("Scout", {800, 300});
    // The full sequence of a real double click: the second press arrives as a double-click event,
    // and its release still follows. The release must not undo the wider selection the double
    // click has just made.
    Mouse(EV_LBUTTONDOWN, At(a->GetPos()));
    Mouse(EV_LBUTTONUP, At(a->GetPos()));
    Mouse(EV_LBUTTONDBL, At(a->GetPos()));
    Mouse(EV_LBUTTONUP, At(a->GetPos()));
    // The archer and the scout derive from Soldier but are not taken: without select_class the
    // exact class counts.
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));

    // A class with "select_class" takes every heir of the named class.
    Click(At(scout->GetPos()));
    host.ctrl = true;
    // Ctrl with a single click does the same as a double click. The lists are sorted afterwards
    // because the order in which the heirs are found is no part of the rule.
    Click(At(scout->GetPos()));
    host.ctrl = false;
    std::vector<uint16_t> all = Selected();
    std::sort(all.begin(), all.end());
    std::vector<uint16_t> want{H(a), H(b), H(archer), H(scout)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);

    // Units held by one holder, wherever they are.
    CZRScriptObj* hall = Spawn("Hall", {3000, 3000});
    CZRUnit* in1 = Spawn<CZRUnit>("Soldier", {200, 900});
    CZRUnit* in2 = Spawn<CZRUnit>("Archer", {3500, 3500});
    in1->SetHolderHandle(H(hall));
    in2->SetHolderHandle(H(hall));
    Mouse(EV_LBUTTONDOWN, At(in1->GetPos()));
    Mouse(EV_LBUTTONDBL, At(in1->GetPos()));
    Mouse(EV_LBUTTONUP, At(in1->GetPos()));
    // The held archer joins although its class differs and it stands far outside the view. For a
    // held unit the shared holder decides, in place of class and visibility.
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(in1), H(in2)}));
}

TEST_F(UserInputTest, WheelCyclesOwnHeroesByDescendingHandle) {
    CZRHero* h1 = Spawn<CZRHero>("Hero", {300, 300});
    CZRHero* h2 = Spawn<CZRHero>("Hero", {1500, 300});
    CZRHero* h3 = Spawn<CZRHero>("Hero", {2500, 300});
    Spawn<CZRHero>("Hero", {400, 300}, 1);  // not ours
    CZRHero* dead = Spawn<CZRHero>("Hero", {500, 300});
    // A dead hero must be skipped both when the nearest one is sought and when the wheel cycles;
    // otherwise the wrap below would need four steps instead of three.
    dead->health = 0;
    // Nothing highlighted: the hero nearest the mouse.
    Mouse(EV_WHEEL, At({1450, 300}), 1);
    ASSERT_EQ(Selected(), std::vector<uint16_t>{H(h2)});
    // Descending handles, wrapping at both ends.
    std::vector<CZRHero*> order{h1, h2, h3};
    std::sort(order.begin(), order.end(), [](CZRHero* x, CZRHero* y) { return x->GetHandle() > y->GetHandle(); });
    // The position of h2 in the sorted order is computed rather than assumed, since the test does
    // not rely on how handles are given out to new objects.
    const size_t at = std::find(order.begin(), order.end(), h2) - order.begin();
    Mouse(EV_WHEEL, At({0, 0}), 1);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(order[(at + 1) % 3])});
    Mouse(EV_WHEEL, At({0, 0}), 1);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(order[(at + 2) % 3])});
    Mouse(EV_WHEEL, At({0, 0}), 1);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(h2)});
    Mouse(EV_WHEEL, At({0, 0}), -1);
    Mouse(EV_WHEEL, At({0, 0}), -1);
    // Two steps back from h2 give index at - 2, which is the same as at + 1 when counting round
    // three heroes. The mouse position is irrelevant now, because a highlighted hero sets the
    // starting point.
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(order[(at + 1) % 3])});
}

TEST_F(UserInputTest, ZoomMapModeTakesItsOwnClicksAndIgnoresTheView) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    // Outside zoom-map mode the zoom map's clicks do nothing.
    input.OnZoomMapClick(EV_LBUTTONDOWN, {300, 300}, H(a));
    EXPECT_TRUE(Selected().empty());
    input.BeginZoomMapMode();
    EXPECT_TRUE(input.IsZoomMapMode());
    Click(At(b->GetPos()));  // the view's clicks are ignored
    EXPECT_TRUE(Selected().empty());
    input.OnZoomMapClick(EV_LBUTTONDOWN, {300, 300}, H(a));
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    // The zoom map passes the map point and the handle itself, with 0xFFFF for no object. The
    // order then goes out like one given in the view, with the selection commands in front.
    input.OnZoomMapClick(EV_RBUTTONDOWN, {2000, 2000}, 0xFFFF);
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Add " + std::to_string(H(a)), "Default 65535 r1 m0"}));
    // A click that names no object leaves the selection as it is.
    input.OnZoomMapClick(EV_LBUTTONDOWN, {100, 100}, 0xFFFF);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    input.EndZoomMapMode();
    Click(At(b->GetPos()));
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
}

// ---- The controller's bookkeeping ----

TEST_F(UserInputTest, ChangesWithoutRefreshPostOneRebuild) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    host.rebuilds = 0;
    host.posted.clear();
    // Two changes without refresh in a row must share one rebuild event. The host is not called
    // directly either: its counter stays at 0 until the event is handled.
    input.SelectionChanged(false);
    input.AddToSelection(a, false);
    int rebuilds = 0;
    for (const auto& p : host.posted) rebuilds += p.code == kUIEvtRebuild;
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(host.rebuilds, 0);
    TEvent e;
    e.code = kUIEvtRebuild;
    // The event is handed over by hand, so the first posting remains in host.posted. The count of
    // 2 further down is that old entry plus one new one, which shows that handling the event
    // re-armed the posting.
    input.OnEvent(&e);
    EXPECT_EQ(host.rebuilds, 1);
    EXPECT_FALSE(input.IsRebuildPosted());
    input.SelectionChanged(false);
    rebuilds = 0;
    for (const auto& p : host.posted) rebuilds += p.code == kUIEvtRebuild;
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(UserInputTest, AnOwnerChangeChecksTheSelectionAgain) {
    // Without the installed interface the change of owner would not reach the controller. It must
    // be removed again at the end, as it is installed globally.
    InstallInGameInterface();
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    input.AddToSelection(a, true);
    input.AddToSelection(b, true);
    host.posted.clear();
    // The owner change only posts an event; the selection is checked when that event is handled.
    // Until then b stays highlighted although it already belongs to player 1.
    b->SetPlayer(1);  // taken over by the enemy
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0].code, kUIEvtOwnerChanged);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));  // nothing before the event
    TEvent e;
    e.code = kUIEvtOwnerChanged;
    input.OnEvent(&e);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    EXPECT_FALSE(b->dwFlags & kMapObjSelected);
    EXPECT_EQ(host.cancelled, std::vector<uint32_t>{kUIEvtOwnerChanged});
    RemoveInGameInterface();
}

TEST_F(UserInputTest, ANewBuildingAloneGetsTheMarker) {
    CZRScriptObj* hall = Spawn("Hall", {900, 900});
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(hall, true);
    EXPECT_EQ(host.markers, std::vector<uint16_t>{H(hall)});
    // Adding an object that is already in the selection and refreshing are no new selections, so
    // neither repeats the marker. The unit added afterwards replaces the building and gets none.
    input.AddToSelection(hall, true);  // already highlighted
    input.RefreshSelections(true);
    EXPECT_EQ(host.markers.size(), 1u);
    input.AddToSelection(a, true);  // a unit: no marker
    EXPECT_EQ(host.markers.size(), 1u);
}

TEST_F(UserInputTest, TicksRepostFromTheirDueTime) {
    input.StartTicks();
    ASSERT_EQ(host.posted.size(), 2u);
    TEvent e;
    e.code = kUIEvtHoverTick;
    e.due = 1000;
    input.OnEvent(&e);
    EXPECT_EQ(host.posted.back().code, kUIEvtHoverTick);
    // The next tick is due at 1200, that is 200 after the due time of 1000 carried by the event
    // handled.
    EXPECT_EQ(host.posted.back().due, 1200u);
}

TEST_F(UserInputTest, EditorModeAndBlockedInputIgnoreTheMouse) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    host.editor = true;
    Click(At(a->GetPos()));
    TEvent e;
    e.code = kUIEvtOpenMenu;
    // Editor mode stops posted events such as opening the menu as well, and not just the mouse.
    input.OnEvent(&e);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(input.IsMenuOpen());
    host.editor = false;
    input.BlockUserInput(true, false);
    EXPECT_TRUE(input.IsUserInputBlocked());
    // The second argument is false, so input is blocked while the interface stays visible. After a
    // save and load of this state the interface is hidden, which the next test pins.
    EXPECT_FALSE(input.IsInterfaceHidden());
    Click(At(a->GetPos()));
    EXPECT_TRUE(Selected().empty());
    input.BlockUserInput(false, false);
    Click(At(a->GetPos()));
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
}

TEST_F(UserInputTest, SavedBlockedInputLoadsWithTheInterfaceHidden) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(a, true);
    // Syncing brings the mirror, the record of what was last sent, in line with the selection.
    // Without it the saved mirror would not hold a, and the check on the loaded mirror would fail.
    input.SyncSelection();
    input.BlockUserInput(true, false);
    const std::string bytes =
        zrtest::SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { input.Persist(s); });
    // The layout is pinned whole: a round trip through the same code cannot see a drift.
    EXPECT_EQ(bytes.size(), 115u);
    // Size and checksum fix the exact saved bytes. Any change to what Persist writes, or to its
    // order, fails here even if loading still works, and means that earlier saves would be read
    // differently.
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0x1F65F0EFu);
    CZRUserInput loaded;
    loaded.SetHost(&host);
    loaded.SetupForPlayer(0);
    ASSERT_EQ(zrtest::LoadThrough(bytes, [&](CZRPersistStream& s) { loaded.Persist(s); }), nullptr);
    EXPECT_TRUE(loaded.IsUserInputBlocked());
    EXPECT_TRUE(loaded.IsInterfaceHidden());
    EXPECT_EQ(loaded.GetSelection().GetHandles(), std::vector<uint16_t>{H(a)});
    EXPECT_EQ(loaded.GetMirror().GetHandles(), std::vector<uint16_t>{H(a)});
    // The loaded controller owes the bars a rebuild, since the command list is made from the
    // selection and has to be built for the loaded one.
    EXPECT_TRUE(loaded.IsRebuildPosted());
}

// Bars made for one race before a load are made again for the race the saved game gives the
// local player; the loaded selection stays.
TEST_F(UserInputTest, ALoadRemakesTheBarsForTheSavedRace) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(a, true);
    input.SyncSelection();
    const std::string bytes =
        zrtest::SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { input.Persist(s); });
    CZRPlayer* local = GetWorld().State().GetPlayer(0);
    ASSERT_NE(local, nullptr);
    const int32_t race = local->race;
    CZRUserInput loaded;
    loaded.SetHost(&host);
    loaded.SetupForPlayer(0, 0);
    EXPECT_EQ(host.files.upper, "gameini/infobar/infobar_gaul.ini");
    // The race is changed on the player after saving, to stand for a loaded game with another
    // race. Loading must ask the player for it instead of keeping race 0 from the setup.
    local->race = 1;
    ASSERT_EQ(zrtest::LoadThrough(bytes, [&](CZRPersistStream& s) { loaded.Persist(s); }), nullptr);
    EXPECT_EQ(host.files.upper, "gameini/infobar/infobar_rome.ini");
    EXPECT_EQ(loaded.GetSelection().GetHandles(), std::vector<uint16_t>{H(a)});
    // The same race: the bars are left as they are.
    host.files = {};
    ASSERT_EQ(zrtest::LoadThrough(bytes, [&](CZRPersistStream& s) { loaded.Persist(s); }), nullptr);
    EXPECT_EQ(host.files.upper, "");
    // Puts the player's race back, so that tearing down and later use see the value found at the
    // start.
    local->race = race;
}

TEST_F(UserInputTest, GetSelectionClassNamesTheBarsClass) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Archer", {400, 300});
    CZRHero* hero = Spawn<CZRHero>("Hero", {500, 300});
    // Four answers are pinned: Empty without a selection, the unit's own class for a single
    // soldier, Multi as soon as the classes differ, and Unit for a hero, whose own class is not
    // used.
    EXPECT_EQ(input.GetSelectionClass(), world->Class("Empty"));
    input.AddToSelection(a, true);
    EXPECT_EQ(input.GetSelectionClass(), world->Class("Soldier"));
    input.AddToSelection(b, true);
    EXPECT_EQ(input.GetSelectionClass(), world->Class("Multi"));
    input.ClearSelection(true);
    input.AddToSelection(hero, true);
    EXPECT_EQ(input.GetSelectionClass(), world->Class("Unit"));
}


// ---- Offered and waiting commands ----

std::vector<std::string> Names(const CCmdRegistry& r, const std::vector<int32_t>& indices) {
    std::vector<std::string> out;
    for (int32_t i : indices) out.push_back(r.GetDesc(i)->GetName());
    return out;
}

TEST_F(UserInputTest, OfferedCommandsByClassSharedListAndPriority) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Archer", {400, 300});
    input.AddToSelection(a, true);
    // Priorities 5 and 3 come as 3, 5; the shared commands of the class follow by priority.
    EXPECT_EQ(Names(registry, input.GetOfferedCommands()), (std::vector<std::string>{"guard", "walk", "stop", "halt"}));
    // An archer inherits the soldier's own commands and adds its own; equal priorities keep the
    // order found. "halt" is removed from archers, so it is no longer shared by all.
    input.AddToSelection(b, true);
    EXPECT_EQ(Names(registry, input.GetOfferedCommands()),
              (std::vector<std::string>{"guard", "cheer", "walk", "stop"}));
    // A class's own command needs one object that accepts it; a shared one needs all of them.
    const uint32_t stop = static_cast<uint32_t>(registry.FindDescIndex("stop"));
    const uint32_t walk = static_cast<uint32_t>(registry.FindDescIndex("walk"));
    // Disables a shared command on one unit and an own command on the other. stop falls out
    // because a refuses it, while walk stays because a still accepts it. The list is rebuilt by
    // hand before it is read again.
    a->DisableCmd(stop);
    b->DisableCmd(walk);
    input.RebuildCommandList();
    EXPECT_EQ(Names(registry, input.GetOfferedCommands()), (std::vector<std::string>{"guard", "cheer", "walk"}));
    // Nothing for a selection that cannot be commanded.
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {500, 300}, 1);
    input.ClearSelection(true);
    input.AddToSelection(enemy, true);
    EXPECT_TRUE(input.GetOfferedCommands().empty());
}

// Returns a command made with new. The tests pass it straight to SetPendingCmd and do not free it;
// if it is sent, it ends up owned by the fake host's list.
CZRCmdUI* BarCmd(CCmdRegistry& r, const char* name) {
    auto* cmd = new CZRCmdUI();
    cmd->desc = r.GetDescByName(name);
    return cmd;
}

TEST_F(UserInputTest, WaitingCommandsGoAtTheClickOrAtOnce) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(a, true);
    // "walk" waits for a target: a left click gives it one.
    input.SetPendingCmd(BarCmd(registry, "walk"));
    EXPECT_NE(input.GetPendingCmd(), nullptr);
    EXPECT_TRUE(host.sent.empty());
    // Shift is held only for the click. It is read at that moment and not when the command was set
    // waiting, and makes the command queue: replace is 0.
    host.shift = true;
    Mouse(EV_LBUTTONDOWN, At({1000, 1000}));
    host.shift = false;
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    ASSERT_FALSE(host.sent.empty());
    auto* sent = dynamic_cast<CZRCmdUI*>(host.sent.back().get());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->desc, registry.GetDescByName("walk"));
    EXPECT_EQ(sent->replace, 0);
    EXPECT_EQ(host.groundMarkers.size(), 1u);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});  // the click selected nothing else

    // A right click or Escape cancels the waiting command and gives no order.
    host.sent.clear();
    input.SetPendingCmd(BarCmd(registry, "walk"));
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    EXPECT_TRUE(host.sent.empty());
    input.SetPendingCmd(BarCmd(registry, "walk"));
    // Escape is handled in steps: a waiting command is cancelled first, and the selection would
    // need another press. Hence a is still selected afterwards.
    input.OnKey(EV_KEYUP, 0x1B, 0);
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});  // the first Escape only cancelled

    // "voidgroupdispatch" and a class method without a target go at once, after the selection
    // commands.
    input.SetPendingCmd(BarCmd(registry, "shout"));
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    // Two commands: the filter and the command itself. No "Add" is due, because the walk command
    // sent above has already told of a.
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.Commands().front(), "Filter");
    host.sent.clear();
    input.SetPendingCmd(BarCmd(registry, "rest"));  // Soldier's "idle" method takes no target
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    EXPECT_EQ(host.sent.size(), 2u);
    // The bound method decides: rest names idle, which the soldier has without a target, whereas
    // stop names none, and nothing then says that it can do without a target.
    input.SetPendingCmd(BarCmd(registry, "stop"));  // no method of its own: it waits
    EXPECT_NE(input.GetPendingCmd(), nullptr);
    input.SetPendingCmd(nullptr);
    host.sent.clear();

    // After the game is over a command is discarded.
    host.context.gameOver = true;
    input.SetPendingCmd(BarCmd(registry, "walk"));
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(UserInputTest, ATrainCommandWithCtrlTrainsSeveralAndAlwaysQueues) {
    CZRScriptObj* hall = Spawn("Hall", {900, 900});
    input.AddToSelection(hall, true);
    // Runs the same order without and with Ctrl. Ctrl changes the type of the command sent and
    // sets the modifier; replace is 0 in both runs although Shift is up, since training adds to
    // the queue.
    for (bool ctrl : {false, true}) {
        host.sent.clear();
        host.ctrl = ctrl;
        input.SetPendingCmd(BarCmd(registry, "train"));
        input.ExecutePendingAt({900, 900}, H(hall));
        ASSERT_FALSE(host.sent.empty());
        CZRCmdBase* cmd = host.sent.back().get();
        auto* multiple = dynamic_cast<CZRCmdUIMultiple*>(cmd);
        EXPECT_EQ(multiple != nullptr, ctrl);
        if (multiple) {
            EXPECT_EQ(multiple->count, 0);  // the fake host has no "TrainMultipleCount"
            EXPECT_EQ(multiple->desc, registry.GetDescByName("train"));
            EXPECT_EQ(multiple->target, H(hall));
        }
        EXPECT_EQ(dynamic_cast<CZRCmdUser*>(cmd)->replace, 0);
        EXPECT_EQ(dynamic_cast<CZRCmdUser*>(cmd)->modifier, ctrl ? 1 : 0);
    }
    host.ctrl = false;
}

TEST_F(UserInputTest, HoverTellsWhatTheClickWouldDo) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Archer", {400, 300});
    input.AddToSelection(a, true);
    Mouse(EV_MOUSEMOVE, At({1000, 1000}));
    input.UpdateHover(false);
    // "Walk" is the default-text, shown when the order would come from a plain right click. Once
    // walk is a waiting command, the text attribute "Walk here" is shown instead.
    EXPECT_EQ(host.StatusText(), "Walk");
    EXPECT_EQ(host.cursor, "go");
    // Two classes that would do different things: no text, the first command's cursor.
    input.AddToSelection(b, true);
    input.UpdateHover(false);
    EXPECT_EQ(host.StatusText(), "");
    // The soldier would walk and the archer cheer, so no single text fits. The cursor still comes
    // from the soldier, whose command is found first.
    EXPECT_EQ(host.cursor, "go");
    // A waiting command: its text where it can go, else its failure text.
    input.SetPendingCmd(BarCmd(registry, "walk"));
    input.UpdateHover(false);
    EXPECT_EQ(host.StatusText(), "Walk here");
    EXPECT_EQ(host.cursor, "select");
    input.SetPendingCmd(nullptr);
    input.ClearSelection(true);
    input.UpdateHover(false);
    EXPECT_EQ(host.StatusText(), "");
    EXPECT_EQ(host.cursor, "default");
}

TEST_F(UserInputTest, TheCatapultMarkerSaysWhereItMayGo) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(a, true);
    // Tells the controller where the mouse is before the command starts to wait. The marker can
    // then be judged at once, without a further move: x 500 is 200 from the soldier, within the
    // limit of 600.
    Mouse(kMouseEntered, At({500, 300}));
    input.SetPendingCmd(BarCmd(registry, "build_catapult"));
    EXPECT_EQ(host.marker, "allowed");
    struct Case {
        const char* where;
        TPoint at;
        bool fits;
        const char* marker;
    };
    const Case cases[] = {
        {"too far from the selection", {1500, 300}, true, "not allowed"},
        {"unexplored", {2100, 300}, true, "not allowed"},  // near enough? no: also too far
        {"no room for a catapult", {500, 300}, false, "not allowed"},
    };
    // A refused place must cost nothing: the click sends no command and leaves the waiting one in
    // place, so the player can try elsewhere. At x 1500 the distance is 1200, twice the limit; in
    // the last case the place is near enough but the host reports no room.
    for (const Case& c : cases) {
        host.fits = c.fits;
        Mouse(EV_MOUSEMOVE, At(c.at));
        EXPECT_EQ(host.marker, c.marker) << c.where;
        Mouse(EV_LBUTTONDOWN, At(c.at));
        Mouse(EV_LBUTTONUP, At(c.at));
        EXPECT_TRUE(host.sent.empty()) << c.where;
        EXPECT_NE(input.GetPendingCmd(), nullptr) << c.where;
    }
    host.fits = true;
    Mouse(EV_MOUSEMOVE, At({500, 300}));
    EXPECT_EQ(host.marker, "allowed");
    Mouse(EV_LBUTTONDOWN, At({500, 300}));
    EXPECT_FALSE(host.sent.empty());
    EXPECT_EQ(input.GetPendingCmd(), nullptr);
    EXPECT_EQ(host.marker, "none");  // the command went: the marker goes
}

// ---- Interface bars ----

TEST_F(UserInputTest, BarsComeFromTheRacesFilesAndStartAsAutohideSays) {
    host.constants = {{"UIBars.UIShowDelay", 300}, {"UIBars.UIHideDelay", 500}, {"UIBars.UIAutohide", 1}};
    input.SetupForPlayer(0, 1);
    EXPECT_EQ(host.files.upper, "gameini/infobar/infobar_rome.ini");
    EXPECT_EQ(host.files.lower, "gameini/cmdbar/cmdbarrome.ini");
    EXPECT_EQ(host.files.menu, "gameini/cmdbar/empty_rome.ini");
    EXPECT_EQ(host.upperRect.bottom, 79);
    // The window's last row is 767, so the lower bar starts at 714. The upper one ends at row 79.
    EXPECT_EQ(host.lowerRect.top, 767 - 53);
    // With autohide set, the bars are created hidden and need a ShowBars call to appear.
    EXPECT_TRUE(host.barsHidden);
    EXPECT_FALSE(input.AreBarsShown());
    // The first show fades them in after the delay.
    input.ShowBars();
    ASSERT_FALSE(host.posted.empty());
    EXPECT_EQ(host.posted.back().code, kUIEvtShowBars);
    // Due at 300, the configured show delay on a base of 0. Nothing fades until the event is
    // delivered.
    EXPECT_EQ(host.posted.back().due, 300u);
    host.Deliver(&input, kUIEvtShowBars);
    EXPECT_EQ(host.fades, std::vector<bool>{true});

    // Without the entry the lookup fails and the controller falls back to showing the bars.
    // barsHidden is reset by hand so that a value from the first setup cannot leak into the second
    // half.
    host.constants.erase("UIBars.UIAutohide");
    host.barsHidden = false;
    input.SetupForPlayer(0, 0);
    EXPECT_EQ(host.files.upper, "gameini/infobar/infobar_gaul.ini");
    EXPECT_EQ(host.files.lower, "gameini/cmdbar/cmdbar.ini");
    EXPECT_EQ(host.files.buttons, "gameres/cmdbar/");
    EXPECT_TRUE(input.AreBarsShown());
}

TEST_F(UserInputTest, ShowingAgainWithinTheHideDelayNeverFadesOut) {
    host.constants = {{"UIBars.UIShowDelay", 300}, {"UIBars.UIHideDelay", 500}, {"UIBars.UIAutohide", 0}};
    input.SetupForPlayer(0, 0);
    host.posted.clear();
    input.HideBars();
    input.ShowBars();
    // Delivers the hide first, as if its time had come. It must have no effect, because a show was
    // asked for after it; only the fade in is recorded.
    host.Deliver(&input, kUIEvtHideBars);
    host.Deliver(&input, kUIEvtShowBars);
    EXPECT_EQ(host.fades, std::vector<bool>{true});
    EXPECT_TRUE(input.AreBarsShown());
}

TEST_F(UserInputTest, ASelectionUndoneBeforeTheRefreshStillRebuildsTheBars) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.SetupForPlayer(0, 0);
    input.RefreshBars();
    host.barEvents.clear();
    input.AddToSelection(a, false);
    // The selection is empty again, exactly as at the last refresh. Comparing contents would find
    // no difference, so the change itself has to be remembered until the rebuild.
    input.Deselect(a, false);
    host.Deliver(&input, kUIEvtRebuild);
    ASSERT_FALSE(host.barEvents.empty());
    // The last number tells the lower bar how much to do: 0 for a full rebuild after a change, 1
    // for new values only.
    EXPECT_EQ(host.barEvents.back(), "1:" + std::to_string(kUIEvtShowBars) + ":0");
    // Nothing changed since: values only.
    input.RefreshBars();
    EXPECT_EQ(host.barEvents.back(), "1:" + std::to_string(kUIEvtShowBars) + ":1");
}

TEST_F(UserInputTest, SetupTakesThePlayersSynchronisedSelection) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    // Fills the player's synchronised selection directly, standing in for state that existed
    // before the controller was set up. The controller has to copy it into its own selection and
    // its mirror alike; a mirror left empty would make the next order add both units again.
    GetWorld().State().GetPlayer(0)->selection.Add(H(a));
    GetWorld().State().GetPlayer(0)->selection.Add(H(b));
    input.SetupForPlayer(0, 0);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(b)}));
    EXPECT_EQ(input.GetMirror().GetHandles(), (std::vector<uint16_t>{H(a), H(b)}));
    // The next order sends only the filter: nothing differs.
    Mouse(EV_RBUTTONDOWN, At({1000, 1000}));
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Default 65535 r1 m0"}));
}

// ---- Keys ----

constexpr uint32_t kEscape = 0x1B, kF1 = 0x70, kPageDown = 0x22, kInsert = 0x2D;

TEST_F(UserInputTest, EscapeClearsTheSelectionThenTogglesTheMenu) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    input.AddToSelection(a, true);
    // One press of Escape together with what it may have posted. Opening and closing the menu are
    // deferred events, so both codes are delivered; the one that was not posted does nothing.
    auto escape = [&] {
        input.OnKey(EV_KEYUP, kEscape, 0);
        host.Deliver(&input, kUIEvtOpenMenu);
        host.Deliver(&input, kUIEvtCloseMenu);
    };
    escape();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(host.menusOpened, 0);
    escape();
    EXPECT_TRUE(input.IsMenuOpen());
    escape();
    EXPECT_FALSE(input.IsMenuOpen());
    EXPECT_EQ(host.menusOpened, 1);
    EXPECT_EQ(host.menusClosed, 1);
    // F2 opens the save dialog over the game: the Escape that closes it leaves the menu alone.
    input.OnKey(EV_KEYDOWN, kF1 + 1, 0);
    escape();
    EXPECT_FALSE(input.IsMenuOpen());
    escape();
    EXPECT_TRUE(input.IsMenuOpen());
    // The chat takes the keys, and so does a modal in-game window such as the notes.
    host.context.chatOpen = true;
    escape();
    EXPECT_TRUE(input.IsMenuOpen());
    host.context.chatOpen = false;
    host.context.dialogOpen = true;
    escape();
    EXPECT_TRUE(input.IsMenuOpen());
    host.context.dialogOpen = false;
    escape();
    EXPECT_FALSE(input.IsMenuOpen());
}

TEST_F(UserInputTest, FunctionKeysFollowTheKindOfGame) {
    using A = IZRUserInputHost::EKeyAction;
    // A kind of game and the actions its function keys must give. A key without an action leaves
    // no entry, so "want" is shorter than the nine presses.
    struct Case {
        const char* game;
        IZRUserInputHost::TKeyContext context;
        std::vector<A> want;  // F1 .. F9 pressed in turn (F7 selects, F10 toggles the menu)
    };
    IZRUserInputHost::TKeyContext sp, mp, replay, adventure, over, dialog;
    mp.singlePlayer = false;
    replay.replay = true;
    adventure.adventure = true;
    over.gameOver = true;
    dialog.adventure = true;
    dialog.dialogOpen = true;
    const Case cases[] = {
        {"single player", sp, {A::Help, A::SaveDialog, A::LoadDialog, A::NextScore, A::QuickSave, A::QuickLoad}},
        {"multiplayer", mp, {A::Help, A::NextScore, A::Diplomacy}},
        {"replay", replay, {A::Help, A::LoadDialog, A::NextScore}},
        {"adventure", adventure,
         {A::Help, A::SaveDialog, A::LoadDialog, A::NextScore, A::QuickSave, A::Notes, A::QuickLoad}},
        {"game over", over, {A::Help, A::LoadDialog, A::NextScore, A::QuickLoad}},
        {"notes open", dialog, {}},
    };
    for (const Case& c : cases) {
        host.actions.clear();
        host.context = c.context;
        // Presses F1 to F9 without a pause and compares the whole list, which also pins the order.
        // F10 is left out, as it does not go through KeyAction.
        for (uint32_t k = 0; k < 9; ++k) input.OnKey(EV_KEYDOWN, kF1 + k, 0);
        EXPECT_EQ(host.actions, c.want) << c.game;
    }
}

TEST_F(UserInputTest, F7SelectsTheAdventurePartyOnlyInAdventures) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    CZRUnit* c = Spawn<CZRUnit>("Archer", {500, 300});
    // The handle 999 stands for a party member that no longer exists; the lookup fails and the
    // rest of the party is still selected.
    host.party = {H(a), H(c), 999};  // a handle that is gone is passed over
    input.AddToSelection(b, true);
    input.OnKey(EV_KEYDOWN, kF1 + 6, 0);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
    host.context.adventure = true;
    input.OnKey(EV_KEYDOWN, kF1 + 6, 0);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(c)}));
    host.party.clear();
    input.OnKey(EV_KEYDOWN, kF1 + 6, 0);
    // An empty party still replaces the selection, here with nothing. Outside an adventure the key
    // leaves the selection untouched, as the first press showed.
    EXPECT_TRUE(Selected().empty());
}

TEST_F(UserInputTest, ClickSelectDebugMarksWhatIsHighlighted) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    // A mark is the current debug generation written on the object. Moving on to a new generation
    // thus unmarks every object at once, without visiting any of them.
    auto marked = [](CZRUnit* u) { return u->GetDebugStamp() == GetWorld().State().debugGeneration; };
    input.AddToSelection(a, true);
    EXPECT_FALSE(marked(a));  // the switch is off
    host.clickDebug = true;
    input.AddToSelection(b, true);
    // a was added while the switch was off and is marked only now: a change marks the whole
    // highlighted selection, not just the object added.
    EXPECT_TRUE(marked(a));
    EXPECT_TRUE(marked(b));
    input.ClearSelection(true);
    input.AddToSelection(b, true);
    EXPECT_FALSE(marked(a));
    EXPECT_TRUE(marked(b));
    // An object leaving the game loses its mark with its highlight.
    input.AddToSelection(a, true);
    input.ForgetObject(a);
    EXPECT_FALSE(marked(a));
    EXPECT_TRUE(marked(b));
}

TEST_F(UserInputTest, PageDownAndCtrlInsertReselectPartOfTheSelection) {
    // The level table has to exist before experience is given, as the levels compared below are
    // derived from it.
    BuildExperienceTable(100, 180, 10);
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    CZRUnit* c = Spawn<CZRUnit>("Soldier", {500, 300});
    a->health = 90, b->health = 20, c->health = 60;
    for (CZRUnit* u : {a, b, c}) input.AddToSelection(u, true);
    // Half of three is 1 in whole numbers, so only the weakest stays: b with 20 health, against 60
    // and 90.
    input.OnKey(EV_KEYDOWN, kPageDown, 0);  // the weaker half of three: one
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});

    // Ctrl+Insert: every unit of the highest level, however many.
    a->SetExperience(100000, true);
    c->SetExperience(100000, true);
    ASSERT_GT(a->GetLevel(), b->GetLevel());
    ASSERT_EQ(a->GetLevel(), c->GetLevel());
    input.ClearSelection(true);
    for (CZRUnit* u : {a, b, c}) input.AddToSelection(u, true);
    host.ctrl = true;
    input.OnKey(EV_KEYDOWN, kInsert, 0);
    host.ctrl = false;
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{H(a), H(c)}));

    // A hero with one follower: half of one is none.
    CZRHero* hero = Spawn<CZRHero>("Hero", {600, 300});
    CZRUnit* f = Spawn<CZRUnit>("Soldier", {650, 300});
    hero->AddArmyMember(H(f));
    input.ClearSelection(true);
    input.AddToSelection(hero, true);
    input.OnKey(EV_KEYDOWN, kPageDown, 0);
    // With only a hero selected, the half is taken from his army: one follower halved gives 0, and
    // the selection ends empty, without the hero too.
    EXPECT_TRUE(Selected().empty());
}

TEST_F(UserInputTest, DigitGroupsStoreRecallAndCentreOnADoubleTap) {
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* enemy = Spawn<CZRUnit>("Soldier", {400, 300}, 1);
    CZRUnit* far = Spawn<CZRUnit>("Soldier", {3000, 3000});
    // Ctrl+5 with an enemy highlighted stores nothing.
    input.AddToSelection(enemy, true);
    host.ctrl = true;
    // The highlighted unit is foreign, so neither a store nor any selection command may be sent.
    input.OnKey(EV_KEYDOWN, '5', '5');
    EXPECT_TRUE(host.Commands().empty());
    // With an own unit: the selection commands, then the store.
    input.ClearSelection(true);
    input.AddToSelection(a, true);
    input.OnKey(EV_KEYDOWN, '5', '5');
    host.ctrl = false;
    // Three commands: filter, add and the store. Commands() names only the first two, so the store
    // is checked by its type.
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"Filter", "Add " + std::to_string(H(a))}));
    auto* store = dynamic_cast<CZRCmdSelSetNum*>(host.sent.back().get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->number, 5);

    // Recall: the group goes into the selection and a shortcut command follows.
    GetWorld().State().GetPlayer(0)->groups[5].Add(H(a));
    GetWorld().State().GetPlayer(0)->groups[6].Add(H(far));
    input.ClearSelection(true);
    host.sent.clear();
    input.OnKey(EV_KEYDOWN, '5', '5');
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(a)});
    // A single command is enough: the shortcut makes the selection on the other side too. The
    // mirror is therefore set to the group at once, and no "Add" is sent.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_NE(dynamic_cast<CZRCmdSelShortcut*>(host.sent[0].get()), nullptr);
    EXPECT_EQ(input.GetMirror().GetHandles(), std::vector<uint16_t>{H(a)});
    // A quick second 5: the group is near the view's centre... (300, 300) is not: the view moves.
    const TRect before = view->GetVisibleRect();
    // 100 is below the limit of 500, so this press counts as a double tap. The jumps of 1000
    // further down are above it and start a new sequence.
    host.now += 100;
    input.OnKey(EV_KEYDOWN, '5', '5');
    EXPECT_EQ(view->GetVisibleRect().left, before.left);  // already at the map's left edge
    // 6, then 6 again quickly: the far unit's group is far from the centre, the view goes there.
    host.now += 1000;
    input.OnKey(EV_KEYDOWN, '6', '6');
    EXPECT_EQ(view->GetVisibleRect().left, before.left);
    host.now += 100;
    input.OnKey(EV_KEYDOWN, '6', '6');
    const TRect& r = view->GetVisibleRect();
    const TPoint v = MapToViewPoint(3000, 3000);
    // The view should now be centred on the group. The small tolerances allow for rounding and for
    // the steps in which the view can be placed.
    EXPECT_LE(std::abs((r.left + r.right) / 2 - v.x), 4);
    EXPECT_LE(std::abs((r.top + r.bottom) / 2 - v.y), 1);
    // A group within "UserInputViewDontChangeLimit" of the centre leaves the view where it is.
    CZRUnit* near = Spawn<CZRUnit>("Soldier", {3060, 3000});
    GetWorld().State().GetPlayer(0)->groups[8].Add(H(near));
    const TRect centred = view->GetVisibleRect();
    host.now += 1000;
    input.OnKey(EV_KEYDOWN, '8', '8');
    host.now += 100;
    input.OnKey(EV_KEYDOWN, '8', '8');
    EXPECT_EQ(view->GetVisibleRect().left, centred.left);
    EXPECT_EQ(view->GetVisibleRect().top, centred.top);
    // 8 and then 7 quickly is no double tap; an empty group without Shift leaves nothing.
    host.now += 100;
    input.OnKey(EV_KEYDOWN, '7', '7');
    // Group 7 was never filled, so recalling it empties the selection. A further double-tap effect
    // is ruled out because the digit differs from the one before.
    EXPECT_TRUE(Selected().empty());
}

// ---- Notices of objects leaving and items ----

TEST_F(UserInputTest, ARemovedObjectLeavesSelectionsAndGroups) {
    InstallInGameInterface();
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    input.AddToSelection(a, true);
    input.AddToSelection(b, true);
    CZRPlayer* p1 = GetWorld().State().GetPlayer(1);
    p1->groups[3].Add(H(a));
    p1->selection.Add(H(a));
    // The handle is saved before the object is deleted, as it cannot be asked for it afterwards.
    // The object also has to leave "spawned", or TearDown would touch freed memory.
    const uint16_t ha = H(a);
    spawned.erase(std::find(spawned.begin(), spawned.end(), a));
    a->SetDrawable(nullptr);
    delete a;
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
    EXPECT_FALSE(input.GetMainSelection().Contains(ha));
    // The groups of every player are cleaned, not only those of the local one, as the group
    // checked belongs to player 1.
    EXPECT_FALSE(p1->groups[3].Contains(ha));
    EXPECT_TRUE(p1->selection.Contains(ha));  // the synchronised selection refreshes itself
    RemoveInGameInterface();
}

// A unit that dies leaves the local selection at its death, while its body still lies on the map:
// the bars show only the living. The highlight flag goes with it.
TEST_F(UserInputTest, ADyingUnitLeavesTheSelectionAtOnce) {
    InstallInGameInterface();
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    input.AddToSelection(a, true);
    input.AddToSelection(b, true);
    ASSERT_TRUE(a->dwFlags & kMapObjSelected);
    // 1000 exceeds the soldier's 100 health many times over, and the result 1 reports the kill.
    // Unlike setting health to 0, this goes through the path that gives notice of the death.
    EXPECT_EQ(a->Damage(1000), 1);
    ASSERT_TRUE(a->IsDead());
    EXPECT_EQ(Selected(), std::vector<uint16_t>{H(b)});
    EXPECT_FALSE(input.GetMainSelection().Contains(H(a)));
    EXPECT_FALSE(a->dwFlags & kMapObjSelected);
    // The last one dying leaves nothing selected.
    EXPECT_EQ(b->Damage(1000), 1);
    EXPECT_TRUE(Selected().empty());
    RemoveInGameInterface();
}

// A global, because the listener lambda below captures nothing and has no other place to put its
// results. It is cleared before use so that no earlier notice is counted.
std::vector<std::string> g_ItemNotices;

TEST_F(UserInputTest, ItemNoticesOnlyForSelectedObjects) {
    InstallInGameInterface();
    CZRUnit* a = Spawn<CZRUnit>("Soldier", {300, 300});
    CZRUnit* b = Spawn<CZRUnit>("Soldier", {400, 300});
    input.AddToSelection(a, true);
    g_ItemNotices.clear();
    // The former listener is kept and put back, since the setting is global. The item passed is
    // null throughout; the listener ignores its third argument and records just the code and the
    // object.
    const ItemNoticeListener old = SetItemNoticeListener([](uint32_t code, uint16_t object, uint16_t) {
        g_ItemNotices.push_back(std::to_string(code) + ":" + std::to_string(object));
    });
    GetWorld().Ports().ui->NotifyItemAdded(a, nullptr);
    GetWorld().Ports().ui->NotifyItemAdded(b, nullptr);
    GetWorld().Ports().ui->NotifyItemRemoved(a, nullptr);
    SetItemNoticeListener(old);
    // b is not selected, so the notice about it is missing from the expected list while both
    // notices about a arrive in order.
    EXPECT_EQ(g_ItemNotices, (std::vector<std::string>{std::to_string(kUIEvtItemAdded) + ":" + std::to_string(H(a)),
                                                      std::to_string(kUIEvtItemRemoved) + ":" + std::to_string(H(a))}));
    RemoveInGameInterface();
}

TEST(LocalTime, FillsSixPlausibleFields) {
    uint16_t t[6] = {};
    FillLocalTime(t);
    // The checks are ranges, since the real clock is read. Month and day count from 1, hours and
    // minutes from 0; the year check needs a machine whose clock is set to 2020 or later.
    EXPECT_GE(t[0], 2020);
    EXPECT_TRUE(t[1] >= 1 && t[1] <= 12);
    EXPECT_TRUE(t[2] >= 1 && t[2] <= 31);
    EXPECT_LE(t[3], 23);
    EXPECT_LE(t[4], 59);
}

// A unit joining or leaving a hero's army reaches the upper bar while that hero is shown first in
// the selection, and only then.
TEST_F(UserInputTest, ArmyChangesOfTheShownHeroGoToTheUpperBar) {
    CZRHero* hero = Spawn<CZRHero>("Hero", {300, 300});
    CZRHero* other = Spawn<CZRHero>("Hero", {900, 300});
    CZRUnit* soldier = Spawn<CZRUnit>("Soldier", {320, 300});
    ASSERT_TRUE(hero && other && soldier);
    // Installed after spawning and removed before the last call, so the test covers both states:
    // the same hero and soldier give an event with the interface and none without it.
    InstallInGameInterface();
    input.AddToSelection(hero, true);
    // Selecting the hero may itself send events to the bars. Clearing them here leaves only the
    // army events for the comparison.
    host.barEvents.clear();
    hero->OnArmyJoined(soldier);
    hero->OnArmyLeft(soldier);
    other->OnArmyJoined(soldier);  // not the hero shown
    RemoveInGameInterface();
    hero->OnArmyJoined(soldier);  // no interface installed
    const std::string unit = std::to_string(soldier->GetHandle());
    EXPECT_EQ(host.barEvents, (std::vector<std::string>{"0:" + std::to_string(kUIEvtArmyJoin) + ":" + unit,
                                                        "0:" + std::to_string(kUIEvtArmyLeave) + ":" + unit}));
}

}  // namespace user_input_test
