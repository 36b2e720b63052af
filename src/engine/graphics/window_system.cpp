/*
 * Keeps the list of system windows, builds and sends their events, and moves drawn pixels from a
 * window's back bitmap towards the screen. A window links itself into its window system when
 * constructed and unlinks itself when deleted, so callers keep no list of their own. Drawing runs
 * from GetDC to ReleaseDC, which has PresentClipped cut the changed rectangles down and pass them
 * to the virtual PresentRects. The back bitmap takes its size from m_Rect, so SetRect stores the
 * rectangle before SetBitmapType rebuilds the bitmap. Right and bottom edges belong to a
 * rectangle.
 */
#include "engine/graphics/window_system.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/palette.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/window.h"

#include <algorithm>
#include <cstring>
#include <new>

const char ERR_CREATINGWND[] = "CREATINGWND";

ZR_IMPLEMENT_CLASS(CWindowSystem, CObject, "CWindowSystem")
ZR_IMPLEMENT_CLASS(CSystemWindow, CObject, "CSystemWindow")

namespace window_system_detail {

// Room of the present work list: clipped copies of the region plus their bands.
constexpr uint32_t kPresentWorkRoom = 128;

}  // namespace window_system_detail

CWindowSystem::CWindowSystem(CEventQueue* queue) : m_Queue(queue) {}

// Only the base part of the object is left here, so virtual calls made while the remaining windows
// go reach the base versions: their EV_DELETING events carry time 0. The queue is not owned, but
// must still exist at this point.
CWindowSystem::~CWindowSystem() {
    while (m_Windows) delete m_Windows;  // each unlinks itself
    if (m_Queue) m_Queue->ClearTarget(static_cast<CWindowSystem*>(this));
}

intptr_t CWindowSystem::SendSystemEvent(uint32_t code, intptr_t p1, intptr_t p2, TEvent* record) {
    TEvent e;
    e.targetKind = m_DefaultTargetKind;
    e.target = m_DefaultTarget;
    e.sourceKind = EVS_WINDOW_SYSTEM;
    e.source = static_cast<CWindowSystem*>(this);
    e.code = code;
    e.p1 = p1;
    e.p2 = p2;
    e.serial = NextSystemSerial();
    e.time = e.due = GetTime();
    if (record) {
        *record = e;
        return static_cast<intptr_t>(e.time);
    }
    return m_Queue ? m_Queue->Send(&e) : 0;
}

// The pointer is only compared until it is found in the list, so one that was already deleted is
// not followed. The walk ends with the delete because w's link goes with it.
void CWindowSystem::DestroySystemWindow(CSystemWindow* window) {
    for (CSystemWindow* w = m_Windows; w; w = w->m_Next) {
        if (w == window) {
            delete w;
            return;
        }
    }
}

CSystemWindow* CWindowSystem::FindSystemWindow(uintptr_t handle) {
    // Windows without a system handle answer 0 from Handle(), so a search for 0 would otherwise
    // match the first of them.
    if (!handle) return nullptr;
    for (CSystemWindow* w = m_Windows; w; w = w->m_Next) {
        if (w->Handle() == handle) return w;
    }
    return nullptr;
}

int CWindowSystem::Update() {
    for (CSystemWindow* w = m_Windows; w;) {
        // Read before the call, so the walk can go on when the idle event ends in the deletion of
        // w itself.
        CSystemWindow* next = w->m_Next;
        w->Idle();
        w = next;
    }
    if (m_Queue) m_Queue->DispatchDue(GetTime(), 100);
    return 1;
}

// Walks the modes and replaces the best one only when the new one is no larger in both directions.
// For 640 x 480 with 800 x 600, 640 x 480 and 1024 x 768 listed, the second replaces the first and
// the third is passed over. Of 1280 x 720 and 1024 x 768 neither fits in the other, so the one
// listed earlier stays.
uint16_t FindDisplayMode(CWindowSystem* ws, int32_t width, int32_t height, int bitmapType) {
    uint16_t best = kNoDisplayMode;
    int32_t bestW = 0, bestH = 0;
    for (uint16_t m = ws->NextMode(0); m; m = ws->NextMode(m)) {
        int32_t w = 0, h = 0;
        int type = 0;
        if (!ws->GetModeInfo(m, &w, &h, &type)) continue;
        if (type != bitmapType || w < width || h < height) continue;
        if (best == kNoDisplayMode || (w <= bestW && h <= bestH)) {
            best = m;
            bestW = w;
            bestH = h;
        }
    }
    return best;
}

// Without a window system the window stays unlinked, its creation time stays 0 and its events go
// nowhere.
CSystemWindow::CSystemWindow(CWindowSystem* windowSystem) : m_WindowSystem(windowSystem) {
    if (!windowSystem) return;
    m_Next = windowSystem->m_Windows;
    windowSystem->m_Windows = this;
    m_CreateTime = windowSystem->GetTime();
}

CSystemWindow::~CSystemWindow() {
    if (m_WindowSystem && m_WindowSystem->Queue()) {
        // Queued records go first, then the farewell is sent at once. Its handler still finds the
        // window in the list with its back bitmap, as both are given up further down.
        m_WindowSystem->Queue()->ClearTarget(static_cast<CSystemWindow*>(this));
        SendEvent(EV_DELETING, 0, 0, nullptr);
    }
    m_BackBitmap.reset();
    m_PresentRegion.reset();
    if (!m_WindowSystem) return;
    // Walking the links rather than the windows lets the head and a middle entry be unlinked by
    // the same assignment.
    for (CSystemWindow** link = &m_WindowSystem->m_Windows; *link; link = &(*link)->m_Next) {
        if (*link == this) {
            *link = m_Next;
            break;
        }
    }
    if (m_WindowSystem->m_ModalWindow == this) m_WindowSystem->m_ModalWindow = nullptr;
}

void CSystemWindow::Idle() {
    if (m_WindowSystem && m_WindowSystem->Queue()) SendEvent(EV_IDLE, 0, 0, nullptr);
}

intptr_t CSystemWindow::SendEvent(uint32_t code, intptr_t p1, intptr_t p2, TEvent* record) {
    TEvent e;
    e.targetKind = m_EventTargetKind;
    e.target = m_EventTarget;
    e.sourceKind = EVS_SYSTEM_WINDOW;
    e.source = static_cast<CSystemWindow*>(this);
    e.code = code;
    e.p1 = p1;
    e.p2 = p2;
    e.serial = NextSystemSerial();
    e.time = e.due = m_WindowSystem ? m_WindowSystem->GetTime() : 0;
    if (record) {
        *record = e;
        return static_cast<intptr_t>(e.time);
    }
    CEventQueue* queue = m_WindowSystem ? m_WindowSystem->Queue() : nullptr;
    return queue ? queue->Send(&e) : 0;
}

// Brings the back bitmap in line with the type and the current m_Rect. With -1 and no display mode
// information the type stays 0, which frees the bitmap.
ErrName CSystemWindow::SetBitmapType(int type) {
    if (type == -1) {
        int32_t w = 0, h = 0;
        int current = 0;
        if (m_WindowSystem) m_WindowSystem->GetModeInfo(m_WindowSystem->GetCurrentMode(), &w, &h, &current);
        type = current;
    }
    if (type == 0) {
        m_BackBitmap.reset();
        return nullptr;
    }
    if (!m_BackBitmap) {
        m_BackBitmap.reset(new (std::nothrow) CBitmap());
        if (!m_BackBitmap) return ERR_ALLOCFAIL;
    }
    // Both edges count: left 0 and right 639 make 640. The initial rectangle (0, 0, -1, -1) gives
    // 0 x 0, and the next line turns that into a 1 x 1 bitmap.
    int32_t width = int32_t{m_Rect.right} - m_Rect.left + 1, height = int32_t{m_Rect.bottom} - m_Rect.top + 1;
    if (width <= 0 || height <= 0) width = height = 1;
    CBitmap* b = m_BackBitmap.get();
    // A bitmap that already fits keeps its pixels, so repeated calls cost nothing.
    if (b->Width() == width && b->Height() == height && b->Type() == type) return nullptr;
    // Taken out before Create so that the colours survive a change of size. From here this
    // function must pass the palette on or delete it.
    CPalette* palette = b->DetachPalette();
    ErrName err = nullptr;
    if (type == PIXEL_INDEX8) {
        if (!palette) {
            palette = new (std::nothrow) CPalette();
            if (!palette || palette->SetSize(kPaletteMaxCount)) {
                delete palette;
                m_BackBitmap.reset();
                return ERR_ALLOCFAIL;
            }
            // Displays without palettes answer nothing: the entries stay black.
            const TColor black{};
            for (uint32_t i = 0; i < kPaletteMaxCount; ++i) palette->SetEntry(i, &black);
            GetPalette(palette);
        }
        err = b->Create(width, height, type, palette, 1);
    } else {
        delete palette;
        err = b->Create(width, height, type, nullptr, 1);
    }
    // A failed bitmap is dropped whole, so GetDC answers null afterwards instead of handing out a
    // half-made one.
    if (err) {
        m_BackBitmap.reset();
        return err == ERR_BMPNOMEM ? ERR_ALLOCFAIL : err;
    }
    return nullptr;
}

ErrName CSystemWindow::Destroy() {
    // Freed before the event, so a handler already sees no back bitmap. The window object itself
    // stays in the list.
    m_BackBitmap.reset();
    SendEvent(EV_OSWINDOWDESTROYED, 0, 0, nullptr);
    return nullptr;
}

void CSystemWindow::ScreenToClient(TPoint16* p) {
    p->x = static_cast<int16_t>(p->x - m_Rect.left);
    p->y = static_cast<int16_t>(p->y - m_Rect.top);
}

void CSystemWindow::ClientToScreen(TPoint16* p) {
    p->x = static_cast<int16_t>(p->x + m_Rect.left);
    p->y = static_cast<int16_t>(p->y + m_Rect.top);
}

ErrName CSystemWindow::GetText(char* /*buffer*/, uint32_t /*size*/) { return ERR_UNKNOWN; }

// The engine area is moved to the origin with its edges still included: (10, 20, 109, 69) becomes
// (0, 0, 99, 49), which is 100 x 50 pixels.
void CSystemWindow::GetRect(TRect16* out, int client) {
    if (client) {
        *out = TRect16{0, 0, static_cast<int16_t>(m_Rect.right - m_Rect.left), static_cast<int16_t>(m_Rect.bottom - m_Rect.top)};
    } else {
        *out = m_OuterRect;
    }
}

ErrName CSystemWindow::SetRect(const TRect16& rect, int client) {
    if (!client) {
        m_OuterRect = rect;
        return nullptr;
    }
    const bool changed = !(rect == m_Rect);
    m_Rect = rect;
    ErrName err = nullptr;
    // An error here does not stop the rest: the limits and EV_MOVED still follow, and the error is
    // answered at the end.
    if (m_BackBitmap) err = SetBitmapType(m_BackBitmap->Type());
    const int32_t w = int32_t{rect.right} - rect.left + 1, h = int32_t{rect.bottom} - rect.top + 1;
    // The limits give way to the size just set: with a minimum width of 640, a width of 320 lowers
    // the minimum to 320.
    if (w < m_MinWidth) m_MinWidth = static_cast<int16_t>(std::max(w, 0));
    if (w > m_MaxWidth) m_MaxWidth = static_cast<int16_t>(w);
    if (h < m_MinHeight) m_MinHeight = static_cast<int16_t>(std::max(h, 0));
    if (h > m_MaxHeight) m_MaxHeight = static_cast<int16_t>(h);
    if (changed) SendEvent(EV_MOVED, 0, 0, nullptr);
    return err;
}

CDC* CSystemWindow::GetDC(int backBuffer) {
    if (!backBuffer || !m_BackBitmap) return nullptr;
    // Pixels may be absent because ReleaseDC frees them when m_FreeAfterPresent is set; they are
    // then made again here.
    if (!m_BackBitmap->PixelsHandle() && m_BackBitmap->AllocPixels()) return nullptr;
    m_BackDcAcquired = m_WindowSystem ? m_WindowSystem->GetTime() : 0;
    return new (std::nothrow) CMemoryDC(m_BackBitmap.get());
}

void CSystemWindow::ReleaseDC(CDC* dc, const TRect16* rects, uint32_t count) {
    if (!dc) return;
    // Asked before the context is deleted. A context over some other bitmap is deleted but
    // presents nothing.
    CBitmap* bitmap = dc->GetBitmap();
    delete dc;
    if (!bitmap || bitmap != m_BackBitmap.get()) return;
    // Unsigned subtraction stays right when the clock wraps: acquired at 0xFFFFFFF0 and released
    // at 0x10 gives 32 ms.
    m_BackDcTime += (m_WindowSystem ? m_WindowSystem->GetTime() : 0) - m_BackDcAcquired;
    if (rects && count) PresentClipped(rects, count);
    if (m_FreeAfterPresent) m_BackBitmap->FreePixels();
}

void CSystemWindow::PresentClipped(const TRect16* rects, uint32_t count) {
    using window_system_detail::kPresentWorkRoom;
    if (!m_BackBitmap) return;
    const TRect16 bounds = m_BackBitmap->GetBounds();
    TRect16 work[kPresentWorkRoom];
    if (!m_PresentRegion) {
        // Everything is presented: the rectangles as given, in batches of the work list.
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const TRect16 r = IntersectRect16(rects[i], bounds);
            if (Rect16Empty(r)) continue;
            work[n++] = r;
            // A full list is flushed and refilled, so 150 visible rectangles go out as 128 and
            // then 22.
            if (n == kPresentWorkRoom) {
                PresentRects(work, n);
                n = 0;
            }
        }
        if (n) PresentRects(work, n);
        return;
    }
    // The single empty rectangle is how SetPresentRegion stores "present nothing"; a null region
    // means the opposite.
    if (m_PresentCount == 1 && Rect16Empty(m_PresentRegion[0])) return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n + m_PresentCount <= kPresentWorkRoom; ++i) {
        for (uint32_t j = 0; j < m_PresentCount; ++j) {
            const TRect16 r = IntersectRect16(IntersectRect16(m_PresentRegion[j], rects[i]), bounds);
            if (!Rect16Empty(r)) work[n++] = r;
        }
    }
    if (n == 0) return;
    // The bands are written behind the pieces in the same array, so 100 pieces leave room for 28
    // bands. If merging answers an error, the unmerged pieces are presented instead.
    uint32_t bands = kPresentWorkRoom - n;
    if (MergeRectsToBands(work, n, work + n, &bands) == nullptr) PresentRects(work + n, bands);
    else PresentRects(work, n);
}

ErrName CSystemWindow::SetPresentRegion(const TRect16* rects, uint32_t count) {
    // The old region goes first, so after an error the window is left with none and presents
    // everything.
    m_PresentRegion.reset();
    m_PresentCount = 0;
    if (count == 0) {
        m_PresentRegion.reset(new (std::nothrow) TRect16[1]);
        if (!m_PresentRegion) return ERR_ALLOCFAIL;
        m_PresentRegion[0] = kEmptyRect16;
        m_PresentCount = 1;
        return nullptr;
    }
    TRect16 bands[window_system_detail::kPresentWorkRoom];
    uint32_t n = window_system_detail::kPresentWorkRoom;
    if (ErrName err = MergeRectsToBands(rects, count, bands, &n)) return err;
    TRect16 whole;
    GetRect(&whole, 1);
    // One band equal to the engine area is stored as no region, which also keeps meaning
    // "everything" after a later resize.
    if (n == 0 || (n == 1 && bands[0] == whole)) return nullptr;
    m_PresentRegion.reset(new (std::nothrow) TRect16[n]);
    if (!m_PresentRegion) return ERR_ALLOCFAIL;
    std::copy(bands, bands + n, m_PresentRegion.get());
    m_PresentCount = n;
    return nullptr;
}

ErrName CSystemWindow::SetPalette(CPalette* palette, uint32_t targetIndex, uint32_t sourceIndex, int32_t count) {
    if (!palette || !m_BackBitmap || !m_BackBitmap->Palette()) return nullptr;
    CPalette* back = m_BackBitmap->Palette();
    // These checks also keep the unsigned subtractions below from wrapping.
    if (targetIndex >= back->Count() || sourceIndex >= palette->Count()) return ERR_BADPARAMS;
    // Copies as many entries as both palettes hold: target 10 of 256 and source 0 of 16 give
    // min(246, 16) = 16. A count of 4 cuts that to 4, a negative one sets no further limit.
    uint32_t n = std::min(back->Count() - targetIndex, palette->Count() - sourceIndex);
    if (count >= 0) n = std::min(n, static_cast<uint32_t>(count));
    for (uint32_t i = 0; i < n; ++i) {
        TColor c;
        if (palette->GetEntry(sourceIndex + i, &c) == nullptr) back->SetEntry(targetIndex + i, &c);
    }
    SendEvent(EV_PALETTECHANGED, 0, 0, nullptr);
    return nullptr;
}

// The window system supplies the cursor position, which is converted to engine coordinates. *point
// is written only when the answer is true.
bool CSystemWindow::IsMouseOver(TPoint16* point) {
    TPoint16 p{0, 0};
    if (!m_WindowSystem || m_WindowSystem->SystemWindowUnderCursor(&p) != this) return false;
    ScreenToClient(&p);
    if (point) *point = p;
    return true;
}
