// pixel_rows.h -- rows of 5-5-5 pixels copied into a window's own format, giving exactly the
// pixels SDL's converting blit gives, at about the cost of a copy: the frame is drawn in 5-5-5
// while a display is mostly 5-6-5 or 8-8-8, and SDL converts such pixels one channel at a time
// through tables.
#pragma once

#include <cstdint>

namespace pixel_rows {

// A channel of n bits widens to m as v (2^m - 1) / (2^n - 1) rounded down, as SDL widens it (to
// eight bits, then dropping the bits the target lacks). From five bits to eight that is
// v 1053 / 128; from five to six, 2 v and one more from 18 up; red and blue keep their five
// bits into 5-6-5. The unused top bit of the source goes.
inline void Pixels555To565(const uint16_t* __restrict from, uint16_t* __restrict to, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = from[i], g = p >> 5 & 31;
        to[i] = static_cast<uint16_t>((p & 0x7C00) << 1 | ((g << 1) + ((g + 14) >> 5)) << 5 | (p & 0x1F));
    }
}

// Eight pixels at a time, so that the compiler vectorises the fixed count; then the rest.
inline void Row555To565(const uint16_t* from, uint16_t* to, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) Pixels555To565(from + x, to + x, 8);
    Pixels555To565(from + x, to + x, width - x);
}

// 5-5-5 to 8-8-8 in 32 bits, the top byte 0.
inline void Pixels555To888(const uint16_t* __restrict from, uint32_t* __restrict to, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = from[i];
        const uint32_t r = (p >> 10 & 31) * 1053 >> 7, g = (p >> 5 & 31) * 1053 >> 7, b = (p & 31) * 1053 >> 7;
        to[i] = r << 16 | g << 8 | b;
    }
}

inline void Row555To888(const uint16_t* from, uint32_t* to, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) Pixels555To888(from + x, to + x, 8);
    Pixels555To888(from + x, to + x, width - x);
}

}  // namespace pixel_rows
