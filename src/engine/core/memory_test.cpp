#include "engine/core/memory.h"

#include "engine/core/debug_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CMemManager, KeepsSizeAndContentsThroughRealloc) {
    CMemManager* mm = GetMemoryManager();
    ASSERT_EQ(mm, GetMemoryManager());
    EXPECT_STREQ(mm->GetClassName(), "CPtrPool");
    EXPECT_EQ(ZrCast<CPtrPool>(mm), mm);

    auto* block = static_cast<uint8_t*>(mm->Alloc(100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(mm->Size(block), 100u);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i * 7);

    block = static_cast<uint8_t*>(mm->Realloc(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mm->Size(block), 100000u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7));

    block = static_cast<uint8_t*>(mm->Realloc(block, 10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mm->Size(block), 10u);
    EXPECT_EQ(block[9], static_cast<uint8_t>(63));
    EXPECT_EQ(mm->Free(block), 10u);
    EXPECT_EQ(mm->GetLastError(), nullptr);
}

TEST(CMemManager, NullZeroAndImpossibleSizes) {
    CMemManager* mm = GetMemoryManager();
    void* block = mm->Realloc(nullptr, 32);  // null allocates
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mm->Size(block), 32u);

    // Shrinking to nothing keeps a valid empty block; null would be ambiguous.
    block = mm->Realloc(block, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mm->Size(block), 0u);
    mm->Free(block);

    void* empty = mm->Alloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mm->Size(empty), 0u);

    EXPECT_EQ(mm->Alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(mm->Alloc(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(mm->Realloc(empty, SIZE_MAX), nullptr);
    EXPECT_EQ(mm->Size(empty), 0u);  // the old block survives a failed realloc
    mm->Free(empty);

    EXPECT_EQ(mm->Free(nullptr), 0u);
    EXPECT_EQ(mm->Size(nullptr), 0u);
    EXPECT_EQ(mm->CompactStep(nullptr, nullptr), ERR_NOTIMPL);
}

// Small blocks live in per-class free lists, larger ones on the C library heap; a resize may
// cross between them in either direction and must keep the contents and the recorded size.
TEST(CMemManager, ResizesAcrossSmallClassesAndTheHeapKeepContents) {
    CMemManager* mm = GetMemoryManager();
    const size_t steps[] = {0, 1, 16, 17, 24, 32, 33, 127, 128, 129, 4096, 128, 24, 23, 0, 200, 1, 48};
    auto* block = static_cast<uint8_t*>(mm->Alloc(0));
    ASSERT_NE(block, nullptr);
    size_t size = 0;
    for (size_t next : steps) {
        block = static_cast<uint8_t*>(mm->Realloc(block, next));
        ASSERT_NE(block, nullptr) << next;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << next;
        EXPECT_EQ(mm->Size(block), next);
        for (size_t i = 0; i < std::min(size, next); ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 13 + 5)) << size << "->" << next;
        for (size_t i = 0; i < next; ++i) block[i] = static_cast<uint8_t>(i * 13 + 5);
        size = next;
    }
    EXPECT_EQ(mm->Free(block), size);
}

// Blocks of every small size and a few large ones, freed in an interleaved order, never overlap
// and come back with their sizes; the same sizes allocated again are sound too.
TEST(CMemManager, ManyBlocksOfMixedSizesStayApart) {
    CMemManager* mm = GetMemoryManager();
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<uint8_t*, size_t>> blocks;
        for (size_t i = 0; i < 3000; ++i) {
            const size_t size = i % 7 == 6 ? 300 + i : i % 130;
            auto* b = static_cast<uint8_t*>(mm->Alloc(size));
            ASSERT_NE(b, nullptr);
            std::memset(b, static_cast<int>(i & 0xFF), size);
            blocks.emplace_back(b, size);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [b, size] = blocks[i];
            for (size_t k = 0; k < size; ++k) ASSERT_EQ(b[k], static_cast<uint8_t>(i & 0xFF)) << i;
        }
        for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_EQ(mm->Free(blocks[i].first), blocks[i].second);
        for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_EQ(mm->Free(blocks[i].first), blocks[i].second);
    }
}

// Once a second thread exists every call takes the lock: two threads allocating and freeing at
// once must not share or lose blocks.
TEST(CMemManager, TwoThreadsAllocateAtOnce) {
    CMemManager* mm = GetMemoryManager();
    auto work = [mm](uint8_t mark, bool* ok) {
        std::vector<uint8_t*> blocks;
        for (int i = 0; i < 20000; ++i) {
            auto* b = static_cast<uint8_t*>(mm->Alloc(24));
            if (!b) return;
            std::memset(b, mark, 24);
            blocks.push_back(b);
            if (i % 3 == 2) {
                uint8_t* old = blocks[blocks.size() - 2];
                for (int k = 0; k < 24; ++k)
                    if (old[k] != mark) return;
                mm->Free(old);
                blocks.erase(blocks.end() - 2);
            }
        }
        for (uint8_t* b : blocks) {
            for (int k = 0; k < 24; ++k)
                if (b[k] != mark) return;
            mm->Free(b);
        }
        *ok = true;
    };
    bool ok1 = false, ok2 = false;
    std::thread other(work, uint8_t{0xA5}, &ok2);
    work(0x5A, &ok1);
    other.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(CMemManager, LockIsRecursiveForTheOwner) {
    CCritSectLock outer(GetMemoryLock());
    void* block = GetMemoryManager()->Alloc(8);  // would deadlock on a plain mutex
    ASSERT_NE(block, nullptr);
    GetMemoryManager()->Free(block);
}

TEST(CSizedPtrPool, ErrorNames) {
    CSizedPtrPool pool;
    EXPECT_STREQ(pool.GetClassName(), "CPtrPool");
    void* block = pool.Alloc(24);
    ASSERT_NE(block, nullptr);

    struct Case {
        const char* what;
        bool (*run)(CSizedPtrPool&, void*);
        ErrName expected;
    };
    const Case cases[] = {
        {"Alloc(0)", [](CSizedPtrPool& p, void*) { return p.Alloc(0) == nullptr; }, ERR_ZEROSIZE},
        {"Realloc(b, 0)", [](CSizedPtrPool& p, void* b) { return p.Realloc(b, 0) == nullptr; }, ERR_ZEROSIZE},
        {"Realloc(0, 0)", [](CSizedPtrPool& p, void*) { return p.Realloc(nullptr, 0) == nullptr; }, ERR_ZEROSIZE},
        {"Realloc(null, 8)", [](CSizedPtrPool& p, void*) { return p.Realloc(nullptr, 8) == nullptr; }, ERR_NULLPOINTER},
        {"Free(null)", [](CSizedPtrPool& p, void*) { return p.Free(nullptr) == 0; }, ERR_NULLPOINTER},
        {"Size(null)", [](CSizedPtrPool& p, void*) { return p.Size(nullptr) == 0; }, ERR_NULLPOINTER},
        {"Alloc(huge)", [](CSizedPtrPool& p, void*) { return p.Alloc(SIZE_MAX - 4) == nullptr; }, ERR_NOTENOUGHMEMORY},
        {"Realloc(b, huge)", [](CSizedPtrPool& p, void* b) { return p.Realloc(b, SIZE_MAX) == nullptr; },
         ERR_NOTENOUGHMEMORY},
        {"Size(b)", [](CSizedPtrPool& p, void* b) { return p.Size(b) == 24; }, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run(pool, block)) << c.what;
        EXPECT_EQ(pool.GetLastError(), c.expected) << c.what;
    }
    // The block is untouched by the failed calls.
    EXPECT_EQ(pool.Size(block), 24u);
    EXPECT_EQ(pool.Free(block), 24u);
    EXPECT_EQ(pool.GetLastError(), nullptr);
}

TEST(CSizedPtrPool, ReallocKeepsContentsAndRecordsNewSize) {
    CSizedPtrPool pool;
    auto* block = static_cast<char*>(pool.Alloc(6));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memcpy(block, "hello", 6);
    block = static_cast<char*>(pool.Realloc(block, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "hello");
    EXPECT_EQ(pool.Size(block), 5000u);
    pool.Free(block);
}

TEST(FSPtrPool, SetBlockSizeRaisesToMinimums) {
    struct Case {
        uint32_t size, perChunk, wantSize, wantPerChunk;
    };
    const Case cases[] = {{2, 4, 4, 16}, {0, 0, 4, 16}, {4, 16, 4, 16}, {24, 17, 24, 17}, {5, 100, 5, 100}};
    for (const Case& c : cases) {
        FSPtrPool pool;
        EXPECT_EQ(pool.SetBlockSize(c.size, c.perChunk), nullptr);
        EXPECT_EQ(pool.GetBlockSize(), c.wantSize) << c.size;
        EXPECT_EQ(pool.GetBlocksPerChunk(), c.wantPerChunk) << c.perChunk;
    }

    // One chunk holds exactly the blocks per chunk; 4-byte blocks each get their own slot.
    FSPtrPool pool;
    pool.SetBlockSize(2, 4);
    std::set<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        void* b = pool.Alloc(4);
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xAB, 4);
        blocks.insert(b);
    }
    EXPECT_EQ(blocks.size(), 16u);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    void* more = pool.Alloc(1);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(blocks.count(more), 0u);
    EXPECT_EQ(pool.GetBytesInUse(), 17u * 4);

    // The layout is fixed once chunks exist.
    EXPECT_EQ(pool.SetBlockSize(64, 16), ERR_BADPARAMS);
    EXPECT_EQ(pool.GetBlockSize(), 4u);
}

TEST(FSPtrPool, SizeLimits) {
    FSPtrPool pool;
    pool.SetBlockSize(24, 16);
    void* block = pool.Alloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool.GetLastError(), nullptr);

    EXPECT_EQ(pool.Realloc(block, static_cast<size_t>(-1)), block);
    EXPECT_EQ(pool.Realloc(block, 24), block);
    EXPECT_EQ(pool.Realloc(block, 1), block);
    EXPECT_EQ(pool.GetLastError(), nullptr);
    EXPECT_EQ(pool.Realloc(block, 25), nullptr);
    EXPECT_EQ(pool.GetLastError(), ERR_OVERMAXSIZE);
    EXPECT_EQ(pool.Realloc(nullptr, 8), nullptr);
    EXPECT_EQ(pool.GetLastError(), ERR_NULLPOINTER);
    EXPECT_EQ(pool.Alloc(25), nullptr);
    EXPECT_EQ(pool.GetLastError(), ERR_OVERMAXSIZE);
    EXPECT_EQ(pool.GetBytesInUse(), 24u);

    EXPECT_EQ(pool.Size(block), 0u);
    EXPECT_EQ(pool.Free(nullptr), 0u);
    EXPECT_EQ(pool.Free(block), 24u);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
    EXPECT_EQ(pool.GetPeakBytes(), 24u);
}

TEST(FSPtrPool, OddBlockSizesArePointerAligned) {
    FSPtrPool pool;
    pool.SetBlockSize(12, 16);
    for (int i = 0; i < 40; ++i) {
        void* b = pool.Alloc(12);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(void*), 0u);
        std::memset(b, 0x5A, 12);
    }
}

// Blocks of whole cache lines never straddle two, in every chunk of a pool that grows its chunk
// array several times; each block is written to its last byte and everything goes back.
TEST(FSPtrPool, LineSizedBlocksStartOnALine) {
    for (uint32_t size : {64u, 128u}) {
        FSPtrPool pool;
        pool.SetBlockSize(size, 16);
        std::vector<void*> blocks;
        for (int i = 0; i < 16 * 40; ++i) blocks.push_back(pool.Alloc(size));
        ASSERT_EQ(pool.GetChunkCount(), 40u);
        for (void* b : blocks) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u) << size;
            std::memset(b, 0x5A, size);
        }
        for (void* b : blocks) pool.Free(b);
        EXPECT_EQ(pool.GetBytesInUse(), 0u);
    }
}

TEST(FSPtrPool, DestructionWritesStatisticsLine) {
    char expected[160];
    {
        FSPtrPool pool;
        pool.SetBlockSize(24, 16);
        void* a = pool.Alloc(24);
        void* b = pool.Alloc(24);
        void* c = pool.Alloc(24);
        pool.Free(b);
        pool.Free(a);
        pool.Free(c);
        std::snprintf(expected, sizeof expected, "\nFSPtrPool %016" PRIxPTR ", block size 24, max blocks 3, max mem 72\n",
                      reinterpret_cast<uintptr_t>(&pool));
    }
    EXPECT_STREQ(DebugTraceLast(), expected);
}

TEST(FSPtrPool, CompactStepCountsRoundsAndGoesIdle) {
    FSPtrPool pool;
    pool.SetBlockSize(8, 16);
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), ERR_COMPACTED);  // new pool is idle

    void* block = pool.Alloc(8);
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), ERR_COMPACTED);  // allocating does not wake it
    pool.Free(block);
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), nullptr);  // one chunk: nothing to do
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), ERR_COMPACTED);
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), ERR_COMPACTED);
    EXPECT_EQ(pool.Compact(nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
}

// Fills `count` blocks and answers them in allocation order.
std::vector<void*> AllocMany(FSPtrPool& pool, int count) {
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(pool.Alloc(pool.GetBlockSize()));
    return blocks;
}

TEST(FSPtrPool, WhollyFreeFirstChunkIsReleasedWithoutMoveFunction) {
    FSPtrPool pool;
    pool.SetBlockSize(16, 16);
    std::vector<void*> blocks = AllocMany(pool, 20);
    ASSERT_EQ(pool.GetChunkCount(), 2u);
    void* second = pool.GetChunk(1);
    for (int i = 0; i < 16; ++i) pool.Free(blocks[i]);

    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.GetChunk(0), second);
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), ERR_COMPACTED);

    // The released blocks are gone from the free list: the 12 blocks left come from the
    // surviving chunk (ASan would report a reuse of the freed one), then a new chunk starts.
    for (int i = 0; i < 12; ++i) {
        auto* b = static_cast<char*>(pool.Alloc(16));
        ASSERT_GE(b, static_cast<char*>(second));
        ASSERT_LT(b, static_cast<char*>(second) + 16 * 16);
        std::memset(b, 1, 16);
    }
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    pool.Alloc(16);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
}

// The owner of the blocks in the compaction tests: a table of references it keeps current.
struct TOwner {
    std::vector<void*> refs;
    size_t blockSize = 0;
    int movesLeft = 1 << 30;  // refuse after this many moves
    int moves = 0;

    static int Move(void* oldBlock, void* newBlock, void* user) {
        auto* owner = static_cast<TOwner*>(user);
        if (owner->movesLeft-- <= 0) return 1;
        std::memcpy(newBlock, oldBlock, owner->blockSize);
        std::memset(oldBlock, 0xDD, owner->blockSize);
        bool found = false;
        for (void*& ref : owner->refs)
            if (ref == oldBlock) {
                ref = newBlock;
                found = true;
            }
        ++owner->moves;
        return found ? 0 : 2;
    }
};

void Stamp(void* block, size_t size, int id) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(id * 31 + i);
}

bool HasStamp(const void* block, size_t size, int id) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<uint8_t>(id * 31 + i)) return false;
    return true;
}

// Three chunks of 16: the first keeps `firstKept`, the second is full, the third keeps its
// first `thirdKept` blocks. Live blocks are stamped with their allocation index and listed in
// the owner's references in that order.
std::vector<int> FillThreeChunks(FSPtrPool& pool, TOwner& owner, const std::set<int>& firstKept, int thirdKept) {
    std::vector<void*> blocks = AllocMany(pool, 48);
    std::vector<int> ids;
    for (int i = 0; i < 48; ++i) {
        bool keep = i < 16 ? firstKept.count(i) != 0 : i < 32 || i < 32 + thirdKept;
        if (keep) {
            Stamp(blocks[i], owner.blockSize, i);
            owner.refs.push_back(blocks[i]);
            ids.push_back(i);
        } else {
            pool.Free(blocks[i]);
        }
    }
    return ids;
}

bool InChunk(const void* block, const void* chunk, size_t bytes) {
    auto b = reinterpret_cast<uintptr_t>(block), c = reinterpret_cast<uintptr_t>(chunk);
    return b >= c && b < c + bytes;
}

TEST(FSPtrPool, CompactionMovesBlocksAndKeepsContents) {
    FSPtrPool pool;
    pool.SetBlockSize(24, 16);
    TOwner owner;
    owner.blockSize = 24;
    std::vector<int> ids = FillThreeChunks(pool, owner, {3, 9}, 8);
    ASSERT_EQ(pool.GetChunkCount(), 3u);
    void* second = pool.GetChunk(1);
    void* third = pool.GetChunk(2);

    // Without a move function the step gives up and keeps every chunk.
    EXPECT_EQ(pool.CompactStep(nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 3u);

    EXPECT_EQ(pool.Compact(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 2);
    ASSERT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(pool.GetChunk(0), third);  // the last chunk took the released one's place
    EXPECT_EQ(pool.GetChunk(1), second);
    EXPECT_EQ(pool.GetBytesInUse(), ids.size() * 24);
    EXPECT_TRUE(InChunk(owner.refs[0], third, 16 * 24));
    EXPECT_TRUE(InChunk(owner.refs[1], third, 16 * 24));
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_TRUE(HasStamp(owner.refs[k], 24, ids[k])) << ids[k];

    // The six free blocks left are handed out, none of them a live block.
    std::set<void*> live(owner.refs.begin(), owner.refs.end());
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(live.insert(pool.Alloc(24)).second);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
}

TEST(FSPtrPool, CompactionMovesOnlyFewBlocksOfASparsePool) {
    // Moving is worth it only while the victim holds few blocks compared with the rest: with
    // one chunk's worth of blocks used elsewhere, a victim with two live blocks stays.
    FSPtrPool pool;
    pool.SetBlockSize(8, 16);
    TOwner owner;
    owner.blockSize = 8;
    std::vector<void*> blocks = AllocMany(pool, 32);
    for (int i = 0; i < 32; ++i)
        if (i != 2 && i != 5 && i != 30) pool.Free(blocks[i]);
    EXPECT_EQ(pool.Compact(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 0);
    EXPECT_EQ(pool.GetChunkCount(), 2u);

    // With a single live block in the victim, it moves.
    pool.Free(blocks[5]);
    owner.refs = {blocks[2]};
    EXPECT_EQ(pool.Compact(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 1);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
}

TEST(FSPtrPool, FullVictimTakesEveryFreeBlockElsewhere) {
    // 17 chunks, the first full, one free block in each other chunk: the 16 moves use up the
    // whole free list, so the last target is also its last block.
    FSPtrPool pool;
    pool.SetBlockSize(8, 16);
    TOwner owner;
    owner.blockSize = 8;
    std::vector<void*> blocks = AllocMany(pool, 17 * 16);
    ASSERT_EQ(pool.GetChunkCount(), 17u);
    std::vector<int> ids;
    for (int i = 0; i < 17 * 16; ++i) {
        if (i >= 16 && i % 16 == (i / 16) % 16) {
            pool.Free(blocks[i]);
        } else {
            Stamp(blocks[i], 8, i);
            owner.refs.push_back(blocks[i]);
            ids.push_back(i);
        }
    }
    void* first = pool.GetChunk(0);
    EXPECT_EQ(pool.CompactStep(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 16);
    EXPECT_EQ(pool.GetChunkCount(), 16u);
    for (size_t k = 0; k < ids.size(); ++k) {
        EXPECT_FALSE(InChunk(owner.refs[k], first, 16 * 8));
        EXPECT_TRUE(HasStamp(owner.refs[k], 8, ids[k])) << ids[k];
    }
    // No free block is left: the next block comes from a new chunk.
    pool.Alloc(8);
    EXPECT_EQ(pool.GetChunkCount(), 17u);
}

TEST(FSPtrPool, RefusedMoveLeavesVictimAndConsistentFreeList) {
    FSPtrPool pool;
    pool.SetBlockSize(8, 16);
    TOwner owner;
    owner.blockSize = 8;
    owner.movesLeft = 1;
    std::vector<int> ids = FillThreeChunks(pool, owner, {2, 5}, 4);
    void* first = pool.GetChunk(0);

    EXPECT_EQ(pool.CompactStep(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 1);
    EXPECT_EQ(pool.GetChunkCount(), 3u);
    EXPECT_EQ(pool.GetChunk(0), first);
    EXPECT_FALSE(InChunk(owner.refs[0], first, 16 * 8));  // moved
    EXPECT_TRUE(InChunk(owner.refs[1], first, 16 * 8));   // refused
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_TRUE(HasStamp(owner.refs[k], 8, ids[k])) << ids[k];

    // Every free block is handed out exactly once, and none is a live block.
    std::set<void*> seen(owner.refs.begin(), owner.refs.end());
    std::vector<void*> taken;
    for (size_t i = 0; i < 48 - ids.size(); ++i) {
        void* b = pool.Alloc(8);
        ASSERT_TRUE(seen.insert(b).second) << i;
        taken.push_back(b);
    }
    EXPECT_EQ(pool.GetChunkCount(), 3u);
    for (void* b : taken) pool.Free(b);

    // Once the owner agrees, the victim is emptied and released.
    owner.movesLeft = 1 << 30;
    EXPECT_EQ(pool.Compact(&TOwner::Move, &owner), nullptr);
    EXPECT_EQ(owner.moves, 2);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_TRUE(HasStamp(owner.refs[k], 8, ids[k])) << ids[k];
}

// Random alloc, free and compaction steps against a model of the live blocks: a block is
// never handed out twice, contents survive every move, and the byte counts agree.
TEST(FSPtrPool, RandomOperationsAgreeWithModel) {
    struct Config {
        uint32_t size, perChunk;
    };
    for (Config config : {Config{4, 16}, Config{12, 16}, Config{24, 20}, Config{40, 33}, Config{64, 17}}) {
        std::mt19937 random(config.size * 1000 + config.perChunk);
        FSPtrPool pool;
        pool.SetBlockSize(config.size, config.perChunk);
        // Model: live block address -> id.
        struct TModel {
            std::map<void*, int> live;
            size_t size;
            bool refuse = false;
            bool fault = false;
            int moves = 0;
        } model;
        model.size = config.size;
        auto move = [](void* oldBlock, void* newBlock, void* user) -> int {
            auto* m = static_cast<TModel*>(user);
            if (m->refuse) return 1;
            auto it = m->live.find(oldBlock);
            if (it == m->live.end() || m->live.count(newBlock)) {
                m->fault = true;
                return 2;
            }
            int id = it->second;
            m->live.erase(it);
            m->live[newBlock] = id;
            std::memcpy(newBlock, oldBlock, m->size);
            std::memset(oldBlock, 0xEE, m->size);
            ++m->moves;
            return 0;
        };
        int nextId = 1;
        for (int step = 0; step < 20000; ++step) {
            // Phases of growth and shrinking leave sparse chunks behind for compaction to empty.
            int allocPercent = (step / 800) % 2 == 0 ? 55 : 15;
            int op = static_cast<int>(random() % 100);
            model.refuse = random() % 10 == 0;
            if (op < allocPercent || model.live.empty()) {
                void* b = pool.Alloc(config.size);
                ASSERT_NE(b, nullptr);
                ASSERT_EQ(model.live.count(b), 0u) << "handed out twice at step " << step;
                Stamp(b, config.size, nextId);
                model.live[b] = nextId++;
            } else if (op < allocPercent + 40) {
                auto it = model.live.begin();
                std::advance(it, random() % model.live.size());
                ASSERT_EQ(pool.Free(it->first), config.size);
                model.live.erase(it);
            } else {
                ErrName err = pool.CompactStep(move, &model);
                ASSERT_TRUE(err == nullptr || err == ERR_COMPACTED);
                ASSERT_FALSE(model.fault) << "moved a block that is not live, or onto one, at step " << step;
            }
            ASSERT_EQ(pool.GetBytesInUse(), model.live.size() * config.size);
        }
        EXPECT_GT(model.moves, 0) << config.size;  // the run must reach the moving path
        // Drain most blocks and run full compactions.
        while (model.live.size() > 10) {
            pool.Free(model.live.begin()->first);
            model.live.erase(model.live.begin());
        }
        model.refuse = false;
        ASSERT_EQ(pool.Compact(move, &model), nullptr);
        ASSERT_FALSE(model.fault);
        for (auto& [block, id] : model.live) ASSERT_TRUE(HasStamp(block, config.size, id)) << id;
        EXPECT_GE(pool.GetPeakBytes(), pool.GetBytesInUse());
        // Every live block lies in a chunk the pool still holds.
        size_t stride = (std::max<size_t>(config.size, sizeof(void*)) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
        for (auto& [block, id] : model.live) {
            bool inside = false;
            for (uint32_t c = 0; c < pool.GetChunkCount(); ++c)
                inside = inside || InChunk(block, pool.GetChunk(c), stride * config.perChunk);
            ASSERT_TRUE(inside) << id;
        }
    }
}

} // namespace
