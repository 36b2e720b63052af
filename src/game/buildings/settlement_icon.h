// settlement_icon.h -- CZRSettlementIcon, the control that shows a settlement's icon on the map
// at its central building.
//
// The control starts hidden and refreshes itself every 100 ms (event kRefreshSettlementIcon):
// it becomes visible once the local player has explored the central building's position, and
// shows frame 0 while the central building is the local player's first selected object, frame 1
// otherwise. Left presses, double clicks and right presses on it go to the zoom map as clicks on
// the central building.
//
// The control names its settlement by handle. The settlement owns it and closes it when it is
// destroyed; a control whose settlement no longer resolves does nothing more.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/window.h"

#include <cstdint>

struct TSharedBitmap;

constexpr uint32_t kRefreshSettlementIcon = 0x18018272u;
constexpr uint32_t kSettlementIconRefreshMs = 100;

class CZRSettlementIcon : public CWindow {
    ZR_DECLARE_CLASS()
public:
    // Hidden, under the parent, centred on the screen point of the map position.
    CZRSettlementIcon(CWindow* parent, uint16_t settlement, TSharedBitmap* image, TPoint screen);
    // Tells its settlement, which then no longer closes it.
    ~CZRSettlementIcon() override;

    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // One refresh step (what the refresh event does, without posting the next).
    void Refresh();
    // The palette key the icon is drawn with: the owner's index + 1.
    int32_t GetPaletteKey() const;
    int32_t GetFrame() const { return m_Frame; }
    // The icon picture it was made with.
    TSharedBitmap* GetImage() const { return m_Image; }
    bool IsSelected() const { return m_Selected; }
    uint16_t GetSettlementHandle() const { return m_Settlement; }

private:
    void UpdateSelection();

    uint16_t m_Settlement;
    TSharedBitmap* m_Image;
    bool m_Selected = false;
    int32_t m_Frame = 1;
};
