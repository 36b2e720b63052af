/*
 * Drives a scroll bar and a spin button with simulated mouse input and a stepped clock, then
 * checks notifications, thumb placement, styles and drawn pixels. ScrollEnv and SpinEnv each build
 * a small desktop whose parent window records what the control reports. The tests send events
 * through Mouse, let time pass with RunTo and compare the recorded values. The bar accepts a press
 * only when it is already hot, so its clicks are sent as move, down, up.
 */
#include "engine/ui/ui_scroll.h"

#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_spin_button.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace ui_scroll_test {

using ui_test::FilledBitmap;
using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// A horizontal bar at (20, 10)-(119, 19), id 30, with arrow buttons 31 and 32 and background
// 33, all in one parent that receives the bar's notifications. The thumb is 10 x 10 and opaque
// only in its left six columns, so the track is 20 .. 110.
struct ScrollEnv {
    explicit ScrollEnv(uint32_t style) {
        parent = new NoteWindow(env.desktop, R(0, 0, 299, 199));
        bkgnd = new CUIBkgnd(parent, R(10, 10, 129, 19), WS_VISIBLE, 33, 0);  // beneath the rest
        // Target id 30 is the bar, which is how a click on either arrow reaches its OnEvent.
        back = new CUIButton(parent, R(10, 10, 19, 19), WS_VISIBLE, 31, 30);
        forward = new CUIButton(parent, R(120, 10, 129, 19), WS_VISIBLE, 32, 30);
        // Target id 0 sends the bar's notifications to the parent, where Notes reads them.
        bar = new CUIScroll(parent, R(20, 10, 119, 19), WS_VISIBLE | style, 30, 0);
        thumb = FilledBitmap(10, 10, 0x7C00);
        // Columns 6 to 9 get the value 0, and the key pixel (9, 0) passed to SetParts is one of
        // them, so these columns become transparent.
        for (int y = 0; y < 10; ++y)
            for (int x = 6; x < 10; ++x) thumb->SetPixel(x, y, 0);
        EXPECT_EQ(bar->SetParts(31, 32, thumb.get(), 9, 0, "1"), nullptr);
        bar->SetBackgroundId(33);
        bar->SetRange(0, 100, 10, 1, 0);
    }
    void Mouse(uint32_t code, int16_t x, int16_t y) {
        env.Mouse(code, x, y);
        env.ws.Update();
    }
    void RunTo(uint32_t time) {
        while (env.ws.now < time) {
            // Time moves in steps of at most 50 because a repeat is posted again only when the one
            // before it is handled; a single jump could not show a whole chain of them.
            env.ws.now = std::min(env.ws.now + 50, time);
            env.ws.Update();
        }
    }
    // Each pair is the new position, then the old one, in the order the parent received them.
    std::vector<std::pair<intptr_t, intptr_t>> Notes(uint32_t code) const {
        std::vector<std::pair<intptr_t, intptr_t>> out;
        for (const ui_test::Note& n : parent->With(code)) out.emplace_back(n.p1, n.p2);
        return out;
    }
    using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

    DesktopEnv env;
    NoteWindow* parent = nullptr;
    CUIButton* back = nullptr;
    CUIButton* forward = nullptr;
    CUIBkgnd* bkgnd = nullptr;
    CUIScroll* bar = nullptr;
    // The bar keeps only a plain pointer to the image, so the fixture owns it while the test draws
    // and hit-tests.
    std::unique_ptr<CBitmap> thumb;
};

TEST(CUIScroll, PositionsAreClampedAndPlaceTheThumb) {
    ScrollEnv s(0);
    EXPECT_EQ(s.bar->TrackStart(), 20);
    EXPECT_EQ(s.bar->TrackEnd(), 110);
    s.bar->SetPos(150, 1);
    EXPECT_EQ(s.bar->Position(), 100);
    EXPECT_EQ(s.bar->ThumbPosition(), 110);
    s.bar->SetPos(-5, 1);
    EXPECT_EQ(s.bar->Position(), 0);
    EXPECT_EQ(s.bar->ThumbPosition(), 20);
    s.bar->SetPos(50, 1);
    // Half of the 90 pixels of travel: 20 + 90 * 50 / 100 = 65.
    EXPECT_EQ(s.bar->ThumbPosition(), 65);
    // A range below its minimum is raised; a range as wide as the 32-bit numbers works.
    s.bar->SetRange(10, 5, 1, 1, 0);
    EXPECT_EQ(s.bar->Maximum(), 10);
    EXPECT_EQ(s.bar->Position(), 10);
    // The range is now empty (10 to 10), which puts the thumb at the track start.
    EXPECT_EQ(s.bar->ThumbPosition(), 20);
    s.bar->SetRange(INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0);
    s.bar->SetPos(0, 0);
    // 0 lies 2^31 above the minimum in a range of 2^32 - 1, just over half, and 90 times that
    // truncates to 45 pixels.
    EXPECT_EQ(s.bar->ThumbPosition(), 65);
    s.bar->SetPos(INT_MAX, 0);
    EXPECT_EQ(s.bar->ThumbPosition(), 110);
    // Moving the bar moves the track with it; a vertical bar runs along its height.
    s.bar->SetRect(R(20, 30, 69, 39), 1, 0);
    // The right edge 69 less the thumb's 10 pixels plus 1.
    EXPECT_EQ(s.bar->TrackEnd(), 60);
    s.bar->ModifyStyle(SBS_VSCROLL, 0, 0);
    EXPECT_EQ(s.bar->TrackStart(), 30);
    // The bar is exactly as high as the thumb: 39 - 10 + 1 is the top again, so there is no
    // travel.
    EXPECT_EQ(s.bar->TrackEnd(), 30);
    EXPECT_EQ(s.bar->SetParts(0, 0, nullptr, 0, 0, "1"), ERR_BADPARAMS);
}

TEST(CUIScroll, TrackClicksPageAndNotifyOnlyChanges) {
    ScrollEnv s(SBS_AUTOMOVE);
    // The thumb covers 20 to 29, so 80 is track after it and the press pages from 0 to 10.
    s.Mouse(EV_MOUSEMOVE, 80, 15);
    s.Mouse(EV_LBUTTONDOWN, 80, 15);
    s.Mouse(EV_LBUTTONUP, 80, 15);
    EXPECT_EQ(s.Notes(SB_PAGE), (ScrollEnv::Pairs{{10, 0}}));
    EXPECT_EQ(s.bar->Position(), 10);
    EXPECT_TRUE(s.Notes(SB_ENDSCROLL).empty());  // the press stayed on its part
    // At the maximum a click behind the thumb changes nothing and notifies nothing; the
    // thumb's transparent columns belong to the track.
    s.bar->SetPos(100, 1);
    s.parent->notes.clear();
    // With the thumb at 110 the pointer is over its column 8, a transparent one, and right of its
    // middle.
    s.Mouse(EV_MOUSEMOVE, 118, 15);
    s.Mouse(EV_LBUTTONDOWN, 118, 15);
    s.Mouse(EV_LBUTTONUP, 118, 15);
    EXPECT_TRUE(s.Notes(SB_PAGE).empty());
    // The part outlives the release because the pointer is still over the bar; leaving would reset
    // it.
    EXPECT_EQ(s.bar->HitPart(), SCROLL_PART_AFTER);
    // Before the thumb it pages back.
    s.Mouse(EV_MOUSEMOVE, 30, 15);
    s.Mouse(EV_LBUTTONDOWN, 30, 15);
    s.Mouse(EV_LBUTTONUP, 30, 15);
    EXPECT_EQ(s.Notes(SB_PAGE), (ScrollEnv::Pairs{{90, 100}}));
}

TEST(CUIScroll, WithoutAutoMoveTheOwnerSetsThePosition) {
    ScrollEnv s(0);
    s.Mouse(EV_MOUSEMOVE, 80, 15);
    s.Mouse(EV_LBUTTONDOWN, 80, 15);
    s.Mouse(EV_LBUTTONUP, 80, 15);
    // The proposed position is notified as with AUTOMOVE, but the bar stays at 0 below.
    EXPECT_EQ(s.Notes(SB_PAGE), (ScrollEnv::Pairs{{10, 0}}));
    EXPECT_EQ(s.bar->Position(), 0);
}

TEST(CUIScroll, DraggingTheThumbStopsAtTheTrackEnds) {
    ScrollEnv s(SBS_AUTOMOVE);
    // Column 2 of the thumb at 20 is opaque, so the press grabs the thumb and not the track.
    s.Mouse(EV_MOUSEMOVE, 22, 15);
    s.Mouse(EV_LBUTTONDOWN, 22, 15);
    EXPECT_EQ(s.bar->HitPart(), SCROLL_PART_THUMB);
    EXPECT_EQ(s.env.desktop->GetCapture(), s.bar);
    s.Mouse(EV_MOUSEMOVE, 72, 15);
    // The pointer moved 50 pixels and the thumb with it; 50 * 100 / 90 truncates to 55.
    EXPECT_EQ(s.bar->ThumbPosition(), 70);
    EXPECT_EQ(s.bar->Position(), 55);
    s.Mouse(EV_MOUSEMOVE, 500, 40);  // far past the end, off the bar
    EXPECT_EQ(s.bar->ThumbPosition(), 110);
    EXPECT_EQ(s.bar->Position(), 100);
    s.Mouse(EV_MOUSEMOVE, -300, 15);
    EXPECT_EQ(s.bar->ThumbPosition(), 20);
    EXPECT_EQ(s.bar->Position(), 0);
    s.Mouse(EV_LBUTTONUP, -300, 15);
    EXPECT_EQ(s.Notes(SB_DRAG), (ScrollEnv::Pairs{{55, 0}, {100, 55}, {0, 100}}));
    // The last drag step already stored 0, so the new and old positions are equal at the release.
    EXPECT_EQ(s.Notes(SB_ENDSCROLL), (ScrollEnv::Pairs{{0, 0}}));
    EXPECT_EQ(s.env.desktop->GetCapture(), nullptr);
    // Released off the bar, so it goes to idle and not to hot.
    EXPECT_EQ(s.bar->State(), 0);
}

TEST(CUIScroll, ADragThatEndsWhereItStartedStillEnds) {
    ScrollEnv s(SBS_AUTOMOVE);
    // Places the thumb at 65, so the press at 67 lands on an opaque column.
    s.bar->SetPos(50, 0);
    s.Mouse(EV_MOUSEMOVE, 67, 15);
    s.Mouse(EV_LBUTTONDOWN, 67, 15);
    s.Mouse(EV_MOUSEMOVE, 90, 15);
    s.Mouse(EV_MOUSEMOVE, 67, 15);
    s.Mouse(EV_LBUTTONUP, 67, 15);
    // Back at the first pixel, the thumb is at 65 again and 45 * 100 / 90 is exactly 50. The end
    // is notified even though nothing changed.
    EXPECT_EQ(s.Notes(SB_ENDSCROLL), (ScrollEnv::Pairs{{50, 50}}));
    EXPECT_EQ(s.bar->State(), 1);
}

TEST(CUIScroll, ArrowButtonsStepAndHeldTrackClicksRepeat) {
    ScrollEnv s(SBS_AUTOMOVE | SBS_AUTOREPEAT);
    auto click = [&](int16_t x) {
        s.Mouse(EV_MOUSEMOVE, x, 15);
        s.Mouse(EV_LBUTTONDOWN, x, 15);
        s.Mouse(EV_LBUTTONUP, x, 15);
    };
    click(15);  // back at 0: nothing
    click(125);
    click(125);
    click(15);
    // The first click asks for -1, which clamps to the current 0 and sends nothing; the other
    // three each move by one step.
    EXPECT_EQ(s.Notes(SB_STEP), (ScrollEnv::Pairs{{1, 0}, {2, 1}, {1, 2}}));
    EXPECT_EQ(s.bar->Position(), 1);

    s.parent->notes.clear();
    s.bar->SetPos(0, 1);
    const uint32_t start = s.env.ws.now;
    s.Mouse(EV_MOUSEMOVE, 100, 15);
    s.Mouse(EV_LBUTTONDOWN, 100, 15);
    s.RunTo(start + 1400);
    s.Mouse(EV_LBUTTONUP, 100, 15);
    s.RunTo(start + 3000);
    // Only the press itself is an SB_PAGE; the repeats that follow move by a page as well but
    // arrive as SB_STEP.
    EXPECT_EQ(s.Notes(SB_PAGE), (ScrollEnv::Pairs{{10, 0}}));
    // Two repeats fit into the 1400 before the release, and none follow although the clock runs on
    // to 3000.
    EXPECT_EQ(s.Notes(SB_STEP), (ScrollEnv::Pairs{{20, 10}, {30, 20}}));
}

TEST(CUIScroll, AnEmptyRangeHidesOrDisablesTheBarAndItsParts) {
    ScrollEnv hide(SBS_AUTOHIDE);
    hide.bar->SetRange(0, 0, 1, 1, 1);
    // The bar finds the other three through the ids 31, 32 and 33, so all four must change
    // together.
    for (CWindow* w : std::vector<CWindow*>{hide.bar, hide.back, hide.forward, hide.bkgnd}) {
        EXPECT_FALSE(w->GetStyle() & WS_VISIBLE) << w->GetId();
        EXPECT_TRUE(w->GetStyle() & WS_DISABLED) << w->GetId();
    }
    hide.bar->SetRange(0, 5, 1, 1, 1);
    for (CWindow* w : std::vector<CWindow*>{hide.bar, hide.back, hide.forward, hide.bkgnd}) {
        EXPECT_TRUE(w->GetStyle() & WS_VISIBLE) << w->GetId();
        EXPECT_FALSE(w->GetStyle() & WS_DISABLED) << w->GetId();
    }
    ScrollEnv disable(SBS_AUTODISABLE);
    // Empty means minimum equal to maximum, at whatever value, here 3.
    disable.bar->SetRange(3, 3, 1, 1, 1);
    EXPECT_TRUE(disable.back->GetStyle() & WS_DISABLED);
    // AUTODISABLE alone leaves visibility as it was.
    EXPECT_TRUE(disable.back->GetStyle() & WS_VISIBLE);
    // A disabled bar takes no clicks.
    disable.Mouse(EV_MOUSEMOVE, 80, 15);
    disable.Mouse(EV_LBUTTONDOWN, 80, 15);
    EXPECT_EQ(disable.env.desktop->GetCapture(), nullptr);
    // Without either style nothing is touched; the parent (no part of the bar) never is.
    ScrollEnv plain(0);
    plain.bar->SetRange(0, 0, 1, 1, 1);
    EXPECT_TRUE(plain.back->GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(plain.parent->GetStyle() & WS_DISABLED);
}

TEST(CUIScroll, DrawsTheThumbCellOfItsState) {
    ScrollEnv s(0);
    auto thumb = FilledBitmap(20, 10, 0x0011);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x) thumb->SetPixel(x, y, 0x0022);
    s.bar->SetParts(31, 32, thumb.get(), 99, 99, "12222");  // hot, pressed and disabled: column 1
    s.bar->SetPos(50, 1);
    s.env.Settle();
    // The thumb is at 65, so x 66 samples the second column of the drawn cell.
    EXPECT_EQ(s.env.BackPixel(66, 15), 0x0011u);
    s.bar->ModifyStyle(WS_DISABLED, 0, 1);
    s.env.Idle();
    // State 4 is set while drawing, so the bar has to be redrawn before it is read.
    EXPECT_EQ(s.bar->State(), 4);
    EXPECT_EQ(s.env.BackPixel(66, 15), 0x0022u);
    s.bar->ModifyStyle(0, WS_DISABLED, 1);
    s.env.Idle();
    EXPECT_EQ(s.bar->State(), 0);
}

// ---- spin button ----

// The control at (150, 10)-(159, 29): the up part is the top nine rows, the down part the
// bottom nine; the two rows between belong to neither.
struct SpinEnv {
    SpinEnv() {
        parent = new NoteWindow(env.desktop, R(0, 0, 299, 199));
        spin = new CUISpinButton(parent, R(150, 10, 159, 29), WS_VISIBLE, 40, 0);
        buttons = FilledBitmap(10, 20, 0x0100);
        up = FilledBitmap(10, 20, 0);
        down = FilledBitmap(10, 20, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 10; ++x) {
                // Rows 9 and 10 stay 0 in both images, which makes the gap that belongs to neither
                // part.
                if (y < 9) up->SetPixel(x, y, 0x0200);
                if (y > 10) down->SetPixel(x, y, 0x0300);
            }
        spin->SetImages(buttons.get(), up.get(), down.get(), 0);
    }
    void Mouse(uint32_t code, int16_t x, int16_t y) {
        env.Mouse(code, x, y);
        env.ws.Update();
    }
    void RunTo(uint32_t time) {
        while (env.ws.now < time) {
            env.ws.now = std::min(env.ws.now + 50, time);
            env.ws.Update();
        }
    }
    // p1 is the signed change: positive for up, negative for down.
    std::vector<intptr_t> Changes() const {
        std::vector<intptr_t> out;
        for (const ui_test::Note& n : parent->With(SPIN_CHANGE)) out.push_back(n.p1);
        return out;
    }
    DesktopEnv env;
    NoteWindow* parent = nullptr;
    CUISpinButton* spin = nullptr;
    std::unique_ptr<CBitmap> buttons, up, down;
};

TEST(CUISpinButton, HeldUpReportsOneThenAccelerates) {
    SpinEnv s;
    EXPECT_STREQ(s.spin->GetClassName(), "CUIControl");
    const uint32_t start = s.env.ws.now;
    s.Mouse(EV_LBUTTONDOWN, 152, 12);
    EXPECT_EQ(s.spin->PressedPart(), SPIN_PART_UP);
    s.env.Idle();
    EXPECT_EQ(s.env.BackPixel(152, 12), 0x0200u);
    s.RunTo(start + 11 * 200);
    // One report comes from the press and eleven from the repeats, one per 200. The first eight
    // are 1, then the step grows.
    EXPECT_EQ(s.Changes(), (std::vector<intptr_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 6, 11}));
    s.Mouse(EV_LBUTTONUP, 152, 12);
    EXPECT_FALSE(s.spin->Pressing());
    s.env.Idle();
    // After the release the pixel shows the plain buttons image again instead of the pressed
    // part's.
    EXPECT_EQ(s.env.BackPixel(152, 12), 0x0100u);
    s.RunTo(start + 4000);
    EXPECT_EQ(s.Changes().size(), 12u);  // the release ended the repeats
}

TEST(CUISpinButton, AStepHeldForLongNeverOverflows) {
    SpinEnv s;
    const uint32_t start = s.env.ws.now;
    s.Mouse(EV_LBUTTONDOWN, 152, 25);  // down
    s.RunTo(start + 60 * 200);
    const std::vector<intptr_t> changes = s.Changes();
    // The press and 60 repeats.
    ASSERT_EQ(changes.size(), 61u);
    for (intptr_t c : changes) EXPECT_LT(c, 0);
    EXPECT_EQ(changes.back(), -(kSpinStepLimit / 100) - 1);
    // The last two reports are equal, so the step has stopped growing at its limit.
    EXPECT_EQ(changes[changes.size() - 2], changes.back());
    s.Mouse(EV_LBUTTONUP, 152, 25);
}

TEST(CUISpinButton, DraggingReportsTheDistanceAndLeavingStopsTheRepeats) {
    SpinEnv s;
    const uint32_t start = s.env.ws.now;
    s.Mouse(EV_LBUTTONDOWN, 152, 12);
    s.Mouse(EV_MOUSEMOVE, 150, 7);  // 2 left and 5 up: +7
    s.Mouse(EV_MOUSEMOVE, 300, 100);  // outside: the repeats stop
    s.RunTo(start + 2000);
    // 1 is the press. Each move is measured from the previous point, not from the press: from
    // (150, 7) to (300, 100) is 150 right and 93 down, so -243.
    EXPECT_EQ(s.Changes(), (std::vector<intptr_t>{1, 7, -243}));
    s.Mouse(EV_LBUTTONUP, 300, 100);
    EXPECT_EQ(s.env.desktop->GetCapture(), nullptr);
}

TEST(CUISpinButton, APressBetweenThePartsChangesNothingButRedraws) {
    SpinEnv s;
    s.env.Settle();
    // Row 9 of the control, the first of the two rows between the parts.
    s.Mouse(EV_LBUTTONDOWN, 152, 19);
    EXPECT_FALSE(s.spin->Pressing());
    EXPECT_EQ(s.env.desktop->GetCapture(), nullptr);
    EXPECT_TRUE(s.Changes().empty());
    EXPECT_FALSE(s.env.sw->presented.empty());
    // A capture taken by another window ends the press (its release will not come here).
    s.Mouse(EV_LBUTTONDOWN, 152, 12);
    ASSERT_TRUE(s.spin->Pressing());
    s.env.desktop->SetCapture(s.parent);
    EXPECT_FALSE(s.spin->Pressing());
    s.RunTo(s.env.ws.now + 2000);
    // Only the press was reported; no repeat came in the 2000 after the capture was lost.
    EXPECT_EQ(s.Changes().size(), 1u);
}

}  // namespace ui_scroll_test
