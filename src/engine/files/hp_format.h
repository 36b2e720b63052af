// hp_format.h -- the stored layouts of the handle-pool stores and of handle-pool folders.
//
// Three formats live here, each as plain encode/decode over byte buffers so that the stores
// (CBFHP, CFileHandlePool, CHPFS) and the tools share one reading of them:
//
// Block file ("HPFS"): an array of equal blocks; block n starts at n x block size. The header
// (32 bytes, little-endian) sits at the start of block 0:
//     0 magic "HPFS"   4 block size   8 blocks in use (next never-used block)   12 maximum blocks
//     (0xFFFFFFFF: no limit)   16 free blocks held by the free list   20 first free-list block
//     24 descriptor header size (8)   28 user value
// A handle is the number of its descriptor block: {u32 size, u16 depth, u16 0, then r - 2 block
// numbers}, r = block size / 4. At depth 0 the slots list the data blocks; at depth d the data
// block k is reached through d index blocks of r numbers each, k written in base r with d + 1
// digits (the most significant digit picks the descriptor slot).
// The free list is a chain of blocks: word 0 links to the next free-list block, words 1 .. r - 1
// name free blocks. With F free blocks the head holds (F - 1) mod r entries and counts itself.
//
// Pool file ("POOL"): a 36-byte header (magic, extent table position, extent count, handle
// count, compaction cursor, compaction frontier, default size, allocation unit, user value),
// blocks of {u32 size, data} rounded up to the allocation unit (a handle is the data's position),
// and a table of free extents {u32 position, u32 length} sorted by position whose last entry has
// length 0xFFFFFFFF and stands for the open end of the file.
//
// Folder data of a handle-pool file system: entries back to back, each {u32 handle, u16 flags
// (1 folder, 2 root), u16 name length n, n name bytes}.
//
// Everything read from a file is checked here before any store uses it: a damaged file answers
// "INVALIDFORMAT" (or the pool file's own names), never an out-of-range access. Offsets are
// computed in 64 bits.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// ---- block file -------------------------------------------------------------------------------

constexpr uint32_t kBFHPHeaderSize = 32;
constexpr uint32_t kBFHPDescHeaderSize = 8;
constexpr uint32_t kBFHPMaxDepth = 5;
constexpr uint32_t kBFHPNoLimit = 0xFFFFFFFF;
// Block sizes this code accepts: powers of two in this range. The program creates 4096; the
// smallest leaves a descriptor two slots and keeps the tree arithmetic away from zero.
constexpr uint32_t kBFHPMinBlockSize = 16;
constexpr uint32_t kBFHPMaxBlockSize = 1u << 20;
// File positions are 32-bit: a block file never grows past 4 GB.
constexpr uint64_t kBFHPMaxFileBytes = 1ull << 32;

struct TBFHPHeader {
    uint32_t blockSize = 0;
    uint32_t blocksInUse = 0;
    uint32_t maxBlocks = kBFHPNoLimit;
    uint32_t freeCount = 0;
    uint32_t freeHead = 0;
    uint32_t descHeaderSize = kBFHPDescHeaderSize;
    uint32_t userValue = 0;
};

bool IsValidBFHPBlockSize(uint32_t blockSize);
// Blocks that the header occupies: 31 / block size + 1.
inline uint32_t BFHPHeaderBlocks(uint32_t blockSize) { return 31 / blockSize + 1; }
// A fresh header for a new, empty block file (the block size must be valid).
TBFHPHeader NewBFHPHeader(uint32_t blockSize, uint32_t maxBlocks);
void EncodeBFHPHeader(const TBFHPHeader& h, uint8_t out[kBFHPHeaderSize]);
// Reads and checks a header: "INVALIDFORMAT" for a wrong magic or any field out of range
// (block size, descriptor header size, blocks in use below the header blocks or past 4 GB of
// file, free count above the used blocks, free head outside them).
ErrName DecodeBFHPHeader(const uint8_t* in, size_t n, TBFHPHeader* out);

// Data blocks a handle of depth d can hold: (r - 2) x r^d, saturated at 2^32 (sizes are u32).
uint64_t BFHPCapacityBlocks(uint32_t blockSize, uint32_t depth);
// Data blocks for `size` bytes.
inline uint64_t BFHPBlocksFor(uint64_t size, uint32_t blockSize) { return (size + blockSize - 1) / blockSize; }
// The smallest depth whose capacity holds `blocks`, or kBFHPMaxDepth + 1 when none does.
uint32_t BFHPDepthFor(uint64_t blocks, uint32_t blockSize);
// Index blocks a tree of depth d needs for `blocks` data blocks.
uint64_t BFHPIndexBlocks(uint64_t blocks, uint32_t blockSize, uint32_t depth);

struct TBFHPDescriptor {
    uint32_t size = 0;
    uint16_t depth = 0;
};
// The descriptor's own fields from a whole descriptor block: "BADPARAMS" when the depth is above
// 5, "INVALIDFORMAT" when the size does not fit the depth's capacity.
ErrName DecodeBFHPDescriptor(const uint8_t* block, uint32_t blockSize, TBFHPDescriptor* out);
void EncodeBFHPDescriptor(const TBFHPDescriptor& d, uint8_t* block);

// ---- pool file --------------------------------------------------------------------------------

constexpr uint32_t kPoolHeaderSize = 36;
constexpr uint32_t kPoolOpenLength = 0xFFFFFFFF;
constexpr uint32_t kPoolCursorUnknown = 0xFFFFFFFF;
constexpr uint32_t kPoolMaxUnit = 1u << 20;

struct TPoolHeader {
    uint32_t tablePos = 0;
    uint32_t tableCount = 0;
    uint32_t blockCount = 0;
    uint32_t cursor = 0;
    uint32_t frontier = kPoolHeaderSize;
    uint32_t defaultSize = 0;
    uint32_t unit = 16;
    uint32_t userValue = 0;
};

struct TPoolExtent {
    uint32_t pos = 0;
    uint32_t len = 0;
    bool IsOpen() const { return len == kPoolOpenLength; }
};

void EncodePoolHeader(const TPoolHeader& h, uint8_t out[kPoolHeaderSize]);
// "NOTPOOLFILE" for a wrong magic; "INVALIDFORMAT" for an allocation unit outside 1 .. 1 MB,
// an empty table or a table that does not lie inside the file.
ErrName DecodePoolHeader(const uint8_t* in, size_t n, uint64_t fileSize, TPoolHeader* out);
// Reads `count` extents. A table whose last extent is not the open one answers the generic
// failure name; extents out of order, overlapping, empty, before the header or past the end
// of the file answer "INVALIDFORMAT".
ErrName DecodePoolExtents(const uint8_t* in, uint32_t count, uint64_t fileSize,
                          std::vector<TPoolExtent>* out);
void EncodePoolExtents(const std::vector<TPoolExtent>& ext, uint8_t* out);
// The bytes a block of `size` occupies: unit x ((size + unit + 3) / unit), in 64 bits.
inline uint64_t PoolRounded(uint64_t size, uint32_t unit) { return unit * ((size + unit + 3) / unit); }

// ---- handle-pool folders ----------------------------------------------------------------------

constexpr uint16_t kHPEntryFolder = 1;
constexpr uint16_t kHPEntryRoot = 2;
constexpr uint32_t kHPEntryHeader = 8;
constexpr uint32_t kHPMaxName = 255;

struct THPFolderEntry {
    uint32_t handle = 0;
    uint16_t flags = 0;
    std::string_view name;  // points into the folder data it was parsed from
    uint32_t offset = 0;    // of the entry inside the folder data
    uint32_t Bytes() const { return kHPEntryHeader + static_cast<uint32_t>(name.size()); }
};

// Splits folder data into its entries. "INVALIDFORMAT" when an entry runs past the data, a name
// is longer than 255 bytes or empty, or a handle is 0.
ErrName ParseHPFolder(const uint8_t* data, size_t size, std::vector<THPFolderEntry>* out);
// Appends one encoded entry to `out`.
void EncodeHPFolderEntry(uint32_t handle, uint16_t flags, std::string_view name, std::vector<uint8_t>* out);
