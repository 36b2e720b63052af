// ai_settlement_natives.cpp -- see ai_settlement_natives.h.
#include "ai/ai_settlement_natives.h"

#include "ai/ai_hooks.h"
#include "ai/ai_scripts.h"
#include "ai/catapult_spots.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/kind_tests.h"
#include "ai/lsa_routes.h"
#include "ai/squads.h"
#include "engine/core/isqrt.h"
#include "game/buildings/barrack.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/orders/obj_dispatch.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/game/env_natives.h"
#include "script/script_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ai_settlement_natives_detail {

// Answers the AI scripts' questions about settlements and their buildings, and gives orders such
// as opening gates, repairing, upgrading and researching. A native pops its arguments last first,
// resolves the settlement or building to a pointer that may be null, and pushes a neutral answer
// when there is none. Orders leave through Dispatch. The budget lives in environment variables
// named by BudgetKey: ReserveFor sets a percentage, SpentGoldOnArmy makes the reserve grow,
// GetReservedGold works it out, and CanPayCosts keeps it out of other purchases. The table at the
// end ties script names to these functions.
constexpr uint16_t kNone = 0xFFFF;

CZRSettlement* PopSettlement(CScriptStack& st) {
    const ScriptRef r = st.PopRef();
    // A settlement reference must point at the object itself; one with an offset into it counts as
    // no settlement.
    return r.offset == 0 ? FindSettlement(r.handle) : nullptr;
}
CZRBuilding* PopBuilding(CScriptStack& st) {
    return ZrCast<CZRBuilding>(ResolveObjRef(st.PopRef()));
}
void PushHandle(CScriptStack& st, const CHandleObject* o) {
    // A null object is pushed as the handle 0xFFFF, so a script still receives a value of the
    // object type.
    PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNone);
}

CZRBuilding* BuildingAt(uint16_t h) {
    return ZrCast<CZRBuilding>(ResolveObjRef(ScriptRef{h, 0}));
}

// The settlement's buildings in list order (those still there).
std::vector<CZRBuilding*> Buildings(const CZRSettlement* s) {
    std::vector<CZRBuilding*> out;
    // Null gives an empty list, so callers loop over the result without testing the settlement
    // first; OpenAllGatesN, for one, uses s only inside its loop.
    if (!s) return out;
    for (uint16_t h : s->GetBuildings())
        if (CZRBuilding* b = BuildingAt(h)) out.push_back(b);
    return out;
}

// Whether the object's class is the named class or derives from it.
// Kind "Building": every settlement with a central building when no class bears that name.
bool SettlementIsAny(const CZRSettlement* s, const char* kind) {
    CZRSCRegistry* reg = GetSCRegistry();
    // The fallback applies only while no class is called "Building". Once one exists, the name is
    // tested like any other kind, against the class of the central building.
    if (!std::strcmp(kind, "Building") && (!reg || !reg->FindClass(kind)))
        return s && s->GetCentralBuilding();
    return AISettlementIs(s, kind);
}

bool IsTower(const CZRBuilding* b) {
    return AIIsOfClass(b, "Tower");
}
bool IsGate(const CZRBuilding* b) {
    // The const is dropped only to suit the cast; nothing is changed through the pointer.
    return ZrCast<CZRGate>(const_cast<CZRBuilding*>(b)) != nullptr;
}
bool IsBroken(const CZRBuilding* b) {
    return b->GetDamageState() == kBuildingBroken;
}

// In map index order, which decides ties in the searches below: they replace their best only by a
// strictly better one, so the lowest index wins. Empty while there is no map.
std::vector<CZRSettlement*> AllSettlements() {
    std::vector<CZRSettlement*> out;
    CZRMap* map = GetWorld().GetMap();
    if (!map) return out;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i))) out.push_back(s);
    return out;
}

// True with units in the holder, or with a barrack among the buildings whether or not anyone is
// inside. The settlement must not be null.
bool HasGarrison(const CZRSettlement* s) {
    CZRHolder* h = s->GetHolderObject();
    if (h && h->GetUnitCount() > 0) return true;
    for (CZRBuilding* b : Buildings(s))
        if (IsAnyBarrackBuilding(b)) return true;
    return false;
}

// The LSA of the settlement's GAIKA; 0 without one.
uint16_t SettlementLSA(const CZRSettlement* s) {
    CZRGlobalAI* ga = GetGlobalAI();
    // GAIKA 0 stands for none, so it is not passed on to GetGAIKALSA.
    const uint16_t g = ga && s ? ga->GetSettlementGAIKA(s->id) : uint16_t{0};
    return g ? GetGAIKALSA(g) : uint16_t{0};
}

// Mixes both ways of counting: `number` is 1..16 and `owner` an index from 0. Number 3 reads the
// relation that players[2] has to the owner, and not the other way round.
bool AlliedTowards(int32_t number, int32_t owner) {
    if (number < 1 || number > 16) return false;
    return (GetWorld().State().players[number - 1].GetRelation(owner) & kRelationAllied) != 0;
}

CCmdDesc* FindDesc(const char* name) {
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    return reg && name ? reg->GetDescByName(name) : nullptr;
}

// Whether the building's class offers the command (its own or sticky command list).
bool Offers(const CZRBuilding* b, const CCmdDesc* desc) {
    // Compares descriptors by address, so `desc` has to be the registry's own object, as FindDesc
    // returns it.
    CZRScriptClass* cls = b ? b->GetScriptClass() : nullptr;
    if (!cls || !desc) return false;
    const auto& a = cls->GetSourceCmds();
    const auto& s = cls->GetStickySourceCmds();
    return std::find(a.begin(), a.end(), desc) != a.end() || std::find(s.begin(), s.end(), desc) != s.end();
}
// The command of the building's class with that name, or null.
CCmdDesc* OfferedByName(const CZRBuilding* b, const char* name) {
    // Searches the class's own lists by name, where FindDesc asks the registry. The ordinary
    // commands come before the sticky ones.
    CZRScriptClass* cls = b ? b->GetScriptClass() : nullptr;
    if (!cls) return nullptr;
    for (const auto* list : {&cls->GetSourceCmds(), &cls->GetStickySourceCmds()})
        for (CCmdDesc* d : *list)
            if (d && d->GetName() == name) return d;
    return nullptr;
}

void Dispatch(CZRMapObj* o, CCmdDesc* desc, int32_t player) {
    // Sends the command without a place or target, so it suits only commands that a building
    // carries out on itself.
    DispatchCmdToObject(static_cast<uint16_t>(o->GetHandle()), desc, TPoint{0, 0}, kNoDispatchTarget, false,
                        false, player);
}

CZREnvironment* Env() {
    return GetEnvironment();
}
int32_t EnvInt(const std::string& key) {
    // Reads as 0 without an environment, and EnvStr as empty text, so the budget functions then
    // behave as if nothing were reserved or spent.
    return Env() ? Env()->ReadInt(key.c_str()) : 0;
}
std::string EnvStr(const std::string& key) {
    return Env() ? Env()->ReadString(key.c_str()) : std::string();
}
// Takes 64 bits so that a caller can add without wrapping; a sum past the 32-bit range is stored
// as the nearest limit.
void SetEnvInt(const std::string& key, int64_t v) {
    if (Env())
        Env()->WriteInt(key.c_str(), static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- kinds, owners, counts ----

using TKind = bool (*)(const CZRSettlement*);
// Makes a native out of a kind test. K is also called with null when the reference names no
// settlement, so a test used here has to accept null.
template <TKind K> int KindT(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, K(PopSettlement(st)));
    return kNativeDone;
}
using TBldKind = bool (*)(const CZRMapObj*);
template <TBldKind K> int BldKindT(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, K(PopBuilding(st)));
    return kNativeDone;
}

int UnitsInHolderEvalN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    int64_t sum = 0;
    if (CZRHolder* h = s ? s->GetHolderObject() : nullptr)
        for (uint16_t u : h->GetUnitHandleList()) sum += static_cast<uint16_t>(EvalUnitByHandle(u));
    st.PushI32(Clamp32(sum));
    return kNativeDone;
}

using TBldTest = bool (*)(const CZRBuilding*);
bool TowerBroken(const CZRBuilding* b) {
    return IsTower(b) && IsBroken(b);
}
bool GateBroken(const CZRBuilding* b) {
    return IsGate(b) && IsBroken(b);
}
// Counts the buildings that pass T. Buildings leaves out handles that no longer resolve, so T may
// rely on a valid pointer.
template <TBldTest T> int CountT(CScriptStack& st, const ScriptOperand&) {
    int32_t n = 0;
    for (CZRBuilding* b : Buildings(PopSettlement(st))) n += T(b) ? 1 : 0;
    st.PushI32(n);
    return kNativeDone;
}

int EvalDefencesN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    int32_t v = 0;
    if (s) {
        bool tower = false, gate = false;
        for (CZRBuilding* b : Buildings(s)) {
            tower = tower || IsTower(b);
            gate = gate || IsGate(b);
        }
        // Presence counts, not number: any tower gives 300, or 1000 with a garrison, and any gate
        // gives 4000. Two towers with a garrison and one gate make 5000, a gate alone 4000,
        // neither 0.
        v = (tower ? (HasGarrison(s) ? 1000 : 300) : 0) + (gate ? 4000 : 0);
    }
    st.PushI32(v);
    return kNativeDone;
}

int FindCatapultSpotN(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRSettlement* s = PopSettlement(st);
    // The point (-1, -1) is the answer when there is no settlement.
    PushScriptPoint(st, s ? FindCatapultSpot(s, p.x, p.y) : TPoint{-1, -1});
    return kNativeDone;
}

int BestGateN(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRSettlement* s = PopSettlement(st);
    CZRBuilding* best = nullptr;
    int64_t bestScore = 0;
    for (CZRBuilding* b : Buildings(s)) {
        if (!IsGate(b)) continue;
        // Nearness and weakness in one score, where the lowest wins. A gate 300 away with 1000
        // health scores 300 + 200 = 500 and loses to one 400 away with 250 health, which scores
        // 400 + 50 = 450.
        const int64_t score = AIDist(b->GetPos(), p) + b->GetHealth() / 5;
        if (!best || score < bestScore) best = b, bestScore = score;
    }
    PushHandle(st, best);
    return kNativeDone;
}

int OpenAllGatesN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    for (CZRBuilding* b : Buildings(s)) {
        auto* g = ZrCast<CZRGate>(b);
        // Skips gates that are already open, and those in state 1, so their current commands are
        // not cleared and given again.
        if (!g || g->IsFullyOpen() || g->GetState() == 1) continue;
        CCmdDesc* open = FindDesc("opengate");
        // Looked up before ClearCommands, so a gate keeps its queue when the command does not
        // exist.
        if (!open) break;
        g->ClearCommands(true);
        Dispatch(g, open, s->GetPlayer());
    }
    return kNativeDone;
}

int IdleAllGatesN(CScriptStack& st, const ScriptOperand&) {
    // Gates already idle are left alone; the others lose their queued commands.
    for (CZRBuilding* b : Buildings(PopSettlement(st)))
        if (IsGate(b) && b->GetMethod() != "idle") b->ClearCommands(true);
    return kNativeDone;
}

int IsVeryBrokenN(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = PopBuilding(st);
    // Below a twentieth of full health: with a maxhealth of 1000 the answer is true up to 49 and
    // false from 50.
    PushScriptBool(st, b && b->GetHealth() < b->maxhealth / 20);
    return kNativeDone;
}

int CanBeCapturedN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    PushScriptBool(st, s && s->canbecaptured != 0);
    return kNativeDone;
}

enum TRel { kRelAlly, kRelEnemy, kRelOwn };
template <TRel R> int RelT(CScriptStack& st, const ScriptOperand&) {
    const int32_t number = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    bool v = false;
    if (s && number >= 1 && number <= 16) {
        if (R == kRelOwn)
            v = s->GetPlayer() == number - 1;
        else
            v = AlliedTowards(number, s->GetPlayer()) == (R == kRelAlly);
    }
    PushScriptBool(st, v);
    return kNativeDone;
}

int IsIndependentN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    // The player indexes 14 and 15, which scripts know as the numbers 15 and 16.
    PushScriptBool(st, s && (s->GetPlayer() == 14 || s->GetPlayer() == 15));
    return kNativeDone;
}

int GetRelN(CScriptStack& st, const ScriptOperand&) {
    const int32_t number = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    int32_t v = 0;
    // The same bits as the script constants AI_OWN (1), AI_ALLY (2) and AI_ENEMY (4). Ownership is
    // tested first, so a player's own settlement answers 1 and not 2. Without a settlement the
    // answer stays 0, AI_NONE.
    if (s) v = s->GetPlayer() == number - 1 ? 1 : AlliedTowards(number, s->GetPlayer()) ? 2 : 4;
    st.PushI32(v);
    return kNativeDone;
}

int MaxPopulationN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    st.PushI32(s ? s->maxpop : 0);
    return kNativeDone;
}

int BestToSupplyN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    const uint16_t lsa = SettlementLSA(s);
    CZRSettlement* best = nullptr;
    int64_t bestDist = 0;
    // An unknown area (LSA 0) ends the search with no result; otherwise settlements without an
    // area would match one another. Candidates are base townhalls of the same owner in the same
    // area, and the nearest centre wins.
    if (s && lsa) {
        const TPoint c = s->GetCenter();
        for (CZRSettlement* o : AllSettlements()) {
            if (o->GetPlayer() != s->GetPlayer() || !IsBaseTownhallSettlement(o) || SettlementLSA(o) != lsa)
                continue;
            const int64_t d = AIDist(o->GetCenter(), c);
            if (!best || d < bestDist) best = o, bestDist = d;
        }
    }
    PushHandle(st, best);
    return kNativeDone;
}

int SettlementCountN(CScriptStack& st, const ScriptOperand&) {
    // The constructor pops the string, so its place among the other pops matters: it must stand
    // where the parameter's turn comes, counted from the last.
    ScriptStrArg cls(st);
    const int32_t dist = st.PopI32();
    const TPoint p = PopScriptPoint(st);
    int32_t n = 0;
    // The distance is exclusive: a settlement exactly `dist` away is not counted, and a `dist` of
    // 0 finds none.
    for (CZRSettlement* s : AllSettlements())
        if (AIDist(s->GetCenter(), p) < dist && AISettlementIs(s, cls.Text())) ++n;
    st.PushI32(n);
    return kNativeDone;
}

int FindRuinsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t level = st.PopI32();
    const int32_t dist = st.PopI32();
    const TPoint p = PopScriptPoint(st);
    const uint16_t lsa = GetLSAAtPoint(p.x, p.y);
    CZRBuilding* chosen = nullptr;
    for (CZRSettlement* s : AllSettlements()) {
        CZRBuilding* c = s->GetCentralBuilding();
        if (!c || !AISettlementIs(s, "BaseRuins") || AIDist(s->GetCenter(), p) >= dist) continue;
        // The lowest level that may take these ruins is an environment variable of their central
        // building; ruins asking for more than `level` are passed over.
        const int32_t min = EnvInt(MakeBuildingKey(s->id, c->GetHandle(), "minlevel"));
        if (min > level || c->GetItemCount() <= 0 || SettlementLSA(s) != lsa) continue;
        // Each suitable ruin replaces the choice when the draw is 1, so the answer can be null
        // although ruins exist. If 0 and 1 come equally often, two candidates give the second in
        // 1/2 of the cases, the first in 1/4 and none in 1/4. The generator belongs to the world's
        // state: changing the tests or the order above changes how many numbers are drawn and so
        // what later users get.
        if (GetWorld().State().syncRandom.Random(0, 1) == 1) chosen = c;
    }
    PushHandle(st, chosen);
    return kNativeDone;
}

// The commands queued on the building; its idle command, which stands in the queue while
// nothing else does, is none.
int32_t QueuedCount(const CZRBuilding* b) {
    int32_t n = 0;
    for (int32_t i = 0; i < b->GetCmdCount(); ++i) n += b->GetCommand(i)->GetMethod() == "idle" ? 0 : 1;
    return n;
}

int BestBarrackN(CScriptStack& st, const ScriptOperand&) {
    // Despite its name this is an exclusive upper limit on the queue. With 3, and barracks holding
    // 4, 2 and 1 commands, the first is out and the last is chosen; if none is below the limit,
    // the answer is no building.
    const int32_t minQueue = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    CZRBuilding* best = nullptr;
    for (CZRBuilding* b : Buildings(s))
        if (IsAnyBarrackBuilding(b) && QueuedCount(b) < minQueue &&
            (!best || QueuedCount(b) < QueuedCount(best)))
            best = b;
    PushHandle(st, best);
    return kNativeDone;
}

int FindBuildingN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    CZRSettlement* s = PopSettlement(st);
    CZRBuilding* found = nullptr;
    // The first match in list order, by the named class or one derived from it.
    for (CZRBuilding* b : Buildings(s))
        if (AIIsOfClass(b, cls.Text())) {
            found = b;
            break;
        }
    PushHandle(st, found);
    return kNativeDone;
}

int SetToIdxN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    // An index of -1 marks a missing settlement, and IdxToSet turns it back into none.
    st.PushI32(s ? s->id : -1);
    return kNativeDone;
}
int IdxToSetN(CScriptStack& st, const ScriptOperand&) {
    const int32_t i = st.PopI32();
    CZRMap* map = GetWorld().GetMap();
    CZRSettlement* s = map && i >= 0 && i < map->GetSettlementCount()
                           ? ZrCast<CZRSettlement>(map->GetSettlement(i))
                           : nullptr;
    PushHandle(st, s);
    return kNativeDone;
}
int MaxSetIdxN(CScriptStack& st, const ScriptOperand&) {
    CZRMap* map = GetWorld().GetMap();
    // The number of settlements and not the last index: with 5 of them, IdxToSet accepts 0 to 4.
    st.PushI32(map ? map->GetSettlementCount() : 0);
    return kNativeDone;
}

// Null without a settlement or when its owner is not a computer player. A result other than null
// therefore also proves s valid, which the callers use when they read s->id.
CZRAI* OwnerAI(const CZRSettlement* s) {
    return s ? GetComputerPlayer(s->GetPlayer()) : nullptr;
}

int GetEconomyScriptN(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    int32_t v = 0;
    if (s && player >= 1 && player <= 16)
        v = static_cast<uint16_t>(RunGetEconomyScript(static_cast<uint16_t>(s->GetHandle()), player - 1));
    st.PushI32(v);
    return kNativeDone;
}
int RunEconomyScriptN(CScriptStack& st, const ScriptOperand&) {
    const int32_t value = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    if (CZRAI* ai = OwnerAI(s)) ai->SetEconomyScript(s->id, static_cast<uint16_t>(value));
    return kNativeDone;
}
int EconomyScriptN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRAI* ai = OwnerAI(s);
    st.PushI32(ai ? ai->GetEconomyScript(s->id) : 0);
    return kNativeDone;
}
int GetGaikaN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRGlobalAI* ga = GetGlobalAI();
    st.PushI32(s && ga ? ga->GetSettlementGAIKA(s->id) : 0);
    return kNativeDone;
}

int CancelSupplyN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRBuilding* c = s ? s->GetCentralBuilding() : nullptr;
    // Given to the central building; nothing happens without one or when the command is not
    // registered.
    if (CCmdDesc* d = c ? FindDesc("stoptribute") : nullptr) Dispatch(c, d, s->GetPlayer());
    return kNativeDone;
}

// The first two levels are common to both peoples; the third has a name of its own for each and is
// picked in BarrackUpgrade.
const char* const kBarrackLevels[] = {"Barrack Level 1", "Barrack Level 2"};

// The first upgrade the barrack's verifiers allow, or null. The people comes from the class or
// the one it derives from named (id or alternative id) "RBarracks" or "Barrack".
CCmdDesc* BarrackUpgrade(CZRBarrack* b) {
    const CZRScriptClass* cls = b->GetScriptClass();
    if (!cls) return nullptr;
    const char* third = cls->IsHeirOf("RBarracks") ? "RBarrack Level 3"
                        : cls->IsHeirOf("Barrack") ? "GBarrack Level 3"
                                                   : nullptr;
    // A class that derives from neither barrack gets no upgrade at all, not even the two common
    // levels.
    if (!third) return nullptr;
    const std::vector<uint16_t> self{static_cast<uint16_t>(b->GetHandle())};
    for (const char* name : {kBarrackLevels[0], kBarrackLevels[1], third}) {
        CCmdDesc* d = FindDesc(name);
        // Levels are tried from the lowest, and the verifiers decide which one is next for this
        // barrack.
        if (d && CheckCmdVerifiers(*d, self, b->GetPlayer(), nullptr)) return d;
    }
    return nullptr;
}

int UpgradeBestBarrackN(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    CZRBarrack* best = nullptr;
    CCmdDesc* bestCmd = nullptr;
    // The opposite choice to BestBarrackN: the longest queue wins, and it must exceed n. With n =
    // 2 and queues of 2, 5 and 3, the barrack with 5 is upgraded. Ones without a permitted upgrade
    // do not take part, however long their queue.
    uint32_t bestCount = static_cast<uint32_t>(n);
    for (CZRBuilding* b : Buildings(s)) {
        auto* barrack = ZrCast<CZRBarrack>(b);
        if (!barrack || !IsAnyBarrackBuilding(b)) continue;
        CCmdDesc* cmd = BarrackUpgrade(barrack);
        if (cmd && static_cast<uint32_t>(QueuedCount(barrack)) > bestCount) {
            best = barrack;
            bestCount = static_cast<uint32_t>(QueuedCount(barrack));
            bestCmd = cmd;
        }
    }
    if (best) Dispatch(best, bestCmd, best->GetPlayer());
    PushScriptBool(st, best != nullptr);
    return kNativeDone;
}

int RepairAllN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    for (CZRBuilding* b : Buildings(s)) {
        if (!IsBroken(b)) continue;
        CCmdDesc* d = OfferedByName(b, "repair");
        // Tested anew for each building with the reserve kept back, so repairs do not count on
        // gold set aside for research. CanPayCosts itself takes nothing from the stock.
        if (d && CanPayCosts(s, d->costGold, d->costFood, d->costPopulation, true))
            Dispatch(b, d, s->GetPlayer());
    }
    return kNativeDone;
}

template <bool Water> int LsaT(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    int32_t v = 0;
    // The kind test also guards against null: it has to answer false for it, because s is
    // dereferenced right after. Settlements other than shipyards answer 0.
    if (CZRBuilding* c = IsBaseShipyardSettlement(s) ? s->GetCentralBuilding() : nullptr)
        v = Water ? c->GetLsaWater() : c->GetLsaGround();
    st.PushI32(v);
    return kNativeDone;
}

// The settlement of the kind nearest to pt whose relation from player index p is in the filter
// (any owner when p < 0).
CZRSettlement* Nearest(TPoint pt, const char* kind, int32_t number, int32_t filter) {
    // Number 0 becomes -1, which switches the owner test off altogether, so `filter` is then not
    // looked at.
    const int32_t p = number - 1;
    CZRSettlement* best = nullptr;
    int64_t bestDist = 0;
    for (CZRSettlement* s : AllSettlements()) {
        if (!SettlementIsAny(s, kind)) continue;
        // The filter is a set of relation bits, and one bit in common is enough.
        if (p >= 0 && !(PlayerRelation(p, s->GetPlayer()) & filter)) continue;
        const int64_t d = AIDist(s->GetCenter(), pt);
        if (!best || d < bestDist) best = s, bestDist = d;
    }
    return best;
}

// The arguments after the point: 0 none, 1 player, 2 player and filter; Typed: a kind text first.
template <int Extra, bool Typed> int NearestT(CScriptStack& st, const ScriptOperand&) {
    // The defaults for the shorter forms: without a player any owner will do, and a player without
    // a filter is searched with filter 1.
    int32_t filter = 1, number = 0;
    if (Extra >= 2) filter = st.PopI32();
    if (Extra >= 1) number = st.PopI32();
    std::string kind = "BaseTownhall";
    if (Typed) {
        // The text is copied into `kind` because the argument object ends with this block, while
        // the search comes after it.
        ScriptStrArg t(st);
        kind = t.Text();
    }
    const TPoint pt = PopScriptPoint(st);
    PushHandle(st, Nearest(pt, kind.c_str(), number, filter));
    return kNativeDone;
}
int NearestSetAnyN(CScriptStack& st, const ScriptOperand&) {
    const TPoint pt = PopScriptPoint(st);
    // "Building" makes use of the fallback in SettlementIsAny: as long as no class has that name,
    // any settlement with a central building qualifies.
    PushHandle(st, Nearest(pt, "Building", 0, 1));
    return kNativeDone;
}

// ---- research, costs and budgets ----

// The first "NamePlr"/"NameSet" variable of the command's param triples: its kind and key text.
bool FirstUpgradeVar(const CCmdDesc& d, std::string* kind, std::string* var) {
    const char* param = d.GetParam().c_str();
    if (!*param) return false;
    int32_t pos = 0;
    // The list is read three items at a time and `pos` turns -1 at its end. For the items Other,
    // a, b, NameSet, X, c the first triple is passed over and the second answers the kind
    // "NameSet" and the key X. The third item is read only to step over it.
    while (pos != -1) {
        std::string k = GetNextListItem(param, &pos);
        std::string name = pos != -1 ? GetNextListItem(param, &pos) : std::string();
        if (pos != -1) GetNextListItem(param, &pos);
        if (k == "NamePlr" || k == "NameSet") {
            *kind = k;
            *var = name;
            return true;
        }
    }
    return false;
}

// The upgrade variable's value for the settlement (its owner for player variables), or for the
// player number when s is null; `found` tells whether the command names one at all.
std::string UpgradeValue(const CCmdDesc& d, const CZRSettlement* s, int32_t number, bool* found) {
    std::string kind, var;
    *found = FirstUpgradeVar(d, &kind, &var);
    if (!*found) return {};
    // Player keys use the number from 1, so the owner's index gets 1 added: for a settlement of
    // index 2 the variable of player 3 is read.
    if (kind == "NamePlr") return EnvStr(MakePlayerKey(s ? s->GetPlayer() + 1 : number, var.c_str()));
    // A settlement variable has no value without a settlement. Clearing `found` keeps the caller
    // from taking the empty text for a state.
    if (!s) {
        *found = false;
        return {};
    }
    return EnvStr(MakeSettlementKey(s->id, var.c_str()));
}

template <bool Set, bool Done> int ResearchStateT(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRSettlement* s = nullptr;
    int32_t number = 0;
    bool ok = true;
    // Exactly one of the two arguments is popped, whichever the signature has, and even a bad
    // value is taken off the stack before it is refused.
    if (Set)
        ok = (s = PopSettlement(st)) != nullptr;
    else
        ok = (number = st.PopI32()) >= 1 && number <= 16;
    const CCmdDesc* d = FindDesc(name.Text());
    bool found = false;
    const std::string v = ok && d ? UpgradeValue(*d, s, number, &found) : std::string();
    // A command without an upgrade variable is neither researched nor researching; `found` makes
    // both questions answer false.
    PushScriptBool(st, found && v == (Done ? "researched" : "researching"));
    return kNativeDone;
}

int GetCmdCostN(CScriptStack& st, const ScriptOperand&) {
    // Food is the last parameter and so comes off first. A reference that does not resolve is
    // skipped, and an unknown command leaves both script variables as they were.
    uint8_t* food = ResolveScriptRef(st.PopRef(), 4);
    uint8_t* gold = ResolveScriptRef(st.PopRef(), 4);
    ScriptStrArg name(st);
    const CCmdDesc* d = FindDesc(name.Text());
    if (d) {
        if (gold) std::memcpy(gold, &d->costGold, 4);
        if (food) std::memcpy(food, &d->costFood, 4);
    }
    PushScriptBool(st, d != nullptr);
    return kNativeDone;
}

int CanAffordGoldFoodN(CScriptStack& st, const ScriptOperand&) {
    const int32_t food = st.PopI32();
    const int32_t gold = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    // The lowest possible number as the population makes that part of the test hold for any
    // settlement.
    PushScriptBool(st, s && CanPayCosts(s, gold, food, INT64_MIN, true));
    return kNativeDone;
}

template <bool Counted> int CanAffordCmdT(CScriptStack& st, const ScriptOperand&) {
    // Held in 64 bits so that price times count cannot overflow a 32-bit int.
    const int64_t count = Counted ? st.PopI32() : 1;
    ScriptStrArg name(st);
    CZRSettlement* s = PopSettlement(st);
    const CCmdDesc* d = FindDesc(name.Text());
    bool ok = false;
    if (s && d) {
        // The reserve may be spent on the very command it is kept for. With 500 gold, 200 of it
        // reserved, a command costing 400 fails against the remaining 300, but passes against the
        // full 500 when the reserve is its own.
        const bool reservedForIt =
            EnvInt(BudgetKey(s, "Reserve")) != 0 && EnvStr(BudgetKey(s, "ReserveFor")) == d->GetName();
        ok = CanPayCosts(s, d->costGold * count, d->costFood * count, d->costPopulation * count,
                         !reservedForIt);
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

// The settlement's first idle building whose class offers the command, or null.
CZRBuilding* IdleOffering(const CZRSettlement* s, const CCmdDesc* d) {
    for (CZRBuilding* b : Buildings(s))
        if (b->GetMethod() == "idle" && Offers(b, d)) return b;
    return nullptr;
}

int CanResearchN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRSettlement* s = PopSettlement(st);
    const CCmdDesc* d = FindDesc(name.Text());
    bool ok = false;
    if (s && d && IdleOffering(s, d)) {
        bool found = false;
        const std::string v = UpgradeValue(*d, s, 0, &found);
        // A command without an upgrade variable has no state to block it and stays available. The
        // price is not part of this answer; ResearchN tests that.
        ok = !found || (v != "researched" && v != "researching");
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

int ResearchN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRSettlement* s = PopSettlement(st);
    CCmdDesc* d = FindDesc(name.Text());
    // Only the price and an idle building are tested here; whether the research is already done or
    // under way is for CanResearch to say. A script gets no sign when nothing was ordered.
    if (!s || !d || !CanPayCosts(s, d->costGold, d->costFood, d->costPopulation, true)) return kNativeDone;
    if (CZRBuilding* b = IdleOffering(s, d)) Dispatch(b, d, s->GetPlayer());
    return kNativeDone;
}

int ReserveN(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    st.PushI32(s ? Clamp32(GetReservedGold(s)) : 0);
    return kNativeDone;
}
int StopReservingN(CScriptStack& st, const ScriptOperand&) {
    // Clearing the percentage is enough: the other two variables stay behind, but they are not
    // used while "Reserve" is 0.
    if (CZRSettlement* s = PopSettlement(st)) SetEnvInt(BudgetKey(s, "Reserve"), 0);
    return kNativeDone;
}

int ReserveForN(CScriptStack& st, const ScriptOperand&) {
    const int32_t percent = st.PopI32();
    ScriptStrArg tech(st);
    CZRSettlement* s = PopSettlement(st);
    const CCmdDesc* d = FindDesc(tech.Text());
    if (!s || !d) {
        PushScriptBool(st, false);
        return kNativeDone;
    }
    // The old percentage is needed twice: to refuse a second research while one is being saved
    // for, and after the write below to tell a new reservation from a changed one.
    const int32_t r = EnvInt(BudgetKey(s, "Reserve"));
    if (r > 0) {
        if (EnvStr(BudgetKey(s, "ReserveFor")) != tech.Text()) {
            PushScriptBool(st, false);
            return kNativeDone;
        }
        // Asking again for the same research and percentage succeeds without writing anything, so
        // a script may repeat the call.
        if (r == percent) {
            PushScriptBool(st, true);
            return kNativeDone;
        }
    }
    SetEnvInt(BudgetKey(s, "Reserve"), percent);
    if (Env()) Env()->WriteString(BudgetKey(s, "ReserveFor").c_str(), tech.Text());
    // The starting point is noted only when a reservation begins. A changed percentage keeps it,
    // so army spending since the start is counted again at the new rate: 600 spent at 50 percent
    // reserve 300, and 150 after a change to 25.
    if (r <= 0) SetEnvInt(BudgetKey(s, "ReservedAt"), EnvInt(BudgetKey(s, "GoldSpentOnArmy")));
    PushScriptBool(st, true);
    return kNativeDone;
}

template <const char* Key> int BudgetGetT(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    st.PushI32(s ? EnvInt(BudgetKey(s, Key)) : 0);
    return kNativeDone;
}
template <const char* Key> int BudgetAddT(CScriptStack& st, const ScriptOperand&) {
    const int32_t amount = st.PopI32();
    if (CZRSettlement* s = PopSettlement(st)) {
        const std::string key = BudgetKey(s, Key);
        // Added in 64 bits and clamped on writing, so the counter stops at the limit of an int and
        // does not wrap.
        SetEnvInt(key, int64_t{EnvInt(key)} + amount);
    }
    return kNativeDone;
}
// Named arrays because a string literal cannot be a template argument.
constexpr char kArmyKey[] = "GoldSpentOnArmy";
constexpr char kTechKey[] = "GoldSpentOnTech";

int CheckTechBudgetN(CScriptStack& st, const ScriptOperand&) {
    const int64_t budget = st.PopI32();
    ScriptStrArg tech(st);
    CZRSettlement* s = PopSettlement(st);
    const CCmdDesc* d = FindDesc(tech.Text());
    bool ok = false;
    if (s && d) {
        int64_t cost = d->costGold;
        const int64_t gold = s->GetResource(0);
        const int64_t reserved = GetReservedGold(s);
        bool decided = false;
        // When the reserve is meant for this research it counts towards the price. A reserve that
        // covers the price settles the matter; otherwise only the rest is tested, so a price of
        // 500 with 200 reserved goes on as 300.
        if (EnvInt(BudgetKey(s, "Reserve")) != 0 && EnvStr(BudgetKey(s, "ReserveFor")) == d->GetName()) {
            if (reserved >= cost)
                ok = decided = true;
            else
                cost -= reserved;
        }
        if (!decided) {
            const int64_t army = EnvInt(BudgetKey(s, kArmyKey)), spent = EnvInt(BudgetKey(s, kTechKey));
            // `budget` is the percentage of all gold counted, spent and in stock, that research
            // may reach with this purchase. With 600 spent on the army, 300 in stock, 100 spent on
            // research, a price of 100 and no reserve, the total is 1100: a budget of 20 allows
            // 220, enough for the 200 needed, while 15 allows 165 and refuses.
            ok = (army + gold + spent + cost - reserved) * budget / 100 >= spent + cost;
        }
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

} // namespace ai_settlement_natives_detail

// False for a null object, an object without a class and a name that no class bears, so callers
// can pass any of these.
bool AIIsOfClass(const CZRMapObj* o, const char* name) {
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* cls = reg ? reg->FindClass(name) : nullptr;
    return o && cls && o->GetScriptClass() && o->GetScriptClass()->InheritsFrom(cls);
}

// A settlement's kind is the class of its central building.
bool AISettlementIs(const CZRSettlement* s, const char* kind) { return s && AIIsOfClass(s->GetCentralBuilding(), kind); }

int64_t AIDist(TPoint a, TPoint b) {
    // Widened to 64 bits before subtracting, so far apart or negative coordinates do not overflow.
    // From (0, 0) to (3, 4) the distance is 5.
    const uint64_t dx = static_cast<uint64_t>(std::abs(static_cast<int64_t>(a.x) - b.x));
    const uint64_t dy = static_cast<uint64_t>(std::abs(static_cast<int64_t>(a.y) - b.y));
    return static_cast<int64_t>(ISqrt64(dx * dx + dy * dy));
}

using namespace ai_settlement_natives_detail;

// The owner's index is part of the name, "Reserve2" for index 2, so a settlement that changes
// hands does not pass its former owner's budget on to the new one.
std::string BudgetKey(const CZRSettlement* s, const char* name) {
    return MakeSettlementKey(s->id, (std::string(name) + std::to_string(s->GetPlayer())).c_str());
}

int64_t GetReservedGold(CZRSettlement* s) {
    if (!s) return 0;
    const int64_t r = EnvInt(BudgetKey(s, "Reserve"));
    if (r <= 0) return 0;
    // A percentage of what went to the army since the reservation began. With "ReservedAt" 1000,
    // army spending now at 1600 and a percentage of 50, the reserve is 50 * 600 / 100 = 300. It is
    // worked out from spending alone and can exceed the gold in stock.
    return r * (int64_t{EnvInt(BudgetKey(s, kArmyKey))} - EnvInt(BudgetKey(s, "ReservedAt"))) / 100;
}

bool CanPayCosts(CZRSettlement* s, int64_t gold, int64_t food, int64_t population, bool deduct) {
    if (!s) return false;
    // Resource 0 is gold and 1 is food. The reserve is left out for a price without gold: with 100
    // gold and a reserve of 150 the remainder would be -50, and even a free command would fail.
    // The function only compares; `deduct` means holding the reserve back, not paying.
    const int64_t store = s->GetResource(0) - (deduct && gold > 0 ? GetReservedGold(s) : 0);
    return s->GetPopulation() >= population && s->GetResource(1) >= food && store >= gold;
}

std::string DescribeEconomies() {
    std::string out;
    char line[256];
    for (CZRSettlement* s : AllSettlements()) {
        // Settlements whose owner is not a computer player are left out of the list.
        if (!GetComputerPlayer(s->GetPlayer())) continue;
        std::snprintf(
            line, sizeof line, "economy %d player %d gold %d food %d army %d tech %d reserve %lld\n", s->id,
            s->GetPlayer() + 1, s->GetResource(0), s->GetResource(1), EnvInt(BudgetKey(s, kArmyKey)),
            EnvInt(BudgetKey(s, kTechKey)), static_cast<long long>(GetReservedGold(s)));
        out += line;
    }
    if (Env()) {
        const std::string listing =
            MakeEnvironmentListing(*Env(), ("/" + GetWorld().State().mapName + "/").c_str(), 0);
        size_t at = 0;
        // Cuts the listing at each "\r\n" into lines of its own with "env " in front. A last piece
        // without that ending runs to the end of the text, and at = end + 2 then ends the loop.
        while (at < listing.size()) {
            size_t end = listing.find("\r\n", at);
            if (end == std::string::npos) end = listing.size();
            out += "env " + listing.substr(at, end - at) + "\n";
            at = end + 2;
        }
    }
    return out;
}

const std::vector<TZRAIPlayerNative>& GetAISettlementNatives() {
    // Built at the first call and kept, so the reference stays valid. Handlers pop in the reverse
    // order of the parameters written here: changing a signature means changing the pops of its
    // function too. Where a name appears more than once, the parameters tell the forms apart.
    static const std::vector<TZRAIPlayerNative> s_Natives = {
        {"Settlement::UnitsInHolderEval", "int, Settlement s", UnitsInHolderEvalN},
        {"Settlement::NumTowers", "int, Settlement s", CountT<IsTower>},
        {"Settlement::NumTowersBroken", "int, Settlement s", CountT<TowerBroken>},
        {"Settlement::NumGates", "int, Settlement s", CountT<IsGate>},
        {"Settlement::NumGatesBroken", "int, Settlement s", CountT<GateBroken>},
        {"Settlement::EvalDefences", "int, Settlement s", EvalDefencesN},
        {"Settlement::FindCatapultSpot", "point, Settlement s, point pt", FindCatapultSpotN},
        {"Settlement::BestGate", "Gate, Settlement s, point pt", BestGateN},
        {"Settlement::OpenAllGates", "void, Settlement s", OpenAllGatesN},
        {"Settlement::IdleAllGates", "void, Settlement s", IdleAllGatesN},
        {"Building::IsVeryBroken", "bool, Building b", IsVeryBrokenN},
        {"Settlement::CanBeCaptured", "bool, Settlement s", CanBeCapturedN},
        {"Settlement::IsStronghold", "bool, Settlement s", KindT<IsBaseTownhallSettlement>},
        {"Settlement::IsGaulStronghold", "bool, Settlement s", KindT<IsTownhallSettlement>},
        {"Settlement::IsRomeStronghold", "bool, Settlement s", KindT<IsRTownhallSettlement>},
        {"Settlement::IsVillage", "bool, Settlement s", KindT<IsBaseVillageSettlement>},
        {"Settlement::IsGaulVillage", "bool, Settlement s", KindT<IsVillageSettlement>},
        {"Settlement::IsRomeVillage", "bool, Settlement s", KindT<IsRVillageSettlement>},
        {"Settlement::IsOutpost", "bool, Settlement s", KindT<IsOutpostSettlement>},
        {"Settlement::IsGaulOutpost", "bool, Settlement s", KindT<IsGOutpostSettlement>},
        {"Settlement::IsRomeOutpost", "bool, Settlement s", KindT<IsROutpostSettlement>},
        {"Settlement::IsShipyard", "bool, Settlement s", KindT<IsBaseShipyardSettlement>},
        {"Settlement::IsAlly", "bool, Settlement s, int idPlayer", RelT<kRelAlly>},
        {"Settlement::IsEnemy", "bool, Settlement s, int idPlayer", RelT<kRelEnemy>},
        {"Settlement::IsOwn", "bool, Settlement s, int idPlayer", RelT<kRelOwn>},
        {"Settlement::IsIndependent", "bool, Settlement s", IsIndependentN},
        {"Settlement::GetRel", "int, Settlement s, int idPlayer", GetRelN},
        {"Settlement::MaxPopulation", "int, Settlement s", MaxPopulationN},
        {"Settlement::BestToSupply", "Settlement, Settlement s", BestToSupplyN},
        {"SettlementCount", "int, point around, int dist, str class", SettlementCountN},
        {"FindRuins", "Obj, point around, int dist, int level", FindRuinsN},
        {"Settlement::BestBarrack", "Barrack, Settlement s, int nMinQueue", BestBarrackN},
        {"Settlement::FindBuilding", "Building, Settlement s, str base_class", FindBuildingN},
        {"Building::IsBarrack", "bool, Building b", BldKindT<IsAnyBarrackBuilding>},
        {"Building::IsGaulBarrack", "bool, Building b", BldKindT<IsBarrackBuilding>},
        {"Building::IsRomeBarrack", "bool, Building b", BldKindT<IsRBarracksBuilding>},
        {"SetToIdx", "int, Settlement pSet", SetToIdxN},
        {"IdxToSet", "Settlement, int nSetIdx", IdxToSetN},
        {"MaxSetIdx", "int", MaxSetIdxN},
        {"Settlement::GetEconomyScript", "int, Settlement s, int idPlayer", GetEconomyScriptN},
        {"Settlement::RunEconomyScript", "void, Settlement s, int es", RunEconomyScriptN},
        {"Settlement::EconomyScript", "int, Settlement s", EconomyScriptN},
        {"Settlement::GetGaika", "GAIKA, Settlement s", GetGaikaN},
        {"Settlement::CancelSupply", "void, Settlement s", CancelSupplyN},
        {"Settlement::UpgradeBestBarrack", "bool, Settlement s, int n", UpgradeBestBarrackN},
        {"Settlement::RepairAll", "void, Settlement s", RepairAllN},
        {"Settlement::WaterLsa", "int, Settlement set", LsaT<true>},
        {"Settlement::LandLsa", "int, Settlement set", LsaT<false>},
        {"NearestStronghold", "Settlement, point pt, int idPlayer, int fltPlayer", NearestT<2, false>},
        {"NearestStronghold", "Settlement, point pt, int idPlayer", NearestT<1, false>},
        {"NearestStronghold", "Settlement, point pt", NearestT<0, false>},
        {"NearestSet", "Settlement, point pt, str type, int idPlayer, int fltPlayer", NearestT<2, true>},
        {"NearestSet", "Settlement, point pt, str type, int idPlayer", NearestT<1, true>},
        {"NearestSet", "Settlement, point pt", NearestSetAnyN},
        {"IsResearched", "bool, Settlement set, str research", ResearchStateT<true, true>},
        {"IsResearched", "bool, int idPlayer, str research", ResearchStateT<false, true>},
        {"IsResearching", "bool, Settlement set, str research", ResearchStateT<true, false>},
        {"IsResearching", "bool, int idPlayer, str research", ResearchStateT<false, false>},
        {"GetCmdCost", "bool, str cmd, int *gold, int *food", GetCmdCostN},
        {"Settlement::CanAfford", "bool, Settlement set, int gold, int food", CanAffordGoldFoodN},
        {"Settlement::CanAfford", "bool, Settlement set, str cmd", CanAffordCmdT<false>},
        {"Settlement::CanAfford", "bool, Settlement set, str cmd, int nCount", CanAffordCmdT<true>},
        {"Settlement::CanResearch", "bool, Settlement set, str research", CanResearchN},
        {"Settlement::Research", "void, Settlement set, str research", ResearchN},
        {"Settlement::Reserve", "int, Settlement set", ReserveN},
        {"Settlement::StopReserving", "void, Settlement set", StopReservingN},
        {"Settlement::ReserveFor", "bool, Settlement set, str tech, int percent", ReserveForN},
        {"Settlement::GoldSpentOnArmy", "int, Settlement set", BudgetGetT<kArmyKey>},
        {"Settlement::SpentGoldOnArmy", "void, Settlement set, int amount", BudgetAddT<kArmyKey>},
        {"Settlement::GoldSpentOnTech", "int, Settlement set", BudgetGetT<kTechKey>},
        {"Settlement::SpentGoldOnTech", "void, Settlement set, int amount", BudgetAddT<kTechKey>},
        {"Settlement::CheckTechBudget", "bool, Settlement set, str tech, int budget", CheckTechBudgetN},
    };
    return s_Natives;
}
