// crc32.h -- the common CRC-32 (reflected polynomial 0xEDB88320, start and final value all ones),
// the check word of files that must notice damage. Crc32 of "123456789" is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

// `crc` continues an earlier call's answer over further bytes; 0 starts afresh.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
