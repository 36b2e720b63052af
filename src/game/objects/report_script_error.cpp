/*
 * Forwards each script error message to one replaceable sink, and drops it while none is set.
 */
#include "game/objects/report_script_error.h"

namespace {
ScriptErrorSink g_Sink = nullptr;
}

void ReportScriptError(const char* message) {
    if (g_Sink) g_Sink(message ? message : "");
}

ScriptErrorSink SetScriptErrorSinkForTests(ScriptErrorSink sink) {
    ScriptErrorSink old = g_Sink;
    g_Sink = sink;
    return old;
}
