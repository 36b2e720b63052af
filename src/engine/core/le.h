// le.h -- little-endian reads and writes of stored formats.
// Every stored or transmitted value goes through these: never cast a pointer onto a buffer.
#pragma once

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored formats are read as little-endian here");

inline uint16_t LoadLE16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t LoadLE32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint64_t LoadLE64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreLE16(void* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreLE32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreLE64(void* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
