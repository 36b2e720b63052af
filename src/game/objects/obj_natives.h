// obj_natives.h -- the script natives on objects and object lists.
//
// Conventions every native keeps: arguments are popped last first and the first parameter is
// the object the function is called on; every argument is popped, every str and ObjList
// argument released once, and the result pushed on every path. An object that does not resolve
// (obj_script_types.h) or a value out of range is reported through ReportScriptError, which
// discards the text, and the native pushes its neutral result (0, -1, false, (0, 0), the empty
// Obj value or an empty list); no native stops a script because of an object.
//
// The registration order of both tables is frozen (native indices are saved in compiled code).
#pragma once

#include <cstdint>
#include <vector>

class CScriptEngine;

// Called by RegisterObjectScriptTypes after the operators and the Obj -> bool conversion.
void RegisterObjNatives(CScriptEngine& engine);
// Called by RegisterObjListScriptFunctions after the hooks.
void RegisterObjListNatives(CScriptEngine& engine);

// The registration order, as "name(param types) -> return" lines, for the golden tests.
std::vector<const char*> ObjNativeNames();
std::vector<const char*> ObjListNativeNames();
