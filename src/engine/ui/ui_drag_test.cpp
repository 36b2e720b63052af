/*
 * Checks the drag manager by sending mouse events through a test desktop's queue, or straight to
 * OnMouse where the filter would hold them back. Source and target windows write their callbacks
 * to one shared log, so a test can compare the exact order of calls, while a counter of living
 * drag objects shows whether the manager deleted them. DragScene sets up the windows and the
 * manager afresh and takes the manager down at its end. The cases cover the start thresholds, the
 * decision at the release, cursor choice and windows destroyed in mid-drag.
 */
#include "engine/ui/ui_drag.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_drag_test {

using window_test::R;

// Shared by all windows of a scene, so the order between source and target calls is kept;
// DragScene clears it on construction.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Counts living objects in the constructor and destructor: 0 after a drag means that the manager
// deleted what the source made.
class CountedObject : public CDDObject {
public:
    static int& Live() {
        static int live = 0;
        return live;
    }
    CountedObject() { ++Live(); }
    ~CountedObject() override { --Live(); }
};

class SourceWindow : public window_test::RecordingWindow, public CDDSource {
public:
    SourceWindow(CWindow* parent, TRect16 rect) : RecordingWindow(parent, rect, 0) {}
    int made = 0;
    TPoint16 madeAt{-1, -1};
    CWindow* GetDragSource(TPoint16) override { return this; }
    CDDObject* CreateDragObject(TPoint16 point) override {
        ++made;
        madeAt = point;
        auto* o = new CountedObject();
        o->type = "Item";
        return o;
    }
    void OnDropped(CDDObject*) override { Log().push_back("dropped"); }
    void OnCancelled(CDDObject*) override { Log().push_back("cancelled"); }
};

// canDrop and takes are set apart, so a test can make the answer during the drag differ from the
// one at the release.
class TargetWindow : public window_test::RecordingWindow, public CDDTarget {
public:
    TargetWindow(CWindow* parent, TRect16 rect, std::string name) : RecordingWindow(parent, rect, 0), name(std::move(name)) {}
    std::string name;
    int canDrop = 0;
    int takes = 0;
    CCursor* override = nullptr;
    CWindow* GetDropTarget(TPoint16) override { return this; }
    int Drop(CDDObject*) override {
        Log().push_back("drop " + name);
        return takes;
    }
    void DragEnter(CDDObject*) override { Log().push_back("enter " + name); }
    int CanDrop(CDDObject* o) override {
        o->cursorOverride = override;
        return canDrop;
    }
    void DragLeave(CDDObject*) override { Log().push_back("leave " + name); }
};

// A desktop with a source at the top left and two targets beside it, and the drag manager on
// the environment's queue for the scene's lifetime.
struct DragScene {
    DragScene() {
        Log().clear();
        InitDragDrop(&env.queue);
        source = new SourceWindow(env.desktop, R(0, 0, 99, 99));
        a = new TargetWindow(env.desktop, R(100, 0, 199, 99), "a");
        b = new TargetWindow(env.desktop, R(200, 0, 299, 99), "b");
    }
    // The body runs before the members are destroyed, so the filter leaves env.queue while that
    // queue still exists.
    ~DragScene() { DoneDragDrop(); }
    CDDManager* M() const { return GetDragManager(); }
    // Presses at (50, 50), moves to (50 + dx, 50 + dy) after `wait` ms.
    void PressAndMove(int dx, int dy, uint32_t wait, uint32_t button = EV_LBUTTONDOWN) {
        env.Mouse(button, 50, 50);
        // The clock moves on between the two events, so the manager sees `wait` ms between press
        // and move.
        env.ws.now += wait;
        env.Mouse(EV_MOUSEMOVE, static_cast<int16_t>(50 + dx), static_cast<int16_t>(50 + dy));
    }

    window_test::DesktopEnv env;
    SourceWindow* source = nullptr;
    TargetWindow* a = nullptr;
    TargetWindow* b = nullptr;
};

// The cases stand on both sides of each limit: 4 against 5 pixels and 1999 against 2000 ms. With
// -5, -4 the distance counts without its sign, and one axis is enough; 0, -4 after 3000 ms starts
// by time alone.
TEST(DragDrop, MoveAndTimeThresholds) {
    struct Case {
        int dx, dy;
        uint32_t wait;
        bool drags;
    } cases[] = {
        {4, 4, 0, false},   {5, 0, 0, true},     {0, 5, 0, true},    {-5, -4, 0, true},
        {1, 0, 1999, false}, {1, 0, 2000, true}, {0, -4, 3000, true},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so no held button or running drag carries over.
        DragScene s;
        s.PressAndMove(c.dx, c.dy, c.wait);
        EXPECT_EQ(s.M()->Drag() != nullptr, c.drags) << c.dx << "," << c.dy << " after " << c.wait;
        if (c.drags) {
            // The object starts at the press point, not where the threshold was crossed.
            EXPECT_EQ(s.source->madeAt.x, 50);
            EXPECT_EQ(s.M()->Drag()->startPoint.y, 50);
            EXPECT_STREQ(s.M()->Drag()->type, "Item");
        }
    }
}

TEST(DragDrop, RightButtonNeverDragsAndItsObjectIsDeleted) {
    DragScene s;
    s.env.Mouse(EV_LBUTTONDOWN, 50, 50);  // remembers the system window, as any real press does
    s.env.Mouse(EV_LBUTTONUP, 50, 50);
    ASSERT_EQ(CountedObject::Live(), 0);
    // Straight at the manager: the press, then moves past the threshold.
    CDDManager* m = s.M();
    m->OnMouse(s.source, nullptr, EV_RBUTTONDOWN, TPoint16{50, 50}, 0);
    // 20 pixels pass the threshold, so the source makes an object. BeginDrag then answers 2 & 1 =
    // 0 for the right button, and StartDrag deletes the object.
    m->OnMouse(s.source, nullptr, EV_MOUSEMOVE, TPoint16{70, 50}, 10);
    EXPECT_EQ(m->Drag(), nullptr);
    EXPECT_EQ(s.source->made, 1);
    EXPECT_EQ(CountedObject::Live(), 0);
    EXPECT_EQ(m->Button(), kDragButtonNone);  // this press will not try again
    // The failed start set the button to none, so this move ends at OnMouse's first test and the
    // source is not asked again.
    m->OnMouse(s.source, nullptr, EV_MOUSEMOVE, TPoint16{90, 50}, 20);
    EXPECT_EQ(s.source->made, 1);
    // And through the queue: a right press without a left one is not even seen.
    s.PressAndMove(20, 0, 0, EV_RBUTTONDOWN);
    EXPECT_EQ(m->Drag(), nullptr);
}

TEST(DragDrop, DropDecidesAtTheRelease) {
    struct Case {
        int16_t releaseX;
        int canDrop, takes;
        std::vector<std::string> log;
    } cases[] = {
        {150, 0, 1, {"enter a", "drop a", "dropped"}},     // CanDrop refused, Drop takes it
        {150, 1, 0, {"enter a", "drop a", "cancelled"}},   // CanDrop accepted, Drop refuses
        {50, 1, 1, {"cancelled"}},                         // no target under the pointer
    };
    for (const Case& c : cases) {
        DragScene s;
        s.a->canDrop = c.canDrop;
        s.a->takes = c.takes;
        // Ends at (60, 50), still over the source. This move only starts the drag; DragOver first
        // runs on the next one, so the log is still empty here.
        s.PressAndMove(10, 0, 0);
        ASSERT_NE(s.M()->Drag(), nullptr);
        s.env.Mouse(EV_MOUSEMOVE, c.releaseX, 50);
        // Follows CanDrop alone: 1 only for the case at x 150 with canDrop 1, whatever Drop
        // answers later.
        EXPECT_EQ(s.M()->Drag()->accepted, uint32_t(c.releaseX == 150 && c.canDrop));
        s.env.Mouse(EV_LBUTTONUP, c.releaseX, 50);
        EXPECT_EQ(s.M()->Drag(), nullptr);
        EXPECT_EQ(CountedObject::Live(), 0);
        EXPECT_EQ(Log(), c.log);
    }
}

TEST(DragDrop, LeaveComesBeforeEnterAndARightReleaseDoesNotDrop) {
    DragScene s;
    s.PressAndMove(10, 0, 0);
    s.env.Mouse(EV_MOUSEMOVE, 150, 50);
    s.env.Mouse(EV_MOUSEMOVE, 160, 50);  // same target: no new enter
    s.env.Mouse(EV_MOUSEMOVE, 250, 50);
    EXPECT_EQ(Log(), (std::vector<std::string>{"enter a", "leave a", "enter b"}));
    EXPECT_EQ(s.M()->Drag()->currentPoint.x, 250);
    // The left button owns the drag, so a right release matches nothing: m_Button stays left and
    // EndDrag is not reached.
    s.M()->OnMouse(nullptr, s.b, EV_RBUTTONUP, TPoint16{250, 50}, 0);
    EXPECT_NE(s.M()->Drag(), nullptr);
}

TEST(DragDrop, CursorsFallBackToTheDefaultsAndTargetsMayOverride) {
    DragScene s;
    CCursor own, def, accept, refuse, special;
    s.M()->SetDefaultCursors(&def, &accept, &refuse);
    CCursor* shown = nullptr;
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, nullptr);  // no drag: untouched

    s.PressAndMove(10, 0, 0);
    CDDObject* drag = s.M()->Drag();
    ASSERT_NE(drag, nullptr);
    // DragOver has not run yet, so the drag has no target and the cursor for no target applies.
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, &def);
    drag->cursorNone = &own;
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, &own);

    s.a->canDrop = 1;
    s.env.Mouse(EV_MOUSEMOVE, 150, 50);
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, &accept);
    // canDrop 0 alone would show the refusing cursor; the override is looked at first and wins.
    s.a->canDrop = 0;
    s.a->override = &special;
    s.env.Mouse(EV_MOUSEMOVE, 151, 50);
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, &special);
    s.a->override = nullptr;  // cleared before each question
    s.env.Mouse(EV_MOUSEMOVE, 152, 50);
    s.M()->GetDragCursor(&shown);
    EXPECT_EQ(shown, &refuse);
}

TEST(DragDrop, DestroyingTheTargetOrTheSourceDuringADrag) {
    DragScene s;
    s.PressAndMove(10, 0, 0);
    s.env.Mouse(EV_MOUSEMOVE, 150, 50);
    ASSERT_EQ(s.M()->Drag()->target, static_cast<CDDTarget*>(s.a));
    // The destructor takes the target out of the drag without calling DragLeave, so the log stays
    // at "enter a".
    delete s.a;
    EXPECT_EQ(s.M()->Drag()->target, nullptr);
    // Deletes the drag object without OnCancelled; the button is reset too, so the release below
    // finds no drag.
    delete s.source;
    EXPECT_EQ(s.M()->Drag(), nullptr);
    EXPECT_EQ(CountedObject::Live(), 0);
    s.env.Mouse(EV_LBUTTONUP, 150, 50);  // nothing left to drop
    EXPECT_EQ(Log(), (std::vector<std::string>{"enter a"}));
}

// A target that destroys the source while it takes the drop: the source hears nothing.
TEST(DragDrop, SourceDestroyedByTheDropHearsNothing) {
    DragScene s;
    struct Destroyer : TargetWindow {
        using TargetWindow::TargetWindow;
        // Points at the scene's own pointer, so that pointer becomes null along with the deleted
        // window.
        SourceWindow** victim = nullptr;
        int Drop(CDDObject* o) override {
            delete *victim;
            *victim = nullptr;
            // Runs after the source is gone: it logs the drop and answers takes, here 1, so
            // EndDrag would call OnDropped if a source were left.
            return TargetWindow::Drop(o);
        }
    };
    auto* d = new Destroyer(s.env.desktop, R(300, 0, 399, 99), "d");
    d->victim = &s.source;
    d->takes = 1;
    s.PressAndMove(10, 0, 0);
    s.env.Mouse(EV_MOUSEMOVE, 350, 50);
    s.env.Mouse(EV_LBUTTONUP, 350, 50);
    // ~CDDSource cleared the source in the ending object, so "dropped" is missing; the object
    // itself is still deleted.
    EXPECT_EQ(Log(), (std::vector<std::string>{"enter d", "drop d"}));
    EXPECT_EQ(CountedObject::Live(), 0);
}

}  // namespace ui_drag_test
