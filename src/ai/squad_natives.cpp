// squad_natives.cpp -- see squad_natives.h. The squad functions.
#include "ai/squad_natives.h"

#include "ai/ai_hooks.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/lsa_routes.h"
#include "ai/squads.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "engine/core/isqrt.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/script_string.h"

#include <algorithm>

namespace squad_natives_detail {

// Lets scripts read and command squads. A squad travels as a number with the player in its low
// four bits and the squad number above them; SquadOfValue resolves it, and most natives fall back
// to a neutral result when that fails. Commands to members go through SquadMembersCommand, which
// holds the squad locked while it works, or through the squad's own SetCmdPoint. Larger decisions,
// such as sending food, rating a hero to attach or picking a hospital, are exported functions with
// thin natives on top, and GetSquadNatives ties names and signatures to handlers.
IZRSquadWorld* SnW() { return GetSquadWorld(); }

// Null for the 0xFFFF marker, for a handle with no entry and for an object of another class.
CZRMapObj* SnMapObjOf(uint16_t handle) {
    if (handle == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// Without a squad world this gives a default record, so callers test exists before they use any
// other field.
TZRSquadUnit SnUnitOf(uint16_t handle) { return SnW() ? SnW()->Unit(handle) : TZRSquadUnit{}; }

// Coordinates are widened before subtracting, so far apart points do not overflow. Points (0,0)
// and (3,4) give 5.
uint32_t SnDist(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    const uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx), ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t d2 = ax * ax + ay * ay;  // wraps only for points 2^31 apart, defined either way
    return static_cast<uint32_t>(ISqrt64(d2));
}

TZRSquad* SnPopSquad(CScriptStack& st) { return SquadOfValue(st.PopI32()); }

// Numbers outside the map's settlement range, and a missing map, give null, so callers can pass a
// region's settlement field unchecked.
CZRSettlement* SnSettlementOfNumber(int32_t number) {
    CZRMap* map = GetWorld().GetMap();
    if (!map || number < 0 || number >= map->GetSettlementCount()) return nullptr;
    return ZrCast<CZRSettlement>(map->GetSettlement(number));
}

// False when the settlement, its central building or that building's class is missing.
bool SnCentralIsHeirOf(const CZRSettlement* s, const char* cls) {
    CZRBuilding* c = s ? s->GetCentralBuilding() : nullptr;
    return c && c->GetScriptClass() && c->GetScriptClass()->IsHeirOf(cls);
}

// ---- natives ----

int NumSquadsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    CZRArmy* army = p >= 1 && p <= 16 ? GetArmy(p - 1) : nullptr;
    st.PushI32(army ? static_cast<int32_t>(army->Squads.size()) : 0);
    return kNativeDone;
}

int GetSquadN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    const int32_t p = st.PopI32();
    // Player 3 and squad 5 give 2 | 80 = 82. The number is cut to 16 bits, and nothing checks that
    // the squad exists; that is left to SquadOfValue when the value is used.
    st.PushI32(static_cast<int32_t>(((static_cast<uint32_t>(p) - 1) & 15) | ((static_cast<uint32_t>(n) * 16) & 0xFFFF)));
    return kNativeDone;
}

int UnitGetSquadN(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = ZrCast<CZRUnit>(PopMapObj(st));
    if (!u) ReportInvalidObject("Unit::GetSquad");
    st.PushI32(u ? u->Squad : 0);
    return kNativeDone;
}

int SquadPlayerN(CScriptStack& st, const ScriptOperand&) {
    // Undoes the packing done by GetSquad: 82 & 15 is 2, so player 3.
    st.PushI32((st.PopI32() & 15) + 1);
    return kNativeDone;
}
int SquadNoN(CScriptStack& st, const ScriptOperand&) {
    // Drops the player bits: 82 / 16 is 5.
    st.PushI32(st.PopI32() / 16);
    return kNativeDone;
}

// Pops just the squad, so a native with further arguments must pop those before calling this. The
// neutral value is pushed when the squad does not resolve, which keeps one result on the stack
// either way.
template <class Fn> int SnSquadIntT(CScriptStack& st, Fn&& fn, int32_t neutral = 0) {
    TZRSquad* sq = SnPopSquad(st);
    st.PushI32(sq ? fn(*sq) : neutral);
    return kNativeDone;
}
template <class Fn> int SnSquadBoolT(CScriptStack& st, Fn&& fn, bool neutral = false) {
    TZRSquad* sq = SnPopSquad(st);
    PushScriptBool(st, sq ? fn(*sq) : neutral);
    return kNativeDone;
}

int SquadEvalN(CScriptStack& st, const ScriptOperand&) { return SnSquadIntT(st, [](TZRSquad& s) { return s.eval; }); }
int SquadStateN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.state}; });
}
int SquadSizeN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return static_cast<int32_t>(s.Size()); });
}
int SquadSrcN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.SrcGAIKA}; });
}
int SquadDestN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.DestGAIKA}; });
}
int SquadInN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.GAIKAIn}; });
}
int SquadAIDestN(CScriptStack& st, const ScriptOperand&) {
    // EffectiveDest is the same destination that SquadEvalAttach compares, whereas DestGAIKA
    // exposes the stored field.
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.EffectiveDest()}; });
}
int SquadOrderDestN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.GetOrderGAIKA()}; });
}
int SquadGetFlagsN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return int32_t{s.flags}; });
}
int SquadLastFightN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) { return s.LastFight; });
}

int SquadSetStateN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    if (TZRSquad* sq = SnPopSquad(st)) sq->state = static_cast<uint16_t>(v);
    return kNativeDone;
}

int SquadSetStateFlagsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    const int32_t state = st.PopI32();
    if (TZRSquad* sq = SnPopSquad(st)) {
        sq->state = static_cast<uint16_t>(state);
        // Clearing comes after setting, so a bit in both masks ends up clear: flags 0 with set 6
        // and clear 2 give 4.
        sq->flags = static_cast<uint16_t>((sq->flags | set) & ~clr);
    }
    return kNativeDone;
}

int SquadLeaderN(CScriptStack& st, const ScriptOperand&) {
    TZRSquad* sq = SnPopSquad(st);
    const uint16_t leader = sq ? sq->GetLeader() : 0xFFFF;
    // A leader handle can outlive its unit, so existence is checked and 0xFFFF is pushed when
    // there is no unit behind it.
    PushObjValue(st, leader != 0xFFFF && SnUnitOf(leader).exists ? leader : 0xFFFF);
    return kNativeDone;
}

int SquadUnitsN(CScriptStack& st, const ScriptOperand&) {
    TZRSquad* sq = SnPopSquad(st);
    // The script gets a list of its own, empty for a missing squad. Changing it does not change
    // the squad's membership.
    ObjList* l = NewObjList();
    if (sq) l->Handles().assign(sq->Units.begin(), sq->Units.end());
    PushObjListValue(st, l);
    return kNativeDone;
}

int SquadClrCmdN(CScriptStack& st, const ScriptOperand&) {
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    const int32_t state = st.PopI32();
    // A null command name makes SquadMembersCommand clear the members' commands without giving a
    // new one.
    SquadMembersCommand(SnPopSquad(st), state, set, clr, nullptr, 0xFFFF);
    return kNativeDone;
}

int SquadSetCmdN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    const std::string name = cmd.Text();
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    const int32_t state = st.PopI32();
    SquadMembersCommand(SnPopSquad(st), state, set, clr, &name, 0xFFFF);
    return kNativeDone;
}

int SquadSetCmdPointN(CScriptStack& st, const ScriptOperand&) {
    const TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    const std::string name = cmd.Text();
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    const int32_t state = st.PopI32();
    if (TZRSquad* sq = SnPopSquad(st))
        sq->SetCmdPoint(static_cast<uint16_t>(state), static_cast<uint16_t>(set), static_cast<uint16_t>(clr), name, pt);
    return kNativeDone;
}

int SquadSetCmdObjN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* target = PopMapObj(st);
    ScriptStrArg cmd(st);
    const std::string name = cmd.Text();
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    const int32_t state = st.PopI32();
    TZRSquad* sq = SnPopSquad(st);
    // Tested after the squad has been popped, so the stack is balanced when the call is refused.
    if (!target) {
        ReportInvalidParam(7, "Squad::SetCmd");
        return kNativeDone;
    }
    SquadMembersCommand(sq, state, set, clr, &name, static_cast<uint16_t>(target->GetHandle()));
    return kNativeDone;
}

int SquadSendToN(CScriptStack& st, const ScriptOperand&) {
    const int32_t priority = st.PopI32();
    const int32_t gaika = st.PopI32();
    TZRSquad* sq = SnPopSquad(st);
    CZRAI* ai = sq ? GetSquadAI(*sq) : nullptr;
    // Squads flagged kSquadNoOrders and squads without an AI are passed over silently. The
    // priority is cut to 16 bits.
    if (ai && !(sq->flags & kSquadNoOrders))
        ai->GetExecutionAI().AddOrder(static_cast<int16_t>(priority), kOrderSendSquad, sq->Index(), gaika);
    return kNativeDone;
}

int SquadDelOrderN(CScriptStack& st, const ScriptOperand&) {
    TZRSquad* sq = SnPopSquad(st);
    if (CZRAI* ai = sq ? GetSquadAI(*sq) : nullptr) ai->GetExecutionAI().CancelSquadOrder(sq->Index());
    return kNativeDone;
}

int SquadTestFlagsN(CScriptStack& st, const ScriptOperand&) {
    const uint16_t m = static_cast<uint16_t>(st.PopI32());
    // True when each bit of the mask is set: flags 4 fail mask 6. Mask 0 holds for any squad that
    // resolves.
    return SnSquadBoolT(st, [m](TZRSquad& s) { return (s.flags & m) == m; });
}

int SquadSetFlagsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t clr = st.PopI32();
    const int32_t set = st.PopI32();
    if (TZRSquad* sq = SnPopSquad(st)) sq->flags = static_cast<uint16_t>((sq->flags | set) & ~clr);
    return kNativeDone;
}

int SquadLockN(CScriptStack& st, const ScriptOperand&) {
    if (TZRSquad* sq = SnPopSquad(st)) sq->flags |= kSquadLocked;
    return kNativeDone;
}
int SquadUnlockN(CScriptStack& st, const ScriptOperand&) {
    if (TZRSquad* sq = SnPopSquad(st)) sq->flags &= static_cast<uint16_t>(~kSquadLocked);
    return kNativeDone;
}

// One existing member outside a holder makes this false. Members that no longer exist are ignored,
// so a squad with none left gives true, while a missing squad gives false.
int SquadInHolderN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadBoolT(st, [](TZRSquad& s) {
        for (uint16_t h : s.Units) {
            const TZRSquadUnit u = SnUnitOf(h);
            if (u.exists && u.holder == 0xFFFF) return false;
        }
        return true;
    });
}

int SquadPosN(CScriptStack& st, const ScriptOperand&) {
    TZRSquad* sq = SnPopSquad(st);
    const uint16_t leader = sq ? sq->GetLeader() : 0xFFFF;
    const TZRSquadUnit u = leader != 0xFFFF ? SnUnitOf(leader) : TZRSquadUnit{};
    // The squad's position is its leader's; (-1,-1) stands for no squad or no living leader.
    PushScriptPoint(st, u.exists ? u.pos : TPoint{-1, -1});
    return kNativeDone;
}

// The member pointer picks the field to add up, which lets health and maxhealth share this body.
template <int32_t TZRSquadUnit::*F> int SquadSumN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) {
        int32_t sum = 0;
        for (uint16_t h : s.Units)
            if (const TZRSquadUnit u = SnUnitOf(h); u.exists) sum += u.*F;
        return sum;
    });
}

int SquadFoodN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadIntT(st, [](TZRSquad& s) {
        int32_t sum = 0;
        // The exists test also covers a missing squad world, since SnUnitOf then gives a default
        // record and SnW is not dereferenced.
        for (uint16_t h : s.Units)
            if (SnUnitOf(h).exists) sum += SnW()->Food(h);
        return sum;
    });
}

int SquadFoodComingN(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // The range test comes before the cut to 16 bits, without which 65537 would be taken for squad
    // 1. The squad itself is not looked up.
    st.PushI32(v > 0 && v <= 0xFFFF ? SquadFoodComing(static_cast<uint16_t>(v)) : 0);
    return kNativeDone;
}

int SquadSendFoodWagonN(CScriptStack& st, const ScriptOperand&) {
    const int32_t range = st.PopI32();
    const int32_t amount = st.PopI32();
    PushScriptBool(st, SquadSendFoodWagon(SnPopSquad(st), amount, range));
    return kNativeDone;
}

int SquadEvalAttachN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    CZRMapObj* u = PopMapObj(st);
    TZRSquad* sq = SnPopSquad(st);
    if (!u) ReportInvalidParam(2, "Squad::EvalAttach");
    st.PushI32(u ? SquadEvalAttach(sq, static_cast<uint16_t>(u->GetHandle()), n) : 0);
    return kNativeDone;
}

int SquadCountN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    const std::string name = cls.Text();
    return SnSquadIntT(st, [&](TZRSquad& s) {
        int32_t n = 0;
        for (uint16_t h : s.Units)
            if (SnUnitOf(h).exists && SnW()->IsHeirOf(h, name)) ++n;
        return n;
    });
}

int SquadHasFreedomN(CScriptStack& st, const ScriptOperand&) {
    return SnSquadBoolT(st, [](TZRSquad& s) {
        // A single existing member without kAIUnitFreedom is enough to make the answer false.
        for (uint16_t h : s.Units)
            if (const TZRSquadUnit u = SnUnitOf(h); u.exists && !(u.unitFlags & kAIUnitFreedom)) return false;
        return true;
    });
}

// Inside and Outside share this body. A null gate is reported, and SquadAtGate then answers false.
template <bool Inside> int GateSquadN(CScriptStack& st, const ScriptOperand&) {
    TZRSquad* sq = SnPopSquad(st);
    auto* gate = ZrCast<CZRGate>(PopMapObj(st));
    if (!gate) ReportInvalidObject(Inside ? "Gate::Inside" : "Gate::Outside");
    PushScriptBool(st, SquadAtGate(sq, gate, Inside));
    return kNativeDone;
}

int NearestHospitalN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SquadNearestHospital(SnPopSquad(st)));
    return kNativeDone;
}

int GetSquadCenterN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    const int32_t p = st.PopI32();
    // Script players run from 1 to 16 and are shifted to 0 to 15 for the lookup. Anything else
    // gives (-1,-1).
    TZRSquad* sq = p >= 1 && p <= 16 ? GetPlayerSquad(p - 1, n) : nullptr;
    TPoint r{-1, -1};
    if (sq && !sq->Units.empty()) {
        int64_t sx = 0, sy = 0;
        for (uint16_t h : sq->Units) {
            const TZRSquadUnit u = SnUnitOf(h);
            if (!u.exists) continue;
            sx += u.pos.x;
            sy += u.pos.y;
        }
        // Kept signed, because dividing a negative sum by an unsigned size would turn it into a
        // huge number.
        const int64_t c = static_cast<int64_t>(sq->Units.size());
        r = TPoint{static_cast<int32_t>(sx / c), static_cast<int32_t>(sy / c)};
    }
    PushScriptPoint(st, r);
    return kNativeDone;
}

// The wagon a unit handle names when it carries food, else null.
CZRWagon* SnFoodWagon(uint16_t h) {
    auto* w = ZrCast<CZRWagon>(FindUnit(h));
    // Dead wagons are ruled out here, so the callers need not test for them.
    return w && !w->IsDead() && w->GetType() == kResourceFood ? w : nullptr;
}

// The target of the wagon's running command when it is a command with an object target.
uint16_t SnRunningTarget(CZRUnit* u) {
    if (u->GetCmdCount() == 0) return 0xFFFF;
    auto* c = ZrCast<CZRCmdObject>(u->GetCommand(0));
    return c ? c->target : 0xFFFF;
}

// Visits the units of a player's kSquadCivil squads, starting at slot 1. Each unit list is copied
// before the calls, so fn may move units between squads without upsetting the loop.
template <class Fn> void SnForCivilUnits(int32_t p, Fn&& fn) {
    CZRArmy* army = GetArmy(p);
    if (!army) return;
    for (size_t i = 1; i < army->Squads.size(); ++i) {
        TZRSquad* s = army->Squads[i].get();
        if (!s || !(s->flags & kSquadCivil)) continue;
        const std::vector<uint16_t> units = s->Units;
        for (uint16_t h : units) fn(h);
    }
}

}  // namespace squad_natives_detail

using namespace squad_natives_detail;

// Zero, negative values and values above 65535 name no squad. The check must precede the cut to 16
// bits, which would otherwise map an oversized value onto some other squad.
TZRSquad* SquadOfValue(int32_t value) {
    return value > 0 && value <= 0xFFFF ? GetSquadById(static_cast<uint16_t>(value)) : nullptr;
}

// Applies state and flags, then replaces the members' commands. Does nothing at all, not even to
// the state, when the squad is flagged kSquadNoOrders.
void SquadMembersCommand(TZRSquad* sq, int32_t state, int32_t setFlags, int32_t clearFlags, const std::string* cmd,
                         uint16_t target) {
    if (!sq || (sq->flags & kSquadNoOrders) || !SnW()) return;
    const uint16_t flags = static_cast<uint16_t>((sq->flags | setFlags) & ~clearFlags);
    // Locked while the commands change. The plain value is written back at the end, so the lock
    // lasts beyond the call only if the squad had it or setFlags asked for it, and other flag
    // changes made in between are overwritten.
    sq->flags = flags | kSquadLocked;
    sq->state = static_cast<uint16_t>(state);
    // A copy, since changing a unit's commands may change the squad's membership during the loop.
    const std::vector<uint16_t> units = sq->Units;
    for (uint16_t h : units) {
        const TZRSquadUnit u = SnW()->Unit(h);
        if (!u.exists) continue;
        if (!cmd) {
            SnW()->ClearCommands(h, true);
            continue;
        }
        SnW()->ClearCommands(h, false);
        // The running command is ended only if the new one was accepted.
        if (SnW()->PushCommand(h, *cmd, target, nullptr)) SnW()->KillRunning(h);
        // The first hero ends the loop: members listed after it get no command of their own.
        // Clearing without a new command does not stop here and reaches each existing member.
        if (u.objFlags & kAIObjHero) break;
    }
    sq->flags = flags;
}

// Rates adding a hero's squad of m units where n are wanted. Below n the base is m - n + 100,
// otherwise m - n + 1, and it is multiplied by level / 5 + 1. With n 10 and level 12, eight units
// give 98 * 3 = 294 and twelve give 3 * 3 = 9. Non-heroes, squads above 50 and squads with another
// destination rate 0.
int32_t SquadEvalAttach(TZRSquad* sq, uint16_t unit, int32_t n) {
    const TZRSquadUnit u = SnUnitOf(unit);
    if (!sq || !u.exists || !(u.objFlags & kAIObjHero)) return 0;
    TZRSquad* own = GetObjSquad(unit);
    if (!own || own->Size() > 50 || own->EffectiveDest() != sq->EffectiveDest()) return 0;
    const int32_t m = static_cast<int32_t>(own->Size());
    return (m < n ? m - n + 100 : m - n + 1) * (u.level / 5 + 1);
}

// Adds up eval over the squads GAIKAGetSquads would list for the same masks. Here p counts from 0,
// with a negative value for no player, while that function takes a player counted from 1.
int32_t SumGAIKAEval(uint16_t g, int32_t moveMask, int32_t p, int32_t relMask) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga || g == 0 || g >= ga->GetGAIKACount()) return 0;
    int32_t sum = 0;
    const std::vector<uint16_t> ids = ga->GetGAIKA(g).squads;
    for (uint16_t id : ids) {
        const TZRSquad* sq = GetSquadById(id);
        if (!sq) continue;
        const int32_t rel = p < 0 ? 1 : PlayerRelation(p, sq->Player());
        if (!(rel & relMask)) continue;
        int32_t mv = SquadGAIKARelation(sq, g, false);
        if (rel == 4) mv = FilterEnemySquad(mv, sq, g, p);
        if (mv & moveMask) sum += sq->eval;
    }
    return sum;
}

// Searches the civil units of the squad's own player for food wagons whose running command targets
// a member of this squad, and adds up their loads.
int32_t SquadFoodComing(uint16_t squadId) {
    const int32_t p = squadId & 15;
    int32_t sum = 0;
    SnForCivilUnits(p, [&](uint16_t h) {
        CZRWagon* w = SnFoodWagon(h);
        if (!w) return;
        CZRUnit* t = FindUnit(SnRunningTarget(w));
        if (t && t->Squad == squadId) sum += w->GetAmount();
    });
    return sum;
}

// Chooses between the nearest suitable wagon and a new one from the nearest stocked settlement,
// then orders it to follow the leader. False when there is no leader unit, no source in range or
// no command.
bool SquadSendFoodWagon(TZRSquad* sq, int32_t amount, int32_t range) {
    if (!sq) return false;
    const uint16_t leader = sq->GetLeader();
    CZRUnit* leaderUnit = FindUnit(leader);
    if (!leaderUnit) return false;
    const TPoint L = SnUnitOf(leader).pos;
    const int32_t p = sq->Player();
    CZRWagon* wagon = nullptr;
    uint32_t wagonDist = 0;
    SnForCivilUnits(p, [&](uint16_t h) {
        CZRWagon* w = SnFoodWagon(h);
        // Wagons carrying more than was asked for are left out.
        if (!w || w->GetAmount() > amount) return;
        const uint16_t t = SnRunningTarget(w);
        if (t != 0xFFFF) {
            // A wagon whose target is a unit is taken to be spoken for. One heading for a building
            // may be diverted only if that settlement's centre is a BaseTownhall; a wagon with no
            // object target is free.
            if (FindUnit(t)) return;
            auto* b = ZrCast<CZRBuilding>(SnMapObjOf(t));
            if (b) {
                CZRSettlement* s = FindSettlement(b->GetSettlementHandle());
                if (!SnCentralIsHeirOf(s, "BaseTownhall")) return;
            }
        }
        const uint32_t d = SnDist(SnUnitOf(h).pos, L);
        // Compared as 64-bit signed values, so a negative range matches nothing instead of turning
        // into a large unsigned one.
        if (static_cast<int64_t>(d) <= range && (!wagon || d < wagonDist)) wagon = w, wagonDist = d;
    });
    CZRSettlement* store = nullptr;
    uint32_t storeDist = 0;
    CZRMap* map = GetWorld().GetMap();
    for (int32_t i = 0; map && i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        CZRWarehouse* wh = s && s->GetPlayer() == p ? s->GetWarehouse() : nullptr;
        // Settlements holding less than 100 food are not drawn on.
        if (!wh || wh->GetResource(kResourceFood) < 100) continue;
        const uint32_t d = SnDist(s->GetCenter(), L);
        if (static_cast<int64_t>(d) <= range && (!store || d < storeDist)) store = s, storeDist = d;
    }
    // A new wagon is preferred unless the existing one is at least 1200 nearer. With a wagon at
    // 500, a store at 1600 wins (1600 < 1700) and one at 1700 does not.
    if (store && (!wagon || int64_t{storeDist} < int64_t{wagonDist} + 1200)) {
        CZRWarehouse* wh = store->GetWarehouse();
        // The load is limited by the stock: asking for 500 where 300 is stored sends 300.
        wagon = wh->CreateWagon(std::min(amount, wh->GetResource(kResourceFood)), kResourceFood, false);
    }
    if (!wagon) return false;
    TCmdArgs args;
    args.target = leader;
    // Created before the old commands are cleared, so a failure here leaves the wagon's orders as
    // they were.
    CZRCmd* cmd = CZRCmd::Create(wagon, "follow", 2, args);
    if (!cmd) return false;
    wagon->ClearCommands(false);
    wagon->PushCommand(cmd, false);
    // Ends the command at the head of the queue, so the wagon does not finish its earlier task
    // first.
    wagon->KillCommand(0);
    return true;
}

// Members that cannot be found are skipped, and a null squad has no members to fail the test, so
// with a valid gate both cases count as true.
bool SquadAtGate(TZRSquad* sq, CZRGate* gate, bool inside) {
    if (!gate) return false;
    for (uint16_t h : sq ? sq->Units : std::vector<uint16_t>{})
        if (CZRUnit* u = FindUnit(h); u && gate->IsInside(u) != inside) return false;
    return true;
}

// Gives the region with the lowest score, or 0 for none. Regions are numbered from 1 here, which
// leaves 0 free to mean no result.
uint16_t SquadNearestHospital(TZRSquad* sq) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!sq || !ga) return 0;
    const uint16_t leader = sq->GetLeader();
    const TZRSquadUnit lu = leader != 0xFFFF ? SnUnitOf(leader) : TZRSquadUnit{};
    if (!lu.exists) return 0;
    const TPoint L = lu.pos;
    const int64_t E = sq->eval;
    const int32_t p = sq->Player();
    uint16_t best = 0;
    int64_t bestScore = 0;
    for (size_t g = 1; g < ga->GetGAIKACount(); ++g) {
        CZRSettlement* s = SnSettlementOfNumber(ga->GetGAIKA(static_cast<uint16_t>(g)).settlement);
        if (!s || s->GetPlayer() != p) continue;
        CZRHolder* holder = s->GetHolderObject();
        CZRWarehouse* wh = s->GetWarehouse();
        // A candidate needs a free place in its holder and at least 300 food in its warehouse.
        if (!holder || holder->GetUnitCount() >= holder->GetMaxUnits() || !wh || wh->GetResource(kResourceFood) < 300)
            continue;
        // Strength of relation 4 squads at the candidate, weighed against the squad's own eval E.
        // With E 1000, 800 rules the place out, 600 doubles its distance and 400 costs nothing.
        const int64_t m = SumGAIKAEval(static_cast<uint16_t>(g), 0xFFFF, p, 4);
        if (m > 3 * E / 4) continue;
        int64_t t = SnDist(L, s->GetCenter());
        // Villages count as half as far again, so 1000 becomes 1500, and 3000 if the strength
        // penalty also applies.
        if (SnCentralIsHeirOf(s, "BaseVillage")) t = 3 * t / 2;
        if (m > E / 2) t = 2 * t;
        const int64_t r = FindLSARoute(GetGAIKALSA(sq->GAIKAIn), GetGAIKALSA(static_cast<uint16_t>(g)), p, "", -1, -1);
        // Zero must be dropped before scoring, since a product of 0 would beat any real candidate.
        if (r == 0) continue;
        // The route value multiplies the weighted distance. The strict comparison keeps the
        // lower-numbered region on a tie.
        if (!best || r * t < bestScore) best = static_cast<uint16_t>(g), bestScore = r * t;
    }
    return best;
}

// The table is built once and returned by reference. Names may repeat with different signatures,
// as SetState and SetCmd do, each overload having its own handler that must pop exactly the
// arguments its signature lists.
const std::vector<TZRAIFlaggedNative>& GetSquadNatives() {
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"NumSquads", "int, int idPlayer", NumSquadsN},
        {"GetSquad", "Squad, int idPlayer, int nSquad", GetSquadN},
        {"Unit::GetSquad", "Squad, Unit u", UnitGetSquadN},
        {"Squad::Player", "int, Squad sq", SquadPlayerN},
        {"Squad::No", "int, Squad sq", SquadNoN},
        {"Squad::Eval", "int, Squad sq", SquadEvalN},
        {"Squad::State", "int, Squad sq", SquadStateN},
        {"Squad::SetState", "void, Squad sq, int nState", SquadSetStateN},
        {"Squad::Size", "int, Squad sq", SquadSizeN},
        {"Squad::SrcGAIKA", "GAIKA, Squad sq", SquadSrcN},
        {"Squad::DestGAIKA", "GAIKA, Squad sq", SquadDestN},
        {"Squad::GAIKAIn", "GAIKA, Squad sq", SquadInN},
        {"Squad::Leader", "Unit, Squad sq", SquadLeaderN},
        {"Squad::Units", "ObjList, Squad sq", SquadUnitsN},
        {"Squad::SetState", "void, Squad sq, int nState, int nSetFlags, int nClrFlags", SquadSetStateFlagsN},
        {"Squad::ClrCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags", SquadClrCmdN},
        {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd", SquadSetCmdN},
        {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt",
         SquadSetCmdPointN},
        {"Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj",
         SquadSetCmdObjN},
        {"Squad::SendTo", "void, Squad sq, GAIKA g, int nPriority", SquadSendToN},
        {"Squad::AIDest", "GAIKA, Squad sq", SquadAIDestN},
        {"Squad::OrderDest", "GAIKA, Squad sq", SquadOrderDestN},
        {"Squad::DelOrder", "void, Squad sq", SquadDelOrderN},
        {"Squad::GetFlags", "int, Squad sq", SquadGetFlagsN},
        {"Squad::TestFlags", "bool, Squad sq, int nFlags", SquadTestFlagsN},
        {"Squad::SetFlags", "void, Squad sq, int nSet, int nClr", SquadSetFlagsN},
        {"Squad::Lock", "void, Squad sq", SquadLockN},
        {"Squad::Unlock", "void, Squad sq", SquadUnlockN},
        {"Squad::LastFightTime", "int, Squad sq", SquadLastFightN},
        {"Squad::InHolder", "bool, Squad sq", SquadInHolderN},
        {"Squad::pos", "point, Squad sq", SquadPosN},
        {"Squad::health", "int, Squad sq", SquadSumN<&TZRSquadUnit::health>},
        {"Squad::maxhealth", "int, Squad sq", SquadSumN<&TZRSquadUnit::maxhealth>},
        {"Squad::food", "int, Squad sq", SquadFoodN},
        {"Squad::FoodComing", "int, Squad sq", SquadFoodComingN},
        {"Squad::SendFoodWagon", "bool, Squad sq, int nAmount, int nRange", SquadSendFoodWagonN},
        {"Squad::EvalAttach", "int, Squad sq, Unit u, int n", SquadEvalAttachN},
        {"Squad::Count", "int, Squad sq, str class", SquadCountN},
        {"Squad::HasFreedom", "bool, Squad sq", SquadHasFreedomN},
        {"Gate::Inside", "bool, Gate gate, Squad sq", GateSquadN<true>},
        {"Gate::Outside", "bool, Gate gate, Squad sq", GateSquadN<false>},
        {"NearestHospital", "GAIKA, Squad sq", NearestHospitalN},
        {"GetSquadCenter", "point,      int nPlayerID, int nSquad", GetSquadCenterN},
    };
    return s_Natives;
}
