// The retrying path: ranges and rings, unchanged orders, the substitute point, walking scenes
// and a walk saved midway.
#include "game/movement/path_retry.h"

#include "game/movement/dest_lock.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path_goals.h"
#include "game/movement/pathfinder.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using movetest::World;

namespace {

// The tile finder, counting its searches.
class CCountingFinder : public CZRTilePathfinder {
public:
    bool FindPath(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) override {
        ++calls;
        return CZRTilePathfinder::FindPath(x, y, r1, r2, unit, path);
    }
    int calls = 0;
};

CCountingFinder* InstallFinder() {
    auto* f = new CCountingFinder;
    GetWorld().SetPathfinder(f);
    return f;
}

// Sends the unit to the point as Unit::Goto does: a retrying path with the destination, then
// the walk.
CZRPathRetry* SendTo(CZRUnit* u, TPoint p, int32_t range, bool lock = true) {
    auto* path = new CZRPathRetry(u);
    path->SetDest(false, p.x, p.y, range, 0, nullptr, lock);
    u->SetPath(path);
    u->SetAction(kActionWalk);
    return path;
}

}  // namespace

TEST(PathRetry, RingTable) {
    EXPECT_EQ(CZRPathRetry::RingRadii(300, 0), (std::vector<int32_t>{300, 260, 220, 180, 140, 100}));
    EXPECT_EQ(CZRPathRetry::RingRadii(100, 90), (std::vector<int32_t>{100}));
    EXPECT_EQ(CZRPathRetry::RingRadii(0, 0), (std::vector<int32_t>{0}));
    EXPECT_TRUE(CZRPathRetry::RingRadii(50, 60).empty());
}

TEST(PathRetry, RangesAreCappedAndAnUnchangedObjectOrderDoesNotSearch) {
    World w;
    CCountingFinder* f = InstallFinder();
    CZRUnit* u = w.Spawn("Walker", {200, 200});
    CZRUnit* target = w.Spawn("Walker", {2500, 2500}, 1);
    CZRPathRetry path(u);
    path.SetDest(false, 1000, 1000, 5000, 0, nullptr, true);
    EXPECT_EQ(path.GetRange(), 999);
    EXPECT_TRUE(path.SetDestObject(false, target, 950, 0, nullptr, true));
    EXPECT_EQ(path.GetRange(), 920);
    const int before = f->calls;
    EXPECT_TRUE(path.SetDestObject(false, target, 950, 0, nullptr, true));  // 950 -> 920: unchanged
    EXPECT_EQ(f->calls, before);
    EXPECT_TRUE(path.SetDestObject(false, target, 700, 0, nullptr, true));  // changed: searches
    EXPECT_EQ(f->calls, before + 1);
    EXPECT_EQ(path.GetKind(), CZRPathRetry::kKindObject);
}

TEST(PathRetry, SamePointWhileWalkingAndKeepOnAnExhaustedPath) {
    World w;
    CCountingFinder* f = InstallFinder();
    CZRUnit* u = w.Spawn("Walker", {200, 200});
    CZRPathRetry path(u);
    EXPECT_TRUE(path.SetDest(false, 1000, 200, 0, 0, nullptr, false));
    const int before = f->calls;
    EXPECT_TRUE(path.SetDest(false, 1000, 200, 0, 0, nullptr, false));  // walking: no new search
    EXPECT_TRUE(path.SetDest(true, 1000, 200, 0, 0, nullptr, false));
    EXPECT_EQ(f->calls, before);
    // A path of kind none answers false without a search.
    CZRPathRetry none(u);
    EXPECT_FALSE(none.RecastPathfind(TPoint{-1, -1}));
    TPoint p{};
    uint32_t t = 0;
    EXPECT_FALSE(none.NextStep(&p, &t));
}

TEST(PathRetry, SubstitutePointIsTakenOnlyOnce) {
    World w;
    InstallFinder();
    // The destination is covered by a standing enemy (the goal set holds no free point) and the
    // unit is shut in a one-tile room with another enemy: no search moves it.
    w.Spawn("Enemy", {2000, 2000}, 1);
    w.Block(TRect{19 * 16, 19 * 16, 21 * 16 + 15, 19 * 16 + 15});
    w.Block(TRect{19 * 16, 21 * 16, 21 * 16 + 15, 21 * 16 + 15});
    w.Block(TRect{19 * 16, 20 * 16, 19 * 16 + 15, 20 * 16 + 15});
    w.Block(TRect{21 * 16, 20 * 16, 21 * 16 + 15, 20 * 16 + 15});
    CZRUnit* u = w.Spawn("Walker", {20 * 16 + 4, 20 * 16 + 4});
    w.Spawn("Enemy", {20 * 16 + 12, 20 * 16 + 12}, 1);
    GetWorld().State().syncRandom.SetSeed(77);
    CZRPathRetry path(u);
    EXPECT_FALSE(path.SetDest(false, 2000, 2000, 0, 0, nullptr, true));
    EXPECT_NE(GetWorld().State().syncRandom.GetSeed(), 77u);  // one direction drawn
    EXPECT_TRUE(path.GetFlags() & CZRPathRetry::kSubstituteTried);
    EXPECT_TRUE(path.GetFlags() & CZRPathRetry::kToSubstitute);
    EXPECT_TRUE(path.GetFlags() & CZRPathRetry::kSearchFailed);
    // Searching again for the same destination does not look for another substitute.
    const uint32_t seed = GetWorld().State().syncRandom.GetSeed();
    EXPECT_FALSE(path.RecastPathfind(TPoint{-1, -1}));
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), seed);
}

// After a failed search the same point order, only renewed (keep), answers as the failure did
// without a search; a caller that retries, another destination or an asked recast searches again.
TEST(PathRetry, AFailedOrderRenewedWithKeepDoesNotSearchAgain) {
    World w;
    CCountingFinder* f = InstallFinder();
    // A one-tile room: every search from it ends where it starts.
    w.Block(TRect{19 * 16, 19 * 16, 21 * 16 + 15, 19 * 16 + 15});
    w.Block(TRect{19 * 16, 21 * 16, 21 * 16 + 15, 21 * 16 + 15});
    w.Block(TRect{19 * 16, 20 * 16, 19 * 16 + 15, 20 * 16 + 15});
    w.Block(TRect{21 * 16, 20 * 16, 21 * 16 + 15, 20 * 16 + 15});
    CZRUnit* u = w.Spawn("Walker", {20 * 16 + 8, 20 * 16 + 8});
    CZRUnit* target = w.Spawn("Walker", {2500, 2500}, 1);
    CZRPathRetry path(u);
    ASSERT_FALSE(path.SetDest(false, 2000, 2000, 0, 0, nullptr, true));
    ASSERT_TRUE(path.GetFlags() & CZRPathRetry::kSearchFailed);
    struct Step {
        const char* what;
        bool keep;
        TPoint dest;  // (-1, -1): the object
        bool searches;
    };
    const Step steps[] = {
        {"renewed", true, {2000, 2000}, false},
        {"renewed again", true, {2000, 2000}, false},
        {"retried", false, {2000, 2000}, true},
        {"renewed after the retry", true, {2000, 2000}, false},
        {"another point", true, {2100, 2000}, true},
        {"the object", true, {-1, -1}, true},
        {"the object renewed", true, {-1, -1}, false},
        {"the point renewed after the object", true, {2000, 2000}, true},
        {"that point renewed", true, {2000, 2000}, false},
    };
    for (const Step& s : steps) {
        const int before = f->calls;
        const bool ok = s.dest.x < 0 ? path.SetDestObject(s.keep, target, 0, 0, nullptr, true)
                                     : path.SetDest(s.keep, s.dest.x, s.dest.y, 0, 0, nullptr, true);
        EXPECT_FALSE(ok) << s.what;
        EXPECT_EQ(f->calls > before, s.searches) << s.what;
        EXPECT_TRUE(path.GetFlags() & CZRPathRetry::kSearchFailed) << s.what;
        EXPECT_FALSE(path.IsDestReached()) << s.what;
    }
    // An asked recast searches even for a renewed order.
    path.Recast();
    const int before = f->calls;
    EXPECT_FALSE(path.SetDest(true, 2000, 2000, 0, 0, nullptr, true));
    EXPECT_GT(f->calls, before);
}

namespace {

// A one-tile room: every search from it ends where it starts.
void WallInAtTile20(World& w) {
    w.Block(TRect{19 * 16, 19 * 16, 21 * 16 + 15, 19 * 16 + 15});
    w.Block(TRect{19 * 16, 21 * 16, 21 * 16 + 15, 21 * 16 + 15});
    w.Block(TRect{19 * 16, 20 * 16, 19 * 16 + 15, 20 * 16 + 15});
    w.Block(TRect{21 * 16, 20 * 16, 21 * 16 + 15, 20 * 16 + 15});
}

}  // namespace

// A failed object order, only renewed, searches again once the object stands in another pass-grid
// cell than at the failure; while it stays, or once it is gone, the renewal answers without one.
TEST(PathRetry, AFailedObjectOrderSearchesAgainOnlyOnceItsObjectMoved) {
    World w;
    CCountingFinder* f = InstallFinder();
    WallInAtTile20(w);
    CZRUnit* u = w.Spawn("Walker", {20 * 16 + 8, 20 * 16 + 8});
    CZRUnit* target = w.Spawn("Walker", {2504, 2504}, 1);  // cell (156, 156)
    CZRPathRetry path(u);
    EXPECT_EQ(path.GetFailedGoalCell(), CZRPathRetry::kNoFailedCell);
    ASSERT_FALSE(path.SetDestObject(false, target, 0, 0, nullptr, true));
    ASSERT_TRUE(path.GetFlags() & CZRPathRetry::kSearchFailed);
    EXPECT_EQ(path.GetFailedGoalCell(), (TPoint{156, 156}));
    struct Step {
        const char* what;
        TPoint moveTo;  // (0, 0): stays
        bool kill;
        bool keep;
        bool searches;
        TPoint cell;  // the failed goal cell afterwards
    };
    const Step steps[] = {
        {"renewed, object still", {0, 0}, false, true, false, {156, 156}},
        {"renewed again", {0, 0}, false, true, false, {156, 156}},
        {"moved inside its cell", {2511, 2496}, false, true, false, {156, 156}},
        {"retried by the caller", {0, 0}, false, false, true, {156, 156}},
        {"moved one cell east", {2512, 2496}, false, true, true, {157, 156}},
        {"renewed there", {0, 0}, false, true, false, {157, 156}},
        {"moved back", {2504, 2504}, false, true, true, {156, 156}},
        {"moved far", {3000, 600}, false, true, true, {187, 37}},
        // A dead object is not searched for: renewed where it died, retried, or carried away.
        {"gone", {0, 0}, true, true, false, {187, 37}},
        {"gone, retried", {0, 0}, true, false, false, CZRPathRetry::kNoFailedCell},
        {"gone and carried off", {2504, 2504}, true, true, false, CZRPathRetry::kNoFailedCell},
    };
    for (const Step& s : steps) {
        if (s.moveTo.x) target->SetPos(s.moveTo, true, true);
        if (s.kill) target->health = 0;
        const int before = f->calls;
        EXPECT_FALSE(path.SetDestObject(s.keep, target, 0, 0, nullptr, true)) << s.what;
        EXPECT_EQ(f->calls > before, s.searches) << s.what;
        EXPECT_EQ(path.GetFailedGoalCell(), s.cell) << s.what;
        EXPECT_FALSE(path.IsDestReached()) << s.what;
    }
    // Alive again where the last search failed: an asked recast or another range searches.
    target->health = 100;
    ASSERT_FALSE(path.SetDestObject(false, target, 0, 0, nullptr, true));
    ASSERT_EQ(path.GetFailedGoalCell(), (TPoint{156, 156}));
    path.Recast();
    int before = f->calls;
    EXPECT_FALSE(path.SetDestObject(true, target, 0, 0, nullptr, true));
    EXPECT_GT(f->calls, before);
    before = f->calls;
    EXPECT_FALSE(path.SetDestObject(true, target, 40, 0, nullptr, true));
    EXPECT_GT(f->calls, before);
    // A point order forgets the object's cell.
    EXPECT_FALSE(path.SetDest(true, 2000, 2000, 0, 0, nullptr, true));
    EXPECT_EQ(path.GetFailedGoalCell(), CZRPathRetry::kNoFailedCell);
}

// The object's cell at the failure is saved with the path; a save of an older version, which
// has no such cell, loads with the cell unknown, so that the next renewal searches.
TEST(PathRetry, TheFailedObjectCellIsSavedAndUnknownInOlderSaves) {
    CZRUnit* u = nullptr;
    CZRUnit* target = nullptr;
    auto objects = [&u, &target](CZRPersistStream& s) {
        zrtest::WalkerObjects(u)(s);
        PersistObjPtr(target, s, "t");
    };
    std::string bytes;
    {
        World w;
        InstallFinder();
        WallInAtTile20(w);
        u = w.Spawn("Walker", {20 * 16 + 8, 20 * 16 + 8});
        target = w.Spawn("Walker", {2504, 2504}, 1);
        auto* path = new CZRPathRetry(u);
        ASSERT_FALSE(path->SetDestObject(false, target, 0, 0, nullptr, true));
        u->SetPath(path);
        w.Run(10);
        bytes = zrtest::SaveRunningGame(w, objects);
    }
    const std::string cell = std::string("\x9C\x00\x00\x00\x9C\x00\x00\x00", 8);  // (156, 156)
    const size_t at = bytes.find(cell);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(cell, at + 1), std::string::npos);
    const std::string older = bytes.substr(0, at) + bytes.substr(at + cell.size());
    struct Case {
        const char* what;
        uint32_t version;
        const std::string* bytes;
        TPoint cell;
        bool renewalSearches;
    };
    const Case cases[] = {
        {"current", kSaveVersionCurrent, &bytes, {156, 156}, false},
        {"before the cell", kSaveVersionFailedGoalCell - 1, &older, CZRPathRetry::kNoFailedCell, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        WallInAtTile20(w);
        u = target = nullptr;
        GetWorld().State().loadedVersion = c.version;
        const ErrName err = zrtest::LoadRunningGame(w, *c.bytes, objects);
        GetWorld().State().loadedVersion = kSaveVersionCurrent;
        ASSERT_EQ(err, nullptr);
        CCountingFinder* f = InstallFinder();  // in place of the loaded tile finder
        ASSERT_NE(u, nullptr);
        ASSERT_NE(target, nullptr);
        auto* loaded = ZrCast<CZRPathRetry>(u->GetPath());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetKind(), CZRPathRetry::kKindObject);
        EXPECT_TRUE(loaded->GetFlags() & CZRPathRetry::kSearchFailed);
        EXPECT_EQ(loaded->GetFailedGoalCell(), c.cell);
        const int before = f->calls;
        EXPECT_FALSE(loaded->SetDestObject(true, target, 0, 0, nullptr, true));
        EXPECT_EQ(f->calls > before, c.renewalSearches);
        EXPECT_EQ(loaded->GetFailedGoalCell(), (TPoint{156, 156}));
    }
}

// A search holds the searches' turn for its share of a whole node budget, from the later of now
// and the end of the turn before (the game clock may wrap).
TEST(PathRetry, TheTurnASearchHolds) {
    struct Case {
        uint32_t turnEnd, now;
        int32_t expansions;
        uint32_t expected;
    };
    const uint32_t full = CZRTilePathfinder::kBudget, ms = CZRPathRetry::kTurnMs;
    const Case cases[] = {
        {0, 1000, static_cast<int32_t>(full), 1000 + ms},        // a free turn: from now
        {0, 1000, 0, 1000},                                      // a direct line holds nothing
        {1100, 1000, static_cast<int32_t>(full), 1100 + ms},     // a held turn: from its end
        {900, 1000, static_cast<int32_t>(full / 2), 1000 + ms / 2},
        {1000, 1000, 53, 1000},                                  // less than a millisecond's share
        {0xFFFFFFF0u, 0x10u, static_cast<int32_t>(full), 0x10u + ms},  // ended before the wrap
        {0x10u, 0xFFFFFFF0u, static_cast<int32_t>(full), 0x10u + ms},  // held across the wrap
        {0, 1000, -5, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZRPathRetry::TurnEndAfter(c.turnEnd, c.now, c.expansions), c.expected)
            << c.turnEnd << " " << c.now << " " << c.expansions;
}

// While the turn is held, a destination set to wait for it keeps the destination without
// searching and the unit stands; a destination that does not wait searches at once, and every
// search moves the turn's end by its expansions. Once the turn is free, setting the waiting
// destination again searches even when the caller only renews it.
TEST(PathRetry, AnOrderWaitsForTheSearchesTurn) {
    World w;
    CCountingFinder* f = InstallFinder();
    // Around a wall: the search expands nodes.
    w.Block(TRect{1000, 1600, 1015, 2400});
    CZRUnit* u = w.Spawn("Walker", {600, 2000});
    CZRUnit* other = w.Spawn("Walker", {600, 2300});
    w.Run(10);
    uint32_t& turn = GetWorld().State().pathSearchTurn;
    const uint32_t now = GetWorld().GetGameTime();
    turn = now + 100;
    EXPECT_EQ(CZRPathRetry::TurnWait(), 100u);

    auto* path = SendTo(u, {600, 2100}, 0);  // does not wait: searches
    ASSERT_EQ(path->GetStatus(), kPathReached);
    EXPECT_FALSE(path->WaitsForTurn());
    int calls = f->calls;
    EXPECT_FALSE(path->SetDest(false, 1400, 2000, 0, 0, nullptr, true, true));
    EXPECT_TRUE(path->WaitsForTurn());
    EXPECT_EQ(f->calls, calls);
    EXPECT_EQ(path->GetDest(), (TPoint{1400, 2000}));
    EXPECT_FALSE(path->IsDestReached());
    TPoint step{};
    uint32_t time = 0;
    EXPECT_FALSE(path->NextStep(&step, &time));  // stands while it waits
    // A renewal while the turn is still held waits again.
    EXPECT_FALSE(path->SetDest(true, 1400, 2000, 0, 0, nullptr, true, true));
    EXPECT_TRUE(path->WaitsForTurn());
    EXPECT_EQ(f->calls, calls);

    // Another unit's order that does not wait searches and holds the turn longer.
    CZRPathRetry elsewhere(other);
    const uint32_t before = turn;
    EXPECT_TRUE(elsewhere.SetDest(false, 1400, 1900, 0, 0, nullptr, true));  // round the wall
    EXPECT_EQ(f->calls, calls + 1);
    EXPECT_EQ(turn, CZRPathRetry::TurnEndAfter(before, now, f->GetLastExpansions()));
    EXPECT_GT(turn, before);

    // Free again: the renewal searches and the path leads round the wall.
    w.Run(turn);
    EXPECT_EQ(CZRPathRetry::TurnWait(), 0u);
    calls = f->calls;
    EXPECT_TRUE(path->SetDest(true, 1400, 2000, 0, 0, nullptr, true, true));
    EXPECT_FALSE(path->WaitsForTurn());
    EXPECT_EQ(f->calls, calls + 1);
    EXPECT_EQ(path->GetStatus(), kPathReached);
    EXPECT_GT(turn, GetWorld().GetGameTime());  // this search holds it now
}

TEST(PathRetry, StepTimeOfAFormationMember) {
    // S = L = 100; slowest member 100 units in 500 ms: lo 200, hi 1000.
    EXPECT_EQ(CZRPathRetry::PaceStep(-5, 400, 100, 100, 100, 500), 200u);   // sample end passed
    EXPECT_EQ(CZRPathRetry::PaceStep(5000, 400, 100, 100, 100, 500), 1000u);  // 1250 cut to 1000
    EXPECT_EQ(CZRPathRetry::PaceStep(280, 120, 100, 100, 100, 500), 280u);   // 233, within 100 of 280
    EXPECT_EQ(CZRPathRetry::PaceStep(280, 0, 100, 100, 100, 500), 280u);     // no way left: as dt <= 0, then near dt
    EXPECT_EQ(CZRPathRetry::PaceStep(1000, 400, 100, 100, 0, 500), 20000u);  // a slowest step of 0 counts as 1
}

TEST(PathRetry, UnitWalksAroundAWallToAPointInGameTime) {
    World w;
    InstallFinder();
    w.Block(TRect{1000, 1600, 1015, 2400});
    CZRUnit* u = w.Spawn("Walker", {600, 2000});
    w.Run(10);
    SendTo(u, {1400, 2000}, 0);
    ASSERT_NE(u->GetPath(), nullptr);
    EXPECT_EQ(u->GetPath()->GetStatus(), kPathReached);
    CZRSPath* sp = u->GetPath()->GetStepPath();
    ASSERT_NE(sp, nullptr);
    const int32_t length = sp->GetRemaining();
    EXPECT_GT(length, 1000);  // round the wall's end, not through it
    uint32_t arrived = 0;
    for (uint32_t t = 100; t < 120000 && !arrived; t += 100) {
        w.Run(t);
        const TPoint p = u->GetPos();
        EXPECT_FALSE(IsPassBlocked(p.x, p.y)) << p.x << "," << p.y;
        if (!u->GetPath()) arrived = t;
    }
    EXPECT_EQ(u->GetPos(), (TPoint{1400, 2000}));
    // 40 units every 400 ms: about 10 ms a unit of the way.
    EXPECT_GT(arrived, static_cast<uint32_t>(length) * 10 - 1000);
    EXPECT_LT(arrived, static_cast<uint32_t>(length) * 10 + 2000);
    EXPECT_FALSE(u->dwFlags & kMapObjMoving);
}

TEST(PathRetry, TwoUnitsSentToOnePointStopApart) {
    World w;
    InstallFinder();
    CZRUnit* a = w.Spawn("Walker", {600, 2000});
    CZRUnit* b = w.Spawn("Walker", {600, 2100});
    w.Run(10);
    SendTo(a, {1400, 2000}, 100);
    SendTo(b, {1400, 2000}, 100);
    // The second search saw the first lock: their ends lie apart.
    TPoint ea{}, eb{};
    ASSERT_TRUE(a->GetPath()->GetEndPoint(&ea));
    ASSERT_TRUE(b->GetPath()->GetEndPoint(&eb));
    EXPECT_GE((ea.x - eb.x) * (ea.x - eb.x) + (ea.y - eb.y) * (ea.y - eb.y), 32 * 32);
    w.Run(60000);
    EXPECT_EQ(a->GetPath(), nullptr);
    EXPECT_EQ(b->GetPath(), nullptr);
    const TPoint pa = a->GetPos(), pb = b->GetPos();
    EXPECT_GE((pa.x - pb.x) * (pa.x - pb.x) + (pa.y - pb.y) * (pa.y - pb.y), 32 * 32);
    for (TPoint p : {pa, pb}) EXPECT_LE((p.x - 1400) * (p.x - 1400) + (p.y - 2000) * (p.y - 2000), 100 * 100);
}

TEST(PathRetry, ReplacingThePathDeletesItsLock) {
    World w;
    InstallFinder();
    CZRUnit* u = w.Spawn("Walker", {600, 2000});
    CZRPathRetry* first = SendTo(u, {1400, 2000}, 0);
    ASSERT_NE(first->GetDestLock(), nullptr);
    EXPECT_EQ(first->GetDestLock()->GetOwner(), u);
    CZRPathRetry* second = SendTo(u, {1400, 2400}, 0);
    EXPECT_NE(second->GetDestLock(), nullptr);
    int locks = 0;
    CZRObjGrid& g = w.map->GetObjGrid();
    for (int32_t r = 0; r < g.GetRows(); ++r)
        for (int32_t c = 0; c < g.GetCols(); ++c)
            for (CZRGridObj* o = g.GetCell(c, r)->first; o; o = o->NextInCell) locks += (o->dwFlags & kMapObjDestLock) != 0;
    EXPECT_EQ(locks, 1);
    u->SetPath(nullptr);
    EXPECT_EQ(w.map->GetObjGrid().GetCell(1400 / 256, 2400 / 256)->flags & kMapObjDestLock, 0u);
}

// A walk saved midway.

namespace {

struct TWalkRun {
    uint32_t checksum = 0, sync = 0, arrived = 0;
    TPoint pos{};
};

void SaveWalk(World& w, CZRUnit* u, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, zrtest::WalkerObjects(u));
}

CZRUnit* LoadWalk(World& w, const std::string& bytes) {
    CZRUnit* u = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(w, bytes, zrtest::WalkerObjects(u)), nullptr);
    return u;
}

TWalkRun FinishWalk(World& w, CZRUnit* u) {
    TWalkRun r;
    for (uint32_t t = w.Now() + 50; t < 60000 && !r.arrived; t += 50) {
        w.Run(t);
        if (!u->GetPath()) r.arrived = t;
    }
    r.checksum = w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    r.pos = u->GetPos();
    return r;
}

}  // namespace

TEST(PathRetry, AWalkSavedMidwayArrivesAtTheSameTimeAfterLoading) {
    TWalkRun straight, loaded;
    std::string bytes;
    auto scene = [](World& w) {
        w.Block(TRect{1000, 1600, 1015, 2400});
        GetWorld().SetPathfinder(new CZRTilePathfinder);
    };
    {
        World w;
        scene(w);
        CZRUnit* u = w.Spawn("Walker", {600, 2000});
        w.Spawn("Enemy", {1200, 2800}, 1);  // a standing unit near the way
        w.Run(10);
        SendTo(u, {1400, 2000}, 0);
        w.Run(3000);
        ASSERT_NE(u->GetPath(), nullptr);
        ASSERT_NE(u->GetPath()->GetDestLock(), nullptr);
        SaveWalk(w, u, &bytes);
        straight = FinishWalk(w, u);
    }
    {
        World w;
        scene(w);
        // The same objects in the same handles: the enemy is not part of the saved walk.
        CZRUnit* u = LoadWalk(w, bytes);
        ASSERT_NE(u, nullptr);
        ASSERT_NE(u->GetPath(), nullptr);
        EXPECT_NE(u->GetPath()->GetDestLock(), nullptr);
        EXPECT_EQ(u->GetPath()->GetDestLock()->GetOwner(), u);
        loaded = FinishWalk(w, u);
    }
    EXPECT_EQ(straight.pos, (TPoint{1400, 2000}));
    EXPECT_EQ(loaded.pos, straight.pos);
    EXPECT_EQ(loaded.arrived, straight.arrived);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
}

TEST(PathRetry, SavedFormOfAPointDestination) {
    World w;
    CZRPathRetry path(nullptr);
    path.SetDest(false, 1000, 2000, 50, 10, nullptr, false);  // no finder: the search fails
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { s.PersistObject(&path, "p", 0); }), nullptr);
    const std::string expected = std::string("\x0D\x00", 2) + std::string("\x00\x00\x00\x00", 4) +  // kind 0
                                 std::string("\x04\x00\x00\x00", 4) +                                 // flags: failed
                                 std::string("\xE8\x03\x00\x00\xD0\x07\x00\x00\x32\x00\x00\x00\x0A\x00\x00\x00", 16) +
                                 std::string("\x00\x00\x00\x00", 4) +                                 // no gates
                                 std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6);                          // path, lock, owner
    EXPECT_EQ(static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes(), expected);
}

// A lock saved before its owner (a map slot that holds the lock comes first) reads its owner, and
// with it the owner's path, before it knows that owner: the path's check must not refuse it.
TEST(PathRetry, ALockSavedBeforeItsOwnerLoads) {
    std::string bytes;
    auto lockFirst = [](CZRDestLock*& lock, CZRUnit*& u) {
        return [&lock, &u](CZRPersistStream& s) {
            GetUnitBonuses()->Persist(s);
            PersistPathfinder(s);
            PersistObjPtr(lock, s, "l");
            PersistObjPtr(u, s, "u");
        };
    };
    {
        World w;
        GetWorld().SetPathfinder(new CZRTilePathfinder);
        CZRUnit* u = w.Spawn("Walker", {600, 2000});
        w.Run(10);
        SendTo(u, {1400, 2000}, 0);
        w.Run(1000);
        ASSERT_NE(u->GetPath(), nullptr);
        CZRDestLock* lock = u->GetPath()->GetDestLock();
        ASSERT_NE(lock, nullptr);
        bytes = zrtest::SaveRunningGame(w, lockFirst(lock, u));
    }
    World w;
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    CZRDestLock* lock = nullptr;
    CZRUnit* u = nullptr;
    ASSERT_EQ(zrtest::LoadRunningGame(w, bytes, lockFirst(lock, u)), nullptr);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->GetPath(), nullptr);
    EXPECT_EQ(u->GetPath()->GetDestLock(), lock);
    EXPECT_EQ(lock->GetOwner(), u);
}
