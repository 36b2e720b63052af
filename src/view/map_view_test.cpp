/*
 * Exercises CZRView without a window or a real map: how it aligns and bounds its rectangle, keeps
 * dirty 16 by 16 cells and turns them into rectangles, holds drawables in depth bins, and converts
 * screen points to map points. CFakeTerrain supplies bounds and heights, and CBox is a drawable
 * that logs its paints. Both hook themselves up in their constructors, so the order of
 * construction matters: a box is made after the view that is to hold it. The marking tests first
 * empty the dirty cells with CollectAll, then mark or move, then look at the cells or the
 * collected rectangles. ResetWorld runs before and after each test so that no state carries over.
 */
#include "view/map_view.h"

#include <algorithm>

#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "game/world/ports/view_surface.h"
#include "game/world/ports/visible.h"
#include "game/world/world.h"
#include "view/bitmap_helpers.h"
#include "view/zbins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A map of the given bounds whose height rises by one view pixel every `slope` map rows.
class CFakeTerrain : public IViewTerrain {
public:
    // Registers itself as the view's terrain, and the destructor sets that back to none. Two of
    // these must not be alive together, since the first to go would leave the other unregistered.
    explicit CFakeTerrain(TRect bounds, int32_t slope = 0) : m_Bounds(bounds), m_Slope(slope) { SetViewTerrain(this); }
    ~CFakeTerrain() override { SetViewTerrain(nullptr); }
    bool GetMapBounds(TRect* b) const override { return (*b = m_Bounds, true); }
    // With a slope of 8, row 640 has height 80. A slope of 0 would divide by zero, so it selects
    // the constant m_Flat instead.
    int32_t GetHeight(int32_t, int32_t y) const override { return m_Slope ? y / m_Slope : m_Flat; }
    int32_t m_Flat = 0;

private:
    TRect m_Bounds;
    int32_t m_Slope;
};

// The first number of a pair is the depth at which a bin starts, the second tells whether the bin
// sorts its links: {1000, 0} is an unsorted bin from depth 1000 on.
TZBinDef Bins(std::initializer_list<std::pair<int32_t, int32_t>> bins) {
    TZBinDef d;
    for (auto [start, sort] : bins) d.Insert(start, sort);
    return d;
}

// A drawable with one link that records its paints.
class CBox : public CZRVisible {
public:
    // No view is passed in, so a CZRView must exist before the box links itself. A box on the
    // stack must also be declared after the view and must not be scrolled out of it, because a
    // move deletes the drawables that have left.
    CBox(TRect bounds, int32_t depth, std::vector<CBox*>* drawn = nullptr, bool* deleted = nullptr)
        : m_Drawn(drawn), m_Deleted(deleted) {
        // Position and bounds are filled in before Link, so that the box already has its place
        // when it enters a bin.
        m_VisPos = TPoint{bounds.left, bounds.top};
        SetVisBounds(bounds);
        m_VisArea = bounds;
        link.Link(this, depth, 0);
    }
    ~CBox() override {
        // The flag outlives the box, which lets a test see a deletion without touching freed
        // memory.
        if (m_Deleted) *m_Deleted = true;
    }
    // The box is logged even when the clip leaves no pixel of it, so `drawn` tells which drawables
    // were called, and in what order, not which became visible.
    void Draw(CZRViewSurface& s, CZRZBinLink*) override {
        if (m_Drawn) m_Drawn->push_back(this);
        const TRect& c = s.GetClipRect();
        // Both rectangles include their right and bottom edges, hence `<=`. Staying inside the
        // clip is what lets the DrawRect test expect untouched pixels beyond it.
        for (int32_t y = std::max(c.top, m_VisBounds.top); y <= std::min(c.bottom, m_VisBounds.bottom); ++y)
            for (int32_t x = std::max(c.left, m_VisBounds.left); x <= std::min(c.right, m_VisBounds.right); ++x)
                s.At(x, y) = 0x001F;
    }
    CZRZBinLink link;

private:
    std::vector<CBox*>* m_Drawn;
    bool* m_Deleted;
};

// Collecting also clears the cells, so tests use this both to read the damage and to start from a
// clean grid. The buffer has one entry for each cell; rectangles do not share cells, so the
// capacity cannot cut the result short.
std::vector<TRect> CollectAll(CZRView& v) {
    std::vector<TRect> out(CZRView::kColumns * CZRView::kRows);
    out.resize(static_cast<size_t>(v.CollectDirtyRects(out.data(), static_cast<int32_t>(out.size()))));
    return out;
}

// Converts cell numbers, with the last column and row included, to the view's own coordinates.
// With the corner at (0, 0), columns 2 to 4 and rows 1 to 3 give {32, 16, 79, 63}. The result
// depends on where the view is now, so call it again after a move.
TRect Cells(const CZRView& v, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    const TRect& o = v.GetVisibleRect();
    return TRect{o.left + 16 * c0, o.top + 16 * r0, o.left + 16 * c1 + 15, o.top + 16 * r1 + 15};
}

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWorld(); }
    void TearDown() override { ResetWorld(); }
    // Views are given the address of this, so it is a fixture member and outlives every view made
    // in a test body.
    const TZBinDef kOneBin = Bins({{0, 1}});
};

// The left edge goes to the nearest multiple of 4 and a tie goes up: 13 becomes 12, 14 becomes 16.
// The negative case shows that rounding does not turn towards zero: -3 becomes -4. No terrain is
// registered here, so nothing pushes -4 back to a map edge.
TEST_F(MapViewTest, LeftEdgeAlignsToFourKeepingTheWidth) {
    struct {
        int32_t left, want;
    } cases[] = {{12, 12}, {13, 12}, {14, 16}, {15, 16}, {-3, -4}};
    for (const auto& c : cases) {
        CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
        v.Draw(TRect{c.left, 100, c.left + 639, 579});
        EXPECT_EQ(v.GetVisibleRect().left, c.want) << c.left;
        EXPECT_EQ(v.GetVisibleRect().right - v.GetVisibleRect().left, 639) << c.left;
    }
}

TEST_F(MapViewTest, RectangleBeyondTheBoundsMovesBackWithItsSize) {
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095});
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    const TRect& b = v.GetBounds();
    // The bounds stop short of the map: the right is 4063. The bottom is first scaled from map
    // rows to view lines, 4095 x 181 / 256 = 2895, and then lowered by 287 to 2608.
    EXPECT_EQ(b.right, 4095 - 32);
    EXPECT_EQ(b.bottom, ((4095 * 181) >> 8) - 287);
    // Right 4063 and width 639 put the left edge at 3424, already a multiple of 4, so the
    // alignment does not disturb the exact right edge.
    v.Draw(TRect{4000, 5000, 4639, 5479});
    EXPECT_EQ(v.GetVisibleRect().right, b.right);
    EXPECT_EQ(v.GetVisibleRect().bottom, b.bottom);
    EXPECT_EQ(v.GetVisibleRect().right - v.GetVisibleRect().left, 639);
    EXPECT_EQ(v.GetVisibleRect().bottom - v.GetVisibleRect().top, 479);
    v.Draw(TRect{-100, -100, 539, 379});
    EXPECT_EQ(v.GetVisibleRect(), (TRect{0, 0, 639, 479}));
}

// A view made before its map (the game makes the view, then the map comes) takes the map's
// bounds at its first move: asked beyond any edge, by a move or a jump, it stops at that edge.
TEST_F(MapViewTest, AViewMadeBeforeItsMapStaysOnItAtEveryEdge) {
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095});
    const int32_t right = 4095 - 32, bottom = ((4095 * 181) >> 8) - 287;
    const struct {
        const char* edge;
        TRect asked;
        TRect want;
    } cases[] = {
        {"west", {-900, 500, -261, 979}, {0, 500, 639, 979}},
        {"east", {9000, 500, 9639, 979}, {right - 639, 500, right, 979}},
        {"north", {1000, -900, 1639, -421}, {1000, 0, 1639, 479}},
        {"south", {1000, 9000, 1639, 9479}, {1000, bottom - 479, 1639, bottom}},
    };
    // Each edge is approached twice, once by a move and once by a jump, and both must stop at the
    // same rectangle.
    for (const auto& c : cases) {
        v.Draw(c.asked);
        EXPECT_EQ(v.GetVisibleRect(), c.want) << c.edge;
        // Goes back to the middle of the map first; otherwise the jump would start at the expected
        // rectangle and pass without doing anything.
        v.Draw(TRect{2000, 1000, 2639, 1479});
        // The halves are cut to whole numbers: for the north case x is 2639 / 2 = 1319, which must
        // still give a left edge of 1000.
        v.CenterAt((c.asked.left + c.asked.right) / 2, (c.asked.top + c.asked.bottom) / 2);
        EXPECT_EQ(v.GetVisibleRect(), c.want) << c.edge << " (centred)";
    }
}

// A run of dirty cells k to m in one row grows down while the row below has the same run, with k -
// 1 and m + 1 clean. In the L shape column 1 grows over rows 0 to 2 and stops at row 3, where the
// run is 1 to 5; that row becomes a rectangle of its own.
TEST_F(MapViewTest, DirtyRegionsComeBackAsRunsGrownDownwards) {
    struct Case {
        const char* name;
        std::vector<TRect> cells;  // column, row rectangles marked
        std::vector<TRect> want;
    } cases[] = {
        {"block", {{2, 1, 4, 3}}, {{2, 1, 4, 3}}},
        {"L shape", {{1, 0, 1, 3}, {1, 3, 5, 3}}, {{1, 0, 1, 2}, {1, 3, 5, 3}}},
        {"cell at k - 1 below stops growth", {{3, 0, 5, 0}, {2, 1, 5, 1}}, {{3, 0, 5, 0}, {2, 1, 5, 1}}},
        {"cell at m + 1 below stops growth", {{3, 0, 5, 0}, {3, 1, 6, 1}}, {{3, 0, 5, 0}, {3, 1, 6, 1}}},
        {"run across a word boundary", {{30, 0, 33, 1}}, {{30, 0, 33, 1}}},
        {"two runs in a row", {{0, 0, 1, 0}, {4, 0, 4, 0}}, {{0, 0, 1, 0}, {4, 0, 4, 0}}},
    };
    for (const Case& c : cases) {
        // 2048 by 1200 pixels are 128 columns by 75 rows, the full cell grid, so a run can cross
        // from column 31 to 32 inside the view.
        CZRView v(TRect{0, 0, 2047, 1199}, &kOneBin);
        CollectAll(v);
        for (const TRect& r : c.cells) v.MarkRect(Cells(v, r.left, r.top, r.right, r.bottom));
        std::vector<TRect> want;
        for (const TRect& r : c.want) want.push_back(Cells(v, r.left, r.top, r.right, r.bottom));
        EXPECT_EQ(CollectAll(v), want) << c.name;
        EXPECT_FALSE(v.IsDirty()) << c.name;
    }
}

TEST_F(MapViewTest, CollectingStopsAtTheCapacityAndLeavesTheRest) {
    CZRView v(TRect{0, 0, 1023, 767}, &kOneBin);
    CollectAll(v);
    // Columns 0, 2 and 4 are marked. The clean columns between them keep the three cells from
    // joining, which gives one rectangle more than the buffer holds.
    for (int32_t i = 0; i < 3; ++i) v.MarkRect(Cells(v, 2 * i, 0, 2 * i, 0));
    TRect out[2];
    EXPECT_EQ(v.CollectDirtyRects(out, 2), 2);
    EXPECT_TRUE(v.IsDirty());
    EXPECT_EQ(v.CollectDirtyRects(out, 2), 1);
    // The second call goes on with what the first left over: column 4, the last of the three. A
    // caller with a small buffer can therefore loop until IsDirty is false.
    EXPECT_EQ(out[0], Cells(v, 4, 0, 4, 0));
    EXPECT_FALSE(v.IsDirty());
    EXPECT_EQ(v.CollectDirtyRects(out, 2), 0);
}

TEST_F(MapViewTest, MarkingClipsToTheViewAndTheCells) {
    CZRView v(TRect{100, 200, 899, 799}, &kOneBin);
    CollectAll(v);
    // Reaching past the right edge marks every column up to 127.
    EXPECT_TRUE(v.MarkRect(TRect{884, 210, 1000, 210}));
    // x 884 lies 784 pixels from the left edge, and 784 / 16 = 49, the last column of this 800
    // pixel wide view.
    EXPECT_TRUE(v.IsCellDirty(49, 0));
    EXPECT_TRUE(v.IsCellDirty(127, 0));
    EXPECT_FALSE(v.IsCellDirty(48, 0));
    // Collected rectangles never leave the view.
    EXPECT_EQ(CollectAll(v), (std::vector<TRect>{{884, 200, 899, 215}}));
    // Missing the view, empty, or below a play area taller than the cells: nothing.
    EXPECT_FALSE(v.MarkRect(TRect{0, 0, 99, 199}));
    // The rectangle before this one ends at (99, 199), one pixel short of the corner (100, 200);
    // this one has its right edge left of its left edge. MarkRect reports both as false and
    // touches no cell.
    EXPECT_FALSE(v.MarkRect(TRect{300, 300, 299, 300}));
    EXPECT_FALSE(v.IsDirty());
    CZRView tall(TRect{0, 0, 2559, 1439}, &kOneBin);
    CollectAll(tall);
    // 75 rows of 16 pixels reach down to y 1199 only, so y 1300 has no cell. The next rectangle
    // starts at 1190, in row 74, and is cut to that last row.
    EXPECT_FALSE(tall.MarkRect(TRect{2100, 1300, 2200, 1400}));
    EXPECT_TRUE(tall.MarkRect(TRect{0, 1190, 10, 1439}));
    EXPECT_TRUE(tall.IsCellDirty(0, 74));
}

TEST_F(MapViewTest, OutlineMarksOnlyTheEdges) {
    CZRView v(TRect{0, 0, 1023, 767}, &kOneBin);
    CollectAll(v);
    // The edges at x 0 and x 100 fall in columns 0 and 6. Row 3 is crossed only by those two
    // sides, so column 3 there must stay clean.
    v.InvalidateOutline(TRect{0, 0, 100, 100});
    EXPECT_TRUE(v.IsCellDirty(0, 3));
    EXPECT_TRUE(v.IsCellDirty(6, 3));
    EXPECT_FALSE(v.IsCellDirty(3, 3));
    CollectAll(v);
    v.InvalidateOutline(TRect{10, 10, 9, 9});
    EXPECT_FALSE(v.IsDirty());
}

TEST_F(MapViewTest, AMoveWithAScrollBitmapMarksOnlyTheStrips) {
    CBitmap screen;
    // The bitmap is 40 rows taller than the view because the view starts at windowTop; a scroll
    // that forgot this offset would move the wrong rows.
    ASSERT_EQ(screen.Create(640, 520, 3, nullptr, 1), nullptr);
    uint8_t* pixels = screen.Lock();
    // Size counts bytes and a pixel takes two, hence the halving. The pixels are cleared first so
    // that the marker set below is the only one that can show up at its new place.
    std::fill_n(reinterpret_cast<uint16_t*>(pixels), screen.Size() / 2, uint16_t{0});
    screen.Unlock();
    const int32_t windowTop = 40;
    screen.SetPixel(100, 100 + windowTop, 0x1234);

    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    CollectAll(v);
    // The view moves by (64, 32), so a map point at (100, 100) in the window is now at (36, 68).
    // The picture is shifted by the same amount, which saves repainting what was already visible.
    v.Draw(TRect{64, 32, 703, 511}, &screen, windowTop);
    EXPECT_TRUE(v.HasMoved());
    // The old pixel moved with the map; only what came into view is dirty.
    EXPECT_EQ(screen.GetPixel(36, 68 + windowTop), 0x1234u);
    // 576 of 640 columns of pixels and 448 of 480 rows are still valid: cells up to column 35 and
    // row 27.
    EXPECT_FALSE(v.IsCellDirty(0, 0));
    EXPECT_FALSE(v.IsCellDirty(35, 27));
    EXPECT_TRUE(v.IsCellDirty(36, 0));   // right strip: x 640..703
    EXPECT_TRUE(v.IsCellDirty(0, 28));   // bottom strip: y 480..511
    // Rectangles are in view coordinates, not window coordinates. The right strip ends above the
    // bottom one, because in row 28 the run starts at column 0 and no longer matches columns 36 to
    // 39.
    EXPECT_EQ(CollectAll(v), (std::vector<TRect>{{640, 32, 703, 479}, {64, 480, 703, 511}}));

    // Without a bitmap everything is marked.
    v.Draw(TRect{128, 64, 767, 543});
    EXPECT_EQ(CollectAll(v), (std::vector<TRect>{{128, 64, 767, 543}}));
}

TEST_F(MapViewTest, PendingDamageSurvivesAMove) {
    CBitmap screen;
    ASSERT_EQ(screen.Create(1024, 768, 3, nullptr, 1), nullptr);
    CZRView v(TRect{0, 0, 1023, 767}, &kOneBin);
    CollectAll(v);
    // A few pending cells are marked again where they now are.
    v.MarkRect(Cells(v, 10, 10, 10, 10));  // (160, 160)
    // A scroll carries unpainted pixels along with the rest, so damage still waiting must be
    // marked at its new cell, or stale pixels would stay on the screen.
    v.Draw(TRect{32, 16, 1055, 783}, &screen);
    EXPECT_TRUE(v.IsCellDirty(8, 9));  // (160, 160) is now (128, 144) from the corner
    CollectAll(v);
    // 600 separate cells are too many: they become one rectangle, the old view.
    for (int32_t i = 0; i < 600; ++i) v.MarkRect(Cells(v, (i % 30) * 2, (i / 30) * 2, (i % 30) * 2, (i / 30) * 2));
    const TRect old = v.GetVisibleRect();
    // The old view, one cell up and to the left after this move, covers columns 0 to 62 and rows 0
    // to 46 of the new one. The marked cells were only every second one, so finding all of these
    // dirty shows that the whole rectangle was marked.
    v.Draw(TRect{old.left + 16, old.top + 16, old.right + 16, old.bottom + 16}, &screen);
    for (int32_t r = 0; r < 47; ++r)
        for (int32_t c = 0; c < 63; ++c) ASSERT_TRUE(v.IsCellDirty(c, r)) << c << "," << r;
}

// Two 100 by 100 boxes offset by 50 become one of 150 by 150, 22500 pixels against 20000 for the
// pair. Offset by 10 they are expected to stay two. The chain shows that a merged rectangle can
// merge again with the next.
TEST_F(MapViewTest, MergingJoinsNeighboursThatWasteLittle) {
    struct Case {
        const char* name;
        std::vector<TRect> in, want;
    } cases[] = {
        {"side by side", {{0, 0, 15, 15}, {16, 0, 31, 15}}, {{0, 0, 31, 15}}},
        {"far apart", {{0, 0, 15, 15}, {500, 500, 515, 515}}, {{0, 0, 15, 15}, {500, 500, 515, 515}}},
        {"overlapping never merge", {{0, 0, 99, 99}, {10, 10, 109, 109}}, {{0, 0, 99, 99}, {10, 10, 109, 109}}},
        {"a box wasting a little", {{0, 0, 99, 99}, {50, 50, 149, 149}}, {{0, 0, 149, 149}}},
        {"an empty one yields the other", {{0, 0, -1, -1}, {10, 10, 20, 20}}, {{10, 10, 20, 20}}},
        {"a chain", {{0, 0, 15, 15}, {16, 0, 31, 15}, {32, 0, 47, 15}}, {{0, 0, 47, 15}}},
        {"one", {{5, 5, 6, 6}}, {{5, 5, 6, 6}}},
    };
    for (Case& c : cases) {
        // Merging happens in the array itself, and only the first n entries count afterwards; the
        // resize drops the rest before comparing.
        const int32_t n = MergeDirtyRects(c.in.data(), static_cast<int32_t>(c.in.size()));
        c.in.resize(static_cast<size_t>(n));
        EXPECT_EQ(c.in, c.want) << c.name;
    }
}

TEST_F(MapViewTest, DrawRectPaintsTerrainDrawablesAndTheFrame) {
    CZRView v(TRect{0, 0, 63, 63}, &kOneBin);
    std::vector<CBox*> drawn;
    auto* inside = new CBox(TRect{4, 4, 7, 7}, 0, &drawn);
    auto* outside = new CBox(TRect{40, 40, 50, 50}, 0, &drawn);
    CZRViewSurface s(64, 64);
    std::vector<CZRZBinLink*> links;
    // The link list is gathered once and then serves several DrawRect calls. It holds both boxes,
    // so it is DrawRect that must leave out the one far from the rectangle.
    v.CollectVisiblesInDirtyRows(&links, true);
    ASSERT_EQ(links.size(), 2u);
    v.DrawRect(s, TRect{0, 0, 15, 15}, links);
    EXPECT_EQ(drawn, std::vector<CBox*>{inside});
    EXPECT_EQ(s.At(5, 5), 0x001F);
    EXPECT_EQ(s.At(0, 0), CZRView::kFlatColour);
    EXPECT_EQ(s.At(40, 40), 0);  // outside the rectangle
    // DrawRect narrows the surface's clip while it paints and must put it back, or the next
    // rectangle would be painted through the old clip.
    EXPECT_EQ(s.GetClipRect(), (TRect{0, 0, 63, 63}));
    // An empty frame rectangle draws no outline; a set one is outlined in white.
    v.SetFrameRect(TRect{2, 2, 1, 1});
    v.DrawRect(s, TRect{0, 0, 15, 15}, links);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_NE(s.At(x, y), CZRView::kFrameColour);
    v.SetFrameRect(TRect{2, 2, 10, 10});
    v.DrawRect(s, TRect{0, 0, 15, 15}, links);
    // (2, 6) is on the left side and (10, 10) is the corner, so the right and bottom edges belong
    // to the frame. (5, 5) is inside and keeps the box's colour: the frame is an outline, not a
    // fill.
    EXPECT_EQ(s.At(2, 6), CZRView::kFrameColour);
    EXPECT_EQ(s.At(10, 10), CZRView::kFrameColour);
    EXPECT_EQ(s.At(5, 5), 0x001F);
    (void)outside;
}

TEST_F(MapViewTest, ADrawListDrawsWhatTheLinkListDraws) {
    // Drawables spread over the view, some hidden: through the draw list each rectangle reaches,
    // in the same order, those of the link list's (which goes by the coarse cells) whose bounds
    // meet it; the rectangle covering the view and one reaching past it reach them all.
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    std::vector<CBox*> drawn;
    std::vector<CBox*> boxes;
    for (int32_t i = 0; i < 37; ++i) {
        // The two steps scatter the 31 by 31 pixel boxes over the view without random numbers, so
        // a failure can be repeated. No box reaches beyond x 629 or y 469.
        const int32_t x = (i * 97) % 600, y = (i * 61) % 440;
        boxes.push_back(new CBox(TRect{x, y, x + 30, y + 30}, 0, &drawn));
    }
    boxes[3]->SetHidden(true);
    boxes[20]->SetHidden(true);
    CollectAll(v);
    v.MarkRect(TRect{0, 0, 639, 479});
    std::vector<CZRZBinLink*> links;
    TZRDrawList list;
    v.CollectVisiblesInDirtyRows(&links, false);
    v.CollectVisiblesInDirtyRows(&list, false);
    // Both overloads must gather the same links in the same order; only then do the loops below
    // compare how DrawRect chooses from them.
    ASSERT_EQ(list.links, links);
    CZRViewSurface s(640, 480);
    for (const TRect& r : {TRect{0, 0, 15, 15}, TRect{100, 100, 300, 131}, TRect{620, 400, 639, 479}, TRect{0, 0, 639, 479},
                           TRect{60, 60, 70, 64}, TRect{-50, 200, 700, 260}}) {
        drawn.clear();
        v.DrawRect(s, r, links);
        std::vector<CBox*> byLinks;
        for (CBox* b : drawn) {
            const TRect& q = b->GetVisBounds();
            // Narrows the link list's result to real overlap. Edges are inclusive, so boxes that
            // share just one line of pixels with the rectangle count as met.
            if (!(q.right < r.left || q.left > r.right || q.bottom < r.top || q.top > r.bottom)) byLinks.push_back(b);
        }
        drawn.clear();
        v.DrawRect(s, r, list);
        EXPECT_EQ(drawn, byLinks) << r.left << "," << r.top;
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), boxes[3]), 0);
        if (r == TRect{0, 0, 639, 479}) {
            EXPECT_EQ(drawn.size(), 35u);  // all but the two hidden
        }
    }
    // A corner nothing covers: the coarse cells reach drawables, the draw list none.
    drawn.clear();
    // The view's coarse cells are 80 by 120 pixels here. Box 6, at (582, 366) to (612, 396),
    // shares the last one with this corner but ends short of (620, 400), so the link list draws it
    // and the draw list does not.
    v.DrawRect(s, TRect{620, 400, 639, 479}, links);
    EXPECT_FALSE(drawn.empty());
    drawn.clear();
    v.DrawRect(s, TRect{620, 400, 639, 479}, list);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(MapViewTest, OnlyDrawablesOnDirtyCellsAreCollected) {
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    auto* a = new CBox(TRect{0, 0, 10, 10}, 0);
    new CBox(TRect{300, 300, 310, 310}, 0);
    CollectAll(v);
    // The mark lies inside cell (0, 0), which the first box touches. The second box starts in cell
    // (18, 18) and must be left out, though it is linked to the same view.
    v.MarkRect(TRect{5, 5, 6, 6});
    std::vector<CZRZBinLink*> links;
    v.CollectVisiblesInDirtyRows(&links, false);
    EXPECT_EQ(links, std::vector<CZRZBinLink*>{&a->link});
}

TEST_F(MapViewTest, ViewCellMaskCutsTheViewIntoEightByFour) {
    CZRView v(TRect{100, 100, 899, 499}, &kOneBin);  // columns of 100, rows of 100
    EXPECT_EQ(v.GetViewCellMask(100, 100, 100, 100), 1u);
    EXPECT_EQ(v.GetViewCellMask(250, 100, 250, 100), 1u << 1);
    EXPECT_EQ(v.GetViewCellMask(100, 450, 100, 450), 1u << 24);
    // The bit is 8 x row + column, counted from the view's corner. From (150, 150) to (250, 250)
    // the rectangle touches columns 0 and 1 of rows 0 and 1: bits 0, 1, 8 and 9. A rectangle
    // outside the view, or one that is empty, gives 0.
    EXPECT_EQ(v.GetViewCellMask(150, 150, 250, 250), (1u << 0) | (1u << 1) | (1u << 8) | (1u << 9));
    EXPECT_EQ(v.GetViewCellMask(0, 0, 5000, 5000), 0xFFFFFFFFu);
    EXPECT_EQ(v.GetViewCellMask(0, 0, 50, 50), 0u);
    EXPECT_EQ(v.GetViewCellMask(300, 300, 200, 300), 0u);
}

TEST_F(MapViewTest, DepthsChooseTheLastBinStartingAtOrBelowThem) {
    const TZBinDef def = Bins({{0, 1}, {1000, 1}, {2000, 1}});
    CZRView v(TRect{0, 0, 639, 479}, &def);
    struct {
        int32_t depth;
        uint32_t bin;
    } cases[] = {{999, 0}, {1000, 1}, {1500, 1}, {5000, 2}, {0, 0}, {-50, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(v.ChooseBin(c.depth), c.bin) << c.depth;
        // The box lives for one pass of the loop, so each depth is tried in bins without
        // leftovers.
        CBox b(TRect{0, 0, 1, 1}, c.depth);
        EXPECT_EQ(v.BinIndexOf(b.link.bin), c.bin) << c.depth;
        EXPECT_EQ(b.link.key, c.depth);
    }
}

TEST_F(MapViewTest, SortingBinsOrderByKeyThenYThenXDescending) {
    const TZBinDef def = Bins({{0, 1}, {1000, 0}});
    CZRView v(TRect{0, 0, 639, 479}, &def);
    auto order = [&](uint32_t bin) {
        std::vector<CZRVisible*> out;
        for (CZRZBinLink* l = v.GetBin(bin).first; l; l = l->next) out.push_back(l->owner);
        return out;
    };
    CBox a(TRect{10, 50, 11, 51}, 5), b(TRect{30, 50, 31, 51}, 5), c(TRect{0, 20, 1, 21}, 5), d(TRect{0, 90, 1, 91}, 3);
    // d comes first by its key 3; the others share key 5, so c leads with y 20; b and a share y 50
    // as well, and the larger x, 30, goes before 10.
    EXPECT_EQ(order(0), (std::vector<CZRVisible*>{&d, &c, &b, &a}));
    // A link that moves is sorted into its new place.
    a.SetVisPos(TPoint{10, 10});
    // The link keeps a y of its own for sorting. It is set by hand together with the position, and
    // SortIntoBin then moves the link.
    a.link.y = 10;
    v.SortIntoBin(&a.link);
    EXPECT_EQ(order(0), (std::vector<CZRVisible*>{&d, &a, &c, &b}));
    b.link.key = 1;
    v.SortIntoBin(&b.link);
    EXPECT_EQ(order(0), (std::vector<CZRVisible*>{&b, &d, &a, &c}));
    // A bin that does not sort shows its drawables in reverse order of linking; keys stay.
    CBox e(TRect{0, 0, 1, 1}, 1000), f(TRect{0, 500, 1, 501}, 1200), g(TRect{0, 9, 1, 9}, 1100);
    EXPECT_EQ(order(1), (std::vector<CZRVisible*>{&g, &f, &e}));
    // In a bin that does not sort, the link's key is the depth negated. SortIntoBin must leave
    // such a bin's order alone.
    EXPECT_EQ(f.link.key, -1200);
    v.SortIntoBin(&f.link);
    EXPECT_EQ(order(1), (std::vector<CZRVisible*>{&g, &f, &e}));
    // The walk visits every bin in order; unlinked links leave it.
    std::vector<CZRZBinLink*> walk;
    for (TZRVisibleIter it = v.FirstVisible(); v.IsVisibleIterValid(it); v.NextVisible(&it)) walk.push_back(v.VisibleAt(it));
    EXPECT_EQ(walk, (std::vector<CZRZBinLink*>{&b.link, &d.link, &a.link, &c.link, &g.link, &f.link, &e.link}));
    // Unlinking takes the link from its bin only; the box itself lives on, and its destructor
    // later meets a link that is already out.
    d.link.Unlink();
    c.link.Unlink();
    EXPECT_EQ(order(0), (std::vector<CZRVisible*>{&b, &a}));
}

// With the game's own depth bins a shadow on the ground (depth -1) draws under the walls of a
// building (depth 0), whichever of the two was made first: a tree's shadow never lies on a wall.
TEST_F(MapViewTest, TheShippedBinsDrawShadowsUnderWalls) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/zbins.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file shows up here as an empty string, which stops the test before any bins are
    // read from it.
    ASSERT_FALSE(xml.empty());
    const TZBinDef def = LoadZBinsFromBuffer(xml.data(), xml.size());
    CZRView v(TRect{0, 0, 639, 479}, &def);
    // Both orders of creation are tried because a bin without sorting would show its links by the
    // time of linking, and one of the two passes would then fail.
    for (bool wallsFirst : {true, false}) {
        // The shadow lies below the wall's foot on the screen, as a tree's before a house does.
        std::unique_ptr<CBox> walls, shadow;
        if (wallsFirst) walls = std::make_unique<CBox>(TRect{0, 0, 63, 39}, 0);
        // Its top, 30, is below the wall's top, 0. Sorting by y alone would put the shadow after
        // the wall, so the depth -1 has to decide before y does.
        shadow = std::make_unique<CBox>(TRect{20, 30, 60, 45}, -1);
        if (!wallsFirst) walls = std::make_unique<CBox>(TRect{0, 0, 63, 39}, 0);
        std::vector<CZRZBinLink*> walk;
        for (TZRVisibleIter it = v.FirstVisible(); v.IsVisibleIterValid(it); v.NextVisible(&it)) walk.push_back(v.VisibleAt(it));
        EXPECT_EQ(walk, (std::vector<CZRZBinLink*>{&shadow->link, &walls->link})) << (wallsFirst ? "walls first" : "shadow first");
    }
}

TEST_F(MapViewTest, HidingMarksOnlyOnChange) {
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    CBox b(TRect{40, 40, 50, 50}, 0);
    CollectAll(v);
    b.SetHidden(true);
    EXPECT_TRUE(v.IsCellDirty(2, 2));
    CollectAll(v);
    // A second hide changes nothing, and a hidden box ignores Invalidate, so neither may cause a
    // repaint. Hiding and showing each mark the cells under the box, columns and rows 2 to 3.
    b.SetHidden(true);
    b.Invalidate();
    EXPECT_FALSE(v.IsDirty());
    b.SetHidden(false);
    EXPECT_TRUE(v.IsCellDirty(3, 3));
}

TEST_F(MapViewTest, AMoveDeletesDrawablesThatLeftTheView) {
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    bool nearGone = false, farGone = false;
    // Both boxes come from `new` because the view deletes what scrolls away. After the move to x
    // 400 this one, at 600 to 620, is still visible, and the one at 10 to 20 is not.
    new CBox(TRect{600, 10, 620, 20}, 0, nullptr, &nearGone);
    new CBox(TRect{10, 10, 20, 20}, 0, nullptr, &farGone);
    v.Draw(TRect{400, 0, 1039, 479});
    EXPECT_FALSE(nearGone);
    EXPECT_TRUE(farGone);
    EXPECT_NE(v.GetBin(0).first, nullptr);
}

TEST_F(MapViewTest, CenterAtStaysInsideTheBounds) {
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095});
    CZRView v(TRect{0, 0, 639, 479}, &kOneBin);
    v.CenterAt(2000, 1000);
    // The top is 1000 - 479 / 2 = 761 with the half rounded down, and the left edge is 1680, a
    // multiple of 4.
    EXPECT_EQ(v.GetVisibleRect(), (TRect{1680, 761, 2319, 1240}));
    v.CenterAt(0, 0);
    EXPECT_EQ(v.GetVisibleRect(), (TRect{0, 0, 639, 479}));
}

TEST_F(MapViewTest, ScreenToMapInvertsTheProjectionOnASlope) {
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095}, 8);
    // A map row projects to y x 181 / 256 less its height: row 640 gives 452 - 80 = 372. The rows
    // tested are 32 apart and must come back exactly, whatever row the Near variant is told to
    // start from.
    for (int32_t y = 0; y < 3000; y += 32) {
        const TPoint p = MapToViewPoint(100, y);
        EXPECT_EQ(CZRView::ScreenToMap(p.x, p.y).y, y) << y;
        EXPECT_EQ(CZRView::ScreenToMapNear(p.x, p.y, 2000).y, y) << y;
        EXPECT_EQ(CZRView::ScreenToMapNear(p.x, p.y, 0).y, y) << y;
    }
    // Between two rows the point is interpolated.
    const TPoint a = MapToViewPoint(100, 640), b = MapToViewPoint(100, 672);
    const int32_t mid = CZRView::ScreenToMap(100, (a.y + b.y) / 2).y;
    EXPECT_GT(mid, 640);
    EXPECT_LT(mid, 672);
    const TRect m = CZRView::ScreenRectToMap(TRect{10, a.y, 20, b.y});
    EXPECT_EQ(m, (TRect{10, 640, 20, 672}));
}

TEST_F(MapViewTest, ScreenToMapOfPointsFarOffTheMapDoesNotOverflow) {
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095}, 8);
    // The row guess multiplied y by 362 in 32 bits: these overflowed (the sanitizer build stops).
    const int32_t far[] = {INT32_MAX, INT32_MAX / 2, 6000000, -6000000, INT32_MIN / 2};
    for (int32_t y : far) {
        const TPoint p = CZRView::ScreenToMap(100, y);
        // Far off the map the exact row does not matter, only that it lies beyond the proper edge.
        // A wrapped product could land on the opposite side.
        EXPECT_EQ(p.x, 100) << y;
        if (y > 0) EXPECT_GT(p.y, 4095) << y;
        else EXPECT_LT(p.y, 0) << y;
    }
    const TRect m = CZRView::ScreenRectToMap(TRect{0, INT32_MIN / 2, 100, INT32_MAX / 2});
    EXPECT_LT(m.top, 0);
    EXPECT_GT(m.bottom, 4095);
}

TEST_F(MapViewTest, ScreenToMapOnRowsProjectingToOneLineDoesNotDivide) {
    // Height h(y) = (y x 181) >> 8 makes every row project to line 0.
    class CFlatLine : public CFakeTerrain {
    public:
        CFlatLine() : CFakeTerrain(TRect{0, 0, 4095, 4095}) {}
        int32_t GetHeight(int32_t, int32_t y) const override { return (y * 181) >> 8; }
    } terrain;
    // y = -1 lies above the line, so the search stops at the first row with both rows on one line.
    const TPoint p = CZRView::ScreenToMap(50, -1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, -32);
    // Below the line no row ever passes the point: the search gives up instead of running on.
    EXPECT_EQ(CZRView::ScreenToMap(50, 5).x, 50);
    EXPECT_EQ(CZRView::ScreenToMapNear(50, 5, 0).x, 50);
}

}  // namespace
