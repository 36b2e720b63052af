// minimap.h -- the minimap: a small window with a picture of the whole map (terrain coloured by
// each terrain type's average colour and shaded by the light grid, decorations darkened in, units
// as 2 x 2 dots and other objects as diamonds in their owners' colours, walls and gates as lines)
// and a frame around the part of the map the main view shows. Pressing or dragging the left
// button in the picture centres the main view there; the size button switches between a 256 and
// a 512-pixel picture; the picture is drawn anew every second.
//
// At most one minimap exists. The global minimap rectangle starts as 751, 80, 1024, 372 and
// keeps the window's last rectangle when it closes; a window of picture size s at (left, top) is
// left, top, left + s + 16, top + s + 35, clipped to the desktop.
//
// The template is "commonini/MiniMap.ini" (the engine's control types): the title text 0x1007F,
// the picture area control 0x4001 and the size button 0x5000.
//
// Everything here is display state of this computer.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <memory>

class CBitmap;
class CZRMap;
class CZRTerrainType;

constexpr uint32_t kMiniMapRedrawEvent = 0x2DDFE89;
constexpr uint32_t kMiniMapCaptureEnded = 0x2897122;
constexpr uint32_t kMiniMapRedrawDelay = 1000;
constexpr uint32_t kMiniMapTitleId = 0x1007F;
constexpr uint32_t kMiniMapAreaId = 0x4001;
constexpr uint32_t kMiniMapSizeButtonId = 0x5000;
constexpr const char kMiniMapTemplate[] = "commonini/MiniMap.ini";

// The picture's shift for a map width W (map units): k - 9 for the 512 picture and k - 8 for the
// 256 one, with 2^k the smallest power of two from 2^10 up that holds W.
int32_t MiniMapShift(uint32_t mapWidth, int32_t size);

// Renders the map into a 15-bit picture of size x size (made or remade here; "ALLOCFAIL" or the
// bitmap's error when it cannot be had): terrain from the types' average colours (at most
// `count` types) lit by the light grid, decorations, then every map object in grid order.
// Objects flagged 0x8000000 are drawn only in the editor.
ErrName RenderMiniMapPicture(CBitmap* picture, int32_t size, CZRMap& map, const CZRTerrainType* types,
                             int32_t count, bool editor);

// The window rectangle for a picture size at (left, top), clipped to the desktop's rectangle.
TRect16 MiniMapWindowRect(int32_t left, int32_t top, int32_t size, const TRect16& desktop);
// The global minimap rectangle.
TRect16& MiniMapRect();
// Puts the rectangle back to 751, 80, 1024, 372 (a new game, tests).
void ResetMiniMapRect();

class CZRMiniMap : public CUITemplateDialog {
public:
    // Deletes an existing minimap and becomes the one; loads its template (a failure is logged
    // and the window keeps its built-in layout), sizes itself from the global rectangle's left
    // and top, builds the picture and posts its redraw event.
    explicit CZRMiniMap(CWindow* parent);
    // The global minimap becomes none and the window's rectangle goes back to the global one.
    ~CZRMiniMap() override;

    void Open() override;
    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    void DrawOverlay(CDC* dc, const TRect16& clip) override;

    // Renders the current map's picture at size x size.
    ErrName BuildMinimap(int32_t size);
    // The map point under a picture point (clamped to the map).
    TPoint PictureToMap(TPoint16 point) const;
    // The view frame's rectangle on screen for a main view centred on the map point.
    TRect FrameRectFor(TPoint mapCentre) const;

    CBitmap* Picture() const { return m_Picture.get(); }
    const TRect& PictureArea() const { return m_Area; }
    bool IsBig() const { return m_Big != 0; }
    // The large (512) or small (256) picture, as the size button switches it.
    void SetBig(bool big);
    bool IsDragging() const { return m_Dragging != 0; }
    int32_t PictureSize() const { return m_Big ? 512 : 256; }

private:
    void ReadArea();
    void RebuildIfResized();
    void CentreMainView();

    std::unique_ptr<CBitmap> m_Picture;
    TRect m_Area{1, 20, 512, 531};
    int32_t m_Big = 0;
    int32_t m_Dragging = 0;
    TPoint16 m_LastPointer{0, 0};
};

// The one minimap, or null.
CZRMiniMap* GetMiniMap();
// Moves the minimap (when there is one) to (left, top) at its picture size, and remembers the
// place in the global rectangle.
void SetMiniMapRect(int32_t left, int32_t top);
