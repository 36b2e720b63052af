/*
 * Resolves per-user folders from the environment, makes them, and stores the install record.
 * Writing the record uses the other two functions: the config path is resolved, its folders are
 * made, then a temporary file beside the target is written, synced and renamed over it, so a
 * failed write leaves the old record in place.
 */
#include "platform/user_folders.h"

#include "platform/os_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

std::string PlatformUserFolder(TUserFolder kind, const char* program) {
    const char* variable = kind == TUserFolder::CONFIG ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    std::string base;
    // The base directory specification ignores relative paths in these variables.
    if (const char* v = std::getenv(variable); v && v[0] == '/') {
        base = v;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + (kind == TUserFolder::CONFIG ? "/.config" : "/.local/share");
    } else {
        return "";
    }
    return base + "/" + (program && *program ? program : "program");
}

bool PlatformMakeFolders(const std::string& path) {
    if (path.empty()) return false;
    // Starting at 1 skips the empty part before a leading slash; the last pass takes the whole
    // path. "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves a
    // folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformWriteInstallRecord(const char* program, const char* installPath, uint32_t version) {
    const std::string folder = PlatformUserFolder(TUserFolder::CONFIG, program);
    if (folder.empty() || !PlatformMakeFolders(folder)) return false;
    const std::string file = folder + "/install.ini";
    const std::string temp = file + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    // A line end inside the path would start a key of its own.
    std::string path = installPath ? installPath : "";
    for (char& c : path) {
        if (c == '\r' || c == '\n') c = '_';
    }
    const int written = std::fprintf(f, "[Install]\r\nInstallPath=%s\r\nVersion=%u\r\n", path.c_str(),
                                     static_cast<unsigned>(version));
    // On the disk before it replaces the old record, and the folder's entry after.
    const bool synced = std::fflush(f) == 0 && os::SyncFd(fileno(f)) == 0;
    // fclose stands first so that the stream is closed even when writing or syncing failed.
    const bool ok = std::fclose(f) == 0 && written > 0 && synced;
    if (!ok || os::RenamePath(temp, file) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // On false here the new record is already in place.
    return os::SyncFolder(folder) == 0;
}
