// lockstep_wire.h -- the datagrams of the lockstep transport: header layout, check value,
// payload checksum, fragmentation and the acceptance test.
//
// A datagram is a 50-byte little-endian header followed by at most 370 bytes of one fragment of
// the tick's payload (420 bytes in all):
//   0 magic 0x7A726E32 ("zrn2")       4 total payload length   8 suggested tick length
//  12 tick number                     16 fragment index        20 fragment count
//  24 flags                           28 regarded peer's IPv4 address (host order, 0 = none)
//  32 regarded peer's port (u16)      34 check value           38 reserved (0)
//  42 state hash of the tick          46 CRC-32 of the whole tick payload
// The check value is the XOR of the u32 fields at 0..28, 38, 42 and 46 and of the port shifted
// left by 4 bits; it catches damaged headers, not forgeries.
//
// A tick's payload is at most 20480 bytes, so it travels in at most 56 fragments. Decoding
// refuses every header that could make a receiver write outside its per-tick record: a short
// datagram, more than 56 fragments, a total above 20480, and a fragment whose length is not
// exactly what its index and the total give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lockstep {

constexpr uint32_t kMagic = 0x7A726E32u;
constexpr uint32_t kHeaderSize = 50;
constexpr uint32_t kFragmentSize = 370;
constexpr uint32_t kDatagramSize = kHeaderSize + kFragmentSize;
constexpr uint32_t kMaxPayload = 20480;
constexpr uint32_t kMaxFragments = (kMaxPayload + kFragmentSize - 1) / kFragmentSize;  // 56

enum : uint32_t {
    FLAG_DATA = 0x1,
    FLAG_NACK = 0x2,
    FLAG_PAUSE = 0x4,
    FLAG_EMPTY = 0x8,
    FLAG_END = 0x10,
    FLAG_RESENT = 0x80000000u,
};

struct THeader {
    uint32_t magic = kMagic;
    uint32_t totalLength = 0;
    uint32_t suggestedLength = 0;
    uint32_t tick = 0;
    uint32_t fragIndex = 0;
    uint32_t fragCount = 1;
    uint32_t flags = 0;
    uint32_t regardedAddr = 0;
    uint16_t regardedPort = 0;
    uint32_t check = 0;
    uint32_t reserved = 0;
    uint32_t stateHash = 0;
    uint32_t payloadCrc = 0;
};

// The check value of the header's fields (its own `check` does not count).
uint32_t CheckValue(const THeader& h);
// Writes the 50 header bytes; `check` is written as given.
void WriteHeader(const THeader& h, uint8_t out[kHeaderSize]);
// Reads the 50 header bytes (no test).
THeader ReadHeader(const uint8_t in[kHeaderSize]);

// CRC-32, polynomial 0x04C11DB7, most significant bit first, start value 0, no final XOR.
uint32_t PayloadCrc(const uint8_t* data, size_t size);

// The number of fragments of a payload of `length` bytes (0 for no payload) and the length of
// fragment `index` of it.
constexpr uint32_t FragmentCount(uint32_t length) { return (length + kFragmentSize - 1) / kFragmentSize; }
constexpr uint32_t FragmentLength(uint32_t total, uint32_t index) {
    const uint32_t start = index * kFragmentSize;
    return start >= total ? 0 : (total - start < kFragmentSize ? total - start : kFragmentSize);
}

// Why a datagram was refused; null when accepted.
using TRefusal = const char*;
// Decodes and checks a received datagram of `length` bytes. On acceptance `out` holds the header
// and `*fragment`/`*fragmentLength` the fragment bytes inside `data`.
TRefusal DecodeDatagram(const uint8_t* data, size_t length, THeader* out, const uint8_t** fragment,
                        uint32_t* fragmentLength);

}  // namespace lockstep
