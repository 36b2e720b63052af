// script_report.h -- the compiler's messages as places in a script file: a script that does not
// compile is said as a content report (engine/files/content_report.h) at the line and column of
// the compiler's first message, so that every reader of scripts says it the same way:
//
//   data/scripts/classes/walk.zs:7:12: No matching function with name Walk (method walk of class Unit)
#pragma once

#include "engine/files/content_report.h"

#include <cstdint>
#include <string>
#include <vector>

struct TCompileMessage {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string text;
};

// The messages of a compiler's text ("NAME(LINE, COLUMN): TEXT" a line, NAME often empty), in
// order; a line without a position keeps 0 and the whole line as its text.
std::vector<TCompileMessage> ParseCompileMessages(const std::string& messages);

// Says that the script file `path` could not be used, after its compilation through the script
// library failed: a file that is not there at the file, a compiler message at its place, a first
// line that gives no signature at line 1 (when the signature comes from the file). `what` tells
// what the script is for ("method walk of class Unit"); the report ends with it in parentheses.
// The compiler's messages are its latest run's: call this right after the failed compilation.
void ReportScriptFailure(EContentIssue kind, const std::string& path, const std::string& what,
                         bool signatureInFile = false);
