// Pack directories: checking at attach, then every search over whatever was accepted.
#include "engine/files/pack_index.h"

#include <cstdint>
#include <string>

// Walks an accepted index from its first entry, looking up each name, then searches again with
// prefixes of the last one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPackIndex idx;
    if (idx.BuildFromImage(data, size)) return 0;
    CPackIndex::Cursor at;
    uint32_t off, len;
    std::string last;
    if (idx.FindPrefix("", &at)) {
        do {
            idx.Lookup(at.name, &off, &len);
            last = at.name;
        } while (idx.Next(&at));
    }
    // A 7-character name gives cuts 0, 3 and 6; with no entries, cut 0 still runs once.
    for (size_t cut = 0; cut <= last.size(); cut += 3) {
        idx.FindPrefix(last.substr(0, cut), &at);
        idx.Lookup(last.substr(0, cut), &off, &len);
    }
    return 0;
}
