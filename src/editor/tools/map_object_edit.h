// map_object_edit.h -- the editor's object deletion.
#pragma once

#include "engine/core/geometry.h"

class CZRMapObj;

// The editor's one way to remove a map object: its drawable is hidden, a named unit's item leaves
// the explorers' "CurMap/NamedUnits" branch, the object goes off the current map, the pass bits
// under its footprint are rebuilt without it, and it is destroyed. Nothing for null.
void DeleteMapObject(CZRMapObj* obj);

// Marks the footprint of a placed object blocked over its own map rectangle and answers that
// rectangle (the entity's footprint bounds at the object's position); (0, 0, -1, -1) and nothing
// marked for an object without a footprint or without a current map.
TRect SetPlacedFootprintPass(CZRMapObj* obj);
