// The developers' overlays drawn into a terrain column bitmap of a small test map.
#include "view/map_overlays.h"

#include "game/movement/dest_lock.h"
#include "game/units/unit.h"
#include "support/test_world.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const char* const kOverlayFiles[][2] = {
    {"classes/Walker.sc.xml",
     "<class id=\"Walker\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"300\" radius=\"8\" speed=\"100\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
};

class OverlayWorld : public zrtest::CTestWorld {
public:
    OverlayWorld() {
        SetupScripts();
        WriteFiles(kOverlayFiles);
        UseClassCompiler();
        LoadClasses("classes");
        RegisterClasses();
        MakeMap(TRect{0, 0, 1023, 1023});
        StartScheduler();
    }
    ~OverlayWorld() override {
        RemoveMapOverlayHook(DrawPassGridOverlay);
        RemoveMapOverlayHook(DrawDestLockOverlay);
        RemoveMapOverlayHook(DrawGAIKAOverlay);
        SetOverlayAreaLookup(nullptr);
        ClearObjects();
    }
    void ClearObjects() override {
        DeleteByHandle<CZRUnit>();
        CTestWorld::ClearObjects();
    }
};

// A column bitmap of the map rectangle, filled with a colour no overlay uses.
struct TColumn {
    static constexpr uint16_t kGround = 0x1234;
    explicit TColumn(const TRect& r)
        : rect(r), rows(((r.bottom * 181) >> 8) - ((r.top * 181) >> 8) + 1),
          pixels(static_cast<size_t>(rows) * CZRTerrainDrawing::kColumnPitch, kGround),
          target{pixels.data(), CZRTerrainDrawing::kColumnPitch, r.right - r.left + 1, rows} {}
    uint16_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * CZRTerrainDrawing::kColumnPitch + x]; }
    // The column pixel of a map point.
    TPoint Of(int32_t x, int32_t y) const { return TPoint{x - rect.left, ((y * 181) >> 8) - ((rect.top * 181) >> 8)}; }
    TRect rect;
    int32_t rows;
    std::vector<uint16_t> pixels;
    TZRTerrainOverlay target;
};

TEST(MapOverlaysTest, PassGridMarksBlockedCellsBlackAndReachesTheHalfCellMargin) {
    OverlayWorld w;
    w.Block(TRect{16, 16, 31, 31});
    TColumn c(TRect{0, 0, 31, 63});
    DrawPassGridOverlay(c.target, c.rect);
    // Grid point (24, 24) lies in the blocked cell, (8, 8) and (24, 40) in open ones: each
    // square's corners (cx - 6, cy - 6) and (cx + 3, cy + 3).
    const TPoint blocked = c.Of(24, 24), open = c.Of(8, 40);
    EXPECT_EQ(c.At(blocked.x - 6, blocked.y - 6), 0u);
    EXPECT_EQ(c.At(blocked.x + 3, blocked.y + 3), 0u);
    EXPECT_EQ(c.At(open.x - 6, open.y - 6), 0x7FFFu);
    EXPECT_EQ(c.At(open.x + 3, open.y + 3), 0x7FFFu);
    // Inside a square the ground stays.
    EXPECT_EQ(c.At(blocked.x, blocked.y), TColumn::kGround);
    // The row of points at y = 72, past the rectangle's bottom, still draws its top edge here.
    const TPoint margin = c.Of(8, 72);
    ASSERT_LT(margin.y - 6, c.rows);
    ASSERT_GE(margin.y - 6, c.Of(8, 56).y + 4);
    EXPECT_EQ(c.At(margin.x - 6, margin.y - 6), 0x7FFFu);
    EXPECT_EQ(c.At(margin.x + 3, margin.y - 6), 0x7FFFu);
}

TEST(MapOverlaysTest, AreaColoursFollowTheThreeCases) {
    struct Case {
        uint16_t area;
        uint32_t r, g, b;
    };
    const Case cases[] = {
        {1, 31, 17, 9},   // l < m: red full
        {2, 2, 31, 18},   // l >= m and m <= n: green full
        {9, 9, 25, 31},   // l > n: blue full
        {36, 4, 31, 4},   // an index past 32 wraps
    };
    EXPECT_EQ(OverlayAreaColour(0), 0u);
    for (const Case& k : cases) EXPECT_EQ(OverlayAreaColour(k.area), k.r << 10 | k.g << 5 | k.b) << k.area;
}

TEST(MapOverlaysTest, AreasDrawOnlyWithTheLookupAndFillTheCentreCell) {
    OverlayWorld w;
    TColumn c(TRect{0, 0, 31, 63});
    DrawGAIKAOverlay(c.target, c.rect);
    EXPECT_EQ(std::count(c.pixels.begin(), c.pixels.end(), TColumn::kGround), static_cast<long>(c.pixels.size()));

    // Area 2 left of x 16 with its centre at (10, 12); nothing to the right.
    SetOverlayAreaLookup([](int32_t x, int32_t, TPoint* centre) -> uint16_t {
        if (x >= 16) return 0;
        *centre = TPoint{10, 12};
        return 2;
    });
    DrawGAIKAOverlay(c.target, c.rect);
    const TPoint home = c.Of(8, 8), other = c.Of(8, 40), none = c.Of(24, 40);
    EXPECT_EQ(c.At(home.x, home.y), 0x7FFFu);  // the centre's cell: filled
    EXPECT_EQ(c.At(other.x - 5, other.y - 5), OverlayAreaColour(2));
    EXPECT_EQ(c.At(other.x - 4, other.y - 4), OverlayAreaColour(2));
    EXPECT_EQ(c.At(other.x - 1, other.y - 1), TColumn::kGround);
    EXPECT_EQ(c.At(none.x - 5, none.y - 5), 0u);  // no area: black
}

TEST(MapOverlaysTest, LockCirclesGoAroundStillUnitsAndLocksOnly) {
    OverlayWorld w;
    CZRUnit* still = w.Spawn<CZRUnit>("Walker", TPoint{200, 200});
    CZRUnit* moving = w.Spawn<CZRUnit>("Walker", TPoint{200, 400});
    CZRDestLock* lock = CZRDestLock::Create(nullptr, TPoint{200, 600}, 10);
    ASSERT_TRUE(still && moving && lock);
    moving->dwFlags |= kMapObjMoving;
    // Columns 224..255 hold each circle's right-most point (x + 30, y).
    TColumn c(TRect{224, 0, 255, 700});
    DrawDestLockOverlay(c.target, c.rect);
    auto onCircle = [&](int32_t x, int32_t y) {
        const TPoint p = c.Of(x + 30, y);
        return c.At(p.x, p.y);
    };
    EXPECT_EQ(onCircle(200, 200), 0xFFFFu);
    EXPECT_EQ(onCircle(200, 400), TColumn::kGround);
    EXPECT_EQ(onCircle(200, 600), 0xFFFFu);
    delete lock;
}

TEST(MapOverlaysTest, ToggleAddsThenRemovesAndRedrawsTheView) {
    OverlayWorld w;
    TZBinDef bins;
    bins.Insert(0, 1);
    CZRView view(TRect{0, 0, 127, 95}, &bins);
    TRect out[CZRView::kMaxPendingRects];
    while (view.CollectDirtyRects(out, CZRView::kMaxPendingRects)) {
    }
    EXPECT_TRUE(ToggleMapOverlay(DrawPassGridOverlay));
    EXPECT_TRUE(HasMapOverlayHook(DrawPassGridOverlay));
    EXPECT_TRUE(view.IsCellDirty(0, 0) && view.IsCellDirty(7, 5));
    while (view.CollectDirtyRects(out, CZRView::kMaxPendingRects)) {
    }
    EXPECT_FALSE(ToggleMapOverlay(DrawPassGridOverlay));
    EXPECT_FALSE(MapOverlayListExists());
    EXPECT_TRUE(view.IsDirty());
    // Switching on twice keeps one entry.
    SetMapOverlay(DrawDestLockOverlay, true);
    SetMapOverlay(DrawDestLockOverlay, true);
    SetMapOverlay(DrawDestLockOverlay, false);
    EXPECT_FALSE(MapOverlayListExists());
}

}  // namespace
