/*
 * Gives a unit its behaviour on top of the script object: walking, membership in an army or a
 * holder, danger, death, and its map-file and saved forms. A walk runs in a loop: SetPath stores
 * the path, and each finished walk animation returns through OnAnimFinished to TakeNextStep until
 * the path ends. Membership is recorded on two sides, as a handle here and as an entry with the
 * leader or holder, so it has to change through AttachHero, DetachHero and LeaveHolder. The
 * world's unit services keep their own account of units, so changes of owner or health are framed
 * by a removal before the base call and an addition after it.
 */
#include "game/units/unit.h"

#include "engine/files/content_report.h"

#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/objects/cmd.h"
#include "game/objects/item.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/units/druid.h"
#include "game/units/experience.h"
#include "game/units/feedback.h"
#include "game/units/flying.h"
#include "game/units/hero.h"
#include "game/units/projectile.h"
#include "game/units/ship.h"
#include "game/units/unit_bonuses.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

ZR_IMPLEMENT_CLASS(CZRUnit, CZRScriptObj, "CZRUnit")

namespace {

// Turns the mark for an unset class property into 0, so that it does not enter sums or flag words
// as a number.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

// Decimal text to integer: leading blanks and a sign, digits up to the first other character,
// no digits give 0; kept inside 32 bits.
int64_t TextToLong(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // The cap is applied at each digit, so v stays far below the 64-bit limit however long the
        // text is. It lies at 4294967295 and not at the signed maximum, so a flag word with its
        // top bit set, such as 2147549184, is read back whole.
        v = v * 10 + (*s - '0');
        if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;
    }
    return negative ? -v : v;
}

// Takes a 64-bit value so that callers can add first and clamp after, without the sum overflowing.
int32_t ClampInt(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v)); }

// The unit kinds of the built-in object classes, for the class check.
const char* const kUnitKinds[] = {"CZRUnit", "CZRHero", "CZRDruid", "CZRGhost", "CZRWagon", "CZRShip", "CZRFlyingUnit"};

}  // namespace

CZRUnit* FindUnit(uint16_t handle) {
    // 0xFFFF is the handle of no object. A handle that leads to something other than a unit gives
    // null as well, through the cast.
    if (handle == 0xFFFF) return nullptr;
    return ZrCast<CZRUnit>(ResolveObjRef({handle, 0}));
}

// False means that units of this class could not walk, or that there is no class. A class built on
// a kind outside kUnitKinds passes unchecked, since it makes no units.
bool CheckUnitClassMotion(const CZRScriptClass* cls) {
    if (!cls) return false;
    const std::string& kind = cls->GetCppClass();
    if (std::none_of(std::begin(kUnitKinds), std::end(kUnitKinds), [&](const char* k) { return kind == k; }))
        return true;
    if (cls->m_speed >= 1) return true;
    LogMessage("Unit class %s has no speed of at least 1: its units cannot walk", cls->GetName().c_str());
    // Reported a second time with the path and line of the class, so that the author of the
    // content can find the place.
    ContentWarning(cls->GetPath(), cls->GetClassLine(), "unit class %s has no speed of at least 1 (its own or its parent's): its units cannot walk",
                   cls->GetName().c_str());
    return false;
}

// Construction and destruction.

CZRUnit::CZRUnit() { AllocThreadSlots(); }

CZRUnit::CZRUnit(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRScriptObj(scriptClass, mostDerived, scheduler) {
    // The script object sized the thread array for its own threads; a unit has two more.
    AllocThreadSlots();
    GetUnitConstants();
    InitUnitFromClass();
    // Matched by FeederRemove in both Die and the destructor.
    GetWorld().Ports().unitServices.Get().FeederAdd(this);
    SetMapFlags(kMapObjUnit);
}

void CZRUnit::InitUnitFromClass() {
    const CZRScriptClass* c = ScriptClass;
    if (!c) return;
    SetFood(ClassInt(c->m_max_food));
    RepairRate = ClassInt(c->m_repair_rate);
    // The class value may carry more than specialities; the mask keeps it from setting unrelated
    // unit flags.
    UnitFlags = static_cast<uint32_t>(ClassInt(c->m_speciality)) & kUnitSpecialityMask;
    // A class that leaves "feeds" unset feeds its units.
    if (c->m_feeds != 0) UnitFlags |= kUnitEats;
    // Has to come after the class value is taken over, which may contain these bits, and before
    // the flags set below it.
    UnitFlags &= ~kUnitClearedAtCreation;
    if (c->IsHeirOf("Wolf")) UnitFlags |= kUnitIsWolf;
    // Unset counts as no here, the reverse of "feeds" above, so the unset mark has to be excluded
    // by name.
    if (c->m_no_transparent_draw != 0 && c->m_no_transparent_draw != kUnsetInt) UnitFlags |= kUnitNoTransparentDraw;
}

// Everything that refers to this unit by handle is told while m_Handle is still valid: bonuses,
// party, holder and hero. The loss is counted for the player who owns the unit at this moment.
CZRUnit::~CZRUnit() {
    if (IsMilitary())
        if (TUnitStatsRecord* stats = OwnerStats()) ++stats->units_lost;
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    if (m_Handle != 0xFFFF)
        if (CZRUnitBonuses* bonuses = GetUnitBonuses()) bonuses->RemoveUnit(m_Handle);
    services.FeederRemove(this);
    if (dwFlags & kMapObjPartyMember) services.RemoveFromParty(m_Handle);
    LeaveHolder();
    DetachHero();
    // Also deletes the path, which the unit owns.
    SetPath(nullptr);
    FormationLink.reset();
    Icon.reset();
    UserName.clear();
}

CZRUnit::TIcon::~TIcon() {
    // The bitmap came from the view's hook and goes back through its counterpart; an icon without
    // a bitmap has nothing to release.
    if (bitmap)
        if (auto release = GetWorld().Hooks().classView.releaseBitmap) release(bitmap);
}

// Small helpers.

uint32_t CZRUnit::Now() const {
    // A unit with a scheduler follows that scheduler's clock; the world's game time serves only
    // when there is none.
    CZRThreadManager* s = GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

bool CZRUnit::IsMilitary() const { return ScriptClass && ScriptClass->IsHeirOf("Military"); }

// May be null when the player has no record, so callers test the result before counting.
TUnitStatsRecord* CZRUnit::OwnerStats() { return GetWorld().Ports().unitServices.Get().GetStatsRecord(PlayerIndex); }

// The masked bits are cleared first and then set if asked, the others stay, and the whole new word
// is returned.
uint32_t CZRUnit::SetUnitFlags(uint32_t mask, bool set) {
    UnitFlags &= ~mask;
    if (set) UnitFlags |= mask;
    return UnitFlags;
}

void CZRUnit::SetFood(int32_t food) {
    // Food and the carrying flag change together: 1 or more sets the flag, 0 or less clears it.
    // Writing Food directly would leave the flag behind.
    Food = food;
    if (Food >= 1) SetMapFlags(kMapObjCarriesFood);
    else ClearObjFlags(kMapObjCarriesFood);
}

void CZRUnit::SetUserName(const char* name) { UserName = name ? name : ""; }

std::string CZRUnit::GetDisplayName() {
    if (!UserName.empty()) {
        // The name may be a key for translation; when that yields nothing, the name itself is
        // shown. Only a unit without a name of its own falls back to that of its class.
        std::string t = TranslateClassText(UserName.c_str(), nullptr);
        return t.empty() ? UserName : t;
    }
    return ScriptClass ? ScriptClass->m_display_name : std::string();
}

std::string CZRUnit::GetIconName() const { return Icon ? Icon->name : std::string(); }

void CZRUnit::SetIcon(const char* name) {
    if (!Icon) Icon = std::make_unique<TIcon>();
    const TScriptClassViewHooks& hooks = GetWorld().Hooks().classView;
    // The old bitmap is released before its pointer is cleared. Clearing matters because an empty
    // name or a missing view loads nothing in its place.
    if (Icon->bitmap && hooks.releaseBitmap) hooks.releaseBitmap(Icon->bitmap);
    Icon->bitmap = nullptr;
    Icon->name = name ? name : "";
    // Without the view the icon keeps its name alone.
    if (hooks.loadBitmap && !Icon->name.empty()) {
        ErrName err = nullptr;
        Icon->bitmap = hooks.loadBitmap(Icon->name.c_str(), &err);
    }
}

// Path and walking.

int32_t CZRUnit::GetWalkSpeed() {
    // The result is the length of one step as the walk animation defines it, not a rate. It is 0
    // without an entity or without that animation.
    const Entity* e = GetEntity();
    const TEntityAnim* a = e ? e->GetAnim(WalkAnim) : nullptr;
    return a ? a->step : 0;
}

uint32_t CZRUnit::GetStepDuration() {
    const int32_t step = GetWalkSpeed();
    const int32_t speed = ScriptClass ? ScriptClass->m_speed : 0;
    if (step < 1 || speed < 1 || SpeedFactor < 1) return 0;
    // Milliseconds for one step. A step of 30 at speed 60 takes 30 * 1000 / 60 = 500 at 100
    // percent and 250 at 200 percent. Each division drops its remainder, and the 64-bit start
    // keeps the products from overflowing.
    const int64_t d = static_cast<int64_t>(step) * 1000 / speed * 100 / SpeedFactor;
    // A step of no time would let the walk reschedule itself forever at one game time.
    return static_cast<uint32_t>(std::clamp<int64_t>(d, 1, INT32_MAX));
}

void CZRUnit::GetStepTime(int32_t* step, uint32_t* time) {
    if (step) *step = GetWalkSpeed();
    if (time) *time = GetStepDuration();
}

// Kept at 1 or more because GetStepDuration divides by it.
void CZRUnit::SetSpeedFactor(int32_t percent) { SpeedFactor = std::max(1, percent); }

// Takes ownership of the path and deletes the one before it. Null ends the walk.
void CZRUnit::SetPath(CZRPath* path) {
    if (!path && !Path) return;
    // A unit that cannot walk still owns what it was handed, so the path is deleted and the call
    // goes on as a request to stop.
    if (path && !CanWalk()) {
        delete path;
        path = nullptr;
        if (!Path) return;
    }
    // Setting the current path again must not reach the delete below, which would leave Path
    // pointing at freed memory.
    if (path == Path) return;
    delete Path;
    Path = path;
    if (Path) {
        SetMapFlags(kMapObjMoving);
    } else {
        ClearObjFlags(kMapObjMoving);
        // Old and new place are the same: the call reports that the unit has come to rest, not
        // that it moved.
        GetWorld().Ports().unitServices.Get().AIObjectMoved(this, GetPos(), GetPos());
    }
}

void CZRUnit::TakeNextStep() {
    // The path receives the usual duration of a step and may replace it along with the next point.
    TPoint next{-1, -1};
    uint32_t time = GetStepDuration();
    if (Path && Path->NextStep(&next, &time)) {
        // GetStepDuration gives 0 for a unit without a valid step or speed, and an animation of no
        // length would call this method again at the same time without end.
        time = std::max<uint32_t>(time, 1);
        // A path may answer with the place where the unit already stands. Then only the wait is
        // scheduled, and no walk animation starts.
        if (next == GetPos()) ScheduleAnimEnd(time);
        else StartAnim(WalkAnim, next, next, 0, time);
        // Path is tested again in case the calls above have dropped it.
        if (Path) Path->StepDone();
        return;
    }
    // With this flag the finished path is kept for the waiting native to deal with; without it the
    // walk is cleared away below.
    if (UnitFlags & kUnitWaitsForPath) {
        // The movement native that waits for the walk is called again now. It waits by asking to
        // be called again, so only a behaviour script that is in a latent call and not suspended
        // is woken: a thread suspended by another native waits for that native's own result,
        // which the walk must not hand it.
        const ThreadEntry* e = FindThread(kScriptThreadIdBase);
        const ScriptThread* rec = e ? GetScriptThread(0) : nullptr;
        if (e && e->time != kThreadSuspended && rec && rec->interpreter && rec->interpreter->HasPendingLatentCall())
            ResumeScript(0);
    } else {
        SetPath(nullptr);
    }
}

void CZRUnit::OnAnimFinished() {
    // A unit in a holder is off the map, so neither its own actions nor the base class go on from
    // here.
    if (InHolder()) return;
    // Death takes over from whatever the unit was doing, so no further step or attack starts below
    // and the base call sees the dying action. An erase already under way is not turned back.
    if (IsDead() && Action != kActionErase) Action = kActionDying;
    switch (Action) {
    case kActionAttack:
        StartAttackAnim();
        break;
    case kActionWalk:
        TakeNextStep();
        break;
    case kActionIdleAnim:
    case kActionTaunt:
        PlayIdleOrTaunt();
        break;
    default:
        break;
    }
    CZRScriptObj::OnAnimFinished();
}

void CZRUnit::PlayAnimSound() {
    // The moment of the sound in an attack animation is also the moment at which the attack is
    // carried out, so it comes before the base plays anything.
    if (Action == kActionAttack) FinishAttack();
    // In action 8 the drawable's animation records are capped (unless flag 0x400000); the
    // drawables come with the view, so there is nothing to cap yet.
    CZRScriptObj::PlayAnimSound();
}

// Threads and scripts.

void CZRUnit::OnThread(ThreadEntry* entry) {
    // Feeding and damage magic are the two threads a unit has beyond those of the script object,
    // for which the constructors make room.
    if (entry->id == kThreadFeed) {
        OnFeedThread();
    } else if (entry->id == kThreadDamageMagic) {
        OnDamageMagicEnd();
    } else {
        CZRScriptObj::OnThread(entry);
    }
}

void CZRUnit::Disappear() {
    Action = kActionNone;
    SetPath(nullptr);
    FinishAnim();
    // The off-map point does not make SetPos leave the holder, so a unit inside one keeps its
    // place there.
    SetPos(kOffMapPoint, true, true);
}

void CZRUnit::StartDamageMagic() { Schedule(kThreadDamageMagic, kDamageMagicTime); }

int CZRUnit::OnScriptEnd(uint32_t slot, bool failed) {
    // An attack or idle call of the ended command has no one left to wait for it.
    if (slot == 0) DropCombatCall();
    // These resets happen at the end of a script in any slot, unlike the combat call above, which
    // belongs to slot 0. A failed path of the last command must not count against the next one.
    UnitFlags &= ~kUnitClearedAtScriptEnd;
    FirstPathFail = -1;
    return CZRScriptObj::OnScriptEnd(slot, failed);
}

void CZRUnit::StartScripts() {
    // The values are computed first, so that the first line of a script already finds them right.
    RecalcStats();
    CZRScriptObj::StartScripts();
}

// Copies.

CZRMapObj* CZRUnit::Clone() {
    CZRMapObj* o = nullptr;
    // The registry makes the built-in class of the script class and starts its scripts.
    if (CZRSCRegistry* reg = GetSCRegistry()) reg->CreateCppObject(ScriptClass, &o);
    if (!o) {
        // Without a registry, or when it makes nothing, a plain unit is built and its scripts
        // started here, as the registry would have done.
        o = new CZRUnit(ScriptClass, 1, GetScheduler());
        o->StartScripts();
    }
    CopyTo(o);
    return o;
}

void CZRUnit::CopyTo(CZRMapObj* other) {
    CZRScriptObj::CopyTo(other);
    auto* u = ZrCast<CZRUnit>(other);
    // Another kind of object keeps what the base class copied and receives nothing more.
    if (!u) return;
    u->Holder = Holder;
    // Through the setter, so that the carrying flag of the copy matches its food.
    u->SetFood(Food);
    u->Experience = Experience;
    u->Level = Level;
    u->UnitFlags = UnitFlags;
    u->UserName = UserName;
    // Only the name is passed on and the copy loads its own bitmap. With a shared one, both
    // destructors would release it.
    if (Icon) u->SetIcon(Icon->name.c_str());
}

// Position and holder.

void CZRUnit::SetPos(TPoint p, bool invalidate, bool updateVisual) {
    // A place on the map and a place in a holder exclude each other, so any real point ends the
    // stay. Only the off-map point leaves Holder alone.
    if (!(NormaliseMapPoint(p) == kOffMapPoint)) LeaveHolder();
    // Kept before the base call overwrites it, since the AI needs both ends of the move.
    const TPoint old = GetPos();
    CZRScriptObj::SetPos(p, invalidate, updateVisual);
    GetWorld().Ports().unitServices.Get().AIObjectMoved(this, old, GetPos());
}

void CZRUnit::LeaveHolder() {
    if (Holder == 0xFFFF) return;
    IZRUnitHolder* holder = FindUnitHolder(Holder);
    // Cleared before the holder is told. If RemoveUnit then places the unit on the map, SetPos
    // comes back to LeaveHolder, which finds 0xFFFF and returns at once.
    Holder = 0xFFFF;
    if (holder) holder->RemoveUnit(static_cast<uint16_t>(m_Handle));
}

void CZRUnit::RemoveFromMap() {
    // The holder finds the unit by its handle, so this has to happen before the base class takes
    // the unit away.
    LeaveHolder();
    // The handle goes with the removal: its bonus must not pass to the next owner of the handle.
    if (m_Handle != 0xFFFF)
        if (CZRUnitBonuses* bonuses = GetUnitBonuses()) bonuses->RemoveUnit(m_Handle);
    CZRScriptObj::RemoveFromMap();
}

// Hero.

CZRUnit* CZRUnit::GetHero() {
    // The stored handle can outlast the hero or lead to a unit that commands no army; both give
    // null, while the field itself stays as it is.
    CZRUnit* h = FindUnit(Hero);
    return h && h->AsArmyLeader() ? h : nullptr;
}

// Answers 1 when the unit is in the army afterwards and 0 when it is refused: no leader, a full
// army, or too great a distance.
int CZRUnit::AttachHero(CZRUnit* hero) {
    IZRArmyLeader* leader = hero ? hero->AsArmyLeader() : nullptr;
    if (!leader) return 0;
    leader->DebugLog("CRZUnit :: AttachHero\n");
    const int64_t dx = static_cast<int64_t>(x) - hero->x, dy = static_cast<int64_t>(y) - hero->y;
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    // ISqrt takes 32 bits, so larger squares are cut to the maximum. This limits the distance to
    // 65535 and avoids a wrapped square that would look near.
    const int64_t dist = ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
    const int64_t radii = static_cast<int64_t>(ScriptClass ? ClassInt(ScriptClass->m_radius) : 0) +
                          (hero->ScriptClass ? ClassInt(hero->ScriptClass->m_radius) : 0);
    // The distance is measured between the edges of the two. With centres 400 apart and radii of
    // 30 each, the hero needs a sight of at least 340.
    if (leader->IsArmyFull() || hero->sight < dist - radii) return 0;
    const auto self = static_cast<uint16_t>(m_Handle);
    // Counts as joined only if both sides agree. If either has lost the other, the steps below
    // restore the pair.
    if (Hero == hero->GetHandle() && leader->HasArmyMember(self)) return 1;
    // DetachHero does nothing when the old hero is gone; the assignment that follows then replaces
    // the stale handle.
    if (Hero != 0xFFFF) DetachHero();
    Hero = static_cast<uint16_t>(hero->GetHandle());
    leader->AddArmyMember(self);
    // Only now do both sides hold the new membership, so the stats are worked out from the
    // finished state.
    RecalcStats();
    if ((dwFlags | hero->dwFlags) & kMapObjSelected) RefreshVisible();
    leader->OnArmyJoined(this);
    GetWorld().Ports().unitServices.Get().AIReassignUnit(this);
    return 1;
}

void CZRUnit::DetachHero() {
    CZRUnit* hero = GetHero();
    // With no hero to tell there is no list to leave, and Hero keeps its value.
    if (!hero) return;
    IZRArmyLeader* leader = hero->AsArmyLeader();
    leader->DebugLog("CRZUnit :: DetachHero\n");
    leader->RemoveArmyMember(static_cast<uint16_t>(m_Handle));
    // Cleared before the stats are worked out, so that they are those of a unit without a hero.
    Hero = 0xFFFF;
    RecalcStats();
    if ((dwFlags | hero->dwFlags) & kMapObjSelected) RefreshVisible();
    leader->OnArmyLeft(this);
    GetWorld().Ports().unitServices.Get().AIReassignUnit(this);
}

// An order given to the unit itself takes it out of its hero's army. Code that must not have that
// effect calls AddCommand directly, as OnAttacked does.
int CZRUnit::GiveCommand(CZRCmd* cmd, bool replace) {
    if (IsInFormation())
        if (CZRUnit* hero = GetHero()) {
            char line[256];
            std::snprintf(line, sizeof line, "CRZUnit :: GiveCommand - cmd: %s  replaceq: %d\n",
                          cmd ? cmd->GetMethod().c_str() : "", replace ? 1 : 0);
            hero->AsArmyLeader()->DebugLog(line);
        }
    DetachHero();
    return AddCommand(cmd, replace);
}

namespace {
// The object that speaks in the game's conversation, kept by the world.
struct TConversationSpeaker {
    uint16_t handle = 0xFFFF;
};
}  // namespace

uint16_t GetConversationSpeaker() {
    // Asking does not create the record; a world where nobody has spoken yet answers 0xFFFF.
    const std::unique_ptr<TConversationSpeaker>& speaker = GetWorld().Part<TConversationSpeaker>();
    return speaker ? speaker->handle : 0xFFFF;
}

void SetConversationSpeaker(uint16_t handle) {
    std::unique_ptr<TConversationSpeaker>& speaker = GetWorld().Part<TConversationSpeaker>();
    if (!speaker) speaker = std::make_unique<TConversationSpeaker>();
    speaker->handle = handle;
}

// The first match wins: speaker, followed object, selection, then a selected hero, whose army is
// marked along with him. -1 means no mark.
int32_t CZRUnit::GetMarkColor() {
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    // 0xFFFF is also the value for no speaker, so a unit without a handle has to be excluded or it
    // would match.
    if (m_Handle != 0xFFFF && GetConversationSpeaker() == m_Handle) return kMarkSpeaker;
    if (m_Handle != 0xFFFF && services.GetFollowedObject() == m_Handle) return kMarkFollowed;
    CZRUnit* hero = GetHero();
    if (dwFlags & kMapObjSelected) return hero ? kMarkArmy : services.GetNeutralMarkColor();
    if (hero && (hero->dwFlags & kMapObjSelected)) return kMarkArmy;
    return -1;
}

// Danger.

void CZRUnit::DecayDanger() {
    const uint32_t now = Now();
    // Unsigned subtraction gives the right span even when the clock has wrapped round.
    const uint32_t elapsed = now - static_cast<uint32_t>(LastDangerTime);
    if (elapsed <= 1024) return;
    // One point goes for each full 1024 ms, and never below 0. After 2500 ms that is 2 points; the
    // remaining 452 ms are dropped, because the time is then set to now.
    Danger = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(Danger) - elapsed / 1024));
    LastDangerTime = static_cast<int32_t>(now);
}

int32_t CZRUnit::GetDanger() {
    DecayDanger();
    return Danger;
}

void CZRUnit::AddDanger(int32_t delta) {
    // The old value is brought up to date first, so that the change is added to the present
    // danger. The delta may be negative.
    DecayDanger();
    Danger = ClampInt(static_cast<int64_t>(delta) + Danger, 0, kMaxDanger);
}

// Life and death.

void CZRUnit::Erase() {
    if (GetDeferredErase() != this) {
        DetachHero();
        SetPath(nullptr);
        GetWorld().Ports().unitServices.Get().AIObjectRemoved(this);
    }
    CZRScriptObj::Erase();
}

void CZRUnit::SetHealth(int32_t value) {
    if (value == health) return;
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    // The value is withdrawn while the old health still stands and added again with the new one,
    // so the AI takes away the same amount that it had counted.
    services.AIRemoveUnitValue(this);
    CZRScriptObj::SetHealth(value);
    services.AIAddUnitValue(this);
}

void CZRUnit::Die() {
    // A unit in a holder is not on the map to play its death, so it is erased at once.
    if (InHolder()) {
        Erase();
        return;
    }
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    services.FeederRemove(this);
    DetachHero();
    SetPath(nullptr);
    // The last item moves into a freed place: walk from the back so none is skipped.
    for (int32_t i = GetItemCount() - 1; i >= 0; --i) {
        CZRItem* item = GetItem(i);
        // Items that cannot be dropped stay with the dying unit.
        if (!item || !item->IsDroppable()) continue;
        Items.erase(Items.begin() + i);
        // Taken out of the list and freed from its owner before it is dropped, so that it is not
        // held in two places.
        item->SetOwner(nullptr);
        services.DropItem(this, item, GetPos());
    }
    services.AIObjectRemoved(this);
    CZRScriptObj::Die();
}

void CZRUnit::SetPlayer(int32_t index) {
    // An index outside the player range is ignored and the owner stays.
    if (index < 0 || index >= kPlayerCount) return;
    const bool changed = index != PlayerIndex;
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    // Has to come before the base call: the AI of the old owner is meant, and PlayerIndex still
    // names it.
    if (changed) services.AIObjectRemoved(this);
    CZRScriptObj::SetPlayer(index);
    if (!changed) return;
    if (!(UnitFlags & kUnitNotForAI)) services.AIObjectAdded(this);
    TUnitStatsRecord* stats = OwnerStats();
    if (!stats) return;
    if (Level > stats->level_max) {
        stats->level_max = Level;
        stats->level_max_unit = ScriptClass ? ScriptClass->m_display_name : std::string();
    }
    if (IsMilitary()) {
        ++stats->units_prod;
        // units_max is the highest number alive at one time. With 10 produced, 3 lost and a record
        // of 6, the 7 alive raise it to 7. One unit joins for each call, so a step of one is
        // enough.
        if (stats->units_prod - stats->units_lost > stats->units_max) ++stats->units_max;
    }
    if (IsPriest()) ++stats->priests;
}

void CZRUnit::OnAttacked(CZRScriptObj* attacker) {
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    services.AINoteSquadFight(this, attacker);
    const uint32_t now = Now();
    // A hero reports the attack to its own army; any other unit reports it to its hero, if it has
    // one.
    if (IZRArmyLeader* self = AsArmyLeader(); self && (dwFlags & kMapObjHero)) {
        self->NoteArmyMemberAttacked(static_cast<uint16_t>(m_Handle), now);
    } else if (CZRUnit* hero = GetHero()) {
        hero->AsArmyLeader()->NoteArmyMemberAttacked(static_cast<uint16_t>(m_Handle), now);
    }

    // A unit that does not fight shows that it is struck when the blow lands.
    const Entity* entity = GetEntity();
    // Only for a class without an attack of its own, and only while idling, so that no other
    // action is interrupted.
    if (attacker && ScriptClass && ScriptClass->m_damage_type == kDamageNone && Action == kActionIdleAnim &&
        entity && entity->HasAnim(4)) {
        const int32_t anim = PickAnimVariant(entity, 4, GetWorld().State().syncRandom);
        uint32_t timing[4];
        attacker->GetAnimTiming(timing);
        // The third timing value is the time of the blow; without one the blow counts as landing
        // now. For a shooter, the length of the projectile's animation is added below as its
        // flight.
        int64_t lands = timing[2] == kNoTime ? now : timing[2];
        if (CZRScriptClass* ac = attacker->GetScriptClass()) {
            const std::string& shot = ac->m_projectile_class;
            if (!shot.empty() && shot != kUnsetText)
                if (CZRSCRegistry* reg = GetSCRegistry())
                    if (CZRScriptClass* sc = reg->FindClass(shot.c_str()))
                        if (const Entity* se = sc->GetEntity()) lands += se->Duration(0);
        }
        // Places the end of the animation on the blow. With now at 1000, the blow at 1600 and an
        // animation of 250, it starts after 350. If there is too little time it starts at once.
        const int64_t delay = std::max<int64_t>(0, lands - now - entity->Duration(anim));
        const uint32_t took = StartAnim(anim, kOffMapPoint, kOffMapPoint, static_cast<int32_t>(std::min<int64_t>(delay, INT32_MAX)), 0);
        if (ThreadEntry* e = FindThread(kScriptThreadIdBase); e && e->time != kThreadSuspended) {
            // The waiting script wakes earlier by the time StartAnim returned: 900 left and 600
            // taken leave 300. It is not set into the past, and a suspended thread has no time to
            // move.
            const int64_t left = static_cast<int64_t>(static_cast<uint32_t>(e->time)) - now;
            RescheduleAt(e, now + static_cast<uint32_t>(std::max<int64_t>(0, left - took)));
        }
    }

    const int32_t local = GetWorld().State().localPlayer;
    // The message is for the player at this machine, and not for blows between that player's own
    // units.
    if (attacker && PlayerIndex == local && attacker->GetPlayer() != local) ShowObjNotification("unit attacked", this);

    if (GetCmdCount() > 0 && GetCommand(0)->GetMethod() == "capture")
        if (auto* c = ZrCast<CZRCmdObject>(GetCommand(0)))
            if (auto* target = ZrCast<CZRScriptObj>(ResolveObjRef({c->target, 0})))
                if ((target->dwFlags & kMapObjBuilding) && ::DistTo(GetCombatant(), target->GetCombatant()) < 1000) {
                    // The idle command is appended before the capture is ended, so the unit has
                    // something to go on with when the first command goes.
                    AddCommand(CZRCmd::Create(this, "idle", 0), false);
                    KillCommand(0);
                }
}

TCombatant CZRUnit::GetCombatant() {
    TCombatant c = CZRScriptObj::GetCombatant();
    c.level = Level;
    c.unitFlags = UnitFlags;
    return c;
}

// Map files.

void CZRUnit::ReadMapProps(const TXMLElement* e) {
    CZRScriptObj::ReadMapProps(e);
    UserName.clear();
    // Used when the file has no UnitFlags: it is then read as if it held the eating flag alone.
    uint32_t value = kUnitEats;
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        const char* name = e->attributes[i].name;
        const char* text = e->attributes[i].value;
        if (!StrCompareNoCase(name, "display_name")) {
            UserName = text;
        } else if (!StrCompareNoCase(name, "Level")) {
            // Map files count levels from 0: level L of the file is game level L + 1.
            const int32_t level = ClampInt(TextToLong(text), -1, kExpTableSize);
            // The clamp lets -1 through, so the level asked for is never below 0. It matches
            // WriteMapProps, which writes game level 5 as "4".
            SetExperience(ExperienceForLevel(level + 1), true);
        } else if (!StrCompareNoCase(name, "Icon")) {
            SetIcon(text);
        } else if (!StrCompareNoCase(name, "UnitFlags")) {
            value = static_cast<uint32_t>(TextToLong(text));
        }
    }
    // The map file sets bits 16-31 only; the class's specialities stay.
    UnitFlags = (UnitFlags & 0xFFFFu) | (value & 0xFFFF0000u);
    // Outside the editor and the start of a game, a template only serves as a pattern, so its
    // behaviour script is stopped and it is no longer fed.
    if (!GetWorld().State().editor && !GetWorld().Ports().unitServices.Get().IsStartingUp() && (dwFlags & kMapObjTemplate)) {
        StopScript(0, false, false);
        GetWorld().Ports().unitServices.Get().FeederRemove(this);
    }
}

ErrName CZRUnit::WriteMapProps(CFile* writer) {
    std::string text;
    auto attr = [&](const char* name, const std::string& value) {
        // Names and icons are free text, so quotes and markup in them are escaped to keep the
        // element readable.
        text += std::string("\r\n\t") + name + "=\"" + EscapeXMLText(value.c_str()) + "\"";
    };
    if (!UserName.empty()) attr("display_name", UserName);
    attr("Level", std::to_string(LevelFromExperience(Experience) - 1));
    // The whole word is written, though reading takes only its upper half and gets the lower one
    // from the class.
    attr("UnitFlags", std::to_string(UnitFlags));
    if (Icon && !Icon->name.empty()) attr("Icon", Icon->name);
    if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    return CZRScriptObj::WriteMapProps(writer);
}

// Debug print and persistence.

void CZRUnit::DebugPrint(CFile* file) {
    CZRScriptObj::DebugPrint(file);
    std::string text;
    char line[128];
    auto add = [&](const char* format, auto... args) {
        // A line longer than the buffer is cut off by snprintf and does not run past it.
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    if (Path) {
        const TPathTarget t = Path->GetTarget();
        switch (t.kind) {
        case kPathTargetPoint:
            add("PathType point=(%d,%d)\nMin Range=%d\nRange=%d\n", t.point.x, t.point.y, t.minRange, t.range);
            break;
        case kPathTargetObject:
            add("PathType handle=%d\nMin Range=%d\nRange=%d\n", static_cast<int>(t.handle), t.minRange, t.range);
            break;
        case kPathTargetFormation:
            text += "PathType formation sample\n";
            break;
        default:
            text += "PathType invalid\n";
            break;
        }
    }
    add("hero handle=%d\n", static_cast<int>(Hero));
    add("holder handle=%d\n", static_cast<int>(Holder));
    add("damage magic handle=%d\n", static_cast<int>(DamageMagic));
    add("food=%d\n", Food);
    // The lowest four bits are printed apart from the rest: 0x123 appears as 18(3).
    add("squad=%d(%d)\n", Squad >> 4, Squad & 0xF);
    add("experience=%d\n", Experience);
    add("level=%d\n", Level);
    add("unit flags=%x\n", UnitFlags);
    add("last attack time=%d\n", LastAttack);
    add("target handle=%x\n", static_cast<unsigned>(Target));
    add("number of attacks=%d\n", Attacks);
    add("danger=%d\n", Danger);
    if (file) file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

void CZRUnit::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Unit");
    CZRScriptObj::Persist(stream);
    {
        // The same calls save and load, so their names and order make up the saved form. Changing
        // either changes how existing saves are read.
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(Speed, "speed");
        stream.PersistInt(SpeedFactor, "speedfactor");
        stream.PersistInt(Energy, "energy");
        stream.PersistInt(User, "user");
        stream.PersistHandle(Hero, "hero");
        stream.PersistHandle(DamageMagic, "damage_magic");
        stream.PersistInt(Danger, "danger");
        stream.PersistInt(LastDangerTime, "lastdangertime");
        stream.PersistInt(RepairRate, "repair_rate");
        stream.PersistInt(FirstPathFail, "firstpathfail");
        stream.PersistInt(Experience, "experience");
        stream.PersistInt(Level, "level");
        stream.PersistInt(Food, "food");
        stream.PersistHandle(Holder, "holder");
        stream.PersistWord(Squad, "squad");
        stream.PersistHandle(ShipToBoard, "shiptoboard");
        stream.PersistWord(WalkAnim, "walkanim");
        stream.PersistDword(UnitFlags, "dwUnitFlags");
        stream.PersistInt(LastAttack, "lastattack");
        stream.PersistInt(Attacks, "attacks");
        stream.PersistHandle(Target, "target");
        stream.PersistInt(ForceIdleAnim, "force-idle-anim");
        stream.PersistString(UserName, "username");
    }
    PersistCombat(stream);
    if (stream.IsLoading) {
        // Every step time divides by the speed factor.
        SpeedFactor = std::max(1, SpeedFactor);
        // What the unit held before loading is thrown away first, since the pointer read below
        // would otherwise replace the path without freeing it.
        delete Path;
        Path = nullptr;
        FormationLink.reset();
        Icon.reset();
    }
    CZRPersistStreamLoad* load = stream.IsLoading ? ZrCast<CZRPersistStreamLoad>(&stream) : nullptr;
    // A path read for the first time is entered in the list at exactly this index. With 12 objects
    // before, it must be number 12; otherwise the pointer leads back to an object already loaded.
    const size_t before = load ? load->LoadedObjects().size() : 0;
    PersistObjPtr(Path, stream, "path");
    // A unit owns its path: a reference back to a path read before (another unit's) is refused.
    if (load && Path &&
        (load->LoadedObjects().size() <= before || load->LoadedObjects()[before] != static_cast<CZRPersistent*>(Path))) {
        stream.RefuseObject(Path);
        // Cleared before the throw, so that the destructor of this unit does not delete a path
        // that belongs to another.
        Path = nullptr;
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // This byte tells the loading side whether a name follows. The bitmap itself is not saved;
    // SetIcon loads it again from the name.
    uint8_t icons = Icon ? 1 : 0;
    stream.PersistByte(icons, "icons");
    if (icons) {
        std::string name = Icon ? Icon->name : std::string();
        stream.PersistString(name, "icon");
        if (stream.IsLoading) SetIcon(name.c_str());
    }
}

// Damage magic on the whole map.

void ClearDamageMagic(uint16_t caster) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    // Each marked unit holds the handle of its caster, so those of one caster are found by walking
    // the chain of every cell.
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (auto* u = ZrCast<CZRUnit>(CZRMapObj::FromGrid(g)); u && u->GetDamageMagic() == caster)
                    u->OnDamageMagicEnd();
}

void RegisterUnitClasses(CZRClassRegistry& registry) {
    // The factory gives null when memory runs out and does not throw. It uses the default
    // constructor, which needs no script class.
    registry.Register(16, CZRUnit::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRUnit); });
    // Heroes (hero.h).
    RegisterHeroClass(registry);
    // Druids and ghosts (druid.h, ghost.h).
    RegisterDruidClasses(registry);
    RegisterProjectileClasses(registry);
    RegisterShipClass(registry);
    RegisterFlyingUnitClass(registry);
    // Feedback markers and the exclamation marks (feedback.h).
    RegisterFeedbackClasses(registry);
}
