/*
 * Keeps one child window of the zoom map in step with one building. The icon stores the building's
 * handle and place when it is made, not a pointer, and looks the object up again when it needs it.
 * The constructor loads the pictures and posts a first timer event; each timer event runs Update
 * and posts the next. Mouse events feed the zoom map's hover calls, where each HoverEnter has to
 * be followed by one HoverLeave, and m_Hovered remembers which of the two is due. Clicks go to the
 * zoom map with the stored place and handle.
 */
#include "view/zoom_map_outline_icon.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/event_codes.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "object/handle_table.h"
#include "view/zoom_map.h"
#include "view/zoom_map_art.h"

#include <algorithm>

namespace outline_icon_detail {

// Window rectangles are 16-bit, and limiting the value keeps a far coordinate at the end of the
// range instead of letting it wrap to the other sign.
int16_t IconClamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Callers must allow for null, as OwnerColour does, because the building may be gone while its
// icon still exists.
CZRScriptObj* Building(uint16_t handle) {
    return ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
}

} // namespace outline_icon_detail

using namespace outline_icon_detail;

CZRZoomMapOutlineIcon::CZRZoomMapOutlineIcon(CZRZoomMap* zoomMap, CZRMapObj* building)
    : CWindow(zoomMap, &kEmptyRect16, WS_TRANSPARENT), m_ZoomMap(zoomMap),
      m_Handle(static_cast<uint16_t>(building ? building->GetHandle() : 0xFFFF)),
      m_MapPoint(building ? building->GetPos() : TPoint{0, 0}) {
    CZRMap* map = GetCurrentMap();
    std::unique_ptr<CBitmap> fill, outline;
    if (building && map && zoomMap) {
        const TRect& p = zoomMap->PictureRect();
        // The window is passed with inclusive edges starting at 0, so right - left is already its
        // last column and needs no extra 1.
        const TRect16 window{0, 0, IconClamp16(p.right - p.left), IconClamp16(p.bottom - p.top)};
        const TRect16 source = zoomMap->SourceRect();
        fill.reset(LoadEntityOutline(building->GetEntity(), "color", map->GetBounds(), window, source));
        outline.reset(LoadEntityOutline(building->GetEntity(), "black", map->GetBounds(), window, source));
    }
    // This runs without pictures too and then gives the icon an empty rectangle.
    SetPictures(std::move(fill), std::move(outline));
    // The first turn has no delay, so visibility is settled at the first event instead of after a
    // full timer period.
    PostEvent(this, kOutlineIconTimer, 0, 0, 0);
}

void CZRZoomMapOutlineIcon::SetPictures(std::unique_ptr<CBitmap> fill, std::unique_ptr<CBitmap> outline) {
    m_Fill = std::move(fill);
    m_Outline = std::move(outline);
    // The outline decides the size because ContainsPoint reads its pixels by position within the
    // icon's rectangle. The fill is only a fallback.
    CBitmap* sized = m_Outline ? m_Outline.get() : m_Fill.get();
    if (!sized || !m_ZoomMap) {
        SetRect(kEmptyRect16, 0, 0);
        return;
    }
    const TPoint c = m_ZoomMap->MapToWindow(m_MapPoint);
    // MapToWindow counts from the zoom map's own corner, so the corner is added before half the
    // picture is taken off. For a 9-pixel picture at x = 250, with the zoom map at 0, the left
    // edge is 250 - 4 = 246 and the inclusive right edge is 254.
    const int32_t x = m_ZoomMap->Rect().left + c.x - sized->Width() / 2, y = m_ZoomMap->Rect().top + c.y - sized->Height() / 2;
    SetRect(TRect16{IconClamp16(x), IconClamp16(y), IconClamp16(x + sized->Width() - 1), IconClamp16(y + sized->Height() - 1)},
            1, 0);
}

CZRZoomMapOutlineIcon::~CZRZoomMapOutlineIcon() {
    // An icon deleted under the pointer gets no leave event, so the open HoverEnter is closed
    // here. The zoom map must therefore still be alive.
    if (m_Hovered && m_ZoomMap) m_ZoomMap->HoverLeave();
}

uint32_t CZRZoomMapOutlineIcon::OwnerColour() const {
    CZRScriptObj* b = Building(m_Handle);
    // A building that is gone, or one without a player, gives black.
    CZRPlayer* p = b ? GetWorld().State().GetPlayer(b->GetPlayer()) : nullptr;
    const uint32_t c = p ? p->color & 0x7FFF : 0;
    // The stored colour has red in its top five bits and the result has red in its lowest byte, so
    // the channels change places: 0x7C00 becomes 0x0000F8.
    return ((c >> 10 & 31) << 3) | ((c >> 5 & 31) << 3) << 8 | ((c & 31) << 3) << 16;
}

uint32_t CZRZoomMapOutlineIcon::OutlineColour() const {
    if (m_Selected) return 0xFFFFFF;
    if (m_Hovered) return 0x606060;
    return 0;
}

void CZRZoomMapOutlineIcon::UpdateSelected() {
    CZRUserInput* input = GetUserInputController();
    CZRMapObj* first = input ? input->GetFirstSelected() : nullptr;
    m_Selected = first && first->GetHandle() == m_Handle;
}

void CZRZoomMapOutlineIcon::ShowFeedback() {
    if (CZRUserInput* input = GetUserInputController()) input->UpdateTargetCursor(Building(m_Handle), m_MapPoint, false);
}

void CZRZoomMapOutlineIcon::Update() {
    // An icon without pictures stays hidden even on explored ground.
    const bool explored = IsExplored(m_MapPoint, GetWorld().State().localPlayer) && (m_Fill || m_Outline);
    const uint32_t visible = WS_VISIBLE;
    // The style is touched only when the state changes, so the repeated timer turns do no needless
    // window work.
    if (explored != HasStyle(visible)) ModifyStyle(explored ? visible : 0u, explored ? 0u : visible, 0);
    // Visibility is kept current even while the zoom map is closed. Selection and cursor feedback
    // stop here, so a closed map does not change the cursor.
    if (!m_ZoomMap || !m_ZoomMap->IsShown()) return;
    UpdateSelected();
    if (m_Hovered) ShowFeedback();
}

intptr_t CZRZoomMapOutlineIcon::OnEvent(TEvent* event) {
    if (event->code == kOutlineIconTimer) {
        // The building went: the icon goes at the zoom map's next refresh.
        Update();
        // A posted event fires once. Without this new post the icon would stop following
        // exploration and selection.
        PostEvent(this, kOutlineIconTimer, 0, 0, kOutlineIconDelay);
        return 1;
    }
    return CWindow::OnEvent(event);
}

bool CZRZoomMapOutlineIcon::ContainsPoint(TPoint16 point) {
    if (!CWindow::ContainsPoint(point)) return false;
    CBitmap* o = m_Outline.get();
    if (!o || o->BitsPerPixel() != 16) return true;
    const int32_t x = point.x - Rect().left, y = point.y - Rect().top;
    // The picture can be smaller than the rectangle or off it, so the position is checked before
    // the row is read.
    if (y < 0 || y >= o->Height() || x < 0 || x >= o->Width()) return false;
    bool left = false, right = false;
    // The scan ends once a drawn pixel is found on both sides; one exactly under the pointer
    // counts for both. In a 9 x 9 diamond, row 4 has pixels at 0 and 8, so x = 4 hits, while row 0
    // has only pixel 4, so x = 0 misses.
    for (int32_t i = 0; i < o->Width() && !(left && right); ++i) {
        if (!(o->GetPixel(i, y) & 0xFFFF)) continue;
        if (i <= x) left = true;
        if (i >= x) right = true;
    }
    return left && right;
}

void CZRZoomMapOutlineIcon::OnMouse(uint32_t code, TPoint16 point) {
    if (!m_ZoomMap || !m_ZoomMap->IsShown()) return;
    switch (code) {
        case MN_ENTER:
            // The pointer is over the rectangle; the outline itself decides the hover on moves.
            if (!m_Hovered && ContainsPoint(point)) {
                // Reached only when the hover is not yet on, so a move that already reported it
                // does not lead to a second HoverEnter.
                m_ZoomMap->HoverEnter();
                m_Hovered = true;
                m_ZoomMap->Invalidate(nullptr, 1);
            }
            break;
        case MN_LEAVE:
            // The cursor is reset even without a hover, because moves over the rectangle show
            // feedback outside the outline too.
            if (ZoomMapHooks().setCursor) ZoomMapHooks().setCursor("default");
            if (m_Hovered) {
                m_ZoomMap->HoverLeave();
                m_Hovered = false;
                m_ZoomMap->Invalidate(nullptr, 1);
            }
            break;
        case EV_LBUTTONDOWN:
        case EV_LBUTTONDBL:
            // A double click is passed on as a plain press. The building's own place is sent
            // instead of the pointer's, so a click near the edge of the outline still means the
            // building.
            m_ZoomMap->OnClick(EV_LBUTTONDOWN, m_MapPoint, m_Handle);
            // Refreshed at once so that the outline colour need not wait for the next timer turn.
            UpdateSelected();
            break;
        case EV_RBUTTONDOWN: m_ZoomMap->OnClick(EV_RBUTTONDOWN, m_MapPoint, m_Handle); break;
        case EV_MOUSEMOVE: {
            const bool inside = ContainsPoint(point);
            // Only a crossing of the outline reports to the zoom map and redraws it; moves that
            // stay on one side do neither.
            if (inside != m_Hovered) {
                if (inside) m_ZoomMap->HoverEnter();
                else m_ZoomMap->HoverLeave();
                m_ZoomMap->Invalidate(nullptr, 1);
            }
            m_Hovered = inside;
            ShowFeedback();
            break;
        }
        default: break;
    }
}
