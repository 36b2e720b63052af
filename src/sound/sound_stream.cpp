/*
 * Turns an origin and offset into an absolute position; *out stays untouched on failure, and a
 * position beyond the size is accepted.
 */
#include "sound/sound_stream.h"

#include "engine/files/file.h"

#include <cstdint>

bool ResolveSoundSeek(int64_t offset, uint16_t origin, uint64_t current, uint64_t size, uint64_t* out) {
    uint64_t base;
    switch (origin) {
    case FILE_SEEK_BEGIN: base = 0; break;
    case FILE_SEEK_CURRENT: base = current; break;
    case FILE_SEEK_END: base = size; break;
    default: return false;
    }
    if (base > static_cast<uint64_t>(INT64_MAX)) return false;
    const int64_t from = static_cast<int64_t>(base);
    // Subtracts because from + offset could itself overflow. Negative offsets need no such test,
    // from being at least 0.
    if (offset > 0 && from > INT64_MAX - offset) return false;
    const int64_t pos = from + offset;
    if (pos < 0) return false;
    *out = static_cast<uint64_t>(pos);
    return true;
}
