/*
 * Both natives pop their arguments, check the reference, ask a world hook and turn a refusal into
 * a script error, never a failed return code.
 */
#include "game/units/unit_natives.h"

#include "game/objects/report_script_error.h"
#include "game/world/world.h"

namespace {
bool ValidValue(ScriptRef v) { return v.handle != kNullScriptHandle && v.offset == 0; }
}  // namespace

int UnitSetFreedom(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off in reverse: the bool was pushed last.
    const bool free = st.PopU8() != 0;
    const ScriptRef u = st.PopRef();
    const TUnitQueries& q = GetWorld().Hooks().unitQueries;
    // The order matters: an uninstalled hook is null and must be tested before the call.
    if (!ValidValue(u) || !q.setFreedom || !q.setFreedom(u.handle, free))
        ReportScriptError("Parameter #Unit in function 'Unit::SetFreedom' is uninitialized or invalid object.");
    return kNativeDone;
}

int HeroIsArmyOutside(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef h = st.PopRef();
    bool outside = false;
    const TUnitQueries& q = GetWorld().Hooks().unitQueries;
    if (!ValidValue(h) || !q.isArmyOutside || !q.isArmyOutside(h.handle, &outside)) {
        ReportScriptError("Parameter #Hero in function 'Hero::IsArmyOutside' is uninitialized or invalid object.");
        // Drops whatever a failing hook may have written.
        outside = false;
    }
    // Pushed after an error too, since the calling script expects a result.
    st.PushU8(outside ? 1 : 0);
    return kNativeDone;
}
