// LZSS decoding: the first byte picks a level, the rest is the stream.
#include "engine/files/lzss_codec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t levels[] = {0xA1, 0xA4, 0xB3, 0xC5, 0x95};
    const uint8_t level = levels[data[0] % sizeof levels];
    std::vector<uint8_t> out(65536);
    size_t n = out.size();
    LzssDecompress(data + 1, size - 1, out.data(), &n, level);
    return 0;
}
