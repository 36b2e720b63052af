// isqrt.h -- the exact integer square root.
//
// Path finding, movement and formations take square roots of distances in synchronised code,
// so the root is computed with integer arithmetic only: a table of 16 x sqrt(i) for the leading
// bits gives a first estimate, one or two Newton steps refine it, and a last check takes the
// floor. It is inline so that hot loops avoid a call.
#pragma once

#include <array>
#include <cstdint>

namespace isqrt_detail {

// T[i] = floor(16 x sqrt(i)) = floor(sqrt(256 i)), found by integer search at compile time.
constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    uint32_t r = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        while ((r + 1) * (r + 1) <= 256 * i) ++r;
        t[i] = static_cast<uint16_t>(r);
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace isqrt_detail

// floor(sqrt(x)) for every 32-bit x.
constexpr uint32_t ISqrt(uint32_t x) {
    const auto& T = isqrt_detail::kTable;
    uint32_t a;
    if (x < 256) return T[x] / 16u;
    if (x < 65536) {
        if (x < 1024) a = 1u + T[x / 4] / 8u;
        else if (x < 4096) a = 1u + T[x / 16] / 4u;
        else if (x < 16384) a = 1u + T[x / 64] / 2u;
        else a = 1u + T[x / 256];
    } else {
        // The root of anything above 0xFFFE0000 is 0xFFFF; the general path would need a
        // 17-bit root and a 33-bit square there.
        if (x > 0xFFFE0000u) return 0xFFFFu;
        uint32_t b;
        if (x < (1u << 18)) b = T[x >> 10] * 2u;
        else if (x < (1u << 20)) b = T[x >> 12] * 4u;
        else if (x < (1u << 22)) b = T[x >> 14] * 8u;
        else if (x < (1u << 24)) b = T[x >> 16] * 16u;
        else {
            if (x < (1u << 26)) b = T[x >> 18] * 32u;
            else if (x < (1u << 28)) b = T[x >> 20] * 64u;
            else if (x < (1u << 30)) b = T[x >> 22] * 128u;
            else b = T[x >> 24] * 256u;
            b = (x / b + b + 1u) / 2u;
        }
        a = (x / b + b + 1u) / 2u;
    }
    return a * a > x ? a - 1u : a;
}

// floor(sqrt(x)) for every 64-bit x: the table path below 2^32, digit by digit above it.
constexpr uint64_t ISqrt64(uint64_t x) {
    if (x <= 0xFFFFFFFFu) return ISqrt(static_cast<uint32_t>(x));
    uint64_t r = 0, bit = uint64_t{1} << 62;
    while (bit > x) bit >>= 2;
    while (bit) {
        if (x >= r + bit) {
            x -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}
