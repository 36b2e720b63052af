// LZIS: a tagged input is opened as a whole container and read to the end; any other input is
// one compressed block.
#include "engine/files/compressed_file.h"
#include "engine/files/lzis_codec.h"
#include "engine/files/mem_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && !std::memcmp(data, "LZIS", 4)) {
        auto f = CLzisFile::Open(new CGrowableMemFile(std::vector<uint8_t>(data, data + size), FILE_READ), true);
        if (!f) return 0;
        std::vector<uint8_t> buf(4096);
        for (int i = 0; i < 256; ++i) {
            uint32_t got = 0;
            if (f->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got) || got == 0) break;
        }
        return 0;
    }
    std::vector<uint8_t> out(65536);
    size_t n = out.size();
    LzisDecompress(data, size, out.data(), &n);
    return 0;
}
