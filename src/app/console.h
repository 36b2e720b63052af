// console.h -- the game's on-screen console, as far as the script tools print on it.
//
// CZRConsole::Print formats one line of at most 1023 characters (longer text is cut) and hands it
// to the console's sink, which the in-game interface installs; without a sink the line goes to
// the log.
#pragma once

class CZRConsole {
public:
    using Sink = void (*)(const char* line);

    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Null: the log.
    static void SetSink(Sink sink);
};
