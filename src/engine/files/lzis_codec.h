// lzis_codec.h -- the LZ77 + Huffman code of "LZIS" containers, as pure functions over buffers.
//
// A compressed block, most significant bit first:
//
//   lit/len table | distance table | tokens ... | 285 | zero bits up to the byte
//
//   table  = w:2, then every symbol's code length in w + 2 bits (0: no code); w is 0, 1, 2, 3
//            for a longest code of at most 3, 7, 15 or 31 bits
//   token  = literal symbol 0-255
//          | length symbol 256-284, its extra bits, distance symbol 0-59, its extra bits
//
// Lengths 3-258 and distances 1-32768 use the DEFLATE buckets; a distance symbol is twice its
// bucket plus the low bit of the offset into the bucket, and the offset's other bits follow.
// Codes are canonical and unlimited in length (a Huffman tree over one block). The level only
// steers the compressor's search; the decoder does not need it.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>

// Inputs longer than this are refused: code lengths then stay within the 31 bits a table holds.
constexpr size_t kLzisMaxInput = size_t{1} << 20;

inline bool LzisLevelValid(uint8_t level) { return level >= 1 && level <= 3; }

// Room for the worst-case compressed form of `n` bytes.
inline size_t LzisBound(size_t n) { return 4 * n / 3 + 218; }

// Compresses `srcLen` bytes at level 1-3 ("BADPARAMS" otherwise). `*dstLen` holds the room on
// entry and the bytes written on success; "BUFFERTOOSMALL" when the code does not fit. An
// empty input gives an empty output.
ErrName LzisCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level);

// Decodes one block. `*dstLen` holds the room on entry and the bytes produced on return.
// "INVALIDFORMAT" for a bad table, an unknown code, a reference before the start of the
// output, input that runs out or is left over; "BUFFERTOOSMALL" when the output does not fit.
ErrName LzisDecompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen);
