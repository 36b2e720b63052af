// sha256.h -- SHA-256, for the digest of the game data that host and guests compare.
#pragma once

#include <cstddef>
#include <cstdint>

class CSha256 {
public:
    static constexpr size_t kSize = 32;
    CSha256();
    void Update(const void* data, size_t size);
    // The digest; the object must not be updated afterwards.
    void Final(uint8_t out[kSize]);

private:
    void Block(const uint8_t* p);
    uint32_t m_State[8];
    uint64_t m_Length = 0;
    uint8_t m_Buffer[64];
    size_t m_Used = 0;
};

void Sha256(const void* data, size_t size, uint8_t out[CSha256::kSize]);
