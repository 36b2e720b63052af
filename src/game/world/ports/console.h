// console.h -- the console on screen, as far as the game prints messages on it (a player's chat
// line, the fog switched off, a script error of a key binding).
//
// The console on screen (app/console.h) installs itself while it exists; the null one writes
// each line to the log. The world's console lines (console_lines.h) print through this port too.
#pragma once

#include <string>

class IZRConsole {
public:
    virtual ~IZRConsole() = default;
    // One line, already formatted.
    virtual void Print(const char* line);
    // The text last printed while its line is still shown ("" when none): the notifications do
    // not print the same text twice in a row.
    virtual std::string LastLine() { return {}; }
    // Formats one line of at most 1023 characters (longer text is cut) and prints it.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
