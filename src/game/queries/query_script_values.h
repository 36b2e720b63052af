// query_script_values.h -- Query and NamedObj values of scripts.
//
// A value is 10 bytes: {u16 handle of the query object, i32 0} and the chain link (type tag
// always 32, the Query type, for NamedObj values too). The query objects themselves do not count
// their script references yet, so copying and destroying a value only keeps the chain right.
#pragma once

#include "script/script_value.h"

#include <cstdint>

class CZRPersistStream;

constexpr uint32_t kQueryValueSize = 10;

int QueryValueCons(CScriptStack& stack, const ScriptOperand& op);
int QueryValueCopy(CScriptStack& stack, const ScriptOperand& op);
int QueryValueDestroy(CScriptStack& stack, const ScriptOperand& op);
// Saves and loads nothing: the handle stays in the frame.
const char* QueryValuePersist(CScriptStack& stack, uint32_t valueEnd, CZRPersistStream& stream);
