/*
 * Checks the folder choice and the install record through the real process environment and file
 * system. Each EnvVar holds its change for one scope, and nested ones unwind in reverse order, so
 * an inner block can override a variable without disturbing what follows.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// Sets an environment variable for the test's lifetime and puts the old value back.
struct EnvVar {
    EnvVar(const char* name, const char* value) : name(name) {
        // The old value is copied because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) had = true, before = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (had) setenv(name, before.c_str(), 1);
        else unsetenv(name);
    }
    // Not copied: the string must outlive the object, as the literals here do.
    const char* name;
    bool had = false;
    std::string before;
};

TEST(UserFolders, FromTheEnvironmentElseBelowHome) {
    EnvVar home("HOME", "/home/someone");
    {
        EnvVar config("XDG_CONFIG_HOME", "/xdg/config");
        EnvVar data("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(PlatformUserFolder(TUserFolder::CONFIG, "prog"), "/xdg/config/prog");
        EXPECT_EQ(PlatformUserFolder(TUserFolder::DATA, "prog"), "/xdg/data/prog");
    }
    {
        EnvVar config("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
        EnvVar data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(PlatformUserFolder(TUserFolder::CONFIG, "prog"), "/home/someone/.config/prog");
        EXPECT_EQ(PlatformUserFolder(TUserFolder::DATA, "prog"), "/home/someone/.local/share/prog");
        // Hides the outer HOME until the block ends, leaving DATA with no base at all.
        EnvVar noHome("HOME", nullptr);
        EXPECT_EQ(PlatformUserFolder(TUserFolder::DATA, "prog"), "");
    }
}

TEST(UserFolders, InstallRecordIsAnIniInTheConfigFolder) {
    char base[] = "/tmp/zr_user_folders_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    // mkdtemp has filled in the name by now, so the record lands in this fresh folder.
    EnvVar config("XDG_CONFIG_HOME", base);
    // The line feed must come back as '_', keeping "Injected=1" inside the InstallPath value.
    ASSERT_TRUE(PlatformWriteInstallRecord("prog", "/opt/game/zr\nInjected=1", 65545));
    std::ifstream in(std::string(base) + "/prog/install.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[Install]\r\nInstallPath=/opt/game/zr_Injected=1\r\nVersion=65545\r\n");
    if (std::system((std::string("rm -rf ") + base).c_str()) != 0) ADD_FAILURE() << "cannot remove " << base;
}

}  // namespace
