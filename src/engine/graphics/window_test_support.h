// window_test_support.h -- fakes shared by the window, desktop and system-window tests: a
// window system with a settable clock, a system window that records what it presents, a window
// that records what it is told, and a fake video layer.
#pragma once

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/window.h"
#include "engine/graphics/window_system.h"
#include "platform/video.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace window_test {

// Stands in for the real clock, keyboard and mouse capture, so a test decides every answer the
// code under test gets from them. Nothing here advances on its own: time stands still until the
// test changes `now`.
class ClockWindowSystem : public CWindowSystem {
public:
    using CWindowSystem::CWindowSystem;
    uint32_t now = 1000;
    uint32_t GetTime() override { return now; }
    // The answers are looked up on each call, so adding or removing a key takes effect at the next
    // IsKeyDown.
    std::vector<uint32_t> keysDown;  // virtual keys IsKeyDown answers as held
    bool IsKeyDown(uint32_t virtualKey) override {
        for (uint32_t k : keysDown) {
            if (k == virtualKey) return true;
        }
        return false;
    }
    // The last window passed in. The override doesn't call the base class, so this field and the
    // count are the only trace a capture request leaves.
    CSystemWindow* captured = nullptr;
    int captureCalls = 0;
    void SetCaptureWindow(CSystemWindow* w) override {
        // A null window is stored and counted like any other, so `captureCalls` counts releases
        // made by passing null as well as captures.
        captured = w;
        ++captureCalls;
    }
};

// Presents into a list instead of a screen.
class RecordingSystemWindow : public CSystemWindow {
public:
    using CSystemWindow::CSystemWindow;
    // Grows over all presents until a test or DesktopEnv::Settle clears it, so a test that looks
    // at one pass must empty it first.
    std::vector<TRect16> presented;
    intptr_t paintsThroughDesktop = 0;
    ErrName GetOption(uint32_t id, intptr_t* value) override {
        // For any other option `*value` is left as the caller set it while the call still answers
        // nullptr, so callers must give `*value` a default beforehand.
        if (id == OPT_PAINTSTHROUGHDESKTOP) *value = paintsThroughDesktop;
        return nullptr;
    }

protected:
    void PresentRects(const TRect16* rects, uint32_t count) override {
        // The rectangles are copied in the order given, and the boundary between two calls is not
        // kept.
        presented.insert(presented.end(), rects, rects + count);
    }
};

struct MouseCall {
    uint32_t code;
    TPoint16 point;
};

// Fills what it is asked to draw with its own pixel and records the calls it gets.
class RecordingWindow : public CWindow {
public:
    RecordingWindow(CWindow* parent, TRect16 rect, uint32_t pixel, uint32_t style = WS_VISIBLE)
        : CWindow(parent, &rect, style), fill(pixel) {}
    uint32_t fill;
    uint32_t id = 0;
    // One clip rectangle per Draw call, in call order, so its size is also the number of repaints.
    std::vector<TRect16> draws;
    std::vector<MouseCall> mouse;
    std::vector<uint32_t> keys;
    // Runs parallel to `keys`: both get one entry per OnKey call, so the same index describes the
    // same key event.
    std::vector<uint32_t> keyHighs;
    std::vector<uint32_t> events;
    uint32_t GetId() const override { return id; }
    void Draw(CDC* dc, const TRect16& clip) override {
        draws.push_back(clip);
        // Only the clip is filled, which lets a test tell from the back bitmap which pixels were
        // really redrawn and which kept their old value.
        dc->FillRect(clip, fill);
    }
    void OnMouse(uint32_t code, TPoint16 p) override { mouse.push_back(MouseCall{code, p}); }
    void OnKey(uint32_t code, uint32_t high, uint32_t /*low*/) override {
        keys.push_back(code);
        keyHighs.push_back(high);
    }
    intptr_t OnEvent(TEvent* e) override {
        events.push_back(e->code);
        return 0;
    }
    // Drops the points, so a test can compare just the sequence of codes with an expected list.
    std::vector<uint32_t> MouseCodes() const {
        std::vector<uint32_t> codes;
        for (const MouseCall& m : mouse) codes.push_back(m.code);
        return codes;
    }
};

// A queue, a window system, a recording system window of the given client size with a 16-bit
// back bitmap, and its desktop. The window system deletes the rest when it goes.
struct DesktopEnv {
    explicit DesktopEnv(int16_t width = 640, int16_t height = 480) {
        // Held as a plain pointer because the window system owns it. Deleting it here or in a test
        // would free it twice.
        sw = new RecordingSystemWindow(&ws);
        // Right and bottom are inclusive, hence the minus one: 640 by 480 becomes the rectangle 0,
        // 0, 639, 479.
        sw->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
        sw->SetBitmapType(PIXEL_555);
        desktop = new CDesktop(sw);
    }
    // Runs the idle pass: hover, regions, render.
    void Idle() { sw->Idle(); }
    void Mouse(uint32_t code, int16_t x, int16_t y) {
        // x goes into the low 16 bits and y into the high 16. The casts through uint16_t stop a
        // negative x from spreading its sign into y's half: x -1 and y 2 give 0x0002FFFF.
        sw->SendEvent(code, static_cast<intptr_t>(uint32_t{static_cast<uint16_t>(x)} | uint32_t{static_cast<uint16_t>(y)} << 16), 0,
                      nullptr);
    }
    // Returns a copy, so the list a test holds stays the same while later passes change the
    // desktop's own list.
    std::vector<TRect16> Dirty() const {
        std::vector<TRect16> list;
        for (uint32_t i = 0; i < desktop->DirtyCount(); ++i) list.push_back(desktop->DirtyAt(i));
        return list;
    }
    // Empties the dirty list by rendering and forgets what was presented.
    void Settle() {
        // The pass has to come first: it presents what was still dirty, and clearing before it
        // would leave those rectangles in the list.
        Idle();
        sw->presented.clear();
    }
    uint32_t BackPixel(int32_t x, int32_t y) { return sw->BackBitmap()->GetPixel(x, y); }

    // Declared before `ws`, which takes its address. Members are destroyed in reverse order, so
    // the queue also outlives the window system and everything that one deletes.
    CEventQueue queue{256, 10};
    ClockWindowSystem ws{&queue};
    RecordingSystemWindow* sw = nullptr;
    CDesktop* desktop = nullptr;
};

// Takes plain ints to spare tests the narrowing casts. Right and bottom are inclusive, so R(0, 0,
// 9, 9) is 10 pixels wide and high.
inline TRect16 R(int l, int t, int r, int b) {
    return TRect16{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}

// ---- the fake video layer ----

struct FakeVideoState {
    // The fake video and its windows all work on one such state through plain pointers, so it must
    // outlive them. Tests set inputs here and read recorded effects back.
    std::deque<TVideoEvent> events;
    std::vector<TVideoMode> modes{{1024, 768, 32, 60}};
    TVideoMode current{1024, 768, 32, 60};
    // Stands still until a test changes it, and is separate from ClockWindowSystem::now: moving
    // one does not move the other.
    uint32_t ticks = 5000;
    uint32_t mouseWindow = 0;
    int32_t mouseX = 0, mouseY = 0;
    uint32_t keyboardFocus = 0;
    std::vector<uint32_t> keysDown;
    int cursorsMade = 0;
    std::vector<uint8_t> lastCursorData, lastCursorMask;
    std::vector<uint32_t> lastColourCursor;  // the pixels of the last colour cursor made
    uintptr_t shownCursor = 0;
    bool screenSaverEnabled = true;
    int textInputRestarts = 0;
    // Numbering starts at 1, so the 0 that `mouseWindow` and `keyboardFocus` begin with matches no
    // window.
    uint32_t nextId = 1;
    bool refuseWindows = false;
};

class FakeVideoWindow : public IVideoWindow {
public:
    // Each window takes the next number from the shared state, so ids stay distinct even when
    // several FakeVideo objects use the same state.
    FakeVideoWindow(FakeVideoState* state, int32_t w, int32_t h) : state(state), width(w), height(h), id(state->nextId++) {}
    FakeVideoState* state;
    int32_t width, height;
    uint32_t id;
    int32_t x = 0, y = 0;
    bool fullScreen = false, shown = false;
    std::string title;
    int32_t frameType = 0, frameW = 0, frameH = 0;
    std::vector<uint16_t> frame;  // the texture
    std::vector<TRect16> uploads;
    std::vector<TPoint16> presents;

    uint32_t Id() const override { return id; }
    // In full screen the size is that of the current mode. `width` and `height` keep the windowed
    // size, which is reported again once full screen is switched off.
    void GetSize(int32_t* w, int32_t* h) override {
        *w = fullScreen ? state->current.width : width;
        *h = fullScreen ? state->current.height : height;
    }
    void SetSize(int32_t w, int32_t h) override {
        width = w;
        height = h;
    }
    void GetPosition(int32_t* px, int32_t* py) override {
        *px = x;
        *py = y;
    }
    void SetPosition(int32_t px, int32_t py) override {
        x = px;
        y = py;
    }
    void SetFullScreen(bool on) override { fullScreen = on; }
    void SetTitle(const char* t) override { title = t; }
    void SetSizeLimits(int32_t, int32_t, int32_t, int32_t) override {}
    void Show() override { shown = true; }
    // Raising is what moves the keyboard focus in this fake; Show only sets its flag.
    void Raise() override { state->keyboardFocus = id; }
    bool SetFrameFormat(int32_t type, int32_t w, int32_t h) override {
        frameType = type;
        frameW = w;
        frameH = h;
        // Starts an all-zero texture of w times h pixels and discards the old one. It has to run
        // before Upload, which writes into `frame` using `frameW` as the row length.
        frame.assign(static_cast<size_t>(w) * h, 0);
        return true;
    }
    void Upload(const uint8_t* pixels, int32_t pitch, const TRect16* rects, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            const TRect16& r = rects[i];
            uploads.push_back(r);
            // Both edges are inclusive, and every rectangle must lie inside the frame because the
            // copy does no clipping.
            for (int32_t yy = r.top; yy <= r.bottom; ++yy) {
                for (int32_t xx = r.left; xx <= r.right; ++xx) {
                    // `pitch` is the source row length in bytes and may differ from the frame's.
                    // With a pitch of 2048, the pixel at x 3, y 2 is at 2 * 2048 + 3 * 2 = 4102.
                    const uint8_t* p = pixels + static_cast<ptrdiff_t>(yy) * pitch + xx * 2;
                    // Joins the two bytes low one first, whatever the host's byte order: 0x1F then
                    // 0x7C gives 0x7C1F.
                    frame[static_cast<size_t>(yy) * frameW + xx] = static_cast<uint16_t>(p[0] | p[1] << 8);
                }
            }
        }
    }
    void Present(int32_t px, int32_t py) override {
        presents.push_back(TPoint16{static_cast<int16_t>(px), static_cast<int16_t>(py)});
    }
    bool ReadPixels(uint32_t*, int32_t, int32_t) override { return false; }
    // Adds up every upload since the list was last cleared. Pixels uploaded twice count twice,
    // which shows redundant work.
    uint64_t UploadedArea() const {
        uint64_t n = 0;
        for (const TRect16& r : uploads) n += RectArea16(r);
        return n;
    }
};

class FakeVideo : public IVideo {
public:
    explicit FakeVideo(FakeVideoState* state) : state(state) {}
    FakeVideoState* state;
    std::vector<FakeVideoWindow*> windows;  // owned by their system windows

    std::unique_ptr<IVideoWindow> CreateWindow(const char* title, int32_t w, int32_t h, bool) override {
        // Refuses before anything is made, so a refused request uses up no id and adds nothing to
        // `windows`.
        if (state->refuseWindows) return nullptr;
        auto window = std::make_unique<FakeVideoWindow>(state, w, h);
        window->title = title;
        // Noted before ownership passes to the caller. The entry is not removed when the window is
        // destroyed, so use it only while its owner lives.
        windows.push_back(window.get());
        return window;
    }
    bool PollEvent(TVideoEvent* out) override {
        // With nothing queued `*out` stays untouched.
        if (state->events.empty()) return false;
        *out = state->events.front();
        state->events.pop_front();
        return true;
    }
    void PostQuit() override {
        TVideoEvent e;
        e.kind = TVideoEvent::QUIT;
        // Goes to the back of the queue, so events queued earlier are still delivered before the
        // quit.
        state->events.push_back(e);
    }
    uint32_t Ticks() override { return state->ticks; }
    int32_t ModeCount() override { return static_cast<int32_t>(state->modes.size()); }
    bool GetMode(int32_t i, TVideoMode* out) override {
        // The negative check also protects the cast to size_t below, which would turn -1 into a
        // huge index.
        if (i < 0 || i >= ModeCount()) return false;
        *out = state->modes[static_cast<size_t>(i)];
        return true;
    }
    bool GetCurrentMode(TVideoMode* out) override {
        *out = state->current;
        return true;
    }
    uint32_t MouseWindow(int32_t* x, int32_t* y) override {
        *x = state->mouseX;
        *y = state->mouseY;
        return state->mouseWindow;
    }
    uint32_t KeyboardFocusWindow() override { return state->keyboardFocus; }
    void CaptureMouse(bool) override {}
    bool IsKeyDown(uint32_t vk) override {
        for (uint32_t k : state->keysDown) {
            if (k == vk) return true;
        }
        return false;
    }
    void ShowCursor(bool) override {}
    uintptr_t CreateMonoCursor(const uint8_t* data, const uint8_t* mask, int32_t w, int32_t h, int32_t, int32_t) override {
        ++state->cursorsMade;
        // One bit per pixel, with each row rounded up to whole bytes: 32 by 32 takes 4 * 32 = 128
        // bytes, and a width of 9 takes 2 bytes a row.
        const size_t n = static_cast<size_t>((w + 7) / 8) * h;
        state->lastCursorData.assign(data, data + n);
        state->lastCursorMask.assign(mask, mask + n);
        // The base tells a mono cursor from a colour one, and the shared counter makes each handle
        // new: a mono cursor followed by a colour one gives 0x1001 and 0x2002. None equals the
        // arrow's 1.
        return 0x1000 + static_cast<uintptr_t>(state->cursorsMade);
    }
    uintptr_t CreateColorCursor(const uint32_t* argb, int32_t w, int32_t h, int32_t, int32_t) override {
        ++state->cursorsMade;
        state->lastColourCursor.assign(argb, argb + static_cast<size_t>(w) * h);
        return 0x2000 + static_cast<uintptr_t>(state->cursorsMade);
    }
    uintptr_t ArrowCursor() override { return 1; }
    void SetCursor(uintptr_t c) override { state->shownCursor = c; }
    void FreeCursor(uintptr_t) override {}
    void SetScreenSaverEnabled(bool on) override { state->screenSaverEnabled = on; }
    void StartTextInput(bool on) override {
        // Only switching on is counted; switching off leaves no trace.
        if (on) ++state->textInputRestarts;
    }
    void SetTextInputRect(const TRect16&) override {}
    int ShowMessageBox(const char*, const char*) override { return 1; }
};

}  // namespace window_test
