/*
 * Checks how CWindow keeps its rectangle, style, child order and visible area, and how it paints
 * and exchanges events. Each test builds its own DesktopEnv first, so the desktop and queue
 * outlive the windows declared after it. Windows made with new are left to their parent unless the
 * test deletes them. Many tests call Settle between setup and the step under test, so that the
 * dirty rectangles and flags read afterwards come from that step alone. Rectangles are in desktop
 * coordinates and include their right and bottom edges.
 */
#include "engine/graphics/window.h"

#include "engine/graphics/event_codes.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/window_test_support.h"

#include <gtest/gtest.h>

using window_test::DesktopEnv;
using window_test::R;
using window_test::RecordingWindow;

// The desktop reports its own class name and must still pass the cast to CWindow, because it
// serves as the parent window throughout these tests.
TEST(CWindow, ClassIdentity) {
    DesktopEnv env;
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    EXPECT_STREQ(w.GetClassName(), "CWindow");
    EXPECT_EQ(ZrCast<CWindow>(&w), &w);
    EXPECT_STREQ(env.desktop->GetClassName(), "CDesktop");
    EXPECT_EQ(ZrCast<CWindow>(env.desktop), env.desktop);
}

// A window starts with the empty rectangle, which must not contain even its own corner (0, 0).
// Creating it therefore leaves nothing to repaint, and a point query falls through to the desktop.
TEST(CWindow, WithoutRectangleHitsAndDirtiesNothing) {
    DesktopEnv env;
    env.Settle();
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    EXPECT_TRUE(w.Rect() == kEmptyRect16);
    EXPECT_FALSE(w.ContainsPoint(TPoint16{1, 1}));
    EXPECT_FALSE(w.ContainsPoint(TPoint16{0, 0}));
    EXPECT_EQ(env.desktop->DirtyCount(), 0u);
    EXPECT_EQ(env.desktop->WindowFromPoint(TPoint16{1, 1}), env.desktop);
}

// The head of the child list is the top of the z-order, so the window made last is the first
// child. WS_COLORUPDATE is not passed in; the window has to add it itself when it is given
// WS_COLORAWARE.
TEST(CWindow, NewWindowIsTopmostAndColourAwareGetsUpdate) {
    DesktopEnv env;
    CWindow* a = new CWindow(env.desktop, nullptr, WS_VISIBLE);
    CWindow* b = new CWindow(env.desktop, nullptr, WS_VISIBLE | WS_COLORAWARE);
    EXPECT_EQ(env.desktop->FirstChild(), b);
    EXPECT_EQ(env.desktop->LastChild(), a);
    EXPECT_EQ(b->Next(), a);
    EXPECT_EQ(a->Prev(), b);
    EXPECT_TRUE(b->HasStyle(WS_COLORAWARE | WS_COLORUPDATE));
    EXPECT_EQ(b->Desktop(), env.desktop);
}

TEST(CWindow, SetRectWithSameRectangleDoesNothing) {
    DesktopEnv env;
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    w.SetRect(R(10, 10, 50, 50), 1, 1);
    env.Settle();
    // The hover flag has to be brought down separately. The two ASSERT lines make sure both flags
    // are off, as otherwise the checks after the second SetRect would prove nothing.
    env.desktop->UpdateHover(1);
    ASSERT_FALSE(env.desktop->HoverDirty());
    ASSERT_FALSE(env.desktop->RegionsDirty());
    w.SetRect(R(10, 10, 50, 50), 1, 1);
    EXPECT_EQ(env.desktop->DirtyCount(), 0u);
    EXPECT_FALSE(env.desktop->HoverDirty());
    EXPECT_FALSE(env.desktop->RegionsDirty());
}

// Child rectangles are not relative to the parent, so a move has to shift every level below it.
// The grandchild shows that the shift is applied once per level: (120, 120) becomes (110, 125),
// not a doubled offset. When the top-left corner stays put the shift is zero and the subtree keeps
// its place.
TEST(CWindow, MoveCarriesSubtreeResizeDoesNot) {
    DesktopEnv env;
    CWindow parent(env.desktop, nullptr, WS_VISIBLE);
    parent.SetRect(R(100, 100, 300, 300), 0, 0);
    CWindow* child = new CWindow(&parent, nullptr, WS_VISIBLE);
    child->SetRect(R(110, 110, 200, 200), 0, 0);
    CWindow* grandchild = new CWindow(child, nullptr, WS_VISIBLE);
    grandchild->SetRect(R(120, 120, 130, 130), 0, 0);

    parent.SetRect(R(90, 105, 290, 305), 1, 1);  // moved by (-10, +5)
    EXPECT_TRUE(child->Rect() == R(100, 115, 190, 205));
    EXPECT_TRUE(grandchild->Rect() == R(110, 125, 120, 135));

    parent.SetRect(R(90, 105, 400, 400), 1, 1);  // only the bottom-right corner moves
    EXPECT_TRUE(child->Rect() == R(100, 115, 190, 205));
    EXPECT_TRUE(grandchild->Rect() == R(110, 125, 120, 135));
}

// The old area comes first in the dirty list, then the new one. Joining them would repaint the box
// (0, 0, 399, 399), 160000 pixels, for two squares of 10000 each.
TEST(CWindow, SetRectInvalidatesOldAndNewArea) {
    DesktopEnv env;
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    w.SetRect(R(0, 0, 99, 99), 0, 0);
    env.Settle();
    w.SetRect(R(300, 300, 399, 399), 1, 0);
    // Two far-apart squares of equal size stay two rectangles.
    const std::vector<TRect16> dirty = env.Dirty();
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_TRUE(dirty[0] == R(0, 0, 99, 99));
    EXPECT_TRUE(dirty[1] == R(300, 300, 399, 399));
}

TEST(CWindow, HidingInvalidatesTheCoveredAreaShowingAfterTheBit) {
    DesktopEnv env;
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    w.SetRect(R(10, 10, 59, 59), 0, 0);
    env.Settle();
    // SetStyle replaces the whole style, so 0 clears WS_VISIBLE. The area must still be reported
    // although the window no longer counts as visible afterwards.
    w.SetStyle(0, 1);
    ASSERT_EQ(env.desktop->DirtyCount(), 1u);
    EXPECT_TRUE(env.desktop->DirtyAt(0) == R(10, 10, 59, 59));
    EXPECT_TRUE(env.desktop->RegionsDirty());
    env.Settle();
    w.SetStyle(WS_VISIBLE, 1);
    ASSERT_EQ(env.desktop->DirtyCount(), 1u);
    EXPECT_TRUE(env.desktop->DirtyAt(0) == R(10, 10, 59, 59));
    // A change of a bit that is neither visibility nor EXTDRAWN leaves the regions alone.
    env.Settle();
    // WS_VISIBLE is repeated because leaving it out would hide the window. Only WS_SETCURSOR
    // changes, which can alter the cursor under the mouse but not what is drawn.
    w.SetStyle(WS_VISIBLE | WS_SETCURSOR, 0);
    EXPECT_FALSE(env.desktop->RegionsDirty());
    EXPECT_TRUE(env.desktop->HoverDirty());
}

// The child belongs to a, so each request made through its sibling b must answer 0 and leave the
// links of a as they were. A null child is refused in the same way.
TEST(CWindow, RemoveChildOfAnotherParentChangesNothing) {
    DesktopEnv env;
    CWindow a(env.desktop, nullptr, WS_VISIBLE);
    CWindow b(env.desktop, nullptr, WS_VISIBLE);
    CWindow* child = new CWindow(&a, nullptr, WS_VISIBLE);
    EXPECT_EQ(b.RemoveChild(child, 1), 0);
    EXPECT_EQ(b.RemoveChild(nullptr, 1), 0);
    EXPECT_EQ(child->Parent(), &a);
    EXPECT_EQ(a.FirstChild(), child);
    EXPECT_EQ(b.BringChildToTop(child, 0), 0);
    EXPECT_EQ(b.SendChildToBottom(child, 0), 0);
}

TEST(CWindow, ZOrderOperations) {
    DesktopEnv env;
    CWindow p(env.desktop, nullptr, WS_VISIBLE);
    CWindow* a = new CWindow(&p, nullptr, WS_VISIBLE);
    CWindow* b = new CWindow(&p, nullptr, WS_VISIBLE);
    CWindow* c = new CWindow(&p, nullptr, WS_VISIBLE);  // order: c b a
    EXPECT_EQ(p.BringChildToTop(a, 0), 1);              // a c b
    EXPECT_EQ(p.FirstChild(), a);
    EXPECT_EQ(p.LastChild(), b);
    EXPECT_EQ(p.SendChildToBottom(c, 0), 1);  // a b c
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(b->Next(), c);
    EXPECT_EQ(p.LastChild(), c);
    EXPECT_EQ(c->Prev(), b);
    // Taking out the middle child must join its neighbours and clear its parent pointer.
    EXPECT_EQ(p.RemoveChild(b, 0), 1);
    EXPECT_EQ(a->Next(), c);
    EXPECT_EQ(b->Parent(), nullptr);
    // AddChild puts the window on top, which gives b a c.
    p.AddChild(b, 0);
    EXPECT_EQ(p.FirstChild(), b);
    // SetParent also takes b out of its old parent's list. b is now a grandchild of p, and IsChild
    // answers false for it because only direct children count.
    b->SetParent(a, 0);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_FALSE(p.IsChild(b));
    EXPECT_TRUE(a->IsChild(b));
}

// Two children share id 7, and the one made later lies on top and wins. Id 9 exists only one level
// further down, so the search from p must not find it.
TEST(CWindow, FindChildDirectOnlyTopmostFirst) {
    DesktopEnv env;
    CWindow p(env.desktop, nullptr, WS_VISIBLE);
    auto* lower = new RecordingWindow(&p, R(0, 0, 1, 1), 0);
    lower->id = 7;
    auto* upper = new RecordingWindow(&p, R(0, 0, 1, 1), 0);
    upper->id = 7;
    auto* grand = new RecordingWindow(upper, R(0, 0, 1, 1), 0);
    grand->id = 9;
    EXPECT_EQ(p.FindChild(7), upper);
    EXPECT_EQ(p.FindChild(9), nullptr);
}

TEST(CWindow, PointQueries) {
    DesktopEnv env;
    CWindow parent(env.desktop, nullptr, WS_VISIBLE);
    parent.SetRect(R(0, 0, 100, 100), 0, 0);
    CWindow* hidden = new CWindow(&parent, nullptr, 0);
    hidden->SetRect(R(10, 10, 20, 20), 0, 0);
    CWindow* shown = new CWindow(&parent, nullptr, WS_VISIBLE);
    shown->SetRect(R(50, 50, 60, 60), 0, 0);
    // The point lies inside the hidden child, which is skipped, so the parent itself is the
    // answer.
    EXPECT_EQ(parent.WindowFromPoint(TPoint16{15, 15}), &parent);
    EXPECT_EQ(parent.WindowFromPoint(TPoint16{60, 60}), shown);  // borders included
    EXPECT_EQ(parent.WindowFromPoint(TPoint16{101, 50}), nullptr);
    // ChildFromPoint differs from WindowFromPoint where no child is hit: it answers null rather
    // than the window asked.
    EXPECT_EQ(parent.ChildFromPoint(TPoint16{55, 55}), shown);
    EXPECT_EQ(parent.ChildFromPoint(TPoint16{5, 5}), nullptr);
}

// A window counts as unobscured when it lies wholly inside its parent and no visible window above
// it, or above its parent, touches it. Passing a rectangle limits the question to that part.
TEST(CWindow, IsUnobscured) {
    DesktopEnv env;
    CWindow parent(env.desktop, nullptr, WS_VISIBLE);
    parent.SetRect(R(0, 0, 100, 100), 0, 0);
    CWindow* w = new CWindow(&parent, nullptr, WS_VISIBLE);
    w->SetRect(R(10, 10, 50, 50), 0, 0);
    EXPECT_TRUE(w->IsUnobscured(nullptr));
    CWindow* above = new CWindow(&parent, nullptr, WS_VISIBLE | WS_TRANSPARENT);
    above->SetRect(R(50, 50, 70, 70), 0, 0);  // one pixel of overlap, transparent still counts
    EXPECT_FALSE(w->IsUnobscured(nullptr));
    // This part ends at 20 while the window above begins at 50, so the overlap in the corner does
    // not matter.
    const TRect16 part = R(10, 10, 20, 20);
    EXPECT_TRUE(w->IsUnobscured(&part));
    above->SetStyle(WS_TRANSPARENT, 0);  // hidden: no longer counts
    EXPECT_TRUE(w->IsUnobscured(nullptr));
    // Sticking out of the parent by one pixel.
    w->SetRect(R(10, 10, 101, 50), 0, 0);
    EXPECT_FALSE(w->IsUnobscured(nullptr));
    w->SetRect(R(10, 10, 100, 50), 0, 0);
    EXPECT_TRUE(w->IsUnobscured(nullptr));
    // A window above the parent.
    CWindow uncle(env.desktop, nullptr, WS_VISIBLE);
    // The uncle was made after the parent and so lies above it. It shares just the pixel (100, 50)
    // with w, which is enough.
    uncle.SetRect(R(100, 50, 120, 60), 0, 0);
    EXPECT_FALSE(w->IsUnobscured(nullptr));
}

TEST(CWindow, VisibleRegion) {
    DesktopEnv env;
    CWindow parent(env.desktop, nullptr, WS_VISIBLE);
    parent.SetRect(R(0, 0, 99, 99), 0, 0);
    CWindow* w = new CWindow(&parent, nullptr, WS_VISIBLE);
    w->SetRect(R(10, 10, 49, 49), 0, 0);
    CWindow* above = new CWindow(&parent, nullptr, WS_VISIBLE);
    above->SetRect(R(30, 0, 99, 99), 0, 0);  // covers the right half of w

    TRect16 out[8];
    // n carries the room in the array into the call and the number of rectangles out of it, so it
    // has to be set again before each call.
    uint32_t n = 8;
    EXPECT_EQ(w->GetVisibleRegion(out, &n, nullptr), nullptr);
    ASSERT_EQ(n, 1u);
    // w spans 10 to 49 and the window above starts at 30, which leaves the columns 10 to 29.
    EXPECT_TRUE(out[0] == R(10, 10, 29, 49));

    const TRect16 clip = R(0, 0, 19, 19);
    n = 8;
    EXPECT_EQ(w->GetVisibleRegion(out, &n, &clip), nullptr);
    ASSERT_EQ(n, 1u);
    EXPECT_TRUE(out[0] == R(10, 10, 19, 19));

    // A hole in the middle leaves four bands, which do not fit into room for two.
    above->SetRect(R(20, 20, 39, 39), 0, 0);
    // The four pieces are the rows 10 to 19 and 40 to 49 at full width, and between them the
    // columns 10 to 19 and 40 to 49.
    n = 2;
    EXPECT_EQ(w->GetVisibleRegion(out, &n, nullptr), ERR_BUFFERTOOSMALL);
    n = 8;
    EXPECT_EQ(w->GetVisibleRegion(out, &n, nullptr), nullptr);
    EXPECT_EQ(n, 4u);

    // w keeps its own visible bit, but under a hidden parent nothing of it shows. That is an empty
    // result, not an error.
    parent.SetStyle(0, 0);
    n = 8;
    EXPECT_EQ(w->GetVisibleRegion(out, &n, nullptr), nullptr);
    EXPECT_EQ(n, 0u);
}

// The system window covers (0, 0, 199, 99), so a window reaching to 300 is cut at 199 and 99
// although no other window is above it.
TEST(CWindow, VisibleRegionStopsAtTheSystemWindow) {
    DesktopEnv env(200, 100);
    CWindow w(env.desktop, nullptr, WS_VISIBLE);
    w.SetRect(R(150, 50, 300, 300), 0, 0);
    TRect16 out[4];
    uint32_t n = 4;
    EXPECT_EQ(w.GetVisibleRegion(out, &n, nullptr), nullptr);
    ASSERT_EQ(n, 1u);
    EXPECT_TRUE(out[0] == R(150, 50, 199, 99));
}

// The two visible children overlap from 20 to 49, so the colour at (30, 30) tells which was
// painted last. The point (65, 65) lies in the top child but beyond the clip edge at 59 and must
// keep the background.
TEST(CWindow, DrawChildrenPaintsBottomFirstInsideTheClip) {
    DesktopEnv env;
    CWindow p(env.desktop, nullptr, WS_VISIBLE);
    p.SetRect(R(0, 0, 99, 99), 0, 0);
    auto* bottom = new RecordingWindow(&p, R(0, 0, 49, 49), 1);
    auto* top = new RecordingWindow(&p, R(20, 20, 69, 69), 2);
    auto* hidden = new RecordingWindow(&p, R(0, 0, 99, 99), 3, 0);
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(100, 100, PIXEL_555, nullptr, 1), nullptr);
    {
        CMemoryDC dc(&bmp);
        dc.FillRect(R(0, 0, 99, 99), 0);
        const TRect16 clip = R(0, 0, 59, 59);
        p.DrawChildren(&dc, clip);
        // The clip must still be the given rectangle after the children have drawn, not the
        // smaller one of the last child.
        EXPECT_TRUE(dc.GetClipRect() == clip);
    }
    EXPECT_EQ(bmp.GetPixel(10, 10), 1u);
    EXPECT_EQ(bmp.GetPixel(30, 30), 2u);  // the top child painted last
    EXPECT_EQ(bmp.GetPixel(65, 65), 0u);  // outside the clip
    EXPECT_TRUE(hidden->draws.empty());
    ASSERT_EQ(top->draws.size(), 1u);
    // A child is handed its own rectangle cut by the clip: (20, 20, 69, 69) within (0, 0, 59, 59)
    // gives (20, 20, 59, 59).
    EXPECT_TRUE(top->draws[0] == R(20, 20, 59, 59));
    EXPECT_EQ(bottom->draws.size(), 1u);
}

// The answer is the window that supplies the cursor, with the cursor itself in the out parameter.
// Over the child its own cursor is taken even though the parent has WS_FORCECURSOR. The pointer is
// reset between the calls so that a leftover value cannot pass the check.
TEST(CWindow, CursorAndDragQueries) {
    DesktopEnv env;
    CCursor own, childCursor;
    CWindow p(env.desktop, nullptr, WS_VISIBLE | WS_FORCECURSOR);
    p.SetRect(R(0, 0, 99, 99), 0, 0);
    p.SetCursorField(&own);
    CWindow* c = new CWindow(&p, nullptr, WS_VISIBLE | WS_SETCURSOR);
    c->SetRect(R(10, 10, 20, 20), 0, 0);
    c->SetCursorField(&childCursor);
    CCursor* cursor = nullptr;
    EXPECT_EQ(p.GetCursorAt(TPoint16{50, 50}, &cursor), &p);
    EXPECT_EQ(cursor, &own);
    cursor = nullptr;
    EXPECT_EQ(p.GetCursorAt(TPoint16{15, 15}, &cursor), c);
    EXPECT_EQ(cursor, &childCursor);
    EXPECT_EQ(p.GetDragSource(TPoint16{15, 15}), nullptr);
    EXPECT_EQ(p.GetDropTarget(TPoint16{15, 15}), nullptr);
}

// Both records are due 10 ms after posting, and moving the clock on by 20 makes them due. Deleting
// the receiver must remove its record and leave the other, so the sender gets exactly one event.
TEST(CWindow, DeletedWindowGetsNoQueuedEvents) {
    DesktopEnv env;
    auto* sender = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 0);
    auto* receiver = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 0);
    sender->PostEvent(receiver, 0x12345, 1, 2, 10);
    sender->PostEvent(sender, 0x12346, 0, 0, 10);
    EXPECT_EQ(env.queue.Count(), 2u);
    delete receiver;
    env.ws.now += 20;
    env.queue.DispatchDue(env.ws.now, 100);
    EXPECT_EQ(sender->events, std::vector<uint32_t>{0x12346});
    // A record whose source went is still delivered, without its source.
    auto* receiver2 = new RecordingWindow(env.desktop, R(0, 0, 9, 9), 0);
    // Posted without delay, so it is due without moving the clock. Only the source is deleted this
    // time, and the record must survive that.
    sender->PostEvent(receiver2, 0x12347, 0, 0, 0);
    delete sender;
    env.queue.DispatchDue(env.ws.now, 100);
    EXPECT_EQ(receiver2->events, std::vector<uint32_t>{0x12347});
}

// The result of OnEvent comes straight back through SendEvent, here 40 + 2 = 42. The sender's
// desktop supplies the queue, so a window without one gets 0 even though the target could have
// answered.
TEST(CWindow, SendEventAnswersTheTargetsResult) {
    DesktopEnv env;
    struct Answering : CWindow {
        using CWindow::CWindow;
        intptr_t OnEvent(TEvent* e) override { return e->p1 + e->p2; }
    };
    Answering a(env.desktop, nullptr, WS_VISIBLE);
    CWindow b(env.desktop, nullptr, WS_VISIBLE);
    EXPECT_EQ(b.SendEvent(&a, 0x777, 40, 2), 42);
    // A window outside any desktop has no queue.
    CWindow loose(nullptr, nullptr, WS_VISIBLE);
    EXPECT_EQ(loose.SendEvent(&a, 0x777, 40, 2), 0);
}
