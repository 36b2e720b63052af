// sock_addr.h -- the IPv4 socket address of a computer as commands carry it: exactly 16 bytes,
// address family 2 in the first two bytes (little-endian), then port and address in network
// byte order, then 8 bytes of padding. Written and read byte by byte, never as a platform
// structure.
#pragma once

#include <cstdint>
#include <cstring>

struct TZRSockAddr {
    uint8_t bytes[16] = {};
    bool IsIPv4() const { return bytes[0] == 2 && bytes[1] == 0; }
    // Family, port and address; the padding does not count.
    bool SameHost(const TZRSockAddr& o) const { return std::memcmp(bytes, o.bytes, 8) == 0; }
    static TZRSockAddr FromIPv4(uint32_t hostOrderAddress, uint16_t port) {
        TZRSockAddr a;
        a.bytes[0] = 2;
        a.bytes[2] = static_cast<uint8_t>(port >> 8);
        a.bytes[3] = static_cast<uint8_t>(port);
        for (int i = 0; i < 4; ++i) a.bytes[4 + i] = static_cast<uint8_t>(hostOrderAddress >> (24 - 8 * i));
        return a;
    }
};
