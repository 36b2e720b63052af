// What a lobby reads from other computers: a player's 24 set-up bytes, the host's table of its
// computer rows and the game description of the session record. The first byte picks the reader;
// whatever a reader takes must write back to the same bytes (the description's texts end at their
// first NUL, so only its numbers are compared).
#include "menus/mp_net_session.h"
#include "menus/mp_session.h"
#include "menus/multi_game_desc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 3;
    const uint8_t* in = data + 1;
    const size_t n = size - 1;
    if (kind == 0) {
        TZRMPPlayerData d;
        if (!MPPlayerDataFromBytes(in, n, 16, &d)) return 0;
        uint8_t out[kMPPlayerDataSize];
        MPPlayerDataToBytes(d, out);
        TZRMPPlayerData again;
        if (!MPPlayerDataFromBytes(out, sizeof out, 16, &again) || !(again == d)) std::abort();
    } else if (kind == 1) {
        TZRMPPlayerData rows[kMPPlayerLimit];
        bool present[kMPPlayerLimit] = {};
        if (!HostRowsFromBytes(in, n, rows, present)) return 0;
        const std::vector<uint8_t> out = HostRowsToBytes(rows, present);
        TZRMPPlayerData again[kMPPlayerLimit];
        bool there[kMPPlayerLimit] = {};
        if (!HostRowsFromBytes(out.data(), out.size(), again, there)) std::abort();
        for (int i = 0; i < kMPPlayerLimit; ++i)
            if (there[i] != present[i] || (present[i] && !(again[i] == rows[i]))) std::abort();
    } else {
        TZRMultiGameDesc d;
        if (!GameDescFromBytes(in, n, &d)) return 0;
        uint8_t out[kGameDescSize];
        GameDescToBytes(d, out);
        TZRMultiGameDesc again;
        if (!GameDescFromBytes(out, sizeof out, &again) || !(again == d)) std::abort();
        (void)ComputeGameDescCheck(d);
    }
    return 0;
}
