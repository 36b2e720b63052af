// zoom_map_outline_icon.h -- a building's outline on the zoom map: a child control of the zoom
// map over the building's place, the size of its outline picture. The zoom map blends the fill
// picture towards the owner's colour and the outline towards white when the building is the
// first selected object, 0x606060 while the pointer is over it, else black. Every 200 ms it shows
// exactly when the local player has explored the building's place. While the zoom map shows,
// clicks on it select or give orders through the zoom map as clicks on the building, and the
// pointer over it shows the order feedback for the building.
//
// It hits only where the pointer's row of the outline has drawn pixels both left and right of the
// pointer (inside the outline); an outline that is no 16-bit picture hits its whole rectangle.
// Display state of this computer only.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/window.h"

#include <cstdint>
#include <memory>

class CBitmap;
class CZRZoomMap;
class CZRMapObj;

constexpr uint32_t kOutlineIconTimer = 0x1B004522;
constexpr uint32_t kOutlineIconDelay = 200;

class CZRZoomMapOutlineIcon : public CWindow {
public:
    // Hidden until its first timer turn; the pictures come from the building's entity at the
    // zoom map's scale (none: an empty icon that never shows).
    CZRZoomMapOutlineIcon(CZRZoomMap* zoomMap, CZRMapObj* building);
    ~CZRZoomMapOutlineIcon() override;

    // Takes the fill and outline pictures (15-bit weight masks) and sizes itself to the outline
    // (or the fill), centred on the building's place.
    void SetPictures(std::unique_ptr<CBitmap> fill, std::unique_ptr<CBitmap> outline);

    uint16_t GetHandle() const { return m_Handle; }
    TPoint GetMapPoint() const { return m_MapPoint; }
    CBitmap* GetFill() const { return m_Fill.get(); }
    CBitmap* GetOutline() const { return m_Outline.get(); }
    bool IsHovered() const { return m_Hovered; }
    bool IsSelected() const { return m_Selected; }
    // The owner's colour as 0x00BBGGRR (each 5-bit channel at the top of its byte).
    uint32_t OwnerColour() const;
    // The outline's colour now: white selected, 0x606060 hovered, else black.
    uint32_t OutlineColour() const;
    // The timer's work: visibility by exploration, the selected state, the hover feedback.
    void Update();

    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

private:
    void UpdateSelected();
    void ShowFeedback();

    CZRZoomMap* m_ZoomMap;
    uint16_t m_Handle;
    TPoint m_MapPoint;
    std::unique_ptr<CBitmap> m_Fill;
    std::unique_ptr<CBitmap> m_Outline;
    bool m_Hovered = false;
    bool m_Selected = false;
};
