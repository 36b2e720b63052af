// The property natives of the script type Unit: speed, food, experience and level, army
// membership, party, sacrifice site, the unit flag switches, disappearing, the acknowledgement
// sound and the players' experience modifiers. They register first in the units module, ahead of
// the fighting and movement natives; compiled code calls natives by index, so the order of the
// table below never changes.
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_props.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>

namespace unit_props_detail {

// Implements the getters and setters that scripts call on units. A native takes its arguments off
// the script stack last one first, so the unit comes off after any value or hero, then reads or
// changes it and pushes a result if its table row has a return type. A unit that cannot be used is
// reported by the Pop helpers, and the native still pushes a neutral value (0, 1, false or the
// null handle) where a result is due, which keeps the stack balanced. One table feeds both
// registration and the name list, so the two cannot drift apart.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

CZRUnit* UnitAt(ScriptRef ref) { return ZrCast<CZRUnit>(ResolveObjRef(ref)); }

// The reference leaves the stack even when it resolves to nothing, so a caller can simply skip its
// work on null. A dead unit passes; natives that must refuse one use PopAliveUnit.
CZRUnit* PopAnyUnit(CScriptStack& st, const char* fn) {
    CZRUnit* u = UnitAt(st.PopRef());
    if (!u) ReportInvalidObject(fn);
    return u;
}

// The natives that need a living unit treat a dead one like an unresolvable one.
CZRUnit* PopAliveUnit(CScriptStack& st, const char* fn) {
    CZRUnit* u = PopAnyUnit(st, fn);
    // The null test keeps it to one report per failure: an unresolvable unit has already been
    // reported by PopAnyUnit.
    if (u && u->IsDead()) {
        ReportDeadObject(fn);
        return nullptr;
    }
    return u;
}

// A Hero argument: a living unit that leads an army.
CZRUnit* PopAliveHero(CScriptStack& st) {
    // Unlike the unit helpers this one reports nothing. A dead hero, or a unit that leads no army,
    // silently becomes null, and the calling native decides what that means.
    CZRUnit* h = UnitAt(st.PopRef());
    return h && !h->IsDead() && h->AsArmyLeader() ? h : nullptr;
}

// Scripts count players from 1 and the array from 0: player 1 is players[0] and player 16 is
// players[15]. Players 0 and 17 give null, which callers must test.
TPlayerRecord* ModifierPlayer(int32_t player) {
    return player >= 1 && player <= kPlayerCount ? &GetWorld().State().players[player - 1] : nullptr;
}

int UnitSpeed(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::speed");
    // This is the speed of the class, so the unit's speed factor does not show in it. ClassValue
    // turns the unset marker into 0 before a script can see it.
    st.PushI32(u && u->GetScriptClass() ? ClassValue(u->GetScriptClass()->m_speed) : 0);
    return kNativeDone;
}

int UnitSpeedFactor(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::speed_factor");
    st.PushI32(u ? u->GetSpeedFactor() : 0);
    return kNativeDone;
}

int UnitUser(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::user");
    st.PushI32(u ? u->User : 0);
    return kNativeDone;
}

int UnitFood(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::food");
    st.PushI32(u ? u->GetFood() : 0);
    return kNativeDone;
}

int UnitExperience(CScriptStack& st, const ScriptOperand&) {
    // Experience needs a living unit, while the two level natives below also answer for a dead
    // one.
    CZRUnit* u = PopAliveUnit(st, "Unit::experience");
    st.PushI32(u ? u->GetExperience() : 0);
    return kNativeDone;
}

int UnitLevel(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::level");
    // The fallback is 1 because levels start there; 0 would be no valid level.
    st.PushI32(u ? u->GetLevel() : 1);
    return kNativeDone;
}

int UnitInherentLevel(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::inhlevel");
    // Computed from the unit's own experience alone. The level native returns the stored Level, to
    // which RecalcStats adds item levels, item experience and the hero's army bonus: with
    // experience for level 5 and an item worth 2 levels, level gives 7 and this gives 5.
    st.PushI32(u ? LevelFromExperience(u->GetExperience()) : 1);
    return kNativeDone;
}

int UnitSetSpeedFactor(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // The setter raises anything below 1 to 1, so a script that sets 0 reads back 1.
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetSpeedFactor")) u->SetSpeedFactor(v);
    return kNativeDone;
}

int UnitSetUser(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetUser")) u->User = v;
    return kNativeDone;
}

int UnitSetFood(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // SetFood also keeps the kMapObjCarriesFood flag in step: 0 clears it, a positive amount sets
    // it.
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetFood")) u->SetFood(v);
    return kNativeDone;
}

int UnitFeeds(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::feeds");
    PushScriptBool(st, u && u->TestUnitFlags(kUnitEats));
    return kNativeDone;
}

int UnitSetFeeding(CScriptStack& st, const ScriptOperand&) {
    const bool on = (st.PopU8() != 0);
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetFeeding")) u->SetUnitFlags(kUnitEats, on);
    return kNativeDone;
}

int UnitHero(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::hero");
    // The stored handle is passed on without a check that the hero still exists.
    PushObjValue(st, u ? u->GetHeroHandle() : kNullScriptHandle);
    return kNativeDone;
}

int UnitAttachTo(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* hero = PopAliveHero(st);
    CZRUnit* u = PopAliveUnit(st, "Unit::AttachTo");
    // Both arguments are off the stack before either is tested, so a bad hero cannot leave the
    // unit behind. The result is false for an unusable unit or hero and when AttachHero refuses,
    // as it does for a full army or a hero out of sight; a unit already in that army gives true.
    PushScriptBool(st, u && hero && u->AttachHero(hero) != 0);
    return kNativeDone;
}

int UnitDetachFrom(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* hero = PopAliveHero(st);
    CZRUnit* u = PopAliveUnit(st, "Unit::DetachFrom");
    if (!u || !hero) return kNativeDone;
    // Only the unit's current hero can be left. A unit without a hero holds 0xFFFF, which matches
    // no living hero, so detaching it ends in the error report too.
    if (u->GetHeroHandle() == hero->GetHandle()) u->DetachHero();
    else ReportScriptErrorf("Unit::DetachFrom: Trying to detach unit from wrong hero!");
    return kNativeDone;
}

int UnitSetExperience(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    // The true asks for RecalcStats, so maximum health, attack, defence and Level follow the new
    // experience at once. The value is passed on without a range check.
    if (CZRUnit* u = PopAliveUnit(st, "Unit::SetExperience")) u->SetExperience(v, true);
    return kNativeDone;
}

int UnitSetLevel(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    // SetUnitLevel uses the unit without a null test, so this guard is required.
    if (CZRUnit* u = PopAliveUnit(st, "Unit::SetLevel")) SetUnitLevel(u, n);
    return kNativeDone;
}

int UnitSetParty(CScriptStack& st, const ScriptOperand&) {
    const bool on = (st.PopU8() != 0);
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetParty")) {
        const auto h = static_cast<uint16_t>(u->GetHandle());
        // Membership goes through the unit services by 16-bit handle. GetParty reads the
        // kMapObjPartyMember flag instead, which this native does not touch itself.
        if (on) GetWorld().Ports().unitServices.Get().AddToParty(h);
        else GetWorld().Ports().unitServices.Get().RemoveFromParty(h);
    }
    return kNativeDone;
}

int UnitGetParty(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::GetParty");
    PushScriptBool(st, u && (u->dwFlags & kMapObjPartyMember));
    return kNativeDone;
}

int UnitGetSacrifice(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::GetSacrifice");
    const int32_t site = u ? u->GetSacrifice() : -1;
    // The range is checked before narrowing to 16 bits: a value such as 0x10005 would otherwise
    // become handle 5. Negative values, including the -1 used for a missing unit, give the null
    // handle.
    PushObjValue(st, site >= 0 && site < 0xFFFF ? static_cast<uint16_t>(site) : kNullScriptHandle);
    return kNativeDone;
}

int UnitHasFreedom(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::HasFreedom");
    PushScriptBool(st, u && u->TestUnitFlags(kUnitFreedom));
    return kNativeDone;
}

int SetExperienceModifier(CScriptStack& st, const ScriptOperand&) {
    const int32_t percent = st.PopI32();
    // The percentage lies on top, so it is popped before the player. An unknown player is ignored
    // without a report, but both values have left the stack by then.
    if (TPlayerRecord* p = ModifierPlayer(st.PopI32())) p->expModifier = percent;
    return kNativeDone;
}

int GetExperienceModifier(CScriptStack& st, const ScriptOperand&) {
    const TPlayerRecord* p = ModifierPlayer(st.PopI32());
    // An unknown player reads as 0, which a script cannot tell from a modifier of 0.
    st.PushI32(p ? p->expModifier : 0);
    return kNativeDone;
}

int UnitSetCommanded(CScriptStack& st, const ScriptOperand&) {
    const bool on = (st.PopU8() != 0);
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetCommanded")) u->SetUnitFlags(kUnitCommanded, on);
    return kNativeDone;
}

int UnitGetCommanded(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopAnyUnit(st, "Unit::GetCommanded");
    PushScriptBool(st, u && u->TestUnitFlags(kUnitCommanded));
    return kNativeDone;
}

int UnitDisappear(CScriptStack& st, const ScriptOperand&) {
    // The unit leaves the map but does not die, so natives that need a living unit still accept it
    // afterwards.
    if (CZRUnit* u = PopAnyUnit(st, "Unit::Disappear")) u->Disappear();
    return kNativeDone;
}

int UnitSetNoselectFlag(CScriptStack& st, const ScriptOperand&) {
    const bool on = (st.PopU8() != 0);
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetNoselectFlag")) {
        // The computer player forgets a unit that becomes unselectable.
        if (on && !u->TestUnitFlags(kUnitNotForAI)) GetWorld().Ports().unitServices.Get().AIObjectRemoved(u);
        // This must follow the test above, which needs the old flag: set first, the flag would
        // already look on and the notice would never go out. Repeating true therefore notifies
        // once, and switching the flag off sends no opposite call from here.
        u->SetUnitFlags(kUnitNotForAI, on);
    }
    return kNativeDone;
}

int UnitSetMinimapFlag(CScriptStack& st, const ScriptOperand&) {
    const bool on = (st.PopU8() != 0);
    if (CZRUnit* u = PopAnyUnit(st, "Unit::SetMinimapFlag")) u->SetUnitFlags(kUnitMinimap, on);
    return kNativeDone;
}

int UnitForceIdle(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopAnyUnit(st, "Unit::ForceIdle")) u->ForceIdleAnim = 1;
    return kNativeDone;
}

int UnitTalk(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopAnyUnit(st, "Unit::Talk")) GetWorld().Ports().unitServices.Get().PlayAckSound(u);
    return kNativeDone;
}

// One row per native: script name, function and signature. The signature has to match what the
// function really pops and pushes.
struct TPropNativeRow {
    const char* name;
    ScriptNative native;
    // 0 marks a native that pushes no result.
    uint16_t ret;
    // How many entries of params count; the rest of the array is zero-filled.
    uint8_t count;
    uint16_t params[2];
};

// clang-format off
const TPropNativeRow kPropRows[] = {
    {"Unit::speed", UnitSpeed, kTypeInt, 1, {kTypeUnit}},
    {"Unit::speed_factor", UnitSpeedFactor, kTypeInt, 1, {kTypeUnit}},
    {"Unit::user", UnitUser, kTypeInt, 1, {kTypeUnit}},
    {"Unit::food", UnitFood, kTypeInt, 1, {kTypeUnit}},
    {"Unit::experience", UnitExperience, kTypeInt, 1, {kTypeUnit}},
    {"Unit::level", UnitLevel, kTypeInt, 1, {kTypeUnit}},
    {"Unit::inherentlevel", UnitInherentLevel, kTypeInt, 1, {kTypeUnit}},
    {"Unit::SetSpeedFactor", UnitSetSpeedFactor, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::SetUser", UnitSetUser, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::SetFood", UnitSetFood, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::feeds", UnitFeeds, kTypeBool, 1, {kTypeUnit}},
    {"Unit::SetFeeding", UnitSetFeeding, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::hero", UnitHero, kTypeHero, 1, {kTypeUnit}},
    {"Unit::AttachTo", UnitAttachTo, kTypeBool, 2, {kTypeUnit, kTypeHero}},
    {"Unit::DetachFrom", UnitDetachFrom, 0, 2, {kTypeUnit, kTypeHero}},
    {"Unit::SetExperience", UnitSetExperience, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::SetLevel", UnitSetLevel, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::SetParty", UnitSetParty, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::GetParty", UnitGetParty, kTypeBool, 1, {kTypeUnit}},
    {"Unit::GetSacrifice", UnitGetSacrifice, kTypeSacrifice, 1, {kTypeUnit}},
    {"Unit::HasFreedom", UnitHasFreedom, kTypeBool, 1, {kTypeUnit}},
    {"SetExperienceModifier", SetExperienceModifier, 0, 2, {kTypeInt, kTypeInt}},
    {"GetExperienceModifier", GetExperienceModifier, kTypeInt, 1, {kTypeInt}},
    {"Unit::SetCommanded", UnitSetCommanded, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::GetCommanded", UnitGetCommanded, kTypeBool, 1, {kTypeUnit}},
    {"Unit::Disappear", UnitDisappear, 0, 1, {kTypeUnit}},
    {"Unit::SetNoselectFlag", UnitSetNoselectFlag, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::SetMinimapFlag", UnitSetMinimapFlag, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::ForceIdle", UnitForceIdle, 0, 1, {kTypeUnit}},
    {"Unit::Talk", UnitTalk, 0, 1, {kTypeUnit}},
};
// clang-format on

}  // namespace unit_props_detail

// The unit must not be null. The comparison uses the level from experience, not GetLevel, so item
// and army bonuses do not influence it, and the level shown afterwards may still lie above n
// because of them.
void SetUnitLevel(CZRUnit* unit, int32_t level) {
    // Asking for -7 gives 1 and asking for 5000 gives 1000, so ExperienceForLevel is never asked
    // for a level outside that range.
    const int32_t n = std::clamp(level, 1, 1000);
    // The level follows from the experience: set the experience to the threshold of that level.
    if (n != LevelFromExperience(unit->GetExperience())) unit->SetExperience(ExperienceForLevel(n), true);
}

void RegisterUnitPropNatives(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterUnitPropNatives", unit_props_detail::kPropRows);
}

std::vector<const char*> UnitPropNativeNames() {
    return ModuleNativeNames(unit_props_detail::kPropRows);
}
