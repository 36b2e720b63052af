// The building script module. Every native pops its arguments and pushes one result; an object
// argument that names nothing is reported to the script error reporter and answers the neutral
// result without changing anything.
#include "game/buildings/building_natives.h"

#include "engine/core/le.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/script_engine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace building_natives_detail {

// Answers GetExitVector when the building, its class or the vector is missing.
constexpr TPoint kNoPoint{-1, -1};
// Units whose danger is at most this count as calm when a tower weighs targets outside its range.
constexpr int32_t kCalmDanger = 3;

// Null both for a reference that resolves to nothing and for an object that is not a building;
// callers treat the two alike.
CZRBuilding* BuildingOf(ScriptRef r) { return ZrCast<CZRBuilding>(ResolveObjRef(r)); }
CZRBuilding* PopBuilding(CScriptStack& st) { return BuildingOf(st.PopRef()); }

void Invalid(const char* fn) { ReportInvalidObject(fn); }
void InvalidParam(const char* fn) { ReportInvalidParam(1, fn); }

// Reports a missing building under the native's script name and still returns null, so each caller
// only has to choose its neutral result.
CZRBuilding* Pop(CScriptStack& st, const char* fn) {
    CZRBuilding* b = PopBuilding(st);
    if (!b) Invalid(fn);
    return b;
}

// Null becomes kNullScriptHandle, so a native can pass on a failed lookup without testing it
// first.
void PushHandle(CScriptStack& st, const CHandleObject* o) {
    PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
}

// Class fields that were never set hold kUnsetInt; scripts must see 0 instead of that marker.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }
// An unset flag reads as false, although the marker itself may be non-zero.
bool ClassFlag(int32_t v) { return v != 0 && v != kUnsetInt; }

// Accepts null so that the result of Pop can be handed in unchecked.
CZRSettlement* SettlementOf(const CZRBuilding* b) { return b ? FindSettlement(b->GetSettlementHandle()) : nullptr; }

bool IsWaterUnit(const CZRMapObj* o) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c && ClassFlag(c->m_water_unit);
}

// Prefers the clock of scheduler 0 and falls back on the world's game time when there is none.
// Attack both compares against this value and stores it, so its stamps and its delay test use the
// same source.
uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// ---- the tower's target ----

struct TTowerSearch {
    // State of one search, carried from unit to unit while the grid is walked: the tower's combat
    // values are copied once in self, and best, bestDist and calm describe the fallback held so
    // far.
    CZRBuilding* tower;
    TCombatant self;
    CZRUnit* best = nullptr;
    int64_t bestDist = 0;
    bool calm = false;

    // Answers whether the walk goes on.
    bool Visit(CZRMapObj* o) {
        auto* u = ZrCast<CZRUnit>(o);
        // Dead units and units inside a holder are passed over; returning true only means that the
        // walk continues.
        if (!u || u->IsDead() || u->InHolder()) return true;
        const CZRScriptClass* c = u->GetScriptClass();
        // A negative target factor excludes a class from tower fire. The unset marker is tested
        // first so that it is not mistaken for such a factor.
        if (c && c->m_target_factor != kUnsetInt && c->m_target_factor < 0) return true;
        if (!tower->IsValidTarget(u)) return true;
        const int64_t d = ::DistTo(self, u->GetCombatant());
        if (d > self.sight) return true;
        // The first unit that gets this far is kept as the fallback before any range test, so a
        // tower with something in sight has an answer. The walk goes on, since a later unit within
        // range is preferred.
        if (!best) {
            best = u;
            bestDist = d;
            calm = u->GetDanger() <= kCalmDanger;
            return true;
        }
        // Once a fallback is held, units closer than the minimum range cannot replace it.
        if (d < self.minrange) return true;
        // A unit between minrange and range settles the search at once. bestDist is left alone
        // because nothing reads it after the walk ends.
        if (d <= self.range) {
            best = u;
            return false;
        }
        // Outside the range only a calm unit may replace the fallback. Against a calm fallback at
        // distance 12, a calm unit at 12 or less wins, so a tie goes to the later one.
        if (u->GetDanger() <= kCalmDanger && (!calm || d <= bestDist)) {
            best = u;
            bestDist = d;
        }
        return true;
    }
};

}  // namespace building_natives_detail


// Walks the grid around the tower, filters by owner, visibility and the sight square, and leaves
// the choice to TTowerSearch::Visit. A tower whose player is outside 0..kPlayerCount-1 keeps empty
// masks, so no object passes the filter and the answer is null.
CZRMapObj* FindTowerTarget(CZRBuilding* b) {
    CZRMap* map = GetCurrentMap();
    if (!b || !map) return nullptr;
    building_natives_detail::TTowerSearch search{b, b->GetCombatant()};
    const int32_t player = b->GetPlayer();
    uint32_t enemies = 0, sight = 0;
    if (player >= 0 && player < kPlayerCount) {
        enemies = GetWorld().State().players[player].enemyMask;
        sight = GetWorld().State().players[player].sightMask;
    }
    // Negative sight counts as 0. For a sight of 10 the reach is 10 + 5 + 1 = 16, beyond the
    // square's corner at about 14.1. The extra 1 covers the halving that rounds down: a sight of 1
    // gives 1 + 0 + 1 = 2, against a corner at about 1.41.
    const int32_t r = std::max<int32_t>(search.self.sight, 0);
    // The search square (position +- sight) lies inside the circle of 3/2 its half side.
    const int32_t reach = r + r / 2 + 1;
    map->GetObjGrid().EnumInCircle(b->x, b->y, reach, enemies, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if ((o->dwFlags & enemies) == 0) return false;
        // A hidden object stays a candidate only if one of its low 16 flag bits is in the player's
        // sight mask.
        if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & 0xFFFFu & sight)) return false;
        // Cuts the circle back to the square of the sight. The subtraction is done in 64 bits so
        // that distant coordinates cannot overflow.
        if (std::abs(int64_t{o->x} - b->x) > r || std::abs(int64_t{o->y} - b->y) > r) return false;
        // The grid callback stops on true while Visit answers true to go on, hence the negation.
        return !search.Visit(o);
    });
    // Choosing changes the unit: one with danger 3 goes to 4 and is no longer calm for the next
    // tower that searches. Calling this just to look therefore affects later choices.
    if (search.best) search.best->AddDanger(1);
    return search.best;
}

namespace building_natives_detail {

// ---- the natives ----

int BestTarget(CScriptStack& st, const ScriptOperand&) {
    // Not a pure query: a found target has its danger raised by FindTowerTarget. A missing
    // building gives the null handle.
    CZRBuilding* b = Pop(st, "Building::BestTarget");
    PushHandle(st, b ? FindTowerTarget(b) : nullptr);
    return kNativeDone;
}

// Latent: [Building 6][Obj 6][call byte]. Every call checks the shot again, so a target that
// left the range or a garrison that emptied while the tower waited ends the call with false.
int Attack(CScriptStack& st, const ScriptOperand&) {
    // Two references of 6 bytes and the call byte: 6 + 6 + 1 = 13.
    constexpr uint32_t kFrame = 13;
    // The arguments are read in place, not popped, because a call that has to wait is entered
    // again and needs the same frame.
    uint8_t* base = st.Top(kFrame);
    if (!base) return kNativeAbort;
    // The only way to finish with a result: the whole frame is dropped before the bool is pushed,
    // so each ending leaves the stack in the same shape.
    auto done = [&](bool result) {
        st.Drop(kFrame);
        PushScriptBool(st, result);
        return kNativeDone;
    };
    // Leaves the frame untouched and asks to be called after ms. The wait is clamped because the
    // interval is a signed 32-bit value.
    auto again = [](uint32_t ms) {
        if (int32_t* target = GetCallIntervalTarget()) *target = static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX));
        return kNativeAgain;
    };
    // Each reference is a 16-bit little-endian part followed by a 32-bit one, so the building's
    // parts lie at offsets 0 and 2 and the target's at 6 and 8.
    CZRBuilding* b = BuildingOf(ScriptRef{LoadLE16(base), static_cast<int32_t>(LoadLE32(base + 2))});
    auto* target = ZrCast<CZRScriptObj>(ResolveObjRef(ScriptRef{LoadLE16(base + 6), static_cast<int32_t>(LoadLE32(base + 8))}));
    if (!b) {
        Invalid("Building::Attack");
        return done(false);
    }
    if (!target) {
        InvalidParam("Building::Attack");
        return done(false);
    }
    CZRSettlement* s = SettlementOf(b);
    // Tested before the waits, so a tower that can no longer shoot ends the call now instead of
    // sleeping through its delay first.
    if (!s || s->GetFireRate() == 0 || !::CanAttack(b->GetCombatant(), target->GetCombatant())) return done(false);
    const uint32_t now = Now();
    // Widened to 64 bits so that a last shot stamped later than now gives a negative number, not a
    // huge unsigned one.
    const int64_t elapsed = int64_t{now} - b->GetLastFired();
    const CZRScriptClass* c = b->GetScriptClass();
    const int64_t delay = c ? ClassInt(c->m_attack_delay) : 0;
    // The building's own delay comes first. With a delay of 1000, a last shot at 5000 and now at
    // 5400, 400 have elapsed and the call asks to return in 600.
    if (elapsed < delay) return again(static_cast<uint32_t>(delay - elapsed));
    // The settlement's pause between shots applies on top of the building's delay; both must have
    // run out in the same call before an arrow is made.
    if (const uint32_t wait = s->GetTimeToNextShot(); wait > 0) return again(wait);

    // Building and settlement get the same time, the one the delay was measured against. Stamping
    // belongs after the last wait, or a call that merely waits would push its own shot back.
    b->SetLastFired(static_cast<int32_t>(now));
    s->SetLastFired(static_cast<int32_t>(now));
    TPoint from{}, to{};
    // The arrow flies between the closest points of the two objects, not between their positions.
    FindClosestEntityPoints(b, target, &from, &to);
    CZRSCRegistry* reg = GetSCRegistry();
    // Stays null when there is no registry or the building has no class; the arrow is created all
    // the same.
    CZRScriptClass* shotClass = reg && c ? reg->FindClass(c->m_projectile_class.c_str()) : nullptr;
    auto* arrow = new CZRArrowShot(shotClass, b, target, from.x, from.y, to.x, to.y);
    arrow->StartScripts();
    // Only units are reported to the squad AI; other targets are shot without notice.
    if (auto* u = ZrCast<CZRUnit>(target)) GetWorld().Ports().unitServices.Get().AINoteSquadFight(u, b);
    return done(true);
}

// Arguments come off in reverse order, the unit before the building. Each failure has its own
// fallback: without a building the unit's position, or (0,0) if that is missing too; without a
// unit the building's position.
int GetEnterPoint(CScriptStack& st, const ScriptOperand&) {
    auto* u = ZrCast<CZRUnit>(ResolveObjRef(st.PopRef()));
    CZRBuilding* b = PopBuilding(st);
    TPoint p{0, 0};
    if (!b) {
        Invalid("Building::GetEnterPoint");
        if (u) p = u->GetPos();
    } else if (!u) {
        InvalidParam("Building::GetEnterPoint");
        p = b->GetPos();
    } else {
        p = b->GetAccessPoint(IsWaterUnit(u), u->GetPos());
        // (-1,-1) means that no access point was found; the building's own position is answered so
        // the script never receives that marker from here.
        if (p.x == -1 && p.y == -1) p = b->GetPos();
    }
    PushScriptPoint(st, p);
    return kNativeDone;
}

// Shared by both GetExitPoint natives. When the building has no access point of the wanted kind,
// marked by (-1,-1), the given point comes back unchanged.
TPoint ExitPoint(CZRBuilding* b, bool water, TPoint p) {
    const TPoint q = b->GetAccessPointFor(water, p);
    return q.x == -1 && q.y == -1 ? p : q;
}

// The object only decides between a water and a land exit; the point is the one the script passed.
// If both objects are missing, just the building is reported.
int GetExitPointFor(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRMapObj* o = ResolveObjRef(st.PopRef());
    CZRBuilding* b = PopBuilding(st);
    if (!b || !o) {
        if (!b) Invalid("Building::GetExitPoint");
        else InvalidParam("Building::GetExitPoint");
        PushScriptPoint(st, p);
        return kNativeDone;
    }
    PushScriptPoint(st, ExitPoint(b, IsWaterUnit(o), p));
    return kNativeDone;
}

// The overload for scripts that have no object at hand: the bool on top of the stack chooses the
// water exit directly.
int GetExitPointWater(CScriptStack& st, const ScriptOperand&) {
    const bool water = st.PopU8() != 0;
    const TPoint p = PopScriptPoint(st);
    CZRBuilding* b = Pop(st, "Building::GetExitPoint");
    PushScriptPoint(st, b ? ExitPoint(b, water, p) : p);
    return kNativeDone;
}

// A building that belongs to no settlement gives the null handle without an error; only a missing
// building is reported.
int Settlement(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::settlement");
    PushHandle(st, SettlementOf(b));
    return kNativeDone;
}

// A missing building counts as broken.
int IsBroken(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::IsBroken");
    PushScriptBool(st, b ? b->GetDamageState() == kBuildingBroken : true);
    return kNativeDone;
}

int IsCentralBuilding(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::IsCentralBuliding");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    // A missing building answers true, but a building without a class answers false.
    PushScriptBool(st, b ? c && ClassFlag(c->m_is_central_building) : true);
    return kNativeDone;
}

// Registered with result type 0, so nothing is pushed, whether or not the building exists.
int RRepair(CScriptStack& st, const ScriptOperand&) {
    if (CZRBuilding* b = Pop(st, "Building::RRepair")) b->RepairFromBroken();
    return kNativeDone;
}

int GetExitVector(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::GetExitVector");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    // The x part alone tells whether the class has an exit vector; y is then taken as it is.
    if (!c || c->m_exit_vector_x == kUnsetInt) PushScriptPoint(st, kNoPoint);
    else PushScriptPoint(st, TPoint{c->m_exit_vector_x, c->m_exit_vector_y});
    return kNativeDone;
}

}  // namespace building_natives_detail

namespace building_natives_travel {
// The travel window the front end installed for the game, kept in the world.
TInnTravelWindow& TravelWindow() {
    // Created empty on first use and owned by the world, so callers can rely on the reference, but
    // both of its function pointers may still be null.
    std::unique_ptr<TInnTravelWindow>& window = GetWorld().Part<TInnTravelWindow>();
    if (!window) window = std::make_unique<TInnTravelWindow>();
    return *window;
}
}  // namespace building_natives_travel

// Without an installed isOpen the window counts as closed.
bool IBuildingScriptHooks::IsTravelWindowOpen() {
    const TInnTravelWindow& window = building_natives_travel::TravelWindow();
    return window.isOpen && window.isOpen();
}

void IBuildingScriptHooks::OpenTravelWindow(CZRBuilding* inn) {
    const TInnTravelWindow& window = building_natives_travel::TravelWindow();
    if (window.open) window.open(inn);
}

// Overwrites both pointers in the current world, so passing a default TInnTravelWindow uninstalls
// the window.
void SetInnTravelWindow(const TInnTravelWindow& window) { building_natives_travel::TravelWindow() = window; }

namespace building_natives_detail {

int PopTransportationUI(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::PopTransportationUI");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    IBuildingScriptHooks& hooks = GetWorld().Hooks().buildingScripts.Get();
    // Buildings that are not inns are ignored without an error, and a window that is already open
    // is not opened again.
    if (c && c->IsHeirOf("Inn") && !hooks.IsTravelWindowOpen()) hooks.OpenTravelWindow(b);
    return kNativeDone;
}

// Judged by the settlement's central building, not by the building asked, so all buildings of one
// settlement get the same answer. Any missing link in that chain gives false.
int IsGaulVillage(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::IsGaulVillage");
    CZRSettlement* s = SettlementOf(b);
    CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    const CZRScriptClass* c = central ? central->GetScriptClass() : nullptr;
    // The class name must match exactly; unlike the inn test, heirs of the class do not count.
    PushScriptBool(st, c && c->GetName() == "GVillage");
    return kNativeDone;
}

int ItemTypes(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::itemtypes");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    // A string is pushed even when the building or its class is missing, so the script finds a
    // result either way.
    PushScriptStr(st, NewScriptString(c ? c->m_itemtypes.c_str() : ""));
    return kNativeDone;
}

int MinLevel(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::minlevel");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    // Goes through ClassInt, so an unset level reads as 0, the same as a missing building.
    st.PushI32(c ? ClassInt(c->m_minlevel) : 0);
    return kNativeDone;
}

int LevelPerItem(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::levelperitem");
    const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
    st.PushI32(c ? ClassInt(c->m_levelperitem) : 0);
    return kNativeDone;
}

int ClearDamageTaken(CScriptStack& st, const ScriptOperand&) {
    if (CZRBuilding* b = Pop(st, "Building::ClearDamageTaken")) b->ClearDamageTaken();
    return kNativeDone;
}

// ---- the spells glue ----

int IsSpellCasted(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = Pop(st, "Building::IsSpellCasted");
    // The hook is not asked about a missing building.
    PushScriptBool(st, b && GetWorld().Hooks().buildingScripts.Get().IsSpellCasted(b));
    return kNativeDone;
}

int GlobalSpellStart(CScriptStack& st, const ScriptOperand&) {
    // The last argument is popped first: a call with spell 2 and player 5 takes 5 and then 2. Both
    // are removed before the building is checked, so an invalid building leaves no stray values on
    // the stack.
    const int32_t player = st.PopI32();
    const int32_t spell = st.PopI32();
    if (CZRBuilding* b = Pop(st, "Building::GlobalSpellStart")) GetWorld().Hooks().buildingScripts.Get().GlobalSpellStart(b, spell, player);
    return kNativeDone;
}

// The hook method is a template argument, which lets one body serve each spell that takes just the
// building. The call through the member pointer is still virtual, so the installed hooks' override
// runs.
template <void (IBuildingScriptHooks::*Fn)(CZRBuilding*)> int SpellVoid(CScriptStack& st, const char* fn) {
    if (CZRBuilding* b = Pop(st, fn)) (GetWorld().Hooks().buildingScripts.Get().*Fn)(b);
    return kNativeDone;
}

template <void (IBuildingScriptHooks::*Fn)(CZRBuilding*, int32_t)> int SpellVoidInt(CScriptStack& st, const char* fn) {
    // Popped before the building is tested, because it lies above it and must leave the stack in
    // either case.
    const int32_t v = st.PopI32();
    if (CZRBuilding* b = Pop(st, fn)) (GetWorld().Hooks().buildingScripts.Get().*Fn)(b, v);
    return kNativeDone;
}

// Pushes 0 for a missing building, which matches the default hooks' answers.
template <int32_t (IBuildingScriptHooks::*Fn)(CZRBuilding*)> int SpellInt(CScriptStack& st, const char* fn) {
    CZRBuilding* b = Pop(st, fn);
    st.PushI32(b ? (GetWorld().Hooks().buildingScripts.Get().*Fn)(b) : 0);
    return kNativeDone;
}

int GlobalSpellStop(CScriptStack& st, const ScriptOperand&) {
    return SpellVoid<&IBuildingScriptHooks::GlobalSpellStop>(st, "Building::GlobalSpellStop");
}
int WindOfWisdom(CScriptStack& st, const ScriptOperand&) {
    return SpellVoidInt<&IBuildingScriptHooks::WindOfWisdom>(st, "Building::WindOfWisdom");
}
int GoldenRain(CScriptStack& st, const ScriptOperand&) {
    return SpellVoidInt<&IBuildingScriptHooks::GoldenRain>(st, "Building::GoldenRain");
}
int GetGoldenRainObjects(CScriptStack& st, const ScriptOperand&) {
    return SpellInt<&IBuildingScriptHooks::GetGoldenRainObjects>(st, "Building::GetGoldenRainObjects");
}
int FinalSacrifice(CScriptStack& st, const ScriptOperand&) {
    return SpellVoid<&IBuildingScriptHooks::FinalSacrifice>(st, "Building::FinalSacrifice");
}
int Starvation(CScriptStack& st, const ScriptOperand&) {
    return SpellVoid<&IBuildingScriptHooks::Starvation>(st, "Building::Starvation");
}
int TeutonDisaster(CScriptStack& st, const ScriptOperand&) {
    return SpellVoid<&IBuildingScriptHooks::TeutonDisaster>(st, "Building::TeutonDisaster");
}
int CountMages(CScriptStack& st, const ScriptOperand&) {
    return SpellInt<&IBuildingScriptHooks::CountMages>(st, "Building::CountMages");
}
int GetGlobalSpell(CScriptStack& st, const ScriptOperand&) {
    return SpellInt<&IBuildingScriptHooks::GetGlobalSpell>(st, "Building::GetGlobalSpell");
}

// Argument types as the script passes them, first to last, which is the reverse of the order in
// which the natives pop them. A native that changes its pops needs its list and the count in
// kNatives changed too.
const uint16_t kB[] = {kTypeBuilding};
const uint16_t kBObj[] = {kTypeBuilding, kTypeObj};
const uint16_t kBU[] = {kTypeBuilding, kTypeUnit};
const uint16_t kBObjP[] = {kTypeBuilding, kTypeObj, kTypePoint};
const uint16_t kBPBool[] = {kTypeBuilding, kTypePoint, kTypeBool};
const uint16_t kBII[] = {kTypeBuilding, kTypeInt, kTypeInt};
const uint16_t kBI[] = {kTypeBuilding, kTypeInt};

// Registration order, frozen: compiled code calls natives by index. Building::Attack is latent.
const TModuleNative kNatives[] = {
    {BestTarget, "Building::BestTarget", kTypeObj, 1, kB},
    {Attack, "Building::Attack", kTypeBool, 2, kBObj, true},
    {GetEnterPoint, "Building::GetEnterPoint", kTypePoint, 2, kBU},
    {GetExitPointFor, "Building::GetExitPoint", kTypePoint, 3, kBObjP},
    {GetExitPointWater, "Building::GetExitPoint", kTypePoint, 3, kBPBool},
    {Settlement, "Building::settlement", kTypeSettlement, 1, kB},
    {IsBroken, "Building::IsBroken", kTypeBool, 1, kB},
    {IsCentralBuilding, "Building::IsCentralBuliding", kTypeBool, 1, kB},
    {RRepair, "Building::RRepair", 0, 1, kB},
    {GetExitVector, "Building::GetExitVector", kTypePoint, 1, kB},
    {PopTransportationUI, "Building::PopTransportationUI", 0, 1, kB},
    {IsSpellCasted, "Building::IsSpellCasted", kTypeBool, 1, kB},
    {GlobalSpellStart, "Building::GlobalSpellStart", 0, 3, kBII},
    {GlobalSpellStop, "Building::GlobalSpellStop", 0, 1, kB},
    {IsGaulVillage, "Building::IsGaulVillage", kTypeBool, 1, kB},
    {WindOfWisdom, "Building::WindOfWisdom", 0, 2, kBI},
    {GoldenRain, "Building::GoldenRain", 0, 2, kBI},
    {GetGoldenRainObjects, "Building::GetGoldenRainObjects", kTypeInt, 1, kB},
    {FinalSacrifice, "Building::FinalSacrifice", 0, 1, kB},
    {Starvation, "Building::Starvation", 0, 1, kB},
    {TeutonDisaster, "Building::TeutonDisaster", 0, 1, kB},
    {ItemTypes, "Building::itemtypes", kTypeStr, 1, kB},
    {MinLevel, "Building::minlevel", kTypeInt, 1, kB},
    {LevelPerItem, "Building::levelperitem", kTypeInt, 1, kB},
    {ClearDamageTaken, "Building::ClearDamageTaken", 0, 1, kB},
    {CountMages, "Building::CountMages", kTypeInt, 1, kB},
    {GetGlobalSpell, "Building::GetGlobalSpell", kTypeInt, 1, kB},
};

}  // namespace building_natives_detail

// The table is static, so the caller must not free it; count is written unconditionally and must
// not be null.
const TModuleNative* GetBuildingNatives(size_t* count) {
    *count = std::size(building_natives_detail::kNatives);
    return building_natives_detail::kNatives;
}

// Passes the table in its own order, on which the indices in compiled scripts depend. The result
// is always 0.
uint32_t RegisterBuildingScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterBuildingScriptFunctions", building_natives_detail::kNatives);
    return 0;
}
