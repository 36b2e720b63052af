// rate_markers.h -- objects that blink for a moment when the player points at them, and the list
// of hooks that draw over the terrain.
//
// Rate markers: at most one per object, on the real-time scheduler (thread 65). A marker counts
// its blinks every `interval` ms and ends after `limit` blinks or when its object is gone; each
// blink refreshes the object's drawable, which asks GetMarker how far it has got. Pointing at a
// marked object again restarts the count with the new kind and interval and keeps the first
// limit. Kinds: 1 enemy, 2 friend, 3 building, 4 selected building.
//
// The intervals and the selected building's limit are read from "data/zrConst.ini" [GamePlay]
// every time a marker is added: "RateEnemy", "RateFriend", "RateBuilding", "RateBuildingSel" and
// "BuildingSelBright". A missing key takes the default below and logs one line.
//
// Overlay hooks draw into the terrain column bitmap after each column is composed, called as
// hook(column bitmap, map rectangle); the list exists only while it holds a hook.
#pragma once

#include "engine/core/geometry.h"
#include "object/threadable.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHashIni;
class CZRMapObj;

constexpr uint32_t kThreadRateMarker = 65;

// Defaults for a constants file without the keys.
constexpr int32_t kDefaultRateEnemy = 120;
constexpr int32_t kDefaultRateFriend = 120;
constexpr int32_t kDefaultRateBuilding = 150;
constexpr int32_t kDefaultRateBuildingSel = 100;
constexpr int32_t kDefaultBuildingSelBright = 6;
// Kinds 1 to 3 end after this many blinks.
constexpr int32_t kRateMarkerBlinks = 6;

struct TZRRateSettings {
    int32_t enemy = kDefaultRateEnemy;
    int32_t friendly = kDefaultRateFriend;
    int32_t building = kDefaultRateBuilding;
    int32_t buildingSel = kDefaultRateBuildingSel;
    int32_t buildingSelBright = kDefaultBuildingSelBright;
};
// The five keys of [GamePlay]; each missing one keeps its default and is logged (null: all).
TZRRateSettings ReadRateSettings(const CHashIni* constants);

class CZRRateMarkers;

class CZRRateMarker : public CZRThreadable {
public:
    CZRRateMarker(CZRRateMarkers* list, CZRThreadManager* scheduler, uint32_t object, int32_t kind, int32_t interval,
                  int32_t limit);
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }

    uint32_t object;
    int32_t blinks = 0;
    int32_t kind;
    int32_t interval;
    int32_t limit;

private:
    CZRRateMarkers* m_List;
};

class CZRRateMarkers {
public:
    // Markers on the scheduler (null: the game's real-time one).
    explicit CZRRateMarkers(CZRThreadManager* scheduler = nullptr) : m_Scheduler(scheduler) {}
    ~CZRRateMarkers();
    CZRRateMarkers(const CZRRateMarkers&) = delete;
    CZRRateMarkers& operator=(const CZRRateMarkers&) = delete;

    void AddOrRenew(CZRMapObj* object, int32_t kind, int32_t interval, int32_t limit);
    // (kind, blinks) of the object's marker; kind 0, blinks -1 and false without one.
    bool GetMarker(uint32_t handle, int32_t* kind, int32_t* blinks) const;
    void Remove(uint32_t handle);
    void Clear();
    size_t Count() const { return m_Markers.size(); }

private:
    friend class CZRRateMarker;
    CZRRateMarker* Find(uint32_t handle) const;

    CZRThreadManager* m_Scheduler;
    std::vector<std::unique_ptr<CZRRateMarker>> m_Markers;
};

// The game's marker list (made with the game's view, null while there is none).
CZRRateMarkers* GetRateMarkers();
void SetRateMarkers(CZRRateMarkers* markers);
// Chooses kind, interval and limit for the object as seen by the local player and adds or renews
// its marker in the game's list (nothing without one).
void AddRateMarker(CZRMapObj* object);

// Overlay hooks, called with the terrain's column bitmap (view/terrain/terrain_drawing.h).
struct TZRTerrainOverlay;
using TZRMapOverlayHook = void (*)(TZRTerrainOverlay& target, const TRect& mapRect);
void AddMapOverlayHook(TZRMapOverlayHook hook);
void RemoveMapOverlayHook(TZRMapOverlayHook hook);
bool HasMapOverlayHook(TZRMapOverlayHook hook);
// Whether the list exists (it is deleted with its last hook).
bool MapOverlayListExists();
// Calls every hook in order.
void CallMapOverlayHooks(TZRTerrainOverlay& target, const TRect& mapRect);
