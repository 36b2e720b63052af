// edit_game_desktop_test_support.h -- a running edit game on a test desktop: a copy of the
// shipped content mounted as the program's root, the game program started, the editor's game
// made by the game loop, and the editor's windows on a desktop of their own; every question the
// editor asks answered by the test.
#pragma once

#include "editor/tools/edit_game.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/window_test_support.h"
#include "menus/setup_catalogues.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace editor_test {

class EditGameOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_editdesk_");
        PrepareContent(root);
        oldSink = SetDebugOutputSink(session_test_util::Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        InstallEditGameFactory();
        ResetSetupCatalogues();
        SetEditorUI({&desk.ws, desk.desktop, nullptr});
        asked.clear();
        s_This = this;
        SetEditorQuestionHook([](const char*, const char* text) {
            s_This->asked.emplace_back(text ? text : "");
            return s_This->answer;
        });
    }
    void TearDown() override {
        SetEditorQuestionHook(nullptr);
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
            SetBasicGame(nullptr);
        }
        SetEditorUI({});
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetSetupCatalogues();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        std::filesystem::remove_all(root);
        s_This = nullptr;
    }
    // Adds files to the content copy before it is mounted.
    virtual void PrepareContent(const std::filesystem::path&) {}
    // The editor on a pack, as the game loop starts it.
    CZREditGame* StartEditor(const char* pack) {
        TZRShell& shell = GetShell();
        shell.editorMode = true;
        EXPECT_EQ(CreateGameSettings(pack, &shell.settings, kSettingsEdit, nullptr), nullptr);
        EXPECT_EQ(CreateGameForSettings(), nullptr);
        EXPECT_EQ(StartCurrentGame(), nullptr);
        return dynamic_cast<CZREditGame*>(GetCurrentGame());
    }

    window_test::DesktopEnv desk{1024, 768};
    std::filesystem::path root;
    DebugOutputSink oldSink = nullptr;
    int32_t answer = kAnswerNo;
    std::vector<std::string> asked;  // the texts of the questions and messages, in order

private:
    static inline EditGameOnDesktop* s_This = nullptr;
};

}  // namespace editor_test
