#include "app/game_desktop.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_drag.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBackground = 0x0421;  // the backdrop window's pixel
constexpr uint32_t kPicture = 0x7C00;

struct DragDesktop {
    DragDesktop() {
        sw = new window_test::RecordingSystemWindow(&ws);
        sw->SetRect(TRect16{0, 0, 199, 149}, 1);
        sw->SetBitmapType(PIXEL_555);
        desktop = new CZRGameDesktop(sw);
        new window_test::RecordingWindow(desktop, TRect16{0, 0, 199, 149}, kBackground);
        InitDragDrop(&queue);
        picture.Create(10, 8, PIXEL_555, nullptr, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) picture.SetPixel(x, y, kPicture);
        image.bitmap = &picture;
        image.hotSpot = TPoint16{5, 4};
        sw->Idle();
    }
    ~DragDesktop() {
        DoneDragDrop();
        ws.DestroySystemWindow(sw);  // the desktop and its windows go with it
    }
    void Move(int16_t x, int16_t y) {
        sw->SendEvent(EV_MOUSEMOVE, static_cast<intptr_t>(uint32_t{static_cast<uint16_t>(x)} | uint32_t{static_cast<uint16_t>(y)} << 16),
                      0, nullptr);
        sw->presented.clear();
        sw->Idle();
    }
    // How many pixels of the back bitmap show the picture.
    int PicturePixels() {
        int n = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) n += sw->BackBitmap()->GetPixel(x, y) == kPicture;
        return n;
    }

    CEventQueue queue{256, 10};
    window_test::ClockWindowSystem ws{&queue};
    window_test::RecordingSystemWindow* sw = nullptr;
    CZRGameDesktop* desktop = nullptr;
    CBitmap picture;
    TDragImage image;
};

bool Covers(const std::vector<TRect16>& rects, int x, int y) {
    for (const TRect16& r : rects)
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return true;
    return false;
}

TEST(GameDesktop, ADraggedPictureFollowsTheMouseAndLeavesNoTrace) {
    DragDesktop d;
    d.Move(40, 40);
    EXPECT_EQ(d.PicturePixels(), 0);  // no drag, no picture
    auto* drag = new CDDObject;
    drag->image = &d.image;
    ASSERT_EQ(GetDragManager()->BeginDrag(drag, 1), 1);

    d.Move(50, 60);
    EXPECT_EQ(d.desktop->DragDrawPosition().x, 50);
    EXPECT_EQ(d.PicturePixels(), 80);
    EXPECT_EQ(d.sw->BackBitmap()->GetPixel(45, 56), kPicture);  // top-left = mouse - hot spot
    EXPECT_EQ(d.sw->BackBitmap()->GetPixel(54, 63), kPicture);

    d.Move(120, 100);
    // The old place was redrawn and presented; only the new place shows the picture.
    EXPECT_TRUE(Covers(d.sw->presented, 45, 56) && Covers(d.sw->presented, 54, 63));
    EXPECT_TRUE(Covers(d.sw->presented, 115, 96));
    EXPECT_EQ(d.sw->BackBitmap()->GetPixel(45, 56), kBackground);
    EXPECT_EQ(d.sw->BackBitmap()->GetPixel(115, 96), kPicture);
    EXPECT_EQ(d.PicturePixels(), 80);

    // Partly off the desktop: what shows is clipped.
    d.Move(196, 146);
    EXPECT_EQ(d.PicturePixels(), 9 * 8);

    // A changed picture is redrawn where it stands.
    for (int x = 0; x < 10; ++x) d.picture.SetPixel(x, 7, kBackground);
    d.desktop->InvalidateDragPicture(&d.image);
    d.sw->Idle();
    EXPECT_EQ(d.PicturePixels(), 9 * 7);

    // The drag ends at the release: its last place is cleaned up too.
    d.sw->SendEvent(EV_LBUTTONUP, static_cast<intptr_t>(196u | 146u << 16), 0, nullptr);
    EXPECT_EQ(GetDragManager()->Drag(), nullptr);
    d.Move(100, 100);
    EXPECT_EQ(d.PicturePixels(), 0);
}

}  // namespace
