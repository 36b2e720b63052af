// ai_player_natives.cpp -- see ai_player_natives.h.
#include "ai/ai_player_natives.h"

#include "ai/ai_hooks.h"
#include "ai/global_ai_game.h"
#include "ai/kind_tests.h"
#include "ai/lsa_routes.h"
#include "ai/squads.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_script_types.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_string.h"

#include <cstring>
#include <string>

namespace ai_player_natives_detail {

// Which players a sum runs over for player index p: 0 the player alone, 1 the player and its
// allies (relation not enemy), 2 its enemies.
enum TScope { kOwn, kAllied, kEnemy };

// Both indexes count from 0. The allied scope includes the player itself, because PlayerRelation
// gives 1 for equal indexes, which is not 4.
bool InScope(int32_t p, int32_t q, TScope scope) {
    if (scope == kOwn) return p == q;
    const int32_t r = PlayerRelation(p, q);
    return scope == kAllied ? r != 4 : r == 4;
}

// Scripts number players from 1, the code from 0: script player 3 becomes index 2. A number
// outside 1 to 16 gives 0 without calling the function. Otherwise the function is called once for
// each player in scope and its results are added.
template <class Fn> int32_t SumPlayers(int32_t number, TScope scope, Fn&& value) {
    const int32_t p = number - 1;
    if (p < 0 || p >= 16) return 0;
    int32_t sum = 0;
    for (int32_t q = 0; q < 16; ++q)
        if (InScope(p, q, scope)) sum += value(q);
    return sum;
}

// A player without an army counts as 0, so sums over allies or enemies need no check of their own.
int32_t ArmyUnits(int32_t q) {
    CZRArmy* a = GetArmy(q);
    return a ? a->MilUnits : 0;
}
int32_t ArmyEval(int32_t q) {
    CZRArmy* a = GetArmy(q);
    return a ? a->TotalSquadEval() : 0;
}

using TKind = bool (*)(const CZRSettlement*);

// Walks the whole settlement list again for each player in scope, so the cost grows with both.
// Without a map the count is 0.
int32_t CountSettlements(int32_t number, TScope scope, TKind kind) {
    CZRMap* map = GetWorld().GetMap();
    if (!map) return 0;
    return SumPlayers(number, scope, [&](int32_t q) {
        int32_t n = 0;
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
            // The cast result is tested before use, so an entry that is no CZRSettlement is
            // skipped.
            auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
            if (s && s->GetPlayer() == q && kind(s)) ++n;
        }
        return n;
    });
}

// The scope is a template argument, which makes each variant a plain function the table at the end
// can point to. Each native must pop exactly its declared arguments and push its one result, or
// the script's stack shifts.
template <TScope S> int MilUnitsT(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SumPlayers(st.PopI32(), S, ArmyUnits));
    return kNativeDone;
}
template <TScope S> int MilEvalT(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SumPlayers(st.PopI32(), S, ArmyEval));
    return kNativeDone;
}
// The settlement test is also fixed at compile time, so three tests and three scopes give nine
// natives from one body.
template <TScope S, TKind K> int SettlementsT(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(CountSettlements(st.PopI32(), S, K));
    return kNativeDone;
}
// Arguments come off the stack last first: the class name before the player number. The name is
// copied to a std::string once and then used for each player in the sum.
template <TScope S> int CountT(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    const std::string name = cls.Text();
    const int32_t number = st.PopI32();
    st.PushI32(SumPlayers(number, S, [&](int32_t q) {
        CZRArmy* a = GetArmy(q);
        return a ? a->GetClassCount(name) : 0;
    }));
    return kNativeDone;
}

// Bad numbers become 0xFFFF instead of wrapping: a plain cast would turn 65536 into 0 and so name
// a different LSA.
uint16_t ToLSA(int32_t v) { return v >= 0 && v < 0x10000 ? static_cast<uint16_t>(v) : uint16_t{0xFFFF}; }

int GAIKALSAN(CScriptStack& st, const ScriptOperand&) {
    const int32_t g = st.PopI32();
    // Area 0 means none, and larger values than 16 bits hold would wrap, so both give 0 without a
    // lookup.
    st.PushI32(g > 0 && g < 0x10000 ? GetGAIKALSA(static_cast<uint16_t>(g)) : 0);
    return kNativeDone;
}
int LSAXYN(CScriptStack& st, const ScriptOperand&) {
    // y was pushed last and so is popped first; swapping these two lines would swap the
    // coordinates.
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    st.PushI32(GetLSAAtPoint(x, y));
    return kNativeDone;
}
int LSAPointN(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    st.PushI32(GetLSAAtPoint(p.x, p.y));
    return kNativeDone;
}
int ObjLSAN(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = ResolveObjRef(st.PopRef());
    const TPoint p = o ? o->GetPos() : TPoint{-1, -1};
    // A reference that no longer resolves gives 0; the placeholder point is not looked up.
    st.PushI32(o ? GetLSAAtPoint(p.x, p.y) : 0);
    return kNativeDone;
}
int CheckLsaPathN(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t dst = st.PopI32();
    const int32_t src = st.PopI32();
    // Popped in reverse as player, dst, src, then passed in the declared order. The player is
    // turned into an index here, and ToLSA marks bad LSA numbers.
    st.PushI32(FindLSARoute(ToLSA(src), ToLSA(dst), player - 1, std::string(), -1, -1));
    return kNativeDone;
}

using TShipQuery = int32_t (*)(int32_t player, uint16_t lsa);
// The query is the template argument, so the four ship natives differ only in the function called.
// That function gets index player - 1, which is -1 for script player 0, and 0xFFFF for a bad LSA.
template <TShipQuery Q> int ShipsT(CScriptStack& st, const ScriptOperand&) {
    const int32_t lsa = st.PopI32();
    const int32_t player = st.PopI32();
    st.PushI32(Q(player - 1, ToLSA(lsa)));
    return kNativeDone;
}

// The player's ship need in the LSA, or null for a bad player or LSA.
int32_t* ShipNeed(int32_t number, int32_t lsa) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga || number < 1 || number > 16 || lsa < 0 || static_cast<size_t>(lsa) >= ga->GetLSAs().size()) return nullptr;
    // Points into the live record, so writing through it changes the stored need. Use it at once;
    // it does not outlive a resize of the LSA list.
    return &ga->GetLSAs()[static_cast<size_t>(lsa)].shipneed[number - 1];
}
int ClrShipNeedsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t lsa = st.PopI32();
    // The LSA was popped in its own statement to fix the order. Both arguments are off the stack
    // even when the lookup fails, and then nothing is written.
    if (int32_t* n = ShipNeed(st.PopI32(), lsa)) *n = 0;
    return kNativeDone;
}
int IncShipNeedsN(CScriptStack& st, const ScriptOperand&) {
    const int32_t lsa = st.PopI32();
    if (int32_t* n = ShipNeed(st.PopI32(), lsa)) ++*n;
    return kNativeDone;
}
int IsWaterLsaN(CScriptStack& st, const ScriptOperand&) {
    const int32_t lsa = st.PopI32();
    CZRGlobalAI* ga = GetGlobalAI();
    // Tests run from left to right, so the list is indexed only once the analysis exists and the
    // number is in range.
    PushScriptBool(st, ga && lsa >= 0 && static_cast<size_t>(lsa) < ga->GetLSAs().size() &&
                           ga->GetLSAs()[static_cast<size_t>(lsa)].type == TZRLSA::kWater);
    return kNativeDone;
}

// Row is the unit type 0 to 5, column 1 is taken when the rome flag is set. The three tables share
// this layout, so a new type needs a row in each, plus wider limits in UTableT and CheckUEnabled.
const char* const kUType[6][2] = {{"GSwordsman", "RHastatus"}, {"GArcher", "RArcher"},     {"GAxeman", "RGladiator"},
                                  {"GSpearman", "RPrinciple"}, {"GHorseman", "RScout"},     {"GWFighter", "RPraetorian"}};
const char* const kUTech[6][2] = {{"", ""},
                                  {"", "Roman Archers"},
                                  {"Gaul Axeman", "Roman Gladiator"},
                                  {"Gaul Spearman", "Roman Principle"},
                                  {"Gaul Horseman", "Roman Horseman"},
                                  {"Gaul Woman Warrior", "Roman Pretorian"}};
// These names cannot be derived from the class names: type 0 in column 1 is RHastatus above but
// trainRSwordsman here.
const char* const kUTrainCmd[6][2] = {{"trainGSwordsman", "trainRSwordsman"}, {"trainGArcher", "trainRArcher"},
                                      {"trainGAxeman", "trainRGladiator"},   {"trainGSpearman", "trainRSpearman"},
                                      {"trainGHorseman", "trainRHorseman"},  {"trainGWFighter", "trainRPretorian"}};

// Serves all three tables through a pointer to a table as template argument. A type outside 0 to 5
// gives an empty string instead of reading past the rows.
template <const char* const (*Table)[2]> int UTableT(CScriptStack& st, const ScriptOperand&) {
    const bool rome = st.PopU8() != 0;
    const int32_t type = st.PopI32();
    const char* text = type >= 0 && type < 6 ? Table[type][rome ? 1 : 0] : "";
    PushScriptStr(st, NewScriptString(text));
    return kNativeDone;
}
int UEnabledN(CScriptStack& st, const ScriptOperand&) {
    const int32_t bit = st.PopI32();
    const uint32_t mask = static_cast<uint32_t>(st.PopI32());
    // Only the low five bits of the number count, which keeps the shift defined: bit 33 tests bit
    // 1. With mask 5, bit 2 gives true and bit 1 false.
    PushScriptBool(st, (mask >> (static_cast<uint32_t>(bit) & 31)) & 1);
    return kNativeDone;
}
int CheckUEnabledN(CScriptStack& st, const ScriptOperand&) {
    const bool rome = st.PopU8() != 0;
    const int32_t type = st.PopI32();
    const int32_t max = st.PopI32();
    const int32_t number = st.PopI32();
    // The script passes its variable by reference. Its four bytes are copied to a local, changed
    // by CheckUEnabled and copied back, which needs no alignment. If the reference does not
    // resolve, the check still runs on a mask of 0 and only the answer is returned.
    uint8_t* var = ResolveScriptRef(st.PopRef(), 4);
    int32_t mask = 0;
    if (var) std::memcpy(&mask, var, 4);
    const bool ok = CheckUEnabled(&mask, number, max, type, rome);
    if (var) std::memcpy(var, &mask, 4);
    PushScriptBool(st, ok);
    return kNativeDone;
}

}  // namespace ai_player_natives_detail

using namespace ai_player_natives_detail;

bool CheckUEnabled(int32_t* mask, int32_t number, int32_t max, int32_t type, bool rome) {
    // Invalid arguments return false and leave the mask as it was, unlike a refusal further down,
    // which clears the bit.
    if (type < 0 || type > 5 || number < 1 || number > 16) return false;
    const int32_t b = 1 << type;
    // A negative maximum means no limit, so the army is not asked at all.
    if (max < 0) {
        *mask |= b;
        return true;
    }
    // Zero forbids the type outright, even when the player has none of it.
    if (max == 0) {
        *mask &= ~b;
        return false;
    }
    CZRArmy* army = GetArmy(number - 1);
    // The count must be strictly below the maximum, so there is room for one more: with max 3, two
    // units set the bit and three clear it. Type 2 uses bit value 4. A player without an army
    // counts as having none.
    const bool ok = (army ? army->GetClassCount(kUType[type][rome ? 1 : 0]) : 0) < max;
    if (ok) *mask |= b;
    else *mask &= ~b;
    return ok;
}

const std::vector<TZRAIPlayerNative>& GetAIPlayerNatives() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each signature gives the result type first, then the parameters, and must match what
    // its function pops and pushes. A name alone is not unique: LSA appears twice and is told
    // apart by its parameters.
    static const std::vector<TZRAIPlayerNative> s_Natives = {
        {"MilUnits", "int, int idPlayer", MilUnitsT<kOwn>},
        {"MilEval", "int, int idPlayer", MilEvalT<kOwn>},
        {"AllyMilUnits", "int, int idPlayer", MilUnitsT<kAllied>},
        {"AllyMilEval", "int, int idPlayer", MilEvalT<kAllied>},
        {"EnemyMilUnits", "int, int idPlayer", MilUnitsT<kEnemy>},
        {"EnemyMilEval", "int, int idPlayer", MilEvalT<kEnemy>},
        {"Strongholds", "int, int idPlayer", SettlementsT<kOwn, IsBaseTownhallSettlement>},
        {"AllyStrongholds", "int, int idPlayer", SettlementsT<kAllied, IsBaseTownhallSettlement>},
        {"EnemyStrongholds", "int, int idPlayer", SettlementsT<kEnemy, IsBaseTownhallSettlement>},
        {"Villages", "int, int idPlayer", SettlementsT<kOwn, IsBaseVillageSettlement>},
        {"AllyVillages", "int, int idPlayer", SettlementsT<kAllied, IsBaseVillageSettlement>},
        {"EnemyVillages", "int, int idPlayer", SettlementsT<kEnemy, IsBaseVillageSettlement>},
        {"Outposts", "int, int idPlayer", SettlementsT<kOwn, IsOutpostSettlement>},
        {"AllyOutposts", "int, int idPlayer", SettlementsT<kAllied, IsOutpostSettlement>},
        {"EnemyOutposts", "int, int idPlayer", SettlementsT<kEnemy, IsOutpostSettlement>},
        {"Count", "int, int idPlayer, str class", CountT<kOwn>},
        {"AllyCount", "int, int idPlayer, str class", CountT<kAllied>},
        {"EnemyCount", "int, int idPlayer, str class", CountT<kEnemy>},
        {"GAIKA::LSA", "int, GAIKA gaika", GAIKALSAN},
        {"LSA", "int, int x, int y", LSAXYN},
        {"LSA", "int, point pt", LSAPointN},
        {"Obj::LSA", "int, Obj obj", ObjLSAN},
        {"CheckLsaPath", "int, int lsaSrc, int lsaDst, int playerId", CheckLsaPathN},
        {"Ships", "int, int idPlayer, int lsa", ShipsT<GetShipsOf>},
        {"AllyShips", "int, int idPlayer, int lsa", ShipsT<GetAllyShips>},
        {"EnemyShips", "int, int idPlayer, int lsa", ShipsT<GetEnemyShips>},
        {"ShipNeeds", "int, int idPlayer, int lsa", ShipsT<GetShipNeed>},
        {"ClrShipNeeds", "void, int idPlayer, int lsa", ClrShipNeedsN},
        {"IncShipNeeds", "void, int idPlayer, int lsa", IncShipNeedsN},
        {"IsWaterLsa", "bool, int lsa", IsWaterLsaN},
        {"UType", "str, int nType, bool bRome", UTableT<kUType>},
        {"UTech", "str, int nType, bool bRome", UTableT<kUTech>},
        {"UTrainCmd", "str, int nType, bool bRome", UTableT<kUTrainCmd>},
        {"UEnabled", "bool, int mask, int bit", UEnabledN},
        {"CheckUEnabled", "bool, int *mask, int idPlayer, int max, int nType, bool bRome", CheckUEnabledN},
    };
    return s_Natives;
}
