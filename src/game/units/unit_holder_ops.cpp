// A unit entering and leaving holders (settlement garrisons and ships' passengers), its place
// while inside one, and the formation test of the cooperative path (unit.h).
#include "game/units/unit.h"

#include "game/movement/path_goals.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <algorithm>

namespace unit_holder_ops_detail {
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }
}  // namespace unit_holder_ops_detail

uint16_t CZRUnit::GetHolderShip() const {
    IZRUnitHolder* holder = FindUnitHolder(Holder);
    return holder ? holder->GetShipHandle() : 0xFFFF;
}

TPoint CZRUnit::GetPlace() {
    if (!InHolder()) return GetPos();
    IZRUnitHolder* holder = FindUnitHolder(Holder);
    if (!holder) return GetPos();
    if (const uint16_t ship = holder->GetShipHandle(); ship != 0xFFFF) {
        CZRMapObj* s = ResolveObjRef({ship, 0});
        return s && s != this ? s->GetPos() : kOffMapPoint;
    }
    IZRHolderSettlement* settlement = holder->GetHolderSettlement();
    return settlement ? settlement->GetCenter() : kOffMapPoint;
}

int CZRUnit::EnterHolder(uint16_t holder, bool force) {
    const TPoint from = GetPlace();
    LeaveHolder();
    IZRUnitHolder* h = FindUnitHolder(holder);
    if (!h || !h->AddUnit(static_cast<uint16_t>(m_Handle), force)) return 0;
    // Inside, the unit neither searches food nor walks nor shows an animation.
    KillThread(kThreadFeed);
    Action = kActionNone;
    SetPath(nullptr);
    RefreshVisible();
    FinishAnim();
    Holder = holder;
    GetWorld().Ports().unitServices.Get().AIObjectMoved(this, from, GetPlace());
    // The off-map point keeps the unit in its holder.
    SetPos(kOffMapPoint, true, true);
    return 1;
}

uint32_t CZRUnit::ExitHolder(int32_t x, int32_t y) {
    IZRUnitHolder* holder = FindUnitHolder(Holder);
    IZRHolderSettlement* settlement = holder ? holder->GetHolderSettlement() : nullptr;
    const uint32_t now = Now();
    if (settlement) {
        // One unit leaves per exit interval.
        const int64_t next = static_cast<int64_t>(settlement->GetLastExited()) + settlement->GetExitInterval();
        if (static_cast<int64_t>(now) < next) return static_cast<uint32_t>(std::min<int64_t>(next - now, INT32_MAX));
        const int32_t maxFood = ScriptClass ? unit_holder_ops_detail::ClassValue(ScriptClass->m_max_food) : 0;
        const int32_t want = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(maxFood) - Food));
        const int32_t taken = std::max(0, settlement->TakeFood(want));
        SetFood(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Food) + taken, INT32_MAX)));
    }
    if (Food == 0) GetWorld().Ports().unitServices.Get().ScheduleFoodSearch(this);
    TPoint exit{x, y};
    if (settlement) {
        TPoint access{};
        if (settlement->GetExitPoint(IsWaterUnit(this), x, y, &access)) exit = access;
    }
    SetPos(exit, true, true);
    if (settlement) settlement->SetLastExited(static_cast<int32_t>(now));
    // The drawable keeps no change time yet: the view has no drawables to refresh.
    return 0;
}

bool CZRUnit::SameFormation(const CZRUnit* unit, const CZRUnit* other) {
    if (!unit || !other || !unit->FormationLink || !other->FormationLink) return false;
    IZRPathFormation* f = unit->FormationLink->GetFormation();
    return f && f == other->FormationLink->GetFormation();
}
