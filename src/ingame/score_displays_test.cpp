#include "ingame/score_displays.h"

#include "engine/graphics/dc.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ScoreDisplays, TheClockShowsHoursMinutesAndSecondsWithoutADayLimit) {
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "Game time: 00:00:00"},
        {999, "Game time: 00:00:00"},
        {3723000, "Game time: 01:02:03"},
        {86399999, "Game time: 23:59:59"},
        {360000000, "Game time: 100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGameClock(c.ms), c.text) << c.ms;
}

// Four used slots: 300 wide, 5 x h + 10 above the view's bottom edge and 10 below it; nothing in
// an adventure. The status display is two lines high, 10 below the view's top.
TEST(ScoreDisplays, LayoutFollowsTheViewAndTheSlots) {
    const TRect view{100, 50, 899, 649};
    const int32_t h = 14;
    const TRect table = ScoreTableRect(view, 4, h, false);
    EXPECT_EQ(table.right - table.left, 300);
    EXPECT_EQ(table.right, 899);
    EXPECT_EQ(view.bottom - table.top, 5 * h + 10);
    EXPECT_EQ(table.bottom, view.bottom + 10);
    const TRect none = ScoreTableRect(view, 4, h, true);
    EXPECT_EQ(none.left, 0);
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
    const TRect status = StatusDisplayRect(view, h);
    EXPECT_EQ(status.left, 599);
    EXPECT_EQ(status.top, 60);
    EXPECT_EQ(status.right, 898);
    EXPECT_EQ(status.bottom - status.top + 1, 2 * h);
}

// "Replay" until the recording's end time, then "Replay (finished)"; outside replays the line as
// it was set.
TEST(ScoreDisplays, TheSecondLineDuringAndAfterAReplay) {
    EXPECT_EQ(StatusSecondLine(true, 5000, 4999, "won"), "Replay");
    EXPECT_EQ(StatusSecondLine(true, 5000, 5000, "won"), "Replay (finished)");
    EXPECT_EQ(StatusSecondLine(false, 5000, 4999, "You won."), "You won.");
}

// The table recomputes before its first drawing and then at most once per 1000 ms of real time.
TEST(ScoreDisplays, ScoresChangeAtMostOncePerSecond) {
    CZRTeamStatus status(nullptr);
    CZRScoreVisible table(&status, nullptr);
    EXPECT_TRUE(table.Recompute(0));
    EXPECT_FALSE(table.Recompute(999));
    EXPECT_TRUE(table.Recompute(1000));
    EXPECT_FALSE(table.Recompute(1500));
    EXPECT_TRUE(table.Recompute(5000));
    EXPECT_TRUE(ScoresDue(0xFFFFFF00u, 1000));  // the real clock wraps
}

namespace score_displays_test {

// A context that keeps the horizontal lines drawn into it.
struct TLines : CDC {
    struct TLine {
        int32_t x0, x1, y;
        uint32_t pixel;
    };
    std::vector<TLine> lines;
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel, uint16_t) override {
        if (y1 == y2) lines.push_back({x1, x2, y1, pixel});
    }
};

}  // namespace score_displays_test

// A player who lost keeps his row, crossed out by a white line with black ones above and below,
// under the name and over the scores up to the table's right edge; the others are not.
TEST(ScoreDisplays, ALostPlayerIsCrossedOutButKeepsHisRow) {
    GetWorld().ResetState();
    GetWorld().State().players[0].status = 1;
    GetWorld().State().players[2].status = 2;
    CZRTeamStatus status(nullptr);
    CZRScoreVisible table(&status, nullptr, 0b101);
    EXPECT_EQ(table.GetUsedSlots(), 2);
    score_displays_test::TLines dc;
    table.DrawAt(&dc, 100, 200);
    // Each row draws its colour square's outlines: two rows, the second crossed out twice.
    std::vector<score_displays_test::TLines::TLine> white;
    for (const auto& l : dc.lines)
        if (l.pixel == 0x7FFF) white.push_back(l);
    ASSERT_EQ(white.size(), 2u);
    EXPECT_EQ(white[0].y, white[1].y);
    EXPECT_EQ(white[1].x1, 100 + kScoreTableWidth);
    size_t blackAround = 0;
    for (const auto& l : dc.lines)
        if (l.pixel == 0 && (l.y == white[0].y - 1 || l.y == white[0].y + 1) && l.x1 - l.x0 == white[1].x1 - white[1].x0) ++blackAround;
    EXPECT_EQ(blackAround, 2u);
    GetWorld().ResetState();
}
