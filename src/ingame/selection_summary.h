// selection_summary.h -- the upper bar's summary of the selection: what is selected and how many
// of it are left ("3/5 Swordsmen"), the health of one selected object ("80/100"), and a health
// bar of the whole selection or of the selected hero's army.
#pragma once

#include "engine/ui/ui_text.h"
#include "ingame/interface_wnd.h"

#include <string>

class CBitmap;
class CGlyphFont;

class CZRUISelectionName : public CUITextW {
    ZR_DECLARE_CLASS()
public:
    CZRUISelectionName(CWindow* parent, const TRect16& rect, uint32_t style);
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    // The text for the current selection.
    std::string BuildText() const;
    TZRShowCondition condition;

private:
    std::string m_Name;
    uint32_t m_Count = 0;
};

class CZRUISelectionHealthText : public CUITextW {
    ZR_DECLARE_CLASS()
public:
    CZRUISelectionHealthText(CWindow* parent, const TRect16& rect, uint32_t style);
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    static std::string BuildText();
    TZRShowCondition condition;
};

class CZRUISelectionHealth : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUISelectionHealth(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUISelectionHealth() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;

    void SetGradient(CBitmap* bitmap);
    void SetFont(CGlyphFont* font);
    int32_t Total() const { return m_Total; }
    // The health now counted (army or selection).
    int32_t Current() const;
    // The boundary's x for the current value.
    int32_t Boundary() const;
    int32_t armyMode = 0;
    TZRShowCondition condition;

private:
    void Recount();
    CBitmap* m_Gradient = nullptr;
    CGlyphFont* m_Font = nullptr;
    int32_t m_Total = 0;
};

ErrName LoadZRSelectionName(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRSelectionHealth(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRSelectionHealthText(CWindow** slot, CWindow* parent, CUITemplate* reader);
