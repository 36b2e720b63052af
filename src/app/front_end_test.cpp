#include "app/front_end.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "platform/os_file.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace front_end_test {

namespace fs = std::filesystem;

// The shipped menus over a fresh user folder and a desktop; the pump runs the window system and
// then the test's step for that pass.
struct Env {
    Env() {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        user = path;
        fs::create_directories(user / "profiles");
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("", user.string());
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        MountOSFolder("games/", content + "/games");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        s_Env = this;
    }
    ~Env() {
        s_Env = nullptr;
        SetSinglePlayerMap("");
        GetShell().frontEndRestart = false;
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    static bool Pump() {
        Env& e = *s_Env;
        e.env.ws.Pump();
        ++e.passes;
        // Each frame starts with a main menu of its own; the ones seen are marked.
        CUIDialog* menu = GetMenuFrame() ? GetMenuFrame()->CurrentMenu() : nullptr;
        if (menu && menu->FocusId() != kSeen) {
            menu->SetFocusId(kSeen);
            ++e.frames;
        }
        return e.step ? e.step(e.passes) : false;
    }
    // Clicks a button of the menu the frame shows.
    static void Click(uint32_t id) {
        CWindow* menu = GetMenuFrame() ? GetMenuFrame()->CurrentMenu() : nullptr;
        ASSERT_NE(menu, nullptr);
        CWindow* b = menu->FindChild(id);
        ASSERT_NE(b, nullptr);
        b->SendEvent(menu, BN_CLICK, id, 0);
    }

    static inline Env* s_Env = nullptr;
    window_test::DesktopEnv env{800, 600};
    fs::path user;
    std::function<bool(int)> step;
    int passes = 0;
    int frames = 0;
    static constexpr uint32_t kSeen = 0x5EE5;
};

TEST(FrontEnd, QuitEndsTheProgramAndTheFrameGoes) {
    Env e;
    e.step = [](int pass) {
        if (pass == 3) Env::Click(kMainQuit);
        return false;
    };
    std::unique_ptr<TZRBasicGameSettings> out;
    EXPECT_FALSE(RunFrontEnd(e.env.desktop, Env::Pump, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GetMenuFrame(), nullptr);
    EXPECT_EQ(e.frames, 1);
    // The frame saved the user settings as it went.
    EXPECT_TRUE(fs::exists(e.user / "zrSettings.ini"));
}

TEST(FrontEnd, TheSingleMapHandsItsSettingsOn) {
    Env e;
    SetSinglePlayerMap("games/Fordvale");
    e.step = [](int pass) {
        if (pass == 2) Env::Click(kMainSingleMap);
        return false;
    };
    std::unique_ptr<TZRBasicGameSettings> out;
    ASSERT_TRUE(RunFrontEnd(e.env.desktop, Env::Pump, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->gamepath, "games/Fordvale");
    EXPECT_EQ(GetMenuFrame(), nullptr);
}

TEST(FrontEnd, TheProgramEndingOrADisplayChangeEndsTheFrame) {
    Env e;
    // A changed display: a new frame with a new main menu; then the window system reports the
    // program's end.
    e.step = [](int pass) {
        if (pass == 2) GetShell().frontEndRestart = true;
        return pass == 5;
    };
    std::unique_ptr<TZRBasicGameSettings> out;
    EXPECT_FALSE(RunFrontEnd(e.env.desktop, Env::Pump, &out));
    EXPECT_EQ(e.frames, 2);
    EXPECT_EQ(GetMenuFrame(), nullptr);
    EXPECT_FALSE(GetShell().frontEndRestart);
    // Nothing to show on: no front end.
    EXPECT_FALSE(RunFrontEnd(nullptr, Env::Pump, &out));
}

}  // namespace front_end_test
