// LZSS: a tagged input is opened as a whole container and read to the end; any other input is
// one raw stream whose first byte picks the level.
#include "engine/files/compressed_file.h"
#include "engine/files/lzss_codec.h"
#include "engine/files/mem_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && !std::memcmp(data, "LZSS", 4)) {
        auto f = CLzssFile::Open(new CGrowableMemFile(std::vector<uint8_t>(data, data + size), FILE_READ), true);
        if (!f) return 0;
        std::vector<uint8_t> buf(4096);
        // Bounded: a header may claim up to 4 GB of zeros.
        for (int i = 0; i < 256; ++i) {
            uint32_t got = 0;
            if (f->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got) || got == 0) break;
        }
        return 0;
    }
    if (size < 1) return 0;
    static const uint8_t levels[] = {0xA1, 0xA4, 0xB3, 0xC5, 0x95};
    const uint8_t level = levels[data[0] % sizeof levels];
    std::vector<uint8_t> out(65536);
    size_t n = out.size();
    LzssDecompress(data + 1, size - 1, out.data(), &n, level);
    return 0;
}
