// game_desktop.h -- the program's desktop: the engine's desktop that also draws the picture of
// what is being dragged (an item of the interface, say) under the mouse and keeps the screen
// under it up to date: each hover update invalidates the picture where it was drawn and where
// the mouse is now, so a moving picture leaves no trace; once the drag has ended, the place of the
// last picture is drawn again without it.
#pragma once

#include "engine/graphics/desktop.h"

struct TDragImage;

class CZRGameDesktop : public CDesktop {
public:
    explicit CZRGameDesktop(CSystemWindow* systemWindow);

    void DrawOverlay(CDC* dc, const TRect16& clip) override;
    void UpdateHover(int force) override;
    // A control's drag picture changed: its rectangle at the drawing position is redrawn.
    void InvalidateDragPicture(const TDragImage* picture);

    TPoint16 DragDrawPosition() const { return m_DrawPos; }

private:
    TRect16 PictureRect(const TDragImage* picture, TPoint16 at) const;

    TPoint16 m_DrawPos{0, 0};
    // Where the picture was last drawn, so that the end of the drag can clean it up.
    TRect16 m_ShownRect{0, 0, -1, -1};
    bool m_Shown = false;
};

// The running drag's picture, or null.
const TDragImage* CurrentDragPicture();
