/*
 * Runs a map icon as a window that polls its settlement. Each refresh event looks the settlement
 * up by handle, updates visibility, selection and frame, and posts the next event, so the cycle
 * ends once the lookup fails. The constructor posts no event, so refreshing begins only when a
 * first one is delivered. Mouse presses go to the zoom map through the same lookup, and no
 * settlement pointer is kept between calls.
 */
#include "game/buildings/settlement_icon.h"

#include "engine/graphics/event_codes.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/world/world.h"

ZR_IMPLEMENT_CLASS(CZRSettlementIcon, CWindow, "CZRSettlementIcon")

namespace settlement_icon_detail {

// The icon's box around its anchor: the images are small markers.
constexpr int32_t kHalfSize = 8;

TRect16 BoxAround(TPoint p) {
    auto clamp16 = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    // With the -1, an anchor at x 100 gives edges 92 and 107: 16 pixels, counting both.
    return TRect16{clamp16(p.x - kHalfSize), clamp16(p.y - kHalfSize), clamp16(p.x + kHalfSize - 1),
                   clamp16(p.y + kHalfSize - 1)};
}

}  // namespace settlement_icon_detail

CZRSettlementIcon::CZRSettlementIcon(CWindow* parent, uint16_t settlement, TSharedBitmap* image, TPoint screen)
    : CWindow(parent, nullptr, 0), m_Settlement(settlement), m_Image(image) {
    const TRect16 box = settlement_icon_detail::BoxAround(screen);
    SetRect(box, 0, 0);
}

CZRSettlementIcon::~CZRSettlementIcon() {
    if (CZRSettlement* s = FindSettlement(m_Settlement)) s->ForgetIconControl(this);
}

void CZRSettlementIcon::UpdateSelection() {
    CZRSettlement* s = FindSettlement(m_Settlement);
    m_Selected = s && s->centralbuilding != 0xFFFF &&
                 GetWorld().Ports().settlementServices.Get().GetFirstSelected() == s->centralbuilding;
    m_Frame = m_Selected ? 0 : 1;
}

void CZRSettlementIcon::Refresh() {
    CZRSettlement* s = FindSettlement(m_Settlement);
    if (!s) return;
    // The style is only ever added here, so an icon once shown is not hidden by later refreshes.
    if (CZRBuilding* c = s->GetCentralBuilding(); c && GetWorld().Ports().settlementServices.Get().IsExploredLocally(c->GetPos()))
        ModifyStyle(WS_VISIBLE, 0, 1);
    UpdateSelection();
    Invalidate(nullptr, 1);
}

intptr_t CZRSettlementIcon::OnEvent(TEvent* event) {
    if (!event || event->code != kRefreshSettlementIcon) return CWindow::OnEvent(event);
    // A control whose settlement is gone stops refreshing.
    if (!FindSettlement(m_Settlement)) return 1;
    Refresh();
    PostEvent(this, kRefreshSettlementIcon, 0, 0, kSettlementIconRefreshMs);
    return 1;
}

void CZRSettlementIcon::OnMouse(uint32_t code, TPoint16 point) {
    CZRSettlement* s = FindSettlement(m_Settlement);
    if (!s || (code != EV_LBUTTONDOWN && code != EV_LBUTTONDBL && code != EV_RBUTTONDOWN)) {
        CWindow::OnMouse(code, point);
        return;
    }
    GetWorld().Ports().settlementServices.Get().ZoomMapClick(code, s->GetCenter(), s->centralbuilding);
    // Updates the flag and frame at once; the repaint request comes with the next Refresh.
    if (code != EV_RBUTTONDOWN) UpdateSelection();
}

int32_t CZRSettlementIcon::GetPaletteKey() const {
    CZRSettlement* s = FindSettlement(m_Settlement);
    return s ? s->GetPlayer() + 1 : 0;
}
