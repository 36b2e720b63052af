#include "commands.h"
#include "file_args.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
const char kUsage[] = "usage: zrdev ini get [--root DIR] FILE SECTION KEY\n";
}

int CmdIni(int argc, char** argv) {
    const char* root = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else args.push_back(argv[i]);
    }
    if (args.size() != 4 || std::strcmp(args[0], "get") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!MountToolRoot(root)) return 1;
    ErrName err = nullptr;
    CHashIni ini(100, 1000);
    err = ini.Load(args[1]);
    FreeMounts();
    if (err) {
        std::printf("%s\n", err);
        return 1;
    }
    const char* value = ini.GetValue(args[2], args[3]);
    if (!value) {
        std::printf("%s\n", ERR_NOTFOUND);
        return 1;
    }
    std::printf("%s\n", value);
    return 0;
}
