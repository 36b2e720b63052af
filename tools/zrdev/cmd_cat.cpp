/*
 * Streams one mounted file to standard output in 64 KB pieces, gathering open, read, write and
 * flush errors in one variable so that the mounts are freed before any is reported.
 */
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mounts.h"

#include <cstdio>
#include <string>

int CmdCat(int argc, char** argv) {
    std::string path;
    const char* typed = nullptr;
    if (int rc = MountRootFromArgs(argc, argv, "cat", "cat [--root DIR] [--config FILE] PATH", false, &typed,
                                   &path))
        return rc;
    ErrName err = nullptr;
    const char* words = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_READ | FILE_SEQUENTIAL | FILE_SHARE_READ, &err);
    if (f) {
        char buf[65536];
        for (;;) {
            uint32_t got = 0;
            err = f->Read(buf, sizeof buf, &got);
            // A failed write replaces ERR_EOF here, so the next line, which turns a normal end
            // into success, cannot hide it.
            if (got && std::fwrite(buf, 1, got, stdout) != got) err = ERR_WRITEFAIL;
            if (err == ERR_EOF) err = nullptr;
            if (err || got < sizeof buf) break;
        }
        f.reset();
    } else if (err == ERR_ACCESSDENIED) {
        words = ExplainAccessDenied(typed, path);
    }
    if (std::fflush(stdout) != 0 && !err) err = ERR_WRITEFAIL;
    FreeMounts();
    return err ? ReportFailure("cat", typed, err, words) : 0;
}
