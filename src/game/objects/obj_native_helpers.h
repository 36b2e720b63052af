// obj_native_helpers.h -- what the object natives share: the report texts and argument popping.
#pragma once

#include "game/objects/obj_script_types.h"

class CZRMapObj;

// "The function '<fn>' called for an uninitialized or invalid object."
void ReportInvalidObject(const char* fn);
// "The function '<fn>' called for a dead object"
void ReportDeadObject(const char* fn);
// "Parameter #<n> in function '<fn>' is uninitialized or invalid object."
void ReportInvalidParam(int n, const char* fn);
// printf-style report.
void ReportScriptErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline CZRMapObj* PopMapObj(CScriptStack& stack) { return ResolveObjRef(stack.PopRef()); }

// The clamp of a destination into the part of the map the view can show (Obj::SetPos).
TPoint ClipDestToView(TPoint p);
// The point clamped into the current map's bounds; unchanged without a map.
TPoint ClampToMapBounds(TPoint p);

// The script object's action state; nothing for a plain map object.
void SetScriptObjAction(CZRMapObj* object, int32_t state);
// Whether the object is a script object that is dead; false for a plain map object.
bool IsScriptObjDead(CZRMapObj* object);
