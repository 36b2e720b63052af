#include "file_args.h"

#include "engine/core/hash_ini.h"
#include "engine/files/compressed_file.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstring>

bool MountToolRoot(const char* root) {
    InitMounts(kDefaultMountCapacity);
    // The root is the user's own choice, so it may be any folder; names below it stay confined.
    if (ErrName err = root ? MountOSFolder("", root) : MountOSFiles()) {
        std::fprintf(stderr, "%s\n", err);
        FreeMounts();
        return false;
    }
    return true;
}

const char* MountRootFromArgs(int argc, char** argv, const char* usage) {
    const char* root = nullptr;
    const char* config = nullptr;
    const char* path = nullptr;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        if (!std::strcmp(argv[i], "--root")) {
            if (i + 1 < argc && !root) root = argv[++i];
            else bad = true;
        } else if (!std::strcmp(argv[i], "--config")) {
            if (i + 1 < argc && !config) config = argv[++i];
            else bad = true;
        } else if (!path) {
            path = argv[i];
        } else {
            bad = true;
        }
    }
    if (bad || !path) {
        std::fprintf(stderr, "usage: zrdev %s\n", usage);
        return nullptr;
    }
    if (!MountToolRoot(root)) return nullptr;
    ErrName err = nullptr;
    // As in the program: containers read as the files they hold.
    InstallCompressedOpener();
    if (config) {
        // The configuration is read through the root, then its "mount" section is applied.
        CHashIni ini(16, 64);
        if (!err) err = ini.Load(config);
        if (!err) err = MountFromIni(&ini, "mount");
        if (err) {
            std::fprintf(stderr, "%s: %s\n", config, err);
            FreeMounts();
            return nullptr;
        }
    }
    return path;
}
