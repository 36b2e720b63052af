// menus_test_util.h -- the shipped layouts and data over a fresh user folder, for menu tests.
#pragma once

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "platform/os_file.h"
#include "session/game_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace menus_test_util {

// Makes a fresh user folder with "profiles/" in it, mounts it at the root with the content's
// "menuini/", "data/" and "games/" over it, installs the bitmap and font loaders over a new
// resource cache, and leaves the shell outside the editor. Answers the user folder.
inline std::filesystem::path MountShippedMenuData() {
    std::string path;
    EXPECT_EQ(os::MakeTempFolder(&path), 0);
    const std::filesystem::path user = path;
    std::filesystem::create_directories(user / "profiles");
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
    GetShell().editorMode = false;
    return user;
}

}  // namespace menus_test_util
