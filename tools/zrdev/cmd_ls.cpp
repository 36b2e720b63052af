#include "commands.h"
#include "file_args.h"

#include "engine/files/mounts.h"

#include <cstdio>

int CmdLs(int argc, char** argv) {
    const char* path = MountRootFromArgs(argc, argv, "ls [--root DIR] [--config FILE] PATH");
    if (!path) return 2;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, path);
    while (!err) {
        std::printf("%s%s\n", fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) ? "/" : "");
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    FreeMounts();
    // The normal end of a listing, also of an empty one.
    if (err != ERR_NOMOREFILES) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    return 0;
}
