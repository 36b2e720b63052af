#include "game/units/unit_natives.h"

#include "game/objects/report_script_error.h"

namespace {
TUnitQueries g_Queries;
bool ValidValue(ScriptRef v) { return v.handle != kNullScriptHandle && v.offset == 0; }
}  // namespace

void SetUnitQueries(const TUnitQueries& queries) { g_Queries = queries; }

int UnitSetFreedom(CScriptStack& st, const ScriptOperand&) {
    const bool free = st.PopU8() != 0;
    const ScriptRef u = st.PopRef();
    if (!ValidValue(u) || !g_Queries.setFreedom || !g_Queries.setFreedom(u.handle, free))
        ReportScriptError("Parameter #Unit in function 'Unit::SetFreedom' is uninitialized or invalid object.");
    return kNativeDone;
}

int HeroIsArmyOutside(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef h = st.PopRef();
    bool outside = false;
    if (!ValidValue(h) || !g_Queries.isArmyOutside || !g_Queries.isArmyOutside(h.handle, &outside)) {
        ReportScriptError("Parameter #Hero in function 'Hero::IsArmyOutside' is uninitialized or invalid object.");
        outside = false;
    }
    st.PushU8(outside ? 1 : 0);
    return kNativeDone;
}
