#include "file_args.h"

#include "messages.h"

#include "engine/core/hash_ini.h"
#include "engine/files/compressed_file.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Each folder reached by a typed path gets a prefix of its own; "<" and ">" keep it apart from
// the prefixes a configuration can name for data.
int g_TypedMounts = 0;

} // namespace

bool TypedPathLeavesRoot(const char* typed) {
    if (typed[0] == '/') return true;
    const char* part = typed;
    for (const char* c = typed;; ++c) {
        if (*c == '/' || *c == '\\' || *c == 0) {
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*c == 0) return false;
            part = c + 1;
        }
    }
}

bool MountToolRoot(const char* command, const char* root) {
    InitMounts(kDefaultMountCapacity);
    g_TypedMounts = 0;
    // The root is the user's own choice, so it may be any folder; names below it stay confined.
    std::error_code ec;
    if (root && !std::filesystem::is_directory(root, ec)) {
        ReportFailure(command, root, ERR_PATHNOTFOUND, "--root names no folder");
        FreeMounts();
        return false;
    }
    if (ErrName err = root ? MountOSFolder("", root) : MountOSFiles()) {
        ReportFailure(command, root ? root : ".", err);
        FreeMounts();
        return false;
    }
    return true;
}

bool ReachTypedPath(const char* command, const char* root, const char* typed, bool isFolder,
                    std::string* out) {
    if (!TypedPathLeavesRoot(typed)) {
        *out = typed;
        return true;
    }
    namespace fs = std::filesystem;
    std::string text = typed;
    for (char& c : text)
        if (c == '\\') c = '/';
    std::error_code ec;
    fs::path full = fs::path(text);
    if (full.is_relative()) full = fs::absolute(root ? fs::path(root) : fs::current_path(ec), ec) / full;
    full = full.lexically_normal();
    std::string leaf;
    fs::path folder = full;
    if (!isFolder) {
        // "x/" names no file; the folder is what remains once the last name is taken off.
        if (!full.has_filename()) {
            ReportFailure(command, typed, ERR_FILENOTFOUND, "names a folder, not a file");
            return false;
        }
        leaf = full.filename().string();
        folder = full.parent_path();
    }
    const std::string prefix = "<typed" + std::to_string(++g_TypedMounts) + ">/";
    if (ErrName err = MountOSFolder(prefix.c_str(), folder.string())) {
        ReportFailure(command, typed, err);
        return false;
    }
    *out = prefix + leaf;
    return true;
}

const char* ExplainAccessDenied(const char* typed, const std::string& path) {
    if (std::strchr(typed, ':')) return "refused: \":\" (a drive letter) has no meaning in a name here";
    TFindData fd;
    ErrName err = FileFindFirst(&fd, path.c_str());
    FileFindClose(&fd);
    if (!err || err == ERR_NOMOREFILES) return "is a folder, not a file";
    return "the operating system refuses access";
}

std::vector<const char*> SplitRootArgument(int argc, char** argv, const char** root) {
    *root = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc)
            *root = argv[++i];
        else
            args.push_back(argv[i]);
    }
    return args;
}

int MountRootFromArgs(int argc, char** argv, const char* command, const char* usage, bool pathIsFolder,
                      const char** typedOut, std::string* path) {
    const char* root = nullptr;
    const char* config = nullptr;
    const char*& typed = *typedOut;
    typed = nullptr;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        if (!std::strcmp(argv[i], "--root")) {
            if (i + 1 < argc && !root)
                root = argv[++i];
            else
                bad = true;
        } else if (!std::strcmp(argv[i], "--config")) {
            if (i + 1 < argc && !config)
                config = argv[++i];
            else
                bad = true;
        } else if (!typed) {
            typed = argv[i];
        } else {
            bad = true;
        }
    }
    if (bad || !typed) {
        std::fprintf(stderr, "usage: zrdev %s\n", usage);
        return 2;
    }
    if (!MountToolRoot(command, root)) return 1;
    // As in the program: containers read as the files they hold.
    InstallCompressedOpener();
    if (config) {
        // The configuration is read through the root, then its "mount" section is applied. The
        // file is the user's choice; the names inside it are data and stay below the root.
        std::string at;
        if (!ReachTypedPath(command, root, config, false, &at)) {
            FreeMounts();
            return 1;
        }
        CHashIni ini(16, 64);
        ErrName err = ini.Load(at.c_str());
        if (err) {
            ReportFailure(command, config, err,
                          err == ERR_ACCESSDENIED ? ExplainAccessDenied(config, at) : nullptr);
            FreeMounts();
            return 1;
        }
        if ((err = MountFromIni(&ini, "mount"))) {
            ReportFailure(command, std::string(config) + " [mount]", err,
                          err == ERR_ACCESSDENIED ? "a mount names a file outside the root (refused in data)"
                          : err == ERR_UNKNOWN    ? "a mount could not be made (a missing or damaged pack?)"
                                                  : nullptr);
            FreeMounts();
            return 1;
        }
    }
    if (!ReachTypedPath(command, root, typed, pathIsFolder, path)) {
        FreeMounts();
        return 1;
    }
    return 0;
}
