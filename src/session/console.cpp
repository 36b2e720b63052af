/*
 * Keeps printed lines in one function-local vector that printing, reading and clearing share; a
 * full list drops its oldest line before the new one goes in.
 */
#include "session/console.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kKeptLines = 256;
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
}  // namespace

void ConsolePrint(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    auto& lines = Lines();
    if (lines.size() >= kKeptLines) lines.erase(lines.begin());
    lines.emplace_back(text);
}

// A reference to the live list: later prints and resets show through it.
const std::vector<std::string>& ConsoleLines() { return Lines(); }
void ResetConsole() { Lines().clear(); }
