#include "engine/core/crc32.h"

#include "engine/core/le.h"

#include <array>

namespace crc32_detail {

using TTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k gives the remainder of a byte followed by k zero bytes: eight bytes are taken at once,
// each through its own table.
constexpr TTables MakeTables() {
    TTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr TTables kTables = MakeTables();

}  // namespace crc32_detail

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Through plain pointers: the array's checked indexing stays a call in unoptimised builds,
    // and a saved game's check runs over every byte of it.
    const uint32_t* t0 = crc32_detail::kTables[0].data();
    const uint32_t* t1 = crc32_detail::kTables[1].data();
    const uint32_t* t2 = crc32_detail::kTables[2].data();
    const uint32_t* t3 = crc32_detail::kTables[3].data();
    const uint32_t* t4 = crc32_detail::kTables[4].data();
    const uint32_t* t5 = crc32_detail::kTables[5].data();
    const uint32_t* t6 = crc32_detail::kTables[6].data();
    const uint32_t* t7 = crc32_detail::kTables[7].data();
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        const uint32_t lo = LoadLE32(bytes) ^ crc;
        const uint32_t hi = LoadLE32(bytes + 4);
        crc = t7[lo & 0xFF] ^ t6[(lo >> 8) & 0xFF] ^ t5[(lo >> 16) & 0xFF] ^ t4[lo >> 24] ^ t3[hi & 0xFF] ^
              t2[(hi >> 8) & 0xFF] ^ t1[(hi >> 16) & 0xFF] ^ t0[hi >> 24];
    }
    for (; size > 0; --size, ++bytes) crc = t0[(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
