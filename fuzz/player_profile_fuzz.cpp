// A profile's "player.ini" over arbitrary bytes, read through the file layer: a read either
// fails, or gives a profile whose stored game count and check agree with its history, with at
// most eight player entries and digit rows of 0 to 9; writing it back and reading it again gives
// the same profile.
#include "engine/core/log.h"
#include "fuzz_files.h"
#include "menus/player_profile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SetDebugOutputSink([](const char*) {}), MountFuzzScratch(), true);
    (void)ready;
    RemoveFuzzPath("profiles");
    WriteFuzzFile("profiles/p/player.ini", data, size);
    CZRPlayerProfile p;
    if (p.Read("profiles/p")) return 0;
    if (static_cast<uint32_t>(p.games) != p.stats.Games() || p.check != p.stats.check) std::abort();
    if (p.players.size() > kSetupSlots) std::abort();
    for (int i = 0; i < kSetupSlots; ++i)
        if (p.setup.control[i] > 9 || p.setup.indexmap[i] > 9 || p.setup.difficulties[i] > 9 || p.setup.profile[i] > 9)
            std::abort();
    if (p.Write()) return 0;
    CZRPlayerProfile q;
    if (q.Read("profiles/p")) std::abort();
    if (q.name != p.name || !(q.setup == p.setup) || q.players != p.players || q.games != p.games) std::abort();
    return 0;
}
