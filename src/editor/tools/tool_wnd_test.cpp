/*
 * Checks how a tool laid over a view window receives mouse and keyboard input, and how one tool at
 * a time is made current, replaced and deleted. Most tests send desktop-level events to a
 * RecordingTool, which logs the handler calls that come out, and compare the log with the expected
 * sequence. Mouse moves are limited by frame number, which the tests set by hand through g_Frame.
 * The current tool, map, map undo, action table and handle table are process-wide, so the fixture
 * clears them around the tests. The last test checks IsValidIdentifier alone and needs no fixture.
 */
#include "editor/tools/tool_wnd.h"

#include "engine/core/view_projection.h"
#include "editor/documents/editor_hooks.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "ingame/action_table.h"
#include "view/map_view.h"
#include "view/view_window.h"
#include "object/handle_table.h"
#include "game/map/sequence_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using window_test::DesktopEnv;
using window_test::RecordingWindow;

// Put into env.ws.keysDown, this makes the shortcuts marked ctrl="yes" match.
constexpr uint32_t kVkCtrl = 17;

// One handler call with the coordinates it was given. Equality lets a test compare a whole
// sequence, so a missing, extra or reordered call fails as well as a wrong coordinate.
struct Call {
    std::string what;
    int32_t x, y;
    bool operator==(const Call& o) const { return what == o.what && x == o.x && y == o.y; }
};

// GoogleTest finds this by argument-dependent lookup and prints calls readably when a comparison
// fails.
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.what << "(" << c.x << "," << c.y << ")"; }

// The frame number a RecordingTool reports unless realFrames is set. Raising it lets the next move
// through; leaving it alone has the move held back.
uint32_t g_Frame = 0;

// Records every operation; the view frame is the test's.
class RecordingTool : public CZRSizedBrush {
public:
    // `gone` must outlive the tool, because the destructor writes through it.
    RecordingTool(CWindow* view, bool* gone = nullptr) : CZRSizedBrush(view), m_Gone(gone) {}
    // Lets a test see the deletion without touching the freed object.
    ~RecordingTool() override {
        if (m_Gone) *m_Gone = true;
    }
    void OnMove(int32_t x, int32_t y) override { calls.push_back({"move", x, y}); }
    void OnLeftDown(int32_t x, int32_t y) override {
        calls.push_back({"ldown", x, y});
        // Runs after the press is logged and still inside the handler, so a test can replace the
        // tool from within its own event.
        if (onLeftDown) onLeftDown(this);
    }
    void OnLeftDrag(int32_t x, int32_t y) override { calls.push_back({"ldrag", x, y}); }
    void OnLeftUp(int32_t x, int32_t y) override { calls.push_back({"lup", x, y}); }
    void OnRightDown(int32_t x, int32_t y) override { calls.push_back({"rdown", x, y}); }
    void OnRightDrag(int32_t x, int32_t y) override { calls.push_back({"rdrag", x, y}); }
    void OnRightUp(int32_t x, int32_t y) override { calls.push_back({"rup", x, y}); }
    void OnLeftDouble(int32_t x, int32_t y) override { calls.push_back({"ldbl", x, y}); }
    void OnRightDouble(int32_t x, int32_t y) override { calls.push_back({"rdbl", x, y}); }
    void OnReplaced(CZRToolWnd* next) override { replacedBy = next; }
    void OnUndo() override { ++undos; }
    void OnRedo() override { ++redos; }

    std::vector<Call> calls;
    CZRToolWnd* replacedBy = nullptr;
    void (*onLeftDown)(RecordingTool*) = nullptr;
    int undos = 0, redos = 0;

protected:
    // With realFrames set, the frame comes from the base class and so follows the real window's
    // paints.
    uint32_t ViewFrame() const override { return realFrames ? CZRToolWnd::ViewFrame() : g_Frame; }

public:
    // The frames of the real view window instead of the test's.
    bool realFrames = false;

private:
    bool* m_Gone;
};

// Owns the desktop, the recording view window and, on request, a map. Tools are made with new by
// the tests: one handed to SetCurrentTool is deleted by the tool state, while the others are
// deleted by the test or left to the window teardown.
class ToolWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToolState();
        g_Frame = 0;
        SetViewTerrain(nullptr);  // a flat projection: an earlier test's game may have left its map's heights in it
        // The offset of (100, 50) from the desktop's corner makes a mix-up of desktop and view
        // coordinates show up in the results; Mouse() adds the same offset.
        view = new RecordingWindow(env.desktop, TRect16{100, 50, 739, 529}, 0);
    }
    void TearDown() override {
        ResetToolState();
        SetMapUndo(nullptr);
        ResetActionTable();
        // The global pointer is cleared before the map it points to is freed.
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
    }
    // The handle table and the world are emptied before the map is built, so nothing from an
    // earlier test is left in them. Tests that need map bounds or an undo buffer call this first.
    void MakeMap() {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, 1023, 1023});
        SetCurrentMap(map.get());
    }
    // A mouse event at a point of the view window (its own coordinates).
    void Mouse(CZRToolWnd* tool, uint32_t code, int16_t x, int16_t y) {
        // View point (10, 20) is sent as desktop point (110, 70), because OnMouse takes desktop
        // coordinates. The two offsets must match the corner of the view made in SetUp.
        tool->OnMouse(code, TPoint16{static_cast<int16_t>(x + 100), static_cast<int16_t>(y + 50)});
    }
    void LoadKeys() {
        // The undo and redo keys are given by key code (90 and 89) and need Ctrl; the brush keys
        // are given by character. The tests therefore pass 90 with character 0, but '[' as both
        // code and character.
        const std::string xml =
            "<table><shortcut ctrl=\"yes\" key=\"90\" action=\"undo\"/><shortcut ctrl=\"yes\" key=\"89\" action=\"redo\"/>"
            "<shortcut key=\"[\" action=\"brushminus\"/><shortcut key=\"]\" action=\"brushplus\"/></table>";
        // Null means success. An ASSERT in a helper leaves only the helper, so the test goes on
        // after a failure here.
        ASSERT_EQ(GetActionTable().LoadBuffer(xml.data(), xml.size()), nullptr);
    }
    DesktopEnv env;
    RecordingWindow* view = nullptr;
    std::unique_ptr<CZRMap> map;
};

}  // namespace

TEST_F(ToolWndTest, EveryPaintOfTheViewStartsAFrameAlsoWhenNothingWasDrawn) {
    // A still map (a blank one has nothing that moves) leaves the view clean: the paints draw
    // nothing, and the pointer's moves must still reach the tool once a frame, or the objects
    // are placed where the pointer was long ago.
    TZBinDef bins;
    bins.Insert(0, 1);
    CZRView mapView(TRect{0, 0, 1023, 1023}, &bins);
    auto* window = new CZRViewWindow(env.desktop, &mapView, TRect16{0, 0, 199, 149});
    auto* tool = new RecordingTool(window);
    tool->realFrames = true;
    // The first paint has something to draw; the later ones return false, which is the case under
    // test.
    EXPECT_TRUE(window->OnPaint());
    tool->OnMouse(EV_MOUSEMOVE, TPoint16{10, 20});
    for (int16_t x = 11; x <= 13; ++x) {
        EXPECT_FALSE(window->OnPaint());  // nothing dirty
        tool->OnMouse(EV_MOUSEMOVE, TPoint16{x, 20});
    }
    tool->OnMouse(EV_MOUSEMOVE, TPoint16{50, 20});  // the same frame as the last: held back
    // One move after the first paint and one after each of the three idle paints; the move to x =
    // 50 had no paint before it.
    ASSERT_EQ(tool->calls.size(), 4u);
    // The window sits at the desktop's corner, so desktop points equal client points here, and the
    // tool must receive them converted by the view.
    const TPoint first = mapView.ClientToView(10, 20), last = mapView.ClientToView(13, 20);
    EXPECT_EQ(tool->calls.front(), (Call{"move", first.x, first.y}));
    EXPECT_EQ(tool->calls.back(), (Call{"move", last.x, last.y}));
    // The window goes before mapView, the local whose address it was given.
    delete window;
}

// Walks one tool through both buttons. Moves pass once per frame, and any earlier event of the
// same frame uses that turn up; presses and releases always pass. While a button is held, moves
// arrive as drags.
TEST_F(ToolWndTest, OneMouseEventPerViewFrameAndTheCaptureWhileAButtonIsHeld) {
    auto* tool = new RecordingTool(view);
    EXPECT_STREQ(tool->GetClassName(), "CZRToolWnd");
    EXPECT_TRUE(tool->HasStyle(WS_TRANSPARENT | WS_VISIBLE));
    EXPECT_EQ(tool->Rect(), view->Rect());
    CWindow* other = new RecordingWindow(env.desktop, TRect16{0, 0, 10, 10}, 0);
    // Another window holds the capture beforehand, so the test can see that the release hands it
    // back instead of merely dropping it.
    env.desktop->SetCapture(other);

    g_Frame = 1;
    Mouse(tool, EV_MOUSEMOVE, 10, 20);
    Mouse(tool, EV_MOUSEMOVE, 11, 21);  // same frame: dropped
    g_Frame = 2;
    Mouse(tool, EV_LBUTTONDOWN, 12, 22);
    EXPECT_TRUE(tool->IsLeftHeld());
    EXPECT_EQ(env.desktop->GetCapture(), tool);
    EXPECT_EQ(env.desktop->GetFocus(), tool);
    Mouse(tool, EV_MOUSEMOVE, 13, 23);  // the press's frame: dropped
    g_Frame = 3;
    Mouse(tool, EV_MOUSEMOVE, 14, 24);
    Mouse(tool, EV_LBUTTONUP, 15, 25);  // buttons are never dropped
    EXPECT_FALSE(tool->IsLeftHeld());
    EXPECT_EQ(env.desktop->GetCapture(), other);
    g_Frame = 4;
    // A double click counts as a press: the button is held afterwards, and the next move is a
    // right drag.
    Mouse(tool, EV_RBUTTONDBL, 16, 26);
    EXPECT_TRUE(tool->IsRightHeld());
    g_Frame = 5;
    Mouse(tool, EV_MOUSEMOVE, 17, 27);
    Mouse(tool, EV_RBUTTONUP, 18, 28);
    // Scrolling under a resting pointer repeats the last move at the shifted place: (17, 27) plus
    // (5, -5) gives the (22, 22) that ends the list. The base is the last move, not the release at
    // (18, 28). It arrives although frame 5 already had its move, and as a plain move because no
    // button is held.
    tool->ScrollShift(5, -5);
    g_Frame = 6;
    Mouse(tool, MN_ENTER, 30, 30);
    Mouse(tool, EV_MOUSEMOVE, 30, 30);  // a notification's frame holds moves back too

    const std::vector<Call> want{{"move", 10, 20}, {"ldown", 12, 22}, {"ldrag", 14, 24}, {"lup", 15, 25}, {"rdbl", 16, 26},
                                 {"rdrag", 17, 27}, {"rup", 18, 28}, {"move", 22, 22}};
    EXPECT_EQ(tool->calls, want);
    delete tool;
}

TEST_F(ToolWndTest, MovesAreClampedToTheMapAndPressesAreNot) {
    MakeMap();
    auto* tool = new RecordingTool(view);
    g_Frame = 1;
    // The press lies outside the view and the map, and must arrive with its negative coordinates
    // unchanged.
    Mouse(tool, EV_LBUTTONDOWN, -30, -40);
    g_Frame = 2;
    Mouse(tool, EV_MOUSEMOVE, -30, -40);
    g_Frame = 3;
    Mouse(tool, EV_MOUSEMOVE, 5000, 5000);
    // On flat ground a view row is the map row times 181 / 256, rounded down. A bottom of 1023
    // gives 185163 >> 8 = 723. The columns are not scaled, so the right limit is the map's own.
    const int32_t maxY = (static_cast<int32_t>(map->GetBounds().bottom) * 181) >> 8;
    const std::vector<Call> want{{"ldown", -30, -40}, {"ldrag", 0, 0}, {"ldrag", map->GetBounds().right, maxY}};
    EXPECT_EQ(tool->calls, want);
    delete tool;
}

// The brush reacts to the size keys and still passes them to the view window. While a button is
// held it does neither, so the size cannot change in the middle of a stroke.
TEST_F(ToolWndTest, KeysGoToTheMapViewAndTheSizedBrushSwallowsThemWhileAButtonIsHeld) {
    LoadKeys();
    auto* tool = new RecordingTool(view);
    struct Case {
        int32_t sizeBefore;
        uint32_t character;
        int32_t sizeAfter;
    } cases[] = {{0, '[', 0}, {0, ']', 1}, {3, ']', 4}, {4, ']', 4}, {2, '[', 1}, {2, 'x', 2}};
    for (const Case& c : cases) {
        tool->SetBrushSize(c.sizeBefore);
        view->keys.clear();
        tool->OnKey(EV_KEYUP, c.character, c.character);
        EXPECT_EQ(tool->GetBrushSize(), c.sizeAfter) << c.character;
        EXPECT_EQ(view->keys.size(), 1u) << c.character;  // always handed on
    }
    // The text dates from the last key that changed the size, 2 to 1. The final case sets the size
    // to 2 directly, and neither that nor the 'x' refreshes the text.
    EXPECT_EQ(EditorBrushSizeText(), "Size: 1");

    g_Frame = 1;
    Mouse(tool, EV_LBUTTONDOWN, 10, 10);
    view->keys.clear();
    tool->OnKey(EV_KEYUP, ']', ']');
    // Still the 2 of the last case: ']' was swallowed.
    EXPECT_EQ(tool->GetBrushSize(), 2);
    EXPECT_TRUE(view->keys.empty());
    delete tool;
}

TEST_F(ToolWndTest, UndoKeysDriveTheMapUndoOnlyWhenTheBrushEnablesIt) {
    LoadKeys();
    MakeMap();
    SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
    // One recorded step, so exactly one undo can succeed.
    GetMapUndo()->Push(0, 0, 100, 100, true, kUndoHeights);
    auto* tool = new RecordingTool(view);
    env.ws.keysDown = {kVkCtrl};
    tool->OnKey(EV_KEYUP, 90, 0);
    // The brush starts with undo switched off, so the same key must leave both the tool and the
    // undo buffer alone.
    EXPECT_EQ(tool->undos, 0);
    EXPECT_EQ(GetMapUndo()->GetUndoneCount(), 0u);
    tool->EnableUndo(true);
    tool->OnKey(EV_KEYUP, 90, 0);
    tool->OnKey(EV_KEYUP, 90, 0);  // nothing left: no redraw
    EXPECT_EQ(tool->undos, 1);
    tool->OnKey(EV_KEYUP, 89, 0);
    EXPECT_EQ(tool->redos, 1);
    // The redo took back the single undone step, so none is left waiting.
    EXPECT_EQ(GetMapUndo()->GetUndoneCount(), 0u);
    delete tool;
}

// Replacing a tool deletes the old one at once when it is idle, but only after its handler returns
// when the call comes from inside that handler. Without the delay the handler would go on running
// in a freed object.
TEST_F(ToolWndTest, MakingAToolCurrentDeletesTheOldOneAfterItsOwnHandlerReturns) {
    bool firstGone = false, secondGone = false;
    auto* first = new RecordingTool(view, &firstGone);
    CWindow* owner = view;
    SetCurrentTool(owner, first);
    EXPECT_EQ(GetCurrentTool(), first);
    EXPECT_EQ(GetCurrentToolOwner(), owner);
    EXPECT_EQ(env.desktop->GetFocus(), first);

    auto* second = new RecordingTool(view, &secondGone);
    SetCurrentTool(nullptr, second);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(GetCurrentTool(), second);
    EXPECT_EQ(env.desktop->GetFocus(), second);

    // The current tool replaces itself from its own handler: it lives until the handler is done.
    static bool s_ThirdGone;
    // Statics outlive a test run, so the flag is cleared for a repeated run in the same process.
    s_ThirdGone = false;
    // onLeftDown is a plain function pointer, which only a lambda without captures converts to;
    // that is why the flag is static and the tool comes in as `self`.
    second->onLeftDown = [](RecordingTool* self) {
        auto* third = new RecordingTool(self->GetViewWindow(), &s_ThirdGone);
        SetCurrentTool(nullptr, third);
        self->calls.push_back({"after", 0, 0});  // still alive here
    };
    g_Frame = 7;
    Mouse(second, EV_LBUTTONDOWN, 1, 1);
    // From here on `second` is a dangling pointer and must not be used.
    EXPECT_TRUE(secondGone);
    EXPECT_NE(GetCurrentTool(), nullptr);
    // Resetting the state also deletes the current tool, which the flag of the third one proves.
    ResetToolState();
    EXPECT_TRUE(s_ThirdGone);
    EXPECT_EQ(GetCurrentTool(), nullptr);
}

// A tool made current repeats the pointer's position as a move, which every queue filter sees as
// one (the edge scrolling among them): a pointer the window has not seen, or one that left it,
// must not be repeated from the corner where the desktop remembers none.
TEST_F(ToolWndTest, ActivationRepeatsThePointerOnlyWhileTheWindowHasIt) {
    // Static because the filter is a lambda without captures.
    static std::vector<intptr_t> s_Moves;
    s_Moves.clear();
    auto record = [](TEvent* e, intptr_t*) {
        if (e->code == EV_MOUSEMOVE) s_Moves.push_back(e->p1);
        return 1;
    };
    ASSERT_EQ(env.queue.AddFilter(record, 50), nullptr);
    // Makes a fresh tool current, which also disposes of the one before, and returns the moves the
    // filter saw. The swap leaves s_Moves empty for the next round.
    auto activate = [&] {
        SetCurrentTool(view, new RecordingTool(view));
        // The repeated move goes through the queue, so it reaches the filters only when the queue
        // is dispatched.
        env.queue.DispatchDue(0xFFFFFFFFu, 1000);
        std::vector<intptr_t> seen;
        seen.swap(s_Moves);
        return seen;
    };

    EXPECT_EQ(activate(), std::vector<intptr_t>{}) << "no pointer seen yet";
    env.Mouse(EV_MOUSEMOVE, 300, 200);
    // The real move passed the filter too; dropping it leaves only what the activation adds.
    s_Moves.clear();
    // The position is packed with x in the low 16 bits and y above them: 300 + 200 * 65536 =
    // 13107500.
    EXPECT_EQ(activate(), std::vector<intptr_t>{intptr_t{300} | intptr_t{200} << 16});
    env.Mouse(EV_MOUSELEFT, 0, 0);
    EXPECT_EQ(activate(), std::vector<intptr_t>{}) << "the pointer left the window";
    env.queue.RemoveFilter(record);
}

TEST_F(ToolWndTest, TheStatusLineIsTheCurrentToolsOnce) {
    // Connects the editor's hooks to the map tools, so that the hooks' CurrentTool and the status
    // line can find the current tool.
    InstallMapToolHooks();
    SetEditorStatusText("");
    UpdateEditorStatusLine();
    EXPECT_EQ(EditorStatusText(), "");  // no tool: the (empty) tree path
    auto* brush = new RecordingTool(view);
    brush->SetBrushSize(3);
    SetCurrentTool(nullptr, brush);
    EXPECT_EQ(GetEditorHooks().CurrentTool(), brush);
    UpdateEditorStatusLine();
    // SetBrushSize alone does not write this text; the status update fetched it from the current
    // tool.
    EXPECT_EQ(EditorBrushSizeText(), "Size: 3");
    // The hooks are process-wide and would otherwise stay for later tests. The brush is still
    // current here, yet the hooks no longer report it.
    RemoveMapToolHooks();
    EXPECT_EQ(GetEditorHooks().CurrentTool(), nullptr);
}

// The centre is the nearest multiple of the cell, and the outline reaches size * cell + cell / 2
// to each side. With cell 64, x = 100 snaps to 128 and size 0 gives 96 to 160, while x = 95 snaps
// to 64 and size 1 gives -32 to 160. A tie goes up: 16 with cell 32 snaps to 32, and size 2
// reaches 80, giving -48 to 112. Cell 0 means no snapping and a single point.
TEST_F(ToolWndTest, TheBrushOutlineSnapsToTheCellAndCoversHalfACellMoreThanTheSize) {
    MakeMap();  // flat: view row 0 is map row 0
    struct Case {
        int32_t x, y, size, cell;
        TRect want;
    } cases[] = {
        {100, 0, 0, 0, {100, 0, 100, 0}},
        {100, 0, 0, 64, {96, -32, 160, 32}},
        {95, 0, 1, 64, {-32, -96, 160, 96}},
        {16, 0, 2, 32, {-48, -80, 112, 80}},
    };
    for (const Case& c : cases) {
        const TRect got = CZRSizedBrush::OutlineMapRect(c.x, c.y, c.size, c.cell);
        EXPECT_EQ(got, c.want) << c.x << " " << c.size << " " << c.cell;
    }
}

TEST_F(ToolWndTest, AnUndoRedrawsTheRestoredAreaOfTheView) {
    LoadKeys();
    MakeMap();
    CZRView mapView(TRect{0, 0, 639, 479});
    TRect scratch[CZRView::kMaxPendingRects];
    // A new view starts out dirty. Draining it first means that the cells found dirty later come
    // from the undo.
    while (mapView.CollectDirtyRects(scratch, CZRView::kMaxPendingRects) > 0) {
    }
    ASSERT_FALSE(mapView.IsDirty());
    SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
    GetMapUndo()->Push(100, 100, 200, 200, true, kUndoHeights);
    auto* brush = new CZRSizedBrush(view);
    brush->EnableUndo(true);
    env.ws.keysDown = {kVkCtrl};
    brush->OnKey(EV_KEYUP, 90, 0);
    // From the top corners' row down to the bottom corners' row plus the margin of tall objects.
    EXPECT_TRUE(mapView.IsCellDirty(100 / 16, 70 / 16));
    // Cells are 16 units wide. Map rows 100 and 200 land on view rows 70 and 141 (times 181 /
    // 256), and 128 more are added below, so row 269 / 16 = 16 is dirty while row 300 / 16 = 18 is
    // not. Column 232 / 16 = 14 lies right of the area's edge at 200 and is redrawn too; column 18
    // is not.
    EXPECT_TRUE(mapView.IsCellDirty(232 / 16, (141 + 128) / 16));
    EXPECT_FALSE(mapView.IsCellDirty(300 / 16, 70 / 16));
    EXPECT_FALSE(mapView.IsCellDirty(100 / 16, 300 / 16));
    delete brush;
}

// Only ASCII letters count: the bytes of an accented UTF-8 letter are refused, as are the empty
// string and a leading digit.
TEST(IsValidIdentifier, LetterOrUnderscoreThenLettersDigitsAndUnderscores) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"_a1", true}, {"a", true}, {"Z_9_z", true}, {"_", true}, {"", false},
        {"1abc", false}, {"a-b", false}, {"a b", false}, {"\xC3\xA9t\xC3\xA9", false}, {"abc$", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIdentifier(c.text), c.valid) << c.text;
}
