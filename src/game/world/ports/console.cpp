/*
 * Formats console lines and, by default, writes them to the log.
 */
#include "game/world/ports/console.h"

#include "engine/core/log.h"
#include "game/world/console_lines.h"

#include <cstdarg>

void IZRConsole::Print(const char* line) { LogMessage("%s\n", line); }

void IZRConsole::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = FormatConsoleLine(format, args);
    va_end(args);
    // Print is virtual, so an overriding console receives the formatted line.
    Print(line.c_str());
}
