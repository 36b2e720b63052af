/*
 * Gives a test a real folder on disk that the engine also sees through its mounts, and takes both
 * down when the object dies. The helpers call the OS layer directly under m_Path, so files can be
 * prepared or inspected without going through a mount. WriteFile uses MakeFolder for the parent
 * folders.
 */
#include "engine/files/scratch_folder.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "platform/os_file.h"

#include <cerrno>

CScratchFolder::CScratchFolder() {
    os::MakeTempFolder(&m_Path);
    ResetMountsForTests();
    InitMounts(kDefaultMountCapacity);
    MountOSFolder("", m_Path);
}

CScratchFolder::~CScratchFolder() {
    // The mounts go first, so none still refers to the folder while it is being removed.
    ResetMountsForTests();
    if (!m_Path.empty()) os::RemoveTree(m_Path);
}

bool CScratchFolder::MakeFolder(const std::string& relPath) const {
    std::string path = m_Path;
    size_t start = 0;
    // Empty parts are skipped: "a//b" makes "a", then "a/b", and an empty path succeeds without
    // making anything.
    while (start <= relPath.size()) {
        size_t slash = relPath.find('/', start);
        if (slash == std::string::npos) slash = relPath.size();
        if (slash > start) {
            path += "/" + relPath.substr(start, slash - start);
            const int e = os::MakeFolder(path);
            // A folder that is already there counts as success, so repeated calls work.
            if (e && e != EEXIST) return false;
        }
        start = slash + 1;
    }
    return true;
}

bool CScratchFolder::WriteFile(const std::string& relPath, const std::string& bytes) const {
    const size_t slash = relPath.find_last_of('/');
    if (slash != std::string::npos && !MakeFolder(relPath.substr(0, slash))) return false;
    os::TOpenFlags f;
    f.write = f.create = f.truncate = true;
    int fd = -1;
    if (os::OpenFile(m_Path + "/" + relPath, f, &fd)) return false;
    size_t done = 0;
    const int e = os::WriteAt(fd, bytes.data(), bytes.size(), 0, &done);
    os::CloseFile(fd);
    return e == 0 && done == bytes.size();
}

std::string CScratchFolder::ReadFile(const std::string& relPath) const {
    os::TOpenFlags f;
    f.read = true;
    int fd = -1;
    if (os::OpenFile(m_Path + "/" + relPath, f, &fd)) return std::string();
    os::TFileStat st;
    std::string out;
    if (os::StatFd(fd, &st) == 0) {
        out.resize(st.size);
        size_t done = 0;
        os::ReadAt(fd, out.data(), out.size(), 0, &done);
        // Drops the filler bytes left after a short read.
        out.resize(done);
    }
    os::CloseFile(fd);
    return out;
}
