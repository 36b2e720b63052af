// map_object_edit.h -- the editor's object deletion.
#pragma once

class CZRMapObj;

// The editor's one way to remove a map object: its drawable is hidden, a named unit's item leaves
// the explorers' "CurMap/NamedUnits" branch, the object goes off the current map, the pass bits
// under its footprint are rebuilt without it, and it is destroyed. Nothing for null.
void DeleteMapObject(CZRMapObj* obj);
