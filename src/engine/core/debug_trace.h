// debug_trace.h -- the formatting-only debug trace.
// Messages are formatted into a scratch buffer and go nowhere; tests read the last message.
#pragma once

void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last message formatted, for tests.
const char* DebugTraceLast();
