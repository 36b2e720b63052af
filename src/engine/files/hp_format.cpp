/*
 * Translates between in-memory structures and the little-endian bytes of two container formats, a
 * block file marked "HPFS" and a pool file marked "POOL", and of folder records. It does no file
 * access and keeps no state: callers supply the bytes and store the results. The header,
 * descriptor and extent decoders fill a local value, check it and assign *out only on success. For
 * block files, a size becomes a block count, which decides the index depth and the number of index
 * blocks. For pool files the header is decoded first, since it holds the position and length of
 * the extent table.
 */
#include "engine/files/hp_format.h"

#include "engine/core/le.h"

#include <cstring>

namespace {

const uint8_t kBFHPMagic[4] = {'H', 'P', 'F', 'S'};
const uint8_t kPoolMagic[4] = {'P', 'O', 'O', 'L'};

} // namespace

bool IsValidBFHPBlockSize(uint32_t blockSize) {
    // The last test accepts powers of two only: 4096 & 4095 is 0, while 6144 & 6143 is 4096.
    return blockSize >= kBFHPMinBlockSize && blockSize <= kBFHPMaxBlockSize && (blockSize & (blockSize - 1)) == 0;
}

TBFHPHeader NewBFHPHeader(uint32_t blockSize, uint32_t maxBlocks) {
    TBFHPHeader h;
    h.blockSize = blockSize;
    // The blocks holding the header count as used from the start; DecodeBFHPHeader refuses a
    // smaller count.
    h.blocksInUse = BFHPHeaderBlocks(blockSize);
    h.maxBlocks = maxBlocks;
    return h;
}

// The field order and offsets must match DecodeBFHPHeader: four magic bytes, then seven 32-bit
// values, 32 bytes in all.
void EncodeBFHPHeader(const TBFHPHeader& h, uint8_t out[kBFHPHeaderSize]) {
    std::memcpy(out, kBFHPMagic, 4);
    StoreLE32(out + 4, h.blockSize);
    StoreLE32(out + 8, h.blocksInUse);
    StoreLE32(out + 12, h.maxBlocks);
    StoreLE32(out + 16, h.freeCount);
    StoreLE32(out + 20, h.freeHead);
    StoreLE32(out + 24, h.descHeaderSize);
    StoreLE32(out + 28, h.userValue);
}

ErrName DecodeBFHPHeader(const uint8_t* in, size_t n, TBFHPHeader* out) {
    if (!in || n < kBFHPHeaderSize || std::memcmp(in, kBFHPMagic, 4) != 0) return ERR_INVALIDFORMAT;
    TBFHPHeader h;
    h.blockSize = LoadLE32(in + 4);
    h.blocksInUse = LoadLE32(in + 8);
    h.maxBlocks = LoadLE32(in + 12);
    h.freeCount = LoadLE32(in + 16);
    h.freeHead = LoadLE32(in + 20);
    h.descHeaderSize = LoadLE32(in + 24);
    h.userValue = LoadLE32(in + 28);
    // The block size has to be checked before the sums below use it.
    if (!IsValidBFHPBlockSize(h.blockSize) || h.descHeaderSize != kBFHPDescHeaderSize) return ERR_INVALIDFORMAT;
    const uint32_t first = BFHPHeaderBlocks(h.blockSize);
    // This must come before the freeCount test, where blocksInUse - first would otherwise wrap
    // around.
    if (h.blocksInUse < first) return ERR_INVALIDFORMAT;
    // The product needs 64 bits: 1048576 blocks of 4096 bytes are 2^32, which would become 0 in 32
    // bits.
    if (static_cast<uint64_t>(h.blocksInUse) * h.blockSize > kBFHPMaxFileBytes) return ERR_INVALIDFORMAT;
    if (h.freeCount > h.blocksInUse - first) return ERR_INVALIDFORMAT;
    // With no free blocks freeHead has no meaning and is not checked.
    if (h.freeCount && (h.freeHead < first || h.freeHead >= h.blocksInUse)) return ERR_INVALIDFORMAT;
    *out = h;
    return nullptr;
}

uint64_t BFHPCapacityBlocks(uint32_t blockSize, uint32_t depth) {
    // One index block holds r four-byte entries. The descriptor's own block loses two of them to
    // its 8-byte head. For 4096-byte blocks r is 1024, so depth 0 covers 1022 blocks and depth 1
    // covers 1022 * 1024 = 1046528.
    const uint64_t r = blockSize / 4;
    uint64_t cap = r - 2;
    for (uint32_t i = 0; i < depth; ++i) {
        cap *= r;
        // Stopping at 2^32 keeps the 64-bit product from overflowing in deeper rounds.
        if (cap >= (1ull << 32)) return 1ull << 32;
    }
    return cap;
}

// Finds the smallest depth that fits: with 4096-byte blocks 1022 blocks need depth 0, and 1023 no
// longer fit it. An answer of kBFHPMaxDepth + 1 means that no depth is enough.
uint32_t BFHPDepthFor(uint64_t blocks, uint32_t blockSize) {
    for (uint32_t d = 0; d <= kBFHPMaxDepth; ++d)
        if (blocks <= BFHPCapacityBlocks(blockSize, d)) return d;
    return kBFHPMaxDepth + 1;
}

// The descriptor block is not counted, so depth 0 gives 0. With r = 1024, 3000 blocks at depth 2
// need 3 blocks at the lowest level and 1 above, 4 in total.
uint64_t BFHPIndexBlocks(uint64_t blocks, uint32_t blockSize, uint32_t depth) {
    const uint64_t r = blockSize / 4;
    uint64_t total = 0;
    uint64_t span = 1;
    // Level d index blocks each cover r data blocks, level d - 1 cover r^2, and so on.
    for (uint32_t level = depth; level >= 1; --level) {
        span *= r;
        total += (blocks + span - 1) / span;
    }
    return total;
}

ErrName DecodeBFHPDescriptor(const uint8_t* block, uint32_t blockSize, TBFHPDescriptor* out) {
    TBFHPDescriptor d;
    d.size = LoadLE32(block);
    d.depth = LoadLE16(block + 4);
    // The depth is checked first because it sets the number of rounds in BFHPCapacityBlocks.
    if (d.depth > kBFHPMaxDepth) return ERR_BADPARAMS;
    // A tree deeper than the size needs is accepted; one too shallow is not.
    if (BFHPBlocksFor(d.size, blockSize) > BFHPCapacityBlocks(blockSize, d.depth)) return ERR_INVALIDFORMAT;
    *out = d;
    return nullptr;
}

void EncodeBFHPDescriptor(const TBFHPDescriptor& d, uint8_t* block) {
    StoreLE32(block, d.size);
    StoreLE16(block + 4, d.depth);
    // Fills the 8-byte head; DecodeBFHPDescriptor does not read these two bytes.
    StoreLE16(block + 6, 0);
}

void EncodePoolHeader(const TPoolHeader& h, uint8_t out[kPoolHeaderSize]) {
    std::memcpy(out, kPoolMagic, 4);
    StoreLE32(out + 4, h.tablePos);
    StoreLE32(out + 8, h.tableCount);
    StoreLE32(out + 12, h.blockCount);
    StoreLE32(out + 16, h.cursor);
    StoreLE32(out + 20, h.frontier);
    StoreLE32(out + 24, h.defaultSize);
    StoreLE32(out + 28, h.unit);
    StoreLE32(out + 32, h.userValue);
}

ErrName DecodePoolHeader(const uint8_t* in, size_t n, uint64_t fileSize, TPoolHeader* out) {
    if (!in || n < kPoolHeaderSize || std::memcmp(in, kPoolMagic, 4) != 0) return ERR_NOTPOOLFILE;
    TPoolHeader h;
    h.tablePos = LoadLE32(in + 4);
    h.tableCount = LoadLE32(in + 8);
    h.blockCount = LoadLE32(in + 12);
    h.cursor = LoadLE32(in + 16);
    h.frontier = LoadLE32(in + 20);
    h.defaultSize = LoadLE32(in + 24);
    h.unit = LoadLE32(in + 28);
    h.userValue = LoadLE32(in + 32);
    if (h.unit == 0 || h.unit > kPoolMaxUnit) return ERR_INVALIDFORMAT;
    if (h.tableCount == 0 || h.tablePos < kPoolHeaderSize) return ERR_INVALIDFORMAT;
    // Each extent takes 8 bytes, and the whole table must lie within the file. The sum is done in
    // 64 bits because a tableCount of 2^29 would wrap to 0 in 32.
    if (static_cast<uint64_t>(h.tablePos) + static_cast<uint64_t>(h.tableCount) * 8 > fileSize) return ERR_INVALIDFORMAT;
    *out = h;
    return nullptr;
}

// `in` must hold count * 8 bytes. A valid list is sorted by position, has no overlaps and ends
// with its only open extent.
ErrName DecodePoolExtents(const uint8_t* in, uint32_t count, uint64_t fileSize, std::vector<TPoolExtent>* out) {
    if (count == 0) return ERR_INVALIDFORMAT;
    std::vector<TPoolExtent> ext(count);
    for (uint32_t i = 0; i < count; ++i) {
        ext[i].pos = LoadLE32(in + 8 * static_cast<size_t>(i));
        ext[i].len = LoadLE32(in + 8 * static_cast<size_t>(i) + 4);
    }
    if (!ext.back().IsOpen()) return ERR_UNKNOWN;
    uint64_t end = kPoolHeaderSize;  // nothing free may start before this
    for (uint32_t i = 0; i < count; ++i) {
        const TPoolExtent& e = ext[i];
        // Extents may touch but not overlap: after position 100 with length 50 the next may start
        // at 150, not at 149.
        if (e.pos < end) return ERR_INVALIDFORMAT;
        if (i + 1 < count) {
            if (e.IsOpen() || e.len == 0) return ERR_INVALIDFORMAT;
            end = static_cast<uint64_t>(e.pos) + e.len;
            if (end > fileSize) return ERR_INVALIDFORMAT;
        } else if (e.pos > fileSize) {
            // The open extent may start exactly at the end of the file, but not beyond it.
            return ERR_INVALIDFORMAT;
        }
    }
    *out = std::move(ext);
    return nullptr;
}

void EncodePoolExtents(const std::vector<TPoolExtent>& ext, uint8_t* out) {
    for (size_t i = 0; i < ext.size(); ++i) {
        StoreLE32(out + 8 * i, ext[i].pos);
        StoreLE32(out + 8 * i + 4, ext[i].len);
    }
}

ErrName ParseHPFolder(const uint8_t* data, size_t size, std::vector<THPFolderEntry>* out) {
    // Empty data is a valid folder without entries. After an error *out still holds the entries
    // read before the bad one.
    out->clear();
    size_t at = 0;
    while (at < size) {
        if (size - at < kHPEntryHeader) return ERR_INVALIDFORMAT;
        THPFolderEntry e;
        e.handle = LoadLE32(data + at);
        e.flags = LoadLE16(data + at + 4);
        const uint16_t n = LoadLE16(data + at + 6);
        // Subtracting from the bytes left, instead of adding to `at`, keeps the length check free
        // of overflow.
        if (e.handle == 0 || n == 0 || n > kHPMaxName || size - at - kHPEntryHeader < n) return ERR_INVALIDFORMAT;
        // The name points into `data` and is not copied, so the buffer must outlive the entries.
        e.name = std::string_view(reinterpret_cast<const char*>(data + at + kHPEntryHeader), n);
        e.offset = static_cast<uint32_t>(at);
        out->push_back(e);
        at += kHPEntryHeader + n;
    }
    return nullptr;
}

// Appends one record behind those already in *out. The handle must not be 0 and the name must have
// 1 to kHPMaxName bytes, or ParseHPFolder refuses the folder.
void EncodeHPFolderEntry(uint32_t handle, uint16_t flags, std::string_view name, std::vector<uint8_t>* out) {
    const size_t at = out->size();
    out->resize(at + kHPEntryHeader + name.size());
    // Taken after the resize, which may move the vector's storage.
    uint8_t* p = out->data() + at;
    StoreLE32(p, handle);
    StoreLE16(p + 4, flags);
    StoreLE16(p + 6, static_cast<uint16_t>(name.size()));
    std::memcpy(p + kHPEntryHeader, name.data(), name.size());
}
