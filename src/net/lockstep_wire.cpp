#include "net/lockstep_wire.h"

#include "engine/core/le.h"

#include <array>

namespace lockstep {

uint32_t CheckValue(const THeader& h) {
    return h.magic ^ h.totalLength ^ h.suggestedLength ^ h.tick ^ h.fragIndex ^ h.fragCount ^ h.flags ^
           h.regardedAddr ^ h.reserved ^ h.stateHash ^ h.payloadCrc ^ (static_cast<uint32_t>(h.regardedPort) << 4);
}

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
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

const std::array<uint32_t, 256> kLockstepCrcTable = MakeCrcTable();

}  // namespace

uint32_t PayloadCrc(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kLockstepCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

TRefusal DecodeDatagram(const uint8_t* data, size_t length, THeader* out, const uint8_t** fragment,
                        uint32_t* fragmentLength) {
    if (!data || length < kHeaderSize) return "short datagram";
    if (length > kDatagramSize) return "long datagram";
    const THeader h = ReadHeader(data);
    if (h.magic != kMagic) return "magic";
    if (h.flags == 0) return "no flags";
    if (h.check != CheckValue(h)) return "check value";
    if (h.fragCount == 0 || h.fragIndex >= h.fragCount) return "fragment index";
    if ((h.flags & FLAG_EMPTY) && h.payloadCrc != 0) return "empty tick with checksum";
    if ((h.regardedAddr == 0) != (h.regardedPort == 0)) return "regarded peer";
    // The limits of a tick record: nothing of a datagram may land outside it.
    if (h.fragCount > kMaxFragments) return "fragment count";
    if (h.totalLength > kMaxPayload) return "total length";
    const uint32_t got = static_cast<uint32_t>(length - kHeaderSize);
    if (h.totalLength == 0) {
        if (h.fragCount != 1 || got != 0) return "fragment without payload";
    } else {
        if (h.fragCount != FragmentCount(h.totalLength)) return "fragment count";
        if (got != FragmentLength(h.totalLength, h.fragIndex)) return "fragment length";
    }
    if (out) *out = h;
    if (fragment) *fragment = data + kHeaderSize;
    if (fragmentLength) *fragmentLength = got;
    return nullptr;
}

}  // namespace lockstep
