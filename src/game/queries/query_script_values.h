// query_script_values.h -- Query and NamedObj values of scripts.
//
// A value is 10 bytes: {u16 handle of the query object, i32 offset 0} and the chain link (type
// tag always 32, the Query type, for NamedObj values too, so both are destroyed through the Query
// handlers). A NamedObj names a named-object query and is accepted wherever a Query is.
//
// Ownership: every value whose handle resolves to a query holds one reference on it. Making a
// value (a copy, a native's result, a conversion) adds one; destroying it, or a native consuming
// it as an argument, gives it back. Assignment moves the right-hand value's reference into the
// variable. The reference count is what keeps a query that no registry lists alive, so a value
// popped without its reference being released leaks the query, and a release too many deletes
// it under another holder.
//
// A handle resolves only to a query: handles of script frames and of other objects resolve to
// nothing, so a value loaded from a damaged saved game can never reach into something else.
#pragma once

#include "script/script_value.h"

#include <cstdint>

class CScriptEngine;
class CZRAQuery;
class CZRPersistStream;

constexpr uint32_t kQueryValueSize = 10;

// The query a value's handle names, or null (no handle, a frame, another kind of object).
CZRAQuery* ResolveQueryHandle(uint16_t handle);

// The five handlers of both types (the truth test is none: a query is no condition).
int QueryValueCons(CScriptStack& stack, const ScriptOperand& op);
int QueryValueCopy(CScriptStack& stack, const ScriptOperand& op);
int QueryValueDestroy(CScriptStack& stack, const ScriptOperand& op);
// Saves and loads nothing: the handle stays in the frame and the query's saved count holds the
// value's reference.
const char* QueryValuePersist(CScriptStack& stack, uint32_t valueEnd, CZRPersistStream& stream);

// "=" (Query&, Query): the right-hand value's reference passes to the variable; the query the
// variable held is released.
int QueryValueAssign(CScriptStack& stack, const ScriptOperand& op);
// The conversion Obj -> Query: the object's single-object query, or an invalid value after a
// report.
int ObjToQueryValue(CScriptStack& stack, const ScriptOperand& op);

// Pushes a value naming the query (null: the invalid value) and adds the value's reference. A
// push that faults keeps no reference.
void PushQueryValue(CScriptStack& stack, CZRAQuery* query);

// Pops a Query or NamedObj argument; the query it names (or null) keeps the argument's
// reference until the destructor gives it back. A named query is deleted with its object's name
// whatever its references, so a native that erases objects asks IsAlive before it uses the query
// again, and the destructor releases only a query that is still there.
class ScriptQueryArg {
public:
    explicit ScriptQueryArg(CScriptStack& stack);
    ~ScriptQueryArg();
    ScriptQueryArg(const ScriptQueryArg&) = delete;
    ScriptQueryArg& operator=(const ScriptQueryArg&) = delete;
    bool IsAlive() const;
    CZRAQuery* query = nullptr;

private:
    uint16_t m_Handle = kNullScriptHandle;
};
