// fixture_classes_test_util.h -- the class tests' fixture: the class fixture folder
// (tests/fixtures/classes) mounted as the root, the stand-in compiler, a command registry with
// "enter" and "rally", the seasons put back and the debugger output captured. Test code only.
#pragma once

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/fake_class_compiler_test.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class_services.h"
#include "game/objects/seasons.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <string>

// What went to the debugger output since the test began.
inline std::string g_FixtureClassLog;

class FixtureClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FixtureClassLog.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_FixtureClassLog += text; });
        DeleteLog();
        ResetMountsForTests();
        ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/classes"), nullptr);
        ResetScriptClassServices();
        GetWorld().Hooks().classCompiler = &m_Compiler;
        m_Cmds.AddCmd("enter");
        m_Cmds.AddCmd("rally");
        GetWorld().SetCmdRegistry(&m_Cmds);
        ResetGameSeason();
    }
    void TearDown() override {
        DeleteSCRegistry();
        GetWorld().SetCmdRegistry(nullptr);
        ResetScriptClassServices();
        ResetGameSeason();
        ResetMountsForTests();
        DeleteLog();
        SetDebugOutputSink(m_OldSink);
    }
    bool Logged(const char* text) const { return g_FixtureClassLog.find(text) != std::string::npos; }

    CFakeClassCompiler m_Compiler;
    CCmdRegistry m_Cmds;
    DebugOutputSink m_OldSink = nullptr;
};
