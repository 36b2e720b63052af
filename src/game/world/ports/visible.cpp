/*
 * Keeps a drawable's bounds, hidden flag and view-cell mask, and passes its redraw requests to the
 * world's view port.
 */
#include "game/world/ports/visible.h"

#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"

ZR_IMPLEMENT_CLASS(CZRVisible, CObject, "CZRVisible")

void CZRVisible::SetHidden(bool hidden) {
    const int32_t flag = hidden ? 1 : 0;
    if (flag == m_Hidden) return;
    // Goes to the view directly, because Invalidate skips a hidden drawable and would lose the
    // request when one is shown again.
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    m_Hidden = flag;
}

namespace {
uint32_t ViewCellMaskOf(const TRect& b) { return GetWorld().Ports().view->GetViewCellMask(b.left, b.top, b.right, b.bottom); }
}  // namespace

bool CZRVisible::UpdateViewCell() {
    m_ViewCellMask = ViewCellMaskOf(m_VisBounds);
    return true;
}

void CZRVisible::SetVisBounds(const TRect& bounds) {
    m_VisBounds = bounds;
    m_ViewCellMask = ViewCellMaskOf(m_VisBounds);
}

void CZRVisible::Invalidate() {
    if (!m_Hidden) GetWorld().Ports().view->InvalidateRect(m_VisBounds);
}
