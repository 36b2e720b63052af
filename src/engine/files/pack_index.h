// pack_index.h -- the directory of a pack file, checked once and searched in place.
//
// Pack layout (little-endian): a 40-byte header -- the magic text "JQBSYS PackFile", a line
// feed, 0x1A and NUL (18 bytes), 14 reserved bytes, u32 entry count (0: count them), u32
// directory size -- then the directory, then the member data anywhere behind it.
//
// Directory entry: u8 L (full name length), u8 P (bytes shared with the previous full name),
// the L - P remaining name bytes, u32 member offset, u32 member size. Full names are upper
// case with backslashes and sorted by byte value; an entry with L = 0 ends the directory.
//
// Everything in the directory comes from outside, so Build() checks all of it before any
// search runs: P <= L, P <= the previous length, every entry inside the directory, names
// strictly ascending and free of NUL, every member inside the pack, the header's count not
// above what the directory holds. The searches then trust the bytes.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kPackHeaderSize = 40;
constexpr size_t kPackMagicSize = 18;
extern const char kPackMagic[kPackMagicSize];

// Checks the magic and reads the count and directory size of a 40-byte header; the generic
// failure name for a wrong magic.
ErrName ParsePackHeader(const uint8_t* header, uint32_t* count, uint32_t* dirSize);

// The search key of a member or folder name: ASCII letters upper-cased, "/" turned into "\".
// False for a name longer than 255 characters, which no pack can hold.
bool MakePackKey(const char* name, std::string* key);

class CPackIndex {
public:
    // One position in the directory, with the entry's full name rebuilt.
    struct Cursor {
        uint32_t ordinal = 0;
        size_t pos = 0;  // byte position of the entry in the directory
        std::string name;
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    // Takes the directory bytes and checks them; `headerCount` 0 means count the entries.
    // `packSize` bounds the members. "INVALIDFORMAT" for any bad field; the index is empty then.
    ErrName Build(std::vector<uint8_t> dir, uint32_t headerCount, uint64_t packSize);
    // Reads a whole pack image held in memory (header and directory): the fuzz target's way in.
    ErrName BuildFromImage(const uint8_t* data, size_t size);

    uint32_t Count() const { return m_count; }
    size_t SparseCount() const { return m_sparse.size(); }

    // Exact lookup of a key.
    bool Lookup(const std::string& key, uint32_t* offset, uint32_t* size) const;
    // The first entry, in directory order, whose full name begins with `key` ("" gives entry 0).
    bool FindPrefix(const std::string& key, Cursor* at) const;
    // Moves to the entry after the cursor; false at the end.
    bool Next(Cursor* at) const;

private:
    struct SparseRecord {
        uint32_t ordinal;
        size_t pos;
        std::string name;
    };
    void Clear();
    // The cursor at the last sparse record not greater than `key`, or at entry 0.
    bool StartFor(const std::string& key, Cursor* at) const;
    void ReadEntry(Cursor* at) const;  // fills name, offset, size of the entry at at->pos

    std::vector<uint8_t> m_dir;
    uint32_t m_count = 0;
    std::vector<SparseRecord> m_sparse;
};
