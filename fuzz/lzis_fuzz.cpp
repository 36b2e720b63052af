// LZIS decoding of one block.
#include "engine/files/lzis_codec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(65536);
    size_t n = out.size();
    LzisDecompress(data, size, out.data(), &n);
    return 0;
}
