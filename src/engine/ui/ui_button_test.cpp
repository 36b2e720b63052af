/*
 * Checks the buttons by feeding mouse events and clock steps to a test desktop and reading back
 * the state, the notes the parent received and the pixels drawn. ButtonEnv holds the common setup:
 * a parent that records notifications and one button inside it. A press is preceded by a mouse
 * move onto the button, because only a hot button accepts it. The repeat tests depend on the
 * simulated clock, so their click times are exact.
 */
#include "engine/ui/ui_button.h"

#include "engine/graphics/drawable_image.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ui_button_test {

using ui_test::FilledBitmap;
using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// A dialog-sized target with one button at (10, 10)-(29, 29), id 5, reporting to its parent.
struct ButtonEnv {
    // Target id 0 makes the button report to its parent, where the notes are collected.
    explicit ButtonEnv(uint32_t style = 0) {
        parent = new NoteWindow(env.desktop, R(0, 0, 199, 199));
        button = new CUIButton(parent, R(10, 10, 29, 29), WS_VISIBLE | style, 5, 0);
    }
    // Updates the window system right after the event, so a test can check the result on its next
    // line.
    void Mouse(uint32_t code, int16_t x, int16_t y) {
        env.Mouse(code, x, y);
        env.ws.Update();
    }
    // Advances the clock in steps, delivering what is due at each.
    void RunTo(uint32_t time, uint32_t step = 50) {
        // The last step is cut short so that the clock stops exactly at the given time. The
        // default step of 50 divides both 1000 and 300, so repeats are delivered at their due time
        // and not a step late.
        while (env.ws.now < time) {
            env.ws.now = std::min(env.ws.now + step, time);
            env.ws.Update();
        }
    }
    // Keeps the order of arrival, so a test can tell a click followed by a double-click from the
    // reverse.
    std::vector<uint32_t> Clicks() const {
        std::vector<uint32_t> codes;
        for (const ui_test::Note& n : parent->notes) {
            if (n.code == BN_CLICK || n.code == BN_DBLCLICK) codes.push_back(n.code);
        }
        return codes;
    }
    DesktopEnv env;
    NoteWindow* parent = nullptr;
    CUIButton* button = nullptr;
};

TEST(CUIButton, ColumnStringsMapVisualStatesToColumns) {
    struct Case {
        const char* columns;
        int count;
        uint8_t map[kColumnMapSize];
    };
    // "AABBC" shares one picture between normal and hot and one between the two pressed states;
    // "abcab" shows that lower case counts like upper case.
    const Case cases[] = {
        {"1234", 4, {0, 1, 2, 3, 0}},  // the disabled state uses column 0
        {"AABBC", 3, {0, 0, 1, 1, 2}},
        {"abcab", 3, {0, 1, 2, 0, 1}},
        {"1111119", 9, {0, 0, 0, 0, 0}},  // characters past the fifth still count
        {"", 1, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t map[kColumnMapSize];
        EXPECT_EQ(BuildColumnMap(c.columns, map), c.count) << c.columns;
        for (int i = 0; i < kColumnMapSize; ++i) EXPECT_EQ(map[i], c.map[i]) << c.columns << " " << i;
    }
}

TEST(CUIButton, SetImageCutsCellsAndSizesTheButton) {
    DesktopEnv env;
    auto image = FilledBitmap(40, 20, 0x1234);
    image->SetPixel(0, 0, 0x7C00);
    // Right and bottom one below left and top make an empty rectangle, which SetImage is expected
    // to grow to one cell.
    auto* sized = new CUIButton(env.desktop, R(0, 0, -1, -1), WS_VISIBLE, 1, 0);
    sized->SetImage(image.get(), 50, 50, "1234", 2);  // key point outside: no key colour
    EXPECT_EQ(sized->CellWidth(), 10);
    EXPECT_EQ(sized->CellHeight(), 10);
    EXPECT_EQ(sized->ToggleCount(), 2);
    EXPECT_TRUE(sized->Rect() == R(0, 0, 9, 9));  // grew to one cell
    EXPECT_FALSE(sized->GetStyle() & WS_TRANSPARENT);
    // The key point now lies on the pixel set to 0x7C00, and a toggle count of 0 is raised to 1.
    // The rectangle is no longer empty, so it keeps its 10 by 10 size.
    sized->SetImage(image.get(), 0, 0, "1234", 0);
    EXPECT_EQ(sized->KeyColor(), 0x7C00u);
    EXPECT_EQ(sized->ToggleCount(), 1);
    EXPECT_TRUE(sized->GetStyle() & WS_TRANSPARENT);
    // 31 pixels wide against a cell of 10, so the cell cannot cover the control even without a key
    // colour.
    auto* wide = new CUIButton(env.desktop, R(0, 0, 30, 9), WS_VISIBLE, 2, 0);
    wide->SetImage(image.get(), 50, 50, "1234", 2);
    EXPECT_TRUE(wide->GetStyle() & WS_TRANSPARENT);  // not exactly one cell
    // Only pixels that are not the key colour hit, tested in the first column of the row.
    EXPECT_FALSE(sized->ContainsPoint(TPoint16{0, 0}));
    EXPECT_TRUE(sized->ContainsPoint(TPoint16{1, 0}));
    // Without a bitmap there is no key colour, and the rectangle alone decides what is hit, here
    // at its last corner.
    wide->SetImage(nullptr, 0, 0, "1", 1);
    EXPECT_EQ(wide->KeyColor(), kNoPixel);
    EXPECT_TRUE(wide->ContainsPoint(TPoint16{30, 9}));
}

TEST(CUIButton, OneClickForAPressReleasedInsideEvenAfterLeaving) {
    ButtonEnv b;
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    EXPECT_EQ(b.button->State(), BUTTON_HOT);
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    EXPECT_EQ(b.button->State(), BUTTON_PRESSED);
    EXPECT_EQ(b.env.desktop->GetCapture(), b.button);
    // The capture taken by the press lets the button follow the mouse outside its rectangle.
    b.Mouse(EV_MOUSEMOVE, 100, 100);
    EXPECT_EQ(b.button->State(), BUTTON_PRESSED_OUTSIDE);
    b.Mouse(EV_MOUSEMOVE, 16, 16);
    EXPECT_EQ(b.button->State(), BUTTON_PRESSED);
    b.Mouse(EV_LBUTTONUP, 16, 16);
    EXPECT_EQ(b.button->State(), BUTTON_HOT);
    EXPECT_EQ(b.env.desktop->GetCapture(), nullptr);
    EXPECT_EQ(b.Clicks(), std::vector<uint32_t>{BN_CLICK});
    const auto click = b.parent->With(BN_CLICK)[0];
    EXPECT_EQ(click.p1, 5);
    EXPECT_EQ(click.p2, 0);
    // Every state change was reported once, as (new, old).
    std::vector<std::pair<intptr_t, intptr_t>> states;
    for (const ui_test::Note& n : b.parent->With(BN_STATE)) states.emplace_back(n.p1, n.p2);
    // Read as a path: normal to hot, pressed, pressed outside, pressed again, and back to hot on
    // release.
    const std::vector<std::pair<intptr_t, intptr_t>> expected{{1, 0}, {3, 1}, {2, 3}, {3, 2}, {1, 3}};
    EXPECT_EQ(states, expected);
    // The parent saw the mouse passed up.
    EXPECT_EQ(b.parent->MouseCodes().back(), EV_LBUTTONUP + EV_PARENT_OFFSET);
}

TEST(CUIButton, AReleaseOutsideIsNoClick) {
    ButtonEnv b;
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    b.Mouse(EV_MOUSEMOVE, 100, 100);
    b.Mouse(EV_LBUTTONUP, 100, 100);
    EXPECT_EQ(b.button->State(), BUTTON_NORMAL);
    EXPECT_TRUE(b.Clicks().empty());
    EXPECT_EQ(b.env.desktop->GetCapture(), nullptr);
    // A press that starts outside never clicks either.
    b.Mouse(EV_LBUTTONDOWN, 100, 100);
    // The button only turns hot here, since it never saw a press, and a release in the hot state
    // does nothing.
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    b.Mouse(EV_LBUTTONUP, 15, 15);
    EXPECT_TRUE(b.Clicks().empty());
}

TEST(CUIButton, DoubleClicksGiveTheDoubleClickCodeOnlyWithDblClick) {
    for (bool dbl : {false, true}) {
        ButtonEnv b(dbl ? BS_DBLCLICK : 0);
        b.Mouse(EV_MOUSEMOVE, 15, 15);
        b.Mouse(EV_LBUTTONDOWN, 15, 15);
        b.Mouse(EV_LBUTTONUP, 15, 15);
        // The second press of a double-click arrives with its own code. Without BS_DBLCLICK it
        // counts as an ordinary press and gives a second BN_CLICK.
        b.Mouse(EV_LBUTTONDBL, 15, 15);
        b.Mouse(EV_LBUTTONUP, 15, 15);
        const std::vector<uint32_t> expected =
            dbl ? std::vector<uint32_t>{BN_CLICK, BN_DBLCLICK} : std::vector<uint32_t>{BN_CLICK, BN_CLICK};
        EXPECT_EQ(b.Clicks(), expected) << dbl;
        // The next plain press is a plain click again.
        b.Mouse(EV_LBUTTONDOWN, 15, 15);
        b.Mouse(EV_LBUTTONUP, 15, 15);
        EXPECT_EQ(b.Clicks().back(), BN_CLICK);
    }
}

TEST(CUIButton, AutoRepeatClicksAfterTheDelayThenEveryInterval) {
    ButtonEnv b(BS_AUTOREPEAT);
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    const uint32_t start = b.env.ws.now;
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    b.RunTo(start + 2000);
    b.Mouse(EV_LBUTTONUP, 15, 15);
    b.RunTo(start + 3000);
    std::vector<uint32_t> times;
    for (const ui_test::Note& n : b.parent->With(BN_CLICK)) times.push_back(n.time - start);
    // Four repeats, the first after 1000 and the others 300 apart, then the click of the release
    // at 2000. The timer still due at 2200 finds the button hot and does nothing, which the run to
    // 3000 proves.
    EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1300, 1600, 1900, 2000}));

    // Leaving ends the chain; coming back during the same press does not restart it.
    b.parent->notes.clear();
    const uint32_t second = b.env.ws.now;
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    b.RunTo(second + 1100);  // one repeat at 1000
    b.Mouse(EV_MOUSEMOVE, 100, 100);
    // The timer due at 1300 fires while the mouse is outside and is not posted again, so there is
    // nothing left to resume when the mouse returns.
    b.RunTo(second + 1500);
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    b.RunTo(second + 3000);
    EXPECT_EQ(b.parent->With(BN_CLICK).size(), 1u);
    b.Mouse(EV_LBUTTONUP, 15, 15);
    EXPECT_EQ(b.parent->With(BN_CLICK).size(), 2u);
    // A timer of an earlier press is ignored by the next press.
    b.parent->notes.clear();
    const uint32_t third = b.env.ws.now;
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    b.RunTo(third + 500);
    b.Mouse(EV_LBUTTONUP, 15, 15);
    b.Mouse(EV_LBUTTONDOWN, 15, 15);  // the first press's timer is due at +1000
    // The second press began at +500, so its own first repeat is due at +1500. At +1400 only the
    // old timer has fired, and its serial no longer matches.
    b.RunTo(third + 1400);
    EXPECT_EQ(b.parent->With(BN_CLICK).size(), 1u);  // only the release
    b.RunTo(third + 1600);
    EXPECT_EQ(b.parent->With(BN_CLICK).size(), 2u);  // the second press's first repeat
    b.Mouse(EV_LBUTTONUP, 15, 15);
}

TEST(CUIButton, ToggleAndTriStateAdvanceTheRow) {
    struct Case {
        uint32_t style;
        int start;
        std::vector<int> rows;
    };
    // Each row list is what four clicks in turn should leave; the last case has no toggle style
    // and must keep the row the program set.
    const Case cases[] = {
        {BS_TOGGLE, 0, {1, 2, 0, 1}},
        {BS_TRISTATE, 2, {1, 0, 1, 0}},  // a state 2 the program set becomes 1
        {BS_TOGGLE | BS_TRISTATE, 0, {1, 2, 0, 1}},
        {0, 2, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        ButtonEnv b(c.style);
        auto image = FilledBitmap(20, 30, 1);
        // The key point is outside the 20 by 30 bitmap, so no colour is keyed out and the mouse
        // position always hits.
        b.button->SetImage(image.get(), 99, 99, "12", 3);
        b.button->SetToggleState(c.start, 1);
        b.Mouse(EV_MOUSEMOVE, 15, 15);
        std::vector<int> rows;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            b.Mouse(EV_LBUTTONDOWN, 15, 15);
            b.Mouse(EV_LBUTTONUP, 15, 15);
            rows.push_back(b.button->ToggleState());
        }
        EXPECT_EQ(rows, c.rows) << c.style;
        // The click must carry the row after the advance, not the one before it.
        EXPECT_EQ(b.parent->With(BN_CLICK).back().p2, c.rows.back());
    }
    ButtonEnv b;
    // The count is taken even without a bitmap: of three rows, -1 wraps to 2 and 7 to 1.
    b.button->SetImage(nullptr, 0, 0, "1", 3);
    b.button->SetToggleState(-1, 0);
    EXPECT_EQ(b.button->ToggleState(), 2);
    b.button->SetToggleState(7, 0);
    EXPECT_EQ(b.button->ToggleState(), 1);
}

TEST(CUIButton, ADisabledButtonTracksHoverButNeitherNotifiesNorClicks) {
    ButtonEnv b(WS_DISABLED);
    // Settled before the mouse moves, so that the check at the end looks only at what the mouse
    // caused.
    b.env.Settle();
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    EXPECT_EQ(b.button->State(), BUTTON_HOT);
    b.Mouse(EV_LBUTTONDOWN, 15, 15);
    b.Mouse(EV_LBUTTONUP, 15, 15);
    EXPECT_EQ(b.button->State(), BUTTON_HOT);
    EXPECT_TRUE(b.parent->With(BN_STATE).empty());
    EXPECT_TRUE(b.Clicks().empty());
    EXPECT_TRUE(b.env.sw->presented.empty());  // nothing was redrawn
}

TEST(CUIButton, MoveToHeadBringsTheButtonToTheTop) {
    ButtonEnv b(BS_MOVETOHEAD);
    // Created after the button, so it becomes the first child, the place the hover must win back.
    auto* other = new NoteWindow(b.parent, R(100, 100, 110, 110));
    EXPECT_EQ(b.parent->FirstChild(), other);
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    EXPECT_EQ(b.parent->FirstChild(), b.button);
}

TEST(CUIButton, DrawsTheCellOfItsStateAndRow) {
    ButtonEnv b;
    // Two columns (normal, hot) by two rows; every cell has its own pixel.
    auto image = FilledBitmap(20, 40, 0);
    // Indexed by row, then column: 40 / 2 rows gives cells 20 high, 20 / 2 columns gives them 10
    // wide.
    const uint32_t cells[2][2] = {{0x0011, 0x0022}, {0x0033, 0x0044}};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x) image->SetPixel(x, y, cells[y / 20][x / 10]);
    b.button->SetImage(image.get(), 99, 99, "12", 2);
    b.env.Settle();
    // The button starts at (10, 10), so this reads pixel (2, 2) of the drawn cell.
    EXPECT_EQ(b.env.BackPixel(12, 12), 0x0011u);
    b.Mouse(EV_MOUSEMOVE, 15, 15);
    b.env.Idle();
    EXPECT_EQ(b.env.BackPixel(12, 12), 0x0022u);
    b.button->SetToggleState(1, 1);
    b.env.Idle();
    EXPECT_EQ(b.env.BackPixel(12, 12), 0x0044u);
    // The string "12" names no disabled column, so the map gives 0, while the row stays at 1: cell
    // 0x0033.
    b.button->ModifyStyle(WS_DISABLED, 0, 1);  // the disabled column is column 0 here
    b.env.Idle();
    EXPECT_EQ(b.env.BackPixel(12, 12), 0x0033u);
}

TEST(CUIImgButton, TakesCellsAndRowsFromItsImage) {
    ButtonEnv b;
    auto* button = new CUIImgButton(b.parent, R(40, 10, 49, 19), WS_VISIBLE | BS_TOGGLE, 6, 0);
    CBitmapImage image;
    auto bitmap = FilledBitmap(20, 20, 0);
    // The four 10 by 10 cells get 0x100 and 0x200 in the first row, 0x300 and 0x400 in the second.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) bitmap->SetPixel(x, y, 0x100 * (1 + (y / 10) * 2 + x / 10));
    image.SetBitmap(bitmap.get(), 2, 2, false);
    button->SetImage(&image, "12");
    EXPECT_EQ(button->ToggleCount(), 2);
    EXPECT_EQ(button->CellWidth(), 10);
    EXPECT_FALSE(button->GetStyle() & WS_TRANSPARENT);
    b.env.Settle();
    EXPECT_EQ(b.env.BackPixel(42, 12), 0x100u);
    b.Mouse(EV_MOUSEMOVE, 45, 15);
    b.Mouse(EV_LBUTTONDOWN, 45, 15);
    b.Mouse(EV_LBUTTONUP, 45, 15);
    EXPECT_EQ(button->ToggleState(), 1);
    b.env.Idle();
    EXPECT_EQ(b.env.BackPixel(42, 12), 0x400u);  // hot column, second row
    EXPECT_EQ(b.parent->With(BN_CLICK).back().p1, 6);
}

}  // namespace ui_button_test
