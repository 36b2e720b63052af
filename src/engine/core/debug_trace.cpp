/*
 * Every message is formatted into one static buffer, which the sink and DebugTraceLast both
 * receive by pointer, so the next trace overwrites text a caller has not copied.
 */
#include "engine/core/debug_trace.h"

#include <cstdio>

namespace {
char g_Scratch[16384];
DebugTraceSink g_Sink = nullptr;
}

void DebugTraceV(const char* format, va_list args) {
    std::vsnprintf(g_Scratch, sizeof g_Scratch, format, args);
    if (g_Sink) g_Sink(g_Scratch);
}

DebugTraceSink SetDebugTraceSink(DebugTraceSink sink) {
    DebugTraceSink old = g_Sink;
    g_Sink = sink;
    return old;
}

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(format, args);
    va_end(args);
}

const char* DebugTraceLast() { return g_Scratch; }
