/*
 * Formats a printf-style line once, shows it through the world's console port and keeps the same
 * text in a bounded list.
 */
#include "game/world/console_lines.h"

#include "game/world/ports/console.h"
#include "game/world/world.h"

#include <cstdio>
#include <utility>

namespace {
constexpr size_t kKeptLines = 256;
}

std::string FormatConsoleLine(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

void CZRConsoleLines::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = FormatConsoleLine(format, args);
    va_end(args);
    // The port reads the line before the move below empties it.
    GetWorld().Ports().console->Print(line.c_str());
    if (m_Lines.size() >= kKeptLines) m_Lines.erase(m_Lines.begin());
    m_Lines.push_back(std::move(line));
}
