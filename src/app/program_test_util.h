#pragma once
// The game program as a test starts it: on a copy of the shipped content named for the test, with
// the program's ports (the computer players among them) and no window. The destructor takes it
// all down and removes the copy. Call Start under ASSERT_NO_FATAL_FAILURE.
#include "app/game_ports.h"
#include "engine/files/mounts.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace program_test_util {

struct TTestGameProgram {
    std::filesystem::path root;
    bool started = false;

    void Start(const char* prefix) {
        root = session_test_util::CopyContentForTest(prefix);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        started = true;
        InstallProgramPorts();
    }
    ~TTestGameProgram() {
        if (started) {
            RemoveProgramPorts();
            StopGameProgram();
        }
        session_test_util::ResetSessionProcess();
        FreeMounts();
        if (!root.empty()) std::filesystem::remove_all(root);
    }
};

}  // namespace program_test_util
