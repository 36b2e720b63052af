/*
 * Keeps one copy of the program running per user through flock on a file, and shows message boxes.
 * The open descriptor in g_LockFd carries the lock from taking to release; closing it lets the
 * lock go, while the file itself remains.
 */
#include "platform/instance_lock.h"

#include "platform/sdl_dynamic.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance_lock_detail {

int g_LockFd = -1;

}  // namespace instance_lock_detail

int PlatformTakeInstanceLock(const char* name) {
    using instance_lock_detail::g_LockFd;
    // A lock already held answers 0, even when another name is asked for.
    if (g_LockFd >= 0) return 0;
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !*folder) folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    std::string file;
    for (const char* p = name ? name : ""; *p; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        file += plain ? c : '_';
    }
    if (file.empty() || file == "." || file == "..") file = "instance";
    const std::string path = std::string(folder) + "/" + file + ".lock";
    // Close-on-exec keeps a program started from this one from inheriting the lock; a symbolic
    // link in the file's place is refused.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so it is saved first.
        const int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? 1 : -1;
    }
    g_LockFd = fd;
    return 0;
}

void PlatformReleaseInstanceLock() {
    using instance_lock_detail::g_LockFd;
    if (g_LockFd < 0) return;
    close(g_LockFd);
    g_LockFd = -1;
}

void PlatformMessageBox(const char* caption, const char* text) {
    if (ZR_SDL(SDL_ShowSimpleMessageBox)(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "", text ? text : "", nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    }
}
