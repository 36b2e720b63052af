// messages.h -- how the tool reports a failure: one line on stderr that names the command, what it
// was working on and the problem in plain words, with the error name in parentheses so that
// scripts can still match it:
//     zrdev cat: menuini/none.ini: no such file (FILENOTFOUND)
#pragma once

#include "engine/core/errors.h"

#include <string>

// Plain words for an error name as the tool meets it; the name itself when there are none.
const char* DescribeError(ErrName err);

// Prints "zrdev COMMAND: SUBJECT: PROBLEM (NAME)" and answers 1 (the failure exit code).
// PROBLEM null: DescribeError's words. SUBJECT empty: that part is left out.
int ReportFailure(const char* command, const std::string& subject, ErrName err,
                  const char* problem = nullptr);
