// bfhp.h -- the block file ("HPFS"): a handle pool stored in a file of equal blocks.
//
// Saved games, adventures and empty-scenario packs are ".bfhp" block files with a folder tree
// (CHPFS) on top. The layout is described in hp_format.h. A handle is the number of its
// descriptor block; the descriptor lists the handle's data blocks directly (depth 0) or through
// up to five levels of index blocks. Growing appends blocks one at a time like a counter whose
// digits are the tree levels; shrinking releases blocks from the end (and index blocks that fall
// empty); the depth only drops, to 0, when a handle becomes empty.
//
// Only seven blocks are held in memory: slot 0 the current free-list head, slot 1 the current
// descriptor, slots 2 to 6 the current index block of levels 1 to 5. Loading another block into
// a slot writes the old one back first when it changed. Data blocks are never cached: runs of
// consecutive block numbers move in one positioned transfer. Blocks that were taken but never
// written read as zeros.
//
// The header and the slots reach the file only at Commit (explicitly, when another file is
// attached, and at destruction). Everything read from the file is checked before use: block
// numbers must lie between the header blocks and the blocks in use, descriptors must fit their
// depth, and a damaged file answers "INVALIDFORMAT" (or "BADPARAMS" for a bad handle).
#pragma once

#include "engine/core/handle_pool.h"
#include "engine/files/file.h"
#include "engine/files/hp_format.h"

#include <memory>
#include <vector>

class CBFHP : public CCachedHandlePool {
    ZR_DECLARE_CLASS()
public:
    CBFHP();
    // Commits, then destroys the file.
    ~CBFHP() override;

    // Empties `file` and starts a new block file in it (nothing is written before the first
    // commit). "BADPARAMS" without a file or for a block size that is not a power of two from
    // 16 to 1 MB.
    ErrName Create(std::unique_ptr<CFile> file, uint32_t blockSize, uint32_t maxBlocks = kBFHPNoLimit);
    // Attaches an existing block file; a previous one is committed and closed first. On failure
    // nothing stays attached and `file` is destroyed.
    ErrName Open(std::unique_ptr<CFile> file);
    // FileOpen with mode 207 (create or empty, share both), then Create.
    ErrName CreateFile(const char* name, uint32_t blockSize, uint32_t maxBlocks = kBFHPNoLimit);
    // FileOpen with mode 195 (read and write, share both), then Open.
    ErrName OpenFile(const char* name);

    // A new handle of `size` bytes (content not cleared), or 0 when the blocks cannot be had.
    uint32_t Alloc(uint32_t size) override;
    // Answers the same handle, or 0 without change when the blocks needed exceed the free
    // blocks plus the never-used blocks below the maximum.
    uint32_t Realloc(uint32_t handle, uint32_t size) override;
    void Free(uint32_t handle) override;
    uint32_t Size(uint32_t handle) override;
    // "BADPARAMS" when the offset is at or past the size; the count is cut at the size
    // (kPoolToEnd: to the end); neither grows the handle.
    ErrName Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t count) override;
    ErrName Write(uint32_t handle, const void* data, uint32_t offset, uint32_t count) override;
    // Writes the header and the changed slots, then flushes the file; the generic failure name
    // without a file.
    ErrName Commit() override;
    void SetUserValue(uint32_t value) override;
    uint32_t GetUserValue() override { return m_Header.userValue; }

    bool IsAttached() const { return m_File != nullptr; }
    const TBFHPHeader& GetHeader() const { return m_Header; }
    // The depth of a handle's tree (for tests and tools); 0 for a bad handle.
    uint32_t GetDepth(uint32_t handle);
    // Block numbers of a handle's data blocks, or an error (for tests and tools).
    ErrName GetDataBlocks(uint32_t handle, std::vector<uint32_t>* out);
    // The block numbers listed by the index block at `level` (1..depth) that holds data block
    // `k` of the handle, all r entries (for tests and tools).
    ErrName GetIndexEntries(uint32_t handle, uint32_t level, uint32_t k, std::vector<uint32_t>* out);

private:
    static constexpr int kSlots = 7;
    static constexpr int kFreeSlot = 0;
    static constexpr int kDescSlot = 1;
    struct TSlot {
        uint32_t block = 0;  // 0: empty (block 0 is the header, never cached)
        bool dirty = false;
        std::vector<uint8_t> bytes;
    };

    void Detach();
    uint32_t R() const { return m_Header.blockSize / 4; }
    uint32_t FirstBlock() const { return BFHPHeaderBlocks(m_Header.blockSize); }
    bool ValidBlock(uint32_t b) const { return b >= FirstBlock() && b < m_Header.blocksInUse; }
    uint64_t BlockPos(uint32_t b) const { return static_cast<uint64_t>(b) * m_Header.blockSize; }

    ErrName ReadRaw(uint64_t pos, void* buffer, uint32_t count);
    ErrName WriteRaw(uint64_t pos, const void* data, uint32_t count);
    ErrName FlushSlot(int slot);
    uint8_t* LoadSlot(int slot, uint32_t block, ErrName* err);
    uint8_t* FreshSlot(int slot, uint32_t block, ErrName* err);
    void Forget(uint32_t block);

    // Blocks that can still be taken: the free list plus the never-used blocks below the
    // maximum and below 4 GB of file.
    uint64_t Available() const;
    uint32_t TakeBlock(ErrName* err);
    ErrName ReleaseBlock(uint32_t block);

    uint8_t* LoadDescriptor(uint32_t handle, TBFHPDescriptor* d, ErrName* err);
    void Digits(uint64_t k, uint32_t depth, uint32_t* digits) const;
    // The data block number of block k of the descriptor in the descriptor slot.
    ErrName FindDataBlock(uint8_t* desc, uint32_t depth, uint64_t k, uint32_t* out);
    ErrName AppendBlock(uint8_t* desc, TBFHPDescriptor* d, uint64_t k);
    ErrName RemoveLastBlock(uint8_t* desc, const TBFHPDescriptor& d, uint64_t k);
    ErrName Resize(uint32_t handle, uint32_t size);
    ErrName Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset, uint32_t count);

    std::unique_ptr<CFile> m_File;
    TBFHPHeader m_Header;
    bool m_HeaderDirty = false;
    TSlot m_Slots[kSlots];
};
