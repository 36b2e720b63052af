// messages.h -- how the tool reports a failure: one line on stderr that names the command, what it
// was working on and the problem in plain words, with the error name in parentheses so that
// scripts can still match it:
//     zrdev cat: menuini/none.ini: no such file (FILENOTFOUND)
#pragma once

#include "engine/core/errors.h"

#include <string>

// Plain words for an error name as the tool meets it; the name itself when there are none.
const char* DescribeError(ErrName err);

// The name messages of `command` go under: the command itself, or the one that runs it for the
// user (zrdev replay play runs zrdev game run, and its messages say "zrdev replay").
const char* ShownCommand(const char* command);
// From now on messages of `command` go under `shown` (null: under their own name again).
void ShowCommandAs(const char* command, const char* shown);

// Prints "zrdev COMMAND: SUBJECT: PROBLEM (NAME)" and answers 1 (the failure exit code).
// PROBLEM null: DescribeError's words. SUBJECT empty: that part is left out.
int ReportFailure(const char* command, const std::string& subject, ErrName err,
                  const char* problem = nullptr);
