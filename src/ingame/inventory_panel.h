// inventory_panel.h -- the upper bar's row of the items the selected objects carry: one entry per
// item (its type's picture, its use count), used by a double click or a Ctrl-click, dragged out of
// the row onto a unit (given), an item holder (put in) or the ground (dropped). An item that was
// just used glows for a while; the pointer shows the item's name and description in the help line.
//
// Everything here is local interface state: the moves go out as commands through the host's
// SendCmd, the use through the controller's pending command.
#pragma once

#include "engine/ui/ui_drag.h"
#include "ingame/icon_row.h"

#include <functional>
#include <string>

class CZRItem;
class CZRMapObj;

// The glow's own timer event, posted to the row.
constexpr uint32_t kInventoryGlowEvent = 0x1A0000FF;
// Defaults for a template without "GlowInterval" or "GlowPeriod" (ms).
constexpr int32_t kInventoryGlowInterval = 250;
constexpr int32_t kInventoryGlowPeriod = 2000;

class CZRUIInventory : public CZRUIIconRow, public CDDSource, public CDDTarget {
    ZR_DECLARE_CLASS()
public:
    CZRUIInventory(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIInventory() override;
    intptr_t OnEvent(TEvent* event) override;

    // The entries anew from the selected objects' items, in selection order.
    void Rebuild();
    // The item glows: its entry's frame alternates between the glow and the back image every
    // glow interval until the glow period has passed.
    void StartGlow(CZRItem* item);
    uint16_t GlowingItem() const { return m_GlowItem; }
    int32_t GlowPhase() const { return m_GlowPhase; }
    // The help line's text for an entry: the item type's name and description (empty for none).
    std::string HintFor(int32_t index) const;

    // ---- Drag and drop ----
    CWindow* GetDragSource(TPoint16 point) override;
    CDDObject* CreateDragObject(TPoint16 point) override;
    // What a drop at the map point on the object (null: none) would do, as the help line says
    // it: "Give item to this unit", "Put item in holder", "Drop item on the ground"; whether the
    // drop goes to that object.
    bool DragOverAt(CDDObject* object, TPoint mapPoint, CZRMapObj* target);
    // Sends the give-item command the drop makes, if any; true when one was sent.
    bool DropAt(CDDObject* object, TPoint mapPoint, CZRMapObj* target);
    // The drag's target side, over the game view: the pointer's map point and object.
    void DragEnter(CDDObject* object) override;
    int CanDrop(CDDObject* object) override;
    int Drop(CDDObject* object) override;

    TZRShowCondition condition;
    CBitmap* backImage = nullptr;  // the cache's
    CBitmap* glowImage = nullptr;  // the cache's
    int32_t glowInterval = kInventoryGlowInterval;
    int32_t glowPeriod = kInventoryGlowPeriod;
    // The glow's clock (the game's millisecond clock) and its timer (a post to this row).
    std::function<uint32_t()> now;
    std::function<void(uint32_t delayMs)> postGlow;
    // The map point and the object under a screen point (the game view's by default).
    std::function<CZRMapObj*(TPoint16 screen, TPoint* mapPoint)> pick;

protected:
    void OnItemAction(int32_t index, int32_t action) override;

private:
    CZRItem* ItemOf(int32_t index) const;
    void GlowStep();
    void SetFrames();

    uint32_t m_GlowStart = 0;
    int32_t m_GlowPhase = 0;
    uint16_t m_GlowItem = 0;
    uint16_t m_LastTarget = 0xFFFF;
    std::string m_Hint;
    TDragImage m_DragImage;
};

ErrName LoadZRInventory(CWindow** slot, CWindow* parent, CUITemplate* reader);
// The inventory row that takes items dropped on the game view (the newest row), or null.
CWindow* GetInventoryDropTarget();
