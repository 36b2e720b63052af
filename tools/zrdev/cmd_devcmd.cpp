// zrdev devcmd list: the developer commands in their registration order, with their signatures.
#include "app/dev_commands.h"
#include "commands.h"
#include "script/module_natives.h"

#include <cstdio>
#include <cstring>

int CmdDevcmd(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "list") != 0) {
        std::fprintf(stderr, "usage: zrdev devcmd list\n");
        return 2;
    }
    size_t count = 0;
    const TModuleNative* rows = GetDevCommands(&count);
    for (size_t i = 0; i < count; ++i)
        std::printf("%3zu %s \"%s\"%s\n", i, rows[i].name, rows[i].sig, rows[i].latent ? " latent" : "");
    return 0;
}
