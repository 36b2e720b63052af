/*
 * Shows a view in a window and turns keys and mouse events into view commands or calls to
 * installed hooks. A paint first moves the camera to the followed object, then either draws the
 * dirty rectangles straight into the back bitmap or invalidates them so that the desktop calls
 * Draw with a clip. Both paths use the same shift between view and window coordinates and bracket
 * the drawing with BeginDraw and EndDraw. Toggles, the health bar key and the screenshot counter
 * live in state common to the windows of the class.
 */
#include "view/view_window.h"

#include "engine/core/view_projection.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/window_system.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/game/script_debug_file.h"
#include "view/map_view.h"
#include "view/view_effects.h"
#include "view/visible.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRViewWindow, CWindow, "CZRViewWindow")

namespace view_window_detail {

TZRViewWindowState g_State;
TZRViewInputHooks g_Input;
bool g_ChatKey = true;
TZRModifiers (*g_Modifiers)() = nullptr;
uint32_t (*g_WindowClock)() = nullptr;

constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr uint16_t kOutlineColour = 0x7FFF;

bool EmptyViewRect(const TRect& r) { return r.right < r.left || r.bottom < r.top; }

TRect WindowRect(const TRect16& r) { return TRect{r.left, r.top, r.right, r.bottom}; }
TRect16 WindowRect16(const TRect& r) {
    return TRect16{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
                   static_cast<int16_t>(r.bottom)};
}

// Empty operands are left out because min and max would still count their corners: {0, 0, -1, -1}
// with {50, 60, 70, 80} would otherwise start at 0, 0.
TRect UniteViewRects(const TRect& a, const TRect& b) {
    if (EmptyViewRect(a)) return b;
    if (EmptyViewRect(b)) return a;
    return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void OutlineOnSurface(CZRViewSurface& s, const TRect& r) {
    const TRect c = s.GetBounds();
    auto put = [&](int32_t x, int32_t y) {
        if (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom) s.At(x, y) = kOutlineColour;
    };
    for (int32_t x = r.left; x <= r.right; ++x) put(x, r.top), put(x, r.bottom);
    for (int32_t y = r.top; y <= r.bottom; ++y) put(r.left, y), put(r.right, y);
}

}  // namespace view_window_detail

using namespace view_window_detail;

void SetViewInputHooks(const TZRViewInputHooks& hooks) { g_Input = hooks; }
void SetViewChatKey(bool on) { g_ChatKey = on; }
TZRViewWindowState& ViewWindowState() { return g_State; }

void ResetViewWindowState() {
    g_State = TZRViewWindowState{};
    // The health bar mode is kept outside g_State and needs its own reset; hooks, chat key and
    // sources stay as they were.
    SetHealthBarMode(0);
}

void CZRViewWindow::SetModifierSource(TZRModifiers (*source)()) { g_Modifiers = source; }
void CZRViewWindow::SetClockSource(uint32_t (*source)()) { g_WindowClock = source; }

CZRViewWindow::CZRViewWindow(CWindow* desktop, CZRView* view, const TRect16& rect)
    : CWindow(desktop, &rect, WS_VISIBLE), m_View(view) {
    if (m_View) m_View->Draw(WindowRect(rect));
    if (CDesktop* d = Desktop(); d && !d->GetFocus()) d->SetFocus(this);
    if (Parent()) Parent()->SendChildToBottom(this, 0);
}

CZRViewWindow::~CZRViewWindow() = default;

CWindow* CZRViewWindow::GetDropTarget(TPoint16) { return g_Input.dropTarget ? g_Input.dropTarget() : nullptr; }

TZRModifiers CZRViewWindow::Modifiers() {
    if (g_Modifiers) return g_Modifiers();
    TZRModifiers m;
    if (CDesktop* d = Desktop(); d && d->WindowSystem()) {
        CWindowSystem* ws = d->WindowSystem();
        m.ctrl = ws->IsKeyDown(kVkControl);
        m.shift = ws->IsKeyDown(kVkShift);
        m.alt = ws->IsKeyDown(kVkMenu);
    }
    return m;
}

uint32_t CZRViewWindow::Now() {
    if (g_WindowClock) return g_WindowClock();
    return SystemTime();
}

void CZRViewWindow::GetViewRect(TRect* out) const {
    *out = m_View ? m_View->GetVisibleRect() : TRect{0, 0, -1, -1};
}

void CZRViewWindow::BeginDraw() {
    if (m_Translucent) m_Translucent->RequestRebuild();
}

bool CZRViewWindow::OnPaint() {
    if (!m_View) return false;
    // 1. The camera follows its object.
    if (g_State.followHandle != 0xFFFF) {
        auto* o = dynamic_cast<CZRMapObj*>(static_cast<CObject*>(GetHandleObject(g_State.followHandle)));
        auto* so = ZrCast<CZRScriptObj>(o);
        // A dead or off-map object leaves the camera where it is, but the handle stays set, so
        // following can go on once the object is back on the map.
        if (o && !(so && so->IsDead()) && o->IsOnMap()) {
            TPoint p = o->GetCurrentPos();
            if (CZRMap* map = GetCurrentMap()) {
                const TRect b = map->GetBounds();
                // Clamped in map coordinates before projecting, so an object past the map's edge
                // centres the view on that edge.
                p.x = std::clamp(p.x, b.left, b.right);
                p.y = std::clamp(p.y, b.top, b.bottom);
            }
            const TPoint v = MapToViewPoint(p.x, p.y);
            m_View->CenterAt(v.x, v.y);
        }
    }
    // 2. From view to window coordinates.
    const TRect& vr = m_View->GetVisibleRect();
    // Taken after CenterAt, which can change the visible rectangle. A window at x 10 over a view
    // starting at x 500 gives dx = -490, so view x 520 lands on window x 30.
    const int32_t dx = m_Rect.left - vr.left, dy = m_Rect.top - vr.top;
    // 3, 4.
    if (g_State.redrawEveryFrame) m_View->MarkRect(m_View->GetVisibleRect());
    ++m_Paints;
    if (!m_View->IsDirty()) return false;
    ++m_FramesDrawn;
    CDesktop* desktop = Desktop();
    // The dirty rectangles stay uncollected here, so they are still pending for a later paint.
    if (desktop && (desktop->GetStyle() & DS_NORENDER)) return true;
    BeginDraw();
    // 6. Straight into the back bitmap when nothing covers the window.
    CSystemWindow* sys = desktop ? desktop->SystemWindow() : nullptr;
    // A child rules the direct path out as well, since pixels written straight to the back bitmap
    // would go over it.
    if (IsUnobscured(nullptr) && !FirstChild() && sys && sys->BackBitmap()) {
        m_LastDirect = true;
        const bool drew = DirectPaint(dx, dy);
        EndDraw();
        return drew;
    }
    // 7. Through the desktop.
    m_LastDirect = false;
    TRect rects[CZRView::kMaxPendingRects];
    bool first = true;
    // Each call takes out at most kMaxPendingRects, hence the loop until none are left. A moved
    // view invalidates the whole window once, with the first batch.
    for (int32_t n; (n = m_View->CollectDirtyRects(rects, CZRView::kMaxPendingRects)) > 0; first = false) {
        if (first && m_View->HasMoved()) {
            Invalidate(nullptr, 1);
            m_View->ClearMoved();
        }
        for (int32_t i = 0; i < n; ++i) {
            TRect r = rects[i];
            r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
            const TRect16 r16 = WindowRect16(r);
            Invalidate(&r16, 1);
        }
    }
    EndDraw();
    return true;
}

// Relies on OnPaint having checked that the desktop and its system window exist. Once obtained,
// the DC must go back on each way out, and the locked bitmap is unlocked before that.
bool CZRViewWindow::DirectPaint(int32_t dx, int32_t dy) {
    CSystemWindow* sys = Desktop()->SystemWindow();
    CDC* dc = sys->GetDC(1);
    if (!dc) return false;
    CBitmap* bitmap = dc->GetBitmap();
    uint8_t* pixels = bitmap ? bitmap->Lock() : nullptr;
    if (!pixels) {
        sys->ReleaseDC(dc, nullptr, 0);
        return false;
    }
    // The origin shifts the surface too: with dx = -490 the bitmap's first column shows view x 490
    // for origin 0, and view x 480 for origin 10.
    const TPoint16 o = dc->GetOrigin();
    // The surface's pixel (0, 0) is the bitmap's; view point v lands on bitmap pixel v + (dx, dy).
    CZRViewSurface surface(reinterpret_cast<uint16_t*>(pixels), bitmap->Width(), bitmap->Height(), bitmap->Pitch() / 2,
                           TPoint{-dx - o.x, -dy - o.y});
    surface.SetDC(dc);
    TRect rects[CZRView::kMaxPendingRects];
    int32_t n = m_View->CollectDirtyRects(rects, CZRView::kMaxPendingRects);
    // A rectangle that grew in one pass may meet another in the next, hence the repeats; n becomes
    // the count that is left.
    for (int pass = 0; pass < 3; ++pass) n = MergeDirtyRects(rects, n);
    // Put back before the drawables are collected, because that goes by the dirty rows, and so
    // that the loop below takes out the merged rectangles and draws them.
    for (int32_t i = 0; i < n; ++i) m_View->InvalidateRect(rects[i]);
    // Nothing moves during the paint: the list keeps each drawable's cells and bounds.
    TZRDrawList links;
    m_View->CollectVisiblesInDirtyRows(&links, false);
    TRect u = n > 0 ? rects[0] : TRect{0, 0, -1, -1};
    const TRect windowView{m_Rect.left - dx, m_Rect.top - dy, m_Rect.right - dx, m_Rect.bottom - dy};
    while ((n = m_View->CollectDirtyRects(rects, CZRView::kMaxPendingRects)) > 0) {
        for (int32_t i = 0; i < n; ++i) {
            TRect r = rects[i];
            // Only what the window shows.
            r = TRect{std::max(r.left, windowView.left), std::max(r.top, windowView.top), std::min(r.right, windowView.right),
                      std::min(r.bottom, windowView.bottom)};
            if (EmptyViewRect(r)) continue;
            u = UniteViewRects(u, r);
            m_View->DrawRect(surface, r, links);
            if (g_State.outlineRects) OutlineOnSurface(surface, r);
        }
    }
    if (m_View->HasMoved()) {
        u = UniteViewRects(u, m_View->GetVisibleRect());
        m_View->ClearMoved();
    }
    bitmap->Unlock();
    // The first rectangle and the visible one went into the union unclipped, so it is cut to the
    // window here.
    u = TRect{std::max(u.left, windowView.left), std::max(u.top, windowView.top), std::min(u.right, windowView.right),
              std::min(u.bottom, windowView.bottom)};
    const TRect presented{u.left + dx, u.top + dy, u.right + dx, u.bottom + dy};
    m_LastPresented = presented;
    if (EmptyViewRect(presented)) {
        sys->ReleaseDC(dc, nullptr, 0);
    } else {
        const TRect16 p16 = WindowRect16(presented);
        sys->ReleaseDC(dc, &p16, 1);
    }
    return true;
}

void CZRViewWindow::Draw(CDC* dc, const TRect16& clip) {
    if (!dc || !m_View) return;
    // One-shot: the flag is cleared here, so the next call draws the view again.
    if (g_State.fillBlack) {
        dc->FillRect(clip, 0);
        g_State.fillBlack = false;
        return;
    }
    CBitmap* bitmap = dc->GetBitmap();
    uint8_t* pixels = bitmap ? bitmap->Lock() : nullptr;
    if (!pixels) return;
    const TRect& vr = m_View->GetVisibleRect();
    const int32_t dx = m_Rect.left - vr.left, dy = m_Rect.top - vr.top;
    const TPoint16 o = dc->GetOrigin();
    CZRViewSurface surface(reinterpret_cast<uint16_t*>(pixels), bitmap->Width(), bitmap->Height(), bitmap->Pitch() / 2,
                           TPoint{-dx - o.x, -dy - o.y});
    surface.SetDC(dc);
    std::vector<CZRZBinLink*> links;
    // The desktop's clip need not lie in dirty rows, hence true where DirectPaint passes false.
    m_View->CollectVisiblesInDirtyRows(&links, true);
    BeginDraw();
    const TRect r{clip.left - dx, clip.top - dy, clip.right - dx, clip.bottom - dy};
    m_View->DrawRect(surface, r, links);
    EndDraw();
    bitmap->Unlock();
}

void CZRViewWindow::RequestBlackFrame() {
    g_State.fillBlack = true;
    Invalidate(nullptr, 1);
    // Asks for a render now instead of waiting for the next paint; with no desktop the flag stays
    // set until the next Draw.
    if (CDesktop* d = Desktop()) d->Render();
}

bool CZRViewWindow::ToggleRedrawEveryFrame() { return g_State.redrawEveryFrame = !g_State.redrawEveryFrame; }
bool CZRViewWindow::ToggleDirtyOutlines() { return g_State.outlineRects = !g_State.outlineRects; }

// Run after the health bar mode changes, since that can change the area an object covers.
// Invalidating both before and after the new bounds are set marks the old area as well as the new
// one.
void CZRViewWindow::RefreshObjectBounds() {
    for (TZRVisibleIter it = m_View->FirstVisible(); m_View->IsVisibleIterValid(it); m_View->NextVisible(&it)) {
        CZRZBinLink* l = m_View->VisibleAt(it);
        if (l->layer == 0) continue;
        auto* v = dynamic_cast<CZRVisibleObj*>(l->owner);
        CZRMapObj* o = v ? v->GetMapObj() : nullptr;
        if (!o) continue;
        v->Invalidate();
        o->UpdateVisual();
        TRect b;
        v->GetFrameBounds(&b);
        const TPoint p = v->GetVisPos();
        v->SetVisBounds(TRect{b.left + p.x, b.top + p.y, b.right + p.x, b.bottom + p.y});
        v->Invalidate();
    }
}

// The branches exclude one another, but both hooks at the end get every key, including those
// handled here.
void CZRViewWindow::OnKey(uint32_t code, uint32_t key, uint32_t flags) {
    const TZRModifiers mods = Modifiers();
    if (code == EV_KEYDOWN && key == kVkReturn && !mods.shift && !mods.alt && g_ChatKey) {
        if (g_Input.openChat) g_Input.openChat(mods.ctrl);
    } else if (code == EV_KEYDOWN && key == kVkHealthBars && !g_State.healthKeyHeld) {
        g_State.healthKeyHeld = true;
        const int32_t mode = GetHealthBarMode();
        if (mods.ctrl) {
            // Ctrl steps through the modes without reaching 0: 0 goes to 2, then 2 to 1, 1 to 3
            // and 3 to 2.
            SetHealthBarMode((mode + 1) % 3 + 1);
            g_State.healthKeyTime = Now();
        } else if (mode != 0) {
            g_State.rememberedHealthMode = mode;
            SetHealthBarMode(0);
        } else {
            SetHealthBarMode(g_State.rememberedHealthMode);
            g_State.healthKeyTime = Now();
        }
        if (m_View) RefreshObjectBounds();
    } else if (code == EV_KEYUP && key == kVkPrintScreen) {
        TakeScreenshot();
    } else if (code == EV_KEYUP && key == kVkHealthBars) {
        g_State.healthKeyHeld = false;
        // A short press leaves the bars on; held longer than kHealthBarHoldMs, they go off at
        // release. A press that switched them off left mode 0, so its old time does not matter.
        if (Now() - g_State.healthKeyTime > kHealthBarHoldMs && GetHealthBarMode() != 0) {
            SetHealthBarMode(0);
            if (m_View) RefreshObjectBounds();
        }
    } else if (code == EV_KEYUP && GetScriptDebugKeys() && !mods.shift && !mods.alt && !mods.ctrl) {
        RunKeyBoundScript(static_cast<uint16_t>(key));
    }
    if (g_Input.zoomMapKey) g_Input.zoomMapKey(code, key, flags);
    if (g_Input.onKey) g_Input.onKey(code, key, flags);
}

void CZRViewWindow::OnMouse(uint32_t code, TPoint16 point) {
    const TPoint16 p{static_cast<int16_t>(point.x - m_Rect.left), static_cast<int16_t>(point.y - m_Rect.top)};
    if (g_Input.onMouse) g_Input.onMouse(code, p, 0);
}

intptr_t CZRViewWindow::OnEvent(TEvent* event) {
    if (g_Input.onMouse && event) {
        // p1 packs x in the low and y in the high 16 bits; the signed casts keep negatives, so
        // 0xFFFF reads as -1.
        const TPoint16 p{static_cast<int16_t>(event->p1 & 0xFFFF), static_cast<int16_t>(event->p1 >> 16 & 0xFFFF)};
        g_Input.onMouse(event->code, p, event->p2);
    }
    return 0;
}

std::string NextScreenshotName() {
    char name[32];
    for (int guard = 0; guard < 100000; ++guard) {
        // The counter lives on between calls, so the search resumes after the last name tried; 7
        // gives screen07.bmp and 123 gives screen123.bmp.
        std::snprintf(name, sizeof name, "screen%02d.bmp", g_State.screenshotCounter++);
        if (!FileExists(name)) return name;
    }
    return name;
}

// The caller owns the copy; null means there is no back bitmap or the new one could not be
// created.
CBitmap* CopyScreen(CWindow* desktop) {
    auto* d = dynamic_cast<CDesktop*>(desktop);
    CSystemWindow* sys = d ? d->SystemWindow() : nullptr;
    CBitmap* back = sys ? sys->BackBitmap() : nullptr;
    if (!back) return nullptr;
    auto* copy = new CBitmap();
    if (copy->Create(back->Width(), back->Height(), PIXEL_555, nullptr, 1)) {
        delete copy;
        return nullptr;
    }
    uint8_t* src = back->Lock();
    uint8_t* dst = copy->Lock();
    if (src && dst) {
        // Copied row by row because the two pitches may differ; a row is two bytes for each pixel,
        // without the padding.
        const size_t row = static_cast<size_t>(back->Width()) * 2;
        for (int32_t y = 0; y < back->Height(); ++y)
            std::memcpy(dst + static_cast<ptrdiff_t>(y) * copy->Pitch(), src + static_cast<ptrdiff_t>(y) * back->Pitch(), row);
    }
    if (src) back->Unlock();
    if (dst) copy->Unlock();
    return copy;
}

void CZRViewWindow::TakeScreenshot() {
    const std::string name = NextScreenshotName();
    std::unique_ptr<CBitmap> shot(CopyScreen(Desktop()));
    // A failed write is not reported.
    if (shot) (void)WriteBitmapPath(name.c_str(), shot.get(), -1);
}
