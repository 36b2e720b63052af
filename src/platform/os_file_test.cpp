#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The editor's pack changes wait in such a file: private, nameless, and made even when the
// runtime folder is missing.
TEST(MakePrivateTempFile, MakesAnUnlinkedPrivateFileAndFallsBack) {
    std::string folder;
    ASSERT_EQ(os::MakeTempFolder(&folder), 0);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";

    for (const std::string& runtime : {folder, folder + "/missing"}) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        int fd = -1;
        ASSERT_EQ(os::MakePrivateTempFile("zr-test", &fd), 0) << runtime;
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_nlink, 0u) << runtime;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << runtime;
        EXPECT_EQ(write(fd, "abc", 3), 3);
        close(fd);
    }
    std::vector<os::TDirEntry> left;
    ASSERT_EQ(os::ListFolder(folder, &left), 0);
    EXPECT_TRUE(left.empty());

    if (savedRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
    os::RemoveTree(folder);
}
