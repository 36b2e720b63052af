#include "engine/core/debug_trace.h"

#include <cstdio>

namespace {
char g_Scratch[16384];
}

void DebugTraceV(const char* format, va_list args) { std::vsnprintf(g_Scratch, sizeof g_Scratch, format, args); }

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(format, args);
    va_end(args);
}

const char* DebugTraceLast() { return g_Scratch; }
