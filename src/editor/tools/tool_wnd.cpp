/*
 * Routes mouse, key and scroll input to the map editor's current tool and gives brushes a sized
 * square outline. A mouse event passes the frame filter in OnMouse, is converted to view
 * coordinates and ends in a virtual handler; moves and scroll shifts share MoveTo, which clamps
 * them and chooses between drag and hover. The current tool, its owner, the last handled frame and
 * the lists of running and replaced tools are file-wide state. SetCurrentTool swaps tools and puts
 * off deleting one that is inside a handler. CZRSizedBrush remembers where its outline was last
 * invalidated, so that the old area can be repainted.
 */
#include "editor/tools/tool_wnd.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/area_tools.h"
#include "editor/tools/brush_common.h"
#include "editor/tools/decor_brush.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/random_map_dlg.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/wall_tool.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "ingame/action_table.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"
#include "view/view_window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRToolWnd, CWindow, "CZRToolWnd")

namespace {

CZRToolWnd* g_Current = nullptr;
CWindow* g_Owner = nullptr;
// Wider than the uint32_t frame number on purpose: -1 equals no frame, so the first move is let
// through. The value is shared by all tools, so a new tool's move is also dropped in a frame its
// predecessor already used.
int64_t g_LastFrame = -1;
// The tools whose handlers are running, innermost last, and the tools replaced meanwhile.
std::vector<CZRToolWnd*> g_Running;
std::vector<CZRToolWnd*> g_Doomed;

// Handlers can nest, so a tool may be in the list more than once; it counts as running until its
// last entry is popped.
bool IsRunning(const CZRToolWnd* tool) { return std::find(g_Running.begin(), g_Running.end(), tool) != g_Running.end(); }

// Without a language list or main table the key itself is shown.
const char* Translate(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "editor") : key;
}

TRect RectAround(const std::vector<TPoint>& points) {
    // Inverted on purpose: with no points the result keeps left > right, which callers test as
    // "empty".
    TRect r{0, 0, -1, -1};
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint& p = points[i];
        if (i == 0) {
            r = TRect{p.x, p.y, p.x, p.y};
            continue;
        }
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

}  // namespace

// A tool replaced meanwhile is deleted when the outermost handler returns, so no handler ever
// runs on a deleted tool.
CZRToolHandlerScope::CZRToolHandlerScope(CZRToolWnd* tool) { g_Running.push_back(tool); }

CZRToolHandlerScope::~CZRToolHandlerScope() {
    g_Running.pop_back();
    if (!g_Running.empty()) return;
    std::vector<CZRToolWnd*> doomed;
    // The list is emptied before deleting because ~CZRToolWnd erases the tool from g_Doomed, which
    // would otherwise change the vector under this loop.
    doomed.swap(g_Doomed);
    for (CZRToolWnd* t : doomed) delete t;
}

CZRToolWnd::CZRToolWnd(CWindow* viewWindow)
    : CWindow(viewWindow, viewWindow ? &viewWindow->Rect() : nullptr, WS_TRANSPARENT | WS_VISIBLE), m_ViewWindow(viewWindow) {}

// Drops what still points at the tool, namely the mouse capture, g_Current and a pending entry in
// g_Doomed, so deletion by another route leaves no stale pointer there.
CZRToolWnd::~CZRToolWnd() {
    if (m_LeftHeld || m_RightHeld) ReleaseCapture();
    if (g_Current == this) g_Current = nullptr;
    g_Doomed.erase(std::remove(g_Doomed.begin(), g_Doomed.end(), this), g_Doomed.end());
}

CZRView* CZRToolWnd::View() const {
    auto* vw = ZrCast<CZRViewWindow>(m_ViewWindow);
    return vw ? vw->GetView() : nullptr;
}

uint32_t CZRToolWnd::ViewFrame() const {
    auto* vw = ZrCast<CZRViewWindow>(m_ViewWindow);
    return vw ? static_cast<uint32_t>(vw->Paints()) : 0;
}

TPoint CZRToolWnd::ClampToMap(TPoint p) const {
    CZRMap* map = GetCurrentMap();
    if (!map) return p;
    const TRect& b = map->GetBounds();
    p.x = std::clamp(p.x, b.left, b.right);
    // View y is map y scaled by 181/256: a bottom bound of 1000 gives 181000 >> 8 = 707. The x
    // bounds are used unscaled.
    p.y = std::clamp(p.y, (b.top * 181) >> 8, (b.bottom * 181) >> 8);
    return p;
}

void CZRToolWnd::TakeCapture() {
    CDesktop* desktop = Desktop();
    if (!desktop) return;
    // A second button or a double click can arrive while the tool already has the capture. Storing
    // the tool itself then would lose the real previous holder, and ReleaseCapture would hand the
    // capture back to the tool.
    if (desktop->GetCapture() != this) m_PreviousCapture = desktop->GetCapture();
    desktop->SetCapture(this);
    desktop->SetFocus(this);
}

void CZRToolWnd::ReleaseCapture() {
    CDesktop* desktop = Desktop();
    // The capture is given back only if the tool still holds it, so a window that took it
    // meanwhile keeps it.
    if (desktop && desktop->GetCapture() == this) desktop->SetCapture(m_PreviousCapture);
    m_PreviousCapture = nullptr;
}

void CZRToolWnd::MoveTo(TPoint p) {
    p = ClampToMap(p);
    m_X = p.x;
    m_Y = p.y;
    // With both buttons held the left one wins, and OnRightDrag is not called.
    if (m_LeftHeld)
        OnLeftDrag(m_X, m_Y);
    else if (m_RightHeld)
        OnRightDrag(m_X, m_Y);
    else
        OnMove(m_X, m_Y);
}

void CZRToolWnd::OnMouse(uint32_t code, TPoint16 point) {
    const uint32_t frame = ViewFrame();
    // Only moves are dropped; button events are handled even in a frame that has already had an
    // event.
    if (static_cast<int64_t>(frame) == g_LastFrame && code == EV_MOUSEMOVE) return;
    // Every event of a frame holds the moves of that frame back, also one the tool passes on.
    g_LastFrame = frame;
    switch (code) {
    case EV_MOUSEMOVE:
    case EV_LBUTTONDOWN:
    case EV_LBUTTONUP:
    case EV_LBUTTONDBL:
    case EV_RBUTTONDOWN:
    case EV_RBUTTONUP:
    case EV_RBUTTONDBL:
        break;
    default:
        CWindow::OnMouse(code, point);
        return;
    }
    // Window-relative first, then view coordinates. Button handlers get this point unclamped, and
    // m_X and m_Y stay where the last move put them.
    TPoint v{point.x - m_Rect.left, point.y - m_Rect.top};
    if (CZRView* view = View()) v = view->ClientToView(v.x, v.y);
    // Closing this scope may delete the tool, so nothing after the switch may touch a member.
    CZRToolHandlerScope scope(this);
    switch (code) {
    case EV_MOUSEMOVE:
        MoveTo(v);
        break;
    case EV_LBUTTONDOWN:
        m_LeftHeld = true;
        TakeCapture();
        OnLeftDown(v.x, v.y);
        break;
    case EV_LBUTTONUP:
        // The held flag and the capture are cleared before the handler runs, so OnLeftUp sees the
        // button as released and any capture it sets up is not undone afterwards.
        m_LeftHeld = false;
        ReleaseCapture();
        OnLeftUp(v.x, v.y);
        break;
    case EV_LBUTTONDBL:
        // A double click counts as a press: moves after it are drags until the button-up arrives.
        m_LeftHeld = true;
        TakeCapture();
        OnLeftDouble(v.x, v.y);
        break;
    case EV_RBUTTONDOWN:
        m_RightHeld = true;
        TakeCapture();
        OnRightDown(v.x, v.y);
        break;
    case EV_RBUTTONUP:
        m_RightHeld = false;
        ReleaseCapture();
        OnRightUp(v.x, v.y);
        break;
    case EV_RBUTTONDBL:
        m_RightHeld = true;
        TakeCapture();
        OnRightDouble(v.x, v.y);
        break;
    default:
        break;
    }
}

void CZRToolWnd::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    if (m_ViewWindow) m_ViewWindow->OnKey(code, key, character);
}

void CZRToolWnd::Activate() {
    CDesktop* desktop = Desktop();
    if (!desktop) return;
    desktop->SetFocus(this);
    // The tool learns where the pointer stands. A pointer the window has not seen (none yet under
    // a window system without one) or that left it stands nowhere: a move at the remembered
    // corner would reach the edge scrolling too and carry the view off to the map's north-west.
    if (!desktop->MouseInside()) return;
    const TPoint16 p = desktop->MousePos();
    // x goes in the low 16 bits and y in the next 16. The uint16_t casts stop a negative x from
    // sign-extending over y: x = -2 is stored as 0xFFFE, and OnEvent's int16_t cast turns it back
    // into -2.
    const intptr_t p1 = static_cast<intptr_t>(static_cast<uint16_t>(p.x)) | (static_cast<intptr_t>(static_cast<uint16_t>(p.y)) << 16);
    PostEvent(this, EV_MOUSEMOVE, p1, 0, 0);
}

intptr_t CZRToolWnd::OnEvent(TEvent* event) {
    // Activate's own move arrives as an event.
    if (event && event->code == EV_MOUSEMOVE) {
        OnMouse(EV_MOUSEMOVE, TPoint16{static_cast<int16_t>(event->p1 & 0xFFFF), static_cast<int16_t>((event->p1 >> 16) & 0xFFFF)});
        return 1;
    }
    return CWindow::OnEvent(event);
}

// Bypasses OnMouse and therefore the frame filter, so a scroll shift is handled even when a move
// was already handled in this frame.
void CZRToolWnd::ScrollShift(int32_t dx, int32_t dy) {
    CZRToolHandlerScope scope(this);
    MoveTo(TPoint{m_X + dx, m_Y + dy});
}

void CZRToolWnd::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc) return;
    CZRView* view = View();
    const TRect vr = view ? view->GetVisibleRect() : TRect{0, 0, -1, -1};
    // Shifts the origin so that view coordinates land inside the window: with the window at 10 and
    // the visible area starting at 300, dx is -290 and view x 300 is drawn at 10. The same shift
    // is undone after drawing, since the dc belongs to the caller.
    const int32_t dx = m_Rect.left - (view ? vr.left : 0), dy = m_Rect.top - (view ? vr.top : 0);
    dc->OffsetOrigin(dx, dy);
    Draw(dc);
    dc->OffsetOrigin(-dx, -dy);
}

void SetCurrentTool(CWindow* owner, CZRToolWnd* tool) {
    g_Owner = owner;
    // The new tool takes the focus before the old one is dismissed, so the focus check below
    // clears it only if the old tool still holds it. Setting the tool that is already current just
    // activates it again.
    if (tool) tool->Activate();
    CZRToolWnd* old = g_Current;
    if (old && old != tool) {
        old->OnReplaced(tool);
        if (CDesktop* desktop = old->Desktop()) {
            if (desktop->GetFocus() == old) desktop->SetFocus(nullptr);
        }
        if (IsRunning(old)) {
            old->ModifyStyle(0, WS_VISIBLE, 1);
            // Deletion is left to the outermost CZRToolHandlerScope. A second entry for the same
            // tool would delete it twice.
            if (std::find(g_Doomed.begin(), g_Doomed.end(), old) == g_Doomed.end()) g_Doomed.push_back(old);
        } else {
            g_Current = nullptr;
            delete old;
        }
    }
    g_Current = tool;
}

CZRToolWnd* GetCurrentTool() { return g_Current; }

CWindow* GetCurrentToolOwner() { return g_Owner; }

// Unlike SetCurrentTool, this calls no OnReplaced and leaves the owner null as well.
void ResetToolState() {
    CZRToolWnd* old = g_Current;
    g_Current = nullptr;
    g_Owner = nullptr;
    g_LastFrame = -1;
    if (old && !IsRunning(old)) delete old;
}

void InstallMapToolHooks() {
    RegisterBrushMakers();
    RegisterDecorationBrushMaker();
    RegisterSelectionToolMaker();
    RegisterObjPlaceToolMakers();
    InstallRandomMapDialog();
    RegisterAreaToolMakers();
    RegisterWallToolMaker();
    // The hooks read g_Current each time they are called, so they need no renewal when the tool
    // changes.
    SetToolHooks([]() -> const void* { return g_Current; },
                 [] {
                     if (g_Current) g_Current->UpdateStatus();
                 });
}

void RemoveMapToolHooks() {
    SetToolHooks(nullptr, nullptr);
    SetRandomMapDialogOpener(nullptr);
}

void InvalidateMapViewRect(const TRect& rect) {
    if (CZRView* view = GetMapView()) view->MarkRect(rect);
}

// ---- the sized brush ----

TRect CZRSizedBrush::OutlineMapRect(int32_t x, int32_t y, int32_t size, int32_t cell) {
    TPoint p = CZRView::ScreenToMap(x, y);
    if (cell > 0) {
        // Adding half a cell and cutting off the remainder snaps to the nearest multiple: for 70
        // and cell 32, 86 - 86 % 32 = 64. With size 1, half is 3 * 32 / 2 = 48, so the square
        // spans 16 to 112. With cell 0 the result is the bare point.
        p.x = p.x + cell / 2 - (p.x + cell / 2) % cell;
        p.y = p.y + cell / 2 - (p.y + cell / 2) % cell;
    }
    const int32_t half = (2 * size + 1) * cell / 2;
    return TRect{p.x - half, p.y - half, p.x + half, p.y + half};
}

TRect CZRSizedBrush::OutlineViewRect(int32_t x, int32_t y, int32_t size) const {
    std::vector<TPoint> points;
    ProjectRectOutline(OutlineMapRect(x, y, size, GetCellSize()), &points);
    TRect r = RectAround(points);
    // An empty rectangle must be returned before the one-pixel margin is added: {0, 0, -1, -1}
    // would grow to {-1, -1, 0, 0} and pass for a real area.
    if (r.left > r.right) return r;
    return TRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}

void CZRSizedBrush::MoveOutline() {
    // The old area is worked out from the remembered size, not the current one, or shrinking the
    // brush would leave parts of the larger outline unpainted. A negative m_OutlineX means no
    // outline has been placed yet.
    if (m_OutlineX >= 0) InvalidateMapViewRect(OutlineViewRect(m_OutlineX, m_OutlineY, m_OutlineSize));
    m_OutlineX = m_X;
    m_OutlineY = m_Y;
    m_OutlineSize = GetSize();
    InvalidateMapViewRect(OutlineViewRect(m_OutlineX, m_OutlineY, m_OutlineSize));
}

void CZRSizedBrush::OnMove(int32_t x, int32_t y) {
    bool move = m_OutlineX < 0;
    if (!move) {
        const TPoint a = CZRView::ScreenToMap(x, y), b = CZRView::ScreenToMap(m_OutlineX, m_OutlineY);
        const int64_t dx = a.x - b.x, dy = a.y - b.y, cell = GetCellSize();
        // Compares squared map distances, so no root is needed. With cell 32 the limit is 1024: an
        // offset of (20, 24) gives 976 and leaves the outline, (20, 25) gives 1025 and moves it.
        // With cell 0 any change of map position moves it.
        move = dx * dx + dy * dy > cell * cell;
    }
    if (move) MoveOutline();
    ReadSettings(GetCurrentToolOwner());
    UpdateStatus();
}

void CZRSizedBrush::Draw(CDC* dc) {
    if (m_OutlineX < 0 || !dc) return;
    std::vector<TPoint> points;
    ProjectRectOutline(OutlineMapRect(m_X, m_Y, GetSize(), GetCellSize()), &points);
    // Joins neighbouring points; the line after the loop closes the shape from last to first.
    // Writing i + 1 < size keeps an empty list from wrapping around, as size() - 1 would.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        dc->Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, kOutlineColour, 0xFFFF);
    if (points.size() > 1) dc->Line(points.back().x, points.back().y, points[0].x, points[0].y, kOutlineColour, 0xFFFF);
}

void CZRSizedBrush::UpdateStatus() {
    char line[128];
    std::snprintf(line, sizeof line, "%s: %d", Translate("Size"), static_cast<int>(m_Size));
    SetEditorBrushSizeText(line);
}

void CZRSizedBrush::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    if (m_LeftHeld || m_RightHeld) return;
    // Covers the forwarding at the end too, so the tool outlives this call even if the view
    // window's key handling replaces it.
    CZRToolHandlerScope scope(this);
    CWindowSystem* keys = Desktop() ? Desktop()->WindowSystem() : nullptr;
    const int32_t action =
        GetActionTable().LookupKey(static_cast<int32_t>(code), static_cast<int32_t>(key), static_cast<int32_t>(character), keys);
    CZRMapUndo* undo = GetMapUndo();
    switch (action) {
    case ACT_UNDO:
        // OnUndo runs only when a step was really restored; it redraws the area that step reports.
        if (m_UndoEnabled && undo && undo->Undo(true)) OnUndo();
        UpdateStatus();
        break;
    case ACT_REDO:
        if (m_UndoEnabled && undo && undo->Redo(true)) OnRedo();
        UpdateStatus();
        break;
    case ACT_BRUSHMINUS:
        if (m_Size > 0) {
            // The size changes first, since MoveOutline reads the new one through GetSize and
            // still has the old one in m_OutlineSize.
            --m_Size;
            MoveOutline();
            UpdateStatus();
        }
        break;
    case ACT_BRUSHPLUS:
        if (m_Size < kMaxSize) {
            ++m_Size;
            MoveOutline();
            UpdateStatus();
        }
        break;
    default:
        break;
    }
    // Keys acted on above are passed to the view window as well.
    CZRToolWnd::OnKey(code, key, character);
}

void CZRSizedBrush::RedrawRestored() {
    CZRMapUndo* undo = GetMapUndo();
    CZRMap* map = GetCurrentMap();
    if (!undo || !map) return;
    const TRect area = undo->GetRestoredArea();
    // An inverted area means nothing was restored, so there is nothing to redraw.
    if (area.left > area.right || area.top > area.bottom) return;
    // The view's decorations and the objects around it are placed anew on the changed ground.
    RebuildVisibleDecors(*map);
    const TPoint tl = MapToViewPoint(area.left, area.top), tr = MapToViewPoint(area.right, area.top);
    const TPoint bl = MapToViewPoint(area.left, area.bottom), br = MapToViewPoint(area.right, area.bottom);
    // The two top corners can project to different heights, so the higher one bounds the top and
    // the lower bottom corner bounds the bottom. The right edge gets 32 extra and the bottom 128.
    const TRect view{tl.x, std::min(tl.y, tr.y), br.x + 32, std::max(bl.y, br.y) + 128};
    if (CZRView* v = GetMapView()) {
        // The terrain background is redrawn before the rectangle is marked, so the repaint picks
        // up the restored ground. Another kind of background is only marked.
        if (auto* terrain = dynamic_cast<CZRTerrainDrawing*>(v->GetBackground())) terrain->DrawRect(view.left, view.top, view.right, view.bottom);
    }
    InvalidateMapViewRect(view);
}

void CZRSizedBrush::OnUndo() { RedrawRestored(); }

void CZRSizedBrush::OnRedo() { RedrawRestored(); }
