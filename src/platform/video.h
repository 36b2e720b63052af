// video.h -- the operating system's windows, input and screen, as the engine's window system
// needs them.
//
// The engine draws everything itself into 16-bit back bitmaps; what it needs of the system is
// small: top-level windows of a given client size (or covering the screen), a frame texture per
// window into which changed rectangles are uploaded and which is then shown whole, the stream
// of input and window notifications in a neutral form, the pointer and keyboard state, display
// modes, the mouse capture, cursors and a message box. `IVideo` and `IVideoWindow` are that
// contract; the SDL2 implementation (CreateSDLVideo) is the only one the program uses, and tests
// give the engine a fake of their own.
//
// Keys travel as Windows virtual-key numbers (letters 'A'..'Z', digits '0'..'9', 13 Enter,
// 27 Escape, 16 Shift, 17 Ctrl, 18 Alt, 37..40 arrows, ...), because data files and hotkey
// tables name keys by them.
#pragma once

#include "platform/rect16.h"

#include <cstdint>
#include <memory>

struct TVideoEvent {
    enum Kind : uint8_t {
        NONE,
        QUIT,            // the user or the system asked the program to end
        MOUSE_MOVE,      // x, y
        MOUSE_DOWN,      // x, y, button, clicks
        MOUSE_UP,        // x, y, button
        WHEEL,           // x, y (pointer), wheel: whole notches, positive away from the user
        KEY_DOWN,        // key, character, modifiers
        KEY_UP,
        TEXT,            // text: UTF-8 of committed characters
        TEXT_EDITING,    // an input-method composition started or changed (text may be empty)
        TEXT_EDIT_END,   // the composition ended
        EXPOSED,         // the window's contents must be shown again
        RESIZED,         // x, y: the new client size
        MOVED,           // x, y: the new position
        FOCUS_GAINED,    // keyboard focus
        FOCUS_LOST,
        ENTER,           // the pointer entered the window
        LEAVE,           // the pointer left the window
        CLOSE,           // the user asked to close the window
        DISPLAY_CHANGED,
    };
    Kind kind = NONE;
    uint32_t windowId = 0;  // 0: no window (QUIT, DISPLAY_CHANGED)
    int32_t x = 0, y = 0;   // client coordinates of the window
    uint8_t button = 0;     // 1 left, 2 middle, 3 right
    uint8_t clicks = 0;     // 2 for the second press of a double click
    int32_t wheel = 0;
    uint32_t key = 0;        // virtual-key number
    uint32_t character = 0;  // the key's unshifted character, 0 when none
    uint32_t modifiers = 0;  // 1 Alt, 2 Ctrl, 8 Shift (the engine's event modifiers)
    char text[32] = {};
};

struct TVideoMode {
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    int32_t refreshRate = 0;
};

// One top-level window and its frame texture.
class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    virtual uint32_t Id() const = 0;
    // Client size.
    virtual void GetSize(int32_t* width, int32_t* height) = 0;
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual void GetPosition(int32_t* x, int32_t* y) = 0;
    // -1 for either: the system's default position.
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    // Covering the screen without changing the display's mode.
    virtual void SetFullScreen(bool on) = 0;
    virtual void SetTitle(const char* utf8) = 0;
    virtual void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) = 0;
    virtual void Show() = 0;
    virtual void Raise() = 0;
    // Makes the frame texture width x height of a 16-bit pixel type (3: 5-5-5, 6: 5-6-5).
    // False when the type is not one of them or the texture cannot be made.
    virtual bool SetFrameFormat(int32_t pixelType, int32_t width, int32_t height) = 0;
    // Copies the rectangles (frame coordinates, inclusive, already inside the frame) of a
    // 16-bit picture of the frame's size (`pitch` bytes apart, top-down) into the texture.
    virtual void Upload(const uint8_t* pixels, int32_t pitch, const TRect16* rects, uint32_t count) = 0;
    // Shows the whole texture with its top-left at (x, y) of the client area; the rest of the
    // client area is black.
    virtual void Present(int32_t x, int32_t y) = 0;
    // The window's shown pixels as 0xRRGGBB values, row by row; false when they cannot be read.
    virtual bool ReadPixels(uint32_t* out, int32_t width, int32_t height) = 0;
    // On: Present scales the texture to the largest size that fits the client area with its
    // proportions kept, centred (the position given to Present is then not used).
    virtual void SetScaleToFit(bool on) { (void)on; }
    // How frames reach the screen, for statistics: "renderer" (a texture drawn by an accelerated
    // renderer) or "window surface" (copied into the window's own pixels where they changed).
    virtual const char* PresentPath() const { return ""; }
};

class IVideo {
public:
    virtual ~IVideo() = default;
    // A hidden window of that client size, or null when the system refuses one.
    // resizable: a framed window the user may resize; otherwise a borderless one.
    virtual std::unique_ptr<IVideoWindow> CreateWindow(const char* titleUtf8, int32_t width, int32_t height,
                                                       bool resizable) = 0;
    // The next waiting notification; false when none is waiting.
    virtual bool PollEvent(TVideoEvent* out) = 0;
    // Queues a QUIT behind the notifications already waiting.
    virtual void PostQuit() = 0;
    // A 32-bit millisecond clock.
    virtual uint32_t Ticks() = 0;
    virtual int32_t ModeCount() = 0;
    // False when the index does not exist.
    virtual bool GetMode(int32_t index, TVideoMode* out) = 0;
    virtual bool GetCurrentMode(TVideoMode* out) = 0;
    // The window the pointer is over (0 for none) and the pointer in its client coordinates.
    virtual uint32_t MouseWindow(int32_t* x, int32_t* y) = 0;
    virtual uint32_t KeyboardFocusWindow() = 0;
    virtual void CaptureMouse(bool on) = 0;
    virtual bool IsKeyDown(uint32_t virtualKey) = 0;
    virtual void ShowCursor(bool show) = 0;
    // A two-colour cursor: per pixel a data and a mask bit, rows of (width + 7) / 8 bytes, most
    // significant bit first; mask 1 data 1 black, mask 1 data 0 white, mask 0 transparent.
    // 0 when it cannot be made.
    virtual uintptr_t CreateMonoCursor(const uint8_t* data, const uint8_t* mask, int32_t width, int32_t height,
                                       int32_t hotX, int32_t hotY) = 0;
    // A colour cursor from width x height pixels of 0xAARRGGBB, row by row. 0 when it cannot
    // be made.
    virtual uintptr_t CreateColorCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX,
                                        int32_t hotY) {
        (void)argb, (void)width, (void)height, (void)hotX, (void)hotY;
        return 0;
    }
    virtual uintptr_t ArrowCursor() = 0;
    virtual void SetCursor(uintptr_t cursor) = 0;
    virtual void FreeCursor(uintptr_t cursor) = 0;
    virtual void SetScreenSaverEnabled(bool on) = 0;
    virtual void StartTextInput(bool on) = 0;
    virtual void SetTextInputRect(const TRect16& rect) = 0;
    virtual int ShowMessageBox(const char* captionUtf8, const char* textUtf8) = 0;
};

// The SDL2 video layer (driver from SDL_VIDEODRIVER when set); null when SDL's video cannot
// start, the reason in *error.
std::unique_ptr<IVideo> CreateSDLVideo(const char** error);
// The video driver SDL runs on ("x11", "wayland", "dummy", "offscreen", ...); "" while video has
// not started.
// Windows created after this take an SDL renderer even when nothing accelerates it (tests and
// benchmarks compare the two ways of presenting); by default such a window presents through its
// own surface.
void PlatformPreferRenderer(bool on);
// Windows of a driver without a display (dummy, offscreen) draw their surface at every present,
// as shown ones do, instead of only when their pixels are read (tests of the drawing).
void PlatformDrawUnseenWindows(bool on);
const char* PlatformVideoDriver();
// Whether that driver shows windows to someone: false for "dummy" and "offscreen", which SDL
// falls back to (or is told to use) when no display is there.
bool PlatformVideoHasDisplay();
// Windows virtual-key number of an SDL key code; 0 for keys without one.
uint32_t SdlKeyToVirtualKey(int32_t sdlKey);
