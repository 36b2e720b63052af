// command_line.h -- the start-up record built from the program's command line.
//
// Grammar (leading white space skipped; a switch counts only when the end of the text or white
// space follows it):
//     -edit                                   the editor
//     -name "PLAYER" -join A.B.C.D            join the host at that address (count 1)
//     -name "PLAYER" -host "A.B.C.D ..."      host for up to 16 addresses (count = read + 1)
// Anything else, or anything malformed, starts the front end with the default player name.
// Addresses keep their first number in the most significant byte.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kCommandLineMaxAddresses = 16;

struct TCommandLine {
    int32_t mode = 2;  // 0 editor, 1 command-line multiplayer game, 2 front end
    std::string playerName;
    int32_t role = 2;  // 0 host, 1 join, 2 none
    uint32_t addresses[kCommandLineMaxAddresses] = {};
    int32_t addressCount = 0;
};

// `defaultName`: the configured default player name.
TCommandLine ParseCommandLine(const char* text, const char* defaultName);
// The command line as one text from the program's arguments: the argument after "-name" and
// after "-host" is put back in the double quotes the shell took away; a "-host" at the end gets
// an empty list.
std::string JoinCommandLine(int argc, const char* const* argv);
// An address of the start-up record (first number in the most significant byte) in the order the
// game settings keep addresses (first number in the lowest byte). The one place that converts.
uint32_t CommandLineAddressToSettings(uint32_t address);
