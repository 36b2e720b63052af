#include "game/world/console_lines.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kKeptLines = 256;
}

void CZRConsoleLines::Print(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_Lines.size() >= kKeptLines) m_Lines.erase(m_Lines.begin());
    m_Lines.emplace_back(text);
}
