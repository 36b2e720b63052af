// holder_panel.h -- the upper bar's row of what the selected object holds: the army of a selected
// hero, or the units inside a selected holder, grouped one entry per hero, per class and owner,
// and per hero-led group. Clicks pick units out into the selection (a whole group, or one more
// with each Ctrl-click); Shift defers the pick until it is released; Shift with the right button
// sends the "attach" command to a hero. The hovered group's count and name go to the help line.
#pragma once

#include "ingame/icon_row.h"

#include <memory>
#include <string>
#include <vector>

class CZRImage;
class CZRMapObj;

// Entry kinds (in the entry's first word, with its flags).
enum : int32_t {
    kHolderClassGroup = 0,
    kHolderHeroGroup = 2,
    kHolderHero = 6,
    kHolderKindMask = 6,
    kHolderMarked = 0x1,
    kHolderMerged = 0x4,
    kHolderPickAll = 0x10000,
};

class CZRUIHolder : public CZRUIIconRow {
    ZR_DECLARE_CLASS()
public:
    CZRUIHolder(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIHolder() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    // The entries anew from the selection's held units.
    void Rebuild();
    // The help line's text for an entry (empty for none).
    std::string HintFor(int32_t index) const;
    bool Deferred() const { return m_Deferred; }

    TZRShowCondition condition;
    CBitmap* selFrame = nullptr;    // the cache's
    CBitmap* noSelFrame = nullptr;  // the cache's
    std::unique_ptr<CZRImage> back;

protected:
    void DrawEntry(CDC* dc, const TZRRowEntry& entry, int32_t x) override;
    void OnItemAction(int32_t index, int32_t action) override;

private:
    // The units the selection holds, in list order (a hero's army, a holder's units).
    std::vector<uint16_t> HeldUnits() const;
    // The entry a held unit belongs to (-1: none), as Rebuild groups them.
    int32_t EntryOf(CZRMapObj* unit, bool heroSelected) const;
    void ApplyMarks();
    void Drop();

    bool m_Deferred = false;
    std::string m_Hint;
};

ErrName LoadZRHolder(CWindow** slot, CWindow* parent, CUITemplate* reader);
