// report_script_error.h -- where natives send the messages of script errors they recover from.
// The message is discarded: natives push a neutral result and the script goes on, so the
// report exists for a debugger breakpoint and for a later developer display.
#pragma once

void ReportScriptError(const char* message);
