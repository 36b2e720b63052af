// Gates: the grille in game time, its reversal, look-around, the passage line in the pass grid,
// the natives' answers for invalid gates, and a gate saved mid-movement.
#include "game/buildings/gate.h"

#include "engine/core/le.h"
#include "game/buildings/gate_natives.h"
#include "game/buildings/gate_test_util.h"
#include "game/buildings/settlement.h"
#include "game/map/footprints.h"
#include "game/objects/obj_script_types.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "script/builtin_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using buildingtest::World;

namespace gate_test_detail {

// The entity registry stores plain pointers to these three, so they must outlive each test's
// world. SetUpGates fills them again for every test.
Entity g_GateEntity, g_UprightGate, g_SlantGate;

// A gate 96 units wide: its passage runs from 48 left to 48 right of its position.
void SetUpGates(World& w) {
    // SetGateEntity starts from an empty entity, so a second test doesn't add a third and fourth
    // passage point to the shared one.
    gatetest::SetGateEntity(g_GateEntity, -48, 0, 48, 0);
    gatetest::ExtraEntities()["gate"] = &g_GateEntity;
    // Passages across and along the pass grid's rows share bits between neighbouring cells.
    g_UprightGate = g_GateEntity;
    // The copy has already brought the four states, the count of two points and the type mask, so
    // only the coordinates change. The type has to stay 5, which marks a passage end.
    g_UprightGate.points[0] = TEntityPoint{0, -64, 5};
    g_UprightGate.points[1] = TEntityPoint{0, 64, 5};
    g_SlantGate = g_GateEntity;
    g_SlantGate.points[0] = TEntityPoint{-40, -70, 5};
    g_SlantGate.points[1] = TEntityPoint{40, 70, 5};
    gatetest::ExtraEntities()["uprightgate"] = &g_UprightGate;
    gatetest::ExtraEntities()["slantgate"] = &g_SlantGate;
    // AddFiles also installs the loader that finds the three entities by the names used in the
    // class files. The two derived gates give only their entity and take the 400 health and the
    // methods from Gate.
    gatetest::AddFiles(
        w, {{"extra/Gate.sc.xml",
             "<class id=\"Gate\" cpp_class=\"CZRGate\" entity=\"gate\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<method sig=\"broken\" zs=\"s/broken.zs\"/><properties maxhealth=\"400\" sight=\"300\" radius=\"40\"/>"
             "</class>"},
            {"extra/UprightGate.sc.xml",
             "<class id=\"UprightGate\" parent=\"Gate\" cpp_class=\"CZRGate\" entity=\"uprightgate\"/>"},
            {"extra/SlantGate.sc.xml",
             "<class id=\"SlantGate\" parent=\"Gate\" cpp_class=\"CZRGate\" entity=\"slantgate\"/>"},
            {"extra/Animal.sc.xml",
             "<class id=\"Animal\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<properties maxhealth=\"20\" sight=\"200\" radius=\"10\"/></class>"},
            {"extra/Wolf.sc.xml",
             "<class id=\"Wolf\" parent=\"Animal\" cpp_class=\"CZRUnit\"><properties minattack=\"3\" maxattack=\"5\"/>"
             "</class>"},
            {"extra/PeasantAmbient.sc.xml",
             "<class id=\"PeasantAmbient\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<properties maxhealth=\"20\" sight=\"200\" radius=\"10\"/></class>"},
            {"extra/GGateOpen.sc.xml",
             "<class id=\"GGateOpen\" cpp_class=\"CZRMapObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"}});
}

CZRGate* SpawnGate(World& w, TPoint p = {1000, 1000}, int32_t player = 0) {
    return ZrCast<CZRGate>(w.Spawn("Gate", p, player));
}

// The first game time, stepping by 1 ms, at which the test holds (0: never before `until`).
template <class F> uint32_t RunUntil(World& w, uint32_t until, F&& holds) {
    // Time moves at least 1 ms before the first test, so a condition that holds already is
    // reported at the next millisecond. With `until` at or before the present, nothing runs and
    // the answer is 0.
    for (uint32_t t = w.Now() + 1; t <= until; ++t) {
        w.Run(t);
        if (holds()) return t;
    }
    return 0;
}

// A script stack over its own 64 byte frame. The base points into the object itself, so a copy
// would still use the first object's frame.
struct TStack {
    TStack() {
        st.base = frame;
        st.size = sizeof frame;
    }
    CScriptStack st;
    alignas(8) uint8_t frame[64] = {};
};

// Finds a native by its script name in the gate module's table. ADD_FAILURE marks the test as
// failed but doesn't stop it, so a misspelt name hands null to the caller.
ScriptNative GateNative(const char* name) {
    size_t n = 0;
    const TModuleNative* rows = GetGateNatives(&n);
    for (size_t i = 0; i < n; ++i)
        if (!std::strcmp(rows[i].name, name)) return rows[i].fn;
    ADD_FAILURE() << name;
    return nullptr;
}

// Calls a native as a script would: the object reference goes on the stack as the sole argument,
// and the answer is popped from the same stack as one byte.
bool CallBool(const char* name, uint16_t handle) {
    TStack s;
    s.st.PushRef(ScriptRef{handle, 0});
    GateNative(name)(s.st, ScriptOperand{});
    return s.st.PopU8() != 0;
}

std::string Save(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "gate");
}

CZRGate* Load(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<CZRGate>(bytes, "gate", err);
}

// Takes cell numbers, while the pass grid is asked in map units. A cell is 16 units wide, so cell
// 62 starts at 992.
bool Blocked(World& w, int32_t cx, int32_t cy) { return w.map->GetPassGrid().Get(cx * 16, cy * 16) != 0; }

}  // namespace gate_test_detail

using namespace gate_test_detail;

// Follows one opening step by step and compares the height with the formula at each grille step,
// then checks that a second order leaves the open gate at rest.
TEST(CZRGate, OpeningTakesTwoSecondsAndPassesTwentyAfterAboutFiveHundredSeventyMs) {
    World w;
    SetUpGates(w);
    CZRGate* g = SpawnGate(w);
    ASSERT_NE(g, nullptr);
    w.Run(100);
    EXPECT_TRUE(g->IsClosed());
    EXPECT_EQ(g->GetPassApplied(), 1);  // set by the first run of the grille thread
    g->OpenNow();
    const uint32_t start = RunUntil(w, 5000, [&] { return g->GetGrilleY() > 0 || g->GetMoveTime() > 0; });
    ASSERT_NE(start, 0u);
    // The steps are counted from the start time the gate itself keeps, since its height is
    // computed from that.
    const uint32_t moveStart = static_cast<uint32_t>(g->GetMoveStart());
    EXPECT_EQ(g->GetMoveTime(), 2000);
    // The grille steps every 70 ms: height 70 x elapsed / 2000.
    uint32_t passable = 0, opened = 0;
    // Walks in the grille's own 70 ms steps, so every sample falls on a fresh height. The 2200 ms
    // limit leaves room for the last step after the nominal 2000.
    for (uint32_t t = moveStart; t <= moveStart + 2200 && !opened; t += 70) {
        w.Run(t);
        // Integer division rounds down: 560 ms gives 19, which doesn't let units through yet, and
        // 630 ms gives 22. The cap holds the height at 70 once the time is over.
        const int32_t want = static_cast<int32_t>(std::min<uint32_t>(70, (t - moveStart) * 70 / 2000));
        EXPECT_EQ(g->GetGrilleY(), want) << t - moveStart;
        EXPECT_EQ(g->IsFullyOpen(), want == 70) << t - moveStart;
        if (!passable && g->IsPassable()) passable = t - moveStart;
        if (g->IsFullyOpen()) opened = t - moveStart;
    }
    // 20 is passed at 571 ms; the first step after that sees 22.
    EXPECT_EQ(passable, 630u);
    // The step at 1960 ms still sees 68. The next one, at 2030, would compute 71 and is capped at
    // 70, so the gate is fully open 30 ms after the nominal time.
    EXPECT_EQ(opened, 2030u);
    // Opening again changes nothing; the gate rests, waking its script at each arrival.
    g->OpenNow();
    w.Run(w.Now() + 500);
    EXPECT_TRUE(g->IsFullyOpen());
    // No movement is under way 500 ms after the repeated order, so it didn't start a second
    // opening.
    EXPECT_EQ(g->GetMoveStarted(), 0);
}

// A movement's length depends on the height left to travel, and an order in the direction already
// taken must keep the old start time.
TEST(CZRGate, AReversalMidwayTakesItsShareAndAnOpeningIsNotRestarted) {
    World w;
    SetUpGates(w);
    CZRGate* g = SpawnGate(w);
    w.Run(10);
    g->OpenNow();
    RunUntil(w, 5000, [&] { return g->GetMoveStarted() != 0; });
    const int32_t moveStart = g->GetMoveStart();
    // 700 and later 1050 are multiples of the 70 ms step, so the height read there is current and
    // not left from an earlier step.
    w.Run(static_cast<uint32_t>(moveStart) + 700);
    g->OpenNow();  // already opening: the movement goes on
    w.Run(static_cast<uint32_t>(moveStart) + 1050);
    EXPECT_EQ(g->GetMoveStart(), moveStart);
    // 1050 x 70 / 2000 is 36.75, rounded down to 36. The closing time below is derived from this
    // value.
    ASSERT_EQ(g->GetGrilleY(), 36);
    g->CloseNow();
    EXPECT_EQ(g->GetState(), 0);
    // A changed start time is the sign that the closing has begun. The old one was kept through
    // the repeated OpenNow, so it can't be mistaken for that.
    const uint32_t closeStart = RunUntil(w, 9000, [&] { return g->GetMoveStart() != moveStart; });
    ASSERT_NE(closeStart, 0u);
    // 36 of 70 units down: 36 x 2000 / 70 ms.
    EXPECT_EQ(g->GetMoveTime(), 1028);
    const uint32_t closed = RunUntil(w, closeStart + 3000, [&] { return g->IsClosed(); });
    // The gate counts as closed at the first grille step at or after the 1028 ms, which can come
    // up to one 70 ms step late.
    EXPECT_GE(closed - closeStart, 1028u);
    EXPECT_LT(closed - closeStart, 1028u + 70u);
}

TEST(CZRGate, ABrokenGateLiesOpenWithItsGrilleDownAndIgnoresOrders) {
    World w;
    SetUpGates(w);
    CZRGate* g = SpawnGate(w);
    w.Run(10);
    g->OpenNow();
    w.Run(1500);
    // The grille must be well up before the damage, or its height of 0 afterwards would prove
    // nothing.
    ASSERT_GT(g->GetGrilleY(), 20);
    // Takes 390 of the 400 health: the gate is left with 10 and is broken, not destroyed.
    g->Damage(390);
    ASSERT_EQ(g->GetDamageState(), kBuildingBroken);
    EXPECT_EQ(g->GetGrilleY(), 0);
    EXPECT_EQ(g->GetState(), 0);
    // A grille at 0 would bar the way in a whole gate. For a broken one the passage is open
    // whatever the height.
    EXPECT_TRUE(g->IsPassable());
    EXPECT_TRUE(g->GetFireSmokes().empty());
    g->OpenNow();
    // Longer than a full opening of 2000 ms, so an accepted order would show in the height by now.
    w.Run(4000);
    EXPECT_EQ(g->GetState(), 0);
    EXPECT_EQ(g->GetGrilleY(), 0);
}

// The gate belongs to player 0 and stands at (1000, 1000). Enemies count only if visible, alive
// and able to bite, while a hidden friend still counts.
TEST(CZRGate, LookAroundSeesVisibleEnemiesAndAnyFriendButNoBystanders) {
    struct Case {
        const char* what;
        const char* cls;
        int32_t player;
        TPoint at;
        bool hidden, dead;
        bool enemies, friends;
    };
    const Case cases[] = {
        {"enemy", "Military", 1, {1100, 1000}, false, false, true, false},
        {"hidden enemy", "Military", 1, {1100, 1000}, true, false, false, false},
        {"hidden friend", "Military", 0, {1100, 1000}, true, false, false, true},
        {"enemy outside the radius", "Military", 1, {1000, 1201}, false, false, false, false},
        {"dead enemy", "Military", 1, {1100, 1000}, false, true, false, false},
        {"harmless animal", "Animal", 1, {1100, 1000}, false, false, false, false},
        {"biting animal", "Wolf", 1, {1100, 1000}, false, false, true, false},
        {"ambient peasant", "PeasantAmbient", 1, {1100, 1000}, false, false, false, false},
    };
    // Each case gets a new world, so no unit of an earlier row can be seen by the gate.
    for (const Case& c : cases) {
        World w;
        w.UseRealSettlements();
        SetUpGates(w);
        CZRGate* g = SpawnGate(w);
        auto* u = ZrCast<CZRUnit>(w.SpawnObj(c.cls, c.at, c.player));
        ASSERT_NE(u, nullptr) << c.what;
        if (c.hidden) u->SetVisible(false);
        if (c.dead) u->SetHealth(0);
        // Most rows put the unit 100 units away, inside the radius of 200. The row at y 1201 puts
        // it 201 away, just one unit too far.
        g->LookAround(200);
        EXPECT_EQ(g->AreEnemiesAround(), c.enemies) << c.what;
        EXPECT_EQ(g->AreFriendsAround(), c.friends) << c.what;
        // Through the natives.
        EXPECT_EQ(CallBool("Gate::AreEnemiesAround", static_cast<uint16_t>(g->GetHandle())), c.enemies) << c.what;
    }
}

// A script that asks about a missing gate must find the way open, so IsOpened answers true there
// and the other questions answer false.
TEST(CZRGate, InvalidGatesAnswerOpenAndNotClosed) {
    World w;
    SetUpGates(w);
    CZRBuilding* hall = w.Spawn("Hall", {500, 500}, 0);
    // Two kinds of invalid: no object at all, and a real building that isn't a gate.
    for (uint16_t h : {kNullScriptHandle, static_cast<uint16_t>(hall->GetHandle())}) {
        EXPECT_TRUE(CallBool("Gate::IsOpened", h));
        EXPECT_FALSE(CallBool("Gate::IsClosed", h));
        EXPECT_FALSE(CallBool("Gate::AreFriendsAround", h));
    }
    CZRGate* g = SpawnGate(w);
    // A live gate starts closed and gives the opposite answers, which shows that the natives don't
    // return fixed values.
    EXPECT_FALSE(CallBool("Gate::IsOpened", static_cast<uint16_t>(g->GetHandle())));
    EXPECT_TRUE(CallBool("Gate::IsClosed", static_cast<uint16_t>(g->GetHandle())));
    // Obj::AsGate answers the gate and nothing else.
    for (CZRBuilding* b : {static_cast<CZRBuilding*>(g), hall}) {
        TStack s;
        s.st.PushRef(ScriptRef{static_cast<uint16_t>(b->GetHandle()), 0});
        GateNative("Obj::AsGate")(s.st, ScriptOperand{});
        EXPECT_EQ(s.st.PopRef().handle, b == g ? g->GetHandle() : kNullScriptHandle);
    }
}

// Both ends belong to the line, so it has one cell more than its longer side: 6 cells for 5 by 2.
// Coordinates are divided by 16 first, as in 80 / 16 = 5.
TEST(CZRGate, PassageCellsFollowTheDigitalLine) {
    using Cells = std::vector<TPoint>;
    // x major (5 by 2), y major on a tie, backwards, and a single cell.
    EXPECT_EQ(CZRGate::PassageCells({0, 0}, {80, 32}), (Cells{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
    EXPECT_EQ(CZRGate::PassageCells({0, 0}, {32, 32}), (Cells{{0, 0}, {1, 1}, {2, 2}}));
    // The same cells as the forward line in reverse order: swapping the ends must not shift a
    // rounded step to another row.
    EXPECT_EQ(CZRGate::PassageCells({80, 32}, {0, 0}), (Cells{{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}));
    // Both points fall into cell (1, 1), and the cell is listed once.
    EXPECT_EQ(CZRGate::PassageCells({20, 20}, {31, 17}), (Cells{{1, 1}}));
}

// ClearPassable blocks the passage and keeps the former bits, and SetPassable puts them back and
// empties the list. The map must then be as it was, including obstacles that aren't the gate's.
TEST(CZRGate, ClearingAndSettingThePassageRestoresEveryBitExactly) {
    World w;
    SetUpGates(w);
    CZRGate* g = SpawnGate(w);
    // The passage runs from (952, 1000) to (1048, 1000): cells 59..65 of rows 62 and 63.
    EXPECT_EQ(g->GetPassPoint1(), (TPoint{952, 1000}));
    EXPECT_EQ(g->GetPassPoint2(), (TPoint{1048, 1000}));
    ZRGridPass& pass = w.map->GetPassGrid();
    g->ClearPassable();
    // 952 / 16 is 59 and 1048 / 16 is 65, which makes 7 cells. Two rows of them give 14 saved
    // bits.
    EXPECT_EQ(g->GetSavedPass().size(), 14u);
    for (int32_t cx = 59; cx <= 65; ++cx) {
        EXPECT_TRUE(Blocked(w, cx, 62)) << cx;
        EXPECT_TRUE(Blocked(w, cx, 63)) << cx;
    }
    // The cell just left of the passage stays free, so the line isn't blocked wider than it is.
    EXPECT_FALSE(Blocked(w, 58, 62));
    g->SetPassable();
    EXPECT_TRUE(g->GetSavedPass().empty());
    delete g;

    // Across, upright and slanted lines, over cells some of which were blocked already.
    for (const char* cls : {"Gate", "UprightGate", "SlantGate"}) {
        CZRGate* gate = ZrCast<CZRGate>(w.Spawn(cls, {2000, 2000}, 0));
        ASSERT_NE(gate, nullptr) << cls;
        // Twelve obstacles on a diagonal from (1930, 1920) to (2073, 2107), which runs through the
        // area of all three passages. Only with blocked cells among free ones can a lost or
        // swapped bit show.
        for (int32_t i = 0; i < 12; ++i) pass.Set(static_cast<uint32_t>(1930 + 13 * i), static_cast<uint32_t>(1920 + 17 * i), 1);
        std::vector<uint32_t> before;
        // Cells 115 to 135 cover 1840 to 2175 units, a wider square than the longest passage
        // needs, so stray writes beside the line are compared too.
        for (int32_t cy = 115; cy <= 135; ++cy)
            for (int32_t cx = 115; cx <= 135; ++cx) before.push_back(pass.Get(cx * 16, cy * 16));
        gate->ClearPassable();
        EXPECT_GE(gate->GetSavedPass().size(), 14u) << cls;
        gate->SetPassable();
        std::vector<uint32_t> after;
        for (int32_t cy = 115; cy <= 135; ++cy)
            for (int32_t cx = 115; cx <= 135; ++cx) after.push_back(pass.Get(cx * 16, cy * 16));
        EXPECT_EQ(after, before) << cls;
        delete gate;
    }
}

TEST(CZRGate, ALineAtTheMapsEdgeTouchesNothingOutsideTheGrid) {
    World w;
    SetUpGates(w);
    // The second row of the line lies below the map's last row.
    CZRGate* g = SpawnGate(w, {4000, 8190});
    g->ClearPassable();
    // The 7 cells outside the grid still take a place in the list. It keeps one entry per cell of
    // the line, in step with it when the bits go back.
    EXPECT_EQ(g->GetSavedPass().size(), 14u);
    g->SetPassable();
    EXPECT_TRUE(g->GetSavedPass().empty());
}

// Records the heights after the save, loads the gate into a second world at the same game time and
// expects the same heights at the same moments.
TEST(CZRGatePersist, AGateSavedMidMovementEndsLikeTheUnsavedOne) {
    std::string bytes;
    std::vector<std::pair<uint32_t, int32_t>> unsaved;
    uint16_t handle = 0;
    {
        World w;
        SetUpGates(w);
        CZRGate* g = SpawnGate(w);
        w.Run(10);
        // An obstacle inside the passage before the gate touches it: its bit is the one set bit
        // among the saved ones.
        w.map->GetPassGrid().Set(61 * 16, 62 * 16, 1);
        g->OpenNow();
        w.Run(700);
        g->LookAround(0);
        // Blocks the line before the save, so the list of saved bits isn't empty in the data.
        g->ClearPassable();
        handle = static_cast<uint16_t>(g->GetHandle());
        bytes = Save(g);
        gatetest::MaybeWriteSeed("gate_mid_opening", bytes);
        for (uint32_t t = 710; t <= 2800; t += 10) {
            w.Run(t);
            unsaved.emplace_back(t, g->GetGrilleY());
        }
    }
    World w;
    SetUpGates(w);
    // The start of the movement is saved as game time, so the new world has to stand at 700 before
    // the gate is loaded and run on.
    w.Run(700);
    CZRGate* g = Load(bytes);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetHandle(), handle);
    EXPECT_EQ(g->GetState(), 1);
    EXPECT_EQ(g->GetSavedPass().size(), 14u);
    // Saving the loaded gate must give the same bytes, which catches a field that is written but
    // not read back.
    EXPECT_EQ(Save(g), bytes);
    // The XML form names the gate's values in their saved order.
    CZRPersistStreamSaveXML x;
    x.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { x.PersistObject(g, "gate", 0); }), nullptr);
    const std::string xml = static_cast<CZRMemPersistPort*>(x.GetPort())->Bytes();
    size_t at = xml.find("<building>");
    ASSERT_NE(at, std::string::npos) << xml;
    // Each search begins behind the previous find, so this checks the order and not just the
    // presence. "gate" stands at both ends because the name occurs again inside the object.
    for (const char* tag : {"gate", "state", "grilley", "enemiesaround", "friendsaround", "vtmovestart", "vtmovetime",
                            "cmovestart", "cmovedist", "bmovestarted", "bPassAplied", "bFirstInit", "savedpass",
                            "properties", "count", "object", "gate"}) {
        const size_t found = xml.find(std::string("<") + tag + ">", at + 1);
        ASSERT_NE(found, std::string::npos) << tag << "\n" << xml;
        at = found;
    }
    // The saved bits go back into this map: the one cell that was blocked before.
    g->SetPassable();
    // Only cell 61 was blocked before the save. Cell 60 has to be free again.
    EXPECT_TRUE(Blocked(w, 61, 62));
    EXPECT_FALSE(Blocked(w, 60, 62));
    std::vector<std::pair<uint32_t, int32_t>> loaded;
    for (uint32_t t = 710; t <= 2800; t += 10) {
        w.Run(t);
        loaded.emplace_back(t, g->GetGrilleY());
    }
    EXPECT_EQ(loaded, unsaved);
    EXPECT_TRUE(g->IsFullyOpen());
    // The bytes are pinned: a change of a field's width or order shows here.
    EXPECT_EQ(bytes.size(), 358u);
    EXPECT_EQ(gatetest::Fnv(bytes), 3331477799523794308ull);
}

// The saved bits must match the line in number. A shorter list loads, but is thrown away when it
// is to be used, and the passage is then freed.
TEST(CZRGatePersist, SavedBitsThatDoNotFitTheLineAreDroppedAndTheBitsRebuilt) {
    std::string bytes;
    {
        World w;
        SetUpGates(w);
        CZRGate* g = SpawnGate(w);
        w.Run(10);
        g->ClearPassable();
        bytes = Save(g);
    }
    // The saved count is the last number before the 14 bit bytes.
    ASSERT_GT(bytes.size(), 18u);
    // Cuts off 18 bytes, the 4 of the count and the 14 bits, and puts a count of 3 with three zero
    // bits in their place.
    std::string shortened = bytes.substr(0, bytes.size() - 18);
    uint8_t count[4];
    StoreLE32(count, 3);
    shortened.append(reinterpret_cast<const char*>(count), 4);
    shortened.append(3, '\0');
    World w;
    SetUpGates(w);
    w.Run(10);
    CZRGate* g = Load(shortened);
    ASSERT_NE(g, nullptr);
    // Loading accepts the three bits as they are. The mismatch with the 14 cells matters first in
    // SetPassable.
    EXPECT_EQ(g->GetSavedPass().size(), 3u);
    // As a search would have left it: the line blocked.
    for (int32_t cx = 59; cx <= 65; ++cx) w.map->GetPassGrid().Set(cx * 16, 62 * 16, 1);
    g->SetPassable();
    EXPECT_TRUE(g->GetSavedPass().empty());
    // Three saved bits couldn't have freed seven cells, so a clear row shows that the whole line
    // was rebuilt.
    for (int32_t cx = 59; cx <= 65; ++cx) EXPECT_FALSE(Blocked(w, cx, 62)) << cx;

    // A count beyond what the data holds is refused.
    std::string huge = bytes.substr(0, bytes.size() - 18);
    // Nothing follows this count, so the load has to fail with an error name and no gate.
    StoreLE32(count, 100000);
    huge.append(reinterpret_cast<const char*>(count), 4);
    ErrName err = nullptr;
    EXPECT_EQ(Load(huge, &err), nullptr);
    EXPECT_NE(err, nullptr);
}
