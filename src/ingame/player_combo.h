// player_combo.h -- a drop-down list of the game's players, for dialogs that ask the player to
// pick another one: filled from the players' names each time its dialog opens, the first
// selected.
#pragma once

#include "engine/ui/ui_combo.h"

#include <string>

class CUITemplate;

constexpr int32_t kPlayerComboMax = 16;

class CZRUIPlayerComboBox : public CUIComboBox {
    ZR_DECLARE_CLASS()
public:
    // `players` is kept within 1..16.
    CZRUIPlayerComboBox(CWindow* parent, int32_t players);
    intptr_t OnEvent(TEvent* event) override;

    // Lists player 0 to players - 1 (a player without a name as "Player N"), closes the list
    // and selects the first, telling the box's target when `notify` is set.
    void Fill(bool notify);
    int32_t Players() const { return m_Players; }
    void SetPlayers(int32_t players);

private:
    int32_t m_Players = kPlayerComboMax;
    std::string m_Names[kPlayerComboMax];  // the listed texts; the list points into them
};

// "NumberPlayers" (optional) sets the count, then the engine's combo box loader runs.
ErrName LoadZRPlayerCombobox(CWindow** slot, CWindow* parent, CUITemplate* reader);
