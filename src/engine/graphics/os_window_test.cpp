/*
 * Drives the window system and its windows over a fake video layer, whose shared state supplies
 * clock ticks, display modes and waiting notifications and records what was made, shown or
 * uploaded. A test typically builds an OSEnv, then either queues notifications for Pump to deliver
 * or hands one straight to WindowProc. It reads the outcome from the fake, from a RecordingWindow
 * in the desktop's tree, or from a listener put in the desktop's place. Such a listener must be
 * detached from the system window before it goes away. One test runs on the real SDL2 layer
 * instead.
 */
#include "engine/graphics/os_window.h"

#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using window_test::FakeVideo;
using window_test::FakeVideoState;
using window_test::FakeVideoWindow;
using window_test::R;
using window_test::RecordingWindow;

namespace os_window_test {

// A window system over the fake video layer with one created system window and its desktop.
struct OSEnv {
    // The raw pointer is taken before the move, because the window system owns the fake from then
    // on and the tests still look into it. The desktop comes last, since it is built on a system
    // window that already exists.
    explicit OSEnv(bool fullScreen = false, int16_t w = 640, int16_t h = 480) {
        auto v = std::make_unique<FakeVideo>(&state);
        video = v.get();
        ws = std::make_unique<COSWindowSystem>(&queue, std::move(v));
        win = MakeWindow(fullScreen, w, h);
        desktop = new CDesktop(win);
    }
    // Rectangles are inclusive, so 640 by 480 is asked for as 0, 0, 639, 479. The flag, the client
    // rectangle and the pixel format are set before Create, which answers null on success. A
    // failed Create is only recorded by the expectation; the window is returned all the same.
    COSWindow* MakeWindow(bool fullScreen, int16_t w, int16_t h) {
        COSWindow* sw = ZrCast<COSWindow>(ws->CreateSystemWindow());
        sw->SetFullScreenFlag(fullScreen);
        sw->SetRect(R(0, 0, w - 1, h - 1), 1);
        sw->SetBitmapType(PIXEL_555);
        EXPECT_EQ(sw->Create(), nullptr);
        return sw;
    }
    // The link between the two objects is the id, which Handle reports as 0 while the system
    // window has no video window.
    FakeVideoWindow* VideoOf(COSWindow* w) {
        for (FakeVideoWindow* v : video->windows) {
            if (v->id == w->Handle()) return v;
        }
        return nullptr;
    }
    FakeVideoWindow* Main() { return VideoOf(win); }
    // Only queues the notification: no window sees it before the next Pump. A windowId of 0 means
    // the main window, whose handle is read now and not at delivery.
    void Push(TVideoEvent::Kind kind, int32_t x = 0, int32_t y = 0, uint32_t windowId = 0) {
        TVideoEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.windowId = windowId ? windowId : static_cast<uint32_t>(win->Handle());
        state.events.push_back(e);
    }
    void Push(const TVideoEvent& e) { state.events.push_back(e); }
    // The system window's events go to `w` instead of the desktop, which goes.
    template <class W> W* Retarget(W* w) {
        // The pointer is cleared along with the object, so env.desktop must not be used after this
        // call. The caller keeps ownership of w and has to detach it with SetEventTarget before it
        // is destroyed.
        delete desktop;
        desktop = nullptr;
        win->SetEventTarget(static_cast<CWindow*>(w), EVT_WINDOW);
        return w;
    }

    // Members are destroyed in reverse order, so the window system goes before the queue and the
    // state it was given pointers to. Keep both declared above ws.
    FakeVideoState state;
    CEventQueue queue{64, 10};
    FakeVideo* video = nullptr;
    std::unique_ptr<COSWindowSystem> ws;
    COSWindow* win = nullptr;
    CDesktop* desktop = nullptr;
};

// Records the engine events the desktop's system window sends.
class EventLog : public CWindow {
public:
    using CWindow::CWindow;
    std::vector<TEvent> events;
    // Returned for every event, whatever its code. It matters for EV_CLOSE, where a non-zero
    // answer lets the window go.
    intptr_t answer = 0;
    intptr_t OnEvent(TEvent* e) override {
        // Stores a copy, so the log stays readable after the sender's event is gone.
        events.push_back(*e);
        return answer;
    }
    // Idle events are left out by default, because a test that goes through Pump could not
    // otherwise compare an exact list.
    std::vector<uint32_t> Codes(bool withIdle = false) const {
        std::vector<uint32_t> codes;
        for (const TEvent& e : events) {
            if (withIdle || e.code != EV_IDLE) codes.push_back(e.code);
        }
        return codes;
    }
};

}  // namespace os_window_test

using os_window_test::EventLog;
using os_window_test::OSEnv;

TEST(COSWindow, CreatesTheWindowAndPresentsRenderedRectangles) {
    OSEnv env(false, 320, 200);
    FakeVideoWindow* vw = env.Main();
    ASSERT_NE(vw, nullptr);
    EXPECT_TRUE(vw->shown);
    EXPECT_EQ(vw->width, 320);
    EXPECT_TRUE(env.win->EngineArea() == R(0, 0, 319, 199));
    new RecordingWindow(env.desktop, R(0, 0, 319, 199), 0x1234);
    new RecordingWindow(env.desktop, R(10, 10, 19, 19), 0x7C00);
    EXPECT_EQ(env.ws->Pump(), 1);
    EXPECT_EQ(vw->frameType, PIXEL_555);
    // The frame is stored row by row, 320 pixels each: point (15, 15) is index 4815 and lies
    // inside the small window, while (100, 100) is index 32100 and is covered only by the large
    // one.
    EXPECT_EQ(vw->frame[15 * 320 + 15], 0x7C00);
    EXPECT_EQ(vw->frame[100 * 320 + 100], 0x1234);
    // 64000 pixels, the area once: the overlap of the two windows is not uploaded twice.
    EXPECT_EQ(env.win->UploadedPixels(), 320u * 200u);
    ASSERT_FALSE(vw->presents.empty());
    // A small change uploads only its rectangle.
    vw->uploads.clear();
    // FirstChild is the window added last, the one on top. It spans 10 to 19 both ways, inclusive,
    // which gives the 10 x 10 = 100 pixels expected below.
    static_cast<RecordingWindow*>(env.desktop->FirstChild())->fill = 0x03E0;
    env.desktop->FirstChild()->Invalidate(nullptr, 0);
    env.ws->Pump();
    EXPECT_EQ(vw->UploadedArea(), 100u);
    EXPECT_EQ(vw->frame[15 * 320 + 15], 0x03E0);
}

TEST(COSWindow, EmptyTreePresentsNothing) {
    OSEnv env(false, 100, 100);
    env.desktop->Invalidate(nullptr, 0);
    env.ws->Pump();
    EXPECT_TRUE(env.Main()->uploads.empty());
    EXPECT_EQ(env.win->UploadedPixels(), 0u);
}

TEST(COSWindow, CaptionIsCutAt127Characters) {
    OSEnv env;
    const std::string longText(200, 'x');
    // The error reports the cut, not a refusal: the first 127 characters are still stored and
    // passed on as the title. The caption buffer has 128 bytes, one of them for the terminator.
    EXPECT_EQ(env.win->SetText(longText.c_str()), ERR_BUFFERTOOSMALL);
    char buffer[256];
    EXPECT_EQ(env.win->GetText(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::strlen(buffer), 127u);
    EXPECT_EQ(env.Main()->title, std::string(127, 'x'));
    EXPECT_EQ(env.win->SetText("Demo"), nullptr);
    char small[3];
    // GetText follows the same rule: three bytes hold two characters and the terminator, so "De"
    // is delivered together with the error.
    EXPECT_EQ(env.win->GetText(small, sizeof small), ERR_BUFFERTOOSMALL);
    EXPECT_STREQ(small, "De");
    EXPECT_EQ(env.win->GetText(nullptr, 5), ERR_UNKNOWN);
    EXPECT_EQ(env.win->SetText(nullptr), ERR_UNKNOWN);
}

TEST(COSWindow, FullScreenCentresTheEngineArea) {
    OSEnv env(true, 640, 480);  // the fake screen is 1024 x 768
    EXPECT_TRUE(env.Main()->fullScreen);
    // The margins are (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. The client rectangle read
    // below still starts at 0, 0 and keeps the engine area's own size.
    EXPECT_TRUE(env.win->EngineArea() == R(192, 144, 192 + 639, 144 + 479));
    TRect16 client;
    env.win->GetRect(&client, 1);
    EXPECT_TRUE(client == R(0, 0, 639, 479));
    new RecordingWindow(env.desktop, R(0, 0, 639, 479), 1);
    env.ws->Pump();
    ASSERT_FALSE(env.Main()->presents.empty());
    EXPECT_TRUE(env.Main()->presents.back().x == 192 && env.Main()->presents.back().y == 144);
    // Pointer positions arrive in client coordinates and reach the desktop in engine ones.
    env.Push(TVideoEvent::MOUSE_MOVE, 192 + 10, 144 + 5);
    env.ws->Pump();
    // The engine area's offset is subtracted: 202 - 192 = 10 and 149 - 144 = 5.
    EXPECT_TRUE(env.desktop->MousePos().x == 10 && env.desktop->MousePos().y == 5);
}

TEST(COSWindow, WindowProcedureTranslation) {
    OSEnv env;
    auto* log = env.Retarget(new EventLog(nullptr, nullptr, WS_VISIBLE));
    struct Case {
        const char* what;
        TVideoEvent e;
        uint32_t code;
        intptr_t p1, p2;
    };
    auto ev = [](TVideoEvent::Kind kind, int32_t x, int32_t y) {
        TVideoEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        return e;
    };
    TVideoEvent wheelDown = ev(TVideoEvent::WHEEL, 3, 4);
    wheelDown.wheel = -1;
    TVideoEvent dbl = ev(TVideoEvent::MOUSE_DOWN, 1, 2);
    // Buttons are numbered 1 left, 2 middle, 3 right, as the expected codes in the table show. A
    // press with clicks at 2 becomes a double-click event in place of a plain press.
    dbl.button = 1;
    dbl.clicks = 2;
    TVideoEvent right = ev(TVideoEvent::MOUSE_UP, 1, 2);
    right.button = 3;
    TVideoEvent middle = ev(TVideoEvent::MOUSE_DOWN, 1, 2);
    middle.button = 2;
    TVideoEvent key = ev(TVideoEvent::KEY_DOWN, 0, 0);
    key.key = 'A';
    key.character = 'A';
    key.modifiers = EV_MOD_SHIFT;
    TVideoEvent keyUp = key;
    keyUp.kind = TVideoEvent::KEY_UP;
    const Case cases[] = {
        {"move", ev(TVideoEvent::MOUSE_MOVE, 7, 9), EV_MOUSEMOVE, 7 | 9 << 16, 0},
        {"wheel towards the user", wheelDown, EV_WHEEL, 3 | 4 << 16, -1},
        {"left double click", dbl, EV_LBUTTONDBL, 1 | 2 << 16, 0},
        {"right release", right, EV_RBUTTONUP, 1 | 2 << 16, 0},
        {"middle press", middle, EV_MBUTTONDOWN, 1 | 2 << 16, 0},
        {"key down", key, EV_KEYDOWN, 'A' << 16 | 'A', EV_MOD_SHIFT},
        {"key up", keyUp, EV_KEYUP, 'A' << 16 | 'A', EV_MOD_SHIFT},
        {"moved", ev(TVideoEvent::MOVED, 5, 5), EV_MOVED, 0, 0},
        {"display", ev(TVideoEvent::DISPLAY_CHANGED, 0, 0), EV_DISPLAYCHANGED, 0, 0},
    };
    // The procedure is called directly, so neither the queue of notifications nor an idle pass can
    // add events. Only the last event of each case is compared, which allows others to come before
    // it.
    for (const Case& c : cases) {
        log->events.clear();
        env.win->WindowProc(c.e);
        ASSERT_FALSE(log->events.empty()) << c.what;
        const TEvent& got = log->events.back();
        EXPECT_EQ(got.code, c.code) << c.what;
        EXPECT_EQ(got.p1, c.p1) << c.what;
        EXPECT_EQ(got.p2, c.p2) << c.what;
        EXPECT_EQ(got.sourceKind, EVS_SYSTEM_WINDOW) << c.what;
    }
    // Committed text becomes one character event per 16-bit unit, with the held modifiers.
    log->events.clear();
    TVideoEvent text = ev(TVideoEvent::TEXT, 0, 0);
    text.modifiers = EV_MOD_CTRL;
    std::strcpy(text.text, "a\xC3\xA9\xE2\x82\xAC");  // a, e acute, the euro sign
    // The six UTF-8 bytes decode to three units: 61 is 'a', C3 A9 gives 0xE9, and E2 82 AC gives
    // 0x20AC.
    env.win->WindowProc(text);
    ASSERT_EQ(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].p1, 'a');
    EXPECT_EQ(log->events[1].p1, 0xE9);
    EXPECT_EQ(log->events[2].p1, 0x20AC);
    EXPECT_EQ(log->events[0].p2, EV_MOD_CTRL);
    // Focus: activation, keyboard focus, application activation when no window keeps it.
    log->events.clear();
    // With no window of the program holding the keyboard, losing the focus also deactivates the
    // application, and that event comes last. On the way back the application event comes first,
    // before the window's own.
    env.state.keyboardFocus = 0;
    env.win->WindowProc(ev(TVideoEvent::FOCUS_LOST, 0, 0));
    EXPECT_EQ(log->Codes(), (std::vector<uint32_t>{EV_DEACTIVATED, EV_KBFOCUSLOST, EV_APPDEACTIVATED}));
    EXPECT_FALSE(env.ws->AppActive());
    log->events.clear();
    env.win->WindowProc(ev(TVideoEvent::FOCUS_GAINED, 0, 0));
    EXPECT_EQ(log->Codes(), (std::vector<uint32_t>{EV_APPACTIVATED, EV_ACTIVATED, EV_KBFOCUSGAINED}));
    EXPECT_TRUE(env.ws->AppActive());
    // The window outlives the log, so it has to let go of it before the delete; otherwise a later
    // event would go to freed memory.
    env.win->SetEventTarget(nullptr, EVT_CANCELLED);
    delete log;
}

TEST(COSWindow, InputMethodCompositionIsCancelledUnlessAccepted) {
    OSEnv env;
    struct Acceptor : CWindow {
        using CWindow::CWindow;
        bool accept = false;
        int starts = 0, ends = 0;
        intptr_t OnEvent(TEvent* e) override {
            if (e->code == EV_IMESTART) {
                ++starts;
                // For EV_IMESTART, p1 carries the address of a flag byte that the receiver sets to
                // accept the composition. Leaving it untouched means refusal.
                if (accept) *reinterpret_cast<uint8_t*>(e->p1) = 1;
            }
            if (e->code == EV_IMEEND) ++ends;
            return 0;
        }
    };
    Acceptor target(nullptr, nullptr, WS_VISIBLE);
    env.Retarget(&target);
    TVideoEvent editing;
    editing.kind = TVideoEvent::TEXT_EDITING;
    TVideoEvent end;
    end.kind = TVideoEvent::TEXT_EDIT_END;
    env.win->WindowProc(editing);
    // A refused composition is cancelled by restarting text input, and its end is then not
    // reported to the target.
    EXPECT_EQ(env.state.textInputRestarts, 1);
    env.win->WindowProc(end);
    EXPECT_EQ(target.ends, 0);
    target.accept = true;
    env.win->WindowProc(editing);
    env.win->WindowProc(editing);  // a change of the same composition
    env.win->WindowProc(end);
    // One start from the refused composition and one from the accepted one: the second editing
    // notification continues a running composition and sends no new start. The restart count stays
    // at 1, because nothing was cancelled this time.
    EXPECT_EQ(target.starts, 2);
    EXPECT_EQ(target.ends, 1);
    EXPECT_EQ(env.state.textInputRestarts, 1);
    // The target is a local declared after env, so it is destroyed first and must be detached
    // before the scope ends.
    env.win->SetEventTarget(nullptr, EVT_CANCELLED);
}

TEST(COSWindow, CloseAsksFirst) {
    OSEnv env;
    auto* log = env.Retarget(new EventLog(nullptr, nullptr, WS_VISIBLE));
    env.Push(TVideoEvent::CLOSE);
    env.ws->Pump();
    // The answer was 0, so the video window is still there. After an answer of 1 only the video
    // window is gone; the COSWindow object remains and can still be asked.
    EXPECT_NE(env.win->VideoWindow(), nullptr);
    EXPECT_EQ(log->Codes(), std::vector<uint32_t>{EV_CLOSE});
    log->answer = 1;
    env.Push(TVideoEvent::CLOSE);
    env.ws->Pump();
    EXPECT_EQ(env.win->VideoWindow(), nullptr);
    env.win->SetEventTarget(nullptr, EVT_CANCELLED);
    delete log;
}

TEST(COSWindow, MouseMovesAreDroppedWhenTheQueueIsHalfFull) {
    OSEnv env;
    auto* log = env.Retarget(new EventLog(nullptr, nullptr, WS_VISIBLE));
    for (uint32_t i = 0; i < env.queue.Capacity() / 2; ++i) {
        TEvent e;
        e.targetKind = EVT_FUNCTION;
        e.function = [](TEvent*) -> intptr_t { return 0; };
        // A due time this late keeps the entries waiting, and no Pump runs in this test, so the
        // queue stays exactly half full.
        e.due = 0xFFFFFFF0u;
        ASSERT_EQ(env.queue.Post(e), nullptr);
    }
    TVideoEvent move;
    move.kind = TVideoEvent::MOUSE_MOVE;
    env.win->WindowProc(move);
    EXPECT_TRUE(log->events.empty());
    TVideoEvent press = move;
    press.kind = TVideoEvent::MOUSE_DOWN;
    press.button = 1;
    // Only moves may be lost, since a later move replaces them. A press has to get through at the
    // same fill level.
    env.win->WindowProc(press);
    EXPECT_EQ(log->Codes(), std::vector<uint32_t>{EV_LBUTTONDOWN});
    env.win->SetEventTarget(nullptr, EVT_CANCELLED);
    delete log;
}

TEST(COSWindowSystem, QuitEndsThePassAndLeavesLaterMessagesWaiting) {
    OSEnv env;
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 639, 479), 1);
    env.Push(TVideoEvent::MOUSE_MOVE, 5, 5);
    // The position in the queue matters: the move before the quit is handled in the first pass,
    // the one after it stays waiting.
    env.ws->Quit();
    env.Push(TVideoEvent::MOUSE_MOVE, 6, 6);
    EXPECT_EQ(env.ws->Pump(), 0);
    EXPECT_EQ(w->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_MOUSEMOVE}));
    EXPECT_EQ(env.state.events.size(), 1u);
    // A quit ends one pass only. The next Pump takes up the remaining move and answers 1 again.
    EXPECT_EQ(env.ws->Pump(), 1);
    EXPECT_EQ(env.state.events.size(), 0u);
}

// With a frame clock the time moves by one frame at each pump, from the real time when it was
// set, whatever the real clock does meanwhile; without one it is the real clock again.
TEST(COSWindowSystem, FrameClockMovesOneFrameAPump) {
    OSEnv env;
    env.state.ticks = 1000;
    env.ws->SetFrameClock(50);
    EXPECT_EQ(env.ws->GetTime(), 1000u);
    env.state.ticks = 9000;
    EXPECT_EQ(env.ws->GetTime(), 1000u);
    env.ws->Pump();
    env.ws->Pump();
    // Two pumps of 50 on top of the 1000 read when the clock was set; the jump of the real ticks
    // to 9000 has no effect.
    EXPECT_EQ(env.ws->GetTime(), 1100u);
    env.ws->SetFrameClock(50);  // set again: the clock goes on
    EXPECT_EQ(env.ws->GetTime(), 1100u);
    env.ws->SetFrameClock(0);
    EXPECT_EQ(env.ws->GetTime(), 9000u);
    env.ws->Pump();
    EXPECT_EQ(env.ws->GetTime(), 9000u);
}

TEST(COSWindowSystem, ModalWindowDropsClicksOnOthersButNotKeys) {
    OSEnv env;
    COSWindow* dialogWin = env.MakeWindow(false, 100, 100);
    auto* dialogDesktop = new CDesktop(dialogWin);
    auto* inDialog = new RecordingWindow(dialogDesktop, R(0, 0, 99, 99), 1);
    auto* inMain = new RecordingWindow(env.desktop, R(0, 0, 639, 479), 1);
    env.desktop->SetFocus(inMain);
    dialogDesktop->SetModal(inDialog);
    // Tells the fake which window the pointer is over. Without it the idle part of Pump would take
    // the pointer as having left the dialog.
    env.state.mouseWindow = static_cast<uint32_t>(dialogWin->Handle());
    EXPECT_EQ(env.ws->ModalWindow(), dialogWin);
    EXPECT_EQ(env.ws->GetFocusSystemWindow(), dialogWin);
    TVideoEvent click;
    click.kind = TVideoEvent::MOUSE_DOWN;
    click.button = 1;
    click.windowId = static_cast<uint32_t>(env.win->Handle());
    env.Push(click);
    TVideoEvent key;
    key.kind = TVideoEvent::KEY_DOWN;
    key.key = 13;
    key.character = 13;
    key.windowId = click.windowId;
    env.Push(key);
    click.windowId = static_cast<uint32_t>(dialogWin->Handle());
    env.Push(click);
    env.ws->Pump();
    // The press on the main window was dropped, but the key sent to the same window arrived: the
    // modal filter applies to mouse notifications alone. The dialog's own press also brings
    // MN_ENTER first, as it is the first sign of the pointer there.
    EXPECT_TRUE(inMain->mouse.empty());
    EXPECT_EQ(inMain->keys.back(), EV_KEYDOWN);
    EXPECT_EQ(inDialog->MouseCodes(), (std::vector<uint32_t>{MN_ENTER, EV_LBUTTONDOWN}));
    // Deleting the modal system window clears the modal one.
    env.ws->DestroySystemWindow(dialogWin);
    EXPECT_EQ(env.ws->ModalWindow(), nullptr);
}

TEST(COSWindowSystem, DisplayModes) {
    OSEnv env;
    env.state.modes = {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {800, 600, 16, 60}};
    env.state.current = {1024, 768, 32, 60};
    // A second window system is built because env.ws was constructed before the mode list was
    // filled in.
    COSWindowSystem ws(nullptr, std::make_unique<FakeVideo>(&env.state));
    EXPECT_EQ(ws.GetCurrentMode(), 2);
    // Modes count from 1, in the order of the display's list. 0 starts the enumeration and also
    // marks its end, so after mode 3 comes 0.
    EXPECT_EQ(ws.NextMode(0), 1);
    EXPECT_EQ(ws.NextMode(3), 0);
    int32_t w = 0, h = 0;
    int type = 0;
    EXPECT_EQ(ws.GetModeInfo(1, &w, &h, &type), 1);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(type, PIXEL_555);
    EXPECT_EQ(ws.GetModeInfo(4, &w, &h, &type), 0);
    EXPECT_EQ(FindDisplayMode(&ws, 1024, 768, PIXEL_555), 2);
    // Without an exact match the smallest mode that holds the size is taken: 1024 is too narrow
    // for 1100, so the answer is mode 1 with 1280 x 1024. A width of 2000 fits nowhere.
    EXPECT_EQ(FindDisplayMode(&ws, 1100, 700, PIXEL_555), 1);
    EXPECT_EQ(FindDisplayMode(&ws, 1024, 768, PIXEL_INDEX8), kNoDisplayMode);
    EXPECT_EQ(FindDisplayMode(&ws, 2000, 768, PIXEL_555), kNoDisplayMode);
    EXPECT_EQ(ws.SetMode(2), 1);
    EXPECT_EQ(ws.SetMode(4), 0);
    // The refused mode 4 left the current mode as it was.
    EXPECT_EQ(ws.GetCurrentMode(), 2);
    EXPECT_EQ(ws.SetMode(3), 1);
    EXPECT_EQ(ws.GetCurrentMode(), 3);
}

TEST(COSWindowSystem, FindDisplayModeTakesTheLastOfEqualSizes) {
    OSEnv env;
    env.state.modes = {{1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 32, 75}};
    COSWindowSystem ws(nullptr, std::make_unique<FakeVideo>(&env.state));
    // Modes 1 and 3 are both 1024 x 768 and both hold 800 x 600. The later one wins, and the
    // larger mode between them does not disturb the choice.
    EXPECT_EQ(FindDisplayMode(&ws, 800, 600, PIXEL_555), 3);
}

TEST(COSWindowSystem, Cursors) {
    OSEnv env;
    CBitmap picture;
    ASSERT_EQ(picture.Create(2, 2, PIXEL_INDEX8, nullptr, 1), nullptr);
    picture.SetPixel(0, 0, 0);  // black
    picture.SetPixel(1, 0, 5);  // white
    picture.SetPixel(0, 1, 9);  // the key colour: transparent
    picture.SetPixel(1, 1, 5);
    CCursor cursor;
    cursor.bitmap = &picture;
    cursor.keyColor = 9;
    env.ws->SetCursor(&cursor);
    // Setting the same cursor again must not build a second system cursor, hence the count of 1.
    env.ws->SetCursor(&cursor);
    EXPECT_EQ(env.state.cursorsMade, 1);
    EXPECT_EQ(env.state.shownCursor, 0x1001u);
    // The leftmost pixel is the highest bit. Both pixels of row 0 are opaque, so the mask is 0xC0,
    // and only the black one sets its data bit, 0x80. In row 1 the first pixel is transparent and
    // the second white, which leaves mask 0x40 and data 0.
    EXPECT_EQ(env.state.lastCursorMask[0], 0xC0);
    EXPECT_EQ(env.state.lastCursorData[0], 0x80);
    EXPECT_EQ(env.state.lastCursorMask[4], 0x40);  // the next row: (32 + 7) / 8 bytes on
    EXPECT_EQ(env.state.lastCursorData[4], 0x00);
    // A picture that is not 8 bits per pixel shows the arrow.
    CBitmap wide;
    ASSERT_EQ(wide.Create(2, 2, PIXEL_555, nullptr, 1), nullptr);
    CCursor other;
    other.bitmap = &wide;
    env.ws->SetCursor(&other);
    EXPECT_EQ(env.state.cursorsMade, 1);
    EXPECT_EQ(env.state.shownCursor, 1u);
}

TEST(COSWindowSystem, ScreenSaverOption) {
    OSEnv env;
    env.ws->SetOption(OPT_BLOCKSCREENSAVER, 1);
    EXPECT_TRUE(env.ws->BlocksScreenSaver());
    EXPECT_FALSE(env.state.screenSaverEnabled);
    env.ws->SetOption(OPT_BLOCKSCREENSAVER, 0);
    EXPECT_TRUE(env.state.screenSaverEnabled);
}

TEST(COSWindowSystem, PointerLeavingIsNoticedAtIdle) {
    OSEnv env;
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 639, 479), 1);
    env.state.mouseWindow = static_cast<uint32_t>(env.win->Handle());
    env.Push(TVideoEvent::MOUSE_MOVE, 5, 5);
    env.ws->Pump();
    EXPECT_EQ(env.win->MouseState(), 1);
    EXPECT_EQ(env.desktop->GetHover(), w);
    // The pointer leaves without any notification. The next Pump notices it by asking which window
    // is under the pointer, then resets the mouse state, clears the hover and sends MN_LEAVE.
    env.state.mouseWindow = 0;
    env.ws->Pump();
    EXPECT_EQ(env.win->MouseState(), 0);
    EXPECT_EQ(env.desktop->GetHover(), nullptr);
    EXPECT_EQ(w->mouse.back().code, MN_LEAVE);
}

TEST(COSWindowSystem, ResizeReachesTheDesktop) {
    OSEnv env(false, 200, 100);
    auto* w = new RecordingWindow(env.desktop, R(0, 0, 199, 99), 1);
    env.ws->Pump();
    // Pushing a notification does not change the fake window, so its size is set by hand to agree
    // with the event.
    env.Main()->width = 300;
    env.Main()->height = 150;
    env.Push(TVideoEvent::RESIZED, 300, 150);
    env.ws->Pump();
    EXPECT_TRUE(env.desktop->Rect() == R(0, 0, 299, 149));
    EXPECT_EQ(env.win->BackBitmap()->Width(), 300);
    EXPECT_EQ(env.Main()->frameW, 300);
    (void)w;
}

TEST(COSWindowSystem, CreateFailureAndFindSystemWindow) {
    OSEnv env;
    EXPECT_EQ(env.ws->FindSystemWindow(env.win->Handle()), env.win);
    // 0 is the handle of a system window without a video window, so it must never find one.
    EXPECT_EQ(env.ws->FindSystemWindow(0), nullptr);
    env.state.refuseWindows = true;
    CSystemWindow* sw = env.ws->CreateSystemWindow();
    EXPECT_EQ(sw->Create(), ERR_CREATINGWND);
    // A failed Create leaves the system window object in place, and it still has to be destroyed
    // through the window system.
    env.ws->DestroySystemWindow(sw);
}

// The real SDL2 layer under its dummy video driver: a window opens and shows what the desktop drew.
TEST(COSWindowSystem, OpensUnderSdlDummyDriver) {
    // Must come before the window system is made, because SDL reads the variable when its video
    // part starts. The last argument, 0, keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    CEventQueue queue(256, 10);
    const char* error = nullptr;
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    ASSERT_NE(ws, nullptr) << (error ? error : "");
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    ASSERT_NE(win, nullptr);
    win->SetFullScreenFlag(false);
    win->SetRect(R(0, 0, 159, 99), 1);
    ASSERT_EQ(win->SetBitmapType(PIXEL_565), nullptr);
    ASSERT_EQ(win->Create(), nullptr);
    auto* desktop = new CDesktop(win);
    new RecordingWindow(desktop, R(0, 0, 159, 99), 0x001F);       // blue
    new RecordingWindow(desktop, R(10, 10, 29, 19), 0xF800);      // red
    ws->Pump();
    EXPECT_EQ(win->UploadedPixels(), 160u * 100u);
    std::vector<uint32_t> pixels(160 * 100);
    ASSERT_TRUE(win->VideoWindow()->ReadPixels(pixels.data(), 160, 100));
    // The mask drops the top byte and leaves red, green and blue. A full 5-bit channel has to come
    // out as a full 8-bit one: 0xF800 becomes 0xFF0000, and 0x001F becomes 0x0000FF.
    EXPECT_EQ(pixels[15 * 160 + 15] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[50 * 160 + 100] & 0xFFFFFF, 0x0000FFu);
}

// Once the program is to end, every pump answers "quit", however many loops are nested.
TEST(COSWindowSystem, EveryPumpQuitsOnceTheProgramIsEnding) {
    OSEnv env;
    env.Push(TVideoEvent::MOUSE_MOVE, 5, 5);
    EXPECT_EQ(env.ws->Pump(), 1);
    RequestProgramEnd();
    env.Push(TVideoEvent::MOUSE_MOVE, 6, 6);
    EXPECT_EQ(env.ws->Pump(), 0);
    EXPECT_EQ(env.ws->Pump(), 0);
    // The request is kept outside env, so without this reset the pumps of later tests in the same
    // process would answer 0 too.
    ResetProgramEndForTests();
    EXPECT_EQ(env.ws->Pump(), 1);
}
