/*
 * Exercises CZRViewWindow against a small desktop held in memory, judging it by the pixels in the
 * system window's back bitmap, the paint counters and the view's dirty state. The fixture builds a
 * new desktop, view and window for each test and resets the shared window state around it. Keys go
 * straight into OnKey, with the modifier keys and the clock read from globals that the tests set.
 * The last test records the hooks' calls in a list, so that their order counts too.
 */
#include "view/view_window.h"

#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_system.h"
#include "view/map_view.h"
#include "view/view_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The window takes its modifier and clock sources as plain function pointers, which cannot carry a
// test's state, so the values live here. SetUp resets the modifiers but not the clock: the tests
// depend on differences in time alone.
TZRModifiers g_Mods;
uint32_t g_Now = 1000;
TZRModifiers Mods() { return g_Mods; }
uint32_t Clock() { return g_Now; }

// A desktop of 160 x 120 in memory, a view window over its lower part.
struct WindowFixture : ::testing::Test {
    CEventQueue queue{64, 10};
    CWindowSystem system{&queue};
    CSystemWindow* sys = nullptr;
    CDesktop* desktop = nullptr;
    std::unique_ptr<CZRView> view;
    CZRViewWindow* window = nullptr;

    void SetUp() override {
        sys = new CSystemWindow(&system);
        sys->SetRect(TRect16{0, 0, 159, 119}, 1);
        ASSERT_EQ(sys->SetBitmapType(PIXEL_555), nullptr);
        desktop = new CDesktop(sys);
        TZBinDef bins;
        bins.Insert(0, 1);
        view = std::make_unique<CZRView>(TRect{0, 0, 127, 95}, &bins);
        // Both ends of a rectangle count, so 16..143 by 20..115 is 128 x 96 pixels, the size of
        // the view's own 0..127 by 0..95.
        window = new CZRViewWindow(desktop, view.get(), TRect16{16, 20, 143, 115});
        ResetViewWindowState();
        g_Mods = TZRModifiers{};
        CZRViewWindow::SetModifierSource(Mods);
        CZRViewWindow::SetClockSource(Clock);
    }
    void TearDown() override {
        CZRViewWindow::SetModifierSource(nullptr);
        CZRViewWindow::SetClockSource(nullptr);
        // The window goes before the view, to which it holds a bare pointer.
        delete window;
        view.reset();
        ResetViewWindowState();
    }
    uint16_t ScreenAt(int x, int y) { return static_cast<uint16_t>(sys->BackBitmap()->GetPixel(x, y)); }
    void Key(uint32_t code, uint32_t vk) { window->OnKey(code, vk, 0); }
};

TEST_F(WindowFixture, APaintDrawsWhatIsDirtyOnceAndPresentsOneRectangle) {
    // Nothing has been marked yet: a new view in a new window starts wholly dirty.
    EXPECT_TRUE(window->OnPaint());
    EXPECT_TRUE(window->LastPaintWasDirect());
    EXPECT_EQ(window->FramesDrawn(), 1);
    // The whole view landed in the window's place on the desktop's picture.
    EXPECT_EQ(ScreenAt(16, 20), CZRView::kFlatColour);
    EXPECT_EQ(ScreenAt(143, 115), CZRView::kFlatColour);
    EXPECT_NE(ScreenAt(15, 20), CZRView::kFlatColour);
    EXPECT_EQ(window->LastPresented(), (TRect{16, 20, 143, 115}));
    // Nothing dirty: nothing drawn, only the paint counted.
    EXPECT_FALSE(window->OnPaint());
    EXPECT_EQ(window->FramesDrawn(), 1);
    EXPECT_EQ(window->Paints(), 2);
    // Two small damages: both drawn, their union presented.
    // (The window moved the view to its own rectangle: view and desktop points coincide.)
    const TRect vr = view->GetVisibleRect();
    ASSERT_EQ(vr, (TRect{16, 20, 143, 115}));
    // Cells are 16 x 16 from (16, 20). The first mark, up to (26, 30), dirties the cell (16,
    // 20)-(31, 35); the second, (116, 90)-(126, 100), dirties (112, 84)-(127, 115). Their union is
    // the rectangle expected below.
    view->MarkRect(TRect{vr.left, vr.top, vr.left + 10, vr.top + 10});
    view->MarkRect(TRect{vr.left + 100, vr.top + 70, vr.left + 110, vr.top + 80});
    EXPECT_TRUE(window->OnPaint());
    EXPECT_EQ(window->LastPresented(), (TRect{16, 20, 127, 115}));
}

TEST_F(WindowFixture, HeldDrawingLetsTheCellsWaitForTheFirstPaintAfterIt) {
    desktop->SetStyle(desktop->GetStyle() | DS_NORENDER, 0);
    // Deferring also answers true, so the result cannot tell it from drawing; the dirty cells and
    // the untouched pixel do.
    EXPECT_TRUE(window->OnPaint());
    EXPECT_TRUE(view->IsDirty());
    EXPECT_NE(ScreenAt(16, 20), CZRView::kFlatColour);
    desktop->SetStyle(desktop->GetStyle() & ~DS_NORENDER, 0);
    EXPECT_TRUE(window->OnPaint());
    EXPECT_FALSE(view->IsDirty());
    EXPECT_EQ(ScreenAt(16, 20), CZRView::kFlatColour);
    EXPECT_EQ(ScreenAt(143, 115), CZRView::kFlatColour);
}

TEST_F(WindowFixture, ACoveredWindowIsRepaintedThroughTheDesktop) {
    window->OnPaint();
    // A dialog over part of the view.
    const TRect16 dialogRect{40, 40, 80, 80};
    auto* dialog = new CWindow(desktop, &dialogRect, WS_VISIBLE);
    view->RedrawAll();
    EXPECT_TRUE(window->OnPaint());
    // The view's cells are no longer dirty although the window drew nothing directly: their
    // rectangles now wait in the desktop's own dirty list, which the last check counts.
    EXPECT_FALSE(window->LastPaintWasDirect());
    EXPECT_FALSE(view->IsDirty());
    EXPECT_GT(desktop->DirtyCount(), 0u);
    delete dialog;
}

TEST_F(WindowFixture, TheHealthBarKeyCyclesTogglesAndShowsWhileHeld) {
    // With Ctrl: 0 -> 2, then round 1 -> 3 -> 2 -> 1.
    g_Mods.ctrl = true;
    // Starting from off, the presses go 0 -> 2 -> 1 -> 3 -> 2. The clock stands still in the loop,
    // so each release comes 0 ms after its press and counts as a tap.
    const int32_t expected[] = {2, 1, 3, 2};
    for (int32_t mode : expected) {
        Key(EV_KEYDOWN, kVkHealthBars);
        EXPECT_EQ(GetHealthBarMode(), mode);
        Key(EV_KEYUP, kVkHealthBars);
        EXPECT_EQ(GetHealthBarMode(), mode);  // released at once: stays
    }
    g_Mods.ctrl = false;
    // A tap switches off, another back to the remembered mode.
    Key(EV_KEYDOWN, kVkHealthBars);
    Key(EV_KEYUP, kVkHealthBars);
    EXPECT_EQ(GetHealthBarMode(), 0);
    // The loop above ended in mode 2, so that is what the second tap brings back, not the initial
    // remembered 1.
    Key(EV_KEYDOWN, kVkHealthBars);
    EXPECT_EQ(GetHealthBarMode(), 2);
    Key(EV_KEYDOWN, kVkHealthBars);  // a repeat while held changes nothing
    EXPECT_EQ(GetHealthBarMode(), 2);
    Key(EV_KEYUP, kVkHealthBars);
    EXPECT_EQ(GetHealthBarMode(), 2);
    // Switched off, then held longer than half a second: shown only while held.
    Key(EV_KEYDOWN, kVkHealthBars);
    Key(EV_KEYUP, kVkHealthBars);
    Key(EV_KEYDOWN, kVkHealthBars);
    EXPECT_EQ(GetHealthBarMode(), 2);
    // One past kHealthBarHoldMs: the hold has to be longer than 500 ms for the release to switch
    // the bars off again.
    g_Now += 501;
    Key(EV_KEYUP, kVkHealthBars);
    EXPECT_EQ(GetHealthBarMode(), 0);
}

TEST_F(WindowFixture, PrintScreenNamesCountUpAndKeepEarlierPictures) {
    CScratchFolder folder;
    ASSERT_TRUE(folder.WriteFile("screen01.bmp", "an earlier run's"));
    window->OnPaint();
    // The counter starts at 0: the first release takes 00 and moves it to 1, the second finds 01
    // taken and uses 02, the third uses 03 and leaves the counter at 4.
    for (int i = 0; i < 3; ++i) Key(EV_KEYUP, kVkPrintScreen);
    EXPECT_EQ(folder.ReadFile("screen00.bmp").substr(0, 2), "BM");
    EXPECT_EQ(folder.ReadFile("screen01.bmp"), "an earlier run's");
    EXPECT_EQ(folder.ReadFile("screen02.bmp").substr(0, 2), "BM");
    EXPECT_EQ(folder.ReadFile("screen03.bmp").substr(0, 2), "BM");
    EXPECT_EQ(folder.ReadFile("screen00.bmp").size(), folder.ReadFile("screen02.bmp").size());
    EXPECT_EQ(ViewWindowState().screenshotCounter, 4);
}

TEST_F(WindowFixture, DevelopersAidsBlackFrameWholeViewEveryPaintAndOutlines) {
    window->OnPaint();
    // One black frame, drawn through the desktop at once.
    window->RequestBlackFrame();
    EXPECT_FALSE(ViewWindowState().fillBlack);
    EXPECT_EQ(ScreenAt(16, 20), 0u);
    EXPECT_EQ(ScreenAt(143, 115), 0u);
    // The whole view at every paint, until switched off.
    EXPECT_FALSE(window->OnPaint());
    EXPECT_TRUE(CZRViewWindow::ToggleRedrawEveryFrame());
    EXPECT_TRUE(window->OnPaint());
    EXPECT_EQ(ScreenAt(16, 20), CZRView::kFlatColour);
    EXPECT_TRUE(window->OnPaint());
    EXPECT_FALSE(CZRViewWindow::ToggleRedrawEveryFrame());
    EXPECT_FALSE(window->OnPaint());
    // The painted rectangle outlined: cells from the view's corner (16, 20), so the damage at
    // (40..50, 40..50) paints (32, 36)-(63, 51).
    EXPECT_TRUE(CZRViewWindow::ToggleDirtyOutlines());
    view->MarkRect(TRect{40, 40, 50, 50});
    EXPECT_TRUE(window->OnPaint());
    EXPECT_EQ(ScreenAt(32, 36), 0x7FFFu);
    EXPECT_EQ(ScreenAt(63, 51), 0x7FFFu);
    EXPECT_EQ(ScreenAt(40, 44), CZRView::kFlatColour);
    EXPECT_FALSE(CZRViewWindow::ToggleDirtyOutlines());
}

// The calls in the order they came. Comparing the whole list with the expected one catches a wrong
// order, a missing call and an extra one together.
std::vector<std::string> g_Handed;
void ZoomKey(uint32_t code, uint32_t key, uint32_t) { g_Handed.push_back("zoom " + std::to_string(code) + " " + std::to_string(key)); }
void InputKey(uint32_t code, uint32_t key, uint32_t) { g_Handed.push_back("input " + std::to_string(code) + " " + std::to_string(key)); }
void Chat(bool ctrl) { g_Handed.push_back(ctrl ? "chat ctrl" : "chat"); }

TEST_F(WindowFixture, EnterOpensTheChatAndEveryKeyGoesToTheZoomMapThenTheController) {
    g_Handed.clear();
    TZRViewInputHooks hooks;
    hooks.onKey = InputKey;
    hooks.zoomMapKey = ZoomKey;
    hooks.openChat = Chat;
    SetViewInputHooks(hooks);
    const std::string down = std::to_string(EV_KEYDOWN) + " 13";
    struct Case {
        TZRModifiers mods;
        bool chatSwitch;
        const char* chat;  // null: no chat
    };
    const Case cases[] = {
        {{false, false, false}, true, "chat"},
        {{true, false, false}, true, "chat ctrl"},
        {{false, true, false}, true, nullptr},   // Shift
        {{false, false, true}, true, nullptr},   // Alt
        {{false, false, false}, false, nullptr},  // the "Console" switch off
    };
    for (const Case& c : cases) {
        g_Handed.clear();
        g_Mods = c.mods;
        SetViewChatKey(c.chatSwitch);
        Key(EV_KEYDOWN, kVkReturn);
        std::vector<std::string> want;
        if (c.chat) want.push_back(c.chat);
        want.push_back("zoom " + down);
        want.push_back("input " + down);
        EXPECT_EQ(g_Handed, want);
    }
    // The switch belongs to the program, not to the window, and the last case left it off.
    SetViewChatKey(true);
    // Keys the window handles itself are handed on too.
    g_Handed.clear();
    g_Mods = TZRModifiers{};
    Key(EV_KEYDOWN, kVkHealthBars);
    EXPECT_EQ(g_Handed.size(), 2u);
    // The hooks outlive the window, so empty ones are put back for whatever runs next.
    SetViewInputHooks(TZRViewInputHooks{});
}

}  // namespace
