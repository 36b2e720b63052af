/*
 * Holds the process's one game state, built on first use.
 */
#include "session/game_state.h"

#include "object/thread_manager.h"

TGameState& GetGameState() {
    static TGameState s_State;
    return s_State;
}

// Assigns in place, so references to the state stay valid.
void ResetGameState() { GetGameState() = TGameState{}; }

uint32_t GetGameTime() {
    CZRThreadManager* sync = GetGameScheduler(0);
    return sync ? sync->GetTime() : 0;
}
