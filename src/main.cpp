// The program. Until the game shell exists it reports what the engine can do and exits.
#include "app/build_info.h"
#include "app/crash_handler.h"
#include "engine/core/errors.h"

#include <cstdio>

int main() {
    // The run's log folder does not exist yet: reports go to the current folder.
    InstallCrashHandler(nullptr);
    std::printf("%s %s\n", ZrProductName(), ZrVersion());
    int groups = 0;
    const ErrGroup* g = GetErrGroups(&groups);
    int names = 0;
    for (int i = 0; i < groups; ++i) names += g[i].count;
    std::printf("engine core: %d error-name groups, %d names\n", groups, names);
    std::printf("The game itself is not built yet: see README.md for what works today.\n");
    return 0;
}
