/*
 * Connects the engine's window classes to a video layer that supplies native windows, input events
 * and cursors. Pump drains the video events, finds the window an event belongs to by its id, and
 * WindowProc there turns it into engine events; events without a window id go to the whole window
 * list. Painting runs the other way: a window uploads its 16-bit back bitmap to the native window
 * and presents it. The window system owns the video layer and shares the modal window, capture
 * holder and cursor state with its windows, so it has to outlive them. Rectangles here have
 * inclusive right and bottom edges.
 */
#include "engine/graphics/os_window.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/window.h"
#include "platform/cursor_pictures.h"
#include "platform/instance_lock.h"
#include "platform/program_end.h"

#include <algorithm>
#include <cstring>
#include <new>

ZR_IMPLEMENT_CLASS(COSWindowSystem, CWindowSystem, "COSWindowSystem")
ZR_IMPLEMENT_CLASS(COSWindow, CSystemWindow, "COSWindow")
ZR_IMPLEMENT_CLASS(CWinCursor, CCursor, "CWinCursor")

namespace os_window_detail {

// Tells Pump which events a modal window withholds from the others. ENTER and LEAVE are not among
// them, so windows behind a modal one can still clear their mouse state.
bool IsMouseKind(TVideoEvent::Kind k) {
    return k == TVideoEvent::MOUSE_MOVE || k == TVideoEvent::MOUSE_DOWN || k == TVideoEvent::MOUSE_UP ||
           k == TVideoEvent::WHEEL;
}

}  // namespace os_window_detail

// Takes ownership of the video layer and builds the mode table. Without a video layer the object
// still exists, and the methods below that use the layer check for null first.
COSWindowSystem::COSWindowSystem(CEventQueue* queue, std::unique_ptr<IVideo> video)
    : CWindowSystem(queue), m_Video(std::move(video)) {
    if (!m_Video) return;
    m_StartTick = m_Video->Ticks();
    // Modes that can't be read are skipped, so a position in m_Modes need not equal the video
    // layer's own index.
    for (int32_t i = 0, n = m_Video->ModeCount(); i < n; ++i) {
        TVideoMode mode;
        if (m_Video->GetMode(i, &mode)) m_Modes.push_back(mode);
    }
    TVideoMode current;
    // Mode numbers are the table index plus one, which keeps 0 free for "no mode". If the desktop
    // size is the third entry, m_CurrentMode becomes 3. An empty table receives the current mode,
    // so that the search finds it.
    if (m_Video->GetCurrentMode(&current)) {
        if (m_Modes.empty()) m_Modes.push_back(current);
        for (size_t i = 0; i < m_Modes.size(); ++i) {
            if (m_Modes[i].width == current.width && m_Modes[i].height == current.height) {
                m_CurrentMode = static_cast<uint16_t>(i + 1);
                break;
            }
        }
    }
}

// The loop ends only because deleting a window takes it off the m_Windows list. The cursor handle
// is freed in the body, while m_Video still exists.
COSWindowSystem::~COSWindowSystem() {
    // The windows go first: their destructors still reach the video layer.
    while (m_Windows) delete m_Windows;
    if (m_Video && m_CursorHandle) m_Video->FreeCursor(m_CursorHandle);
}

// Returns null when the video layer can't be created or memory runs out. On success the new system
// owns the video layer.
CWindowSystem* NewOSWindowSystem(CEventQueue* queue, const char** error) {
    std::unique_ptr<IVideo> video = CreateSDLVideo(error);
    if (!video) return nullptr;
    return new (std::nothrow) COSWindowSystem(queue, std::move(video));
}

const char* g_SingleInstanceName = "VERU Mutex";

// Any result other than 1 from the platform call counts as failure and is returned as 0.
int CreateSingleInstanceMutex() { return PlatformTakeInstanceLock(g_SingleInstanceName) == 1 ? 1 : 0; }

void CloseSingleInstanceMutex() { PlatformReleaseInstanceLock(); }

// The flags are ignored and the result is 1 in every case, so a caller can't learn a choice from
// it.
int ShowMessageBox(const char* caption, const char* text, uint32_t /*flags*/) {
    PlatformMessageBox(caption, text);
    return 1;
}

// Id 0 is refused at once because it stands for "no window". Otherwise it would match a listed
// window whose handle is 0.
COSWindow* COSWindowSystem::FindByVideoId(uint32_t id) {
    if (!id) return nullptr;
    for (CSystemWindow* w = m_Windows; w; w = w->Next()) {
        if (w->Handle() == id) return static_cast<COSWindow*>(ZrCast<COSWindow>(w));
    }
    return nullptr;
}

// One turn of the main loop: drains the video events, then returns what Update returns. A result
// of 0 from here means the program should stop; on QUIT the method leaves at once, without
// handling later events or calling Update.
int COSWindowSystem::Pump() {
    if (ProgramEnding()) return 0;
    // The frame clock moves by a fixed step for each call, however long the frame really took.
    // With m_FrameMs at 0 it stands still, and GetTime doesn't use it.
    m_FrameClock += m_FrameMs;
    if (!m_Video) return Update();
    TVideoEvent e;
    while (m_Video->PollEvent(&e)) {
        if (e.kind == TVideoEvent::QUIT) return 0;
        // While a modal window is set, mouse events for other windows are dropped here; keyboard,
        // focus and paint events still pass.
        if (m_ModalWindow && os_window_detail::IsMouseKind(e.kind) && e.windowId != m_ModalWindow->Handle()) continue;
        if (e.windowId == 0) {
            // Notifications of the display reach every window.
            for (CSystemWindow* w = m_Windows; w;) {
                // The successor is read before the call, since a handler may delete the window
                // that is being notified.
                CSystemWindow* next = w->Next();
                if (COSWindow* ow = ZrCast<COSWindow>(w)) ow->WindowProc(e);
                w = next;
            }
            continue;
        }
        if (COSWindow* w = FindByVideoId(e.windowId)) w->WindowProc(e);
    }
    return Update();
}

void COSWindowSystem::Quit() {
    if (m_Video) m_Video->PostQuit();
}

CSystemWindow* COSWindowSystem::CreateSystemWindow() { return new (std::nothrow) COSWindow(this); }

// Takes a point in screen coordinates and returns the first match in list order, which need not be
// the topmost of overlapping windows. A window at x = 100 with width 640 covers 100 to 739.
CSystemWindow* COSWindowSystem::SystemWindowFromPoint(TPoint16 p) {
    for (CSystemWindow* w = m_Windows; w; w = w->Next()) {
        COSWindow* ow = ZrCast<COSWindow>(w);
        if (!ow || !ow->VideoWindow()) continue;
        int32_t x = 0, y = 0, width = 0, height = 0;
        ow->VideoWindow()->GetPosition(&x, &y);
        ow->VideoWindow()->GetSize(&width, &height);
        if (p.x >= x && p.x < x + width && p.y >= y && p.y < y + height) return w;
    }
    return nullptr;
}

// The video layer gives the pointer relative to its window, so the window's position is added to
// get screen coordinates. When the pointer is over none of our windows, the result is null and
// *out stays unchanged.
CSystemWindow* COSWindowSystem::SystemWindowUnderCursor(TPoint16* out) {
    if (!m_Video) return nullptr;
    int32_t x = 0, y = 0;
    COSWindow* w = FindByVideoId(m_Video->MouseWindow(&x, &y));
    if (w && out) {
        int32_t wx = 0, wy = 0;
        w->VideoWindow()->GetPosition(&wx, &wy);
        *out = TPoint16{static_cast<int16_t>(x + wx), static_cast<int16_t>(y + wy)};
    }
    return w;
}

// Shows and hides are counted, and the pointer is visible while the count is 0 or more. From 0,
// two hides lead to -2, and the pointer comes back only with the second show. The video layer is
// called just when the count crosses between -1 and 0.
void COSWindowSystem::ShowCursor() {
    if (++m_CursorShown == 0 && m_Video) m_Video->ShowCursor(true);
}

void COSWindowSystem::HideCursor() {
    if (m_CursorShown-- == 0 && m_Video) m_Video->ShowCursor(false);
}

// Makes one window the capture holder; null, or a window without a native window, releases the
// capture. State 2 marks the holder. Idle and the LEAVE event act on state 1 alone, so a captured
// window gets no EV_MOUSELEFT when the pointer moves off it.
void COSWindowSystem::SetCaptureWindow(CSystemWindow* window) {
    COSWindow* w = ZrCast<COSWindow>(window);
    if (w && !w->VideoWindow()) w = nullptr;
    COSWindow* previous = m_CaptureHolder;
    m_CaptureHolder = w;
    if (w) {
        w->SetMouseState(2);
        if (previous == w) return;
        if (m_Video) m_Video->CaptureMouse(true);
    } else if (m_Video) {
        m_Video->CaptureMouse(false);
    }
    // The old holder checks at the next idle pass whether the pointer is still over it.
    for (CSystemWindow* s = m_Windows; s; s = s->Next()) {
        // The previous holder is looked up in the list before it is used, because it may have been
        // deleted since it took the capture.
        if (s == previous && s != w) previous->SetMouseState(1);
    }
}

CWinCursor::CWinCursor(const char* resource) {
    std::strncpy(m_Resource, resource ? resource : "", sizeof m_Resource - 1);
}

// The picture itself is discarded; what counts is whether the platform knows one under this name.
bool CWinCursor::IsResource() const {
    TCursorPicture picture;
    return PlatformCursorPicture(m_Resource, &picture);
}

// Builds a native cursor and returns its handle, or 0 if there is nothing to build from; both
// SetCursor methods then fall back to the arrow. The caller owns the handle and has to free it.
uintptr_t COSWindowSystem::MakeOSCursor(const CCursor* cursor) {
    if (!cursor || !m_Video) return 0;
    if (const CWinCursor* named = ZrCast<CWinCursor>(static_cast<const CObject*>(cursor))) {
        TCursorPicture picture;
        if (!PlatformCursorPicture(named->Resource(), &picture)) return 0;
        return m_Video->CreateColorCursor(picture.argb.data(), TCursorPicture::kSize, TCursorPicture::kSize, picture.hotX,
                                          picture.hotY);
    }
    CBitmap* bitmap = cursor->bitmap;
    // The bitmap path reads pixel values as 8-bit indices, so other depths are rejected.
    if (!bitmap || bitmap->BitsPerPixel() != 8 || !bitmap->PixelsHandle()) return 0;
    constexpr int32_t kRow = (kCursorSize + 7) / 8;
    // Both planes hold one bit per pixel and start out clear. A bitmap smaller than the cursor
    // leaves the rest clear, and a larger one is cut off by the limits below.
    uint8_t data[kRow * kCursorSize] = {};
    uint8_t mask[kRow * kCursorSize] = {};
    const int32_t w = std::min<int32_t>(kCursorSize, bitmap->Width());
    const int32_t h = std::min<int32_t>(kCursorSize, bitmap->Height());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = bitmap->GetPixel(x, y);
            if (v == cursor->keyColor) continue;
            // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 1 and the
            // bit is 0x80 >> 2 = 0x20.
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            mask[y * kRow + x / 8] |= bit;
            // Pixels of the key colour have already been skipped with both bits clear. Index 0
            // sets both bits, and other indices set the mask alone.
            if (v == 0) data[y * kRow + x / 8] |= bit;
        }
    }
    return m_Video->CreateMonoCursor(data, mask, kCursorSize, kCursorSize, cursor->hotX, cursor->hotY);
}

// The native handle is kept as long as the same cursor object is passed, so repeated calls don't
// rebuild it. When the object changes, the old handle is freed before the new one is made.
void COSWindowSystem::SetCursor(CCursor* cursor) {
    if (!m_Video) return;
    if (cursor != m_Cursor || !m_CursorHandle) {
        if (m_CursorHandle) m_Video->FreeCursor(m_CursorHandle);
        m_Cursor = cursor;
        m_CursorHandle = MakeOSCursor(cursor);
        if (!m_CursorHandle) m_CursorHandle = m_Video->ArrowCursor();
    }
    m_Video->SetCursor(m_CursorHandle);
}

// Passing null ends the modal state and leaves focus and cursor as they are. Otherwise the window
// also receives the focus and its own cursor is applied.
void COSWindowSystem::SetModalSystemWindow(CSystemWindow* window) {
    CWindowSystem::SetModalSystemWindow(window);
    if (!window) return;
    SetFocusSystemWindow(window);
    SetCursor(window->GetCursor());
}

bool COSWindowSystem::IsKeyDown(uint32_t virtualKey) { return m_Video && m_Video->IsKeyDown(virtualKey); }

CSystemWindow* COSWindowSystem::GetFocusSystemWindow() {
    return m_Video ? FindByVideoId(m_Video->KeyboardFocusWindow()) : nullptr;
}

// A window that already has the focus is not raised again. Without a native window there is
// nothing to raise, and the call does nothing.
void COSWindowSystem::SetFocusSystemWindow(CSystemWindow* window) {
    COSWindow* w = ZrCast<COSWindow>(window);
    if (!w || !w->VideoWindow() || GetFocusSystemWindow() == w) return;
    w->VideoWindow()->Raise();
}

int COSWindowSystem::SetMode(uint16_t mode) {
    if (mode == m_CurrentMode) return 1;
    if (mode == 0 || mode > m_Modes.size()) return 0;
    // The display keeps its mode: full-screen windows centre their engine area on it.
    m_CurrentMode = mode;
    return 1;
}

// Steps through the modes: start with 0 and continue until 0 comes back. With three modes the
// results are 1, 2, 3, 0.
uint16_t COSWindowSystem::NextMode(uint16_t index) { return index < m_Modes.size() ? static_cast<uint16_t>(index + 1) : 0; }

int COSWindowSystem::GetModeInfo(uint16_t mode, int32_t* width, int32_t* height, int* type) {
    if (mode == 0 || mode > m_Modes.size()) return 0;
    *width = m_Modes[mode - 1].width;
    *height = m_Modes[mode - 1].height;
    *type = PIXEL_555;
    return 1;
}

// With a frame time set, engine time follows Pump and not the real clock, so it stays the same
// throughout a frame.
uint32_t COSWindowSystem::GetTime() {
    if (m_FrameMs) return m_FrameClock;
    return m_Video ? m_Video->Ticks() : 0;
}

// A frame time of 0 switches back to real time. The clock is set only on the change from 0 to a
// nonzero step; a later change of step continues from the value reached. Started at tick 5000 with
// a step of 20, it reads 5060 after three pumps.
void COSWindowSystem::SetFrameClock(uint32_t frameMs) {
    // The frame clock goes on from the real time, so that events already queued keep their delays.
    if (frameMs && !m_FrameMs) m_FrameClock = m_Video ? m_Video->Ticks() : 0;
    m_FrameMs = frameMs;
}

void COSWindowSystem::SetOption(uint32_t id, intptr_t value) {
    if (id == OPT_BLOCKSCREENSAVER) {
        m_BlockScreenSaver = value ? 1 : 0;
        if (m_Video) m_Video->SetScreenSaverEnabled(value == 0);
    }
    // OPT_WRITERESOURCE: the program carries no embedded resources, so there is nothing to write.
}

// Both outputs are filled in either case, so callers can compute with them even when no display
// mode is available.
void COSWindowSystem::ScreenSize(int32_t* width, int32_t* height) {
    TVideoMode mode;
    if (m_Video && m_Video->GetCurrentMode(&mode)) {
        *width = mode.width;
        *height = mode.height;
    } else {
        *width = 640;
        *height = 480;
    }
}

// The window starts out covering the whole screen. The edges are inclusive, so an 800 by 600
// screen gives 0, 0, 799, 599.
COSWindow::COSWindow(COSWindowSystem* windowSystem) : CSystemWindow(windowSystem), m_OS(windowSystem) {
    int32_t w = 0, h = 0;
    windowSystem->ScreenSize(&w, &h);
    m_Rect = m_OuterRect = TRect16{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
    if (windowSystem->Video()) m_CursorHandle = windowSystem->Video()->ArrowCursor();
}

// The native window goes before the cursor handle. Both need the video layer, which is reached
// through m_OS.
COSWindow::~COSWindow() {
    Destroy();
    if (m_CursorHandle && m_OS->Video()) m_OS->Video()->FreeCursor(m_CursorHandle);
}

// Makes the native window from the caption, style, rectangle and limits stored so far. Null means
// success, and a second call on an existing window changes nothing.
ErrName COSWindow::Create() {
    if (m_Window) return nullptr;
    IVideo* video = m_OS->Video();
    if (!video) return ERR_CREATINGWND;
    const int32_t w = std::max(1, int32_t{m_OuterRect.right} - m_OuterRect.left + 1);
    const int32_t h = std::max(1, int32_t{m_OuterRect.bottom} - m_OuterRect.top + 1);
    m_Window = video->CreateWindow(m_Caption, w, h, (m_StyleWord & kStyleSizeFrame) != 0);
    if (!m_Window) return ERR_CREATINGWND;
    // Forgetting the frame format makes PresentRects set it up again for the new native window.
    m_FrameType = m_FrameWidth = m_FrameHeight = 0;
    // An origin of exactly -1, -1 leaves the placement to the system; if just one of the two is
    // -1, it is used as a real coordinate.
    if (m_OuterRect.left != -1 || m_OuterRect.top != -1) m_Window->SetPosition(m_OuterRect.left, m_OuterRect.top);
    if (m_FullScreen) m_Window->SetFullScreen(true);
    m_Window->SetSizeLimits(m_MinWidth, m_MinHeight, m_MaxWidth, m_MaxHeight);
    m_Window->SetScaleToFit(m_ScaleToFit);
    m_Window->Show();
    // The client area the system gave may differ from the one asked for.
    CSystemWindow::SetRect(AreaInClient(), 1);
    if (m_OS->ModalWindow() == this) {
        m_OS->SetFocusSystemWindow(this);
        m_OS->SetCursor(GetCursor());
    }
    return nullptr;
}

ErrName COSWindow::Destroy() {
    m_Window.reset();
    return CSystemWindow::Destroy();
}

// Text that doesn't fit is cut, still terminated, and reported as ERR_BUFFERTOOSMALL. With a size
// of 1 the buffer receives just the terminator.
ErrName COSWindow::GetText(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return ERR_UNKNOWN;
    const size_t n = std::strlen(m_Caption);
    if (n + 1 > size) {
        std::memcpy(buffer, m_Caption, size - 1);
        buffer[size - 1] = 0;
        return ERR_BUFFERTOOSMALL;
    }
    std::memcpy(buffer, m_Caption, n + 1);
    return nullptr;
}

// An overlong caption is stored cut and terminated, and the shortened text is still shown as the
// title, although an error is returned.
ErrName COSWindow::SetText(const char* text) {
    if (!text) return ERR_UNKNOWN;
    const size_t n = std::strlen(text);
    ErrName err = nullptr;
    if (n >= sizeof m_Caption) {
        std::memcpy(m_Caption, text, sizeof m_Caption - 1);
        m_Caption[sizeof m_Caption - 1] = 0;
        err = ERR_BUFFERTOOSMALL;
    } else {
        std::memcpy(m_Caption, text, n + 1);
    }
    if (m_Window) m_Window->SetTitle(m_Caption);
    return err;
}

// Works out where the engine area lies inside the client area, from the present m_Rect and the
// native window's size. Create and the RESIZED event pass the result to the base SetRect.
TRect16 COSWindow::AreaInClient() const {
    int32_t cw = 0, ch = 0;
    if (m_Window) m_Window->GetSize(&cw, &ch);
    if (m_ScaleToFit) {
        // The engine area keeps its size; the picture is scaled onto the client area.
        return TRect16{0, 0, static_cast<int16_t>(m_Rect.right - m_Rect.left), static_cast<int16_t>(m_Rect.bottom - m_Rect.top)};
    }
    if (!m_FullScreen) return TRect16{0, 0, static_cast<int16_t>(cw - 1), static_cast<int16_t>(ch - 1)};
    const int32_t w = int32_t{m_Rect.right} - m_Rect.left + 1, h = int32_t{m_Rect.bottom} - m_Rect.top + 1;
    // Full screen centres the area: 640 by 480 on a 1024 by 768 client gives left 192, top 144,
    // right 831, bottom 623. An area larger than the client gets a negative left or top, and the
    // intersection below trims it.
    const int32_t left = (cw - w) / 2, top = (ch - h) / 2;
    const TRect16 centred{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + w - 1),
                          static_cast<int16_t>(top + h - 1)};
    const TRect16 client{0, 0, static_cast<int16_t>(cw - 1), static_cast<int16_t>(ch - 1)};
    const TRect16 r = IntersectRect16(centred, client);
    // With inclusive edges, right = -1 beside left = 0 means a width of zero.
    return Rect16Empty(r) ? TRect16{0, 0, -1, -1} : r;
}

// Stores the new outer rectangle and, if the native window exists, applies it and reads back the
// size really obtained. Before Create only the stored rectangles change. A nonzero client takes
// the size of the engine area from rect; otherwise the present area is the starting point.
ErrName COSWindow::SetRect(const TRect16& rect, int client) {
    TRect16 area = m_Rect;
    int32_t sw = 0, sh = 0;
    m_OS->ScreenSize(&sw, &sh);
    const TRect16 screen{0, 0, static_cast<int16_t>(sw - 1), static_cast<int16_t>(sh - 1)};
    if (client) area = TRect16{0, 0, static_cast<int16_t>(rect.right - rect.left), static_cast<int16_t>(rect.bottom - rect.top)};
    m_OuterRect = m_FullScreen ? screen : rect;
    if (m_Window) {
        const int32_t w = int32_t{area.right} - area.left + 1, h = int32_t{area.bottom} - area.top + 1;
        // The limits are widened to admit the area, and this comes before SetSize so that old
        // limits don't hold the window back. With a maximum of 640, a width of 800 raises the
        // maximum to 800.
        if (w < m_MinWidth) m_MinWidth = static_cast<int16_t>(std::max(w, 0));
        if (w > m_MaxWidth) m_MaxWidth = static_cast<int16_t>(w);
        if (h < m_MinHeight) m_MinHeight = static_cast<int16_t>(std::max(h, 0));
        if (h > m_MaxHeight) m_MaxHeight = static_cast<int16_t>(h);
        m_Window->SetSizeLimits(m_MinWidth, m_MinHeight, m_MaxWidth, m_MaxHeight);
        m_Window->SetFullScreen(m_FullScreen != 0);
        if (!m_FullScreen) {
            m_Window->SetSize(m_OuterRect.right - m_OuterRect.left + 1, m_OuterRect.bottom - m_OuterRect.top + 1);
            if (m_OuterRect.left != -1 || m_OuterRect.top != -1) m_Window->SetPosition(m_OuterRect.left, m_OuterRect.top);
        }
        int32_t cw = 0, ch = 0;
        m_Window->GetSize(&cw, &ch);
        if (m_FullScreen) {
            const int32_t left = (cw - w) / 2, top = (ch - h) / 2;
            area = IntersectRect16(TRect16{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                           static_cast<int16_t>(left + w - 1), static_cast<int16_t>(top + h - 1)},
                                   TRect16{0, 0, static_cast<int16_t>(cw - 1), static_cast<int16_t>(ch - 1)});
        } else {
            area = TRect16{0, 0, static_cast<int16_t>(cw - 1), static_cast<int16_t>(ch - 1)};
        }
    }
    return CSystemWindow::SetRect(area, 1);
}

void COSWindow::PlaceAfter(CSystemWindow* window) {
    // Without a z-order of its own windows the system can only raise one to the top.
    if (!window && m_Window) m_Window->Raise();
}

// Compares the window under the pointer with this one by id. The point is written in engine
// coordinates, and only when the result is true.
bool COSWindow::IsMouseOver(TPoint16* point) {
    if (!m_Window || !m_OS->Video()) return false;
    int32_t x = 0, y = 0;
    if (m_OS->Video()->MouseWindow(&x, &y) != m_Window->Id()) return false;
    if (point) *point = EnginePoint(x, y);
    return true;
}

int COSWindow::ShowCursor(int /*x*/) {
    m_OS->ShowCursor();
    return 1;
}

int COSWindow::HideCursor(int /*x*/) {
    m_OS->HideCursor();
    return 1;
}

// Same caching as in COSWindowSystem::SetCursor, but with a handle of this window's own, which its
// destructor frees.
void COSWindow::SetCursor(CCursor* cursor) {
    IVideo* video = m_OS->Video();
    if (!video) return;
    if (cursor != m_Cursor || !m_CursorHandle) {
        if (m_CursorHandle) video->FreeCursor(m_CursorHandle);
        m_Cursor = cursor;
        m_CursorHandle = m_OS->MakeOSCursor(cursor);
        if (!m_CursorHandle) m_CursorHandle = video->ArrowCursor();
    }
    video->SetCursor(m_CursorHandle);
}

ErrName COSWindow::SetOption(uint32_t id, intptr_t value) {
    switch (id) {
    case OPT_STYLE: m_StyleWord = static_cast<uint32_t>(value); break;
    case OPT_CLASSNAME:
        if (const char* name = reinterpret_cast<const char*>(value)) {
            std::strncpy(m_ClassName, name, sizeof m_ClassName - 1);
            m_ClassName[sizeof m_ClassName - 1] = 0;
        }
        break;
    case OPT_EXSTYLE: m_ExStyle = static_cast<uint32_t>(value); break;
    case OPT_PARENTHANDLE: m_ParentHandle = static_cast<uintptr_t>(value); break;
    // System menus do not exist here: as for a window without a menu.
    case OPT_MENU:
    case OPT_MENUTEXT:
    case OPT_MENUCHECK:
    case OPT_MENUENABLE: return ERR_UNKNOWN;
    case OPT_INVALIDATE: Paint(); break;
    case OPT_IMEPOSITION: {
        // {rectangle or null, point or null}
        const auto* pair = reinterpret_cast<const void* const*>(value);
        if (!pair || !m_OS->Video()) break;
        const auto* r = static_cast<const TRect16*>(pair[0]);
        const auto* p = static_cast<const TPoint16*>(pair[1]);
        // The rectangle arrives relative to the engine area and is moved by the area's origin to
        // get window coordinates. If both a rectangle and a point are given, the rectangle wins.
        if (r) m_OS->Video()->SetTextInputRect(OffsetRect16(*r, m_Rect.left, m_Rect.top));
        else if (p) m_OS->Video()->SetTextInputRect(TRect16{p->x, p->y, p->x, p->y});
        break;
    }
    case OPT_IMECANCEL:
        if (m_OS->Video()) {
            m_OS->Video()->StartTextInput(false);
            m_OS->Video()->StartTextInput(true);
        }
        // With the flag cleared here, a TEXT_EDIT_END that arrives afterwards sends no EV_IMEEND.
        m_Composing = false;
        break;
    default: break;  // icons: the program has no icon resources
    }
    return nullptr;
}

// Ids not handled here leave *value untouched and still return null, so the caller can't tell them
// from success.
ErrName COSWindow::GetOption(uint32_t id, intptr_t* value) {
    switch (id) {
    case OPT_STYLE: *value = static_cast<intptr_t>(m_StyleWord); break;
    case OPT_MENUHANDLE: *value = 0; break;
    case OPT_CLASSNAME:
        if (char* out = reinterpret_cast<char*>(*value)) std::strcpy(out, m_ClassName);
        break;
    case OPT_EXSTYLE: *value = static_cast<intptr_t>(m_ExStyle); break;
    case OPT_HANDLE: *value = static_cast<intptr_t>(Handle()); break;
    case OPT_PARENTHANDLE: *value = static_cast<intptr_t>(m_ParentHandle); break;
    default: break;
    }
    return nullptr;
}

// Catches a pointer that left without a LEAVE event being acted on, for instance while the window
// held the capture. SetCaptureWindow puts the old holder into state 1 so that this check applies
// to it.
void COSWindow::Idle() {
    if (m_MouseState == 1 && !IsMouseOver(nullptr)) {
        SendEvent(EV_MOUSELEFT, 0, 0, nullptr);
        m_MouseState = 0;
    }
    CSystemWindow::Idle();
}

// Converts a point in the native window to engine coordinates. Without scaling it just subtracts
// the area's origin.
TPoint16 COSWindow::EnginePoint(int32_t x, int32_t y) const {
    if (m_ScaleToFit && m_Window) {
        // The inverse of the scaled picture's placement (as IVideoWindow::SetScaleToFit places it).
        int32_t cw = 0, ch = 0;
        m_Window->GetSize(&cw, &ch);
        const int64_t w = int64_t{m_Rect.right} - m_Rect.left + 1, h = int64_t{m_Rect.bottom} - m_Rect.top + 1;
        if (cw > 0 && ch > 0 && w > 0 && h > 0) {
            // Cross products find the tighter direction without fractions. For a 640 by 480 area
            // in a 1000 by 600 client, 1000 * 480 exceeds 600 * 640, so height decides: the
            // picture is 800 by 600 with bars 100 wide at the sides. Client point 500, 300 becomes
            // 320, 240.
            const int64_t byWidth = int64_t{cw} * h, byHeight = int64_t{ch} * w;
            const int64_t dw = byWidth <= byHeight ? cw : byHeight / h;
            const int64_t dh = byWidth <= byHeight ? byWidth / w : ch;
            if (dw > 0 && dh > 0) {
                // Points on the bars fall outside the area: in the same example x = 50 gives -40.
                // The clamp keeps far-off values from wrapping in 16 bits.
                const int64_t ex = (x - (cw - dw) / 2) * w / dw, ey = (y - (ch - dh) / 2) * h / dh;
                return TPoint16{static_cast<int16_t>(std::clamp<int64_t>(ex, -32768, 32767)),
                                static_cast<int16_t>(std::clamp<int64_t>(ey, -32768, 32767))};
            }
        }
    }
    return TPoint16{static_cast<int16_t>(x - m_Rect.left), static_cast<int16_t>(y - m_Rect.top)};
}

void COSWindow::SetScaleToFit(bool on) {
    m_ScaleToFit = on;
    if (m_Window) m_Window->SetScaleToFit(on);
}

// Packs x into the low word and y into the high word. The casts to uint16_t stop a negative x from
// spilling its sign into y: -1, 2 becomes 0x0002FFFF.
intptr_t COSWindow::PointParam(int32_t x, int32_t y) const {
    const TPoint16 p = EnginePoint(x, y);
    return static_cast<intptr_t>(uint32_t{static_cast<uint16_t>(p.x)} | uint32_t{static_cast<uint16_t>(p.y)} << 16);
}

void COSWindow::Paint() {
    if (!m_Window) return;
    // These are right minus left and bottom minus top, one less than the size in pixels. For 640
    // by 480 the event carries 0x027F01DF, width part in the high word.
    const uint32_t w = static_cast<uint32_t>(m_Rect.right - m_Rect.left), h = static_cast<uint32_t>(m_Rect.bottom - m_Rect.top);
    SendEvent(EV_PAINT, 0, static_cast<intptr_t>(((w & 0xFFFF) << 16) | (h & 0xFFFF)), nullptr);
    // A handler of EV_PAINT may have closed the window, so the pointer is tested again.
    if (!m_Window) return;
    // The window shows its back bitmap itself; the desktop redraws only when asked to.
    m_Presented = false;
    if (m_BackBitmap && m_BackBitmap->PixelsHandle()) {
        const TRect16 whole = m_BackBitmap->GetBounds();
        PresentClipped(&whole, 1);
    }
    // PresentRects sets m_Presented once it has shown the bitmap. If it didn't get that far, the
    // native window is presented here without a new upload.
    if (!m_Presented) m_Window->Present(m_Rect.left, m_Rect.top);
}

// Uploads the given parts of the back bitmap and presents the window. Bitmaps that are neither 555
// nor 565 are ignored.
void COSWindow::PresentRects(const TRect16* rects, uint32_t count) {
    if (!m_Window || !m_BackBitmap) return;
    CBitmap* b = m_BackBitmap.get();
    if (b->Type() != PIXEL_555 && b->Type() != PIXEL_565) return;
    // The frame format is set only when the bitmap's type or size differs from the last one
    // accepted. After a failure the remembered values stay as they were, so the next call tries
    // again.
    if (b->Type() != m_FrameType || b->Width() != m_FrameWidth || b->Height() != m_FrameHeight) {
        if (!m_Window->SetFrameFormat(b->Type(), b->Width(), b->Height())) return;
        m_FrameType = b->Type();
        m_FrameWidth = b->Width();
        m_FrameHeight = b->Height();
    }
    uint8_t* base = b->Lock();
    if (!base) return;
    m_Window->Upload(b->AddressIn(base, 0, 0), b->Pitch(), rects, count);
    b->Unlock();
    for (uint32_t i = 0; i < count; ++i) m_UploadedPixels += RectArea16(rects[i]);
    m_Window->Present(m_Rect.left, m_Rect.top);
    m_Presented = true;
}

// Translates one video event into engine events. Handlers run inside SendEvent where its answer is
// used directly, as with EV_CLOSE and EV_IMESTART.
void COSWindow::WindowProc(const TVideoEvent& e) {
    const uint32_t mods = e.modifiers;
    switch (e.kind) {
    case TVideoEvent::MOVED:
        // Shifts the rectangle by the difference to the new origin, so its size is kept.
        m_OuterRect = OffsetRect16(m_OuterRect, e.x - m_OuterRect.left, e.y - m_OuterRect.top);
        SendEvent(EV_MOVED, 0, 0, nullptr);
        break;
    case TVideoEvent::RESIZED: {
        if (!m_Window) break;
        int32_t x = 0, y = 0;
        m_Window->GetPosition(&x, &y);
        // Here e.x and e.y are the new width and height. A window at 100, 50 resized to 640 by 480
        // gets right 739 and bottom 529.
        m_OuterRect = TRect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + e.x - 1),
                              static_cast<int16_t>(y + e.y - 1)};
        CSystemWindow::SetRect(AreaInClient(), 1);
        break;
    }
    case TVideoEvent::FOCUS_GAINED:
        // The first window to gain the focus also activates the application, and that event goes
        // out before the window's own. On loss the order is reversed.
        if (!m_OS->AppActive()) {
            m_OS->SetAppActive(true);
            m_OS->SetCursor(m_OS->GetCursor());
            SendEvent(EV_APPACTIVATED, 0, 0, nullptr);
        }
        SendEvent(EV_ACTIVATED, 0, 0, nullptr);
        SendEvent(EV_KBFOCUSGAINED, 0, 0, nullptr);
        break;
    case TVideoEvent::FOCUS_LOST:
        SendEvent(EV_DEACTIVATED, 0, 0, nullptr);
        SendEvent(EV_KBFOCUSLOST, 0, 0, nullptr);
        // The application is inactive once none of its windows holds the keyboard.
        if (m_OS->AppActive() && m_OS->Video() && !m_OS->FindByVideoId(m_OS->Video()->KeyboardFocusWindow())) {
            m_OS->SetAppActive(false);
            SendEvent(EV_APPDEACTIVATED, 0, 0, nullptr);
        }
        break;
    case TVideoEvent::EXPOSED: Paint(); break;
    case TVideoEvent::CLOSE: {
        CEventQueue* queue = m_OS->Queue();
        // A result of 0 from EV_CLOSE refuses the closing. Otherwise just the native window is
        // released; this object remains.
        if (!queue || SendEvent(EV_CLOSE, 0, 0, nullptr) == 0) break;
        m_Window.reset();
        break;
    }
    case TVideoEvent::DISPLAY_CHANGED: SendEvent(EV_DISPLAYCHANGED, 0, 0, nullptr); break;
    case TVideoEvent::KEY_DOWN:
    case TVideoEvent::KEY_UP:
        // The key goes into the high word and the character into the low word: key 0x41 with
        // character 0x61 gives 0x00410061.
        SendEvent(e.kind == TVideoEvent::KEY_DOWN ? EV_KEYDOWN : EV_KEYUP,
                  static_cast<intptr_t>((e.key & 0xFFFF) << 16 | (e.character & 0xFFFF)), static_cast<intptr_t>(mods),
                  nullptr);
        break;
    case TVideoEvent::TEXT: {
        char16_t units[64];
        if (!Utf8ToWide(units, 64, e.text, sizeof e.text, -1)) break;
        // One EV_CHAR is sent per 16-bit unit. The limit of 64 ends the loop even if the buffer is
        // filled without a terminator.
        for (int i = 0; i < 64 && units[i]; ++i) SendEvent(EV_CHAR, units[i], static_cast<intptr_t>(mods), nullptr);
        break;
    }
    case TVideoEvent::TEXT_EDITING:
        if (!m_Composing) {
            m_Composing = true;
            // The handler receives the address of this local and has to write a nonzero value to
            // it during the call. If it stays 0, the composition is cancelled.
            uint8_t accepted = 0;
            SendEvent(EV_IMESTART, reinterpret_cast<intptr_t>(&accepted), 0, nullptr);
            if (accepted == 0) SetOption(OPT_IMECANCEL, 0);
        }
        break;
    case TVideoEvent::TEXT_EDIT_END:
        if (m_Composing) {
            m_Composing = false;
            SendEvent(EV_IMEEND, 0, 0, nullptr);
        }
        break;
    case TVideoEvent::ENTER: MouseSeen(); break;
    case TVideoEvent::LEAVE:
        if (m_MouseState == 1) {
            m_MouseState = 0;
            SendEvent(EV_MOUSELEFT, 0, 0, nullptr);
        }
        break;
    case TVideoEvent::MOUSE_MOVE: {
        MouseSeen();
        // Moves are the one input that can be lost without harm: keep half the queue for the rest.
        CEventQueue* queue = m_OS->Queue();
        // With a capacity of 256, moves are held back from 128 queued events on: the queue is
        // compacted first, and the move is dropped only if 128 or more remain.
        if (queue && queue->Count() >= queue->Capacity() / 2) {
            queue->Compact();
            if (queue->Count() >= queue->Capacity() / 2) break;
        }
        SendEvent(EV_MOUSEMOVE, PointParam(e.x, e.y), 0, nullptr);
        break;
    }
    case TVideoEvent::MOUSE_DOWN:
    case TVideoEvent::MOUSE_UP: {
        MouseSeen();
        const bool down = e.kind == TVideoEvent::MOUSE_DOWN;
        uint32_t code = 0;
        switch (e.button) {
        // A press with two or more clicks sends the double-click code in place of the normal
        // press, so a handler doesn't get both. The middle button has no such code, and buttons
        // other than 1, 2 and 3 leave code at 0 and send nothing.
        case 1: code = down ? (e.clicks >= 2 ? EV_LBUTTONDBL : EV_LBUTTONDOWN) : EV_LBUTTONUP; break;
        case 3: code = down ? (e.clicks >= 2 ? EV_RBUTTONDBL : EV_RBUTTONDOWN) : EV_RBUTTONUP; break;
        case 2: code = down ? EV_MBUTTONDOWN : EV_MBUTTONUP; break;
        default: break;
        }
        if (code) SendEvent(code, PointParam(e.x, e.y), 0, nullptr);
        break;
    }
    case TVideoEvent::WHEEL:
        MouseSeen();
        SendEvent(EV_WHEEL, PointParam(e.x, e.y), e.wheel, nullptr);
        break;
    default: break;
    }
}
