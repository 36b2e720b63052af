/*
 * Drives a desktop with simulated system-window events and checks what reaches its windows, its
 * dirty list, the back bitmap and the present calls. RecordingWindows log what they receive and
 * fill themselves with a known pixel value, so both routing and painting can be compared exactly.
 * Tests use Settle to start from an empty dirty list and Idle to run the hover, region and render
 * steps. Of two overlapping siblings the one created later lies on top, and rectangles are in
 * desktop coordinates with inclusive edges.
 */
#include "engine/graphics/desktop.h"

#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"

#include <gtest/gtest.h>

using window_test::DesktopEnv;
using window_test::R;
using window_test::RecordingWindow;

TEST(CDesktop, ConstructionTakesTheClientAreaAndBecomesTheEventTarget) {
    DesktopEnv env(320, 200);
    // Edges are inclusive, so a width of 320 ends at 319.
    EXPECT_TRUE(env.desktop->Rect() == R(0, 0, 319, 199));
    EXPECT_EQ(env.desktop->Desktop(), env.desktop);
    EXPECT_TRUE(env.desktop->HasStyle(uint32_t{DS_TRIMDIRTY} | WS_VISIBLE));
    EXPECT_EQ(env.sw->EventTarget(), static_cast<CWindow*>(env.desktop));
    // Both counters start one below zero, so the first frame and the first region get number 0.
    EXPECT_EQ(env.desktop->FrameCount(), 0xFFFFFFFFu);
    EXPECT_EQ(env.desktop->RegionSerial(), 0xFFFFFFFFu);
    EXPECT_TRUE(env.desktop->MousePos().x == -1 && env.desktop->MousePos().y == -1);
}

TEST(CDesktop, InvalidateInsideHiddenWindowAddsNothing) {
    DesktopEnv env;
    // Windows on the stack are declared after env and so die before it. The desktop deletes the
    // children it still has, and must not find these among them.
    CWindow hidden(env.desktop, nullptr, 0);
    hidden.SetRect(R(10, 10, 100, 100), 0, 0);
    auto* child = new RecordingWindow(&hidden, R(20, 20, 30, 30), 1);
    env.Settle();
    // Flag 0 starts the visibility check at the hidden parent. Flag 1 starts at the child, which
    // is visible, and fails one step later.
    child->Invalidate(nullptr, 0);
    child->Invalidate(nullptr, 1);
    EXPECT_EQ(env.desktop->DirtyCount(), 0u);
}

TEST(CDesktop, DirtyRectanglesClipToAncestors) {
    DesktopEnv env;
    CWindow parent(env.desktop, nullptr, WS_VISIBLE);
    parent.SetRect(R(10, 10, 50, 50), 0, 0);
    auto* child = new RecordingWindow(&parent, R(40, 40, 80, 80), 1);
    env.Settle();
    child->Invalidate(nullptr, 1);
    ASSERT_EQ(env.desktop->DirtyCount(), 1u);
    // The child's rectangle is not relative to its parent: (40, 40, 80, 80) cut by (10, 10, 50,
    // 50) leaves the shared corner.
    EXPECT_TRUE(env.desktop->DirtyAt(0) == R(40, 40, 50, 50));
}

TEST(CDesktop, MergeRule) {
    // Each row adds its rectangles to an empty list and expects the list it leaves.
    struct Case {
        const char* what;
        std::vector<TRect16> add;
        std::vector<TRect16> want;
    };
    // In the touching row the box is 20 x 10 = 200, no less than 100 + 100, so the two stay. In
    // the fourth row the third rectangle first joins (0, 0, 9, 9) to give (0, 0, 31, 9), and that
    // overlaps the entry at x = 30, so the restarted scan joins it too.
    const Case cases[] = {
        {"overlapping rectangles end as one", {R(0, 0, 9, 9), R(5, 5, 14, 14)}, {R(0, 0, 14, 14)}},
        {"far-apart small ones stay two", {R(0, 0, 9, 9), R(200, 200, 209, 209)}, {R(0, 0, 9, 9), R(200, 200, 209, 209)}},
        {"touching neighbours whose box costs just the sum stay two", {R(0, 0, 9, 9), R(10, 0, 19, 9)},
         {R(0, 0, 9, 9), R(10, 0, 19, 9)}},
        {"a merge that makes a new overlap merges again",
         {R(0, 0, 9, 9), R(30, 0, 39, 9), R(8, 0, 31, 9)},
         {R(0, 0, 39, 9)}},
        {"a contained rectangle disappears", {R(0, 0, 99, 99), R(10, 10, 20, 20)}, {R(0, 0, 99, 99)}},
    };
    for (const Case& c : cases) {
        DesktopEnv env;
        env.desktop->SetStyle(env.desktop->GetStyle() & ~DS_TRIMDIRTY, 0);
        env.Settle();
        // A null window skips clipping and trimming, which leaves the merge rule alone under test.
        for (const TRect16& r : c.add) env.desktop->AddDirtyRect(r, nullptr, 0);
        EXPECT_EQ(env.Dirty().size(), c.want.size()) << c.what;
        // Bounded by both sizes, so a wrong count is reported without reading past the shorter
        // list.
        for (size_t i = 0; i < c.want.size() && i < env.Dirty().size(); ++i) {
            EXPECT_TRUE(env.Dirty()[i] == c.want[i]) << c.what << " entry " << i;
        }
    }
}

TEST(CDesktop, FiftyFirstDisjointRectangleMergesWithTheLast) {
    DesktopEnv env(1024, 768);
    env.Settle();
    // 50 single pixels on a grid 20 apart: no two of them merge.
    for (int i = 0; i < 50; ++i) {
        const int x = (i % 10) * 20, y = (i / 10) * 20;
        // Even the closest pair has a box of 21 pixels against a sum of 2.
        env.desktop->AddDirtyRect(R(x, y, x, y), nullptr, 0);
    }
    ASSERT_EQ(env.desktop->DirtyCount(), 50u);
    const TRect16 last = env.desktop->DirtyAt(49);
    env.desktop->AddDirtyRect(R(1000, 700, 1000, 700), nullptr, 0);
    EXPECT_EQ(env.desktop->DirtyCount(), 50u);
    const TRect16 merged = env.desktop->DirtyAt(env.desktop->DirtyCount() - 1);
    // The last pixel is (180, 80), so the merged box is (180, 80, 1000, 700). None of the other 49
    // pixels lies in it, and the count returns to 50.
    EXPECT_TRUE(merged == R(last.left, last.top, 1000, 700));
    // The first pixel, (0, 600), finds the list full and stretches the last box to (0, 80, 1000,
    // 700). That box swallows the nine other pixels in the row y = 80, leaving 41 entries, and the
    // later pixels all fall inside it.
    for (int i = 0; i < 200; ++i) {
        env.desktop->AddDirtyRect(R(i * 5, 600 - i, i * 5, 600 - i), nullptr, 0);
        ASSERT_LE(env.desktop->DirtyCount(), 50u);
    }
}

TEST(CDesktop, TrimDirtyCutsOnlyCoveredEdgeBands) {
    DesktopEnv env;
    CWindow below(env.desktop, nullptr, WS_VISIBLE);
    below.SetRect(R(0, 0, 199, 199), 0, 0);
    CWindow above(env.desktop, nullptr, WS_VISIBLE);
    above.SetRect(R(0, 0, 199, 49), 0, 0);  // covers the top band of `below` along its whole width
    env.Settle();

    // The covered top band is cut away (keeping the cover's last row, which trimming never takes).
    const TRect16 a = R(10, 20, 100, 120);
    // Flag 0, so only siblings above the window trim; its own children would not.
    below.Invalidate(&a, 0);
    ASSERT_EQ(env.desktop->DirtyCount(), 1u);
    EXPECT_TRUE(env.desktop->DirtyAt(0) == R(10, 49, 100, 120));

    // In the middle of a cover that spans it only horizontally: no cut, no split.
    env.Settle();
    CWindow middle(env.desktop, nullptr, WS_VISIBLE);
    middle.SetRect(R(0, 80, 199, 90), 0, 0);
    env.Settle();
    // Rows 80 to 90 are covered across the full width, but neither the top edge at 60 nor the
    // bottom edge at 150 lies in that band. Cutting it out would take two rectangles.
    const TRect16 b = R(10, 60, 100, 150);
    below.Invalidate(&b, 0);
    ASSERT_EQ(env.desktop->DirtyCount(), 1u);
    EXPECT_TRUE(env.desktop->DirtyAt(0) == b);

    // Fully covered: nothing is added. A transparent cover trims nothing.
    env.Settle();
    const TRect16 c = R(10, 10, 20, 20);
    // Trimming moves the top to 49 and the bottom to 0, an empty rectangle, which AddDirtyRect
    // discards.
    below.Invalidate(&c, 0);
    EXPECT_EQ(env.desktop->DirtyCount(), 0u);
    // The same rectangle is now kept, since a transparent cover lets the window below show
    // through.
    above.SetStyle(WS_VISIBLE | WS_TRANSPARENT, 0);
    below.Invalidate(&c, 0);
    EXPECT_EQ(env.desktop->DirtyCount(), 1u);
}

TEST(CDesktop, RenderDrawsDirtyAreaAndPresentsIt) {
    DesktopEnv env(200, 100);
    auto* back = new RecordingWindow(env.desktop, R(0, 0, 199, 99), 0x1111);
    auto* front = new RecordingWindow(env.desktop, R(50, 20, 99, 59), 0x2222);
    env.Idle();
    EXPECT_EQ(env.BackPixel(10, 10), 0x1111u);
    EXPECT_EQ(env.BackPixel(60, 30), 0x2222u);
    // Exactly one render has run: the counter went from 0xFFFFFFFF to 0.
    EXPECT_EQ(env.desktop->FrameCount(), 0u);
    ASSERT_FALSE(env.sw->presented.empty());

    env.sw->presented.clear();
    back->draws.clear();
    front->fill = 0x3333;
    front->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_EQ(env.BackPixel(60, 30), 0x3333u);
    ASSERT_EQ(env.sw->presented.size(), 1u);
    EXPECT_TRUE(env.sw->presented[0] == R(50, 20, 99, 59));
    // The back window lies wholly under the front one there: RenderRect starts at the front.
    EXPECT_TRUE(back->draws.empty());
    // No dirty rectangle: no render, no present.
    env.sw->presented.clear();
    env.Idle();
    EXPECT_TRUE(env.sw->presented.empty());
    // The second idle event found an empty list, and Render returns before it counts a frame.
    EXPECT_EQ(env.desktop->FrameCount(), 1u);
}

TEST(CDesktop, RenderRectDescendsIntoAChildCoveringMoreThanHalf) {
    DesktopEnv env(200, 200);
    auto* big = new RecordingWindow(env.desktop, R(0, 0, 199, 199), 1);
    // The child covers 150 x 180 = 27000 of 40000 pixels. As 40000 < 2 * 27000, RenderRect goes
    // into it; as it spans neither axis of big completely, trimming leaves the dirty rectangle
    // whole.
    auto* child = new RecordingWindow(big, R(0, 0, 149, 179), 2);  // 67 % of big, no whole side
    env.Settle();
    big->draws.clear();
    child->draws.clear();
    // Flag 1 lets the child take part in trimming, so the test also shows that it cuts nothing
    // here.
    big->Invalidate(nullptr, 1);
    env.Idle();
    // big is drawn only for the parts beside and below the child; the child for its own area.
    ASSERT_EQ(big->draws.size(), 2u);
    // The other two strips, above and to the left of the child, are empty and cause no draw call.
    EXPECT_TRUE(big->draws[0] == R(150, 0, 199, 179));
    EXPECT_TRUE(big->draws[1] == R(0, 180, 199, 199));
    ASSERT_EQ(child->draws.size(), 1u);
    EXPECT_TRUE(child->draws[0] == R(0, 0, 149, 179));
    EXPECT_EQ(env.BackPixel(10, 10), 2u);
    EXPECT_EQ(env.BackPixel(160, 10), 1u);
    EXPECT_EQ(env.BackPixel(10, 190), 1u);
}

TEST(CDesktop, TransparentWindowIsRedrawnFromItsOpaqueAncestor) {
    DesktopEnv env(100, 100);
    auto* base = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 5);
    auto* glass = new RecordingWindow(base, R(10, 10, 89, 89), 6, WS_VISIBLE | WS_TRANSPARENT);
    env.Settle();
    base->draws.clear();
    glass->draws.clear();
    // The descent ends at glass, which fills the rectangle entirely, but DrawWindowRect climbs
    // back to base so that the pixels under the glass are renewed first.
    glass->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_FALSE(base->draws.empty());
    EXPECT_FALSE(glass->draws.empty());
}

TEST(CDesktop, NoPresentUpdatesTheBackBitmapOnly) {
    DesktopEnv env(100, 100);
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 7);
    env.Settle();
    env.desktop->ModifyStyle(DS_NOPRESENT, 0, 0);
    w->fill = 8;
    w->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_EQ(env.BackPixel(5, 5), 8u);
    EXPECT_TRUE(env.sw->presented.empty());
    env.desktop->ModifyStyle(0, DS_NOPRESENT, 0);
    // The render without a present has already used up the dirty rectangle, so clearing the bit
    // does not bring the present back later.
    env.Idle();
    EXPECT_TRUE(env.sw->presented.empty());  // nothing dirty any more
    w->Invalidate(nullptr, 0);
    env.Idle();
    EXPECT_FALSE(env.sw->presented.empty());
    // NORENDER keeps the rectangles waiting.
    env.desktop->ModifyStyle(DS_NORENDER, 0, 0);
    w->Invalidate(nullptr, 0);
    env.Idle();
    // Unlike DS_NOPRESENT, this stops Render before it takes the list.
    EXPECT_EQ(env.desktop->DirtyCount(), 1u);
}

TEST(CDesktop, PresentRegion) {
    DesktopEnv env(100, 100);
    uint32_t n = 0;
    // An empty tree presents nothing, though the desktop is dirty.
    env.desktop->Invalidate(nullptr, 0);
    env.Idle();
    const TRect16* region = env.sw->PresentRegion(&n);
    ASSERT_EQ(n, 1u);
    // A region of nothing is reported as one empty rectangle. It has to differ from the null
    // further down, which stands for no restriction at all.
    EXPECT_TRUE(region[0] == kEmptyRect16);
    EXPECT_TRUE(env.sw->presented.empty());
    EXPECT_EQ(env.desktop->RegionSerial(), 0u);

    // A window covering exactly the engine area: no region, everything presented.
    auto* whole = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    env.Idle();
    EXPECT_EQ(env.sw->PresentRegion(&n), nullptr);
    EXPECT_FALSE(env.sw->presented.empty());

    // A smaller window: only its area is presented.
    delete whole;
    auto* part = new RecordingWindow(env.desktop, R(10, 10, 29, 29), 1);
    env.Settle();
    // The whole desktop is dirty here, so what limits the present to the small window is the
    // region and not the dirty list.
    env.desktop->Invalidate(nullptr, 0);
    env.Idle();
    ASSERT_EQ(env.sw->presented.size(), 1u);
    EXPECT_TRUE(env.sw->presented[0] == R(10, 10, 29, 29));

    // An EXTDRAWN window inside it is cut out of the region.
    new RecordingWindow(part, R(10, 10, 19, 29), 2, WS_VISIBLE | WS_EXTDRAWN);
    env.Settle();
    env.desktop->Invalidate(nullptr, 0);
    env.Idle();
    ASSERT_EQ(env.sw->presented.size(), 1u);
    // The region starts as columns 10 to 29 of part. Its child is visited afterwards and takes out
    // columns 10 to 19.
    EXPECT_TRUE(env.sw->presented[0] == R(20, 10, 29, 29));
}

TEST(CDesktop, DoubleClickAfterHoverChangeIsAPress) {
    DesktopEnv env;
    auto* a = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    auto* b = new RecordingWindow(env.desktop, R(100, 0, 199, 99), 1);
    env.Mouse(EV_LBUTTONDOWN, 10, 10);
    env.Mouse(EV_LBUTTONUP, 10, 10);
    env.Mouse(EV_LBUTTONDBL, 10, 10);  // a real double click on a
    // Leaving a clears the pressed marks, so both double clicks on b are turned into plain
    // presses.
    env.Mouse(EV_MOUSEMOVE, 150, 10);
    env.Mouse(EV_LBUTTONDBL, 150, 10);  // b never saw the first press
    env.Mouse(EV_RBUTTONDBL, 150, 10);
    EXPECT_EQ(a->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_LBUTTONDOWN, EV_LBUTTONUP, EV_LBUTTONDBL, MN_LEAVE}));
    EXPECT_EQ(b->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_MOUSEMOVE, EV_LBUTTONDOWN, EV_RBUTTONDOWN}));
    EXPECT_EQ(env.desktop->GetHover(), b);
}

TEST(CDesktop, CaptureTakesTheMouse) {
    DesktopEnv env;
    auto* a = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    auto* b = new RecordingWindow(env.desktop, R(100, 0, 199, 99), 1);
    env.Mouse(EV_MOUSEMOVE, 10, 10);
    env.desktop->SetCapture(a);
    EXPECT_EQ(env.ws.captured, env.sw);
    // The pointer is over b, but under a capture any window other than the capture window counts
    // as no hover: a gets MN_LEAVE and then still the move itself.
    env.Mouse(EV_MOUSEMOVE, 150, 10);
    env.Mouse(EV_LBUTTONUP, 150, 10);
    EXPECT_TRUE(b->mouse.empty());
    EXPECT_EQ(a->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_MOUSEMOVE, MN_LEAVE, EV_MOUSEMOVE, EV_LBUTTONUP}));
    a->mouse.clear();
    env.desktop->SetCapture(nullptr);
    // No MN_LEAVE comes with it, because the hover was already empty when the capture ended.
    EXPECT_EQ(a->MouseCodes(), std::vector<uint32_t>{MN_CAPTURELOST});
    EXPECT_EQ(env.ws.captured, nullptr);
    // Deleting the capture window releases the capture.
    env.desktop->SetCapture(b);
    delete b;
    EXPECT_EQ(env.desktop->GetCapture(), nullptr);
    EXPECT_EQ(env.ws.captured, nullptr);
}

TEST(CDesktop, ReleasingTheCaptureKeepsTheHoverAndTheDoubleClick) {
    DesktopEnv env;
    auto* a = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    env.Mouse(EV_MOUSEMOVE, 10, 10);
    env.Mouse(EV_LBUTTONDOWN, 10, 10);
    // The capture window is already the hover window, so SetCapture sends no MN_LEAVE and the
    // pressed mark survives.
    env.desktop->SetCapture(a);  // a button takes the mouse while pressed
    env.Mouse(EV_LBUTTONUP, 10, 10);
    env.desktop->SetCapture(nullptr);
    EXPECT_EQ(env.desktop->GetHover(), a);
    // Had the release cleared the hover, a would see a new MN_ENTER and EV_LBUTTONDOWN in place of
    // the double click.
    env.Mouse(EV_LBUTTONDBL, 10, 10);
    EXPECT_EQ(a->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_MOUSEMOVE, EV_LBUTTONDOWN, EV_LBUTTONUP,
                                                       MN_CAPTURELOST, EV_LBUTTONDBL}));
}

TEST(CDesktop, HoverFollowsTreeChangesAndThePointerLeaving) {
    DesktopEnv env;
    auto* a = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    env.Mouse(EV_MOUSEMOVE, 10, 10);
    EXPECT_EQ(env.desktop->GetHover(), a);
    auto* cover = new RecordingWindow(env.desktop, R(0, 0, 50, 50), 1);
    // The pointer has not moved. The new window on top marks the hover dirty, and the idle event
    // looks again at the old position.
    env.Idle();
    EXPECT_EQ(env.desktop->GetHover(), cover);
    EXPECT_EQ(a->mouse.back().code, MN_LEAVE);
    // This event forces the update itself, so no idle event is needed before the checks.
    env.sw->SendEvent(EV_MOUSELEFT, 0, 0, nullptr);
    EXPECT_EQ(env.desktop->GetHover(), nullptr);
    EXPECT_EQ(cover->mouse.back().code, MN_LEAVE);
}

TEST(CDesktop, FocusNotificationsAndSystemFocus) {
    DesktopEnv env;
    auto* a = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 1);
    auto* b = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 1);
    env.desktop->SetFocus(a);
    env.desktop->SetFocus(b);
    EXPECT_EQ(a->keys, (std::vector<uint32_t>{EV_FOCUSGAINED, EV_FOCUSLOST}));
    EXPECT_EQ(b->keys, std::vector<uint32_t>{EV_FOCUSGAINED});
    // The system window loses and regains the keyboard: the same window gets the focus back.
    env.sw->SendEvent(EV_KBFOCUSLOST, 0, 0, nullptr);
    EXPECT_EQ(env.desktop->GetFocus(), nullptr);
    // The second loss finds no focus and must leave the remembered window alone, or the gain below
    // would have nothing to restore.
    env.sw->SendEvent(EV_KBFOCUSLOST, 0, 0, nullptr);
    env.sw->SendEvent(EV_KBFOCUSGAINED, 0, 0, nullptr);
    EXPECT_EQ(env.desktop->GetFocus(), b);
    EXPECT_EQ(b->keys, (std::vector<uint32_t>{EV_FOCUSGAINED, EV_FOCUSLOST, EV_FOCUSGAINED}));
    // The 0 comes from SetFocus, the two 1s from the system window losing and regaining the
    // keyboard.
    EXPECT_EQ(b->keyHighs, (std::vector<uint32_t>{0, 1, 1}));
}

TEST(CDesktop, KeysAndWheelGoToTheFocusUnderTheModalRule) {
    DesktopEnv env;
    auto* dialog = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    auto* button = new RecordingWindow(dialog, R(10, 10, 20, 20), 1);
    auto* deep = new RecordingWindow(button, R(10, 10, 15, 15), 1);
    auto* other = new RecordingWindow(env.desktop, R(200, 0, 299, 99), 1);
    env.desktop->SetModal(dialog);
    struct Case {
        CWindow* focus;
        bool reaches;
    };
    // deep is a grandchild of the dialog: the rule looks only at the focus window and its direct
    // parent.
    const Case cases[] = {{dialog, true}, {button, true}, {deep, false}, {other, false}};
    for (const Case& c : cases) {
        // SetFocus itself ignores the modal window, so even other becomes the focus; only delivery
        // to it is held back.
        env.desktop->SetFocus(c.focus);
        auto* rw = static_cast<RecordingWindow*>(c.focus);
        // Drops the EV_FOCUSGAINED that SetFocus has just caused, so the counts below cover the
        // key and the wheel alone.
        rw->keys.clear();
        rw->events.clear();
        env.sw->SendEvent(EV_KEYDOWN, 65 << 16 | 'A', EV_MOD_SHIFT, nullptr);
        env.sw->SendEvent(EV_WHEEL, 0, -1, nullptr);
        EXPECT_EQ(rw->keys.size(), c.reaches ? 1u : 0u);
        EXPECT_EQ(rw->events.size(), c.reaches ? 1u : 0u);
    }
    // The modal window takes every mouse event, wherever the pointer is.
    env.Mouse(EV_LBUTTONDOWN, 250, 50);
    EXPECT_TRUE(other->mouse.empty());
    EXPECT_EQ(dialog->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_LBUTTONDOWN}));
    env.desktop->SetModal(nullptr);
    // The same window that was refused above gets its keys once no modal window is set.
    env.desktop->SetFocus(deep);
    deep->keys.clear();
    env.sw->SendEvent(EV_KEYDOWN, 65 << 16 | 'A', 0, nullptr);
    EXPECT_EQ(deep->keys.size(), 1u);
}

TEST(CDesktop, DeletingTheFocusWindowPostsAndLeavesNoFocus) {
    DesktopEnv env;
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 1);
    env.desktop->SetFocus(w);
    const uint32_t before = env.queue.Count();
    delete w;
    EXPECT_EQ(env.desktop->GetFocus(), nullptr);
    // After SetFocus the previous focus names the same window, so both pointers have to be
    // cleared.
    EXPECT_EQ(env.desktop->GetPreviousFocus(), nullptr);
    ASSERT_EQ(env.queue.Count(), before + 1);
    uint32_t seen = 0;
    static uint32_t* s_Seen = nullptr;
    // The filter lambda captures nothing, so it reaches the local counter through this static
    // pointer.
    s_Seen = &seen;
    env.queue.AddFilter(
        [](TEvent* e, intptr_t*) {
            // Equal target and source identify the event as one the desktop posted to itself.
            if (e->code == EV_FOCUSDELETED && e->target == e->source) ++*s_Seen;
            return 1;
        },
        0);
    env.queue.DispatchDue(env.ws.now, 100);
    EXPECT_EQ(seen, 1u);
}

TEST(CDesktop, ResizeWithSameSizeRedrawsNothingNew) {
    DesktopEnv env(100, 100);
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    env.Settle();
    w->events.clear();
    // Size and scroll offset are unchanged, so HandleResize adds no rectangle and sends its
    // children nothing.
    env.sw->SendEvent(EV_MOVED, 0, 0, nullptr);
    EXPECT_EQ(env.desktop->DirtyCount(), 0u);
    EXPECT_TRUE(env.sw->presented.empty());
    EXPECT_TRUE(w->events.empty());
    // A real resize: the desktop takes the new size, tells its top windows and redraws it all.
    env.sw->SetRect(R(0, 0, 149, 79), 1);
    EXPECT_TRUE(env.desktop->Rect() == R(0, 0, 149, 79));
    EXPECT_EQ(w->events, std::vector<uint32_t>{EV_DESKTOPRESIZED});
    EXPECT_EQ(env.sw->BackBitmap()->Width(), 150);
    // With FIXEDSIZE the desktop keeps its size.
    env.desktop->ModifyStyle(DS_FIXEDSIZE, 0, 0);
    env.sw->SetRect(R(0, 0, 99, 99), 1);
    EXPECT_TRUE(env.desktop->Rect() == R(0, 0, 149, 79));
}

TEST(CDesktop, ScrollMovesTheViewAndItsRegion) {
    // A fixed-size desktop larger than its system window, seen through a scroll offset.
    DesktopEnv env(100, 100);
    // Without this bit a size event would shrink the desktop to its system window and reset the
    // scroll offset.
    env.desktop->ModifyStyle(DS_FIXEDSIZE, 0, 0);
    env.desktop->SetRect(R(0, 0, 199, 199), 0, 0);
    new RecordingWindow(env.desktop, R(0, 0, 199, 199), 1);
    new RecordingWindow(env.desktop, R(150, 150, 159, 159), 9);
    env.Settle();
    env.sw->SendEvent(EV_SCROLL, 100, 100, nullptr);
    EXPECT_TRUE(env.desktop->Scroll().x == 100 && env.desktop->Scroll().y == 100);
    // Back bitmap position (50, 50) plus the offset of 100 is (150, 150), the corner of the small
    // window; (40, 40) maps to (140, 140), just outside it.
    EXPECT_EQ(env.BackPixel(50, 50), 9u);  // desktop (150, 150)
    EXPECT_EQ(env.BackPixel(40, 40), 1u);
    // The mouse point is moved by the scroll offset.
    env.Mouse(EV_MOUSEMOVE, 55, 55);
    EXPECT_TRUE(env.desktop->MousePos().x == 155 && env.desktop->MousePos().y == 155);
}

TEST(CDesktop, PaintRedrawsOnlyWhenTheSystemWindowAsks) {
    DesktopEnv env(100, 100);
    new RecordingWindow(env.desktop, R(0, 0, 99, 99), 1);
    env.Settle();
    env.sw->SendEvent(EV_PAINT, 0, (99 << 16) | 99, nullptr);
    // The back bitmap has pixels and the option is 0, so the desktop leaves the paint event alone.
    EXPECT_TRUE(env.sw->presented.empty());
    env.sw->paintsThroughDesktop = 1;
    // Paint events pack x into the high half and y into the low half: p1 holds left and top, p2
    // right and bottom.
    env.sw->SendEvent(EV_PAINT, 10 << 16 | 10, (19 << 16) | 19, nullptr);
    ASSERT_EQ(env.sw->presented.size(), 1u);
    EXPECT_TRUE(env.sw->presented[0] == R(10, 10, 19, 19));
}

TEST(CDesktop, PaletteChangeMarksColourAwareWindows) {
    DesktopEnv env(100, 100);
    CWindow aware(env.desktop, nullptr, WS_VISIBLE | WS_COLORAWARE);
    CWindow* inner = new CWindow(&aware, nullptr, WS_VISIBLE | WS_COLORAWARE);
    CWindow plain(env.desktop, nullptr, WS_VISIBLE);
    env.Settle();
    // Sets the style words without WS_COLORUPDATE, so the bit found later can only come from the
    // palette event.
    aware.SetStyle(WS_VISIBLE | WS_COLORAWARE, 0);
    inner->SetStyle(WS_VISIBLE | WS_COLORAWARE, 0);
    env.sw->SendEvent(EV_PALETTECHANGED, 0, 0, nullptr);
    EXPECT_TRUE(aware.HasStyle(WS_COLORUPDATE));
    EXPECT_TRUE(inner->HasStyle(WS_COLORUPDATE));
    EXPECT_FALSE(plain.HasStyle(WS_COLORUPDATE));
    // The event adds the whole desktop as one rectangle and leaves the drawing to the next idle
    // event.
    EXPECT_EQ(env.desktop->DirtyCount(), 1u);
}

TEST(CDesktop, DeletesItselfWithItsSystemWindow) {
    DesktopEnv env;
    new RecordingWindow(env.desktop, R(0, 0, 9, 9), 1);
    // Gives the deletion more to do: the focus window dies with the tree, which posts an event to
    // a desktop that is itself being destroyed.
    env.desktop->SetFocus(env.desktop->FirstChild());
    delete env.sw;  // sends EV_DELETING; the desktop and its tree go (AddressSanitizer checks)
    EXPECT_EQ(env.ws.FirstWindow(), nullptr);
    // Runs the queue past the deletion. An event still addressed to the dead desktop would be
    // delivered to freed memory here.
    env.queue.DispatchDue(env.ws.now + 1000, 100);
}
