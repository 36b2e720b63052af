#include "commands.h"
#include "file_args.h"

#include "engine/files/mounts.h"

#include <cstdio>

int CmdCat(int argc, char** argv) {
    const char* path = MountRootFromArgs(argc, argv, "cat [--root DIR] [--config FILE] PATH");
    if (!path) return 2;
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path, FILE_READ | FILE_SEQUENTIAL | FILE_SHARE_READ, &err);
    if (f) {
        char buf[65536];
        for (;;) {
            uint32_t got = 0;
            err = f->Read(buf, sizeof buf, &got);
            if (got && std::fwrite(buf, 1, got, stdout) != got) err = ERR_WRITEFAIL;
            if (err == ERR_EOF) err = nullptr;
            if (err || got < sizeof buf) break;
        }
        f.reset();
    }
    FreeMounts();
    if (std::fflush(stdout) != 0 && !err) err = ERR_WRITEFAIL;
    if (err) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    return 0;
}
