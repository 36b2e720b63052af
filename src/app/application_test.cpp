#include "app/application.h"

#include <gtest/gtest.h>

namespace {

// Without a window system the screen is the size asked for, so the cap shows alone.
TEST(Application, PlayAreaIsClippedToWhatTheViewHoldsAndCentred) {
    struct Case {
        int32_t w, h;
        int16_t right, bottom;
        int32_t offsetX, offsetY;
        bool scaled;
    } cases[] = {
        {1024, 768, 1023, 767, 0, 0, false},
        {2048, 1200, 2047, 1199, 0, 0, false},
        {2560, 1440, 2047, 1199, 256, 120, true},
        {1920, 1440, 1919, 1199, 0, 120, true},
        {640, 480, 639, 479, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetVideoMode(false, c.w, c.h), 0xFFFF);
        const TZRDisplay& d = GetDisplay();
        EXPECT_EQ(d.playArea.left, 0);
        EXPECT_EQ(d.playArea.right, c.right) << c.w;
        EXPECT_EQ(d.playArea.bottom, c.bottom) << c.h;
        EXPECT_EQ(d.offsetX, c.offsetX) << c.w;
        EXPECT_EQ(d.offsetY, c.offsetY) << c.h;
        EXPECT_EQ(d.scaled, c.scaled) << c.w << "x" << c.h;
    }
    // Switching answers the mode that was in use (none without a window system).
    EXPECT_EQ(SetVideoMode(true, 800, 600), 0);
}

}  // namespace
