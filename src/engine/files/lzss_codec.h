// lzss_codec.h -- the bit-packed LZ77 code of "LZSS" containers, as pure functions over buffers.
//
// Stream, most significant bit first: a 1 bit and 8 bits is a literal byte; a 0 bit, e bits D
// and m bits L is a match of L + 2 bytes copied from N - D bytes back (N = 2^e). The level byte
// holds e in its high nibble and m in its low one; e is 10, 11 or 12 and m is 1 to 5.
// Every token costs at most 9 bits per byte it yields, which bounds the compressed form by
// LzssBound().
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>

// A level whose window and length widths have no decoder.
extern const char ERR_NOSUCHBITLENGTHS[];

bool LzssLevelValid(uint8_t level);

// Room for the worst-case compressed form of `n` bytes.
inline size_t LzssBound(size_t n) { return 9 * n / 8 + 2; }

// Compresses `srcLen` bytes into `dst`. `*dstLen` holds the room on entry and the bytes written
// on success. "BUFFERTOOSMALL" when the code does not fit, "NOSUCHBITLENGTHS" for a bad level.
ErrName LzssCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level);

// Decodes a whole stream. `*dstLen` holds the room on entry and the bytes produced on return
// (also after an error, the bytes that were good). "INVALIDFORMAT" for a reference before the
// start of the output or a token cut off by the end of the input, "BUFFERTOOSMALL" when the
// output does not fit. `src` and `dst` must not overlap.
ErrName LzssDecompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level);
