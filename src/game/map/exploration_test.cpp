#include "game/map/exploration.h"

#include "game/map/map.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace exploration_test {

std::vector<std::string> g_Lines;

class ExplorationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        scheduler = std::make_unique<CZRThreadManager>(64, 16);
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
        g_Lines.clear();
        SetObjectLogSink([](const char* line) { g_Lines.push_back(line); });
    }
    void TearDown() override {
        SetObjectLogSink(nullptr);
        SetExplorationHooks(TExplorationHooks{});
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        scheduler.reset();
        GetWorld().ResetState();
        ResetHandleTable();
    }
    std::unique_ptr<CZRThreadManager> scheduler;
};

std::string Save(CZRExploration& e) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { e.Persist(save); }), nullptr);
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

ErrName Load(CZRExploration& e, const std::string& bytes) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { e.Persist(load); });
}

// Fine levels of a player's slot, or empty when it has no fine grid.
std::vector<uint32_t> Levels(CZRExploration& e, int32_t p, uint32_t sx, uint32_t sy) {
    std::vector<uint32_t> out;
    const ZRGridExplFine* g = e.FindFineGrid(p, sx, sy);
    if (!g) return out;
    for (uint32_t j = 0; j < 1024; j += 32)
        for (uint32_t i = 0; i < 1024; i += 32) out.push_back(g->Get(i, j));
    return out;
}

TEST_F(ExplorationTest, MarkingWithNoRadiusOrNoPlayerChangesNothing) {
    struct TCase {
        int32_t radius;
        uint32_t mask;
    } cases[] = {{0, 1}, {-5, 1}, {200, 0}, {200, 0xFF00}};
    for (const TCase& c : cases) {
        CZRExploration e(2048);
        const std::string before = Save(e);
        e.MarkCircle(512, 512, c.radius, c.mask);
        e.ExploreCircle(512, 512, c.radius, c.mask);
        EXPECT_EQ(Save(e), before) << c.radius << " " << c.mask;
        EXPECT_EQ(e.GetFineGridCount(0), 0u);
    }
}

TEST_F(ExplorationTest, ASightCircleLeavesTheSlotPartlyExploredWithDarkCorners) {
    CZRExploration e(2048);
    e.MarkCircle(512, 512, 200, 0x5);  // players 0 and 2
    for (int32_t p : {0, 2}) {
        EXPECT_EQ(e.GetState(TPoint{512, 512}, p), 2u);
        EXPECT_EQ(e.GetChanged(TPoint{512, 512}, p), 1u);
        const ZRGridExplFine* g = e.FindFineGrid(p, 0, 0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Get(512, 512), 15u);
        for (TPoint c : {TPoint{0, 0}, TPoint{1023, 0}, TPoint{0, 1023}, TPoint{1023, 1023}}) EXPECT_EQ(g->Get(c.x, c.y), 0u);
        // The mask of radius 248 has 17 cells of 16 units, the last 7 of them its soft edge:
        // clear up to 160 units, fading out by 272.
        EXPECT_EQ(g->Get(512 + 160, 512), 15u);
        EXPECT_EQ(g->Get(512 + 192, 512), 10u);
        EXPECT_EQ(g->Get(512 + 288, 512), 0u);
        EXPECT_TRUE(e.IsExplored(TPoint{600, 600}, p));
        EXPECT_FALSE(e.IsExplored(TPoint{10, 10}, p));
    }
    EXPECT_EQ(e.GetState(TPoint{512, 512}, 1), 0u);
    EXPECT_FALSE(e.IsExplored(TPoint{512, 512}, 1));
    // The circle does not reach the neighbouring slots.
    EXPECT_EQ(e.GetState(TPoint{1024, 0}, 0), 0u);
    // Levels only rise: a smaller circle on the same spot changes nothing.
    const std::vector<uint32_t> before = Levels(e, 0, 0, 0);
    e.MarkCircle(512, 512, 50, 1);
    EXPECT_EQ(Levels(e, 0, 0, 0), before);
}

TEST_F(ExplorationTest, MarkingReachesTheNeighbouringSlotsAndStaysInsideTheGrid) {
    CZRExploration e(2048);
    e.MarkCircle(1020, 1020, 300, 1);
    for (TPoint s : {TPoint{0, 0}, TPoint{1024, 0}, TPoint{0, 1024}, TPoint{1024, 1024}}) EXPECT_EQ(e.GetState(s, 0), 2u);
    EXPECT_TRUE(e.IsExplored(TPoint{1100, 1100}, 0));
    // Circles at and beyond the edges touch only slots on the map.
    e.MarkCircle(0, 0, 300, 2);
    e.MarkCircle(2047, 2047, 300, 2);
    e.MarkCircle(-500, 5000, 300, 2);
    e.ExploreCircle(-10, 2040, 2000, 4);
    e.ExploreCircle(40000, 40000, 300, 4);
    EXPECT_EQ(e.GetFineGridCount(1), 2u);
    EXPECT_FALSE(e.IsExplored(TPoint{-1, 5}, 1));
    EXPECT_FALSE(e.IsExplored(TPoint{5, 40000}, 1));
    // State 1 and 3 slots are left alone by markings.
    e.SetState(TPoint{1024, 0}, 3, 1);
    e.SetState(TPoint{0, 1024}, 3, 3);
    e.MarkCircle(1020, 1020, 300, 8);
    EXPECT_EQ(e.GetState(TPoint{1024, 0}, 3), 1u);
    EXPECT_EQ(e.GetState(TPoint{0, 1024}, 3), 3u);
    EXPECT_EQ(e.FindFineGrid(3, 1024, 0), nullptr);
    EXPECT_FALSE(e.IsExplored(TPoint{1500, 10}, 3));  // state 1 without a fine grid
}

TEST_F(ExplorationTest, ExploreCircleCoveringASlotExploresItWithoutAFineGrid) {
    CZRExploration e(4096);
    e.MarkCircle(1536, 1536, 100, 1);  // player 0 already has a fine grid there
    ASSERT_NE(e.FindFineGrid(0, 1024, 1024), nullptr);
    // radius - 48 = 740 reaches the farthest corner of slot (1024, 1024) from its middle (724.1).
    e.ExploreCircle(1536, 1536, 788, 0x3);
    for (int32_t p : {0, 1}) {
        EXPECT_EQ(e.GetState(TPoint{1536, 1536}, p), 3u);
        EXPECT_EQ(e.FindFineGrid(p, 1024, 1024), nullptr);
        EXPECT_EQ(e.GetChanged(TPoint{1536, 1536}, p), 0u);
        // The neighbours are met, not covered: partly explored with computed levels.
        EXPECT_EQ(e.GetState(TPoint{0, 1024}, p), 2u);
        EXPECT_EQ(e.GetState(TPoint{2048, 2048}, p), 2u);
        EXPECT_TRUE(e.IsExplored(TPoint{1000, 1536}, p));
        EXPECT_FALSE(e.IsExplored(TPoint{0, 1536}, p));
    }
    EXPECT_EQ(e.GetFineGridCount(0), 8u);
    // Levels of the direct computation: 15 well inside, 0 beyond the radius + 48.
    const ZRGridExplFine* g = e.FindFineGrid(0, 2048, 1024);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Get(2048, 1536 - 1024), 15u);
    EXPECT_EQ(g->Get(1536 + 836 + 32 - 2048, 1536 - 1024), 0u);
}

// Script circles can be anywhere and of any size: the work stays with the map's slots and the
// arithmetic does not overflow.
TEST_F(ExplorationTest, HugeAndFarCirclesStayInsideTheGrid) {
    CZRExploration e(4096);
    e.ExploreCircle(-2000000000, -2000000000, 2147483000, 1);  // its square meets the map, the circle not
    e.ExploreCircle(2000000000, 2000000000, 1000, 2);          // far away: nothing
    e.MarkCircle(2147483000, -2147483000, 2147483000, 4);
    EXPECT_EQ(e.GetFineGridCount(1), 0u);
    EXPECT_EQ(e.GetFineGridCount(2), 0u);
    EXPECT_EQ(e.GetState(TPoint{0, 0}, 1), 0u);
    EXPECT_EQ(e.GetState(TPoint{0, 0}, 2), 0u);
    e.ExploreCircle(2048, 2048, 2147483000, 8);
    for (int32_t y = 0; y < 4096; y += 1024)
        for (int32_t x = 0; x < 4096; x += 1024) EXPECT_EQ(e.GetState(TPoint{x, y}, 3), 3u);
}

TEST_F(ExplorationTest, ClassifyTellsInsidePartlyAndOutside) {
    const TRect slot{0, 0, 1023, 1023};
    struct TCase {
        int32_t x, y, r;
        int expected;
    } cases[] = {
        {512, 512, 725, 1},    // farthest corner (0, 0) within r (724.08)
        {512, 512, 724, 0},    // just short of it
        {-100, -100, 150, 0},  // nearest corner within r
        {-100, -100, 140, -1}, // bounding squares meet, the corner is out of reach
        {-100, 500, 100, 0},   // beside the slot, within r of its side
        {-101, 500, 100, -1},  // one unit further
        {500, 1200, 180, 0},    // below the slot, within r of its bottom
        {5000, 5000, 100, -1},
    };
    for (const TCase& c : cases) EXPECT_EQ(CZRExploration::Classify(slot, c.x, c.y, c.r), c.expected) << c.x << "," << c.y << " r " << c.r;
}

TEST_F(ExplorationTest, PlayersAboveSevenSeeEverythingAndTheFogIsLeftAlone) {
    CZRExploration e(2048);
    EXPECT_TRUE(e.IsExplored(TPoint{100, 100}, 8));
    EXPECT_TRUE(e.IsExplored(TPoint{100, 100}, 15));
    EXPECT_FALSE(e.IsExplored(TPoint{100, 100}, -1));
    EXPECT_TRUE(IsExplored(TPoint{100, 100}, 9));  // the hook for objects too
    std::vector<uint16_t> cells(4 * 4, 0x2000);
    const TFogCells fog{cells.data(), 4, 4, TPoint{0, 0}};
    e.ApplyToFog(fog, 0, 0, 48, 48, 8);
    e.ApplyToFog(fog, 0, 0, 48, 48, -1);
    EXPECT_EQ(cells, std::vector<uint16_t>(16, 0x2000));
    e.ApplyToFog(fog, 0, 0, 48, 48, 0);
    EXPECT_EQ(cells, std::vector<uint16_t>(16, 0));
}

TEST_F(ExplorationTest, ApplyToFogDarkensByState) {
    CZRExploration e(2048);
    // Slot (0, 0): partly explored with one bright fine cell at (960, 960); slot (1024, 0)
    // explored; slot (0, 1024) unexplored; slot (1024, 1024) partly with no fine grid.
    e.SetState(TPoint{0, 0}, 0, 2);
    e.FineGrid(0, 0, 0, true)->Set(960, 960, 15);
    e.FineGrid(0, 0, 0, true)->Set(992, 960, 15);
    e.SetState(TPoint{1024, 0}, 0, 3);
    e.SetState(TPoint{1024, 1024}, 0, 2);
    const TPoint origin{960, 960};
    const int32_t stride = 9, rows = 9;  // 960 .. 1088 both ways
    std::vector<uint16_t> cells(static_cast<size_t>(stride * rows), 0x3E00);
    const TFogCells fog{cells.data(), stride, rows, origin};
    e.ApplyToFog(fog, 960, 960, 1088, 1088, 0);
    auto at = [&](int32_t x, int32_t y) { return cells[static_cast<size_t>((y - origin.y) / 16 * stride + (x - origin.x) / 16)]; };
    EXPECT_EQ(at(960, 960), 15 * 1024);           // a bright fine cell corner: 0x3C00
    EXPECT_EQ(at(976, 960), 15 * 1024);           // halfway to its bright right neighbour
    EXPECT_EQ(at(1008, 960), 15 * 1024);          // halfway to the explored slot, which counts as 15
    EXPECT_EQ(at(960, 976), 15 * 1024 / 2);       // halfway down to a dark cell
    EXPECT_EQ(at(960, 1024), 0);                  // unexplored slot: black
    EXPECT_EQ(at(1088, 1088), 0);                 // partly explored without a fine grid: all levels 0
    EXPECT_EQ(at(1024, 960), 0x3E00);             // explored slot: left alone
}

TEST_F(ExplorationTest, ExploreAllDropsEverything) {
    CZRExploration e(2048);
    e.MarkCircle(512, 512, 200, 0xFF);
    e.ExploreAll();
    for (int32_t p = 0; p < 8; ++p) {
        EXPECT_EQ(e.GetFineGridCount(p), 0u);
        EXPECT_EQ(e.GetState(TPoint{2047, 2047}, p), 3u);
        EXPECT_EQ(e.GetChanged(TPoint{512, 512}, p), 0u);
        EXPECT_TRUE(e.IsExplored(TPoint{0, 0}, p));
    }
}

// A nearly explored slot: every cell at 15 except `open` cells, the four corners among them.
void NearlyExplored(CZRExploration& e, int32_t player, uint32_t open) {
    e.MarkCircle(512, 512, 100, 1u << player);
    ZRGridExplFine* g = e.FineGrid(player, 0, 0, false);
    uint32_t n = 0;
    for (uint32_t j = 0; j < 1024; j += 32)
        for (uint32_t i = 0; i < 1024; i += 32) g->Set(i, j, 15);
    for (TPoint c : {TPoint{0, 0}, TPoint{992, 0}, TPoint{0, 992}, TPoint{992, 992}}) g->Set(c.x, c.y, 0), ++n;
    for (uint32_t k = 0; n < open; ++k, ++n) g->Set(32 + k % 30 * 32, 64 + k / 30 * 32, 0);
}

TEST_F(ExplorationTest, ANearlyExploredSlotIsCompletedWithinFifteenVisits) {
    CZRExploration e(1024);  // one slot: every other run of the thread visits it
    NearlyExplored(e, 0, CZRExploration::kCompleteBelow);
    int raises = 0, runs = 0;
    while (e.GetState(TPoint{0, 0}, 0) == 2 && runs < 100) {
        const std::vector<uint32_t> before = Levels(e, 0, 0, 0);
        e.OnUpdate();
        ++runs;
        if (e.GetState(TPoint{0, 0}, 0) != 2) break;
        if (Levels(e, 0, 0, 0) != before) ++raises;
        EXPECT_EQ(e.GetChanged(TPoint{0, 0}, 0), 2u);
        if (raises == 15) {
            EXPECT_EQ(Levels(e, 0, 0, 0), std::vector<uint32_t>(1024, 15));
        }
    }
    // Each visit takes one run, and one more run brings the cursor round again.
    EXPECT_EQ(raises, 15);
    EXPECT_EQ(runs, 2 * 15 + 1);
    EXPECT_EQ(e.GetState(TPoint{0, 0}, 0), 3u);
    EXPECT_EQ(e.FindFineGrid(0, 0, 0), nullptr);
    EXPECT_EQ(e.GetChanged(TPoint{0, 0}, 0), 0u);
}

TEST_F(ExplorationTest, TheThreadLeavesOpenSlotsAndDropsFullOnes) {
    CZRExploration e(1024);
    NearlyExplored(e, 1, CZRExploration::kCompleteBelow + 1);  // too much left open
    NearlyExplored(e, 2, 0);                                    // corners too, then all at 15
    e.FineGrid(2, 0, 0, false)->Clear();
    for (uint32_t j = 0; j < 1024; j += 32)
        for (uint32_t i = 0; i < 1024; i += 32) e.FineGrid(2, 0, 0, false)->Set(i, j, 15);
    const std::vector<uint32_t> open = Levels(e, 1, 0, 0);
    for (int i = 0; i < 6; ++i) e.OnUpdate();
    EXPECT_EQ(e.GetState(TPoint{0, 0}, 1), 2u);
    EXPECT_EQ(e.GetChanged(TPoint{0, 0}, 1), 0u);
    EXPECT_EQ(Levels(e, 1, 0, 0), open);
    EXPECT_EQ(e.GetState(TPoint{0, 0}, 2), 3u);
    EXPECT_EQ(e.FindFineGrid(2, 0, 0), nullptr);
}

TEST_F(ExplorationTest, TheThreadRunsEvery129AndLogsOtherIds) {
    CZRExploration e(2048);
    e.StartUpdates();
    ThreadEntry* t = e.FindThread(CZRExploration::kThreadUpdate);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->time, 0);
    scheduler->RunUntil(0);
    ASSERT_NE(e.FindThread(CZRExploration::kThreadUpdate), nullptr);
    EXPECT_EQ(e.FindThread(CZRExploration::kThreadUpdate)->time, 129);
    ThreadEntry other{};
    other.id = 17;
    other.owner = &e;
    e.OnThread(&other);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0], "Invalid thread ID: 17");
}

// Marks, runs and saves on the way; a loaded copy continues exactly as the original.
TEST_F(ExplorationTest, SaveLoadAndContinueMatchesTheUnsavedRun) {
    CZRExploration a(4096);
    a.StartUpdates();
    uint32_t time = 0;
    auto play = [&](CZRThreadManager& s, CZRExploration& e, uint32_t from, uint32_t to) {
        for (uint32_t t = from; t < to; t += 50) {
            s.RunUntil(t);
            const int32_t k = static_cast<int32_t>(t / 50);
            // Marks until 4000, then the thread catches up with them.
            if (t < 4000)
                e.MarkCircle(300 + (k * 97) % 3500, 200 + (k * 61) % 3700, 150 + k % 5 * 40, 1u << (k % 3));
        }
        s.RunUntil(to);
    };
    NearlyExplored(a, 3, 90);  // a slot being completed while the save is taken
    play(*scheduler, a, 0, 2000);
    time = 2000;
    ASSERT_EQ(a.GetChanged(TPoint{0, 0}, 3), 2u);
    const std::string saved = Save(a);

    CZRThreadManager other(64, 16);
    other.RunUntil(time);
    SetGameSchedulers(&other, nullptr, nullptr);
    CZRExploration b(4096);
    ASSERT_EQ(Load(b, saved), nullptr);
    EXPECT_TRUE(Save(b) == saved);
    play(other, b, time, 20000);
    const std::string continued = Save(b);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
    play(*scheduler, a, time, 20000);
    EXPECT_EQ(a.GetState(TPoint{0, 0}, 3), 3u);  // the completion went on across the save
    EXPECT_TRUE(continued == Save(a));
}

TEST_F(ExplorationTest, LoadingRefusesWhatWouldLeaveTheGrids) {
    CZRExploration e(2048);
    e.MarkCircle(512, 512, 200, 1);
    const std::string bytes = Save(e);
    CZRExploration wider(4096);
    EXPECT_EQ(Load(wider, bytes), ERR_INVALIDFORMAT);
    // The cursor is the last three ints: a player of 8 and a row of 0x808 are refused.
    for (size_t back : {size_t{4}, size_t{8}}) {
        std::string bad = bytes;
        bad[bad.size() - back] = 8;
        bad[bad.size() - back + 1] = back == 8 ? 0x08 : 0;
        CZRExploration f(2048);
        EXPECT_EQ(Load(f, bad), ERR_INVALIDFORMAT) << back;
    }
    CZRExploration g(2048);
    EXPECT_EQ(Load(g, bytes.substr(0, bytes.size() - 6)), ERR_READFAIL);
}

// The exploration's saved form is part of every saved game's map: pinned here.
TEST_F(ExplorationTest, SavedFormIsPinned) {
    CZRExploration e(2048);
    e.MarkCircle(512, 512, 200, 0x2);
    e.SetState(TPoint{1024, 1024}, 0, 3);
    e.OnUpdate();
    const std::string bytes = Save(e);
    uint64_t fnv = 1469598103934665603ull;
    for (unsigned char c : bytes) fnv = (fnv ^ c) * 1099511628211ull;
    std::string tail;
    for (size_t i = bytes.size() - 12; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        tail += hex;
    }
    EXPECT_EQ(tail, "000000000000000002000000");  // cursor (0, 0), player 2
    EXPECT_EQ(bytes.size(), 631u);
    EXPECT_EQ(fnv, 0xe8a9ac18ddaeaa1cull);
}

// Writes the seeds of the exploration's fuzz target (ZR_WRITE_EXPLORATION_SEEDS=<folder>).
TEST_F(ExplorationTest, SeedsForTheFuzzTarget) {
    const char* dir = std::getenv("ZR_WRITE_EXPLORATION_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_EXPLORATION_SEEDS not set";
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
    };
    CZRExploration e(2048);
    write("empty.bin", Save(e));
    e.StartUpdates();
    e.MarkCircle(900, 900, 300, 0x81);
    e.ExploreCircle(1500, 300, 600, 0x2);
    NearlyExplored(e, 4, 40);
    e.OnUpdate();
    e.OnUpdate();
    const std::string full = Save(e);
    write("marked.bin", full);
    write("cut.bin", full.substr(0, full.size() / 2));
    e.ExploreAll();
    write("all.bin", Save(e));
}

TEST_F(ExplorationTest, TheHooksAskTheCurrentMap) {
    ResetWorld();
    InstallMapExplorationHooks();
    EXPECT_TRUE(IsExplored(TPoint{10, 10}, 0));  // no map: everything explored
    GetWorld().SetMap(std::make_unique<CZRMap>(2048u, 4096u));
    CZRExploration* e = GetCurrentMap()->GetExploration();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->FindThread(CZRExploration::kThreadUpdate), nullptr);  // started with the map
    EXPECT_FALSE(IsExplored(TPoint{10, 10}, 0));
    MarkCircle(100, 100, 200, 1);
    EXPECT_TRUE(IsExplored(TPoint{100, 100}, 0));
    EXPECT_TRUE(IsExplored(TPoint{100, 100}, 8));
    // A map taller than wide is explored to its bottom: the grids cover the longer side.
    EXPECT_EQ(e->GetSize(), 4096u);
    EXPECT_FALSE(IsExplored(TPoint{100, 4000}, 0));
    MarkCircle(100, 4000, 200, 1);
    EXPECT_TRUE(IsExplored(TPoint{100, 4000}, 0));
    EXPECT_FALSE(IsExplored(TPoint{3000, 4000}, 0));
    ResetWorld();
}

}  // namespace exploration_test
