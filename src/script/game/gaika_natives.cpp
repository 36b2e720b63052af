/*
 * Takes script arguments off the stack, checks them, and asks the computer players behind the
 * world's port to set or read a region's state. Arguments pop in reverse of their declared order,
 * and each native pops all of its own before checking anything, so a refused call still leaves the
 * stack balanced.
 */
#include "script/game/gaika_natives.h"

#include "game/world/ports/computer_player.h"
#include "game/world/world.h"

namespace {

bool ValidPlayer(int32_t player) { return player >= 1 && player <= 16; }
// A GAIKA value is a 4-byte index; 0 names none.
bool ValidValue(int32_t g) { return g > 0 && g <= 0xFFFF; }
IZRComputerPlayer& ComputerPlayers() { return GetWorld().Ports().ai.Get(); }

}  // namespace

int GaikaSetControlFlag(CScriptStack& st, const ScriptOperand&) {
    const bool value = st.PopU8() != 0;
    const int32_t player = st.PopI32();
    const int32_t g = st.PopI32();
    if (ValidValue(g) && ValidPlayer(player)) ComputerPlayers().SetControlFlag(static_cast<uint16_t>(g), player, value);
    return kNativeDone;
}

int GaikaGetControlFlag(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t g = st.PopI32();
    bool value = false;
    // The tests stop at the first failure, so the cast to uint16_t only sees 1 to 65535. Resetting
    // on failure drops whatever a refused query may have written.
    if (!ValidValue(g) || !ValidPlayer(player) || !ComputerPlayers().GetControlFlag(static_cast<uint16_t>(g), player, &value))
        value = false;
    st.PushU8(value ? 1 : 0);
    return kNativeDone;
}

int GaikaControlledNeighbors(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t g = st.PopI32();
    int32_t count = 0;
    if (!ValidValue(g) || !ComputerPlayers().ControlledNeighbors(static_cast<uint16_t>(g), player, &count)) count = 0;
    st.PushI32(count);
    return kNativeDone;
}
