/*
 * Checks the scrolling against a fake host with a hand-set clock and a recorded event queue, so
 * that nothing depends on real time. A test sends a mouse or key event to OnEvent, moves the clock
 * forward and lets DeliverNext hand over the oldest posted event. A handled event posts its
 * successor, so one delivery stands for one step, and an empty queue proves that the chain has
 * ended.
 */
#include "app/view_scroll.h"

#include "engine/core/hash_ini.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

struct TPosted {
    uint32_t serial, due;
};

class FakeScrollHost : public IZRScrollHost {
public:
    uint32_t now = 1000;
    TRect view{400, 400, 1423, 1167};
    bool locked = false, focus = true;
    int32_t speed = 50;
    std::deque<TPosted> queue;
    int moves = 0;

    uint32_t Now() override { return now; }
    // Stores the absolute due time: a post at 1000 with a delay of 10 is due at 1010.
    void PostScroll(uint32_t serial, uint32_t delay) override { queue.push_back({serial, now + delay}); }
    bool GetViewRect(TRect* rect) override {
        *rect = view;
        return true;
    }
    void MoveView(const TRect& rect) override {
        view = rect;
        ++moves;
    }
    bool IsLocked() override { return locked; }
    bool ViewHasFocus() override { return focus; }
    int32_t SpeedPercent() override { return speed; }
    void ScreenInfo(int32_t* w, int32_t* h, int32_t* ox, int32_t* oy) override {
        *w = 1024, *h = 768, *ox = 0, *oy = 0;
    }
};

TEvent Mouse(int x, int y) {
    TEvent e;
    e.code = EV_MOUSEMOVE;
    // The mask keeps the sign bits of a negative x out of the half that holds y.
    e.p1 = (static_cast<intptr_t>(y) << 16) | (x & 0xFFFF);
    return e;
}

TEvent Key(uint32_t code, uint32_t vk) {
    TEvent e;
    e.code = code;
    // Puts the key into the upper half of p1, where ArrowFlag looks for it.
    e.p1 = static_cast<intptr_t>(vk << 16);
    return e;
}

// Delivers the first queued scroll event once the clock reaches it.
int DeliverNext(CZRViewScroll& scroll, FakeScrollHost& host) {
    // The queue must hold an event here, as front() of an empty deque is undefined.
    const TPosted p = host.queue.front();
    host.queue.pop_front();
    // The clock only moves forward: an event due at 1010 with the clock at 1025 arrives at 1025,
    // so the test decides how much time a step covers.
    if (host.now < p.due) host.now = p.due;
    TEvent e;
    e.code = kScrollEvent;
    e.p1 = p.serial;
    return scroll.OnEvent(e);
}

// The first case rounds alignment 6 down to 4 and the maximum 70 to 17 * 4 = 68. In the second,
// alignment 2 is raised to 4, and the maximum 1 / 4 * 4 = 0 is raised to one alignment.
TEST(ViewScrollTest, SettingsAlignAndCapTheSteps) {
    struct Case {
        const char* text;
        int32_t alignment, stepMax, border;
    } cases[] = {
        {"[Scroll]\nStepAlignment=6\nScrollStepMax=70\n", 4, 68, 3},
        {"[Scroll]\nStepAlignment=2\nScrollStepMax=1\n", 4, 4, 3},
        {"[Scroll]\nBorderWidth=8\n", 16, 64, 8},  // missing keys keep the defaults
        {"[Other]\nStepAlignment=6\n", 16, 64, 3},
    };
    for (const Case& c : cases) {
        CHashIni ini(8, 8);
        ini.ReadText(c.text, std::strlen(c.text));
        CZRViewScroll scroll;
        scroll.ReadSettings(&ini);
        EXPECT_EQ(scroll.Settings().alignment, c.alignment) << c.text;
        EXPECT_EQ(scroll.Settings().stepMax, c.stepMax) << c.text;
        EXPECT_EQ(scroll.Settings().borderWidth, c.border) << c.text;
        EXPECT_EQ(scroll.Settings().refresh, 10);
        EXPECT_EQ(scroll.Settings().delay, 10);
    }
}

TEST(ViewScrollTest, HalfSpeedMovesAlignedStepsAtTwelveEightyPixelsASecond) {
    FakeScrollHost host;
    CZRViewScroll scroll(&host);
    // 1023 is beyond 1024 - 3, so the right flag is set and the first event is posted.
    scroll.OnEvent(Mouse(1023, 300));  // right border
    EXPECT_EQ(scroll.Flags(), uint32_t{kScrollRight});
    // 25 ms at 1280 pixels a second: 32 pixels, two aligned steps of 16.
    const int32_t left0 = host.view.left;
    host.now += 25;
    ASSERT_EQ(DeliverNext(scroll, host), 1);
    EXPECT_EQ(host.view.left - left0, 32);
    EXPECT_EQ(host.view.top, 400);
    // 10 ms more: 12.8 pixels round to one step of 16, the rest is owed.
    host.now += 10;
    DeliverNext(scroll, host);
    EXPECT_EQ(host.view.left - left0, 48);
    // 12.8 is cut to 12, and moving 16 leaves 12 - 16 = -4.
    EXPECT_EQ(scroll.Accumulated(), -4);
    // Full speed: 2048 pixels a second.
    host.speed = 100;
    host.now += 15;
    DeliverNext(scroll, host);
    // 2048 * 15 / 1000 is cut to 30; with the owed -4 that makes 26, and (26 + 8) / 16 * 16 = 32.
    EXPECT_EQ(host.view.left - left0, 48 + 32);  // -4 + 30 rounds to 32
    // A long frame moves at most the step maximum.
    host.now += 5000;
    const int32_t before = host.view.left;
    DeliverNext(scroll, host);
    // Five seconds at full speed would be 10240 pixels; the cap of 64 applies before the rounding.
    EXPECT_EQ(host.view.left - before, 64);
}

TEST(ViewScrollTest, CornerScrollsDiagonallyAndLeavingTheBorderStopsAtOnce) {
    FakeScrollHost host;
    CZRViewScroll scroll(&host);
    scroll.OnEvent(Mouse(0, 767));  // bottom-left corner
    EXPECT_EQ(scroll.Flags(), uint32_t{kScrollLeft | kScrollDown});
    host.now += 100;
    DeliverNext(scroll, host);
    EXPECT_LT(host.view.left, 400);
    EXPECT_GT(host.view.top, 400);
    // Both axes use the same step: 128 pixels are due after 100 ms, capped to 64, so left becomes
    // 336 and top 464.
    EXPECT_EQ(400 - host.view.left, host.view.top - 400);
    // The next event is queued; the mouse moves to the middle before it arrives.
    ASSERT_EQ(host.queue.size(), 1u);
    // The move to the middle raises the serial, while the queued event still carries the old one.
    scroll.OnEvent(Mouse(500, 400));
    const TRect stopped = host.view;
    EXPECT_EQ(DeliverNext(scroll, host), 0);  // stale: consumed without effect
    EXPECT_EQ(host.view.left, stopped.left);
    EXPECT_TRUE(host.queue.empty());
}

TEST(ViewScrollTest, ArrowKeysNeedTheFocusAndAnUnlockedView) {
    FakeScrollHost host;
    CZRViewScroll scroll(&host);
    host.focus = false;
    scroll.OnEvent(Key(EV_KEYDOWN, 0x26));
    EXPECT_EQ(scroll.Flags(), 0u);
    host.focus = true;
    scroll.OnEvent(Key(EV_KEYDOWN, 0x26));
    scroll.OnEvent(Key(EV_KEYDOWN, 0x25));
    EXPECT_EQ(scroll.Flags(), uint32_t{kScrollUp | kScrollLeft});
    // The second arrow finds a flag already set and adds its direction without posting.
    EXPECT_EQ(host.queue.size(), 1u);  // only the first key posts
    host.now += 50;
    host.locked = true;
    // The locked view ends the chain: the event is consumed, and neither a move nor a new post
    // follows.
    EXPECT_EQ(DeliverNext(scroll, host), 0);
    EXPECT_EQ(host.moves, 0);
    host.locked = false;
    // Each release clears just its own direction, so both are needed to reach 0.
    scroll.OnEvent(Key(EV_KEYUP, 0x26));
    scroll.OnEvent(Key(EV_KEYUP, 0x25));
    EXPECT_EQ(scroll.Flags(), 0u);
}

}  // namespace
