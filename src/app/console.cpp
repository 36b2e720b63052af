#include "app/console.h"

#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>

namespace {
CZRConsole::Sink g_Sink = nullptr;
}

void CZRConsole::Print(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_Sink) g_Sink(line);
    else LogMessage("%s\n", line);
}

void CZRConsole::SetSink(Sink sink) { g_Sink = sink; }
