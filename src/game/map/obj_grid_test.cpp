#include "game/map/obj_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CZRGridObj Obj(int32_t x, int32_t y, uint32_t flags) {
    CZRGridObj o;
    o.x = x;
    o.y = y;
    o.dwFlags = flags;
    return o;
}

std::vector<CZRGridObj*> Members(const TObjCell* cell) {
    std::vector<CZRGridObj*> out;
    for (CZRGridObj* o = cell->first; o; o = o->NextInCell) out.push_back(o);
    return out;
}

}  // namespace

TEST(CZRObjGrid, CellsFollowPositionAndOffMapPointsHaveNone) {
    CZRObjGrid grid(TRect{0, 0, 4095, 2047});
    EXPECT_EQ(grid.GetCols(), 16);
    EXPECT_EQ(grid.GetRows(), 8);
    EXPECT_EQ(grid.CellAt(0, 0), grid.GetCell(0, 0));
    EXPECT_EQ(grid.CellAt(255, 256), grid.GetCell(0, 1));
    EXPECT_EQ(grid.CellAt(4095, 2047), grid.GetCell(15, 7));
    // Off the map, whatever the data says: never an index outside the grid.
    for (TPoint p : {TPoint{-1, -1}, TPoint{4096, 0}, TPoint{0, 2048}, TPoint{-300, 5}, TPoint{40000, 40000},
                     TPoint{INT32_MIN, INT32_MAX}})
        EXPECT_EQ(grid.CellAt(p.x, p.y), nullptr) << p.x << "," << p.y;
}

TEST(CZRObjGrid, AMapWiderThanTheGridIsCutAt32768) {
    CZRObjGrid grid(TRect{0, 0, 60000, 100});
    EXPECT_EQ(grid.GetCols(), 128);
    EXPECT_NE(grid.CellAt(32767, 0), nullptr);
    EXPECT_EQ(grid.CellAt(32768, 0), nullptr);
}

TEST(CZRObjGrid, CellFlagsAreTheOrOfItsMembersThroughLinkAndUnlink) {
    CZRObjGrid grid(TRect{0, 0, 1023, 1023});
    CZRGridObj a = Obj(10, 10, 0x80400001u), b = Obj(20, 20, 0x80800002u), c = Obj(30, 30, 0x81400004u);
    TObjCell* cell = grid.CellAt(10, 10);
    grid.Link(cell, &a);
    grid.Link(cell, &b);
    grid.Link(cell, &c);
    EXPECT_EQ(Members(cell), (std::vector<CZRGridObj*>{&a, &b, &c}));
    EXPECT_EQ(cell->flags, 0x81C00007u);

    CZRObjGrid::Unlink(&b);  // from the middle
    EXPECT_EQ(Members(cell), (std::vector<CZRGridObj*>{&a, &c}));
    EXPECT_EQ(cell->flags, 0x81400005u);
    EXPECT_EQ(b.Cell, nullptr);
    EXPECT_EQ(b.NextInCell, nullptr);
    EXPECT_EQ(b.PrevInCell, nullptr);

    CZRObjGrid::Unlink(&a);  // the oldest
    EXPECT_EQ(cell->first, &c);
    EXPECT_EQ(cell->last, &c);
    CZRObjGrid::Unlink(&c);  // the only one
    EXPECT_EQ(cell->first, nullptr);
    EXPECT_EQ(cell->last, nullptr);
    EXPECT_EQ(cell->flags, 0u);
    CZRObjGrid::Unlink(&c);  // not linked: nothing happens
}

TEST(CZRObjGrid, CircleWalkSkipsCellsAndObjectsOutsideTheMask) {
    CZRObjGrid grid(TRect{0, 0, 2047, 2047});
    CZRGridObj unit = Obj(600, 600, 0x80400001u), building = Obj(700, 600, 0x80800002u),
               far = Obj(1500, 1500, 0x80400001u), edge = Obj(600, 1000, 0x80400004u);
    for (CZRGridObj* o : {&unit, &building, &far, &edge}) grid.Link(grid.CellAt(o->x, o->y), o);

    std::vector<CZRGridObj*> seen;
    auto collect = [&](CZRGridObj* o) {
        seen.push_back(o);
        return false;
    };
    EXPECT_FALSE(grid.EnumInCircle(600, 600, 400, 0x400000u, collect));
    EXPECT_EQ(seen, (std::vector<CZRGridObj*>{&unit, &edge}));  // exactly at distance 400 counts

    seen.clear();
    grid.EnumInCircle(600, 600, 399, 0x800000u, collect);
    EXPECT_EQ(seen, (std::vector<CZRGridObj*>{&building}));

    // A circle reaching past the map's edges is clipped, and the visitor can stop the walk.
    int calls = 0;
    EXPECT_TRUE(grid.EnumInCircle(0, 0, 100000, 0xFFFFFFFFu, [&](CZRGridObj*) { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(grid.EnumInCircle(-5000, -5000, 10, 0xFFFFFFFFu, collect));
    EXPECT_FALSE(grid.EnumInCircle(INT32_MAX, INT32_MAX, INT32_MAX, 0xFFFFFFFFu, collect));
    for (CZRGridObj* o : {&unit, &building, &far, &edge}) CZRObjGrid::Unlink(o);
}

TEST(CZRObjGrid, DestroyingTheGridLeavesNoObjectPointingIntoIt) {
    CZRGridObj a = Obj(5, 5, 1);
    {
        CZRObjGrid grid(TRect{0, 0, 511, 511});
        grid.Link(grid.CellAt(5, 5), &a);
    }
    EXPECT_EQ(a.Cell, nullptr);
}

// A row's word holds every flag of its cells whatever raised them, keeps them after the cells
// lose them (a superset is never wrong, only slower), and counts each raise.
TEST(CZRObjGrid, RowWordsHoldEveryFlagRaisedInTheirCells) {
    CZRObjGrid grid(TRect{0, 0, 2047, 2047});
    CZRGridObj a = Obj(10, 300, 0x80400001u), b = Obj(1800, 300, 0x80800002u), c = Obj(600, 1300, 0x80000004u);
    for (int32_t row = 0; row < grid.GetRows(); ++row) EXPECT_EQ(grid.GetRowFlags(row), 0u) << row;
    uint32_t raises = grid.GetRaiseCount();
    grid.Link(grid.CellAt(a.x, a.y), &a);
    grid.Link(grid.CellAt(b.x, b.y), &b);
    grid.Link(grid.CellAt(c.x, c.y), &c);
    EXPECT_EQ(grid.GetRaiseCount() - raises, 3u);
    EXPECT_EQ(grid.GetRowFlags(1), 0x80C00003u);
    EXPECT_EQ(grid.GetRowFlags(5), 0x80000004u);
    EXPECT_EQ(grid.GetRowFlags(0), 0u);

    grid.RaiseFlags(c.Cell, 0x10u);
    EXPECT_EQ(grid.GetRowFlags(5), 0x80000014u);
    // A flag written on the object and taken in by the cell's recount reaches the row too.
    c.dwFlags |= 0x20u;
    grid.RecalcFlags(c.Cell);
    EXPECT_EQ(grid.GetRowFlags(5) & 0x20u, 0x20u);

    CZRObjGrid::Unlink(&b);
    EXPECT_EQ(grid.GetRowFlags(1) & 0x80800002u, 0x80800002u);  // kept until a walk stores the truth
    grid.StoreRowFlags(1, a.Cell->flags);
    EXPECT_EQ(grid.GetRowFlags(1), 0x80400001u);

    // A cell of no grid (or none at all) takes the bits alone.
    TObjCell loose;
    grid.RaiseFlags(&loose, 0x8u);
    grid.RaiseFlags(nullptr, 0x8u);
    EXPECT_EQ(loose.flags, 0x8u);
    for (CZRGridObj* o : {&a, &c}) CZRObjGrid::Unlink(o);
}

// Two maps' grids side by side (two games in one process): each keeps its own row words and
// counts only its own raises, so a walk over one is never disturbed by writes to the other, and
// a grid given a cell of the other leaves both rows alone.
TEST(CZRObjGrid, TwoGridsKeepTheirRowWordsAndRaisesApart) {
    CZRObjGrid one(TRect{0, 0, 1023, 1023}), two(TRect{0, 0, 1023, 1023});
    CZRGridObj a = Obj(10, 300, 0x80400001u), b = Obj(10, 300, 0x80800002u);
    const uint32_t raisesOne = one.GetRaiseCount(), raisesTwo = two.GetRaiseCount();
    one.Link(one.CellAt(a.x, a.y), &a);
    two.Link(two.CellAt(b.x, b.y), &b);
    two.RaiseFlags(b.Cell, 0x10u);
    EXPECT_EQ(one.GetRaiseCount() - raisesOne, 1u);
    EXPECT_EQ(two.GetRaiseCount() - raisesTwo, 2u);
    EXPECT_EQ(one.GetRowFlags(1), 0x80400001u);
    EXPECT_EQ(two.GetRowFlags(1), 0x80800012u);
    EXPECT_TRUE(one.Holds(a.Cell));
    EXPECT_FALSE(one.Holds(b.Cell));

    one.RaiseFlags(b.Cell, 0x20u);
    EXPECT_EQ(b.Cell->flags, 0x80800032u);
    EXPECT_EQ(one.GetRowFlags(1), 0x80400001u);
    EXPECT_EQ(two.GetRowFlags(1), 0x80800012u);
    for (CZRGridObj* o : {&a, &b}) CZRObjGrid::Unlink(o);
}
