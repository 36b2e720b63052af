// smart_pathfinder_init.h -- building the smart path finder's data, at once or in slices.
//
// Area finding seeds an area at the first tile of distance exactly 48 left on the open list, or
// else at the next free tile of a coarse scan (tiles with x and y of 3 mod 4), and grows it
// breadth-first up to distance 48; an area always fills the 4 x 4 cells it enters, takes from
// other areas the tiles it reaches sooner, and takes over tiles that such takeovers cut off from
// their own centre. When the coarse scan is over, a fine scan seeds an area at every free tile
// of 2 .. S - 3 that is still without area (the scan position then runs on rows S .. 2S - 1);
// when no seed is left, every tile without area (only tiles outside 2 .. S - 3 now) is blocked
// in the map's pass grid. Then the direction and point-to-area data are derived, the
// areas are joined row by row along their borders, and pairs two links apart whose links are
// more than 1.3 times longer than their straight distance get a shortcut link.
//
// Building in slices: RunPathfinderInit starts the script "data/pathfinderinit.zs" on the map
// (slot 10, every 100 ms) and makes the pending build; the script calls the nine SPF natives in
// order, one slice at a time ("SPFDone" installs the finder). Building all at once runs the same
// stages in the same order, so both give the same data. A build that reaches a code limit (see
// smart_pathfinder.h) stops: the slices answer false, "SPFDone" discards the build, and the
// map's pass grid is left as it was.
//
// The pending build is saved right after the game's path finder: byte "delayed", then section
// "spfdelayed" (the finder under construction, the area-building state, the connection
// rectangle and row, the shortcut candidates and the next candidate). Everything read back is
// checked against the map ("INVALIDFORMAT").
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CScriptEngine;
class CZRPersistStream;
class CZRSmartPathfinder;

// The working grid: per tile (distance << 16) | area; 0xFFFFFFFF no area.
struct SmartPathGrid {
    std::vector<uint32_t> data;
    int32_t size = 0;
    uint32_t At(int32_t x, int32_t y) const { return data[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)]; }
    uint32_t& At(int32_t x, int32_t y) { return data[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)]; }
};

class CZRSmartPathfinderInit {
public:
    static constexpr int32_t kMaxDistance = 48;

    // Sized for the current map, every cell without area.
    CZRSmartPathfinderInit();

    // One area-finding slice: true while areas remain. When none remains the tiles without area
    // are blocked in the map. A code limit ends area finding with Failed() set.
    bool FindAreasQuant();
    bool Failed() const { return m_Failed; }
    void SetFailed() { m_Failed = true; }

    void Persist(CZRPersistStream& stream);

    std::vector<TPoint> openTiles;
    int32_t scanX = 3, scanY = 3;
    int32_t areas = 0;
    SmartPathGrid grid;
    std::vector<TPoint> centres;

private:
    bool NextSeed(TPoint* seed);
    void Grow(TPoint seed, uint32_t area);
    bool Blocked(int32_t tx, int32_t ty) const;

    bool m_Failed = false;
    std::vector<std::pair<TPoint, uint32_t>> m_Queue;  // reused between slices
};

// The record of a build in slices.
struct SPFDelayed {
    SPFDelayed();
    ~SPFDelayed();
    CZRSmartPathfinder* pf = nullptr;  // owned until installed
    std::unique_ptr<CZRSmartPathfinderInit> init;
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    int32_t ly = 0;
    std::vector<std::pair<int32_t, int32_t>> newLinks;
    int32_t dwIndex = 0;
};

// The pending build, or null.
SPFDelayed* GetPendingPathfinderBuild();
// Frees the pending build (its finder too unless it is the game's path finder).
void DiscardPendingPathfinderBuild();
// Starts building a smart finder in slices; nothing while one is pending. The script's or the
// start's error name, or null.
ErrName RunPathfinderInit();
// Byte "delayed" and the pending build record (see the header comment).
void PersistPendingPathfinderBuild(CZRPersistStream& stream);

// The nine SPF natives in their registration order (module 42 of the script module list).
uint32_t RegisterSmartPathfinderFunctions(CScriptEngine& engine);

// The stages the natives run, callable directly (tests, benchmarks). Each does nothing (false)
// without a pending build.
void SPFDone();
bool SPFFindAreasQuant();
void SPFInitData();
void SPFInitDirectionData();
void SPFInitPointToAreaData();
void SPFInitConnectData();
bool SPFCalcConnectHighResQuant();
void SPFIncreaseConnect();
bool SPFIncreaseConnectQuant();
// Makes the pending record without starting a script (RunPathfinderInit's step 3).
void MakePendingPathfinderBuild();

// Makes the game's path finder for a "NewPF" value: 0 the tile finder; 2 a smart finder built at
// once (the tile finder when the build stops at a code limit); anything else the tile finder now
// and a smart finder built in slices.
void CreatePathfinderForSetting(int32_t newPF);
