// report_script_error.h -- where natives send the messages of script errors they recover from.
// The message is discarded: natives push a neutral result and the script goes on, so the
// report exists for a debugger breakpoint and for a later developer display.
//
// Tests install a sink to read the messages; with no sink installed (the game) nothing is kept.
#pragma once

void ReportScriptError(const char* message);

using ScriptErrorSink = void (*)(const char* message);
// Installs the sink that receives every reported message (null: discard) and answers the one
// it replaces. For tests.
ScriptErrorSink SetScriptErrorSinkForTests(ScriptErrorSink sink);
