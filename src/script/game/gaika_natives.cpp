#include "script/game/gaika_natives.h"

#include "game/world/ports/computer_player.h"
#include "game/world/world.h"

namespace {

bool ValidPlayer(int32_t player) { return player >= 1 && player <= 16; }
bool ValidValue(ScriptRef g) { return g.handle != kNullScriptHandle && g.offset == 0; }
IZRComputerPlayer& ComputerPlayers() { return GetWorld().Ports().ai.Get(); }

}  // namespace

int GaikaSetControlFlag(CScriptStack& st, const ScriptOperand&) {
    const bool value = st.PopU8() != 0;
    const int32_t player = st.PopI32();
    const ScriptRef g = st.PopRef();
    if (ValidValue(g) && ValidPlayer(player)) ComputerPlayers().SetControlFlag(g.handle, player, value);
    return kNativeDone;
}

int GaikaGetControlFlag(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const ScriptRef g = st.PopRef();
    bool value = false;
    if (!ValidValue(g) || !ValidPlayer(player) || !ComputerPlayers().GetControlFlag(g.handle, player, &value))
        value = false;
    st.PushU8(value ? 1 : 0);
    return kNativeDone;
}

int GaikaControlledNeighbors(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const ScriptRef g = st.PopRef();
    int32_t count = 0;
    if (!ValidValue(g) || !ComputerPlayers().ControlledNeighbors(g.handle, player, &count)) count = 0;
    st.PushI32(count);
    return kNativeDone;
}
