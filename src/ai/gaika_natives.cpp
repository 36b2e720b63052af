// gaika_natives.cpp -- see gaika_natives.h.
#include "ai/gaika_natives.h"

#include "ai/ai_hooks.h"
#include "ai/ai_scripts.h"
#include "ai/ai_settlement_natives.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/squad_natives.h"
#include "ai/squads.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace gaika_natives_detail {

// Gives the scripts their functions on GAIKAs, numbered areas of the map with a centre,
// neighbours, squads and perhaps a settlement. A native takes its arguments off the script stack
// last one first, looks the area up with Rec and a player's view of it with View, and pushes a
// neutral value such as 0 or false when either is missing. Scripts number players from 1, while
// armies and relations use indexes from 0, hence the many `p - 1`. RecruitForGAIKA picks squads to
// send to an area, and GetGAIKANatives ties script names and signatures to the functions.
CZRGlobalAI* GA() { return GetGlobalAI(); }

// The record of a GAIKA index 1..count-1, or null.
TZRGAIKA* Rec(int32_t g) {
    CZRGlobalAI* ga = GA();
    // Index 0 is the "no GAIKA" value that the lookups push, so it is refused here as well. The
    // sign test must precede the cast, which would turn a negative index into a huge one.
    if (!ga || g <= 0 || static_cast<size_t>(g) >= ga->GetGAIKACount()) return nullptr;
    return &ga->GetGAIKA(static_cast<uint16_t>(g));
}

// Player numbers 1..16 become indexes 0..15; a number outside that range gives null without a
// lookup.
CZRAI* Computer(int32_t number) { return number >= 1 && number <= 16 ? GetComputerPlayer(number - 1) : nullptr; }

// Player number p's view of GAIKA g, or null (no GAIKA, no computer player, position 0).
TZRLAIKA* View(int32_t g, int32_t number) {
    CZRAI* ai = Rec(g) ? Computer(number) : nullptr;
    if (!ai || static_cast<size_t>(g) >= ai->GAIKAMap().size()) return nullptr;
    // The lookup has two stages: the map turns the GAIKA number into a position in this player's
    // LAIKA list. The two numberings are separate and must not be mixed.
    const uint16_t pos = ai->GAIKAMap()[static_cast<size_t>(g)];
    if (pos == 0 || pos >= ai->LAIKAs().size()) return nullptr;
    return &ai->LAIKAs()[pos];
}

bool FogOff() { return GetWorld().Ports().session->IsFogOff(); }

bool Known(const TZRLAIKA* l) {
    if (!l) return false;
    // Without fog, bit 0x0004 alone decides. With fog, bit 0x0002 or a fully explored map is
    // enough. A missing view is unknown either way.
    if (FogOff()) return (l->flags & 0x0004) != 0;
    return AIAllExplored() || (l->flags & 0x0002) != 0;
}

CZRSettlement* SettlementOf(const TZRGAIKA* r) {
    CZRMap* map = GetWorld().GetMap();
    // A negative settlement number means the area has none, whereas 0 is a real settlement.
    if (!r || !map || r->settlement < 0 || r->settlement >= map->GetSettlementCount()) return nullptr;
    return ZrCast<CZRSettlement>(map->GetSettlement(r->settlement));
}


// Every squad listed in g with its relation to player index p (1 for all when p < 0) and its
// movement (enemy movements filtered); squads of relation 0 are skipped.
template <class Fn> void ForSquads(int32_t g, int32_t p, bool civil, Fn&& fn) {
    TZRGAIKA* r = Rec(g);
    if (!r) return;
    // Walking a copy keeps the loop valid if fn changes the area's squad list.
    const std::vector<uint16_t> ids = r->squads;
    for (uint16_t id : ids) {
        const TZRSquad* sq = GetSquadById(id);
        if (!sq) continue;
        // The values used here are 1 for own, 2 for ally and 4 for enemy, so callers can combine
        // them as a mask. A negative p counts every squad as own.
        const int32_t rel = p < 0 ? 1 : PlayerRelation(p, sq->Player());
        if (!rel) continue;
        int32_t mv = SquadGAIKARelation(sq, static_cast<uint16_t>(g), civil);
        // Only enemy movements pass through the filter, so a player's figures for its own and
        // allied squads use the unfiltered movement.
        if (rel == 4) mv = FilterEnemySquad(mv, sq, static_cast<uint16_t>(g), p);
        fn(*sq, rel, mv);
    }
}

// The enemy figure of an unknown view: what stands there replaced by what was remembered.
int32_t CorrectEnemy(int32_t g, int32_t number, int32_t enemy) {
    const TZRLAIKA* l = View(g, number);
    if (!l || Known(l)) return enemy;
    // Only the enemies standing there (movement 4) are exchanged; other movements in the sum stay.
    // With a figure of 900, of which 700 stands there, and 300 remembered, the answer is 900 - 700
    // + 300 = 500. Callers must have included movement 4, or this would subtract something that
    // was never added.
    return enemy - SumGAIKAEval(static_cast<uint16_t>(g), 4, number - 1, 4) + static_cast<int32_t>(l->enemies);
}

// own, ally, enemy of g by eval (units false) or by unit count.
void Split(int32_t g, int32_t mask, int32_t number, bool units, int32_t out[3]) {
    // Adds to `out` without clearing it, so callers pass zeros. With number 0 the index becomes -1
    // and every squad lands in the first figure.
    ForSquads(g, number - 1, false, [&](const TZRSquad& sq, int32_t rel, int32_t mv) {
        // Sharing one bit with the mask is enough, so a mask of 6 accepts movements 2 and 4.
        if (!(mv & mask)) return;
        const int32_t v = units ? static_cast<int32_t>(sq.Size()) : sq.eval;
        if (rel == 1) out[0] += v;
        else if (rel == 2) out[1] += v;
        else if (rel == 4) out[2] += v;
    });
}

void WriteInt(ScriptRef ref, int32_t v) {
    // A reference that does not resolve is skipped silently. memcpy is used because script memory
    // need not be aligned for an int.
    if (uint8_t* p = ResolveScriptRef(ref, 4)) std::memcpy(p, &v, 4);
}

// ---- lookups ----

int GAIKACountN(CScriptStack& st, const ScriptOperand&) {
    CZRGlobalAI* ga = GA();
    st.PushI32(ga ? static_cast<int32_t>(ga->GetGAIKACount()) : 0);
    return kNativeDone;
}
int GetGAIKAObjN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = ResolveObjRef(st.PopRef());
    CZRGlobalAI* ga = GA();
    // An object that no longer resolves, like a missing global AI, gives GAIKA 0.
    st.PushI32(ga && o ? GetObjGAIKA(*ga, o) : 0);
    return kNativeDone;
}
int GetGAIKAPointN(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRGlobalAI* ga = GA();
    st.PushI32(ga ? ga->GetGAIKAAt(p.x, p.y) : 0);
    return kNativeDone;
}
int GetGAIKAXYN(CScriptStack& st, const ScriptOperand&) {
    // y was pushed last and so comes off first.
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    CZRGlobalAI* ga = GA();
    st.PushI32(ga ? ga->GetGAIKAAt(x, y) : 0);
    return kNativeDone;
}
int LAIKAN(CScriptStack& st, const ScriptOperand&) {
    const int32_t i = st.PopI32();
    CZRAI* ai = Computer(st.PopI32());
    // The index is a position in the player's own list, not a GAIKA number, so a script can walk
    // that list. Outside it the answer is 0.
    st.PushI32(ai && i >= 0 && static_cast<size_t>(i) < ai->LAIKAs().size() ? ai->LAIKAs()[static_cast<size_t>(i)].GAIKA : 0);
    return kNativeDone;
}
int EmptyN(CScriptStack& st, const ScriptOperand&) {
    TZRGAIKA* r = Rec(st.PopI32());
    // An invalid GAIKA counts as empty.
    PushScriptBool(st, !r || r->squads.empty());
    return kNativeDone;
}
int TypeN(CScriptStack& st, const ScriptOperand&) {
    TZRGAIKA* r = Rec(st.PopI32());
    st.PushI32(r && r->settlement >= 0 ? 1 : 0);
    return kNativeDone;
}
int CenterN(CScriptStack& st, const ScriptOperand&) {
    TZRGAIKA* r = Rec(st.PopI32());
    PushScriptPoint(st, r ? r->centre : TPoint{0, 0});
    return kNativeDone;
}
int GetDestPointN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* u = ResolveObjRef(st.PopRef());
    const int32_t g = st.PopI32();
    TZRGAIKA* r = Rec(g);
    TPoint out{0, 0};
    if (r) {
        // The centre is the answer unless the area holds a town hall settlement; each later step
        // replaces it only when a better point is found.
        out = r->centre;
        CZRSettlement* s = SettlementOf(r);
        if (AISettlementIs(s, "BaseTownhall")) {
            const TPoint c = s->GetCenter();
            out = c;
            // Without a unit the nearest gate is measured from the settlement's centre.
            const TPoint from = u ? u->GetPos() : c;
            CZRBuilding* best = nullptr;
            // Gates at this distance or farther are ignored, and the strict comparison keeps the
            // first of equally near ones.
            int64_t bound = 200000;
            for (uint16_t h : s->GetBuildings()) {
                auto* gate = ZrCast<CZRGate>(ResolveObjRef({h, 0}));
                if (!gate) continue;
                const int64_t d = AIDist(gate->GetPos(), from);
                if (d < bound) bound = d, best = gate;
            }
            if (best) {
                const TPoint gp = best->GetPos();
                const int64_t d = AIDist(gp, c);
                out = gp;
                // A gate exactly on the centre gives no direction, and the division below would be
                // by zero.
                if (d > 0) {
                    // Extends the line from the centre through the gate by 450. With centre x
                    // 1000, gate x 1300 and distance 300, x becomes 1000 + 300 * 750 / 300 = 1750.
                    // The product is formed in 64 bits before the division.
                    const TPoint beyond{static_cast<int32_t>(c.x + (int64_t{gp.x} - c.x) * (d + 450) / d),
                                        static_cast<int32_t>(c.y + (int64_t{gp.y} - c.y) * (d + 450) / d)};
                    // The outer point counts only if it still lies in the same GAIKA; otherwise
                    // the gate itself stays the destination.
                    if (GA()->GetGAIKAAt(beyond.x, beyond.y) == g) out = beyond;
                }
            }
        }
    }
    PushScriptPoint(st, out);
    return kNativeDone;
}
int SettlementN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = SettlementOf(Rec(st.PopI32()));
    // 0xFFFF is the handle for "no object", pushed when the area has no settlement.
    PushObjValue(st, s ? static_cast<uint16_t>(s->GetHandle()) : uint16_t{0xFFFF});
    return kNativeDone;
}
int GaikaCenterN(CScriptStack& st, const ScriptOperand&) {
    TZRGAIKA* r = Rec(st.PopI32());
    PushScriptPoint(st, r ? r->centre : TPoint{0, 0});
    return kNativeDone;
}
int NeighborsN(CScriptStack& st, const ScriptOperand&) {
    TZRGAIKA* r = Rec(st.PopI32());
    st.PushI32(r ? static_cast<int32_t>(r->adj.size()) : 0);
    return kNativeDone;
}
int NeighborN(CScriptStack& st, const ScriptOperand&) {
    const int32_t i = st.PopI32();
    TZRGAIKA* r = Rec(st.PopI32());
    // Indexes run from 0 to Neighbors - 1; outside them the script gets 0, which the other natives
    // treat as no GAIKA.
    st.PushI32(r && i >= 0 && static_cast<size_t>(i) < r->adj.size() ? r->adj[static_cast<size_t>(i)] : 0);
    return kNativeDone;
}

// ---- strengths ----

int Eval1N(CScriptStack& st, const ScriptOperand&) {
    const int32_t m = st.PopI32();
    const int32_t g = st.PopI32();
    st.PushI32(Rec(g) ? SumGAIKAEval(static_cast<uint16_t>(g), m, -1, 1) : 0);
    return kNativeDone;
}
int Eval2N(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t m = st.PopI32();
    const int32_t g = st.PopI32();
    st.PushI32(Rec(g) ? SumGAIKAEval(static_cast<uint16_t>(g), m, p - 1, 1) : 0);
    return kNativeDone;
}
int Eval3N(CScriptStack& st, const ScriptOperand&) {
    const int32_t rel = st.PopI32();
    const int32_t p = st.PopI32();
    const int32_t m = st.PopI32();
    const int32_t g = st.PopI32();
    int32_t s = Rec(g) ? SumGAIKAEval(static_cast<uint16_t>(g), m, p - 1, rel) : 0;
    // The correction exchanges exactly the enemies with movement 4, so it applies only when the
    // script asked for both bits. With rel 2 or mask 2 the sum holds nothing to exchange.
    if ((rel & 4) && (m & 4)) s = CorrectEnemy(g, p, s);
    st.PushI32(s);
    return kNativeDone;
}
// The four-output forms: Eval (units false) and Count (units true, no correction).
template <bool Units> int SplitN(CScriptStack& st, const ScriptOperand&) {
    // The three references come off first, in reverse order of the signature, followed by player,
    // mask and GAIKA.
    const ScriptRef enemy = st.PopRef();
    const ScriptRef ally = st.PopRef();
    const ScriptRef own = st.PopRef();
    const int32_t p = st.PopI32();
    const int32_t m = st.PopI32();
    const int32_t g = st.PopI32();
    int32_t out[3] = {0, 0, 0};
    Split(g, m, p, Units, out);
    // The remembered figure is a strength, so it could not be mixed with the unit numbers of the
    // Count form.
    if (!Units && (m & 4)) out[2] = CorrectEnemy(g, p, out[2]);
    // The outputs are written for an invalid GAIKA too, as zeros, so the script's variables do not
    // keep old values.
    WriteInt(own, out[0]);
    WriteInt(ally, out[1]);
    WriteInt(enemy, out[2]);
    return kNativeDone;
}
int EvalNeighborsN(CScriptStack& st, const ScriptOperand&) {
    // A script bool takes one byte on the stack, hence PopU8 rather than PopI32.
    const bool exploredOnly = st.PopU8() != 0;
    const ScriptRef enemy = st.PopRef();
    const ScriptRef ally = st.PopRef();
    const ScriptRef own = st.PopRef();
    const int32_t p = st.PopI32();
    const int32_t m = st.PopI32();
    const int32_t g = st.PopI32();
    int32_t out[3] = {0, 0, 0};
    if (TZRGAIKA* r = Rec(g)) {
        const std::vector<uint16_t> adj = r->adj;
        for (uint16_t n : adj) {
            // A neighbour this player has no view of counts as unknown and is left out as well.
            if (exploredOnly && !Known(View(n, p))) continue;
            CZRSettlement* s = SettlementOf(Rec(n));
            // Areas with these settlements are left out whole, including any squads standing
            // there.
            if (AISettlementIs(s, "TTent") || AISettlementIs(s, "BaseTownhall")) continue;
            // Each neighbour gets fresh figures because the correction must see that neighbour's
            // enemy sum alone, not the running total.
            int32_t part[3] = {0, 0, 0};
            Split(n, m, p, false, part);
            if (m & 4) part[2] = CorrectEnemy(n, p, part[2]);
            for (int i = 0; i < 3; ++i) out[i] += part[i];
        }
    }
    WriteInt(own, out[0]);
    WriteInt(ally, out[1]);
    WriteInt(enemy, out[2]);
    return kNativeDone;
}
int CountClassN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    const std::string name = cls.Text();
    const int32_t p = st.PopI32();
    const int32_t rel = st.PopI32();
    const int32_t g = st.PopI32();
    int32_t n = 0;
    IZRSquadWorld* w = GetSquadWorld();
    CZRSCRegistry* reg = GetSCRegistry();
    // A class name the registry does not have ends with 0 before any squad is looked at.
    if (w && reg && reg->FindClass(name.c_str()))
        ForSquads(g, p - 1, false, [&](const TZRSquad& sq, int32_t r, int32_t mv) {
            // The movement must be exactly 4, while the relation is a mask: rel 6 counts allied
            // and enemy squads together.
            if (mv != 4 || !(r & rel)) return;
            // Units are counted one by one, since a squad can hold several classes.
            for (uint16_t h : sq.Units)
                if (w->IsHeirOf(h, name)) ++n;
        });
    st.PushI32(n);
    return kNativeDone;
}
int MilitaryPresenceN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    bool found = false;
    // The range test is essential: number 0 would become index -1, for which ForSquads treats
    // every squad as own.
    if (p >= 1 && p <= 16)
        ForSquads(g, p - 1, false, [&](const TZRSquad&, int32_t rel, int32_t mv) { found = found || (rel == 1 && mv == 4); });
    PushScriptBool(st, found);
    return kNativeDone;
}

// ---- the views ----

int GetPriorityN(CScriptStack& st, const ScriptOperand&) {
    // The player is popped in its own statement because C++ does not fix the order in which the
    // arguments of one call are evaluated. Two pops inside the View call could swap GAIKA and
    // player.
    const int32_t p = st.PopI32();
    const TZRLAIKA* l = View(st.PopI32(), p);
    st.PushI32(l ? l->priority : 0);
    return kNativeDone;
}
int GetLAIKAN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    CZRAI* ai = Rec(g) ? Computer(p) : nullptr;
    // Pushes the position in the player's list, which the LAIKA native turns back into a GAIKA. 0
    // means no view.
    st.PushI32(ai && static_cast<size_t>(g) < ai->GAIKAMap().size() ? ai->GAIKAMap()[static_cast<size_t>(g)] : 0);
    return kNativeDone;
}
int CalcPriorityN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    // Runs the script's calculation and only pushes the result; writing it into the view is left
    // to SetPriority.
    st.PushI32(Rec(g) && Computer(p) ? RunCalcGAIKAPriority(p - 1, static_cast<uint16_t>(g)) : 0);
    return kNativeDone;
}
int SetPriorityN(CScriptStack& st, const ScriptOperand&) {
    const int32_t value = st.PopI32();
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    CZRAI* ai = Computer(p);
    // A view that exists proves that `ai` is not null and that g lies inside its map, so neither
    // is tested again.
    if (View(g, p)) ai->SetLAIKAPriority(ai->GAIKAMap()[static_cast<size_t>(g)], value);
    return kNativeDone;
}
template <uint16_t Flag> int FlagN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const TZRLAIKA* l = View(st.PopI32(), p);
    // One template serves every flag native, with the bit fixed in the table. Without a view the
    // flag reads as false.
    PushScriptBool(st, l && (l->flags & Flag));
    return kNativeDone;
}
template <uint16_t Flag> int SetFlagN(CScriptStack& st, const ScriptOperand&) {
    const bool on = st.PopU8() != 0;
    const int32_t p = st.PopI32();
    // Only the given bit changes: clearing 0x0010 in 0x0012 leaves 0x0002. The cast is needed
    // because the bit operations are done as int.
    if (TZRLAIKA* l = View(st.PopI32(), p)) l->flags = static_cast<uint16_t>(on ? l->flags | Flag : l->flags & ~Flag);
    return kNativeDone;
}
// SetNoAttack / SetNoRecruit by settlement name: the first settlement of the map's list so named.
template <uint16_t Flag> int SetFlagByNameN(CScriptStack& st, const ScriptOperand&) {
    const bool on = st.PopU8() != 0;
    const int32_t p = st.PopI32();
    ScriptStrArg text(st);
    const std::string name = text.Text();
    CZRMap* map = GetWorld().GetMap();
    CZRGlobalAI* ga = GA();
    if (!map || !ga) return kNativeDone;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        if (!s || s->name != name) continue;
        if (TZRLAIKA* l = View(ga->GetSettlementGAIKA(i), p))
            l->flags = static_cast<uint16_t>(on ? l->flags | Flag : l->flags & ~Flag);
        // The search ends at the first settlement with that name, even if the player has no view
        // of its area.
        break;
    }
    return kNativeDone;
}
int ExploredN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    const TZRLAIKA* l = View(g, p);
    // Unlike Known, this ignores whether the fog is off and looks only at bit 0x0002. On a fully
    // explored map a valid GAIKA is explored even for a player without a view.
    PushScriptBool(st, Rec(g) && (AIAllExplored() || (l && (l->flags & 0x0002))));
    return kNativeDone;
}
bool ExploredBy(int32_t g, int32_t p) {
    const TZRLAIKA* l = View(g, p);
    // Does not check g, so on a fully explored map it is true even for GAIKA 0; callers check
    // their areas first where that matters.
    return AIAllExplored() || (l && (l->flags & 0x0002));
}
int CanExploreN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    TZRGAIKA* r = Rec(g);
    bool can = false;
    if (r) {
        // One explored neighbour is enough, and once `can` is true the teleport search below is
        // skipped.
        for (uint16_t n : r->adj) can = can || ExploredBy(n, p);
        CZRMap* map = GetWorld().GetMap();
        CZRGlobalAI* ga = GA();
        for (int32_t i = 0; !can && map && i < map->GetSettlementCount(); ++i) {
            auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
            // A teleport acts as a further neighbour: if one stands in g and its destination lies
            // in an explored area, g can be reached from there.
            auto* tp = s ? ZrCast<CZRTeleport>(s->GetCentralBuilding()) : nullptr;
            if (!tp) continue;
            const TPoint c = s->GetCenter();
            // `ga` needs no null test of its own, since r could not have been found without it.
            if (ga->GetGAIKAAt(c.x, c.y) != g) continue;
            CZRMapObj* dest = ResolveObjRef({tp->GetDestination(), 0});
            if (dest && ExploredBy(GetObjGAIKA(*ga, dest), p)) can = true;
        }
    }
    PushScriptBool(st, can);
    return kNativeDone;
}
int RevealedN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    PushScriptBool(st, Known(View(st.PopI32(), p)));
    return kNativeDone;
}
int LastSeenN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const TZRLAIKA* l = View(st.PopI32(), p);
    st.PushI32(l ? static_cast<int32_t>(l->LastSeen) : 0);
    return kNativeDone;
}
int ControlledNeighborsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    TZRGAIKA* r = Rec(st.PopI32());
    int32_t n = 0;
    for (size_t i = 0; r && i < r->adj.size(); ++i) {
        CZRSettlement* s = SettlementOf(Rec(r->adj[i]));
        // Only the player's own settlements count; those of allies do not.
        if (s && s->GetPlayer() == p - 1) ++n;
    }
    st.PushI32(n);
    return kNativeDone;
}

// ---- distances ----

int DistToPlayersN(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef enemy = st.PopRef();
    const ScriptRef ally = st.PopRef();
    const ScriptRef own = st.PopRef();
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    // -1 means that no such settlement was found, which keeps it apart from a real distance of 0.
    int32_t out[3] = {-1, -1, -1};
    TZRGAIKA* r = Rec(g);
    CZRMap* map = GetWorld().GetMap();
    for (int32_t i = 0; r && map && i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        if (!AISettlementIs(s, "BaseTownhall")) continue;
        int64_t d = AIDist(s->GetCenter(), r->centre);
        const uint16_t sg = GA()->GetSettlementGAIKA(i);
        // A settlement in a different lsa, or in no valid GAIKA, counts as twice as far: 3000
        // becomes 6000. The doubling comes before the comparison, so a farther one in the same lsa
        // can win.
        if (sg == 0 || sg >= GA()->GetGAIKACount() || GA()->GetGAIKA(sg).lsa != r->lsa) d *= 2;
        const int32_t rel = PlayerRelation(p - 1, s->GetPlayer());
        const int k = rel == 1 ? 0 : rel == 2 ? 1 : rel == 4 ? 2 : -1;
        // Clamping before the narrowing keeps a huge distance from turning negative and winning as
        // the smallest.
        const int32_t dv = static_cast<int32_t>(std::min<int64_t>(d, 0x7FFFFFFF));
        if (k >= 0 && (out[k] == -1 || out[k] > dv)) out[k] = dv;
    }
    WriteInt(own, out[0]);
    WriteInt(ally, out[1]);
    WriteInt(enemy, out[2]);
    return kNativeDone;
}
int DistToArmiesN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    TZRGAIKA* r = Rec(st.PopI32());
    // Both the upper limit and the answer when no army qualifies.
    int64_t best = 32000;
    IZRSquadWorld* w = GetSquadWorld();
    const bool inRange = p >= 1 && p <= 16;
    for (int32_t q = 0; r && w && q < 16; ++q) {
        // Armies hostile to the player are skipped. For a number outside 1..16 no relation is
        // tested and all 16 armies count.
        if (inRange && PlayerRelation(p - 1, q) == 4) continue;
        CZRArmy* army = GetArmy(q);
        if (!army) continue;
        for (const auto& sq : army->Squads) {
            // Squads of strength 4000 or less are ignored, and so are those whose leader is
            // missing.
            if (!sq || sq->eval <= 4000) continue;
            const uint16_t leader = sq->GetLeader();
            if (leader == 0xFFFF) continue;
            const TZRSquadUnit u = w->Unit(leader);
            if (u.exists) best = std::min(best, AIDist(u.pos, r->centre));
        }
    }
    st.PushI32(static_cast<int32_t>(best));
    return kNativeDone;
}
int AllEnemiesInHolderN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    CZRSettlement* s = SettlementOf(Rec(g));
    bool all = false;
    if (s && p >= 1 && p <= 16) {
        const int32_t rel = PlayerRelation(s->GetPlayer(), p - 1);
        // In an own or allied settlement the answer stays false whoever is inside.
        if (rel != 1 && rel != 2) {
            int32_t n = 0;
            ForSquads(g, p - 1, true, [&](const TZRSquad& sq, int32_t r, int32_t mv) {
                // Enemy units with movement 2 or 4 are counted, with the civil switch on, unlike
                // in the strength natives.
                if (r == 4 && (mv & 6)) n += static_cast<int32_t>(sq.Size());
            });
            CZRHolder* h = s->GetHolderObject();
            // Compares two counts rather than looking for each unit inside. With no enemies and an
            // empty or absent holder both are 0, and the answer is true.
            all = n == (h ? h->GetUnitCount() : 0);
        }
    }
    PushScriptBool(st, all);
    return kNativeDone;
}

// ---- the scripts' answers ----

template <int32_t Flag> int NeedN(CScriptStack& st, const ScriptOperand&) {
    const int32_t enemy = st.PopI32();
    const int32_t ally = st.PopI32();
    const int32_t own = st.PopI32();
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    // Flag 1 asks for the minimum need and 0 for the maximum. The three strengths are the script's
    // own figures and are passed on unchanged.
    st.PushI32(Rec(g) && Computer(p) ? RunGetArmyNeed(static_cast<uint16_t>(g), p - 1, Flag, own, ally, enemy) : 0);
    return kNativeDone;
}
int RecruitN(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef availRef = st.PopRef();
    const int32_t nMax = st.PopI32();
    const int32_t nMin = st.PopI32();
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    uint8_t* at = ResolveScriptRef(availRef, 4);
    // nAvail is both input and output: the strength available is read here, reduced by what was
    // recruited and written back. If the reference does not resolve, nothing is recruited.
    int32_t avail = 0;
    if (at) std::memcpy(&avail, at, 4);
    // RecruitForGAIKA takes the player number as the script gave it, not the index, so there is no
    // `- 1` here.
    const int32_t got = at && Rec(g) ? RecruitForGAIKA(static_cast<uint16_t>(g), p, nMin, nMax, &avail) : 0;
    if (at) std::memcpy(at, &avail, 4);
    st.PushI32(got);
    return kNativeDone;
}
int GetStratN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    // Strategies are 16-bit values where they are stored, so the answer is cut to that width. This
    // asks the script for a choice; StratRunning reads the one already set.
    st.PushI32(Rec(g) && Computer(p) ? (RunGetGAIKAStrat(static_cast<uint16_t>(g), p - 1) & 0xFFFF) : 0);
    return kNativeDone;
}
int StratRunningN(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    CZRAI* ai = Rec(g) ? Computer(p) : nullptr;
    st.PushI32(ai ? ai->GetGAIKAStrat(static_cast<uint16_t>(g)) : 0);
    return kNativeDone;
}
int RunStratN(CScriptStack& st, const ScriptOperand&) {
    const int32_t strat = st.PopI32();
    const int32_t p = st.PopI32();
    const int32_t g = st.PopI32();
    if (CZRAI* ai = Rec(g) ? Computer(p) : nullptr) ai->SetGAIKAStrat(static_cast<uint16_t>(g), static_cast<uint16_t>(strat));
    return kNativeDone;
}

// ---- MAIKAs ----

int SetMAIKAN(CScriptStack& st, const ScriptOperand&) {
    const int32_t m = st.PopI32();
    const int32_t d = st.PopI32();
    const int32_t s = st.PopI32();
    // Source, destination and the GAIKA between them must all be valid and differ from one
    // another; otherwise the call does nothing.
    if (Rec(s) && Rec(d) && Rec(m) && s != d && s != m && d != m)
        GA()->AddMAIKA(static_cast<uint16_t>(s), static_cast<uint16_t>(d), static_cast<uint16_t>(m));
    return kNativeDone;
}
int DumpMAIKAN(CScriptStack& st, const ScriptOperand&) {
    const int32_t c = st.PopI32();
    const int32_t b = st.PopI32();
    const int32_t a = st.PopI32();
    AILogLine("MAIKA(%d,%d,%d):", a, b, c);
    int32_t n = 0;
    if (CZRGlobalAI* ga = GA())
        for (const TZRMAIKA& r : ga->GetMAIKAs()) {
            // A filter of 0 matches every record, so three zeros list them all.
            if ((a && r.src != a) || (c && r.dst != c) || (b && r.maika != b)) continue;
            AILogLine("  %d -> %d -> %d", r.src, r.maika, r.dst);
            ++n;
        }
    AILogLine("Count: %d", n);
    return kNativeDone;
}

// A squad considered for recruiting. A positive score makes it usable, 0 means it was never
// eligible, -1 that its source area can give no more, and -2 that its way leads through a transit
// area. `source` is the area whose limit it draws on, 0 for none.
struct TCandidate {
    TZRSquad* sq;
    int32_t score;
    uint16_t source;
};

}  // namespace gaika_natives_detail

using namespace gaika_natives_detail;

bool AIAllExplored() {
    CZRMap* map = GetWorld().GetMap();
    CZRExploration* e = map ? map->GetExploration() : nullptr;
    // Without a map, exploration data or any area, the answer is "not explored" rather than true
    // by default.
    if (!e || map->GetWidth() == 0 || map->GetHeight() == 0) return false;
    // One point per exploration slot is tested, and the first one not in state 3 for any of the
    // players ends the search.
    for (uint32_t y = 0; y < map->GetHeight(); y += CZRExploration::kSlotSize)
        for (uint32_t x = 0; x < map->GetWidth(); x += CZRExploration::kSlotSize)
            for (int32_t p = 0; p < CZRExploration::kPlayers; ++p)
                if (e->GetState(TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)}, p) != 3) return false;
    return true;
}

// Despite its name, p is a player number from 1, as View expects, not an index.
bool AIViewKnown(uint16_t g, int32_t p) { return Known(View(g, p)); }

int32_t RecruitForGAIKA(uint16_t g, int32_t number, int32_t nMin, int32_t nMax, int32_t* avail) {
    if (*avail < nMin || !Rec(g) || !Computer(number)) return 0;
    const int32_t p = number - 1;
    CZRArmy* army = GetArmy(p);
    // The loops start at squad 1, so an army list with fewer than two entries has no candidate.
    if (!army || army->Squads.size() < 2) return 0;
    std::vector<TCandidate> cands;
    std::map<uint16_t, int32_t> cap, taken;
    int32_t total = 0, shortfall = 0;
    // The limit comes from a script call, so each source area is asked once and the answer is kept
    // for both passes.
    auto capOf = [&](uint16_t src) {
        auto it = cap.find(src);
        if (it == cap.end()) it = cap.emplace(src, RunCalcMaxTake(p, src)).first;
        return it->second;
    };
    for (size_t i = 1; i < army->Squads.size(); ++i) {
        TZRSquad* sq = army->Squads[i].get();
        if (!sq) continue;
        TCandidate c{sq, 0, 0};
        if (!(sq->flags & (kSquadNoOrders | kSquadCivil))) {
            // The script also fills in the source area. Negative answers become 0, because
            // negative scores are used below as marks for rejected squads.
            c.score = std::max(0, RunEvalRecruit(p, sq->id, g, &c.source));
            if (c.score > 0) {
                const int32_t v = sq->eval;
                if (c.source) {
                    const int32_t limit = capOf(c.source);
                    // A squad stronger than the whole limit can never fit, so it is dropped
                    // without using up any of it.
                    if (v > limit) {
                        c.score = 0;
                    } else {
                        const int32_t free = std::max(0, limit - taken[c.source]);
                        // With a limit of 1000 and squads of 600 and 700, the second finds 400
                        // free, so shortfall is 300 and the total 1300 - 300 = 1000. A later
                        // excess replaces this value; being nonzero is what calls for the exact
                        // second pass.
                        if (free < v) shortfall = v - free;
                        taken[c.source] += v;
                        total += v;
                    }
                } else {
                    total += v;
                }
            }
        }
        cands.push_back(c);
    }
    total = std::max(0, total - shortfall);
    // Gives up before sorting when even this estimate misses the minimum.
    if (total < nMin) return 0;
    // Every computer picks alike: the squad index settles equal scores.
    std::sort(cands.begin(), cands.end(), [](const TCandidate& a, const TCandidate& b) {
        // Zero scores end up last, which lets the loops below stop at the first zero.
        return a.score != b.score ? a.score > b.score : a.sq->Index() < b.sq->Index();
    });
    if (shortfall) {
        // The first pass counted in army order, but the limits must go to the best scores first,
        // so the sums start again from nothing.
        taken.clear();
        total = 0;
        for (TCandidate& c : cands) {
            if (c.score <= 0) break;
            const int32_t v = c.sq->eval;
            // With a limit of 1000, a best squad of 700 is taken, the next of 600 is rejected, and
            // a later one of 300 still fits. That is why this continues instead of stopping.
            if (c.source && taken[c.source] + v > capOf(c.source)) {
                c.score = -1;
                continue;
            }
            if (c.source) taken[c.source] += v;
            total += v;
        }
        if (total < nMin) return 0;
    }
    // Drops squads whose way to g has to pass through another area, so the direct send below gets
    // only the rest.
    if (!GA()->GetMAIKAs().empty()) {
        std::map<uint16_t, uint16_t> transit;
        for (TCandidate& c : cands) {
            if (c.score == 0) break;
            const uint16_t cur = c.sq->GAIKAIn;
            // Squads already rejected, in no area or already in g need no route.
            if (c.score < 0 || cur == 0 || cur == g) continue;
            auto it = transit.find(cur);
            // All squads in one area share the same route, so it is looked up once per area.
            if (it == transit.end()) it = transit.emplace(cur, FindMAIKATransit(p, cur, g)).first;
            if (it->second) {
                c.score = -2;
                total -= c.sq->eval;
            }
        }
        // The minimum is tested again because the total may have shrunk, and no squad has been
        // sent yet.
        if (total < nMin) return 0;
    }
    int32_t recruited = 0;
    for (TCandidate& c : cands) {
        if (c.score == 0) break;
        // Rejected squads sit among the usable ones because they were marked after the sort, so
        // they are skipped, while a zero ends the list.
        if (c.score < 0) continue;
        const int32_t v = c.sq->eval;
        // Only squads whose send succeeds count, so the result can fall below nMin when sends
        // fail.
        if (RunSendSquad(p, c.sq->id, g)) recruited += v;
        // Tested after adding, so the last squad can exceed the maximum: with nMax 1000, squads of
        // 600 and 700 give 1300.
        if (recruited >= nMax) break;
    }
    *avail = std::max(0, *avail - recruited);
    return recruited;
}

const std::vector<TZRAIPlayerNative>& GetGAIKANatives() {
    // Built on first use and kept for the whole run, so the returned reference stays valid.
    // Overloads share a name and differ in signature, as the three GetGAIKA rows do. The types
    // matter to the functions: a bool is popped as one byte, so changing a signature means
    // changing its pops too.
    static const std::vector<TZRAIPlayerNative> s_Natives = {
        {"GAIKACount", "int", GAIKACountN},
        {"GetGAIKA", "GAIKA, Obj obj", GetGAIKAObjN},
        {"GetGAIKA", "GAIKA, point pt", GetGAIKAPointN},
        {"GetGAIKA", "GAIKA, int x, int y", GetGAIKAXYN},
        {"LAIKA", "GAIKA, int idPlayer, int idx", LAIKAN},
        {"GAIKA::Empty", "bool, GAIKA g", EmptyN},
        {"GAIKA::Type", "int, GAIKA g", TypeN},
        {"GAIKA::Center", "point, GAIKA g", CenterN},
        {"GAIKA::GetDestPoint", "point, GAIKA g, Unit u", GetDestPointN},
        {"GAIKA::settlement", "Settlement, GAIKA g", SettlementN},
        {"GAIKA::Eval", "int, GAIKA g, int nMove", Eval1N},
        {"GAIKA::Eval", "int, GAIKA g, int nMove, int idPlayer", Eval2N},
        {"GAIKA::Eval", "int, GAIKA g, int nMove, int idPlayer, int nRel", Eval3N},
        {"GAIKA::Eval", "void, GAIKA g, int nMove, int idPlayer, int *own, int *ally, int *enemy", SplitN<false>},
        {"GAIKA::EvalNeighbors",
         "void, GAIKA g, int nMove, int idPlayer, int *own, int *ally, int *enemy, bool bExploredOnly", EvalNeighborsN},
        {"GAIKA::Count", "void, GAIKA g, int nMove, int idPlayer, int *own, int *ally, int *enemy", SplitN<true>},
        {"GAIKA::Count", "int, GAIKA g, int nRel, int idPlayer, str class", CountClassN},
        {"GAIKA::GetPriority", "int, GAIKA g, int idPlayer", GetPriorityN},
        {"GAIKA::GetLAIKA", "int, GAIKA g, int idPlayer", GetLAIKAN},
        {"GAIKA::CalcPriority", "int, GAIKA g, int idPlayer", CalcPriorityN},
        {"GAIKA::SetPriority", "void, GAIKA g, int idPlayer, int nPriority", SetPriorityN},
        {"GAIKA::Prioritized", "bool, GAIKA g, int idPlayer", FlagN<0x0001>},
        {"GAIKA::Explored", "bool, GAIKA g, int idPlayer", ExploredN},
        {"GAIKA::Explore", "void, GAIKA g, int idPlayer, bool bExplored", SetFlagN<0x0002>},
        {"GAIKA::CanExplore", "bool, GAIKA g, int idPlayer", CanExploreN},
        {"GAIKA::Revealed", "bool, GAIKA g, int idPlayer", RevealedN},
        {"GAIKA::LastSeen", "int, GAIKA g, int idPlayer", LastSeenN},
        {"GAIKA::NoAttack", "bool, GAIKA g, int idPlayer", FlagN<0x0010>},
        {"GAIKA::SetNoAttack", "void, GAIKA g, int idPlayer, bool bSet", SetFlagN<0x0010>},
        {"GAIKA::NoRecruit", "bool, GAIKA g, int idPlayer", FlagN<0x0008>},
        {"GAIKA::SetNoRecruit", "void, GAIKA g, int idPlayer, bool bSet", SetFlagN<0x0008>},
        {"SetNoAttack", "void, str name, int idPlayer, bool bSet", SetFlagByNameN<0x0010>},
        {"SetNoRecruit", "void, str name, int idPlayer, bool bSet", SetFlagByNameN<0x0008>},
        {"GAIKA::GetDistToPlayers", "void, GAIKA g, int idPlayer, int *own, int *ally, int *enemy", DistToPlayersN},
        {"GAIKA::GetDistToArmies", "int, GAIKA g, int idPlayer", DistToArmiesN},
        {"GAIKA::MinNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy", NeedN<1>},
        {"GAIKA::MaxNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy", NeedN<0>},
        {"GAIKA::Recruit", "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail", RecruitN},
        {"GAIKA::GetStrat", "int, GAIKA g, int idPlayer", GetStratN},
        {"GAIKA::StratRunning", "int,  GAIKA g, int idPlayer", StratRunningN},
        {"GAIKA::RunStrat", "void, GAIKA g, int idPlayer, int Strat", RunStratN},
        {"GAIKA::AllEnemiesInHolder", "bool, GAIKA g, int idPlayer", AllEnemiesInHolderN},
        {"SetMAIKA", "void, GAIKA gSrc, GAIKA gDst, GAIKA gMAIKA", SetMAIKAN},
        {"DumpMAIKA", "void, int Src, int gDst, int gMAIKA", DumpMAIKAN},
        {"GAIKA::MilitaryPresence", "bool, GAIKA g, int idPlayer", MilitaryPresenceN},
        {"GetGaikaCenter", "point,      int nGaika", GaikaCenterN},
        {"GAIKA::Neighbors", "int, GAIKA g", NeighborsN},
        {"GAIKA::Neighbor", "GAIKA, GAIKA g, int idx", NeighborN},
        {"GAIKA::SetControlFlag", "void, GAIKA g, int player, bool value", SetFlagN<0x0020>},
        {"GAIKA::GetControlFlag", "bool, GAIKA g, int player", FlagN<0x0020>},
        {"GAIKA::ControlledNeighbors", "int, GAIKA g, int player", ControlledNeighborsN},
    };
    return s_Natives;
}
