// script_errors.h -- error names of the script language.
// Compared by address like every error name; the script module also answers the core names
// ERR_BADPARAMS, ERR_ALLOCFAIL, ERR_INVALIDFORMAT and ERR_UNKNOWN.
#pragma once

#include "engine/core/errors.h"

// An opcode outside the executable set.
extern const char ERR_INVALID_COP[];
// An atomic section ran past ten times the slice's budget.
extern const char ERR_INSTR_LIMITS[];
// The operator table has no "=".
extern const char ERR_BADKEYVAL[];
// A run that ended by an abort (a native answered 2, KillScript, a dereference of a dead handle).
extern const char ERR_SCRIPT_ABORTED[];
// A native or an instruction tried to read or write outside the script's frame.
extern const char ERR_STACK_BOUNDS[];

// Where natives and built-in operators send the messages of script errors they recover from
// (a division by zero, an invalid object). The message is discarded: the caller pushes a neutral
// result and the script goes on, so the report exists for a debugger breakpoint and for a later
// developer display. Tests install a sink to read the messages; with no sink installed (the
// game) nothing is kept.
void ReportScriptError(const char* message);

using ScriptErrorSink = void (*)(const char* message);
// Installs the sink that receives every reported message (null: discard) and answers the one
// it replaces. For tests.
ScriptErrorSink SetScriptErrorSinkForTests(ScriptErrorSink sink);
