// memory.h -- the global memory manager and the pointer pools.
//
// `CPtrPool` is the allocator interface that pools and containers sit on. Every pool keeps the
// error name of its last operation (null after success) and answers null or 0 on failure.
//
// `CMemManager` is the one process-wide heap, reached through `GetMemoryManager`. Its shared
// state is touched only inside the memory lock (`GetMemoryLock`), which the movable-block table
// shares; the lock is recursive because the table calls the manager while holding it. Both the
// manager and the lock are built on first use and never destroyed, so code running in static
// constructors or destructors may still allocate and free.
//
// `CSizedPtrPool` and `FSPtrPool` take no lock: each instance belongs to one thread.
#pragma once

#include "engine/core/crit_sect.h"
#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstddef>
#include <cstdint>

// Moves one block during compaction: copies the contents of `oldBlock` to `newBlock` and
// redirects every reference to it. Answers 0 on success; anything else stops the compaction
// step and leaves the old block in use.
using PtrPoolMoveFunc = int (*)(void* oldBlock, void* newBlock, void* user);

class CPtrPool : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CPtrPool() = default;
    CPtrPool(const CPtrPool&) = delete;
    CPtrPool& operator=(const CPtrPool&) = delete;
    ~CPtrPool() override = default;

    // A new block of at least `size` bytes, or null.
    virtual void* Alloc(size_t size) = 0;
    // The block resized (it may move; its contents are kept up to the smaller size), or null
    // with the old block still valid.
    virtual void* Realloc(void* block, size_t size) = 0;
    // Gives the block back; answers the bytes it held (0 when the pool does not know).
    virtual size_t Free(void* block) = 0;
    // The usable size of the block; 0 when the pool does not know.
    virtual size_t Size(void* block);
    virtual ErrName GetLastError() const { return m_LastError; }
    // One bounded step of compaction. The default answers the not-implemented name.
    virtual ErrName CompactStep(PtrPoolMoveFunc move, void* user);

protected:
    ErrName m_LastError = nullptr;
};

// The process-wide heap. `Realloc` of null allocates; `Free` of null does nothing; `Size`
// answers the size last asked for, kept in a header in front of the block, so it does not
// depend on how the C library rounds. A zero size is a valid block of no usable bytes.
// It never sets the last error (many threads share it): failure is a null result.
//
// Small blocks (up to kSmallBytes) come from free lists, one per 16-byte size class, carved
// from slabs of the C library heap; a freed small block goes back to a list and its slab is
// never returned. The header's second word tells a small block's class from a heap block.
// Each thread keeps its own short lists in front of the shared ones, so that most calls take no
// lock: a thread fetches and gives back blocks in batches, under the memory lock, when its list
// of a class runs dry or grows past a bound, and all of them when it ends. Large blocks go
// straight to the C library, which has locks of its own.
// Address-sanitizer builds take every block from the C library so that its checks see each one.
class CMemManager : public CPtrPool {
public:
    void* Alloc(size_t size) override;
    void* Realloc(void* block, size_t size) override;
    size_t Free(void* block) override;
    size_t Size(void* block) override;

    static constexpr size_t kSmallBytes = 128;

private:
    static constexpr size_t kClassBytes = 16;
    static constexpr size_t kClasses = kSmallBytes / kClassBytes + 1;
    static constexpr size_t kSlabBytes = 64 * 1024;
    // A thread's list of a class takes this many blocks at a time from the shared one, and
    // gives that many back when it holds more than kCacheMax.
    static constexpr uint32_t kCacheBatch = 128;
    static constexpr uint32_t kCacheMax = 512;

    struct TThreadCache {
        void* head[kClasses] = {};
        uint32_t count[kClasses] = {};
        bool gone = false;  // the thread is ending: blocks go straight to the shared lists
        ~TThreadCache();
    };
    static thread_local TThreadCache s_Cache;

    char* AllocRaw(size_t size);
    void FreeRaw(char* raw);
    // Under the memory lock: a batch for the thread's empty list (answers one block of it, or
    // null), a batch back from an over-full one, everything back.
    char* RefillCache(TThreadCache& cache, size_t cls);
    void SpillCache(TThreadCache& cache, size_t cls, uint32_t blocks);
    char* CarveSmall(size_t cls);

    void* m_FreeLists[kClasses] = {};
    char* m_SlabNext = nullptr;
    char* m_SlabEnd = nullptr;
};

CMemManager* GetMemoryManager();
// The recursive lock of the memory manager and the movable-block table.
CCritSect& GetMemoryLock();

// Blocks from the memory manager with their requested size in a header in front of them.
// Errors: "ZEROSIZE" for a zero size, "NULLPOINTER" for a null block, "NOTENOUGHMEMORY" when
// the memory manager fails.
class CSizedPtrPool : public CPtrPool {
public:
    void* Alloc(size_t size) override;
    // A null block is an error here, not an allocation.
    void* Realloc(void* block, size_t size) override;
    size_t Free(void* block) override;
    size_t Size(void* block) override;
};

// Equal-sized blocks carved from chunks of the memory manager; allocation and freeing take
// the head of a singly linked free list in constant time. A free block holds the link to the
// next free block in its first bytes.
//
// Blocks are laid out at a stride of the block size rounded up to a multiple of the pointer
// size (at least one pointer), so that the link fits and every block is pointer-aligned; the
// block size that callers see (Realloc limit, statistics) is the one they set.
//
// Compaction empties the first chunk of the chunk array: wholly free chunks are released at
// once; otherwise the blocks in use are moved, through the caller's move function, into free
// blocks of other chunks, one step at a time. Destruction frees every chunk and writes a
// statistics line into the debug trace.
class FSPtrPool : public CPtrPool {
public:
    // A pool of 4-byte blocks, 16 per chunk, until `SetBlockSize` is called.
    FSPtrPool() = default;
    ~FSPtrPool() override;

    // `size` may be anything up to the block size; larger answers null with "OVERMAXSIZE".
    void* Alloc(size_t size) override;
    // `size` (size_t)-1 means the block size. A size up to the block size answers the same
    // block; a larger one answers null with "OVERMAXSIZE". A null block answers "NULLPOINTER".
    void* Realloc(void* block, size_t size) override;
    // Answers the block size (0 for null, which is ignored).
    size_t Free(void* block) override;
    // Answers "COMPACTED" when a full round over the chunks found nothing more to do (or the
    // pool was idle), null otherwise.
    ErrName CompactStep(PtrPoolMoveFunc move, void* user) override;

    // Block size at least 4; blocks per chunk at least 16 (16 or less becomes 16). Only on a
    // pool that holds no chunks yet: otherwise answers "BADPARAMS" and changes nothing.
    virtual ErrName SetBlockSize(uint32_t blockSize, uint32_t blocksPerChunk);
    // Steps until compaction is complete; answers null then, or the first other error name.
    virtual ErrName Compact(PtrPoolMoveFunc move, void* user);

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetBlocksPerChunk() const { return m_BlocksPerChunk; }
    uint32_t GetChunkCount() const { return m_ChunkCount; }
    size_t GetBytesInUse() const { return m_BytesInUse; }
    size_t GetPeakBytes() const { return m_PeakBytes; }
    // The chunk at `index` of the chunk array (for tests and diagnostics), or null.
    void* GetChunk(uint32_t index) const { return index < m_ChunkCount ? m_Chunks[index] : nullptr; }

private:
    bool AddChunk();
    void ReleaseVictim();
    bool InChunk(const void* block, const void* chunk) const;
    size_t ChunkBytes() const { return m_Stride * m_BlocksPerChunk; }

    void** m_Chunks = nullptr;
    uint32_t m_ChunkCount = 0;
    uint32_t m_ChunkCapacity = 0;
    uint32_t m_BlockSize = 4;
    uint32_t m_BlocksPerChunk = 16;
    size_t m_Stride = sizeof(void*);
    void* m_FreeHead = nullptr;
    // Compaction always works on the first chunk of the array.
    static constexpr uint32_t kVictimIndex = 0;
    // Steps since the last Free; -1 when idle.
    int32_t m_CompactCounter = -1;
    size_t m_BytesInUse = 0;
    size_t m_PeakBytes = 0;
};
