/*
 * Packs, seals, checks and unpacks the datagrams of the lockstep transport. To send, the header's
 * check is taken from CheckValue, WriteHeader puts the header in front of the fragment, and
 * SealDatagram comes last because its tag covers everything before it. On receipt, TagMatches and
 * DecodeDatagram are separate steps and neither calls the other. The functions work on the
 * caller's buffers; the one thing they share is a CRC table that is filled at start-up and only
 * read afterwards.
 */
#include "net/lockstep_wire.h"

#include "engine/core/le.h"

#include <array>
#include <cstring>

namespace lockstep {

// XOR does not depend on order, and leaving out `check` lets the same function serve for filling
// the field and for testing it. A new header field must be added here too, or damage to it goes
// unnoticed. The same bit flipped in two fields cancels out.
uint32_t CheckValue(const THeader& h) {
    return h.magic ^ h.totalLength ^ h.suggestedLength ^ h.tick ^ h.fragIndex ^ h.fragCount ^ h.flags ^
           h.regardedAddr ^ h.reserved ^ h.stateHash ^ h.payloadCrc ^ (static_cast<uint32_t>(h.regardedPort) << 4);
}

// The fields go out one by one because the 16-bit port puts the later fields at 34, 38, 42 and 46,
// where the struct in memory would have padding. The offsets must stay the same as in ReadHeader.
void WriteHeader(const THeader& h, uint8_t out[kHeaderSize]) {
    StoreLE32(out + 0, h.magic);
    StoreLE32(out + 4, h.totalLength);
    StoreLE32(out + 8, h.suggestedLength);
    StoreLE32(out + 12, h.tick);
    StoreLE32(out + 16, h.fragIndex);
    StoreLE32(out + 20, h.fragCount);
    StoreLE32(out + 24, h.flags);
    StoreLE32(out + 28, h.regardedAddr);
    StoreLE16(out + 32, h.regardedPort);
    StoreLE32(out + 34, h.check);
    StoreLE32(out + 38, h.reserved);
    StoreLE32(out + 42, h.stateHash);
    StoreLE32(out + 46, h.payloadCrc);
}

THeader ReadHeader(const uint8_t in[kHeaderSize]) {
    THeader h;
    h.magic = LoadLE32(in + 0);
    h.totalLength = LoadLE32(in + 4);
    h.suggestedLength = LoadLE32(in + 8);
    h.tick = LoadLE32(in + 12);
    h.fragIndex = LoadLE32(in + 16);
    h.fragCount = LoadLE32(in + 20);
    h.flags = LoadLE32(in + 24);
    h.regardedAddr = LoadLE32(in + 28);
    h.regardedPort = LoadLE16(in + 32);
    h.check = LoadLE32(in + 34);
    h.reserved = LoadLE32(in + 38);
    h.stateHash = LoadLE32(in + 42);
    h.payloadCrc = LoadLE32(in + 46);
    return h;
}

namespace {

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is what remains of byte i after eight shifts from the top of the register. For i
        // = 1, seven shifts bring the bit to 0x80000000 and the eighth yields 0x04C11DB7.
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

// Filled by a function call at start-up, so static initialisers in other source files must not
// rely on PayloadCrc.
const std::array<uint32_t, 256> kLockstepCrcTable = MakeCrcTable();

}  // namespace

// Takes one byte per step: the top byte of the register, mixed with the data byte, picks the table
// entry. An empty payload gives 0, which is why DecodeDatagram can demand a zero checksum of an
// empty tick. With a start value of 0, leading zero bytes do not change the result, so the length
// has to be checked separately.
uint32_t PayloadCrc(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kLockstepCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

namespace {

// `b` must be 1 to 63; with 0 the right shift would be by 64, which is undefined.
inline uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct TSipState {
    uint64_t v0, v1, v2, v3;
    void Round() {
        v0 += v1, v1 = Rotl(v1, 13), v1 ^= v0, v0 = Rotl(v0, 32);
        v2 += v3, v3 = Rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = Rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = Rotl(v1, 17), v1 ^= v2, v2 = Rotl(v2, 32);
    }
    // The block goes into v3 before the two rounds and into v0 after them; both are needed for the
    // standard SipHash result, which the two ends must agree on.
    void Absorb(uint64_t m) {
        v3 ^= m;
        Round(), Round();
        v0 ^= m;
    }
};

// The fixed keys that turn a key text into the key of the tags.
constexpr TKey kTextKeyA{0x7A726E32746167ULL, 0x6B65792D74657874ULL};
constexpr TKey kTextKeyB{0x6C6F636B73746570ULL, 0x7368617265642D6BULL};

// The bytes the tag covers: the sender, then the datagram without its tag.
uint32_t TagInput(const uint8_t* data, size_t length, uint32_t fromAddress, uint16_t fromPort,
                  uint8_t out[6 + kDatagramSize]) {
    // The sender's address is not in the datagram itself, so both ends must supply the same
    // address and port or the tags differ. These 6 bytes are why the buffer is larger than a
    // datagram.
    StoreLE32(out, fromAddress);
    StoreLE16(out + 4, fromPort);
    std::memcpy(out + 6, data, length);
    return static_cast<uint32_t>(6 + length);
}

}  // namespace

uint64_t SipHash24(const TKey& key, const uint8_t* data, size_t size) {
    TSipState s{key.k0 ^ 0x736F6D6570736575ULL, key.k1 ^ 0x646F72616E646F6DULL, key.k0 ^ 0x6C7967656E657261ULL,
                key.k1 ^ 0x7465646279746573ULL};
    const size_t whole = size & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) s.Absorb(LoadLE64(data + i));
    // The last block holds the 0 to 7 leftover bytes, with the low byte of the size on top. For
    // size 10, bytes 8 and 9 fill the low 16 bits and the top byte is 10. It is absorbed even when
    // nothing is left over, so data that differ only in trailing zeros still give different
    // blocks.
    uint64_t last = static_cast<uint64_t>(size & 0xFF) << 56;
    for (size_t i = whole; i < size; ++i) last |= static_cast<uint64_t>(data[i]) << (8 * (i - whole));
    s.Absorb(last);
    s.v2 ^= 0xFF;
    s.Round(), s.Round(), s.Round(), s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Hashes the same text under two different keys, one for each half of the result. Every byte
// counts, so a stray space or line end in the text gives another key.
TKey KeyFromText(const char* text, size_t size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    return TKey{SipHash24(kTextKeyA, bytes, size), SipHash24(kTextKeyB, bytes, size)};
}

// `length` may be at most kHeaderSize + kFragmentSize, or the local input buffer would overflow. A
// full datagram grows from 420 to 452 with the words, 468 with the stamp and 476 with the tag.
uint32_t SealDatagram(uint8_t* buffer, uint32_t length, const uint32_t* words, const TKey& key, uint32_t fromAddress,
                      uint16_t fromPort, const TGameStamp& stamp) {
    for (uint32_t i = 0; i < kWordCount; ++i) StoreLE32(buffer + length + 4 * i, words ? words[i] : 0);
    length += kWordsSize;
    StoreLE64(buffer + length, stamp.sender);
    StoreLE64(buffer + length + 8, stamp.receiver);
    length += kStampSize;
    uint8_t input[6 + kDatagramSize];
    const uint32_t n = TagInput(buffer, length, fromAddress, fromPort, input);
    StoreLE64(buffer + length, SipHash24(key, input, n));
    return length + kTagSize;
}

TGameStamp ReadStamp(const uint8_t* data, size_t length) {
    if (!data || length < kTrailerSize) return {};
    // Counted from the end because the fragment's length varies; in a 476-byte datagram the stamp
    // starts at 452. The tag is not tested here, so the nonces prove nothing until TagMatches has
    // accepted the datagram.
    const uint8_t* at = data + length - kTagSize - kStampSize;
    return TGameStamp{LoadLE64(at), LoadLE64(at + 8)};
}

bool TagMatches(const uint8_t* data, size_t length, const TKey& key, uint32_t fromAddress, uint16_t fromPort) {
    // The upper limit keeps the copy within `input`, and the lower one keeps the subtraction of
    // kTagSize from wrapping.
    if (!data || length < kTagSize || length > kDatagramSize) return false;
    uint8_t input[6 + kDatagramSize];
    const uint32_t n = TagInput(data, length - kTagSize, fromAddress, fromPort, input);
    // Every bit of the tag is compared, whatever the first difference.
    return (SipHash24(key, input, n) ^ LoadLE64(data + length - kTagSize)) == 0;
}

// Returns the reason of the first test that fails and writes the outputs only after all have
// passed. `*fragment` points into `data`, so it lives no longer than that buffer. The payload
// checksum covers the whole tick and cannot be tested on one fragment here.
TRefusal DecodeDatagram(const uint8_t* data, size_t length, THeader* out, const uint8_t** fragment,
                        uint32_t* fragmentLength, uint32_t* words) {
    // At least 106 bytes are needed; this makes ReadHeader's reads valid and keeps `got` from
    // wrapping below zero.
    if (!data || length < kHeaderSize + kTrailerSize) return "short datagram";
    if (length > kDatagramSize) return "long datagram";
    const THeader h = ReadHeader(data);
    if (h.magic != kMagic) return "magic";
    if (h.flags == 0) return "no flags";
    if (h.check != CheckValue(h)) return "check value";
    if (h.fragCount == 0 || h.fragIndex >= h.fragCount) return "fragment index";
    if ((h.flags & FLAG_EMPTY) && h.payloadCrc != 0) return "empty tick with checksum";
    // Address and port must be both zero (no peer) or both set.
    if ((h.regardedAddr == 0) != (h.regardedPort == 0)) return "regarded peer";
    // The limits of a tick record: nothing of a datagram may land outside it.
    if (h.fragCount > kMaxFragments) return "fragment count";
    if (h.totalLength > kMaxPayload) return "total length";
    const uint32_t got = static_cast<uint32_t>(length - kHeaderSize - kTrailerSize);
    // FragmentCount gives 0 for an empty payload, yet such a datagram must say 1, hence the
    // separate case.
    if (h.totalLength == 0) {
        if (h.fragCount != 1 || got != 0) return "fragment without payload";
    } else {
        // A total of 1000 must come as 3 fragments of 370, 370 and 260 bytes; any other count or
        // length is refused.
        if (h.fragCount != FragmentCount(h.totalLength)) return "fragment count";
        if (got != FragmentLength(h.totalLength, h.fragIndex)) return "fragment length";
    }
    uint32_t w[kWordCount];
    uint32_t combined = 0;
    for (uint32_t i = 0; i < kWordCount; ++i) combined ^= w[i] = LoadLE32(data + kHeaderSize + got + 4 * i);
    // The words of a tick's data are the parts of its state hash.
    if ((h.flags & (FLAG_DATA | FLAG_EMPTY)) && combined != h.stateHash) return "hash words";
    if (out) *out = h;
    if (fragment) *fragment = data + kHeaderSize;
    if (fragmentLength) *fragmentLength = got;
    if (words) std::memcpy(words, w, sizeof w);
    return nullptr;
}

}  // namespace lockstep
