#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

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

// A listing without the write bits takes each entry's kind from the folder's own record; links
// still count as what they lead to, and a dangling one as a plain file, as with the write bits.
TEST(ListFolder, KindsWithAndWithoutTheWriteBits) {
    std::string folder;
    ASSERT_EQ(os::MakeTempFolder(&folder), 0);
    ASSERT_EQ(os::MakeFolder(folder + "/sub"), 0);
    int fd = -1;
    os::TOpenFlags create;
    create.write = create.create = true;
    ASSERT_EQ(os::OpenFile(folder + "/plain.txt", create, &fd), 0);
    os::CloseFile(fd);
    ASSERT_EQ(os::OpenFile(folder + "/locked.txt", create, &fd), 0);
    os::CloseFile(fd);
    ASSERT_EQ(os::SetOwnerWritable(folder + "/locked.txt", false), 0);
    ASSERT_EQ(symlink("sub", (folder + "/to_sub").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", (folder + "/to_plain").c_str()), 0);
    ASSERT_EQ(symlink("gone", (folder + "/dangling").c_str()), 0);

    struct TWant {
        const char* name;
        bool isDir;
        bool ownerWritable;  // as the full listing reports it
    };
    const TWant wants[] = {{"sub", true, true},         {"plain.txt", false, true}, {"locked.txt", false, false},
                           {"to_sub", true, true},      {"to_plain", false, true},  {"dangling", false, true}};
    for (bool writable : {true, false}) {
        std::vector<os::TDirEntry> entries;
        ASSERT_EQ(os::ListFolder(folder, &entries, writable), 0);
        ASSERT_EQ(entries.size(), std::size(wants)) << writable;
        for (const TWant& w : wants) {
            auto it = std::find_if(entries.begin(), entries.end(), [&](const os::TDirEntry& e) { return e.name == w.name; });
            ASSERT_NE(it, entries.end()) << w.name;
            EXPECT_EQ(it->isDir, w.isDir) << w.name << " writable " << writable;
            // Without the write bits every entry answers writable.
            EXPECT_EQ(it->ownerWritable, writable ? w.ownerWritable : true) << w.name;
        }
    }
    std::vector<os::TDirEntry> none;
    EXPECT_EQ(os::ListFolder(folder + "/missing", &none, false), ENOENT);
    EXPECT_EQ(os::ListFolder(folder + "/plain.txt", &none, false), ENOTDIR);
    os::RemoveTree(folder);
}

// A folder whose records take many reads of the system's listing comes whole, each name once.
TEST(ListFolder, LargeFoldersComeWhole) {
    std::string folder;
    ASSERT_EQ(os::MakeTempFolder(&folder), 0);
    const std::string pad(150, 'n');
    os::TOpenFlags create;
    create.write = create.create = true;
    constexpr int kFiles = 400;  // some 70 KB of records
    for (int i = 0; i < kFiles; ++i) {
        int fd = -1;
        ASSERT_EQ(os::OpenFile(folder + "/" + pad + std::to_string(i), create, &fd), 0);
        os::CloseFile(fd);
    }
    for (bool writable : {true, false}) {
        std::vector<os::TDirEntry> entries;
        ASSERT_EQ(os::ListFolder(folder, &entries, writable), 0);
        std::vector<std::string> names;
        for (const os::TDirEntry& e : entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        std::vector<std::string> want;
        for (int i = 0; i < kFiles; ++i) want.push_back(pad + std::to_string(i));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << writable;
    }
    os::RemoveTree(folder);
}

// The file is opened without blocking (a FIFO must not wait for its writer) and handed over
// blocking, with its access mode as asked.
TEST(OpenFile, HandsOverABlockingDescriptor) {
    std::string folder;
    ASSERT_EQ(os::MakeTempFolder(&folder), 0);
    os::TOpenFlags create;
    create.read = create.write = create.create = true;
    int fd = -1;
    ASSERT_EQ(os::OpenFile(folder + "/f.bin", create, &fd), 0);
    int flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    os::CloseFile(fd);
    os::TOpenFlags read;
    read.read = true;
    ASSERT_EQ(os::OpenFile(folder + "/f.bin", read, &fd), 0);
    flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    os::CloseFile(fd);
    os::RemoveTree(folder);
}
