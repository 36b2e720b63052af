// building_queue.h -- the upper bar's row of the selected building's command queue: the command in
// training first with its progress bar, the waiting ones after it. A click cancels an entry, a
// Ctrl-click every entry from the last down to it; the row then keeps its own list for two ticks,
// until the cancels have run.
#pragma once

#include "ingame/icon_row.h"

#include <functional>
#include <memory>

class CZRImage;

class CZRUIBuildingQueue : public CZRUIIconRow {
    ZR_DECLARE_CLASS()
public:
    CZRUIBuildingQueue(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIBuildingQueue() override;
    intptr_t OnEvent(TEvent* event) override;

    // The entries anew from the selected object's queue (unless a cancel is still on its way).
    void Rebuild();
    uint32_t SuppressedUntil() const { return m_Suppress; }

    TZRShowCondition condition;
    CBitmap* trainFrame = nullptr;  // the cache's
    CBitmap* waitFrame = nullptr;   // the cache's
    std::unique_ptr<CZRImage> back;
    // The game's tick counter and game time (the current game's by default).
    std::function<uint32_t()> ticks, gameTime;

protected:
    void DrawEntry(CDC* dc, const TZRRowEntry& entry, int32_t x) override;
    void OnItemAction(int32_t index, int32_t action) override;

private:
    void Cancel(int32_t index);
    uint32_t m_Suppress = 0;
};

ErrName LoadZRBuildingQueue(CWindow** slot, CWindow* parent, CUITemplate* reader);
