#include "engine/core/memory.h"

#include "engine/core/debug_assert.h"
#include "engine/core/debug_trace.h"
#include "engine/core/sanitizers.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/single_threaded.h>

ZR_IMPLEMENT_CLASS(CPtrPool, CObject, "CPtrPool")

size_t CPtrPool::Size(void*) { return 0; }

ErrName CPtrPool::CompactStep(PtrPoolMoveFunc, void*) { return ERR_NOTIMPL; }

namespace {

// Size headers are as wide as the strictest fundamental alignment, so the caller's part of a
// block is aligned exactly as the C library's own blocks are.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
static_assert(kHeaderBytes >= sizeof(size_t));

char* HeaderOf(void* block) { return static_cast<char*>(block) - kHeaderBytes; }

size_t ReadHeader(const char* raw) {
    size_t size;
    std::memcpy(&size, raw, sizeof size);
    return size;
}

void* WriteHeader(char* raw, size_t size) {
    std::memcpy(raw, &size, sizeof size);
    return raw + kHeaderBytes;
}

} // namespace

// Neither the lock nor the manager is ever destroyed: a static destructor elsewhere may still
// free memory after this file's statics would have been torn down.
CCritSect& GetMemoryLock() {
    static CCritSect* const s_Lock = new CCritSect;
    return *s_Lock;
}

CMemManager* GetMemoryManager() {
    static CMemManager* const s_Manager = new CMemManager;
    return s_Manager;
}

namespace {

static_assert(kHeaderBytes >= 2 * sizeof(size_t), "the header holds the size and the class");

// Address-sanitizer builds take every block from the C library, whose quarantine keeps a freed
// address from coming back at once; the sanitizer then sees each block.
constexpr bool kPoolSmallBlocks = !kAddressSanitizerBuild;

// The header's second word: 0 for a block of the C library heap, class + 1 for a small block.
size_t ReadTag(const char* raw) {
    size_t tag;
    std::memcpy(&tag, raw + sizeof(size_t), sizeof tag);
    return tag;
}

void WriteTag(char* raw, size_t tag) { std::memcpy(raw + sizeof(size_t), &tag, sizeof tag); }

} // namespace

namespace {

// The manager's shared state is locked only once the process has started a second thread:
// until then no other thread can hold the lock or be inside the manager, so taking it would
// change nothing. The C library clears the flag for good when the first thread is created.
class CManagerLock {
public:
    CManagerLock() : m_Cs(__libc_single_threaded ? nullptr : &GetMemoryLock()) {
        if (m_Cs) m_Cs->Enter();
    }
    ~CManagerLock() {
        if (m_Cs) m_Cs->Leave();
    }
    CManagerLock(const CManagerLock&) = delete;
    CManagerLock& operator=(const CManagerLock&) = delete;

private:
    CCritSect* m_Cs;
};

} // namespace

thread_local CMemManager::TThreadCache CMemManager::s_Cache;

CMemManager::TThreadCache::~TThreadCache() {
    CMemManager* mm = GetMemoryManager();
    for (size_t cls = 0; cls < kClasses; ++cls)
        if (count[cls]) mm->SpillCache(*this, cls, count[cls]);
    gone = true;
}

char* CMemManager::CarveSmall(size_t cls) {
    const size_t bytes = kHeaderBytes + cls * kClassBytes;
    if (static_cast<size_t>(m_SlabEnd - m_SlabNext) < bytes) {
        // The rest of the old slab stays unused: it is smaller than this class.
        char* slab = static_cast<char*>(std::malloc(kSlabBytes));
        if (!slab) return nullptr;
        m_SlabNext = slab;
        m_SlabEnd = slab + kSlabBytes;
    }
    char* raw = m_SlabNext;
    m_SlabNext += bytes;
    return raw;
}

char* CMemManager::RefillCache(TThreadCache& cache, size_t cls) {
    CManagerLock lock;
    for (uint32_t i = 0; i < kCacheBatch; ++i) {
        char* raw = static_cast<char*>(m_FreeLists[cls]);
        if (raw) {
            void* next;
            std::memcpy(&next, raw, sizeof next);
            m_FreeLists[cls] = next;
        } else {
            raw = CarveSmall(cls);
            if (!raw) break;
        }
        std::memcpy(raw, &cache.head[cls], sizeof(void*));
        cache.head[cls] = raw;
        ++cache.count[cls];
    }
    char* raw = static_cast<char*>(cache.head[cls]);
    if (raw) {
        std::memcpy(&cache.head[cls], raw, sizeof(void*));
        --cache.count[cls];
    }
    return raw;
}

void CMemManager::SpillCache(TThreadCache& cache, size_t cls, uint32_t blocks) {
    CManagerLock lock;
    for (uint32_t i = 0; i < blocks && cache.head[cls]; ++i) {
        char* raw = static_cast<char*>(cache.head[cls]);
        std::memcpy(&cache.head[cls], raw, sizeof(void*));
        --cache.count[cls];
        std::memcpy(raw, &m_FreeLists[cls], sizeof(void*));
        m_FreeLists[cls] = raw;
    }
}

char* CMemManager::AllocRaw(size_t size) {
    if (kPoolSmallBlocks && size <= kSmallBytes) {
        const size_t cls = (size + kClassBytes - 1) / kClassBytes;
        TThreadCache& cache = s_Cache;
        char* raw = static_cast<char*>(cache.head[cls]);
        if (raw) {
            std::memcpy(&cache.head[cls], raw, sizeof(void*));
            --cache.count[cls];
        } else {
            raw = RefillCache(cache, cls);
            if (!raw) return nullptr;
        }
        WriteTag(raw, cls + 1);
        return raw;
    }
    char* raw = static_cast<char*>(std::malloc(size + kHeaderBytes));
    if (raw) WriteTag(raw, 0);
    return raw;
}

void CMemManager::FreeRaw(char* raw) {
    const size_t tag = ReadTag(raw);
    if (tag == 0) {
        std::free(raw);
        return;
    }
    const size_t cls = tag - 1;
    TThreadCache& cache = s_Cache;
    std::memcpy(raw, &cache.head[cls], sizeof(void*));
    cache.head[cls] = raw;
    if (++cache.count[cls] > kCacheMax || cache.gone) SpillCache(cache, cls, cache.gone ? cache.count[cls] : kCacheBatch);
}

void* CMemManager::Alloc(size_t size) {
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    char* raw = AllocRaw(size);
    return raw ? WriteHeader(raw, size) : nullptr;
}

// A zero size keeps an empty block rather than freeing it: a null answer always means failure
// with the old block intact, so a caller can never mistake a freed block for a kept one.
void* CMemManager::Realloc(void* block, size_t size) {
    if (!block) return Alloc(size);
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    char* old = HeaderOf(block);
    const size_t tag = ReadTag(old);
    if (tag == 0 && !(kPoolSmallBlocks && size <= kSmallBytes)) {
        char* raw = static_cast<char*>(std::realloc(old, size + kHeaderBytes));
        return raw ? WriteHeader(raw, size) : nullptr;
    }
    // A small block that still fits its class stays where it is.
    if (tag != 0 && size <= kSmallBytes && (size + kClassBytes - 1) / kClassBytes == tag - 1) return WriteHeader(old, size);
    char* raw = AllocRaw(size);
    if (!raw) return nullptr;
    const size_t oldSize = ReadHeader(old);
    std::memcpy(raw + kHeaderBytes, block, oldSize < size ? oldSize : size);
    FreeRaw(old);
    return WriteHeader(raw, size);
}

size_t CMemManager::Free(void* block) {
    if (!block) return 0;
    char* raw = HeaderOf(block);
    size_t size = ReadHeader(raw);
    FreeRaw(raw);
    return size;
}

size_t CMemManager::Size(void* block) {
    if (!block) return 0;
    return ReadHeader(HeaderOf(block));
}

void* CSizedPtrPool::Alloc(size_t size) {
    if (size == 0) {
        m_LastError = ERR_ZEROSIZE;
        return nullptr;
    }
    char* raw = size <= SIZE_MAX - kHeaderBytes
                    ? static_cast<char*>(GetMemoryManager()->Alloc(size + kHeaderBytes))
                    : nullptr;
    if (!raw) {
        m_LastError = ERR_NOTENOUGHMEMORY;
        return nullptr;
    }
    m_LastError = nullptr;
    return WriteHeader(raw, size);
}

void* CSizedPtrPool::Realloc(void* block, size_t size) {
    if (size == 0) {
        m_LastError = ERR_ZEROSIZE;
        return nullptr;
    }
    if (!block) {
        m_LastError = ERR_NULLPOINTER;
        return nullptr;
    }
    char* raw = size <= SIZE_MAX - kHeaderBytes
                    ? static_cast<char*>(GetMemoryManager()->Realloc(HeaderOf(block), size + kHeaderBytes))
                    : nullptr;
    if (!raw) {
        m_LastError = ERR_NOTENOUGHMEMORY;
        return nullptr;
    }
    m_LastError = nullptr;
    return WriteHeader(raw, size);
}

size_t CSizedPtrPool::Free(void* block) {
    if (!block) {
        m_LastError = ERR_NULLPOINTER;
        return 0;
    }
    m_LastError = nullptr;
    char* raw = HeaderOf(block);
    size_t size = ReadHeader(raw);
    GetMemoryManager()->Free(raw);
    return size;
}

size_t CSizedPtrPool::Size(void* block) {
    if (!block) {
        m_LastError = ERR_NULLPOINTER;
        return 0;
    }
    m_LastError = nullptr;
    return ReadHeader(HeaderOf(block));
}

namespace {

// Free blocks are pointer-aligned (the stride is a multiple of the pointer size), but the
// link is still copied bytewise so that no typed object is assumed to live in a free block.
void* LinkOf(const void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void SetLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// The chunk array starts at this many entries and doubles, so that a pool that grows to many
// chunks copies its array a logarithmic number of times.
constexpr uint32_t kChunkArrayFirst = 16;
constexpr uint32_t kMinBlockSize = 4;
constexpr uint32_t kMinBlocksPerChunk = 16;

// Blocks of a whole number of cache lines start on a line, so that none straddles two (the heap
// hands out 16-byte aligned memory, and a 64-byte block at offset 32 costs two line fetches on
// every cold touch). Such a chunk is allocated one line larger and starts at the first line
// boundary after its first byte; the byte just before the chunk holds its distance back to the
// allocation.
constexpr size_t kLineBytes = 64;

bool OnLines(size_t stride) { return stride % kLineBytes == 0; }

char* AllocChunk(CMemManager* mm, size_t bytes, size_t stride) {
    if (!OnLines(stride)) return static_cast<char*>(mm->Alloc(bytes));
    if (bytes > SIZE_MAX - kLineBytes) return nullptr;
    char* raw = static_cast<char*>(mm->Alloc(bytes + kLineBytes));
    if (!raw) return nullptr;
    const size_t gap = kLineBytes - reinterpret_cast<uintptr_t>(raw) % kLineBytes;  // 1 to 64
    char* chunk = raw + gap;
    chunk[-1] = static_cast<char>(gap);
    return chunk;
}

void FreeChunk(CMemManager* mm, void* chunk, size_t stride) {
    if (!OnLines(stride)) {
        mm->Free(chunk);
        return;
    }
    char* at = static_cast<char*>(chunk);
    mm->Free(at - static_cast<unsigned char>(at[-1]));
}

} // namespace

FSPtrPool::~FSPtrPool() {
    CMemManager* mm = GetMemoryManager();
    for (uint32_t i = 0; i < m_ChunkCount; ++i) FreeChunk(mm, m_Chunks[i], m_Stride);
    mm->Free(m_Chunks);
    DebugTrace("\nFSPtrPool %016" PRIxPTR ", block size %u, max blocks %zu, max mem %zu\n",
               reinterpret_cast<uintptr_t>(this), m_BlockSize, m_PeakBytes / m_BlockSize, m_PeakBytes);
}

ErrName FSPtrPool::SetBlockSize(uint32_t blockSize, uint32_t blocksPerChunk) {
    // Existing chunks are laid out for the old size; changing it under them would hand out
    // overlapping blocks.
    if (m_ChunkCount != 0) {
        m_LastError = ERR_BADPARAMS;
        return ERR_BADPARAMS;
    }
    m_BlockSize = blockSize < kMinBlockSize ? kMinBlockSize : blockSize;
    m_BlocksPerChunk = blocksPerChunk <= kMinBlocksPerChunk ? kMinBlocksPerChunk : blocksPerChunk;
    size_t stride = m_BlockSize < sizeof(void*) ? sizeof(void*) : m_BlockSize;
    m_Stride = (stride + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
    m_LastError = nullptr;
    return nullptr;
}

bool FSPtrPool::InChunk(const void* block, const void* chunk) const {
    uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(chunk);
    return offset < ChunkBytes();
}

bool FSPtrPool::AddChunk() {
    CMemManager* mm = GetMemoryManager();
    if (m_ChunkCount == m_ChunkCapacity) {
        if (m_ChunkCapacity > UINT32_MAX / 2) {
            m_LastError = ERR_ALLOCFAIL;
            return false;
        }
        const uint32_t capacity = m_ChunkCapacity ? m_ChunkCapacity * 2 : kChunkArrayFirst;
        void* grown = mm->Realloc(m_Chunks, size_t{capacity} * sizeof(void*));
        if (!grown) {
            m_LastError = ERR_ALLOCFAIL;
            return false;
        }
        m_Chunks = static_cast<void**>(grown);
        m_ChunkCapacity = capacity;
    }
    size_t bytes;
    char* chunk = __builtin_mul_overflow(m_Stride, size_t{m_BlocksPerChunk}, &bytes)
                      ? nullptr
                      : AllocChunk(mm, bytes, m_Stride);
    if (!chunk) {
        m_LastError = ERR_ALLOCFAIL;
        return false;
    }
    for (uint32_t i = 0; i + 1 < m_BlocksPerChunk; ++i) SetLink(chunk + i * m_Stride, chunk + (i + 1) * m_Stride);
    SetLink(chunk + size_t{m_BlocksPerChunk - 1} * m_Stride, m_FreeHead);
    m_FreeHead = chunk;
    m_Chunks[m_ChunkCount++] = chunk;
    return true;
}

void* FSPtrPool::Alloc(size_t size) {
    // A block never holds more than the block size; handing one out for a larger request
    // would let the caller write into its neighbour.
    if (size > m_BlockSize) {
        m_LastError = ERR_OVERMAXSIZE;
        return nullptr;
    }
    if (!m_FreeHead && !AddChunk()) return nullptr;
    void* block = m_FreeHead;
    m_FreeHead = LinkOf(block);
    m_BytesInUse += m_BlockSize;
    if (m_BytesInUse > m_PeakBytes) m_PeakBytes = m_BytesInUse;
    m_LastError = nullptr;
    return block;
}

void* FSPtrPool::Realloc(void* block, size_t size) {
    if (!block) {
        m_LastError = ERR_NULLPOINTER;
        return nullptr;
    }
    if (size != static_cast<size_t>(-1) && size > m_BlockSize) {
        m_LastError = ERR_OVERMAXSIZE;
        return nullptr;
    }
    m_LastError = nullptr;
    return block;
}

size_t FSPtrPool::Free(void* block) {
    if (!block) return 0;
    ZR_ASSERT(m_BytesInUse >= m_BlockSize, "a freed block was handed out by this pool");
    SetLink(block, m_FreeHead);
    m_FreeHead = block;
    m_CompactCounter = 0;
    m_BytesInUse -= m_BlockSize;
    m_LastError = nullptr;
    return m_BlockSize;
}

void FSPtrPool::ReleaseVictim() {
    FreeChunk(GetMemoryManager(), m_Chunks[kVictimIndex], m_Stride);
    m_Chunks[kVictimIndex] = m_Chunks[m_ChunkCount - 1];
    --m_ChunkCount;
}

ErrName FSPtrPool::CompactStep(PtrPoolMoveFunc move, void* user) {
    // -1 (idle) compares as the largest unsigned value, so an idle pool reports at once.
    if (static_cast<uint32_t>(m_CompactCounter) >= m_ChunkCount) {
        m_CompactCounter = -1;
        return ERR_COMPACTED;
    }
    ++m_CompactCounter;
    if (m_ChunkCount <= 1 || !m_FreeHead) return nullptr;

    // Reorder the free list: the free blocks of other chunks first, then the victim's, each
    // group in its old order. Moves take from the head and give back at the tail.
    char* victim = static_cast<char*>(m_Chunks[kVictimIndex]);
    void* otherHead = nullptr;
    void* otherTail = nullptr;
    void* victimHead = nullptr;
    void* victimTail = nullptr;
    uint32_t victimFree = 0;
    uint32_t otherFree = 0;
    for (void* block = m_FreeHead; block;) {
        void* next = LinkOf(block);
        if (InChunk(block, victim)) {
            if (victimTail) SetLink(victimTail, block);
            else victimHead = block;
            victimTail = block;
            ++victimFree;
        } else {
            if (otherTail) SetLink(otherTail, block);
            else otherHead = block;
            otherTail = block;
            ++otherFree;
        }
        block = next;
    }
    if (victimTail) SetLink(victimTail, nullptr);
    if (otherTail) SetLink(otherTail, victimHead);
    m_FreeHead = otherHead ? otherHead : victimHead;

    if (victimFree == m_BlocksPerChunk) {
        ReleaseVictim();
        if (otherTail) SetLink(otherTail, nullptr);
        m_FreeHead = otherHead;
        return nullptr;
    }

    uint32_t used = m_BlocksPerChunk - victimFree;
    uint64_t roomLimit = (uint64_t{m_BlocksPerChunk} * m_ChunkCount - otherFree) / m_BlocksPerChunk;
    if (!move || used > otherFree || used > roomLimit) return nullptr;

    CMemManager* mm = GetMemoryManager();
    uint8_t* freeMap = static_cast<uint8_t*>(mm->Alloc(m_BlocksPerChunk));
    if (!freeMap) return nullptr;
    std::memset(freeMap, 0, m_BlocksPerChunk);
    for (void* block = victimHead; block; block = LinkOf(block))
        freeMap[(static_cast<char*>(block) - victim) / m_Stride] = 1;

    // The last free block of another chunk stays in the list only when some are left over.
    void* lastOther = used < otherFree ? otherTail : nullptr;
    void* tail = victimTail ? victimTail : otherTail;
    for (uint32_t i = 0; i < m_BlocksPerChunk; ++i) {
        if (freeMap[i]) continue;
        void* oldBlock = victim + size_t{i} * m_Stride;
        // used <= otherFree, so the head is always a free block outside the victim here.
        void* target = m_FreeHead;
        ZR_ASSERT(target && (static_cast<char*>(target) < victim ||
                             static_cast<char*>(target) >= victim + size_t{m_BlocksPerChunk} * m_Stride),
                  "the free head lies outside the chunk being emptied");
        void* after = LinkOf(target);
        m_FreeHead = after;
        if (target == tail) tail = nullptr;
        if (move(oldBlock, target, user) != 0) {
            SetLink(target, after);
            m_FreeHead = target;
            mm->Free(freeMap);
            return nullptr;
        }
        SetLink(oldBlock, nullptr);
        if (tail) SetLink(tail, oldBlock);
        else m_FreeHead = oldBlock;
        tail = oldBlock;
    }
    mm->Free(freeMap);

    ReleaseVictim();
    if (lastOther) SetLink(lastOther, nullptr);
    else m_FreeHead = nullptr;
    return nullptr;
}

ErrName FSPtrPool::Compact(PtrPoolMoveFunc move, void* user) {
    for (;;) {
        ErrName err = CompactStep(move, user);
        if (err == ERR_COMPACTED) return nullptr;
        if (err) return err;
    }
}
