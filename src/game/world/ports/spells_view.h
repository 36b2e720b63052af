// spells_view.h -- the screen, the interface and the computer players as the global spells'
// countdown reaches them (game/buildings/global_spells.h).
//
// The defaults answer a screen of 800 pixels with the view at the top, no team status, no
// colours, nothing to invalidate; the computer players are the computer players' port's.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class IZRGlobalSpellsView {
public:
    virtual ~IZRGlobalSpellsView() = default;
    virtual int32_t GetScreenWidth() { return 800; }
    virtual int32_t GetViewTop() { return 0; }
    // The height of the on-screen team status while it is shown, else 0.
    virtual int32_t GetTeamStatusHeight() { return 0; }
    virtual int32_t GetLineHeight() { return 0; }
    virtual uint16_t GetPlayerColour(int32_t /*player*/) { return 0; }
    virtual void Invalidate(const TRect&) {}
    // Lays the team status out again (the countdown appears under it or goes).
    virtual void UpdateTeamStatus() {}
    // The computer player: whether one runs for the player index, and starting one with a script.
    // By default the computer players' port answers and starts it.
    virtual bool IsComputerPlayerRunning(int32_t player);
    virtual void StartComputerPlayer(int32_t player, const char* script, int32_t level);
};
