// diplomacy_window.h -- the diplomacy window ("menuini/Diplomacy.ini"): for every other player of
// the game the local player's four relation flags toward it (peace, shared view, shared support,
// shared control) as toggles, the flags that player set toward the local player as disabled
// indicators, and one toggle for the local player's "allied" flag.
//
// Nothing changes while the window is open: OK turns each changed row into one diplomacy command
// through the game's command pump, so every computer applies it at the same tick; cancel sends
// nothing. The toggles keep what they showed at opening; an incoming change refreshes only the
// indicators (RefreshDiplomacyWindow, which the command calls after it changed a relation).
//
// Row k (0 to 6) uses the ids 16k + 16 to 16k + 26; rows are 40 pixels high and the window loses
// 40 pixels per missing row. A toggle shows state 0 while its flag is set.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <vector>

constexpr char kDiplomacyLayout[] = "menuini/Diplomacy.ini";

enum : uint32_t {
    kDiplomacyOK = 4096,
    kDiplomacyCancel = 4097,
    kDiplomacyAllied = 4106,
    kDiplomacyBelowFirst = 4096,
    kDiplomacyBelowLast = 4107,
    kDiplomacyFrameA = 4352,
    kDiplomacyFrameB = 4353,
    kDiplomacyRowBase = 16,
    kDiplomacyRowStep = 16,
};
constexpr int32_t kDiplomacyMaxRows = 7;
constexpr int32_t kDiplomacyRowHeight = 40;
// The relation bits of the four toggles, in control order.
constexpr uint32_t kDiplomacyFlagBits[4] = {0x1, 0x10, 0x4, 0x20};

// The relation word the four toggle states make (a toggle in state 0 contributes its bit).
uint32_t RelationFromToggles(const int32_t states[4]);

class CZRUIDiplomacyWnd : public CUITemplateDialog {
public:
    explicit CZRUIDiplomacyWnd(CWindow* desktop);
    ~CZRUIDiplomacyWnd() override;
    intptr_t OnEvent(TEvent* event) override;

    // Loads, collects the rows, lays out and fills the window; false without rows.
    bool Start();
    void FillRows();
    // Sends a command for each changed row and for a changed allied flag; answers how many.
    int32_t Apply();
    // The indicators take the other players' flags toward the local player.
    void Refresh();

    const std::vector<int32_t>& Rows() const { return m_Rows; }

private:
    uint32_t RowId(size_t row, uint32_t offset) const;
    void Shorten(int32_t d);

    std::vector<int32_t> m_Rows;
};

// Opens the window unless the game is an adventure or it is open; without rows no window stays.
CZRUIDiplomacyWnd* OpenDiplomacyWindow();
CZRUIDiplomacyWnd* GetDiplomacyWindow();
void RefreshDiplomacyWindow();
void CloseDiplomacyWindow();
