// cmd_test_util.h -- helpers of the command tests: a fresh game and registry per test, bytes in
// hex, and commands saved to and loaded from memory. Test code only.
#pragma once

#include "engine/core/log.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "net/cmd_registry.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
// and game state, and the log lines collected.
class CmdFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GetWorld().ResetState();
        ResetBasicGame();
        g_Log.clear();
        m_OldSink = SetDebugOutputSink([](const char* t) { g_Log.emplace_back(t); });
        ASSERT_EQ(registry.RegisterCmdsFromBuffer(kXml, sizeof kXml - 1), nullptr);
        SetCmdRegistry(&registry);
    }
    void TearDown() override {
        SetCmdRegistry(nullptr);
        ResetBasicGame();
        GetWorld().ResetState();
        SetDebugOutputSink(m_OldSink);
    }
    bool Logged(const std::string& text) const {
        for (const std::string& l : g_Log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    static CZRPlayer* Player(int32_t i) { return GetBasicGame().GetPlayer(i); }

    std::string Save(CZRCmdBase* cmd) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ErrName err = PersistCatch([&] { EXPECT_EQ(registry.PersistCmd(s, cmd), nullptr); });
        EXPECT_EQ(err, nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The loaded command (null on failure) and the error name.
    std::unique_ptr<CZRCmdBase> Load(const std::string& bytes, ErrName* outErr = nullptr) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRCmdBase* cmd = nullptr;
        ErrName err = PersistCatch([&] {
            if (ErrName e = registry.PersistCmd(l, cmd)) throw CZRPersistException(e);
        });
        if (outErr) *outErr = err;
        if (err) {
            delete cmd;
            return nullptr;
        }
        return std::unique_ptr<CZRCmdBase>(cmd);
    }

    static constexpr char kXml[] =
        "<commands><cmd name=\"d0\"/><cmd name=\"d1\"/><cmd name=\"d2\" method=\"train\"/></commands>";
    CCmdRegistry registry;

private:
    DebugOutputSink m_OldSink = nullptr;
};

}  // namespace cmdtest
