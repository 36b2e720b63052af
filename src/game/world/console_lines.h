// console_lines.h -- the lines the game prints on its console (developer functions, the game
// loop's "Game saved."). Each line goes to the console on screen through the world's console port
// (ports/console.h), and the last 256 are kept here, oldest first, for tools and tests.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// One console line from a printf format: at most 1023 characters, longer text is cut.
std::string FormatConsoleLine(const char* format, va_list args);

class CZRConsoleLines {
public:
    // Prints one line (cut at 1023 characters).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& Lines() const { return m_Lines; }
    void Clear() { m_Lines.clear(); }

private:
    std::vector<std::string> m_Lines;
};
