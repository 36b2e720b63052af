/*
 * Drives the height brushes through the same mouse and key handlers the editor uses and checks the
 * resulting height cells, level, status text and undo count. Expected heights follow from the
 * level formulas in Amount() and the integer rounding there. Level and size are shared by the
 * whole process, so the fixture resets them around each test, and tests set the level after making
 * a brush, whose constructor would clamp a negative one to 0.
 */
#include "editor/tools/height_brush.h"

#include "editor/tools/brush_common.h"
#include "editor/tools/brush_test_support.h"
#include "editor/tools/map_tool_makers.h"
#include "engine/graphics/event_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using brush_test::BrushTest;

class HeightBrushTest : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        CZRHeightBrush::ResetSharedSettings();
    }
    // The reset comes last because a brush destroyed during the base teardown writes its size back
    // to the shared setting.
    void TearDown() override {
        BrushTest::TearDown();
        CZRHeightBrush::ResetSharedSettings();
    }
    // The view point over the middle of a height cell.
    static TPoint CellView(int32_t cx, int32_t cy) { return View(cx * 32 + 16, cy * 32 + 16); }
    void Press(CZRHeightBrush* b, int32_t cx, int32_t cy) {
        const TPoint v = CellView(cx, cy);
        b->OnLeftDown(v.x, v.y);
    }
    // A mode other than smooth and set height yields the raise brush.
    CZRHeightBrush* Make(int32_t mode) {
        if (mode == kHeightModeSmooth) return new CZRSmoothBrush(view);
        if (mode == kHeightModeSet) return new CZRSetHeightBrush(view);
        return new CZRRaiseBrush(view);
    }
    void Drag(CZRHeightBrush* b, int32_t cx, int32_t cy) {
        const TPoint v = CellView(cx, cy);
        b->OnLeftDrag(v.x, v.y);
    }
};

}  // namespace

// Level 50 gives 150 x 256 / 201 = 191 and a step of 191 / 2 - 64 = 31, hence 131 and 162. Level 0
// has a step of -1. At -100 the step is -64, so the second stroke would reach -28 and is held at
// 0.
TEST_F(HeightBrushTest, RaiseAndLowerMovesACellByTheLevelsAmountPerApplication) {
    struct Case {
        int32_t level;
        int32_t first, second;  // after one and two strokes, from 100
    } cases[] = {{0, 99, 98}, {100, 163, 226}, {-100, 36, 0}, {50, 131, 162}};
    for (const Case& c : cases) {
        FillHeights(100);
        auto* b = Current(new CZRRaiseBrush(view));
        CZRHeightBrush::SetLevel(c.level);
        Press(b, 40, 40);
        EXPECT_EQ(HeightCell(40, 40), c.first) << c.level;
        b->OnLeftUp(0, 0);
        // A new press clears the marks, so the cell is lifted again at once instead of after eight
        // drags.
        Press(b, 40, 40);
        EXPECT_EQ(HeightCell(40, 40), c.second) << c.level;
        // The change spreads: no two neighbours differ by more than the step the ground allows.
        for (int32_t cx = 30; cx < 50; ++cx)
            EXPECT_LE(std::abs(HeightCell(cx, 40) - HeightCell(cx + 1, 40)), kMaxHeightStep) << c.level << " at " << cx;
    }
}

// The press raises from 0 to 63 and leaves mark 1. Seven drags age it to 8, still locked; the
// eighth makes it 9 and lifts the cell to 126, and the sixteenth lifts it to 189.
TEST_F(HeightBrushTest, DraggingInPlaceRaisesACellOncePerEightSteps) {
    auto* b = Current(new CZRRaiseBrush(view));
    CZRHeightBrush::SetLevel(100);
    Press(b, 50, 50);
    std::string seen = std::to_string(HeightCell(50, 50));
    for (int32_t step = 1; step <= 17; ++step) {
        Drag(b, 50, 50);
        seen += " " + std::to_string(HeightCell(50, 50));
    }
    EXPECT_EQ(seen, "63 63 63 63 63 63 63 63 126 126 126 126 126 126 126 126 189 189");
}

TEST_F(HeightBrushTest, ADragRaisesEveryCellBetweenTwoSteps) {
    auto* b = Current(new CZRRaiseBrush(view));
    CZRHeightBrush::SetLevel(100);
    Press(b, 20, 20);
    // Here y advances by 4/7 per step and is cut to whole cells: step 3 gives 1.71 and so row 21,
    // step 5 gives 2.86 and so row 22.
    Drag(b, 27, 24);
    // The walk from (20, 20) to (27, 24) in seven steps passes these cells, ends included.
    for (const TPoint c : {TPoint{20, 20}, TPoint{21, 20}, TPoint{23, 21}, TPoint{25, 22}, TPoint{27, 24}})
        EXPECT_EQ(HeightCell(c.x, c.y), 63) << c.x << "," << c.y;
}

// The height is level x 256 / 101 rounded down: 1 gives 2, and the top level 100 gives 253, not
// 255.
TEST_F(HeightBrushTest, SetHeightWritesTheLevelScaledToTheHeightRange) {
    auto* b = Current(new CZRSetHeightBrush(view));
    struct Case {
        int32_t level, height;
    } cases[] = {{50, 126}, {100, 253}, {0, 0}, {1, 2}};
    for (const Case& c : cases) {
        CZRHeightBrush::SetLevel(c.level);
        Press(b, 60, 60);
        EXPECT_EQ(HeightCell(60, 60), c.height) << c.level;
        b->OnLeftUp(0, 0);
    }
}

// The level falls by half of dx + dy: -10 gives +5, 7 + 3 gives -5, and 600 in total runs into the
// bounds. The smooth brush has no level to drag, so it stays 0.
TEST_F(HeightBrushTest, TheRightDragHoldsTheLevelToTheBrushsRange) {
    struct Case {
        int32_t mode;
        int32_t dx, dy;  // one right drag step
        int32_t level;
    } cases[] = {
        {kHeightModeSet, -300, -300, 100},  {kHeightModeSet, 300, 300, 0},    {kHeightModeSet, -10, 0, 5},
        {kHeightModeRaise, 300, 300, -100}, {kHeightModeRaise, -300, -300, 100}, {kHeightModeRaise, 7, 3, -5},
        {kHeightModeSmooth, -300, -300, 0},
    };
    for (const Case& c : cases) {
        CZRHeightBrush::SetLevel(0);
        auto* b = Current(Make(c.mode));
        // In set mode this press also picks the level from the ground, so the expected values need
        // ground low enough to pick 0.
        b->OnRightDown(500, 300);
        b->OnRightDrag(500 + c.dx, 300 + c.dy);
        EXPECT_EQ(CZRHeightBrush::GetLevel(), c.level) << c.mode << " " << c.dx << "," << c.dy;
        b->OnRightUp(0, 0);
    }
}

TEST_F(HeightBrushTest, SetHeightPicksTheLevelFromTheGroundUnderTheRightButton) {
    FillHeights(126);
    Settle();
    auto* b = Current(new CZRSetHeightBrush(view));
    const TPoint v = CellView(30, 30);
    b->OnRightDown(v.x, v.y);
    EXPECT_EQ(CZRHeightBrush::GetLevel(), 49);  // 126 x 101 / 256
    EXPECT_EQ(EditorStatusText(), "Mode: Set height, Size: 0, level: 49");
}

// The rows cover the numpad codes, the plain characters, both bounds, a negative level that divide
// must not lift to 0, and a key press and a foreign key that change nothing.
TEST_F(HeightBrushTest, TheLevelKeysStepBy20OnRelease) {
    auto* b = Current(new CZRRaiseBrush(view));
    struct Case {
        int32_t before;
        uint32_t code, key, character;
        int32_t after;
    } cases[] = {
        {0, EV_KEYUP, 106, 0, 20},      {0, EV_KEYUP, 0, '*', 20},       {250, EV_KEYUP, 106, 0, 255},
        {30, EV_KEYUP, 111, 0, 10},     {30, EV_KEYUP, '/', '/', 10},    {10, EV_KEYUP, 111, 0, 0},
        {-50, EV_KEYUP, 111, 0, -50},   {30, EV_KEYDOWN, 106, 0, 30},    {30, EV_KEYUP, 'A', 'A', 30},
    };
    for (const Case& c : cases) {
        CZRHeightBrush::SetLevel(c.before);
        b->OnKey(c.code, c.key, c.character);
        EXPECT_EQ(CZRHeightBrush::GetLevel(), c.after) << c.before << " " << c.key << " " << c.character;
    }
}

// On even ground the weighted mean is exactly the old height, so the whole map's hash must not
// move. For the spike only bounds are checked, since neighbours smoothed before it and the
// spreading both affect the exact value.
TEST_F(HeightBrushTest, SmoothingLeavesEvenGroundAndLowersASpike) {
    FillHeights(77);
    Settle();
    const uint64_t even = MapHash();
    auto* b = Current(new CZRSmoothBrush(view));
    b->SetBrushSize(4);
    Press(b, 40, 40);
    Drag(b, 44, 41);
    EXPECT_EQ(MapHash(), even);
    b->OnLeftUp(0, 0);

    SetHeightCell(20, 20, 97);
    delete b;
    b = Current(new CZRSmoothBrush(view));  // takes the new heights into its buffer
    b->SetBrushSize(0);
    Press(b, 20, 20);
    EXPECT_LT(HeightCell(20, 20), 97);
    EXPECT_GT(HeightCell(20, 20), 77);
    EXPECT_EQ(HeightCell(30, 30), 77);
}

// Press and ten drags push several snapshots, yet a single undo must take them all back. The hash
// comparison also catches terrain changed in the lake, which the height cells would not show.
TEST_F(HeightBrushTest, OneUndoTakesBackAWholeStrokeAndRedoBringsItAgain) {
    LoadUndoKeys();
    FillHeights(10);
    // A lake beside the stroke: raised ground next to water changes the water's terrain too.
    for (int32_t ty = 10; ty < 30; ++ty)
        for (int32_t tx = 24; tx < 40; ++tx) SetTerrainCell(tx, ty, 13);
    Settle();
    const uint64_t before = MapHash();
    for (int32_t mode : {kHeightModeRaise, kHeightModeSmooth, kHeightModeSet}) {
        auto* b = Current(Make(mode));
        CZRHeightBrush::SetLevel(100);
        b->SetBrushSize(2);
        Press(b, 40, 40);
        for (int32_t i = 1; i <= 10; ++i) Drag(b, 40 + i, 40 + i / 2);
        b->OnLeftUp(0, 0);
        const uint64_t after = MapHash();
        EXPECT_NE(after, before) << mode;
        PressUndo(b);
        EXPECT_EQ(MapHash(), before) << mode;
        PressRedo(b);
        EXPECT_EQ(MapHash(), after) << mode;
        PressUndo(b);
        EXPECT_EQ(MapHash(), before) << mode;
        // The brush goes on from the restored ground: nothing of the undone stroke comes back.
        CZRHeightBrush::SetLevel(mode == kHeightModeSet ? 4 : 0);
        Press(b, 40, 40);
        b->OnLeftUp(0, 0);
        // Set height at level 4 gives 1024 / 101 = 10, raise at level 0 lowers by 1 to 9, and
        // smoothing leaves even ground at 10.
        EXPECT_EQ(HeightCell(40, 40), mode == kHeightModeSet ? 10 : mode == kHeightModeRaise ? 9 : 10) << mode;
        // The fifth drag of the undone stroke passed through (45, 42), so leftover stroke heights
        // would show here.
        EXPECT_EQ(HeightCell(45, 42), 10) << mode;
        PressUndo(b);
        EXPECT_EQ(MapHash(), before) << mode;
    }
}

// Size 4 has a radius of 9 cells, so the areas around both corners reach well past the map and
// must be cut at its border.
TEST_F(HeightBrushTest, StrokesAtTheMapsEdgesStayInsideTheMap) {
    MakeMap(1023, 767);  // 32 x 24 height cells
    auto* b = Current(new CZRRaiseBrush(view));
    CZRHeightBrush::SetLevel(100);
    b->SetBrushSize(4);
    Press(b, 0, 0);
    Drag(b, 31, 23);
    EXPECT_EQ(HeightCell(0, 0), 63);
    EXPECT_EQ(HeightCell(31, 23), 63);
    // Nothing beyond the map's cells in the edit buffer.
    const TEditWorkspace* ws = GetEditWorkspace();
    // Index 32 is the cell just right of the first row's end, and 24 x kEditPlaneSide is the one
    // just below the first column.
    EXPECT_EQ(ws->height[32], 0);
    EXPECT_EQ(ws->height[24 * kEditPlaneSide], 0);
}

// The press stops in Bind and the drag in CanPaint, both before a snapshot is pushed, so the undo
// count stays 0.
TEST_F(HeightBrushTest, WithoutAWorkAreaTheBrushPaintsNothingAndSaysSo) {
    ReleaseEditWorkspace();
    const uint64_t before = MapHash();
    auto* b = Current(new CZRRaiseBrush(view));
    EXPECT_FALSE(b->CanPaint());
    EXPECT_EQ(EditorStatusText(), "No terrain work area: the height brush paints nothing");
    CZRHeightBrush::SetLevel(100);
    Press(b, 10, 10);
    Drag(b, 12, 12);
    EXPECT_EQ(MapHash(), before);
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), 0u);
    ResetToolState();
    AcquireEditWorkspace();  // for the fixture's release
}

TEST_F(HeightBrushTest, TheSizeAndStatusGoOverToTheNextBrush) {
    RegisterBrushMakers();
    auto* b = static_cast<CZRHeightBrush*>(Current(MapToolMakers().height(view, kHeightModeRaise)));
    EXPECT_EQ(b->GetSize(), 1);
    b->SetBrushSize(3);
    EXPECT_EQ(b->GetSize(), 7);
    CZRHeightBrush::SetLevel(-40);
    b->UpdateStatus();
    EXPECT_EQ(EditorStatusText(), "Mode: Raise/lower, Size: 3, amount: -40");
    // The raise brush is still current while this one is made, so the size comes from it directly
    // rather than from its destructor.
    auto* s = static_cast<CZRHeightBrush*>(Current(MapToolMakers().height(view, kHeightModeSmooth)));
    EXPECT_EQ(s->GetBrushSize(), 3);
    EXPECT_EQ(CZRHeightBrush::GetLevel(), 0);  // held to 0..255 by every new brush
    EXPECT_EQ(EditorStatusText(), "Mode: Smooth, Size: 3");
    // Mode 2 belongs to none of the brushes, and the maker answers with null.
    EXPECT_EQ(MapToolMakers().height(view, 2), nullptr);
    MapToolMakers() = TMapToolMakers{};
}

// Level 0 lowers by 1, so each expected value is one less than the ground present at the press: 30
// gives 29 and 50 gives 49. Heights left over from the first map would give 99.
TEST_F(HeightBrushTest, APressPaintsOnTheCurrentMapsHeightsAsTheyAreThen) {
    FillHeights(100);
    auto* b = Current(new CZRRaiseBrush(view));
    CZRHeightBrush::SetLevel(0);
    MakeMap(2047, 2047);
    FillHeights(30);
    EXPECT_FALSE(b->CanPaint());
    Drag(b, 10, 10);  // a drag without a press on this map paints nothing
    EXPECT_EQ(HeightCell(10, 10), 30);
    Press(b, 10, 10);
    EXPECT_EQ(HeightCell(10, 10), 29);
    EXPECT_EQ(HeightCell(40, 40), 30);
    b->OnLeftUp(0, 0);
    // Heights changed in the same map behind the brush's back count from the next press on.
    SetHeightCell(40, 40, 50);
    Press(b, 40, 40);
    EXPECT_EQ(HeightCell(40, 40), 49);
}
