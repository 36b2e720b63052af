// squad_tactics.cpp -- see squad_tactics.h.
#include "ai/squad_tactics.h"

#include "ai/ai_scripts.h"
#include "ai/computer_player.h"
#include "ai/global_ai.h"
#include "ai/global_ai_game.h"
#include "ai/lsa_routes.h"
#include "ai/squads.h"
#include "ai/warfare_natives.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/units/ship.h"
#include "game/units/unit.h"
#include "game/objects/cmd.h"
#include "game/map/map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <algorithm>
#include <cstdint>

namespace {

// Picks routes for computer-player squads and turns them into queued unit commands: travel by
// teleport, an assault through a gate, a detour, item pickup and a transport ship. The script
// natives at the top pop their arguments, hand the work to the plain functions and push any
// result. Those functions read the shared global AI for regions and the shared squad world for
// units, and give up when what they need is missing. Multi-step orders are first built as a list
// of legs, which GiveSquadLegs then queues on the members. The flag below marks a hero, after whom
// order loops stop.
constexpr uint32_t kTacticsHeroFlag = 0x1000000;

// Coordinates are widened before subtracting, so the differences and their squares are not
// computed in 32 bits.
int64_t TacticsDist(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    return static_cast<int64_t>(ISqrt64(d2));
}

CZRMapObj* TacticsObjOf(uint16_t handle) {
    if (handle == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// The teleports of the map: settlements whose central building is one, in list order.
std::vector<CZRTeleport*> Teleports() {
    std::vector<CZRTeleport*> out;
    CZRMap* map = GetWorld().GetMap();
    for (int32_t i = 0; map && i < map->GetSettlementCount(); ++i) {
        auto* s = dynamic_cast<CZRSettlement*>(map->GetSettlement(i));
        if (auto* t = s ? ZrCast<CZRTeleport>(s->GetCentralBuilding()) : nullptr) out.push_back(t);
    }
    return out;
}

// Answers 0 when the object's GAIKA index is out of range, so callers need no check of their own.
uint16_t LSAOfObj(const CZRGlobalAI& ga, CZRMapObj* o) {
    const uint16_t g = GetObjGAIKA(ga, o);
    return g < ga.GetGAIKACount() ? ga.GetGAIKA(g).lsa : 0;
}

// Returns the teleport with the shortest walk, counted as source to teleport plus its exit to the
// destination, or 0xFFFF for none. The jump itself costs nothing, and on a tie the earlier
// settlement wins.
uint16_t FindTeleportFor(int32_t p, TPoint src, TPoint dst) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga) return 0xFFFF;
    const uint16_t A = ga->GetLSAAt(src.x, src.y), B = ga->GetLSAAt(dst.x, dst.y);
    const int64_t l = TacticsDist(src, dst);
    if (l < 2000 && A == B) return 0xFFFF;
    // Within one LSA a teleport must cut the walk to under two thirds: for l = 3000 the bound is
    // 2000, so a total of 1999 is accepted and 2000 is not. Between different LSAs any length will
    // do.
    const int64_t bound = A == B ? 2 * l / 3 : INT64_MAX;
    // Script player numbers run from 1 to 16, computer players from 0. Without a computer player
    // the exploration test below is skipped.
    CZRAI* ai = p >= 1 && p <= 16 ? GetComputerPlayer(p - 1) : nullptr;
    uint16_t best = 0xFFFF;
    int64_t bestV = bound;
    for (CZRTeleport* t : Teleports()) {
        const uint16_t g = GetObjGAIKA(*ga, t);
        if (g >= ga->GetGAIKACount() || ga->GetGAIKA(g).lsa != A) continue;
        // A teleport the player has not explored is not known to lead anywhere.
        if (ai && g != 0 && g < ai->GAIKAMap().size()) {
            const size_t at = ai->GAIKAMap()[g];
            // A GAIKA whose mapped index lies outside the LAIKA list does not rule the teleport
            // out; only a valid entry lacking the bit does.
            if (at < ai->LAIKAs().size() && !(ai->LAIKAs()[at].flags & 0x0002)) continue;
        }
        // The far end must be a live teleport in the destination's LSA, otherwise the squad would
        // come out in the wrong one.
        auto* d = ZrCast<CZRTeleport>(TacticsObjOf(t->GetDestination()));
        if (!d || LSAOfObj(*ga, d) != B) continue;
        const int64_t v = TacticsDist(src, t->GetPos()) + TacticsDist(d->GetPos(), dst);
        if (v < bestV) best = static_cast<uint16_t>(t->GetHandle()), bestV = v;
    }
    return best;
}

// ---- natives ----

int FindTeleportN(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so the pops must stay in the reverse order of the
    // signature in the table.
    const TPoint dst = PopScriptPoint(st);
    const TPoint src = PopScriptPoint(st);
    const int32_t p = st.PopI32();
    PushObjValue(st, FindTeleportFor(p, src, dst));
    return kNativeDone;
}

int UseTeleportN(CScriptStack& st, const ScriptOperand&) {
    const TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    const int32_t state = st.PopI32();
    auto* tel = ZrCast<CZRTeleport>(PopMapObj(st));
    TZRSquad* sq = SquadOfValue(st.PopI32());
    IZRSquadWorld* w = GetSquadWorld();
    const uint16_t leader = sq ? sq->GetLeader() : 0xFFFF;
    // A false result must still be pushed here, because the script expects a bool on every path.
    if (!tel || !sq || leader == 0xFFFF || !w) {
        PushScriptBool(st, false);
        return kNativeDone;
    }
    const TPoint access = tel->GetAccessPoint(false, w->Unit(leader).pos);
    const TPoint exit = tel->GetExitVector();
    // The squad first heads for the access point shifted by the exit vector: access (500, 500)
    // with vector (0, 40) gives (500, 540).
    const TPoint entry{access.x + exit.x, access.y + exit.y};
    GiveSquadLegs(sq, static_cast<uint16_t>(state),
                  TeleportLegs(static_cast<uint16_t>(tel->GetHandle()), entry, cmd.Text(), pt));
    PushScriptBool(st, true);
    return kNativeDone;
}

int InvadeThroughGateN(CScriptStack& st, const ScriptOperand&) {
    const int32_t state = st.PopI32();
    auto* gate = ZrCast<CZRBuilding>(PopMapObj(st));
    TZRSquad* sq = SquadOfValue(st.PopI32());
    // On refusal the squad keeps its state and commands, and since the native is void nothing is
    // pushed.
    if (!gate || GateTooBroken(gate->health, gate->maxhealth) || !sq || (sq->flags & kSquadNoOrders))
        return kNativeDone;
    auto* s = dynamic_cast<CZRSettlement*>(gate->GetSettlement());
    CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    std::vector<TZRSquadLeg> legs{{"advance", 0xFFFF, gate->GetPos()}};
    // The point is a filler: GiveSquadLegs passes a point only for legs without a target. With no
    // central building the order ends at the gate.
    if (central) legs.push_back({"capture", static_cast<uint16_t>(central->GetHandle()), {-1, -1}});
    GiveSquadLegs(sq, static_cast<uint16_t>(state), legs);
    return kNativeDone;
}

int PrepareAiTransportShipN(CScriptStack& st, const ScriptOperand&) {
    const TPoint key = PopScriptPoint(st);
    ScriptStrArg text(st);
    const int32_t player = st.PopI32();
    const int32_t dst = st.PopI32();
    const int32_t src = st.PopI32();
    PushObjValue(st, PrepareAiTransportShip(src, dst, player, text.Text(), key));
    return kNativeDone;
}

int TakeNearbyItemsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t range = st.PopI32();
    PushScriptBool(st, SquadTakeNearbyItems(SquadOfValue(st.PopI32()), range));
    return kNativeDone;
}

int CalcGoAroundN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, SquadCalcGoAround(SquadOfValue(st.PopI32())));
    return kNativeDone;
}

}  // namespace

// Looks for a neighbour of the squad's GAIKA across the line from L to the target's centre, so the
// detour passes on the other side from the current centre. Returns 0 when there is none.
uint16_t ChooseGoAround(const CZRGlobalAI& ga, const TZRSquad& sq, TPoint L, uint16_t T) {
    const uint16_t I = sq.GAIKAIn;
    if (I == 0 || I >= ga.GetGAIKACount() || T == 0 || T >= ga.GetGAIKACount() || I == T) return 0;
    const TZRGAIKA& rec = ga.GetGAIKA(I);
    if (rec.adj.empty()) return 0;
    const TPoint M = rec.centre, D = ga.GetGAIKA(T).centre;
    // Which side of the line from L to D a point lies on (0 on it), in 64 bits.
    auto side = [&](TPoint P) {
        // With L (0, 0) and D (100, 0) this reduces to -100 * P.y, so M (50, 20) gives -2000 and a
        // neighbour at (40, -30) gives 3000, which is the opposite side.
        return (int64_t{D.y} - L.y) * P.x + (int64_t{L.x} - D.x) * P.y + (int64_t{D.x} * L.y - int64_t{D.y} * L.x);
    };
    const int64_t s = side(M);
    uint16_t candidate = 0;
    int64_t best = 0;
    for (uint16_t n : rec.adj) {
        if (n >= ga.GetGAIKACount()) continue;
        const TPoint N = ga.GetGAIKA(n).centre;
        // If M lies exactly on the line, neighbours on both sides qualify.
        if (s != 0 && (side(N) < 0) == (s < 0)) continue;
        const int64_t dot = (int64_t{N.x} - L.x) * (int64_t{M.x} - L.x) + (int64_t{N.y} - L.y) * (int64_t{M.y} - L.y);
        // The smaller the absolute dot product, the better. With L (0, 0) and M (50, 20), the
        // centre (40, -30) scores 1400 and (10, -25) scores 0, so the second wins.
        const int64_t q = dot < 0 ? -dot : dot;
        // Worse scores are dropped before the check runs. An equal score passes and replaces the
        // earlier candidate if the check accepts it.
        if (candidate != 0 && q > best) continue;
        if (RunCheckMAIKA(sq.Player(), sq.SrcGAIKA, T, n) != 0) candidate = n, best = q;
    }
    // The runner-up is not tried when the winner is the squad's source or the target; the answer
    // is then no detour.
    if (candidate == 0 || candidate == sq.SrcGAIKA || candidate == T) return 0;
    return candidate;
}

bool SquadCalcGoAround(TZRSquad* sq) {
    IZRSquadWorld* w = GetSquadWorld();
    CZRGlobalAI* ga = GetGlobalAI();
    const uint16_t leader = sq ? sq->GetLeader() : 0xFFFF;
    if (!w || !ga || leader == 0xFFFF) return false;
    const uint16_t T = sq->GetOrderGAIKA() != 0 ? sq->GetOrderGAIKA() : sq->DestGAIKA;
    const uint16_t c = ChooseGoAround(*ga, *sq, w->Unit(leader).pos, T);
    if (c == 0) return false;
    // Recording the detour as the source keeps ChooseGoAround from returning the same GAIKA on the
    // next call while this value stands.
    sq->SrcGAIKA = c;
    const TPoint to = ga->GetGAIKA(c).centre;
    const uint16_t saved = sq->flags;
    sq->flags = static_cast<uint16_t>(saved | kSquadLocked);
    // Iterates over a copy, so a change to sq->Units while commands are issued cannot invalidate
    // the loop.
    const std::vector<uint16_t> members = sq->Units;
    for (uint16_t h : members) {
        const TZRSquadUnit u = w->Unit(h);
        if (!u.exists) continue;
        w->ClearCommands(h, false);
        if (w->PushCommand(h, "move", 0xFFFF, &to)) {
            // The copy goes behind the move and must be made before the running command is killed,
            // so that the old task can follow the detour. If the move is not accepted, the running
            // command is left alone.
            w->PushRunningCopy(h);
            w->KillRunning(h);
        }
        if (u.objFlags & kTacticsHeroFlag) break;
    }
    // Puts back the whole flag word, so a flag changed during the loop is lost.
    sq->flags = saved;
    return true;
}

// Returns the handle of the ship assigned to the trip, or 0xFFFF. LSA numbers are range-checked
// before being narrowed to 16 bits, and player counts from 1.
uint16_t PrepareAiTransportShip(int32_t lsaSrc, int32_t lsaDst, int32_t player, const std::string& text, TPoint key) {
    if (lsaSrc < 0 || lsaSrc > 0xFFFF || lsaDst < 0 || lsaDst > 0xFFFF || player < 1 || player > 16) return 0xFFFF;
    std::vector<uint16_t> route;
    if (FindLSARoute(static_cast<uint16_t>(lsaSrc), static_cast<uint16_t>(lsaDst), player - 1, text, key.x, key.y, &route) != 3 ||
        route.size() != 3)
        return 0xFFFF;
    // Only a three-entry route gets here, and the ship is sought in its middle LSA.
    const uint16_t h = FindTransportShip(route[1], text, key.x, key.y, player - 1);
    auto* ship = ZrCast<CZRShip>(TacticsObjOf(h));
    if (!ship) return 0xFFFF;
    ship->SetAiTransport(text.c_str(), key);
    return h;
}

bool SquadTakeNearbyItems(TZRSquad* sq, int32_t range) {
    IZRSquadWorld* w = GetSquadWorld();
    const uint16_t leader = sq ? sq->GetLeader() : 0xFFFF;
    CZRUnit* hero = leader != 0xFFFF ? FindUnit(leader) : nullptr;
    if (!w || !hero || !(hero->dwFlags & kTacticsHeroFlag) || hero->GetCmdCount() > 1) return false;
    // A squad whose effective destination differs from DestGAIKA is not distracted by items.
    if (sq->EffectiveDest() != sq->DestGAIKA) return false;
    CZRCmd* running = hero->GetCmdCount() > 0 ? hero->GetCommand(0) : nullptr;
    if ((running && running->GetMethod() == "getitems") || hero->GetItemCount() >= hero->GetMaxItems()) return false;
    const TPoint at = hero->GetPos();
    uint16_t nearest = 0xFFFF;
    int64_t best = 0;
    ScanCircle(at, range, [&](const TZRLookObject& o) {
        auto* holder = ZrCast<CZRItemHolder>(TacticsObjOf(o.handle));
        if (!holder || holder->GetItemCount() < 1) return;
        const int64_t d = TacticsDist(holder->GetPos(), at);
        // Strict comparison keeps the first holder found among equally near ones.
        if (nearest == 0xFFFF || d < best) nearest = o.handle, best = d;
    });
    if (nearest == 0xFFFF) return false;
    w->ClearCommands(leader, false);
    if (!w->PushCommand(leader, "getitems", nearest, nullptr)) return false;
    w->PushRunningCopy(leader);
    w->KillRunning(leader);
    return true;
}

// Replaces what the members are doing: unlike the detour, the running command is not copied, so it
// does not resume after the legs.
void GiveSquadLegs(TZRSquad* sq, uint16_t state, const std::vector<TZRSquadLeg>& legs) {
    IZRSquadWorld* w = GetSquadWorld();
    if (!sq || !w) return;
    sq->state = state;
    const uint16_t saved = sq->flags;
    sq->flags = static_cast<uint16_t>(saved | kSquadLocked);
    const std::vector<uint16_t> members = sq->Units;
    for (uint16_t h : members) {
        const TZRSquadUnit u = w->Unit(h);
        if (!u.exists) continue;
        w->ClearCommands(h, false);
        for (const TZRSquadLeg& leg : legs)
            w->PushCommand(h, leg.cmd, leg.target, leg.target == 0xFFFF ? &leg.pt : nullptr);
        // Killed only after all legs are queued, so the member goes on with the first of them.
        w->KillRunning(h);
        if (u.objFlags & kTacticsHeroFlag) break;
    }
    sq->flags = saved;
}

// For "move" the result is move to entry, teleport, move to pt. A command outside the three
// walking ones gets no approach leg and starts with the teleport.
std::vector<TZRSquadLeg> TeleportLegs(uint16_t teleport, TPoint entry, const std::string& cmd, TPoint pt) {
    std::vector<TZRSquadLeg> legs;
    if (cmd == "move" || cmd == "advance" || cmd == "sneak") legs.push_back({cmd, 0xFFFF, entry});
    legs.push_back({"teleport", teleport, {-1, -1}});
    legs.push_back({cmd, 0xFFFF, pt});
    return legs;
}

// Integer division sets the limit: with maxhealth 400 it is 20, so 19 is too broken and 20 is not.
// Below a maxhealth of 20 the limit is 0.
bool GateTooBroken(int32_t health, int32_t maxhealth) { return health < maxhealth / 20; }

const std::vector<TZRAIFlaggedNative>& GetSquadTacticsNatives() {
    // Built once on first use, so the returned reference stays valid. Each signature string starts
    // with the return type, and its arguments must match the pops in the handler.
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"FindTeleport", "Obj, int player, point ptSrc, point ptDst", FindTeleportN},
        {"Squad::UseTeleport", "bool, Squad sq, Obj tel, int state, str cmd, point pt", UseTeleportN},
        {"Squad::InvadeThroughGate", "void, Squad sq, Obj gate, int state", InvadeThroughGateN},
        {"Squad::CalcGoAround", "bool, Squad sq", CalcGoAroundN},
        {"Squad::TakeNearbyItems", "bool, Squad sq, int range", TakeNearbyItemsN},
        {"PrepareAiTransportShip", "Ship, int lsaSrc, int lsaDst, int idPlayer, str sig, point key", PrepareAiTransportShipN},
    };
    return s_Natives;
}
