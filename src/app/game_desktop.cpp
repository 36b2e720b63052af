/*
 * Shows the picture of a running drag over the desktop and marks the places it leaves and enters
 * for redrawing. UpdateHover takes the mouse position as the new drawing position and records the
 * rectangle there; DrawOverlay paints at that same position, so what is painted agrees with what
 * was invalidated.
 */
#include "app/game_desktop.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/ui/ui_drag.h"

CZRGameDesktop::CZRGameDesktop(CSystemWindow* systemWindow) : CDesktop(systemWindow) {}

const TDragImage* CurrentDragPicture() {
    CDDManager* m = GetDragManager();
    CDDObject* drag = m ? m->Drag() : nullptr;
    const TDragImage* picture = drag ? drag->image : nullptr;
    return picture && picture->bitmap ? picture : nullptr;
}

TRect16 CZRGameDesktop::PictureRect(const TDragImage* picture, TPoint16 at) const {
    // Desktop coordinates stay within 16 bits; what lies beyond is off every screen anyway.
    auto clamp = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    // Widening to 32 bits first lets clamp see the true value. Edges are inclusive: mouse (50,
    // 60), hot spot (5, 4) and a 10 x 8 bitmap give 45, 56, 54, 63.
    const int32_t left = int32_t{at.x} - picture->hotSpot.x, top = int32_t{at.y} - picture->hotSpot.y;
    return TRect16{clamp(left), clamp(top), clamp(left + picture->bitmap->Width() - 1),
                   clamp(top + picture->bitmap->Height() - 1)};
}

void CZRGameDesktop::DrawOverlay(CDC* dc, const TRect16& clip) {
    CDesktop::DrawOverlay(dc, clip);
    const TDragImage* picture = CurrentDragPicture();
    if (!picture) return;
    CBitmap* b = picture->bitmap;
    dc->Blit(b, int32_t{m_DrawPos.x} - picture->hotSpot.x, int32_t{m_DrawPos.y} - picture->hotSpot.y, b->Width(),
             b->Height(), 0, 0, picture->keyColor, nullptr);
}

void CZRGameDesktop::UpdateHover(int force) {
    CDesktop::UpdateHover(force);
    const TDragImage* picture = CurrentDragPicture();
    if (!picture) {
        // The drag has ended: the place of its last picture is drawn without it once.
        if (m_Shown) AddDirtyRect(m_ShownRect, this, 0);
        m_Shown = false;
        return;
    }
    // The old position must be invalidated before the next line overwrites it.
    AddDirtyRect(PictureRect(picture, m_DrawPos), this, 0);
    m_DrawPos = MousePos();
    m_ShownRect = PictureRect(picture, m_DrawPos);
    m_Shown = true;
    AddDirtyRect(m_ShownRect, this, 0);
}

void CZRGameDesktop::InvalidateDragPicture(const TDragImage* picture) {
    if (!picture || !picture->bitmap) return;
    AddDirtyRect(PictureRect(picture, m_DrawPos), this, 0);
    // The rectangle shown last may differ in size from the changed picture, so both are
    // invalidated.
    if (m_Shown) AddDirtyRect(m_ShownRect, this, 0);
    m_ShownRect = PictureRect(picture, m_DrawPos);
}
