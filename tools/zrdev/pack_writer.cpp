/*
 * Builds a pack in two stages. It first lists, sorts and checks the members and lays out the whole
 * directory in memory; then it writes header, directory and file contents in that order. The
 * contents must follow the sorted member order, since the directory's offsets are added up in it.
 */
#include "pack_writer.h"

#include "engine/core/le.h"
#include "engine/files/pack_index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

std::string WritePackFromFolder(const std::string& folder, const std::string& out) {
    struct Member {
        std::string key;
        fs::path path;
        uint64_t size;
        std::string rel;  // the name in the folder, for messages
    };
    std::vector<Member> members;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "not a folder: " + folder;
    // A listing error ends the loop just as the last entry does, so `ec` is checked after it.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), folder).generic_string(), key;
        if (!MakePackKey(rel.c_str(), &key) || key.empty()) return "name longer than 255 characters: " + rel;
        members.push_back({key, it->path(), it->file_size(), rel});
    }
    if (ec) return "cannot list " + folder + ": " + ec.message();
    // Sorting puts equal keys side by side, so the check below need only compare neighbours, and
    // it lets neighbours share long prefixes.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    // Member names ignore case and read "\" as a folder separator, so "A.txt" and "a.txt", or a
    // file named "a\b.txt" and "b.txt" in folder "a", would be one member.
    for (size_t i = 1; i < members.size(); ++i)
        if (members[i].key == members[i - 1].key)
            return "\"" + members[i - 1].rel + "\" and \"" + members[i].rel + "\" would both be the member " +
                   members[i].key + " (member names ignore case, and \"\\\" separates folders)";

    std::vector<uint8_t> dir;
    uint64_t dirSize = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        size_t p = 0;
        if (i > 0) {
            const std::string& prev = members[i - 1].key;
            while (p < prev.size() && p < members[i].key.size() && prev[p] == members[i].key[p]) ++p;
        }
        // A record is a length byte, a prefix byte, the unshared tail and two 32-bit words.
        // "A.TXT" then "AB.TXT" take 10+5-0 and 10+6-1, 30 bytes in all. The total is needed
        // before any offset can be known, so both loops must count the prefix alike.
        dirSize += 10 + members[i].key.size() - p;
    }
    uint64_t offset = kPackHeaderSize + dirSize;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& key = members[i].key;
        size_t p = 0;
        if (i > 0) {
            const std::string& prev = members[i - 1].key;
            while (p < prev.size() && p < key.size() && prev[p] == key[p]) ++p;
        }
        // This is the full key length, not the tail's; it fits a byte because longer names were
        // refused above.
        dir.push_back(static_cast<uint8_t>(key.size()));
        dir.push_back(static_cast<uint8_t>(p));
        dir.insert(dir.end(), key.begin() + static_cast<long>(p), key.end());
        uint8_t words[8];
        // Checked before `out` is opened, so a pack that is too large leaves an existing file
        // untouched.
        if (offset + members[i].size > 0xFFFFFFFFull) return "the pack would pass 4 GB";
        StoreLE32(words, static_cast<uint32_t>(offset));
        StoreLE32(words + 4, static_cast<uint32_t>(members[i].size));
        dir.insert(dir.end(), words, words + 8);
        offset += members[i].size;
    }

    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    if (!o) return "cannot create " + out;
    uint8_t header[kPackHeaderSize] = {};
    std::copy(kPackMagic, kPackMagic + kPackMagicSize, header);
    StoreLE32(header + 32, static_cast<uint32_t>(members.size()));
    StoreLE32(header + 36, static_cast<uint32_t>(dir.size()));
    o.write(reinterpret_cast<const char*>(header), sizeof header);
    o.write(reinterpret_cast<const char*>(dir.data()), static_cast<std::streamsize>(dir.size()));
    for (const Member& m : members) {
        std::ifstream in(m.path, std::ios::binary);
        if (!in) return "cannot read " + m.path.string();
        // Inserting an empty stream buffer sets the failbit, so one empty file would make the
        // final check report a failed write.
        if (m.size) o << in.rdbuf();
    }
    // Closing flushes what is still buffered, so the check after it also catches a late write
    // error.
    o.close();
    if (!o) return "write failed: " + out;
    return {};
}
