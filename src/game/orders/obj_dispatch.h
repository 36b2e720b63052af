// obj_dispatch.h -- orders turned into script commands queued on objects.
//
// A player's order (a command-bar button, or a right click meaning "the default command") is
// meant for every selected object. Dispatch splits the objects into groups of units that stand
// together, resolves for each group and script class what a right click means, spreads the
// destination points so that a group keeps its shape, lets a ship put its passengers ashore,
// runs a description's own group dispatch script instead when it has one, and treats three
// kinds of description apart: immediate ones run at once and are never queued, research ones
// are put in front of what a busy object does (or dropped), training ones are always appended.
//
// Everything here runs inside a tick on every computer alike: the only randomness is the game's
// synchronised generator, drawn once per group by SplitIntoGroups (the leader is always the
// first remaining object; the draw is kept so every peer's generator moves alike) and twice by
// SpreadDestination for a unit aboard a ship. Handles whose object is gone are skipped wherever a
// list is read.
//
// The game installs these as its dispatchers (InstallObjDispatchers) when it starts; the hooks
// of cmd_dispatch.h (DispatchDefaultCmd, DispatchCmdToObjects, DispatchCmdToGroups) then reach
// them, and script natives call either the hooks or the functions below.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CCmdDesc;
class CZRMapObj;

// Object handles in order; a group list is an ordered list of them.
using TDispatchList = std::vector<uint16_t>;
using TDispatchGroups = std::vector<TDispatchList>;

// The target handle meaning "no target".
constexpr uint16_t kNoDispatchTarget = 0xFFFF;

// Makes the functions below the game's dispatchers (cmd_dispatch.h); Remove takes them out
// again (only when they are still the installed ones).
void InstallObjDispatchers();
void RemoveObjDispatchers();

// One description's command for every object of the list. target: a handle, or 0xFFFF for
// none. player: the issuing player's index 0..15, or -1 for a script's order; it only reaches a
// description's group dispatch script. The caller sets the dispatch centre first
// (SetDispatchCentre) when the description spreads its destinations.
void DispatchCmdToObjectList(const TDispatchList& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace,
                             bool modifier, int32_t player);
// The same for one object (a list of one handle).
void DispatchCmdToObject(uint16_t handle, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace, bool modifier,
                         int32_t player);
// The default order (a right click) for a list of objects: per group, per script class in byte
// order of the class names, the command the class's default-command entries give.
void DispatchDefaultCmdToObjects(const TDispatchList& objects, TPoint pt, uint16_t target, bool replace, bool modifier,
                                 int32_t player);
// A command-bar order for a player's selection: split into groups unless the description has
// its own group dispatch script (then one group), each group's centre set, each group given
// the command.
void DispatchCmdToGroupList(const TDispatchList& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool replace,
                            bool modifier, int32_t player);

// Splits a list into groups of neighbouring units (see the header comment); `groups` is
// emptied first. Objects that are not units form groups of their own.
void SplitIntoGroups(const TDispatchList& objects, TDispatchGroups& groups);
// Sets the dispatch centre to the average position of the group's existing objects, (0, 0)
// when none exists.
void SetDispatchCentre(const TDispatchList& group);
// The destination of one object of a group spread by `radius`, clamped into the map.
void SpreadDestination(CZRMapObj* object, TPoint& pt, int32_t radius);
// Whether units aboard `ship` may take an order of shape `kind` (0 none, 1 point, 2 object) for
// the target or point, and in `unboard` whether they must leave the ship for it.
bool CheckShipTarget(CZRMapObj* ship, int32_t kind, uint16_t target, TPoint pt, bool& unboard);
// Tells the ship that carries the list's first unit to put the list (and its heroes' armies)
// ashore at the point.
void UnboardGroup(const TDispatchList& objects, TPoint pt, bool replace);

// The grouping radius: [GamePlay] "SubdivDelta" of "data/zrConst.ini", read at the first use
// (kDefaultSubdivDelta when the file or key is missing). Tests set it; Reset forgets it.
constexpr int32_t kDefaultSubdivDelta = 256;
int32_t GetSubdivDelta();
void SetSubdivDelta(int32_t delta);
void ResetSubdivDelta();

// True while a research command is being put in front of an object's queue.
bool IsCmdInsertionActive();
