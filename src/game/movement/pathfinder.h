// pathfinder.h -- the path finder interface and the game's one path finder.
//
// FindPath's contract, common to every finder: the caller has begun and filled the goal set
// (path_goals.h); FindPath closes it and searches from the start to any goal point. It refills
// the step path (first point the start, last the point reached), sets its status (0 reached, 1
// the goal set held no free point, 2 no goal point reached: the path leads to the reached node
// nearest the target), initialises its lengths, and answers whether the path's length is
// non-zero. The unit, when given, is the one that will walk (it selects the free-place tests);
// the two radii are the walker's and are only handed on. CloseGate makes the finder treat a
// gate's passage as blocked for the searches that follow; OpenGate undoes it.
//
// The game's finder is held by the world (CZRWorld::GetPathfinder); g_pPathfinder() reads it.
#pragma once

#include "object/persistent.h"

#include <cstdint>

class CZRMapObj;
class CZRSPath;
class CZRPersistStream;

class CZRPathfinder : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    ~CZRPathfinder() override = default;
    virtual bool FindPath(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path) = 0;
    virtual void OpenGate(CZRMapObj* gate) = 0;
    virtual void CloseGate(CZRMapObj* gate) = 0;
    // The last FindPath's work in node expansions (0 for a finder that does not count them).
    virtual int32_t GetLastExpansions() const { return 0; }
    // FindPath for the game's moves: the search's start, outcome, point count and end point fold
    // into the "pathfinder" state hash. The finders' own inner searches do not fold.
    bool Search(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path);
};

// The game's path finder, or null.
CZRPathfinder* g_pPathfinder();

// Installs the game's path finder by the "NewPF" setting (see CreatePathfinderForSetting in
// smart_pathfinder_init.h); nothing while the game is being closed.
void CreatePathfinder();
// Deletes the game's path finder and discards a pending smart finder build.
void DestroyPathfinder();
// Object reference "pathfinder", then byte "delayed" (1 while a smart finder is being built in
// slices, followed by that build: smart_pathfinder_init.h).
void PersistPathfinder(CZRPersistStream& stream);

// The "NewPF" setting of section "system" (read at program start; 0 by default).
void SetNewPFSetting(int32_t value);
int32_t GetNewPFSetting();
// The game loop's closing flag, as CreatePathfinder reads it.
void SetPathfinderClosing(bool closing);
bool GetPathfinderClosing();
