// debug_trace.h -- the formatting-only debug trace.
// Messages are formatted into a 16384-character scratch buffer and go nowhere unless a sink is
// installed; callers keep their trace lines so that a debugger (or a test) can look at the last
// one. Long messages are cut to fit.
#pragma once

#include <cstdarg>

void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugTraceV(const char* format, va_list args);
// The last message formatted, for tests.
const char* DebugTraceLast();

// A sink that receives every formatted message (developer tools print the trace); null: none.
// Answers the sink it replaces.
using DebugTraceSink = void (*)(const char* text);
DebugTraceSink SetDebugTraceSink(DebugTraceSink sink);
