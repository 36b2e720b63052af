// The 240-byte game description as a peer sends it: any 240 bytes read into a record whose texts
// fit their fields, and writing it back gives bytes that read into the same record; the texts
// end in a NUL however the input ended them. Other sizes are refused.
#include "menus/multi_game_desc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TZRMultiGameDesc d;
    if (!GameDescFromBytes(data, size, &d)) {
        if (size == kGameDescSize) std::abort();
        return 0;
    }
    if (d.victory.size() > kGameDescVictoryMax || d.option.size() > kGameDescOptionMax ||
        d.mappath.size() > kGameDescMapPathMax)
        std::abort();
    uint8_t bytes[kGameDescSize];
    GameDescToBytes(d, bytes);
    if (bytes[127] || bytes[143] || bytes[235]) std::abort();
    TZRMultiGameDesc back;
    if (!GameDescFromBytes(bytes, sizeof bytes, &back) || !(back == d)) std::abort();
    (void)ComputeGameDescCheck(d);
    return 0;
}
