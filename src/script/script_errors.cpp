/*
 * Gives the error names one definition each, so their addresses can serve as identity, and passes
 * reported messages through one shared sink pointer.
 */
#include "script/script_errors.h"

const char ERR_INVALID_COP[] = "INVALID_COP";
const char ERR_INSTR_LIMITS[] = "INSTR_LIMITS";
const char ERR_BADKEYVAL[] = "BADKEYVAL";
const char ERR_SCRIPT_ABORTED[] = "SCRIPT_ABORTED";
const char ERR_STACK_BOUNDS[] = "STACK_BOUNDS";

namespace {
ScriptErrorSink g_ScriptErrorSink = nullptr;
}

void ReportScriptError(const char* message) {
    // A null message reaches the sink as an empty string.
    if (g_ScriptErrorSink) g_ScriptErrorSink(message ? message : "");
}

ScriptErrorSink SetScriptErrorSinkForTests(ScriptErrorSink sink) {
    ScriptErrorSink old = g_ScriptErrorSink;
    g_ScriptErrorSink = sink;
    return old;
}
