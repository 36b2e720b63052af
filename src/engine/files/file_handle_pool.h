// file_handle_pool.h -- the pool file ("POOL"): a handle pool whose blocks live in one file.
//
// Layout in hp_format.h. A block is {u32 size, data} and occupies size + 4 bytes rounded up to
// the allocation unit; a handle is the block's position + 4. Free space is a sorted table of
// extents, the last one the open end of the file (length 0xFFFFFFFF). Allocation is first fit and
// grows the file at its open end; freeing merges with neighbouring extents; Commit rewrites the
// header, writes the table into the first free extent that holds it and cuts the file.
//
// A locked block is an in-memory copy; Read and Write of a locked block work on the copy, and the
// last Unlock writes it back (unless read-only). Compact moves blocks towards the start one small
// run per call, telling the client about each move through the relocation callback and undoing
// the moves when the client refuses one. With a handle-by-index callback it packs the blocks in
// index order (the order of the CHandleTablePool above it), keeping a cursor (indices already
// packed) and a frontier (the file position up to which they are packed).
//
// Handles and size words read from the file are checked before use: a block must start at a
// multiple of the allocation unit after the header, lie before the open extent and overlap no
// free extent. Read and Write never pass the end of a block. A locked block is neither resized,
// freed nor moved. The program only opens pool files (a mount of "Config.ini"); tools make them.
#pragma once

#include "engine/core/handle_pool.h"
#include "engine/files/file.h"
#include "engine/files/hp_format.h"

#include <memory>
#include <vector>

class CFileHandlePool : public CHandlePool {
    ZR_DECLARE_CLASS()
public:
    CFileHandlePool();
    // Commits, then destroys the file and every copy.
    ~CFileHandlePool() override;

    // Reads and checks the header and the free-extent table; the pool owns `file` from then on
    // (on failure it is destroyed). "NOTPOOLFILE" for another magic, the generic failure name
    // when the table does not end with the open extent, "INVALIDFORMAT" for other damage.
    ErrName Open(std::unique_ptr<CFile> file, RelocateFn relocate = nullptr, HandleByIndexFn byIndex = nullptr,
                 bool readOnly = false);

    uint32_t Alloc(uint32_t size) override;
    uint32_t Realloc(uint32_t handle, uint32_t size) override;
    void Free(uint32_t handle) override;
    void* Lock(uint32_t handle) override;
    // "NOTFOUND" when the handle is not locked.
    void Unlock(uint32_t handle, bool dirty) override;
    void* GetLockedAddress(uint32_t handle) override;
    uint32_t HandleFromAddress(const void* address) override;
    uint32_t Size(uint32_t handle) override;
    // "OUTOFRANGE" when the offset is past the size; a length reaching past the end moves up to
    // the end and answers "OUTOFRANGE"; kPoolToEnd means to the end.
    ErrName Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t length) override;
    ErrName Write(uint32_t handle, const void* data, uint32_t offset, uint32_t length) override;
    ErrName Compact() override;
    ErrName Commit() override;
    void SetUserValue(uint32_t value) override;
    uint32_t GetUserValue() override { return m_Header.userValue; }

    const TPoolHeader& GetHeader() const { return m_Header; }
    const std::vector<TPoolExtent>& GetExtents() const { return m_Extents; }
    bool IsDirty() const { return m_Dirty; }

    // Writes an empty pool file (header and a table holding only the open extent at 36) into
    // `file`; for tools and tests, since the program itself never creates one.
    static ErrName WriteEmpty(CFile* file, uint32_t unit, uint32_t defaultSize);

private:
    struct TLock {
        uint32_t handle = 0;
        uint32_t size = 0;
        uint32_t count = 0;
        std::unique_ptr<uint8_t[]> copy;
    };
    struct TBlock {
        uint32_t pos;   // of the size word
        uint32_t bytes; // rounded
    };

    uint64_t Rounded(uint64_t size) const { return PoolRounded(size, m_Header.unit); }
    ErrName ReadRaw(uint64_t pos, void* buffer, uint32_t count);
    ErrName WriteRaw(uint64_t pos, const void* data, uint32_t count);
    ErrName CopyBytes(uint64_t dest, uint64_t src, uint64_t count);
    TLock* FindLock(uint32_t handle);
    // Checks a handle against the table and reads its size word.
    ErrName CheckHandle(uint32_t handle, uint32_t* size);
    // The block at `pos` (its size word), checked like a handle.
    ErrName BlockAt(uint64_t pos, TBlock* out);
    size_t FirstFit(uint64_t bytes) const;
    ErrName AddFree(uint32_t pos, uint32_t len);
    // Takes `bytes` from the front of extent `index`.
    void TakeFront(size_t index, uint32_t bytes);
    ErrName Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset, uint32_t length);

    bool AnyLocked() const { return !m_Locks.empty(); }
    // Blocks lying back to back from `start`, before `stop`: at most 64 and 1024 bytes, at least one.
    ErrName CollectRun(uint64_t start, uint64_t stop, std::vector<TBlock>* run);
    // Moves a run of adjacent blocks into the front of free extent `dest`.
    ErrName MoveRun(const std::vector<TBlock>& run, size_t dest);
    ErrName CompactPlain();
    ErrName CompactIndexed();
    uint32_t HandleOfIndex(uint32_t index) const { return m_HandleByIndex(index, m_CallbackData); }

    std::unique_ptr<CFile> m_File;
    bool m_ReadOnly = false;
    bool m_Dirty = false;
    TPoolHeader m_Header;
    std::vector<TPoolExtent> m_Extents;
    std::vector<TLock> m_Locks;
};
