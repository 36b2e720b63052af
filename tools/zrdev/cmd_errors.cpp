#include "commands.h"

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdio>

int CmdErrors(int, char**) {
    int groups = 0;
    const ErrGroup* g = GetErrGroups(&groups);
    auto print = [](const ErrGroup& group) {
        std::printf("[%s]\n", group.module);
        for (int k = 0; k < group.count; ++k) std::printf("%s\n", group.names[k]);
    };
    for (int i = 0; i < groups; ++i) print(g[i]);
    print(*GetXMLErrGroup());
    return 0;
}
