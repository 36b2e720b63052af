/*
 * Drains nearby enemy units in rounds that run on a repeating game-time thread. StartScripts
 * schedules the first round, OnThread passes entries with other ids to the base class, and the
 * thread goes on as long as Haunt answers true. A round first collects victim handles from the map
 * grid, then claims and damages those units and credits both players' statistics. The claim is the
 * ghost's handle stored on the victim, so the destructor has to clear it.
 */
#include "game/units/ghost.h"

#include "engine/core/hash_ini.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/objects/sc_registry.h"
#include "game/units/feedback.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRGhost, CZRUnit, "CZRGhost")

namespace ghost_detail {

// An unset value and 0 both mean that the class is not drained; any other value, even a negative
// one, lets it be drained. The value does not scale the damage.
bool DrainedByGhosts(const CZRUnit* u) {
    const CZRScriptClass* c = u->GetScriptClass();
    return c && c->m_damaged_by_ghost != kUnsetInt && c->m_damaged_by_ghost != 0;
}

// The "Death_Magic" marker over a drained unit: a game object like the markers scripts make, so
// every computer makes it alike. Content without the class shows nothing.
void AttachDrainMarker(CZRUnit* u) {
    CZRSCRegistry* classes = GetSCRegistry();
    if (!classes || !classes->FindClass("Death_Magic")) return;
    CZRMapObj* made = nullptr;
    classes->CreateInstance("Death_Magic", &made);
    auto* marker = ZrCast<CZRFeedback>(made);
    if (!marker) {
        delete made;
        return;
    }
    marker->AttachTo(u);
}

}  // namespace ghost_detail

TGhostConstants LoadGhostConstants() {
    TGhostConstants k;
    CHashIni ini(32, 128);
    // Load answers null on success. After a failure k keeps the defaults of its member
    // initialisers, 20 and 10.
    if (ini.Load("data/zrConst.ini") == nullptr) {
        ini.GetInt("GamePlay", "GhostMinHealthPercent", &k.minHealthPercent);
        ini.GetInt("GamePlay", "GhostDamage", &k.damage);
    }
    return k;
}

// Made for a load: the constants stay 0 until Persist reads them.
CZRGhost::CZRGhost() : Constants{0, 0} { AllocThreadSlots(); }

CZRGhost::CZRGhost(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler), Constants(LoadGhostConstants()) {
    AllocThreadSlots();
}

CZRGhost::~CZRGhost() {
    // 0xFFFF also marks a unit that no ghost has claimed, so a ghost without a handle has no
    // claims to clear.
    if (m_Handle != 0xFFFF) ClearDamageMagic(static_cast<uint16_t>(m_Handle));
}

void CZRGhost::Persist(CZRPersistStream& stream) {
    CZRUnit::Persist(stream);
    // The constants are not saved: a loaded ghost reads them again.
    if (stream.IsLoading && Constants.damage == 0 && Constants.minHealthPercent == 0) Constants = LoadGhostConstants();
}

void CZRGhost::StartScripts() {
    CZRUnit::StartScripts();
    if (!GetWorld().State().editor) Schedule(kThreadGhostHaunt, kGhostHauntInterval);
}

CZRMapObj* CZRGhost::Clone() {
    auto* g = new CZRGhost(ScriptClass, 1, GetScheduler());
    g->StartScripts();
    CopyTo(g);
    return g;
}

void CZRGhost::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadGhostHaunt) {
        CZRUnit::OnThread(entry);
        return;
    }
    if (Haunt()) Reschedule(entry, kGhostHauntInterval);
}

bool CZRGhost::Haunt() {
    if ((dwFlags & kMapObjTemplate) || IsDead()) return false;
    CZRMap* map = GetCurrentMap();
    const bool hasPlayer = PlayerIndex >= 0 && PlayerIndex < kPlayerCount;
    // Without a map or an owner the round does nothing, but true keeps the thread for a later try.
    if (!map || !hasPlayer) return true;
    const uint32_t enemies = GetWorld().State().players[PlayerIndex].enemyMask;
    const auto self = static_cast<uint16_t>(m_Handle);
    // Collected first: a hit may kill a unit, and a dying unit must not change the walk.
    std::vector<uint16_t> victims;
    const TPoint at = GetPos();
    map->GetObjGrid().EnumInCircle(at.x, at.y, range, enemies, [&](CZRGridObj* g) {
        auto* u = ZrCast<CZRUnit>(CZRMapObj::FromGrid(g));
        if (u && ghost_detail::DrainedByGhosts(u) && (u->GetDamageMagic() == 0xFFFF || u->GetDamageMagic() == self))
            victims.push_back(static_cast<uint16_t>(u->GetHandle()));
        return false;
    });
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    int32_t count = 0;
    for (uint16_t h : victims) {
        CZRUnit* u = FindUnit(h);
        if (!u) continue;
        // The claim comes before the damage test, so a unit already at its floor stays reserved
        // for this ghost though it loses nothing.
        u->StartDamageMagic();
        u->SetDamageMagic(self);
        const int64_t floor = static_cast<int64_t>(u->maxhealth) * Constants.minHealthPercent / 100;
        // With maxhealth 250 and 20 percent the floor is 50: a unit at 55 loses 5 instead of 10,
        // and one at 50 gives 0 and is skipped.
        const int64_t d = std::min<int64_t>(Constants.damage, static_cast<int64_t>(u->health) - floor);
        if (d <= 0) continue;
        if (!u->TestUnitFlags(kUnitHasFeedbackMarker)) ghost_detail::AttachDrainMarker(u);
        const int32_t victimPlayer = u->GetPlayer();
        u->Damage(static_cast<int32_t>(d));
        if (TUnitStatsRecord* s = services.GetStatsRecord(PlayerIndex)) s->damage_inflicted += static_cast<int32_t>(d);
        if (TUnitStatsRecord* s = services.GetStatsRecord(victimPlayer)) s->damage_taken += static_cast<int32_t>(d);
        ++count;
    }
    if (count > 0 && (dwFlags & kMapObjHidden)) SetVisible(true);
    return true;
}
