// pack_test_util.h -- builds pack images in memory for the tests (the engine has no pack writer).
#pragma once

#include "engine/core/le.h"
#include "engine/files/pack_index.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

struct TestPackMember {
    std::string name;  // stored full name (already upper case with backslashes)
    std::string data;
};

// Sorted, prefix-compressed, members behind the directory. `headerCount` -1 writes the count.
inline std::vector<uint8_t> MakeTestPack(std::vector<TestPackMember> members, long headerCount = -1) {
    // Puts names with common beginnings next to each other, which the prefix lengths below depend
    // on. Equal names may end up in either order.
    std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.name < b.name; });
    size_t dirSize = 0;
    std::string prev;
    std::vector<size_t> shared;
    for (auto& m : members) {
        // The length shared with the previous name stops at 255 because it is stored in one byte.
        size_t p = 0;
        while (p < prev.size() && p < m.name.size() && p < 255 && prev[p] == m.name[p]) ++p;
        shared.push_back(p);
        // Two length bytes, the unshared part of the name and two 32-bit fields: "A\B" followed by
        // "A\C" takes 13 + 11 = 24 bytes.
        dirSize += 10 + m.name.size() - p;
        prev = m.name;
    }
    std::vector<uint8_t> img(kPackHeaderSize + dirSize);
    std::copy(kPackMagic, kPackMagic + kPackMagicSize, img.begin());
    StoreLE32(&img[32], static_cast<uint32_t>(headerCount < 0 ? members.size() : headerCount));
    StoreLE32(&img[36], static_cast<uint32_t>(dirSize));
    size_t pos = kPackHeaderSize;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        img[pos] = static_cast<uint8_t>(m.name.size());
        img[pos + 1] = static_cast<uint8_t>(shared[i]);
        std::copy(m.name.begin() + shared[i], m.name.end(), img.begin() + pos + 2);
        pos += 2 + m.name.size() - shared[i];
        // The image's current end is where this member's data will start, so the offset is stored
        // before the insert below. That insert may move the buffer, hence indexes and no kept
        // pointers.
        StoreLE32(&img[pos], static_cast<uint32_t>(img.size()));
        StoreLE32(&img[pos + 4], static_cast<uint32_t>(m.data.size()));
        pos += 8;
        img.insert(img.end(), m.data.begin(), m.data.end());
    }
    return img;
}
