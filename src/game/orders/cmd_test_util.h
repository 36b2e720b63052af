// cmd_test_util.h -- helpers of the order tests: a fresh game record and a command registry per
// test, made the world's registry, the log lines collected, and bytes in hex. Test code only.
#pragma once

#include "engine/core/log.h"
#include "game/objects/cmd_registry.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cmdtest {

inline std::vector<std::string> g_Log;

inline std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

inline std::string Unhex(const std::string& hex) {
    std::string out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// A registry with `descCount` descriptions "d0", "d1", ... made the one registry, a fresh game
// record, and the log lines collected. The registry is read without a script class compiler, as
// tools read it, whatever compiler an earlier test of the process installed.
class CmdRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_OldCompiler = std::exchange(GetWorld().Hooks().classCompiler, nullptr);
        GetWorld().ResetState();
        g_Log.clear();
        m_OldSink = SetDebugOutputSink([](const char* t) { g_Log.emplace_back(t); });
        ASSERT_EQ(registry.RegisterCmdsFromBuffer(kXml, sizeof kXml - 1), nullptr);
        GetWorld().SetCmdRegistry(&registry);
    }
    void TearDown() override {
        GetWorld().SetCmdRegistry(nullptr);
        GetWorld().ResetState();
        SetDebugOutputSink(m_OldSink);
        GetWorld().Hooks().classCompiler = m_OldCompiler;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& l : g_Log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    static constexpr char kXml[] =
        "<commands><cmd name=\"d0\"/><cmd name=\"d1\"/><cmd name=\"d2\" method=\"train\"/></commands>";
    CCmdRegistry registry;

private:
    DebugOutputSink m_OldSink = nullptr;
    IScriptClassCompiler* m_OldCompiler = nullptr;
};

}  // namespace cmdtest
