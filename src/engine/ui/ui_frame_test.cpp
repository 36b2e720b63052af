#include "engine/ui/ui_frame.h"

#include "engine/graphics/memory_dc.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace ui_frame_test {

using ui_test::FilledBitmap;
using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// 30 x 20: two rows of 10; in each row columns 0-9, 10-19, 20-29 have their own pixel.
std::unique_ptr<CBitmap> FrameBitmap() {
    auto b = FilledBitmap(30, 20, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) b->SetPixel(x, y, 0x10 * (1 + (y / 10) * 3 + x / 10));
    return b;
}

TEST(CUIFrame, DividersAreCutToTheBitmap) {
    DesktopEnv env;
    auto bitmap = FrameBitmap();
    auto* frame = new CUIFrame(env.desktop, R(0, 0, -1, -1), WS_VISIBLE, 1, 0);
    struct Case {
        int l, c, t, m;
        int16_t wl, wc, wt, wm;
    };
    const Case cases[] = {
        {10, 10, 3, 4, 10, 10, 3, 4},
        {40, 10, 10, 5, 30, 0, 10, 0},  // beyond the bitmap: one corner, no centre
        {20, 20, 8, 8, 20, 10, 8, 2},
        {-5, 4, -1, 3, 0, 4, 0, 3},
    };
    for (const Case& c : cases) {
        frame->SetImage(bitmap.get(), 99, 99, 2, c.l, c.c, c.t, c.m);
        EXPECT_EQ(frame->LeftWidth(), c.wl) << c.l;
        EXPECT_EQ(frame->CentreWidth(), c.wc) << c.l;
        EXPECT_EQ(frame->TopHeight(), c.wt) << c.l;
        EXPECT_EQ(frame->CentreHeight(), c.wm) << c.l;
    }
    EXPECT_TRUE(frame->Rect() == R(0, 0, 29, 9));  // grew to the bitmap width and row height
    EXPECT_FALSE(frame->ContainsPoint(TPoint16{5, 5}));  // never hit
}

TEST(CUIFrame, DrawsNinePartsOfItsRowAndAnswersItsEvents) {
    DesktopEnv env;
    auto* back = new NoteWindow(env.desktop, R(0, 0, 199, 99), 0x7FFF);
    auto bitmap = FrameBitmap();
    auto* frame = new CUIFrame(back, R(0, 0, 59, 9), WS_VISIBLE, 1, 0);
    frame->SetImage(bitmap.get(), 99, 99, 2, 10, 10, 0, 10);
    env.Settle();
    EXPECT_EQ(env.BackPixel(5, 5), 0x10u);   // left corner
    EXPECT_EQ(env.BackPixel(30, 5), 0x20u);  // centre tiled
    EXPECT_EQ(env.BackPixel(55, 5), 0x30u);  // right corner
    frame->SetRow(1, 1);
    env.Idle();
    EXPECT_EQ(env.BackPixel(5, 5), 0x40u);
    EXPECT_EQ(env.BackPixel(55, 5), 0x60u);
    // The row is kept without redraw too, and shows at the next drawing.
    frame->SetRow(2, 0);
    EXPECT_EQ(frame->Row(), 0);
    frame->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_EQ(env.BackPixel(5, 5), 0x10u);
    // Dividers wider than the bitmap: one corner column, nothing beyond it (seen through a
    // transparent frame).
    frame->ModifyStyle(WS_TRANSPARENT, 0, 0);
    frame->SetImage(bitmap.get(), 99, 99, 2, 40, 10, 0, 10);
    env.Idle();
    EXPECT_EQ(env.BackPixel(25, 5), 0x30u);
    EXPECT_EQ(env.BackPixel(40, 5), 0x7FFFu);

    UiSendEvent(nullptr, frame, FRAME_HIDE, 0, 0);
    EXPECT_FALSE(frame->GetStyle() & WS_VISIBLE);
    UiSendEvent(nullptr, frame, FRAME_SHOW, 0, 0);
    EXPECT_TRUE(frame->GetStyle() & WS_VISIBLE);
    new NoteWindow(back, R(0, 0, 1, 1));
    UiSendEvent(nullptr, frame, FRAME_TO_TOP, 0, 0);
    EXPECT_EQ(back->FirstChild(), frame);
}

TEST(CUIBkgnd, FillsAndDrawsTwoBorders) {
    DesktopEnv env;
    auto* back = new NoteWindow(env.desktop, R(0, 0, 199, 99), 0x1111);
    auto* bkgnd = new CUIBkgnd(back, R(10, 10, 29, 29), WS_VISIBLE, 1, 0);
    const TColor red{0, 0, 255, 0}, white{255, 255, 255, 0}, black{0, 0, 0, 0}, blue{255, 0, 0, 0};
    bkgnd->SetColors(nullptr, &white, nullptr, nullptr, nullptr);
    EXPECT_TRUE(bkgnd->GetStyle() & WS_TRANSPARENT);  // no fill
    env.Settle();
    EXPECT_EQ(env.BackPixel(10, 10), 0x7FFFu);
    EXPECT_EQ(env.BackPixel(29, 29), 0x7FFFu);  // one colour for both edges
    EXPECT_EQ(env.BackPixel(20, 20), 0x1111u);  // the window beneath shows
    bkgnd->SetColors(&red, &white, &black, &blue, nullptr);
    EXPECT_FALSE(bkgnd->GetStyle() & WS_TRANSPARENT);
    EXPECT_TRUE(bkgnd->HasInnerBorder());
    env.Idle();
    EXPECT_FALSE(bkgnd->GetStyle() & WS_COLORUPDATE);
    EXPECT_EQ(env.BackPixel(10, 10), 0x7FFFu);
    EXPECT_EQ(env.BackPixel(29, 29), 0x0000u);
    EXPECT_EQ(env.BackPixel(11, 11), 0x001Fu);
    EXPECT_EQ(env.BackPixel(28, 28), 0x001Fu);
    EXPECT_EQ(env.BackPixel(20, 20), 0x7C00u);
    // The loader's form leaves the conversion to the style it set itself.
    bkgnd->SetTemplateColors(&blue, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bkgnd->GetStyle() & WS_COLORUPDATE);
}

TEST(CUIDarkFrame, HalvesTheChannelsOf555PixelsOnly) {
    DesktopEnv env;
    auto* back = new NoteWindow(env.desktop, R(0, 0, 199, 99), 0x7FFF);
    auto* dark = new CUIDarkFrame(back, R(10, 10, 19, 19), WS_VISIBLE, 1, 0);
    EXPECT_TRUE(dark->GetStyle() & WS_TRANSPARENT);
    env.Settle();
    EXPECT_EQ(env.BackPixel(15, 15), 0x3DEFu);
    EXPECT_EQ(env.BackPixel(9, 15), 0x7FFFu);
    EXPECT_EQ(env.BackPixel(20, 15), 0x7FFFu);
    // A second drawing starts again from the window beneath, so it never darkens twice.
    dark->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_EQ(env.BackPixel(15, 15), 0x3DEFu);

    CBitmap wide;
    ASSERT_EQ(wide.Create(20, 20, PIXEL_RGB32, nullptr, 1), nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) wide.SetPixel(x, y, 0xFFFFFF);
    CMemoryDC dc(&wide);
    dark->Draw(&dc, dark->Rect());
    EXPECT_EQ(wide.GetPixel(15, 15), 0xFFFFFFu);
}

}  // namespace ui_frame_test
