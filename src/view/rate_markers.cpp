/*
 * Keeps at most one blinking marker per object handle, and separately a list of map overlay
 * callbacks. AddRateMarker reads the settings, chooses a kind and passes the object to AddOrRenew
 * on the registered list. The scheduler then drives OnThread, which refreshes the object at each
 * blink and removes the marker at its limit or once the object is gone. Markers hold handles, not
 * pointers, so the object is looked up again at each blink.
 */
#include "view/rate_markers.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "game/buildings/item_holder.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <algorithm>

namespace rate_markers_detail {

// Borrowed, not owned: reset it through SetRateMarkers before the list is destroyed.
CZRRateMarkers* g_Markers = nullptr;
// Exists only while at least one hook is registered.
std::unique_ptr<std::vector<TZRMapOverlayHook>> g_Hooks;

// Also null when the handle leads to an object of another class.
CZRMapObj* LiveObject(uint32_t handle) {
    return dynamic_cast<CZRMapObj*>(static_cast<CObject*>(GetHandleObject(handle)));
}

}  // namespace rate_markers_detail

using namespace rate_markers_detail;

TZRRateSettings ReadRateSettings(const CHashIni* constants) {
    TZRRateSettings s;
    struct {
        const char* key;
        int32_t* value;
    } keys[] = {{"RateEnemy", &s.enemy},
                {"RateFriend", &s.friendly},
                {"RateBuilding", &s.building},
                {"RateBuildingSel", &s.buildingSel},
                {"BuildingSelBright", &s.buildingSelBright}};
    for (auto& k : keys) {
        int32_t v = 0;
        // GetInt's result is false on success; reading into v keeps the default intact on failure.
        if (constants && !constants->GetInt("GamePlay", k.key, &v)) *k.value = v;
        else LogMessage("Rate markers: [GamePlay] %s is missing, using %d", k.key, *k.value);
    }
    return s;
}

CZRRateMarker::CZRRateMarker(CZRRateMarkers* list, CZRThreadManager* scheduler, uint32_t obj, int32_t k, int32_t iv,
                             int32_t lim)
    : CZRThreadable(scheduler, true, false), object(obj), kind(k), interval(iv), limit(lim), m_List(list) {
    AllocThreadSlots();
}

void CZRRateMarker::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadRateMarker) {
        LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    CZRMapObj* o = LiveObject(object);
    if (!o) {
        m_List->Remove(object);  // deletes this marker: nothing may follow
        return;
    }
    ++blinks;
    o->RefreshVisible();
    // With limit 3, calls 1 and 2 reschedule and call 3 removes the marker; a limit of 0 still
    // gives one blink.
    if (blinks < limit) {
        // Counted from the entry's own due time, so a late delivery does not shift later blinks:
        // due 1000, interval 200 gives 1200.
        RescheduleAt(entry, static_cast<uint32_t>(entry->time) + static_cast<uint32_t>(std::max(0, interval)));
        return;
    }
    m_List->Remove(object);
}

CZRRateMarkers::~CZRRateMarkers() { Clear(); }

CZRRateMarker* CZRRateMarkers::Find(uint32_t handle) const {
    for (const auto& m : m_Markers)
        if (m->object == handle) return m.get();
    return nullptr;
}

void CZRRateMarkers::AddOrRenew(CZRMapObj* object, int32_t kind, int32_t interval, int32_t limit) {
    if (!object) return;
    const uint32_t handle = object->GetHandle();
    CZRRateMarker* m = Find(handle);
    if (m) {
        m->kind = kind;
        m->interval = interval;
        m->blinks = 0;
        // Drops the pending call, so the Schedule below does not leave two running for one marker.
        m->KillThread(kThreadRateMarker);
    } else {
        CZRThreadManager* s = m_Scheduler ? m_Scheduler : GetGameScheduler(2);
        m_Markers.push_back(std::make_unique<CZRRateMarker>(this, s, handle, kind, interval, limit));
        m = m_Markers.back().get();
    }
    object->RefreshVisible();
    // Without a scheduler the marker stays listed at 0 blinks.
    if (m->GetScheduler()) m->Schedule(kThreadRateMarker, 0);
}

// Both outputs are written either way; blinks of -1 means no marker, while a fresh one has 0.
bool CZRRateMarkers::GetMarker(uint32_t handle, int32_t* kind, int32_t* blinks) const {
    if (const CZRRateMarker* m = Find(handle)) {
        *kind = m->kind;
        *blinks = m->blinks;
        return true;
    }
    *kind = 0;
    *blinks = -1;
    return false;
}

void CZRRateMarkers::Remove(uint32_t handle) {
    auto it = std::find_if(m_Markers.begin(), m_Markers.end(), [handle](const auto& m) { return m->object == handle; });
    if (it == m_Markers.end()) return;
    // Deleting the marker unlinks its thread (also the one being delivered, which then ends).
    m_Markers.erase(it);
}

void CZRRateMarkers::Clear() {
    m_Markers.clear();
}

CZRRateMarkers* GetRateMarkers() { return g_Markers; }
void SetRateMarkers(CZRRateMarkers* markers) { g_Markers = markers; }

void AddRateMarker(CZRMapObj* object) {
    if (!object || !g_Markers) return;
    // Loaded on every call; if that fails, the built-in defaults apply.
    CHashIni ini(32, 64);
    const bool loaded = !ini.Load("data/zrConst.ini");
    const TZRRateSettings s = ReadRateSettings(loaded ? &ini : nullptr);
    const bool building = (object->dwFlags & kMapObjBuilding) || ZrCast<CZRItemHolder>(object);
    if (!building) {
        const TGameState& g = GetWorld().State();
        const CZRPlayer* local = g.localPlayer >= 0 && g.localPlayer < kPlayerCount ? &g.players[g.localPlayer] : nullptr;
        // Without a valid local player nobody counts as an enemy, so the unit gets kind 2.
        const bool enemy = local && (object->dwFlags & local->enemyMask & kMapObjPlayerMask);
        g_Markers->AddOrRenew(object, enemy ? 1 : 2, enemy ? s.enemy : s.friendly, kRateMarkerBlinks);
    } else if (object->dwFlags & kMapObjSelected) {
        // Only a selected building takes its blink limit from the settings.
        g_Markers->AddOrRenew(object, 4, s.buildingSel, s.buildingSelBright);
    } else {
        g_Markers->AddOrRenew(object, 3, s.building, kRateMarkerBlinks);
    }
}

// Duplicates are kept: a hook added twice is called twice per pass.
void AddMapOverlayHook(TZRMapOverlayHook hook) {
    if (!hook) return;
    if (!g_Hooks) g_Hooks = std::make_unique<std::vector<TZRMapOverlayHook>>();
    g_Hooks->push_back(hook);
}

void RemoveMapOverlayHook(TZRMapOverlayHook hook) {
    if (!g_Hooks) return;
    // Removes every copy of the hook.
    g_Hooks->erase(std::remove(g_Hooks->begin(), g_Hooks->end(), hook), g_Hooks->end());
    if (g_Hooks->empty()) g_Hooks.reset();
}

bool HasMapOverlayHook(TZRMapOverlayHook hook) {
    return g_Hooks && std::find(g_Hooks->begin(), g_Hooks->end(), hook) != g_Hooks->end();
}

bool MapOverlayListExists() { return g_Hooks != nullptr; }

void CallMapOverlayHooks(TZRTerrainOverlay& target, const TRect& mapRect) {
    if (!g_Hooks) return;
    // A hook may remove itself: walk a copy.
    const std::vector<TZRMapOverlayHook> hooks = *g_Hooks;
    // A hook removed during this pass is still called; one added waits for the next.
    for (TZRMapOverlayHook h : hooks) h(target, mapRect);
}
