// os_random.h -- random bytes from the operating system, for ids that must differ between
// computers and runs (never for game state, which uses the engine's own generators).
#pragma once

#include <cstddef>

// Fills `buffer` with `size` random bytes; false when the system cannot give them.
bool PlatformRandomBytes(void* buffer, size_t size);
