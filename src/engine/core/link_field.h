// link_field.h -- reading and writing the link fields that intrusive containers keep inside
// their callers' records.
//
// A link field is one pointer (8 bytes here) at a fixed offset inside the record. The
// containers reach it by offset, so they go through memcpy: the record's own type is unknown
// to them and the field need not be aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void* LoadLink(const void* item, size_t offset) {
    void* link;
    std::memcpy(&link, static_cast<const unsigned char*>(item) + offset, sizeof link);
    return link;
}

inline void StoreLink(void* item, size_t offset, void* link) {
    std::memcpy(static_cast<unsigned char*>(item) + offset, &link, sizeof link);
}

// An offset held in a link slot turned into an address: base + offset; null stays null.
// Unsigned arithmetic, so a negative distance (moving an image to a lower address) wraps.
inline void* RebaseLink(void* link, uintptr_t base) {
    return link ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(link) + base) : nullptr;
}
