// lockstep_wire.h -- the datagrams of the lockstep transport: header layout, check value,
// payload checksum, fragmentation, the trailer with the tick's hash words and the keyed tag, and
// the acceptance test.
//
// A datagram is a 50-byte little-endian header, at most 370 bytes of one fragment of the tick's
// payload and a 56-byte trailer (476 bytes in all):
//   0 magic 0x7A726E32 ("zrn2")       4 total payload length   8 suggested tick length
//  12 tick number                     16 fragment index        20 fragment count
//  24 flags                           28 regarded peer's IPv4 address (host order, 0 = none)
//  32 regarded peer's port (u16)      34 check value           38 reserved (0)
//  42 state hash of the tick          46 CRC-32 of the whole tick payload
//  50 the fragment (0 to 370 bytes)
// then the trailer:
//   +0 the eight state hash words of the tick, u32 each, in the order slots, threads, pathfinder,
//      exploration, scriptstate, netcmds, extra, ai (data and empty-tick datagrams: their XOR is
//      the state hash at 42; 0 in NACK and end-of-game datagrams), so that a computer that finds
//      the state hashes differ can name the words that differ;
//  +32 the game stamp: the sender's game nonce (u64), then the receiver's game nonce as the sender
//      last heard it (u64, 0 while it has heard nothing of the receiver);
//  +48 the tag: SipHash-2-4, under the 128-bit key of the game's shared key (KeyFromText), of the
//      sender's IPv4 address (u32) and port (u16), little-endian, followed by every byte of the
//      datagram before the tag.
// Every computer draws a fresh random nonce for each game. A datagram that carries the receiver's
// own nonce, or the nonce of a peer that has proven it knows the receiver's, is of this game; one
// recorded in an earlier game under the same key carries the nonces of that game and is refused
// (the transport's OtherGameCount), whatever its tag.
// The check value is the XOR of the u32 fields at 0..28, 38, 42 and 46 and of the port shifted
// left by 4 bits; it catches damaged headers, not forgeries. The tag catches forgeries: a
// datagram whose tag does not match was not made by a holder of the key for this sender (or was
// changed on the way), and is dropped before anything of it is read.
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
constexpr uint32_t kWordCount = 8;
constexpr uint32_t kWordsSize = kWordCount * 4;
constexpr uint32_t kTagSize = 8;
constexpr uint32_t kStampSize = 16;
constexpr uint32_t kTrailerSize = kWordsSize + kStampSize + kTagSize;
constexpr uint32_t kDatagramSize = kHeaderSize + kFragmentSize + kTrailerSize;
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

// The 128-bit key of the tags.
struct TKey {
    uint64_t k0 = 0, k1 = 0;
    bool operator==(const TKey&) const = default;
};
// SipHash-2-4 of `size` bytes under `key`.
uint64_t SipHash24(const TKey& key, const uint8_t* data, size_t size);
// The key of a shared key text (two SipHash values of the text under fixed keys).
TKey KeyFromText(const char* text, size_t size);

// The game stamp of a datagram: the sender's nonce and the receiver's as the sender heard it.
struct TGameStamp {
    uint64_t sender = 0, receiver = 0;
    bool operator==(const TGameStamp&) const = default;
};

// Appends the trailer to the `length` bytes (header and fragment) in `buffer`, which has room for
// kTrailerSize more: the words (null: all 0), the game stamp and the tag under `key` for the
// sender `fromAddress`:`fromPort` (host order). Answers the datagram's new length.
uint32_t SealDatagram(uint8_t* buffer, uint32_t length, const uint32_t* words, const TKey& key, uint32_t fromAddress,
                      uint16_t fromPort, const TGameStamp& stamp = {});
// The game stamp of a datagram of `length` bytes (all 0 for one shorter than a trailer).
TGameStamp ReadStamp(const uint8_t* data, size_t length);
// Whether the last kTagSize bytes of the datagram are its tag under `key` for that sender.
bool TagMatches(const uint8_t* data, size_t length, const TKey& key, uint32_t fromAddress, uint16_t fromPort);

// Why a datagram was refused; null when accepted.
using TRefusal = const char*;
// Decodes and checks a received datagram of `length` bytes (its tag is TagMatches' business). On
// acceptance `out` holds the header, `*fragment`/`*fragmentLength` the fragment bytes inside
// `data` and `words` (may be null) the eight hash words of the trailer.
TRefusal DecodeDatagram(const uint8_t* data, size_t length, THeader* out, const uint8_t** fragment,
                        uint32_t* fragmentLength, uint32_t* words = nullptr);

}  // namespace lockstep
