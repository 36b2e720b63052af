// map_object_edit.h -- the editor's object deletion.
#pragma once

class CZRMapObj;

// Takes the object off the current map, clears its footprint pass bits and destroys it.
void DeleteMapObject(CZRMapObj* obj);
