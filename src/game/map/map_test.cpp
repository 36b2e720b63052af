/*
 * Runs CZRMap through its size checks, heights, slot walks and queries, settlement table, gate
 * cache, sequence loading, teardown and saved form. A test makes a current map with NewMap, fills
 * it with Place, which needs that map to exist, and then compares what the queries return.
 * SaveBytes and LoadBytes push a map through its own Persist over a memory port, so round trips
 * compare whole byte strings. The world, handle table, schedulers and class registry are
 * process-wide state, so the fixture resets them around each test, and a test that drops its map
 * midway installs the services again if it still needs settlements.
 */
#include "game/map/map.h"

#include "engine/core/view_projection.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/exploration.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "object/thread_manager.h"
#include "game/world/conv_registry.h"
#include "game/map/sequence_manager.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A settlement as the map sees it: a list of building handles, a start flag, and a note of what
// still stood when it was destroyed.
class CTestSettlement : public CZRSettlementBase {
    ZR_DECLARE_CLASS()
public:
    // Used by the registered factory: the id stays -1 and the building list empty until Persist
    // fills them from a stream.
    CTestSettlement() = default;
    CTestSettlement(int32_t id) : CZRSettlementBase(GetGameScheduler(0), true, true), m_Id(id) { AllocThreadSlots(); }
    ~CTestSettlement() override;
    void Start() override { started = true; }
    void GetBuildingHandles(std::vector<uint16_t>* out) const override { *out = buildings; }
    // One routine serves both directions: each Persist call writes the variable when saving and
    // fills it when loading, so the order of calls is the saved layout. The count goes ahead of
    // the handles because the loading side must size the vector before it can read into it.
    void Persist(CZRPersistStream& stream) override {
        CZRPersistSection s(stream, "Settlement");
        CZRThreadable::Persist(stream);
        stream.PersistInt(m_Id, "id");
        int32_t n = static_cast<int32_t>(buildings.size());
        stream.PersistInt(n, "count");
        if (stream.IsLoading) {
            // The count is checked before it sizes the vector, so a damaged stream with a negative
            // or huge count ends in an exception, which PersistCatch in LoadBytes turns into a
            // returned error. Both 0 and 1000 are accepted.
            if (n < 0 || n > 1000) throw CZRPersistException(ERR_INVALIDFORMAT);
            // The zeros are placeholders that give the loop below the right number of elements to
            // read into.
            buildings.assign(static_cast<size_t>(n), 0);
        }
        for (uint16_t& h : buildings) stream.PersistHandle(h, "b");
    }
    int32_t m_Id = -1;
    bool started = false;
    std::vector<uint16_t> buildings;
};
ZR_IMPLEMENT_CLASS(CTestSettlement, CZRSettlementBase, "CZRSettlement")

struct TTeardownNote {
    // Recorded in a global because the settlement that fills it no longer exists when the test
    // looks. The two flags hold what the last destroyed settlement saw, while the counter adds up
    // over all of them.
    bool terrainAlive = false;
    bool objectsGone = false;
    int destroyed = 0;
} g_Teardown;

// Looks at the map through GetCurrentMap, so the flags are filled only if the map is still current
// while it deletes its settlements. With no current map just the count goes up, and both flags
// keep their earlier values.
CTestSettlement::~CTestSettlement() {
    ++g_Teardown.destroyed;
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    g_Teardown.terrainAlive = map->GetTerrain() != nullptr && map->GetExploration() != nullptr;
    bool empty = true;
    // One object left in any slot of any row makes the result false, so true means that the whole
    // slot grid was emptied before this settlement went.
    for (int32_t r = 0; r < map->GetObjGrid().GetRows(); ++r)
        for (int32_t c = 0; c < CZRMap::kSlotsPerRow; ++c) empty = empty && !map->GetObjGrid().GetCell(c, r)->first;
    g_Teardown.objectsGone = empty;
}

// Stands in for the game's side of the map: settlements are CTestSettlement objects, a gate is
// whatever object carries kGateBit, and the building's holder is chosen by the test.
class CTestServices : public IZRMapServices {
public:
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit&) override {
        // Counting the calls lets a test tell a settlement newly made from one the table already
        // held.
        ++created;
        return new CTestSettlement(index);
    }
    bool IsGate(CZRMapObj* obj) override { return (obj->dwFlags & kGateBit) != 0; }
    CObject* GetBuildingHolder(CZRMapObj* building) override { return holderOf(building); }
    static constexpr uint32_t kGateBit = 0x100000u;
    int created = 0;
    // A plain function pointer, so a test can replace it only with a function or a lambda without
    // captures. Until then no building has a holder.
    CObject* (*holderOf)(CZRMapObj*) = [](CZRMapObj*) -> CObject* { return nullptr; };
};

class MapTest : public ::testing::Test {
protected:
    // The handle table, world state and world are emptied first, then the classes and schedulers
    // are put in place, because maps and settlements made later rely on both. CTestSettlement, for
    // one, takes its scheduler from GetGameScheduler(0) in its constructor.
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        ASSERT_EQ(zrtest::RegisterGameClasses(), nullptr);
        // Registered under the class's own saved name, so that loading a map can create a
        // CTestSettlement from the stream and then let Persist fill it.
        GetClassRegistry()->Register(27, CTestSettlement::s_ClassName,
                                     [] { return static_cast<CZRPersistent*>(new CTestSettlement); });
        scheduler = std::make_unique<CZRThreadManager>(64, 16);
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
        GetWorld().SetMapServices(&services);
        g_Teardown = TTeardownNote{};
    }
    // The order matters: the world goes first, and with it the map and its settlements, while the
    // scheduler they were built on still exists. Only then are the scheduler pointers cleared and
    // the scheduler itself freed, and the handle table is reset last, after the objects that held
    // handles.
    void TearDown() override {
        ResetWorld();
        SetViewTerrain(nullptr);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        scheduler.reset();
        DestroyPersistentClasses();
        GetWorld().ResetState();
        ResetHandleTable();
    }
    // A new game map made current and owned by the world.
    CZRMap* NewMap(uint32_t w, uint32_t h) {
        // The world owns the map, so the returned pointer is borrowed and dangles after
        // ResetWorld.
        GetWorld().SetMap(std::make_unique<CZRMap>(w, h));
        return GetCurrentMap();
    }
    // Puts an object on the current map, which takes it over: callers never delete it, and map
    // teardown does. The flags are assigned before SetPos because that call links the object into
    // its slot, and the slot's combined flags must already include them or masked walks would pass
    // the object by.
    static CZRMapObj* Place(int32_t x, int32_t y, uint32_t flags) {
        auto* o = new CZRMapObj(nullptr, 1);
        o->dwFlags = flags;
        o->SetPos(TPoint{x, y}, false, false);
        return o;
    }
    static std::vector<CZRMapObj*> Vec(const std::deque<CZRMapObj*>& d) { return std::vector<CZRMapObj*>(d.begin(), d.end()); }

    std::unique_ptr<CZRThreadManager> scheduler;
    CTestServices services;
};

// Saves the map into memory and returns a copy of the bytes, taken before the stream and the port
// it owns are destroyed. A save error is reported as a test failure but does not stop the caller,
// which then gets whatever was written up to that point.
std::string SaveBytes(CZRMap* map) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { map->Persist(save); }), nullptr);
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

// Reads into a map that already exists and must have the size of the saved one. Returns null on
// success and otherwise the error that Persist threw, after which the map may be only partly
// filled.
ErrName LoadBytes(CZRMap* map, const std::string& bytes) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { map->Persist(load); });
}

}  // namespace

TEST_F(MapTest, SizesAreValidated) {
    // 512 by 256 passes, so a height need not be a multiple of 512. A width of 32768 + 512 = 33280
    // is still a multiple of 512, so only the upper limit of 32768 can refuse it, while 1000 is
    // refused on either axis for not fitting the step.
    struct Case {
        uint32_t w, h;
        bool ok;
    } cases[] = {{4096, 4096, true}, {512, 256, true},    {32768, 32768, true}, {0, 256, false},
                 {32768 + 512, 256, false}, {1000, 1024, false}, {1024, 1000, false}, {1024, 40000, false}};
    for (const Case& c : cases) EXPECT_EQ(CZRMap::CheckSize(c.w, c.h) == nullptr, c.ok) << c.w << " x " << c.h;
}

TEST_F(MapTest, ConstructionGivesTheGridsSlotsAndSettlementTable) {
    CZRMap* map = NewMap(2048, 1024);
    // Bounds include their last unit, so 2048 wide ends at 2047. Slots are 256 units on a side,
    // which gives 1024 / 256 = 4 rows, and the settlement table starts with ten empty entries.
    EXPECT_EQ(map->GetBounds(), (TRect{0, 0, 2047, 1023}));
    EXPECT_EQ(map->GetObjGrid().GetRows(), 4);
    EXPECT_EQ(map->GetSettlementCount(), 10);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(map->GetSettlement(i), nullptr);
    EXPECT_EQ(map->GetPassGrid().GetWidth(), 2048u);
    EXPECT_EQ(map->GetDecorGrid().GetHeight(), 1024u);
    EXPECT_EQ(map->GetTerrain()->GetHeightGrid().GetWidth(), 2048u);
    EXPECT_EQ(map->GetExploration()->GetSize(), 2048u);
    EXPECT_NE(map->GetHandle(), 0xFFFFu);
    // A new map has no script slots and no script host. LoadConversations supplies both, and here
    // it succeeds although the fixture mounts no folder.
    EXPECT_EQ(map->GetMaxScripts(), 0u);
    EXPECT_EQ(map->GetScriptHost(), nullptr);
    EXPECT_STREQ(map->GetClassName(), "CZRScriptable");
    EXPECT_FALSE(map->AreGatesValid());
    EXPECT_EQ(map->LoadConversations(), nullptr);
    EXPECT_EQ(map->GetMaxScripts(), 11u);
    EXPECT_EQ(map->GetScriptHost(), map);
    EXPECT_NE(GetWorld().GetGlobalConversations(), nullptr);
    EXPECT_NE(GetWorld().GetLocalConversations(), nullptr);
}

TEST_F(MapTest, HeightsComeFromTheTerrain) {
    CZRMap* map = NewMap(1024, 1024);
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    // Height samples lie 32 units apart and are blended in integers. Halfway, x = 16 gives 15; at
    // x = 31 the rise is 10 * 31 / 32 = 310 / 32 = 9 after truncation, so the height is 19.
    h.Set(0, 0, 10);
    h.Set(32, 0, 20);
    EXPECT_EQ(map->GetHeight(16, 0), 15);
    EXPECT_EQ(map->GetHeight(31, 0), 10 + 10 * 31 / 32);
    EXPECT_EQ(map->GetHeight(0, 0), 10);
    h.Set(1023, 1023, 50);
    EXPECT_EQ(map->GetHeight(1023, 1023), 50);  // last column: flat beyond it
    EXPECT_EQ(map->GetHeight(5000, 5000), 50);  // off the grid: the nearest edge
    EXPECT_EQ(map->GetHeight(-5, -5), 10);
}

TEST_F(MapTest, LegacyTileHeightsAndTheViewProjection) {
    CZRMap map(TRect{0, 0, 127, 127});
    EXPECT_EQ(map.GetHeight(50, 50), 0);
    // Two by two values over 128 units make tiles of 64. (64, 0) falls in column 1 of row 0 and
    // gives the second value, and (-1, 500) is pulled to column 0 of row 1 and gives the third.
    map.SetHeights(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(map.GetHeight(64, 0), 2);
    EXPECT_EQ(map.GetHeight(-1, 500), 3);
    // Three values cannot fill a two by two table. The height then reads 0 rather than the earlier
    // 4, so the previous table is not kept either.
    map.SetHeights(2, 2, {1, 2, 3});
    EXPECT_EQ(map.GetHeight(127, 127), 0);

    InstallMapViewTerrain();
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 181}));
    CZRMap hill(TRect{0, 0, 255, 255});
    // Every tile is 10 high, and height moves a point up the view: the y of 181 on flat ground
    // becomes 181 - 10 = 171. The circle's centre at x = 5000 is first pulled to the map's edge at
    // 255, and its y becomes 0 - 10 = -10.
    hill.SetHeights(4, 4, std::vector<int16_t>(16, 10));
    SetCurrentMap(&hill);
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 171}));
    EXPECT_EQ(ViewBoundsOfCircle(5000, 0, 0), (TRect{255, -10, 255, -10}));
    // The hill map lives on this test's stack, so it must stop being current before the test
    // returns. The projection then falls back to height 0.
    SetCurrentMap(nullptr);
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 181}));
}

TEST_F(MapTest, AnAreaPartlyOutsideTheMapVisitsOnlyItsSlots) {
    CZRMap* map = NewMap(1024, 1024);
    CZRMapObj* a = Place(100, 100, kMapObjUnit | 1);
    CZRMapObj* b = Place(1000, 1000, kMapObjUnit | 1);
    Place(600, 100, kMapObjUnit | 1);
    std::deque<CZRMapObj*> out;
    // The output is replaced by each call, not added to: the next query expects only b although
    // this one left a in it.
    map->EnumObjsInRect(&out, TRect{-5000, -5000, 300, 300}, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{a}));
    // The centre lies off the map, but b is about 141 units away (100 on each axis), so the part
    // of the circle over the map still finds it.
    map->EnumObjsInCircle(&out, TPoint{1100, 1100}, 200, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{b}));
    // Extreme coordinates and radius must not overflow into a slot index or a false match.
    map->EnumObjsInCircle(&out, TPoint{INT32_MAX, INT32_MIN}, INT32_MAX, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_TRUE(out.empty());
    map->EnumObjsInRect(&out, TRect{2000, 2000, 3000, 3000}, 0xFFFFFFFFu, nullptr, nullptr, 0);
    EXPECT_TRUE(out.empty());
    map->EnumObjsInCircle(&out, TPoint{500, 500}, -1, 0xFFFFFFFFu, nullptr, nullptr, 0);
    EXPECT_TRUE(out.empty());
    // Whole map: slot order, rows top to bottom, columns left to right.
    map->EnumObjsInRect(&out, TRect{0, 0, 1023, 1023}, 0xFFFFFFFFu, nullptr, nullptr, 0);
    // The objects lie in slots (0, 0), (2, 0) and (3, 3), given as column and row, so a comes
    // first and b last whatever order they were placed in.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[2], b);
}

TEST_F(MapTest, MasksSkipSlotsAndObjects) {
    CZRMap* map = NewMap(1024, 1024);
    Place(100, 100, kMapObjBuilding | 1);
    CZRMapObj* unit = Place(400, 100, kMapObjUnit | 1);
    // The building is in column 0 and the unit in column 1 (400 / 256 = 1), so the two slots carry
    // different combined flags.
    EXPECT_EQ(map->GetObjGrid().CellAt(100, 100)->flags & kMapObjUnit, 0u);
    int tested = 0;
    auto count = [](CZRMapObj*, void* user) -> int {
        ++*static_cast<int*>(user);
        return 1;
    };
    std::deque<CZRMapObj*> out;
    map->EnumObjsInRect(&out, TRect{0, 0, 1023, 1023}, kMapObjUnit, count, &tested, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{unit}));
    // The callback ran once: the mask is applied before the caller's test, so the building never
    // reached it.
    EXPECT_EQ(tested, 1);
    // The slot's OR-ed flags decide: a slot whose flags miss the mask is not entered at all.
    map->GetObjGrid().CellAt(400, 100)->flags &= ~kMapObjUnit;
    map->EnumObjsInRect(&out, TRect{0, 0, 1023, 1023}, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_TRUE(out.empty());
    // Restores the slot's flags from its objects, so that the empty result below comes from the
    // callback and not from a skipped slot.
    map->GetObjGrid().RecalcFlags(map->GetObjGrid().CellAt(400, 100));
    // The caller's test rejects.
    map->EnumObjsInRect(&out, TRect{0, 0, 1023, 1023}, kMapObjUnit, [](CZRMapObj*, void*) { return 0; }, nullptr, 0);
    EXPECT_TRUE(out.empty());
}

// A walk skips the rows whose word misses its mask, and a walk across whole rows stores each
// row's true flags back, unless a visitor raised flags meanwhile: then the word read on the way
// may lack them and must not be kept.
TEST_F(MapTest, WalksSkipRowsWithoutTheMaskAndKeepTheRowWordsWhole) {
    CZRMap* map = NewMap(2048, 2048);
    CZRObjGrid& grid = map->GetObjGrid();
    constexpr uint32_t kMine = 1u << 2, kOther = 1u << 3;
    CZRMapObj* mover = Place(900, 800, kMapObjUnit | kMine);  // row 3
    CZRMapObj* still = Place(1500, 1700, kMapObjUnit | kMine);  // row 6
    auto walk = [&](const TRect& area, uint32_t mask) {
        // The visitor returns false to carry on, so this gathers every object the walk reaches, in
        // walking order.
        std::vector<CZRGridObj*> seen;
        map->WalkSlots(TRectWalkShape{area}, mask, [&](CZRGridObj* g) {
            seen.push_back(g);
            return false;
        });
        return seen;
    };
    const TRect whole = map->GetBounds();
    EXPECT_EQ(walk(whole, kMine), (std::vector<CZRGridObj*>{mover, still}));

    mover->SetPos(TPoint{1000, 1200}, false, false);  // row 4, column 3
    EXPECT_NE(grid.GetRowFlags(3) & kMine, 0u);       // stale until a whole row is walked
    // This area starts at column 4 (1100 / 256), so mover in column 3 is not reached and no row is
    // walked in full.
    EXPECT_EQ(walk(TRect{1100, 0, 2047, 2047}, kMine), (std::vector<CZRGridObj*>{still}));
    EXPECT_NE(grid.GetRowFlags(3) & kMine, 0u);  // part of a row tells nothing of the rest
    EXPECT_EQ(walk(whole, kMine), (std::vector<CZRGridObj*>{mover, still}));
    EXPECT_EQ(grid.GetRowFlags(3), 0u);
    EXPECT_EQ(grid.GetRowFlags(4), kMapObjUnit | kMine);

    // A visitor raises a flag in a cell of the row already read: the row keeps its word.
    CZRMapObj* early = Place(10, 1210, kMapObjUnit);  // row 4, before mover's cell
    // A first full walk settles the row words, so the check after it starts from a row 4 word
    // known to lack kOther.
    EXPECT_EQ(walk(whole, kMine).size(), 2u);
    EXPECT_EQ(grid.GetRowFlags(4) & kOther, 0u);
    map->WalkSlots(TRectWalkShape{whole}, kMine, [&](CZRGridObj* g) {
        // early sits in column 0 and mover in column 3, so early's cell has already been read when
        // the flag is raised. Storing the flags gathered on the way would erase kOther from the
        // row word, and the next walk for kOther would skip the row and miss early.
        if (g == mover) early->SetMapFlags(kOther);
        return false;
    });
    EXPECT_NE(grid.GetRowFlags(4) & kOther, 0u);
    EXPECT_EQ(walk(whole, kOther), (std::vector<CZRGridObj*>{early}));

    // Rows with none of the mask are not entered: a flag left out of the row word hides its cell.
    grid.StoreRowFlags(6, 0);
    EXPECT_EQ(walk(whole, kMine), (std::vector<CZRGridObj*>{mover}));
}

TEST_F(MapTest, HiddenEnemiesAreFilteredByTheVisionMask) {
    CZRMap* map = NewMap(1024, 1024);
    CZRMapObj* hidden = Place(300, 300, kMapObjUnit | kMapObjHidden | (1u << 1));  // player 1's
    CZRMapObj* plain = Place(310, 300, kMapObjUnit | (1u << 1));
    std::deque<CZRMapObj*> out;
    // Viewer 0 does not have player 1's bit in its sight mask, so the hidden unit is dropped.
    // Viewer 1 owns it and gets both, in the order they entered the slot.
    map->EnumObjsInCircle(&out, TPoint{300, 300}, 50, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{plain}));
    map->EnumObjsInCircle(&out, TPoint{300, 300}, 50, kMapObjUnit, nullptr, nullptr, 1);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{hidden, plain}));
    GetWorld().State().players[0].sightMask |= 1u << 1;
    map->EnumObjsInRect(&out, TRect{0, 0, 500, 500}, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{hidden, plain}));
    // A viewer number outside the player table must not be used as an index; it simply sees
    // nothing hidden, even though player 0 now shares player 1's sight.
    map->EnumObjsInRect(&out, TRect{0, 0, 500, 500}, kMapObjUnit, nullptr, nullptr, 16);  // no such player
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{plain}));
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{300, 300}, 50, kMapObjUnit, nullptr, nullptr, 2), plain);
}

TEST_F(MapTest, VisibilityFilterAcceptsHiddenObjectsOnlyForPlayersThatSeeThem) {
    GetWorld().State().players[0].sightMask = (1u << 0) | (1u << 3);
    const struct {
        uint32_t flags;
        int32_t viewer;
        bool accepted;
    } cases[] = {
        {kMapObjHidden | (1u << 3), 0, true},    // the viewer sees player 3's hidden objects
        {kMapObjHidden | (1u << 3), 1, false},   // player 1 sees only its own
        {kMapObjHidden | (1u << 3), 3, true},    // the owner
        {kMapObjHidden | (1u << 3), -1, false},  // no such player sees nothing hidden
        {kMapObjHidden | (1u << 3), 16, false},
        {kMapObjUnit | (1u << 5), 1, true},      // not hidden: always
        {kMapObjUnit | (1u << 5), 99, true},
    };
    for (const auto& c : cases) {
        // The filter judges by flags alone, so an object that was never put on a map is enough.
        CZRGridObj g;
        g.dwFlags = c.flags;
        EXPECT_EQ(TVisibilityFilter(c.viewer, 0xFFFFFFFFu).Accepts(&g), c.accepted) << std::hex << c.flags << " " << c.viewer;
    }
    EXPECT_EQ(TVisibilityFilter(0, kMapObjUnit).flagMask, kMapObjUnit);
}

TEST_F(MapTest, WalksFindBordersExactlyAndStopWhenTheVisitorSays) {
    CZRMap* map = NewMap(2048, 2048);
    CZRMapObj* onEdge = Place(700, 300, kMapObjUnit);  // on the rectangle's right border
    Place(701, 300, kMapObjUnit);                      // one unit beyond
    // The offsets are 30 and 40, and 900 + 1600 = 2500 = 50 * 50, so the point is exactly on the
    // circle and counts as inside. One unit further down gives 900 + 1681 = 2581, which is out.
    CZRMapObj* onCircle = Place(1300, 1040, kMapObjUnit);  // distance 50 from (1270, 1000)
    Place(1300, 1041, kMapObjUnit);
    std::deque<CZRMapObj*> out;
    map->EnumObjsInRect(&out, TRect{600, 200, 700, 400}, kMapObjUnit, nullptr, nullptr, 0);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{onEdge}));
    map->EnumObjsInCircle(&out, TCircleArea::Make(TPoint{1270, 1000}, 50), TVisibilityFilter(0, kMapObjUnit), nullptr,
                          nullptr);
    EXPECT_EQ(Vec(out), (std::vector<CZRMapObj*>{onCircle}));

    // A visitor that stops at once sees one object; the walk reports that it was stopped.
    int visits = 0;
    // The return value tells whether a visitor ended the walk: true after the first of the objects
    // here, false in the second walk, which runs through all four.
    EXPECT_TRUE(map->WalkSlots(TRectWalkShape{map->GetBounds()}, 0xFFFFFFFFu, [&](CZRGridObj*) { return ++visits > 0; }));
    EXPECT_EQ(visits, 1);
    visits = 0;
    EXPECT_FALSE(map->WalkSlots(TRectWalkShape{map->GetBounds()}, 0xFFFFFFFFu, [&](CZRGridObj*) { return ++visits < 0; }));
    EXPECT_EQ(visits, 4);

    // Cells wholly inside skip the position test; VisitVisibleInCircle applies the filter.
    CZRMapObj* hidden = Place(1290, 1000, kMapObjUnit | kMapObjHidden | (1u << 4));
    std::vector<CZRMapObj*> seen;
    map->VisitVisibleInCircle(TCircleArea::Make(TPoint{1270, 1000}, 50), TVisibilityFilter(0, kMapObjUnit),
                              [&](CZRGridObj* g) { seen.push_back(CZRMapObj::FromGrid(g)); return false; });
    EXPECT_EQ(seen, (std::vector<CZRMapObj*>{onCircle}));
    seen.clear();
    map->VisitVisibleInCircle(TCircleArea::Make(TPoint{1270, 1000}, 50), TVisibilityFilter(4, kMapObjUnit),
                              [&](CZRGridObj* g) { seen.push_back(CZRMapObj::FromGrid(g)); return false; });
    EXPECT_EQ(seen, (std::vector<CZRMapObj*>{hidden, onCircle}));  // row 3 before row 4
}

TEST_F(MapTest, FindBestObjInCircleFirstFoundAndStopRules) {
    CZRMap* map = NewMap(2048, 2048);
    // Slot order: (1, 0) before (0, 1); within a slot, list order.
    CZRMapObj* rowOneLeft = Place(100, 300, kMapObjUnit);
    CZRMapObj* rowZeroRight = Place(300, 100, kMapObjUnit);
    CZRMapObj* rowZeroRightSecond = Place(310, 110, kMapObjUnit);
    CZRMapObj* far = Place(400, 400, kMapObjUnit);
    // Without a compare function the first object in walking order wins, here from slot (1, 0).
    // Distance from the centre plays no part.
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{256, 256}, 400, kMapObjUnit, nullptr, nullptr, 0), rowZeroRight);

    struct Log {
        std::vector<CZRMapObj*> seen;
        CZRMapObj* stopAt = nullptr;
    } log;
    // The first object found becomes the best without a call, so the log starts with the second.
    // kFindBestStop makes the object just compared the answer and ends the search, which is why
    // `far` is never seen.
    auto compare = [](CZRMapObj* o, CZRMapObj*, void* user) -> uint32_t {
        auto* l = static_cast<Log*>(user);
        l->seen.push_back(o);
        return o == l->stopAt ? kFindBestStop : 0;
    };
    log.stopAt = rowOneLeft;
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{256, 256}, 400, kMapObjUnit, compare, &log, 0), rowOneLeft);
    EXPECT_EQ(log.seen, (std::vector<CZRMapObj*>{rowZeroRightSecond, rowOneLeft}));  // `far` never compared

    // Answering 1 replaces the best so far, so the last object in walking order wins. Answering 2
    // keeps it, so the first one stays.
    auto takeAll = [](CZRMapObj*, CZRMapObj*, void*) -> uint32_t { return 1; };
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{256, 256}, 400, kMapObjUnit, takeAll, nullptr, 0), far);
    auto keep = [](CZRMapObj*, CZRMapObj*, void*) -> uint32_t { return 2; };
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{256, 256}, 400, kMapObjUnit, keep, nullptr, 0), rowZeroRight);
    EXPECT_EQ(map->FindBestObjInCircle(TPoint{1500, 1500}, 10, kMapObjUnit, keep, nullptr, 0), nullptr);
}

TEST_F(MapTest, IsSeenInCircleStopsAtALiveObjectWhoseSightReaches) {
    CZRMap* map = NewMap(2048, 2048);
    auto* watcher = new CZRScriptObj(nullptr, 1);
    watcher->dwFlags = kMapObjUnit | (1u << 2);
    watcher->SetPos(TPoint{500, 500}, false, false);
    watcher->sight = 300;
    watcher->health = 10;
    TSeenQuery q;
    q.playerMask = 1u << 2;
    q.point = TPoint{700, 500};
    // The circle picks the possible watchers, not the point: (700, 500) is 200 from the centre and
    // outside the radius of 100, yet it is seen because the watcher's sight of 300 reaches it. The
    // fourth field is the squared radius, filled by hand here as 100 * 100.
    map->IsSeenInCircle(TCircleArea{500, 500, 100, 10000}, &q);
    EXPECT_TRUE(q.found);
    // A fresh query starts with found at false. This point is 400 away, beyond the sight of 300;
    // the next query asks for another player's watchers, and the last for a watcher with no
    // health.
    q = TSeenQuery{1u << 2, false, TPoint{900, 500}};
    map->IsSeenInCircle(TCircleArea{500, 500, 100, 10000}, &q);
    EXPECT_FALSE(q.found);
    q = TSeenQuery{1u << 3, false, TPoint{700, 500}};
    map->IsSeenInCircle(TCircleArea{500, 500, 100, 10000}, &q);
    EXPECT_FALSE(q.found);
    watcher->health = 0;  // dead
    q = TSeenQuery{1u << 2, false, TPoint{700, 500}};
    map->IsSeenInCircle(TCircleArea{500, 500, 100, 10000}, &q);
    EXPECT_FALSE(q.found);
}

TEST_F(MapTest, SettlementTableGrowsAndCreatesOnlyTheEntryAsked) {
    CZRMap* map = NewMap(1024, 1024);
    CZRSettlementBase* s = map->GetOrCreateSettlement(12, TSettlementInit{});
    ASSERT_NE(s, nullptr);
    // Asking for index 12 grows the table to 12 + 1 entries and leaves the other twelve null, so
    // index 0 is still the first free one.
    EXPECT_EQ(map->GetSettlementCount(), 13);
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(map->GetSettlement(i) != nullptr, i == 12) << i;
    EXPECT_TRUE(static_cast<CTestSettlement*>(s)->started);
    EXPECT_EQ(map->GetOrCreateSettlement(12, TSettlementInit{}), s);
    EXPECT_EQ(services.created, 1);
    EXPECT_EQ(map->FindFreeSettlementIndex(), 0);
    // Indexes below zero or above the limit give null and must not grow the table, as the
    // unchanged count shows.
    EXPECT_EQ(map->GetOrCreateSettlement(-1, TSettlementInit{}), nullptr);
    EXPECT_EQ(map->GetOrCreateSettlement(CZRMap::kMaxSettlementIndex + 1, TSettlementInit{}), nullptr);
    EXPECT_EQ(map->GetSettlementCount(), 13);
    map->DeleteSettlement(12);
    EXPECT_EQ(map->GetSettlement(12), nullptr);
    map->DeleteSettlement(99);  // nothing
    // Without services no settlement is made.
    GetWorld().SetMapServices(nullptr);
    EXPECT_EQ(map->GetOrCreateSettlement(3, TSettlementInit{}), nullptr);
}

TEST_F(MapTest, GateCacheFollowsInvalidation) {
    CZRMap* map = NewMap(1024, 1024);
    auto* s = static_cast<CTestSettlement*>(map->GetOrCreateSettlement(0, TSettlementInit{}));
    CZRMapObj* gate = Place(100, 100, kMapObjBuilding | CTestServices::kGateBit);
    CZRMapObj* wall = Place(200, 100, kMapObjBuilding);
    // Gates are gathered from the settlements' building lists, not from the slots, so a gate on
    // the map that no settlement lists would not be found. The wall is listed too but fails
    // IsGate.
    s->buildings = {static_cast<uint16_t>(gate->GetHandle()), static_cast<uint16_t>(wall->GetHandle())};
    map->InvalidateGates();
    EXPECT_EQ(map->GetGates(), (std::vector<CZRMapObj*>{gate}));
    EXPECT_TRUE(map->AreGatesValid());
    CZRMapObj* gate2 = Place(300, 100, kMapObjBuilding | CTestServices::kGateBit);
    s->buildings.push_back(static_cast<uint16_t>(gate2->GetHandle()));
    EXPECT_EQ(map->GetGates().size(), 1u);  // cached until a gate joins and says so
    map->InvalidateGates();
    EXPECT_EQ(map->GetGates(), (std::vector<CZRMapObj*>{gate, gate2}));
    // Clear drops objects and settlements, and the cache with them.
    map->Clear();
    EXPECT_FALSE(map->AreGatesValid());
    EXPECT_TRUE(map->GetGates().empty());
    // Clear leaves a table of size zero, not the ten empty entries a new map starts with.
    EXPECT_EQ(map->GetSettlementCount(), 0);
}

TEST_F(MapTest, CollectSettlementsInRectGivesTheHolders) {
    CZRMap* map = NewMap(1024, 1024);
    // Static so that the lambda below can reach them without a capture, which holderOf could not
    // store.
    static CObject s_HolderA, s_HolderB;
    services.holderOf = [](CZRMapObj* b) -> CObject* { return b->x < 500 ? &s_HolderA : &s_HolderB; };
    Place(100, 100, kMapObjBuilding);
    Place(120, 100, kMapObjBuilding);
    Place(700, 100, kMapObjBuilding);
    Place(110, 110, kMapObjUnit);
    std::set<CObject*> out;
    map->CollectSettlementsInRect(&out, TRect{0, 0, 400, 400}, 0xFFFFFFFFu);
    // Both buildings in the rectangle share one holder, which the set keeps once. The unit at
    // (110, 110) is left out because only buildings are asked for their holder.
    EXPECT_EQ(out, (std::set<CObject*>{&s_HolderA}));
    map->CollectSettlementsInRect(&out, TRect{0, 0, 1023, 1023}, 0xFFFFFFFFu);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(TRectTranslated(TRect{1, 2, 3, 4}, TPoint{10, 20}), (TRect{11, 22, 13, 24}));
}

TEST_F(MapTest, SaveLoadSaveGivesIdenticalBytes) {
    CZRMap* map = NewMap(2048, 1024);
    map->GetPassGrid().Set(160, 320, 1);
    map->GetDecorGrid().Set(640, 128, 0x0305);
    map->GetTerrain()->GetHeightGrid().Set(64, 64, 99);
    map->GetTerrain()->GetTerrainGrid().Set(128, 128, 12);
    map->GetExploration()->SetState(TPoint{1100, 100}, 3, 3);
    map->GetExploration()->SetState(TPoint{100, 100}, 1, 2);
    map->GetExploration()->FineGrid(1, 0, 0, true)->Set(64, 64, 9);
    map->LoadSequences();  // nothing mounted: an empty manager
    // The steps keep all twelve objects on the map: x ends at 100 + 11 * 150 = 1750, and y stays
    // below 50 + 900 = 950. Kinds alternate and the owner bits run through players 0 to 3.
    for (int i = 0; i < 12; ++i) Place(100 + i * 150, 50 + (i * 97) % 900, (i % 2 ? kMapObjUnit : kMapObjBuilding) | (1u << (i % 4)));
    auto* s = static_cast<CTestSettlement*>(map->GetOrCreateSettlement(11, TSettlementInit{}));
    s->buildings = {3, 4};
    const std::string first = SaveBytes(map);
    ASSERT_FALSE(first.empty());

    // A new game: the old map goes, its handles with it; a fresh map of the same size reads.
    ResetWorld();
    // Installed again after the reset, as in SetUp, so the new game starts with the same services.
    GetWorld().SetMapServices(&services);
    CZRMap* back = NewMap(2048, 1024);
    ASSERT_EQ(LoadBytes(back, first), nullptr);
    EXPECT_EQ(back->GetPassGrid().Get(160, 320), 1u);
    EXPECT_EQ(back->GetDecorGrid().Get(640, 128), 0x0305u);
    EXPECT_EQ(back->GetHeight(64, 64), 99);
    EXPECT_EQ(back->GetSettlementCount(), 11 + 1);
    ASSERT_NE(back->GetSettlement(11), nullptr);
    EXPECT_TRUE(back->GetExploration()->IsExplored(TPoint{1100, 100}, 3));
    // (64, 64) was marked in player 1's fine grid, while (200, 200) was not, so the fine marks
    // must survive the load as well as the coarse states.
    EXPECT_TRUE(back->GetExploration()->IsExplored(TPoint{64, 64}, 1));
    EXPECT_FALSE(back->GetExploration()->IsExplored(TPoint{200, 200}, 1));
    EXPECT_NE(back->GetSequenceManager(), nullptr);
    std::deque<CZRMapObj*> objs;
    back->EnumObjsInRect(&objs, back->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, 0);
    EXPECT_EQ(objs.size(), 12u);
    // Comparing a second save covers the state the checks above do not look at, such as object
    // flags and the settlement's handles.
    EXPECT_EQ(SaveBytes(back), first);

    // The XML save of the same map runs through every tag.
    CZRPersistStreamSaveXML xml;
    xml.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { back->Persist(xml); }), nullptr);
}

TEST_F(MapTest, LoadingRefusesGridsOfAnotherSize) {
    CZRMap* map = NewMap(1024, 1024);
    const std::string small = SaveBytes(map);
    ResetWorld();
    CZRMap* big = NewMap(2048, 1024);
    // The reading map's size is fixed when it is made, so grids saved at another size are an error
    // and are not stretched or cut to fit.
    EXPECT_EQ(LoadBytes(big, small), ERR_INVALIDFORMAT);
    ResetWorld();
    CZRMap* again = NewMap(1024, 1024);
    EXPECT_NE(LoadBytes(again, small.substr(0, small.size() / 2)), nullptr);
    ResetWorld();  // a map left half-read still tears down cleanly
}

TEST_F(MapTest, OldSavedGamesHoldOneSlotRowLess) {
    CZRMap* map = NewMap(1024, 512);
    const std::string saved = SaveBytes(map);
    // The same map as a version-112 game saved it: the second row's 128 slot counts missing.
    const size_t rowBytes = 128 * 4;
    // The map has no objects, so each slot row is 128 counts of four bytes, 512 bytes in all.
    // After the slots come a four-byte settlement count and ten two-byte references, 24 bytes, so
    // the last row is cut out just ahead of those.
    const size_t settlementsAndAfter = 4 + 10 * 2;  // count and ten null references
    std::string old = saved;
    old.erase(old.size() - settlementsAndAfter - rowBytes, rowBytes);
    ResetWorld();
    // The reader learns the format from the world's state and not from the bytes, so the version
    // must be set before loading. It goes back to the current one before the full form is read
    // below.
    GetWorld().State().loading = true;
    GetWorld().State().loadedVersion = 112;
    CZRMap* back = NewMap(1024, 512);
    EXPECT_EQ(LoadBytes(back, old), nullptr);
    GetWorld().State().loadedVersion = kSaveVersionCurrent;
    ResetWorld();
    back = NewMap(1024, 512);
    EXPECT_EQ(LoadBytes(back, saved), nullptr);
    EXPECT_EQ(SaveBytes(back), saved);
}

TEST_F(MapTest, TeardownDeletesObjectsAndSettlementsBeforeTheTerrain) {
    CZRMap* map = NewMap(1024, 1024);
    Place(100, 100, kMapObjUnit);
    map->GetOrCreateSettlement(2, TSettlementInit{});
    // The map must delete its objects, then its settlements, and only then the terrain and
    // exploration. The settlement's destructor notes what it finds on the way, so a change in that
    // order turns one of the flags false.
    ResetWorld();
    EXPECT_EQ(g_Teardown.destroyed, 1);
    EXPECT_TRUE(g_Teardown.terrainAlive);
    EXPECT_TRUE(g_Teardown.objectsGone);
    EXPECT_EQ(GetCurrentMap(), nullptr);
}

TEST_F(MapTest, SequencesAndConversationsLoadFromTheMountedFolders) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("zr_map_test_" + std::to_string(::getpid()));
    fs::create_directories(root / "map" / "Sequences");
    fs::create_directories(root / "map" / "conversations");
    fs::create_directories(root / "game");
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the folders are mounted. The list names "intro" twice, and the second
        // entry has no prerequisite.
        std::ofstream(root / "map" / "Sequences" / "sequences.xml")
            << "<sequences><sequence name=\"intro\" script=\"CurrentMap/sequences/1.zs\">"
               "<prerequisite sequencename=\"x\"/></sequence><sequence name=\"b\" autorunallowed=\"no\"/>"
               "<sequence name=\"intro\"/></sequences>";
        std::ofstream(root / "map" / "conversations" / "hello.conv.xml") << "<conversation name=\"Hello\"/>";
        std::ofstream(root / "map" / "conversations" / "notes.txt") << "x";
    }
    ResetMountsForTests();
    ASSERT_EQ(MountFileService("CurrentMap/", std::make_unique<COSFileService>((root / "map").string())), nullptr);
    ASSERT_EQ(MountFileService("CurrentGame/", std::make_unique<COSFileService>((root / "game").string())), nullptr);

    CZRMap* map = NewMap(1024, 1024);
    EXPECT_EQ(map->LoadSequences(), nullptr);  // the global file is missing: logged, not an error
    ASSERT_NE(map->GetSequenceManager(), nullptr);
    // Three entries give two sequences: the repeated name adds none, and the prerequisite checked
    // below shows that the first "intro" is the one kept.
    EXPECT_EQ(map->GetSequenceManager()->GetSequenceCount(), 2u);
    EXPECT_EQ(map->GetSequenceManager()->GetMaxScripts(), 2u);
    const CZRSequence* intro = map->GetSequenceManager()->FindSequence("intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->prerequisites, (std::vector<std::string>{"x"}));
    EXPECT_EQ(map->GetSequenceManager()->FindSequence("b")->autorun, 0);
    EXPECT_EQ(map->LoadConversations(), nullptr);
    EXPECT_EQ(GetWorld().GetLocalConversations()->FindPath("Hello"), "CurrentMap/conversations/hello.conv.xml");
    // The text file in the same folder is not taken as a conversation. The entry is found by the
    // name inside the XML, "Hello", and not by its file name.
    EXPECT_EQ(GetWorld().GetLocalConversations()->GetEntries().size(), 1u);

    // The sequences survive a save and load.
    const std::string saved = SaveBytes(map);
    ResetWorld();
    CZRMap* back = NewMap(1024, 1024);
    // LoadSequences has not been called on this map, so its sequences can come only from the saved
    // bytes.
    ASSERT_EQ(LoadBytes(back, saved), nullptr);
    ASSERT_NE(back->GetSequenceManager(), nullptr);
    EXPECT_EQ(back->GetSequenceManager()->GetSequenceCount(), 2u);
    EXPECT_EQ(SaveBytes(back), saved);

    // A broken global file is the result.
    {
        fs::create_directories(root / "game" / "Sequences");
        std::ofstream(root / "game" / "Sequences" / "sequences.xml") << "<sequences><oops></sequences>";
    }
    EXPECT_NE(back->LoadSequences(), nullptr);
    // The world and the mounts let go of the folders before they are deleted.
    ResetWorld();
    ResetMountsForTests();
    fs::remove_all(root);
}

TEST_F(MapTest, TwoGamesInOneProcessStartAlike) {
    auto play = [this] {
        // Starts the handle numbering over, so that the second game hands out the same handles as
        // the first and the two saves can match byte for byte.
        ResetHandleTable();  // the session's start of a game
        CZRMap* map = NewMap(1024, 1024);
        map->LoadConversations();
        map->GetOrCreateSettlement(1, TSettlementInit{});
        Place(10, 10, kMapObjUnit);
        const std::string bytes = SaveBytes(map);
        ResetWorld();
        GetWorld().SetMapServices(&services);
        return bytes;
    };
    const std::string a = play();
    const std::string b = play();
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetWorld().GetGlobalConversations(), nullptr);
}

// With ZR_WRITE_MAP_SEEDS set to a folder, writes the saved forms the map fuzz target starts
// from (fuzz/corpus/map_persist_fuzz); otherwise does nothing.
TEST_F(MapTest, SeedsForTheFuzzTarget) {
    const char* dir = std::getenv("ZR_WRITE_MAP_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_MAP_SEEDS not set";
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
    };
    CZRMap* map = NewMap(1024, 1024);
    write("empty.bin", SaveBytes(map));
    map->GetPassGrid().Set(16, 16, 1);
    map->GetExploration()->SetState(TPoint{0, 0}, 0, 2);
    map->GetExploration()->FineGrid(0, 0, 0, true)->Set(32, 32, 15);
    map->LoadSequences();
    for (int i = 0; i < 5; ++i) Place(50 + i * 200, 60 + i * 180, (i % 2 ? kMapObjUnit : kMapObjBuilding) | 1u);
    const std::string full = SaveBytes(map);
    write("objects.bin", full);
    // A form cut off at two thirds starts the fuzzing from input that ends in the middle of the
    // data.
    write("cut.bin", full.substr(0, full.size() * 2 / 3));
}

// The map's saved form is part of every saved game: its bytes are pinned here, so that a change
// of a field's width or order shows even where a round trip through the same code would not.
TEST_F(MapTest, SavedFormIsPinned) {
    CZRMap* map = NewMap(512, 256);
    map->GetPassGrid().Set(16, 32, 1);
    map->GetDecorGrid().Set(64, 0, 0x0305);
    map->GetTerrain()->GetHeightGrid().Set(32, 32, 7);
    const std::string bytes = SaveBytes(map);
    uint64_t fnv = 1469598103934665603ull;
    // The multiplication after each byte makes the result depend on the order of the bytes and not
    // just on their values. Overflow is harmless, since unsigned arithmetic wraps at 64 bits.
    for (unsigned char c : bytes) fnv = (fnv ^ c) * 1099511628211ull;
    std::string head;
    for (size_t i = 0; i < 32 && i < bytes.size(); ++i) {
        char hex[4];
        // The cast keeps a byte such as 0xfe from being sign-extended and printed as more than two
        // digits. The buffer holds two digits and the terminator.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        head += hex;
    }
    // The opening bytes spell out the map's own fields, then the exploration's thread 13 due at 0.
    EXPECT_EQ(head, "0000000000000000010000feffffffffff80000000000d000000000000000000");
    // The three checks narrow down a change: the head shows altered opening fields directly, the
    // size shows a field added, dropped or resized, and the hash catches the rest. A deliberate
    // change of format means updating these values and keeping older saves readable, as the
    // version test above does.
    EXPECT_EQ(bytes.size(), 1224u);
    EXPECT_EQ(fnv, 0xd43e8b3d4eb14910ull);
}
