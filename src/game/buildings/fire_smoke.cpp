#include "game/buildings/fire_smoke.h"

#include "game/buildings/building.h"
#include "game/entity/entity.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <string>

ZR_IMPLEMENT_CLASS(CZRFireSmokePoint, CZRThreadable, "CZRFireSmokePoint")
ZR_IMPLEMENT_CLASS(CZRFireSmoke, CZRMapObj, "CZRFireSmoke")

namespace fire_smoke_detail {

std::string ClassName(const CZRScriptClass* cls) { return cls ? cls->GetName() : std::string(); }

CZRScriptClass* FindScriptClass(const std::string& name) {
    CZRSCRegistry* reg = GetSCRegistry();
    return reg && !name.empty() ? reg->FindClass(name.c_str()) : nullptr;
}

}  // namespace fire_smoke_detail

// The point.

CZRFireSmokePoint::CZRFireSmokePoint(int32_t x, int32_t y, CZRScriptClass* fireClass, CZRScriptClass* smokeClass,
                                     CZRBuilding* building, CZRThreadManager* scheduler)
    : CZRThreadable(scheduler ? scheduler : GetGameScheduler(0), true, true),
      Building(building),
      FirePoint{x, y},
      FireClass(fireClass),
      SmokeClass(smokeClass) {}

CZRFireSmokePoint::~CZRFireSmokePoint() {
    KillAllThreads();
    CZRFireSmoke* fire = Fire;
    CZRFireSmoke* smoke = Smoke;
    Fire = Smoke = nullptr;
    if (fire && fire->GetOwner() == this) delete fire;
    if (smoke && smoke != fire && smoke->GetOwner() == this) delete smoke;
    if (Building) Building->RemoveFireSmoke(this);
    Building = nullptr;
}

void CZRFireSmokePoint::Start() {
    AllocThreadSlots();
    Schedule(kThreadBurning, 0);
}

CZRFireSmoke* CZRFireSmokePoint::Make(CZRScriptClass* cls) {
    auto* o = new CZRFireSmoke(cls, FirePoint.x, FirePoint.y, this, GetScheduler());
    return o;
}

void CZRFireSmokePoint::AddAmount(int32_t amount) {
    if (!Fire) {
        Fire = Make(FireClass);
        Fire->StartScripts();
    }
    if (Fire) Fire->ChangeAmount(amount);
    if (Smoke && Smoke->GetAmount() >= kSmokeThinsFrom) Smoke->ChangeAmount(-amount);
}

void CZRFireSmokePoint::Forget(CZRFireSmoke* object) {
    if (Fire == object) Fire = nullptr;
    if (Smoke == object) Smoke = nullptr;
}

void CZRFireSmokePoint::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadBurning) {
        ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    if (!Building || !Building->HasFireSmoke(this)) {
        delete this;
        return;
    }
    Burn();
    if (Fire || Smoke) Reschedule(entry, kBurnInterval);
    else delete this;
}

void CZRFireSmokePoint::Burn() {
    // The fire burns down into smoke.
    if (Fire && Fire->GetAmount() > 0) {
        Fire->ChangeAmount(-1);
        if (!Smoke) {
            Smoke = Make(SmokeClass);
            Smoke->StartScripts();
        }
        if (Smoke) Smoke->ChangeAmount(1);
    } else if (Smoke) {
        Smoke->ChangeAmount(-1);
    }
}

void CZRFireSmokePoint::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "firesmokepoint");
    CLoadingFlag loading(Loading, stream.IsLoading);
    CZRThreadable::Persist(stream);
    stream.PersistPoint(FirePoint, "firepoint");
    PersistObjPtr(Fire, stream, "fire");
    PersistObjPtr(Smoke, stream, "smoke");
    // The link to the building is set only once the point is read whole and checked: a point
    // that fails to load never names a building that does not list it.
    CZRBuilding* building = Building;
    PersistObjPtr(building, stream, "building");
    std::string fire = fire_smoke_detail::ClassName(FireClass), smoke = fire_smoke_detail::ClassName(SmokeClass);
    stream.PersistString(fire, "fireclass");
    stream.PersistString(smoke, "smokeclass");
    if (!stream.IsLoading) return;
    FireClass = fire_smoke_detail::FindScriptClass(fire);
    SmokeClass = fire_smoke_detail::FindScriptClass(smoke);
    // Each object owned once, and owned by whom it says.
    if (Fire && Fire == Smoke) throw CZRPersistException(ERR_INVALIDFORMAT);
    for (CZRFireSmoke* o : {Fire, Smoke})
        if (o && !o->IsLoading() && o->GetOwner() != this) throw CZRPersistException(ERR_INVALIDFORMAT);
    if (building && !building->IsLoading() && !building->HasFireSmoke(this)) throw CZRPersistException(ERR_INVALIDFORMAT);
    Building = building;
}

// Fire and smoke objects.

CZRFireSmoke::CZRFireSmoke(CZRScriptClass* cls, int32_t x, int32_t y, CZRFireSmokePoint* owner, CZRThreadManager* scheduler)
    : CZRMapObj(cls, 1, scheduler), VisualPoint{x, y}, Owner(owner) {}

CZRFireSmoke::~CZRFireSmoke() {
    if (Owner) Owner->Forget(this);
    Owner = nullptr;
}

void CZRFireSmoke::StartScripts() {
    CZRMapObj::StartScripts();
    SetPos(VisualPoint, true, true);
    OnAnimFinished();
}

int CZRFireSmoke::ChangeAmount(int32_t d) {
    if (Updates == 0) return 0;
    --Updates;
    Amount = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(Amount) + d, 0, kFireSmokeMaxAmount));
    const CZRBuilding* b = Owner ? Owner->GetBuilding() : nullptr;
    if (b && b->GetDamageState() == kBuildingIntact) {
        Amount = std::min(Amount, kFireIntactCap);
    } else {
        // While the building is damaged its smoke never thins below the floor.
        const int32_t floor = IsSmoke() ? kSmokeDamagedFloor : 0;
        Amount = std::max(Amount, floor);
    }
    UpdateVisual();
    return 1;
}

void CZRFireSmoke::OnAnimFinished() {
    Updates = kFireSmokeUpdatesPerCycle;
    if (Amount < 1) {
        KillAllThreads();
        delete this;
        return;
    }
    const int32_t anim = Amount < 25 ? 0 : Amount < 65 ? 1 : 2;
    const Entity* e = GetEntity();
    const int64_t natural = e ? e->Duration(anim) : 0;
    // Neighbouring fires flicker out of step. A cycle takes at least 1 ms: the amount may change
    // only a few times per cycle, and a cycle of no time would never let the clock move on.
    const int32_t r = GetWorld().State().syncRandom.Random(-20, 50);
    const int64_t duration = std::max<int64_t>(1, natural * (100 + r) / 100);
    StartAnim(anim, kOffMapPoint, kOffMapPoint, 0, static_cast<uint32_t>(duration));
}

void CZRFireSmoke::UpdateVisual() {
    CZRMapObj::UpdateVisual();
    // The drawable of a smoke below 7 is hidden (IsShown); drawables come with the map view.
}

void CZRFireSmoke::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "firesmoke");
    CLoadingFlag loading(Loading, stream.IsLoading);
    CZRMapObj::Persist(stream);
    stream.PersistInt(Amount, "amount");
    stream.PersistPoint(VisualPoint, "visual_point");
    stream.PersistInt(Updates, "updates");
    // Set only once read whole and checked, as the point's building.
    CZRFireSmokePoint* owner = Owner;
    PersistObjPtr(owner, stream, "owner");
    if (!stream.IsLoading) return;
    if (Amount < 0 || Amount > kFireSmokeMaxAmount || Updates < 0 || Updates > kFireSmokeUpdatesPerCycle)
        throw CZRPersistException(ERR_INVALIDFORMAT);
    if (owner && !owner->IsLoading() && owner->GetFire() != this && owner->GetSmoke() != this)
        throw CZRPersistException(ERR_INVALIDFORMAT);
    Owner = owner;
}
