#include "engine/core/heap_handle_pool.h"

#include "engine/core/memory.h"
#include "engine/core/movable_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CHeapHandlePool, BlocksAreHeapBlocksThatNeverMoveWhileTheyExist) {
    CHeapHandlePool pool;
    EXPECT_STREQ(pool.GetClassName(), "CHandlePool");
    const uint32_t a = pool.Alloc(16);
    const uint32_t b = pool.Alloc(32);
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    auto* p = static_cast<char*>(pool.Lock(a));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "heap block", 11);
    // Locking counts nothing and unlocking changes nothing: the address is the block's own.
    EXPECT_EQ(pool.Lock(a), p);
    pool.Unlock(a, true);
    pool.Unlock(a, true);
    pool.Unlock(a, true);
    EXPECT_EQ(pool.Lock(a), p);
    EXPECT_EQ(pool.Size(a), 16u);
    EXPECT_EQ(GetMemoryManager()->Size(p), 16u);

    // There is no storage behind the blocks: read and write succeed and move nothing.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(pool.Read(a, buffer, 0, 4), nullptr);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    EXPECT_EQ(pool.Write(a, "zzzz", 0, 4), nullptr);
    EXPECT_STREQ(p, "heap block");
    EXPECT_EQ(pool.Compact(), ERR_NOTIMPL);
    EXPECT_EQ(pool.Commit(), nullptr);

    // Realloc keeps the handle and the contents.
    EXPECT_EQ(pool.Realloc(a, 1 << 16), a);
    EXPECT_STREQ(static_cast<char*>(pool.Lock(a)), "heap block");
    EXPECT_EQ(pool.Size(a), 1u << 16);

    // Freed slots come back, the last freed first.
    pool.Free(a);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.Alloc(8), a);
    pool.Free(b);
    pool.Free(a);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.Alloc(8), 1u);
}

TEST(CHeapHandlePool, HandlesThatNameNoBlockAreRefused) {
    CHeapHandlePool pool;
    const uint32_t a = pool.Alloc(4);
    const uint32_t b = pool.Alloc(4);
    pool.Free(a);
    for (uint32_t bad : {0u, a, b + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(pool.Lock(bad), nullptr) << bad;
        EXPECT_EQ(pool.GetLastError(), ERR_BADPARAMS) << bad;
        EXPECT_EQ(pool.Realloc(bad, 8), 0u) << bad;
        EXPECT_EQ(pool.Size(bad), 0u) << bad;
        pool.Free(bad);
    }
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_NE(pool.Lock(b), nullptr);
}

// The movable-block table keeps its entry array and every movable block in the heap pool.
TEST(CHeapHandlePool, HoldsTheMovableBlockTable) {
    HandleTableResetForTests();
    CHeapHandlePool& heap = GetHeapHandlePool();
    const uint32_t before = heap.GetBlockCount();
    const uint32_t h = HandleAlloc(10);
    EXPECT_EQ(heap.GetBlockCount(), before + 2);  // the entry array and the block
    const uint32_t g = HandleAlloc(10);
    EXPECT_EQ(heap.GetBlockCount(), before + 3);
    HandleFree(g);
    EXPECT_EQ(heap.GetBlockCount(), before + 2);
    HandleFree(h);  // the only entry left: the array goes too
    EXPECT_EQ(heap.GetBlockCount(), before);
}

}  // namespace
