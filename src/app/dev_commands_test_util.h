// dev_commands_test_util.h -- what the developer commands' tests stand in for: a console that
// keeps its lines, a network with peers connected, and a file read whole.
#pragma once

#include "game/world/ports/console.h"
#include "game/world/ports/network.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dev_commands_test_util {

struct CLines : IZRConsole {
    void Print(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

struct CPeers : IZRNetwork {
    bool HasConnectedPeers() const override { return true; }
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dev_commands_test_util
