// obj_script_types.h -- object values of scripts: Obj, its class types, ObjList.
//
// An Obj value (and every class type: Unit, Building, Hero, ...) is 6 bytes {u16 handle,
// i32 offset}. It names the object through the handle table and never keeps it alive: a value
// whose object is gone resolves to nothing, and a reused handle resolves to the new object.
// Objects are resolved only with offset 0 and only when the table's entry is a map object, so a
// forged or loaded value can never point into the middle of an object or at a script frame.
//
// An ObjList value is 14 bytes: {u16 handle, i32 offset, u32 list index} and the chain link
// {u16 link, u16 type 23}. Values made by scripts hold handle 0xFFFF and the index of a list in
// the live-list table (obj_list.h); each such value owns one reference. A value may instead name
// a list embedded in another object by the owner's handle and an offset; such a value is
// resolved through the owner's class (RegisterObjListOwner) on every use, so it never follows a
// list whose owner is gone.
//
// The type ids, the registration order of the types and of every native are frozen: compiled
// code and saved games refer to them by number. Append only.
#pragma once

#include "engine/core/geometry.h"
#include "script/script_value.h"

#include <cstdint>

class CHandleObject;
class CScriptEngine;
class CZRMapObj;
class ObjList;

enum : uint16_t {
    kTypeObj = 20,
    kTypeUnit = 21,
    kTypeBuilding = 22,
    kTypeObjList = 23,
    kTypeHero = 24,
    kTypeTower = 25,
    kTypeWagon = 26,
    kTypeSettlement = 27,
    kTypeItemHolder = 28,
    kTypeItem = 30,
    kTypeQuery = 32,
    kTypeBarrack = 33,
    kTypeNamedObj = 34,
    kTypeDruid = 35,
    kTypeGhost = 37,
    kTypeCatapult = 38,
    kTypeSacrifice = 39,
    kTypeGate = 43,
    kTypeTeleport = 44,
    kTypeShip = 45,
    kTypeFlying = 46,
};

constexpr uint32_t kObjValueSize = 6;
constexpr uint32_t kObjListValueSize = 14;  // 10-byte value + chain link
constexpr uint32_t kObjListDataSize = 10;

// Module callbacks of the script engine's fixed module list.
uint32_t RegisterObjectScriptTypes(CScriptEngine& engine);
uint32_t RegisterObjListScriptFunctions(CScriptEngine& engine);
// Registers one more object class type (a 6-byte handle value like Obj) on a base type, for the
// modules whose types are not among the object types (Gate).
void RegisterObjValueType(CScriptEngine& engine, const char* name, uint16_t id, uint16_t base);

// The map object an Obj value names, or null (no handle, empty slot, offset not 0, an entry that
// is not a map object).
CZRMapObj* ResolveObjRef(ScriptRef ref);

struct ObjListValue {
    uint16_t handle = kNullScriptHandle;
    int32_t offset = 0;
    uint32_t list = 0;  // live-list index
};
ObjListValue LoadObjListValue(const uint8_t* p);
void StoreObjListValue(uint8_t* p, const ObjListValue& v);
// The list a value names: through the owner when it has a handle, else through its index. Null
// when the owner is gone or the index is stale.
ObjList* ResolveObjListRef(const ObjListValue& value);

// Classes that embed lists answer the list at a given offset (an owner-defined number).
using ObjListOwnerResolver = ObjList* (*)(CHandleObject* owner, int32_t offset);
void RegisterObjListOwner(const char* className, ObjListOwnerResolver resolver);

// ---- helpers of the object natives ----

// Pops an ObjList value; the list it names (or null) with one reference that the destructor
// releases.
class ScriptListArg {
public:
    explicit ScriptListArg(CScriptStack& stack);
    ~ScriptListArg();
    ScriptListArg(const ScriptListArg&) = delete;
    ScriptListArg& operator=(const ScriptListArg&) = delete;
    ObjList* list = nullptr;
    ObjListValue value;
};

// Pops a str value and releases it when it goes.
class ScriptStrArg {
public:
    explicit ScriptStrArg(CScriptStack& stack);
    ~ScriptStrArg();
    ScriptStrArg(const ScriptStrArg&) = delete;
    ScriptStrArg& operator=(const ScriptStrArg&) = delete;
    const char* Text() const;

private:
    struct ScriptStringBlock* m_Block;
};

// Pushes a value holding the list and takes one reference for it; null pushes a new empty list.
void PushObjListValue(CScriptStack& stack, ObjList* list);
inline void PushObjValue(CScriptStack& stack, uint16_t handle) { stack.PushRef({handle, 0}); }
inline void PushScriptBool(CScriptStack& stack, bool v) { stack.PushU8(v ? 1 : 0); }
inline void PushScriptPoint(CScriptStack& stack, TPoint p) {
    stack.PushI32(p.x);
    stack.PushI32(p.y);
}
inline TPoint PopScriptPoint(CScriptStack& stack) {
    TPoint p;
    p.y = stack.PopI32();
    p.x = stack.PopI32();
    return p;
}
