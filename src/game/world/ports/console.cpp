#include "game/world/ports/console.h"

#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>

void IZRConsole::Print(const char* line) { LogMessage("%s\n", line); }

void IZRConsole::Printf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Print(line);
}
