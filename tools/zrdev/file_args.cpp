#include "file_args.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstring>

const char* MountRootFromArgs(int argc, char** argv, const char* usage) {
    const char* root = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!path) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: zrdev %s\n", usage);
        return nullptr;
    }
    InitMounts(kDefaultMountCapacity);
    // The root is the user's own choice, so it may be any folder; names below it stay confined.
    ErrName err = root ? MountOSFolder("", root) : MountOSFiles();
    if (err) {
        std::fprintf(stderr, "%s\n", err);
        return nullptr;
    }
    return path;
}
