#include "commands.h"

#include "engine/core/errors.h"

#include <cstdio>

int CmdErrors(int, char**) {
    int groups = 0;
    const ErrGroup* g = GetErrGroups(&groups);
    for (int i = 0; i < groups; ++i) {
        std::printf("[%s]\n", g[i].module);
        for (int k = 0; k < g[i].count; ++k) std::printf("%s\n", g[i].names[k]);
    }
    return 0;
}
