// The smart path finder's build: area growth, the point-to-area data, links and shortcuts, the
// build in slices through the script and the pending build in saved games.
#include "game/movement/smart_pathfinder_init.h"

#include "engine/core/debug_trace.h"
#include "game/map/map.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path_goals.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace smart_init_test {

// A bare map of `tiles` x `tiles` tiles with 11 script slots, made current for the world.
void UseMap(movetest::World& w, int32_t tiles) {
    auto m = std::make_unique<CZRMap>(TRect{0, 0, tiles * 16 - 1, tiles * 16 - 1});
    m->SetMaxScripts(CZRMap::kScriptSlots);
    SetCurrentMap(m.get());
    w.map = std::move(m);
}

void SetTile(int32_t tx, int32_t ty, uint32_t bit) {
    GetCurrentMap()->GetPassGrid().Set(static_cast<uint32_t>(tx) * 16, static_cast<uint32_t>(ty) * 16, bit);
}
bool TileBlocked(int32_t tx, int32_t ty) {
    return GetCurrentMap()->GetPassGrid().Get(static_cast<uint32_t>(tx) * 16, static_cast<uint32_t>(ty) * 16) != 0;
}
void BlockAll(int32_t tiles) {
    for (int32_t y = 0; y < tiles; ++y)
        for (int32_t x = 0; x < tiles; ++x) SetTile(x, y, 1);
}
void OpenRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) SetTile(x, y, 0);
}

// A map with walls and gaps, so that areas, complex cells and detours appear.
void DrawObstacles(int32_t tiles) {
    for (int32_t y = 12; y < tiles - 10; ++y) SetTile(tiles / 3, y, 1);
    for (int32_t y = 10; y < tiles - 2; ++y) SetTile(2 * tiles / 3, y, 1);
    for (int32_t x = 8; x < tiles / 2; ++x) SetTile(x, tiles / 2 + 1, 1);
}

std::string SaveFinder(CZRPathfinder* f) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { PersistObjPtr(f, s, "pf"); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

std::string ReadContentScript() {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/pathfinderinit.zs", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::pair<std::string, std::string>> ScriptFiles() { return {{"data/pathfinderinit.zs", ReadContentScript()}}; }

using movetest::World;

TEST(SmartPathfinderInit, FreeTilesOutsideTheSearchedRangeAreClosedAndAMapWithoutAreasStillBuilds) {
    World w;
    UseMap(w, 32);
    BlockAll(32);
    OpenRect(0, 4, 1, 6);   // left of tile 2: outside the area lookup
    OpenRect(4, 30, 6, 31);  // below tile S - 3
    CZRSmartPathfinderInit init;
    EXPECT_FALSE(init.FindAreasQuant());
    EXPECT_EQ(init.areas, 0);
    for (int32_t y = 4; y <= 6; ++y)
        for (int32_t x = 0; x <= 1; ++x) EXPECT_TRUE(TileBlocked(x, y)) << x << "," << y;
    for (int32_t x = 4; x <= 6; ++x) EXPECT_TRUE(TileBlocked(x, 30)) << x;
    // A finder built on it has no area; its memory figure is the two grids alone.
    DebugTrace("-");
    CZRSmartPathfinder f(true);
    ASSERT_TRUE(f.HasData());
    EXPECT_TRUE(f.GetData()->Areas().empty());
    EXPECT_STREQ(DebugTraceLast(), "Memory used by smart pathfinder data structure: 384\n");  // 8 x 8 x 2 + 32 x 32 x 2 / 8
    // Saved and loaded, it is still the finder of a map without areas.
    const std::string bytes = SaveFinder(&f);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRSmartPathfinder* back = nullptr;
    ASSERT_EQ(PersistCatch([&] { PersistObjPtr(back, l, "pf"); }), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->HasData());
    EXPECT_EQ(SaveFinder(back), bytes);
    delete back;
}

TEST(SmartPathfinderInit, EveryPocketBecomesAnAreaAndNoFreeTileIsClosed) {
    World w;
    UseMap(w, 64);
    // Open ground on the left; two walled pockets on the right.
    OpenRect(0, 0, 63, 63);
    for (int32_t y = 0; y < 64; ++y) SetTile(40, y, 1);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 41; x < 64; ++x) SetTile(x, y, 1);
    OpenRect(50, 50, 52, 52);  // holds scan tile (51, 51)
    OpenRect(44, 44, 45, 45);  // holds none
    CZRSmartPathfinderInit init;
    while (init.FindAreasQuant()) {
    }
    ASSERT_GT(init.areas, 1);
    const uint32_t pocket = init.grid.At(51, 51) & 0xFFFF;
    EXPECT_NE(pocket, 0xFFFFu);
    for (int32_t y = 50; y <= 52; ++y)
        for (int32_t x = 50; x <= 52; ++x) EXPECT_EQ(init.grid.At(x, y) & 0xFFFF, pocket);
    EXPECT_EQ(init.centres[pocket], (TPoint{51, 51}));
    EXPECT_NE(init.grid.At(10, 10) & 0xFFFF, pocket);
    // The pocket without a coarse scan tile is seeded at its first free tile, after the coarse
    // scan, and keeps its tiles.
    const uint32_t small = init.grid.At(44, 44) & 0xFFFF;
    ASSERT_NE(small, 0xFFFFu);
    EXPECT_NE(small, pocket);
    EXPECT_EQ(init.centres[small], (TPoint{44, 44}));
    EXPECT_EQ(small, static_cast<uint32_t>(init.areas - 1));
    for (int32_t y = 44; y <= 45; ++y)
        for (int32_t x = 44; x <= 45; ++x) {
            EXPECT_EQ(init.grid.At(x, y) & 0xFFFF, small);
            EXPECT_FALSE(TileBlocked(x, y));
        }
    EXPECT_FALSE(TileBlocked(51, 51));
}

TEST(SmartPathfinderInit, TheFineScanResumesFromASavedBuild) {
    World w;
    UseMap(w, 64);
    BlockAll(64);
    OpenRect(8, 8, 8, 9);    // two pockets without a coarse scan tile
    OpenRect(20, 40, 21, 40);
    CZRSmartPathfinderInit init;
    ASSERT_TRUE(init.FindAreasQuant());
    EXPECT_EQ(init.centres.back(), (TPoint{8, 8}));
    // Saved and loaded between the two pockets, the build seeds the second one and ends.
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { init.Persist(save); }), nullptr);
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes()));
    CZRSmartPathfinderInit back;
    ASSERT_EQ(PersistCatch([&] { back.Persist(load); }), nullptr);
    ASSERT_TRUE(back.FindAreasQuant());
    EXPECT_EQ(back.centres.back(), (TPoint{20, 40}));
    EXPECT_FALSE(back.FindAreasQuant());
    EXPECT_EQ(back.areas, 2);
    EXPECT_FALSE(TileBlocked(8, 9));
    EXPECT_FALSE(TileBlocked(21, 40));
}

TEST(SmartPathfinderInit, GrowthFillsTheCellsItEntersBeyondDistance48) {
    World w;
    UseMap(w, 128);
    OpenRect(0, 0, 127, 127);
    CZRSmartPathfinderInit init;
    ASSERT_TRUE(init.FindAreasQuant());  // the first area from scan tile (3, 3)
    EXPECT_EQ(init.centres[0], (TPoint{3, 3}));
    uint32_t far = 0;
    for (uint32_t c : init.grid.data)
        if ((c & 0xFFFF) == 0) far = std::max(far, c >> 16);
    EXPECT_GT(far, 48u);
    // Every 4 x 4 cell the area entered is wholly its own.
    for (int32_t cy = 0; cy < 30; ++cy)
        for (int32_t cx = 0; cx < 30; ++cx) {
            int own = 0;
            for (int32_t t = 0; t < 16; ++t) own += (init.grid.At(2 + 4 * cx + t / 4, 2 + 4 * cy + t % 4) & 0xFFFF) == 0;
            EXPECT_TRUE(own == 0 || own == 16) << cx << "," << cy;
        }
    // The seeds of later areas are tiles at distance 48 of the first.
    ASSERT_TRUE(init.FindAreasQuant());
    EXPECT_EQ(init.centres.size(), 2u);
}

TEST(SmartPathfinderInit, ACellSplitByAWallBecomesComplexAndKeepsEachTilesArea) {
    World w;
    UseMap(w, 64);
    OpenRect(0, 0, 63, 63);
    // A wall down tile column 4 cuts cell column 0 (tiles 2..5) in two.
    for (int32_t y = 0; y < 64; ++y) SetTile(4, y, 1);
    CZRSmartPathfinder f(true);
    ASSERT_TRUE(f.HasData());
    CZRSmartPathData& d = *f.GetData();
    ASSERT_FALSE(d.ComplexCells().empty());
    const uint32_t cell = d.CellCode(0, 5);
    EXPECT_GE(cell, CZRSmartPathData::kComplexBase);
    const uint32_t left = d.AreaOfTile(3, 22), right = d.AreaOfTile(5, 22);
    EXPECT_NE(left, 0xFFFFu);
    EXPECT_NE(right, 0xFFFFu);
    EXPECT_NE(left, right);
    EXPECT_EQ(d.AreaOfTile(4, 22), 0xFFFFu);  // the wall tile has no area
}

TEST(SmartPathfinderInit, APairIsLinkedOnceInEitherOrderAndNeverWithItself) {
    World w;
    UseMap(w, 128);
    DrawObstacles(128);
    CZRSmartPathfinder f(true);
    ASSERT_TRUE(f.HasData());
    CZRSmartPathData& d = *f.GetData();
    ASSERT_GE(d.Areas().size(), 3u);
    // Links are symmetric, at most one per pair, none to the area itself.
    for (size_t i = 0; i < d.Areas().size(); ++i)
        for (const SPFAreaLink& l : d.Areas()[i].links) {
            EXPECT_NE(l.area, i);
            int same = 0;
            for (const SPFAreaLink& k : d.Areas()[i].links) same += k.area == l.area;
            EXPECT_EQ(same, 1);
        }
    // Find a pair without a link, connect it three ways.
    int32_t a = 0, b = -1;
    for (size_t j = 1; j < d.Areas().size() && b < 0; ++j) {
        bool linked = false;
        for (const SPFAreaLink& l : d.Areas()[0].links) linked |= l.area == j;
        if (!linked) b = static_cast<int32_t>(j);
    }
    ASSERT_GE(b, 0);
    const size_t links = d.Links().size();
    d.Connect(a, a);
    EXPECT_EQ(d.Links().size(), links);
    d.Connect(b, a);
    EXPECT_EQ(d.Links().size(), links + 1);
    d.Connect(a, b);
    d.Connect(b, a);
    EXPECT_EQ(d.Links().size(), links + 1);
    // The new link runs from the lower area's centre: its points start next to area a.
    const SPFLink& l = d.Links().back();
    EXPECT_GT(l.length, 0);
    EXPECT_EQ(d.Areas()[static_cast<size_t>(a)].links.back().link, links);
    EXPECT_EQ(d.Areas()[static_cast<size_t>(b)].links.back().area, a);
}

TEST(SmartPathfinderInit, AShortcutNeedsADetourOfMoreThan13TimesTheStraightDistance) {
    World w;
    UseMap(w, 64);
    struct TCase {
        uint16_t len1, len2;
        bool candidate;
    };
    // Centres 200 units apart, linked through a middle area.
    for (const TCase& c : {TCase{100, 100, false}, TCase{130, 130, false}, TCase{130, 131, true}, TCase{400, 10, true}}) {
        CZRSmartPathData d;
        d.Areas().resize(3);
        d.Areas()[0].cx = 100;
        d.Areas()[1].cx = 200;
        d.Areas()[2].cx = 300;
        d.Links().resize(2);
        d.Links()[0].length = c.len1;
        d.Links()[1].length = c.len2;
        d.Areas()[0].links = {{1, 0}};
        d.Areas()[1].links = {{0, 0}, {2, 1}};
        d.Areas()[2].links = {{1, 1}};
        std::vector<std::pair<int32_t, int32_t>> out;
        d.CollectShortcuts(&out);
        const bool has02 = std::find(out.begin(), out.end(), std::make_pair(0, 2)) != out.end();
        const bool has20 = std::find(out.begin(), out.end(), std::make_pair(2, 0)) != out.end();
        EXPECT_EQ(has02, c.candidate) << c.len1 << "+" << c.len2;
        EXPECT_EQ(has20, c.candidate) << c.len1 << "+" << c.len2;
        // An area back to itself is collected and dropped by the connect step.
        EXPECT_NE(std::find(out.begin(), out.end(), std::make_pair(0, 0)), out.end());
    }
}

TEST(SmartPathfinderInit, TheScriptBuildsInSlicesTheSameDataAsTheBuildAtOnce) {
    std::string atOnce, sliced;
    {
        World w(ScriptFiles());
        UseMap(w, 64);
        DrawObstacles(64);
        CZRSmartPathfinder f(true);
        ASSERT_TRUE(f.HasData());
        atOnce = SaveFinder(&f);
    }
    World w(ScriptFiles());
    UseMap(w, 64);
    DrawObstacles(64);
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    ASSERT_EQ(RunPathfinderInit(), nullptr);
    ASSERT_NE(GetPendingPathfinderBuild(), nullptr);
    EXPECT_EQ(RunPathfinderInit(), nullptr);  // pending: nothing happens
    // The tile finder serves the game while the slices run.
    w.Run(w.Now() + 1000);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
    ASSERT_NE(GetPendingPathfinderBuild(), nullptr);
    for (int i = 0; i < 200 && GetPendingPathfinderBuild(); ++i) w.Run(w.Now() + 10000);
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    auto* smart = ZrCast<CZRSmartPathfinder>(g_pPathfinder());
    ASSERT_NE(smart, nullptr);
    sliced = SaveFinder(smart);
    EXPECT_EQ(sliced.size(), atOnce.size());
    EXPECT_TRUE(sliced == atOnce);
    // A second "SPFDone" finds nothing pending and does nothing.
    SPFDone();
    EXPECT_EQ(g_pPathfinder(), smart);
}

TEST(SmartPathfinderInit, ThePendingBuildIsSavedAndGoesOnAfterLoading) {
    std::string atOnce;
    {
        World w;
        UseMap(w, 128);
        DrawObstacles(128);
        CZRSmartPathfinder f(true);
        atOnce = SaveFinder(&f);
    }
    World w;
    UseMap(w, 128);
    DrawObstacles(128);
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    MakePendingPathfinderBuild();
    // Midway: areas found, data made, some rows connected.
    while (SPFFindAreasQuant()) {
    }
    SPFInitData();
    SPFInitDirectionData();
    SPFInitPointToAreaData();
    SPFInitConnectData();
    for (int i = 0; i < 20; ++i) SPFCalcConnectHighResQuant();
    auto save = [] {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { PersistPathfinder(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    };
    auto load = [](const std::string& bytes) {
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        return PersistCatch([&] { PersistPathfinder(s); });
    };
    const std::string bytes = save();
    const int32_t rowBefore = GetPendingPathfinderBuild()->ly;
    DiscardPendingPathfinderBuild();
    ASSERT_EQ(load(bytes), nullptr);
    SPFDelayed* p = GetPendingPathfinderBuild();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ly, rowBefore);
    EXPECT_EQ(p->ly, 22);
    EXPECT_EQ(p->right, 125);
    EXPECT_TRUE(p->pf->HasData());
    EXPECT_EQ(save(), bytes);  // the round trip keeps every byte
    while (SPFCalcConnectHighResQuant()) {
    }
    SPFIncreaseConnect();
    // Saved among the shortcut slices: candidates and the next index come back.
    SPFIncreaseConnectQuant();
    const size_t candidates = p->newLinks.size();
    ASSERT_GT(candidates, 10u);
    const std::string mid = save();
    ASSERT_EQ(load(mid), nullptr);
    p = GetPendingPathfinderBuild();
    EXPECT_EQ(p->newLinks.size(), candidates);
    EXPECT_EQ(p->dwIndex, 10);
    while (SPFIncreaseConnectQuant()) {
    }
    SPFDone();
    auto* smart = ZrCast<CZRSmartPathfinder>(g_pPathfinder());
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(SaveFinder(smart) == atOnce);

    // Without a pending build the byte is 0 and nothing follows it.
    const std::string none = save();
    EXPECT_EQ(none.back(), '\0');
    ASSERT_EQ(load(none), nullptr);
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
}

TEST(SmartPathfinderInit, ADamagedPendingBuildIsRefused) {
    World w;
    UseMap(w, 64);
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    MakePendingPathfinderBuild();
    for (int i = 0; i < 3; ++i) SPFFindAreasQuant();
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { PersistPathfinder(s); }), nullptr);
    const std::string good = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    DiscardPendingPathfinderBuild();
    auto load = [](const std::string& bytes) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        const ErrName err = PersistCatch([&] { PersistPathfinder(l); });
        // What a failed load made and nobody received is the caller's to delete.
        if (err)
            for (CZRPersistent* o : l.LoadedObjects())
                if (o != AsPersistent(g_pPathfinder())) delete o;
        return err;
    };
    // Every truncation fails cleanly and leaves nothing pending.
    for (size_t cut : {good.size() - 1, good.size() - 20, good.size() / 2, size_t{12}}) {
        EXPECT_NE(load(good.substr(0, cut)), nullptr) << cut;
        EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    }
    // A grid cell naming an area beyond the count is refused.
    std::string bad = good;
    const size_t gridAt = bad.find(std::string("\x40\x00\x00\x00", 4));  // "size" 64
    ASSERT_NE(gridAt, std::string::npos);
    bad[gridAt + 4 + 4 * (20 * 64 + 20)] = 0x70;  // tile (20, 20): area 0x..70
    bad[gridAt + 4 + 4 * (20 * 64 + 20) + 1] = 0x00;
    EXPECT_EQ(load(bad), ERR_INVALIDFORMAT);
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    ASSERT_EQ(load(good), nullptr);
    EXPECT_NE(GetPendingPathfinderBuild(), nullptr);
}

TEST(SmartPathfinderInit, ANativeWithoutAPendingBuildDoesNothing) {
    World w;
    UseMap(w, 32);
    EXPECT_FALSE(SPFFindAreasQuant());
    EXPECT_FALSE(SPFCalcConnectHighResQuant());
    EXPECT_FALSE(SPFIncreaseConnectQuant());
    SPFInitData();
    SPFInitDirectionData();
    SPFInitPointToAreaData();
    SPFInitConnectData();
    SPFIncreaseConnect();
    SPFDone();
    EXPECT_EQ(g_pPathfinder(), nullptr);
    // Done before the data was made: the finder is not installed and the build is discarded.
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    MakePendingPathfinderBuild();
    SPFDone();
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
}

TEST(SmartPathfinderInit, AMapNeedingMoreAreasThanTheCodesHoldKeepsTheTileFinder) {
    World w;
    UseMap(w, 1056);
    BlockAll(1056);
    // Every scan tile alone: 264 x 264 one-tile areas, more than 65535.
    for (int32_t y = 3; y < 1056; y += 4)
        for (int32_t x = 3; x < 1056; x += 4) SetTile(x, y, 0);
    SetTile(100, 100, 0);  // a pocket that would be closed by a finished build
    CreatePathfinderForSetting(2);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
    EXPECT_FALSE(TileBlocked(100, 100));
    // Built in slices: the slice stops and "SPFDone" keeps the tile finder.
    MakePendingPathfinderBuild();
    int slices = 0;
    while (SPFFindAreasQuant()) ++slices;
    EXPECT_EQ(slices, 65535);
    SPFInitData();
    SPFDone();
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
    EXPECT_FALSE(TileBlocked(100, 100));
}

TEST(SmartPathfinderInit, DirectionAndPointToAreaDataFollowTheirRulesTileByTile) {
    World w;
    UseMap(w, 128);
    DrawObstacles(128);
    for (int32_t i = 0; i < 40; ++i) SetTile(10 + (i * 37) % 100, 10 + (i * 53) % 90, 1);  // scattered blocks
    for (int32_t y = 0; y < 128; ++y) SetTile(4, y, 1);  // a wall through cell column 0
    for (int32_t i = 0; i < 60; ++i) SetTile(60 + i / 2, 20 + i, 1);  // a slanted wall
    CZRSmartPathfinderInit init;
    while (init.FindAreasQuant()) {
    }
    CZRSmartPathData d(init, false);
    d.InitDirectionData(init);
    d.InitPointToAreaData(init);
    const int32_t s = 128;
    auto cell = [&](int32_t x, int32_t y) { return init.grid.At(x, y); };
    // The rules, one tile at a time, in the scan order.
    std::vector<uint32_t> cells(32 * 32, 0xFFFF);
    std::vector<std::array<uint16_t, 16>> complex;
    for (int32_t y = 2; y <= s - 3; ++y)
        for (int32_t x = 2; x <= s - 3; ++x) {
            const uint32_t w = cell(x, y) - 0x10000;
            const uint32_t dir = cell(x - 1, y) == w ? 0 : cell(x + 1, y) == w ? 1 : cell(x, y - 1) == w ? 2 : 3;
            EXPECT_EQ(d.DirectionGrid().Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), dir) << x << "," << y;
            const uint32_t g = cell(x, y) & 0xFFFF;
            uint32_t& e = cells[static_cast<size_t>(((y - 2) / 4) * 32 + (x - 2) / 4)];
            if (e == 0xFFFF) {
                e = g;
            } else if (g != 0xFFFF && g != e && e < CZRSmartPathData::kComplexBase) {
                std::array<uint16_t, 16> c{};
                const int32_t x0 = x - (x - 2) % 4, y0 = y - (y - 2) % 4;
                for (int32_t k = 0; k < 16; ++k) c[static_cast<size_t>(k)] = static_cast<uint16_t>(cell(x0 + k / 4, y0 + k % 4) & 0xFFFF);
                e = CZRSmartPathData::kComplexBase + static_cast<uint32_t>(complex.size());
                complex.push_back(c);
            }
        }
    ASSERT_EQ(d.ComplexCells().size(), complex.size());
    ASSERT_FALSE(complex.empty());
    for (size_t k = 0; k < complex.size(); ++k)
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(d.ComplexCells()[k].area[i], complex[k][static_cast<size_t>(i)]);
    for (uint32_t cy = 0; 2 + 4 * cy <= 125; ++cy)
        for (uint32_t cx = 0; 2 + 4 * cx <= 125; ++cx) EXPECT_EQ(d.CellCode(static_cast<int32_t>(cx), static_cast<int32_t>(cy)), cells[cy * 32 + cx]);
}

TEST(SmartPathfinderInit, TheNewPFSettingChoosesTheFinder) {
    World w(ScriptFiles());
    UseMap(w, 64);
    DrawObstacles(64);
    CreatePathfinderForSetting(0);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    CreatePathfinderForSetting(2);
    auto* smart = ZrCast<CZRSmartPathfinder>(g_pPathfinder());
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(smart->HasData());
    // Any other value: the tile finder now, the smart one in slices.
    CreatePathfinderForSetting(1);
    EXPECT_NE(ZrCast<CZRTilePathfinder>(g_pPathfinder()), nullptr);
    EXPECT_NE(GetPendingPathfinderBuild(), nullptr);
    for (int i = 0; i < 100 && GetPendingPathfinderBuild(); ++i) w.Run(w.Now() + 10000);
    EXPECT_NE(ZrCast<CZRSmartPathfinder>(g_pPathfinder()), nullptr);
    // The game's end discards a pending build with its finder.
    CreatePathfinderForSetting(7);
    EXPECT_NE(GetPendingPathfinderBuild(), nullptr);
    DestroyPathfinder();
    EXPECT_EQ(GetPendingPathfinderBuild(), nullptr);
    EXPECT_EQ(g_pPathfinder(), nullptr);
}

}  // namespace smart_init_test
