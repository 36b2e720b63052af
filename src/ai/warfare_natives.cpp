// warfare_natives.cpp -- see warfare_natives.h.
#include "ai/warfare_natives.h"

#include "ai/ai_hooks.h"
#include "ai/computer_player.h"
#include "ai/global_ai.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_use.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr uint32_t kWarfareUnitFlag = 0x400000;
constexpr uint32_t kWarfareHeroFlag = 0x1000000;

// The members a squad counts with in NeedTraining: eval != 0, 8 or more handles, not civil.
bool CountedSquad(const TZRSquad& sq) {
    // The size test is what lets SumLevels index Units[0] to Units[7] without a bounds check.
    return sq.eval != 0 && sq.Units.size() >= 8 && !(sq.flags & kSquadCivil);
}

// Adds the levels of the living first 8 members of the counted squads of player index p to
// sum and count; non-heroes raise top.
void SumLevels(int32_t p, int64_t* sum, int64_t* count, int32_t* top) {
    CZRArmy* army = GetArmy(p);
    IZRSquadWorld* w = GetSquadWorld();
    if (!army || !w) return;
    for (const auto& sq : army->Squads) {
        if (!sq || !CountedSquad(*sq)) continue;
        for (size_t i = 0; i < 8; ++i) {
            const TZRSquadUnit u = w->Unit(sq->Units[i]);
            // Skipped members aren't replaced by later ones: a squad of ten with two of its first
            // eight dead adds six levels, not eight.
            if (!u.exists || u.dead) continue;
            *sum += u.level;
            *count += 1;
            // Heroes still went into sum and count above; they are kept out of top alone. A caller
            // that needs no top passes null.
            if (top && !(u.objFlags & kWarfareHeroFlag) && u.level > *top) *top = u.level;
        }
    }
}

CZRMapObj* WarfareObjOf(uint16_t handle) {
    if (handle == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// The settlement of the map (in list order) whose central building is or derives from
// "Catapult", whose owner is no ally of player index p and whose place lies in GAIKA g.
CZRScriptObj* CatapultInGAIKA(const CZRGlobalAI& ga, uint16_t g, int32_t p) {
    CZRMap* map = GetWorld().GetMap();
    for (int32_t i = 0; map && i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        CZRBuilding* c = s ? s->GetCentralBuilding() : nullptr;
        if (!c || !c->GetScriptClass() || !c->GetScriptClass()->IsHeirOf("Catapult")) continue;
        const int32_t owner = s->GetPlayer();
        const int32_t rel = PlayerRelation(owner, p);
        // Relations 1 (own) and 2 (allied) are passed over, so a Catapult of a neutral owner can
        // be returned as well as an enemy's.
        if (rel == 1 || rel == 2) continue;
        const TPoint at = s->GetCenter();
        if (ga.GetGAIKAAt(at.x, at.y) == g) return c;
    }
    return nullptr;
}

// ---- natives ----

int BestTargetInGAIKAN(CScriptStack& st, const ScriptOperand&) {
    auto* u = ZrCast<CZRUnit>(PopMapObj(st));
    CZRGlobalAI* ga = GetGlobalAI();
    uint16_t result = 0xFFFF;
    if (u && ga && !u->IsDead()) {
        const uint16_t g = GetObjGAIKA(*ga, u);
        const int32_t p = u->GetPlayer();
        if (g != 0 && g < ga->GetGAIKACount() && p >= 0 && p < 16) {
            TargetChooser chooser(u, false, nullptr);
            // A copy of the ids, so the loop doesn't depend on the GAIKA's own list staying
            // unchanged.
            const std::vector<uint16_t> ids = ga->GetGAIKA(g).squads;
            for (uint16_t id : ids) {
                const TZRSquad* sq = GetSquadById(id);
                if (!sq || PlayerRelation(p, sq->Player()) != 4) continue;
                const int32_t mv = FilterEnemySquad(SquadGAIKARelation(sq, g, false), sq, g, p);
                if (!(mv & 6)) continue;
                const std::vector<uint16_t> members = sq->Units;
                for (uint16_t h : members) {
                    auto* m = ZrCast<CZRUnit>(WarfareObjOf(h));
                    // The break ends this squad's members only; the loop goes on with the next
                    // squad.
                    if (!m || m->IsDead() || m->InHolder() || !chooser.Visit(m)) break;
                }
            }
            if (CZRScriptObj* best = chooser.Best()) {
                result = static_cast<uint16_t>(best->GetHandle());
            } else if (CZRScriptObj* cat = CatapultInGAIKA(*ga, g, p)) {
                result = static_cast<uint16_t>(cat->GetHandle());
            }
        }
    }
    PushObjValue(st, result);
    return kNativeDone;
}

int UnitAIN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushScriptBool(st, o && UnitRunByAI(static_cast<uint16_t>(o->GetHandle())));
    return kNativeDone;
}

int EvalN(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so the pops run against the order in the signature,
    // from enemy back to idPlayer.
    uint8_t* enemy = ResolveScriptRef(st.PopRef(), 4);
    uint8_t* ally = ResolveScriptRef(st.PopRef(), 4);
    uint8_t* own = ResolveScriptRef(st.PopRef(), 4);
    const int32_t range = st.PopI32();
    const TPoint pt = PopScriptPoint(st);
    const int32_t p = st.PopI32();
    const TZRStrength s = EvalStrength(p - 1, pt, range);
    // A reference that did not resolve is null and is left out, while the others still get their 4
    // bytes.
    if (own) std::memcpy(own, &s.own, 4);
    if (ally) std::memcpy(ally, &s.ally, 4);
    if (enemy) std::memcpy(enemy, &s.enemy, 4);
    return kNativeDone;
}

int EvalGroupN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRGroupQuery* g = GetGroupRegistry().FindGroup(name.Text());
    int32_t sum = 0;
    // An unknown group gives 0. Each eval is cut to 16 bits before it is added, as in
    // EvalStrength, so 0x10001 would count as 1.
    if (g)
        for (uint16_t h : g->Handles()) sum += EvalUnitByHandle(h) & 0xFFFF;
    st.PushI32(sum);
    return kNativeDone;
}

int ObjHasItemN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    auto* o = ZrCast<CZRScriptObj>(PopMapObj(st));
    PushScriptBool(st, o && o->FindItemByName(name.Text()) >= 0);
    return kNativeDone;
}

int ObjUseItemN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    auto* o = ZrCast<CZRScriptObj>(PopMapObj(st));
    PushScriptBool(st, UseOwnItem(o, name.Text()));
    return kNativeDone;
}

int BestMDPosN(CScriptStack& st, const ScriptOperand&) {
    const bool protect = st.PopU8() != 0;
    const int32_t minEval = st.PopI32();
    const int32_t maxRange = st.PopI32();
    const int32_t minRange = st.PopI32();
    const int32_t mdRange = st.PopI32();
    CZRMapObj* u = PopMapObj(st);
    const TPoint p = u ? BestMDPos(static_cast<uint16_t>(u->GetHandle()), mdRange, minRange, maxRange, minEval, protect)
                       : TPoint{-1, -1};
    PushScriptPoint(st, p);
    return kNativeDone;
}

int NeedTrainingN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, NeedTraining(st.PopI32()));
    return kNativeDone;
}

}  // namespace

// Clamps the circle's box to the map, turns it into cell indices and tests each object's position
// in those cells against the circle. With pt.x 500 and range 200 the box runs from 300 to 700, so
// columns 1 and 2 are read.
void ScanCircle(TPoint pt, int32_t range, const std::function<void(const TZRLookObject&)>& visit) {
    IZRSquadWorld* w = GetSquadWorld();
    if (!w || range < 0) return;
    const TCircleArea circle = TCircleArea::Make(pt, range);
    const TRect b = w->Bounds();
    // 64-bit sums keep pt plus or minus a large range from overflowing. The lower bounds are at
    // least 0, so the division by 256 below rounds down.
    const int64_t left = std::max<int64_t>(int64_t{pt.x} - range, std::max(b.left, 0));
    const int64_t top = std::max<int64_t>(int64_t{pt.y} - range, std::max(b.top, 0));
    const int64_t right = std::min<int64_t>(int64_t{pt.x} + range, b.right);
    const int64_t bottom = std::min<int64_t>(int64_t{pt.y} + range, b.bottom);
    // A box wholly off the map ends up inverted: pt.x -3000 with range 100 gives a left of at
    // least 0 and a right of at most -2900.
    if (left > right || top > bottom) return;
    std::vector<TZRLookObject> objects;
    for (int64_t cy = top / 256; cy <= bottom / 256; ++cy)
        for (int64_t cx = left / 256; cx <= right / 256; ++cx) {
            objects.clear();
            w->CellObjects(static_cast<int32_t>(cx), static_cast<int32_t>(cy), &objects);
            for (const TZRLookObject& o : objects)
                if (circle.TestPoint(o.pos) == kAreaInside) visit(o);
        }
}

TZRStrength EvalStrength(int32_t p, TPoint pt, int32_t range) {
    TZRStrength s;
    IZRSquadWorld* w = GetSquadWorld();
    if (!w) return s;
    ScanCircle(pt, range, [&](const TZRLookObject& o) {
        if (!(o.flags & kWarfareUnitFlag)) return;
        const TZRSquadUnit u = w->Unit(o.handle);
        if (!u.exists) return;
        const int32_t v = EvalUnit(u) & 0xFFFF;
        switch (PlayerRelation(p, u.owner)) {
        case 1: s.own += v; break;
        case 2: s.ally += v; break;
        case 4: s.enemy += v; break;
        default: break;
        }
    });
    return s;
}

// Gathers the enemies' levels and their top, caps the top, then compares the player's own mean
// with it. Both means are integer divisions that round down, so own levels summing to 39 over 8
// soldiers count as 4.
bool NeedTraining(int32_t playerNumber) {
    if (playerNumber < 1 || playerNumber > 16) return false;
    const int32_t P = playerNumber - 1;
    int64_t S = 0, N = 0;
    int32_t M = 1;
    for (int32_t q = 0; q < 8; ++q)
        if (PlayerRelation(q, P) == 4) SumLevels(q, &S, &N, &M);
    // M starts at 1 and rises only when SumLevels has counted a unit, so past this line N is above
    // 0 and S / N can be computed.
    if (M <= 5) return false;
    // The cap keeps one outstanding enemy from setting the bar: one at level 20 and seven at 4
    // give 48 / 8 + 4 = 10. An own mean of 4 then lags (4 + 5 < 10), a mean of 5 does not.
    M = static_cast<int32_t>(std::min<int64_t>(M, S / N + 4));
    int64_t S2 = 0, N2 = 0;
    SumLevels(P, &S2, &N2, nullptr);
    return N2 != 0 && S2 / N2 + 5 < M;
}

bool UseOwnItem(CZRScriptObj* obj, const std::string& name) {
    // A null obj becomes index -1 and then a null item, so the one test below covers a missing
    // object and a missing item.
    const int32_t i = obj ? obj->FindItemByName(name.c_str()) : -1;
    CZRItem* item = i >= 0 ? obj->GetItem(i) : nullptr;
    if (!item || GetItemTargetKind(item) != kItemTargetOwner) return false;
    // UseItem answers an error name, null meaning success. Target 0xFFFF and point (-1, -1) say
    // that nothing is aimed at.
    if (UseItem(item, 0xFFFF, TPoint{-1, -1}) != nullptr) return false;
    // Drinking gives a hidden owner away.
    if (obj->dwFlags & kMapObjHidden) obj->SetVisible(true);
    return true;
}

TPoint BestMDPos(uint16_t unit, int32_t mdRange, int32_t minRange, int32_t maxRange, int32_t minEval, bool protect) {
    IZRSquadWorld* w = GetSquadWorld();
    CZRGlobalAI* ga = GetGlobalAI();
    const TPoint none{-1, -1};
    if (!w || !ga) return none;
    const TZRSquadUnit me = w->Unit(unit);
    const TZRSquad* own = me.exists ? GetSquadById(w->GetSquadField(unit)) : nullptr;
    const uint16_t g = own ? own->GAIKAIn : 0;
    if (g == 0 || g >= ga->GetGAIKACount() || me.owner < 0 || me.owner >= 16) return none;
    const int32_t p = me.owner;
    const TZRSquad* best = nullptr;
    TPoint bestPos = none;
    // One under the least, so the first squad to pass the K test is taken: its score is at least
    // K, as E is at most maxRange.
    int64_t bestScore = int64_t{minEval} - 1;
    const std::vector<uint16_t> ids = ga->GetGAIKA(g).squads;
    for (uint16_t id : ids) {
        const TZRSquad* sq = GetSquadById(id);
        if (!sq || PlayerRelation(p, sq->Player()) != 4) continue;
        if (!(FilterEnemySquad(SquadGAIKARelation(sq, g, false), sq, g, p) & 6)) continue;
        const uint16_t leader = sq->GetLeader();
        const TZRSquadUnit l = leader != 0xFFFF ? w->Unit(leader) : TZRSquadUnit{};
        if (!l.exists) continue;
        const int64_t dx = int64_t{me.pos.x} - l.pos.x, dy = int64_t{me.pos.y} - l.pos.y;
        const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
        int64_t E;
        // ISqrt takes 32 bits, which hold distances up to 65535; longer ones take the loop below.
        if (d2 <= 0xFFFFFFFFu) {
            E = ISqrt(static_cast<uint32_t>(d2));
        } else {
            // Newton's method on whole numbers: r falls until the next step would no longer lower
            // it, and is then the root rounded down. A d2 of 10,000,000,000 ends at 100000.
            uint64_t r = d2, next = (r + 1) / 2;
            while (next < r) r = next, next = (r + d2 / r) / 2;
            E = static_cast<int64_t>(r);
        }
        if (E < minRange || E > maxRange) continue;
        const TZRStrength s = EvalStrength(p, l.pos, mdRange);
        // With four enemies of 151 in the circle K is 604; two own units of 151 there bring it to
        // 302 under protect.
        const int64_t K = int64_t{s.enemy} - (protect ? int64_t{s.own} + s.ally : 0);
        if (K < minEval) continue;
        // Nearer targets gain: K 604 at distance 100 with maxRange 200 scores 704, above the final
        // 600, while K 302 scores 402 and is refused.
        const int64_t score = K + (maxRange - E);
        if (score > bestScore) best = sq, bestScore = score, bestPos = l.pos;
    }
    // A target worth an area attack must score above 600, whatever the least asked.
    return best && bestScore > 600 ? bestPos : none;
}

bool UnitRunByAI(uint16_t unit) {
    IZRSquadWorld* w = GetSquadWorld();
    if (!w) return false;
    const TZRSquadUnit u = w->Unit(unit);
    if (!u.exists || u.owner < 0 || u.owner >= 16 || !GetComputerPlayer(u.owner)) return false;
    const TZRSquad* sq = GetSquadById(w->GetSquadField(unit));
    // A unit without a squad has no flag to forbid it, so it counts as run by the AI.
    return !(sq && (sq->flags & kSquadNoOrders));
}

const std::vector<TZRAIFlaggedNative>& GetWarfareNatives() {
    // Built on the first call and kept from then on. The argument order in each signature must
    // match the reversed pops of its native.
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"Unit::BestTargetInGAIKA", "Obj, Unit u", BestTargetInGAIKAN},
        {"Unit::AI", "bool, Unit u", UnitAIN},
        {"Eval", "void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy", EvalN},
        {"EvalGroup", "int, str group", EvalGroupN},
        {"NeedTraining", "bool, int idPlayer", NeedTrainingN},
        {"Obj::HasItem", "bool, Obj obj, str name", ObjHasItemN},
        {"Obj::UseItem", "bool, Obj obj, str name", ObjUseItemN},
        {"Unit::BestMDPos", "point, Unit this, int MDRange, int MinRange, int MaxRange, int MinEval, bool bProtectFriendly",
         BestMDPosN},
    };
    return s_Natives;
}
