#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mounts.h"

#include <cstdio>
#include <string>

int CmdLs(int argc, char** argv) {
    std::string path;
    const char* typed = nullptr;
    if (int rc =
            MountRootFromArgs(argc, argv, "ls", "ls [--root DIR] [--config FILE] PATH", true, &typed, &path))
        return rc;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, path.c_str());
    const ErrName first = err;
    while (!err) {
        std::printf("%s%s\n", fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) ? "/" : "");
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    // A listing ends with "NOMOREFILES", also an empty one; a pack's listing ends with
    // "FILENOTFOUND" after its last member (a pack has no empty folders, so the same answer
    // from the first step means there is no such folder).
    const bool ended = err == ERR_NOMOREFILES || (err == ERR_FILENOTFOUND && !first);
    int rc = 0;
    if (!ended) {
        const char* words = first == ERR_FILENOTFOUND ? "no such folder"
                            : err == ERR_ACCESSDENIED ? ExplainAccessDenied(typed, path)
                                                      : nullptr;
        rc = ReportFailure("ls", typed, err, words);
    }
    FreeMounts();
    return rc;
}
