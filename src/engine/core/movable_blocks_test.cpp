/*
 * Drives the movable-block table through its public functions and checks the handles, counts,
 * capacities and addresses they answer. The single-threaded tests pin down exact handle numbers,
 * which depend on the order of allocations and frees and on starting from an empty table. They
 * cover reuse of freed entries, growth and shrinking in steps, lock counts, reallocation and
 * invalid handles. The last test runs the same calls from several threads, with memory manager
 * calls mixed in.
 */
#include "engine/core/movable_blocks.h"

#include "engine/core/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The table is global and outlives a test, so it is emptied on both sides: the tests expect the
// first handle to be 1, and blocks a test leaves allocated or locked are freed here.
class MovableBlocks : public ::testing::Test {
protected:
    void SetUp() override { HandleTableResetForTests(); }
    void TearDown() override { HandleTableResetForTests(); }
};

// Handle 3 stays in use, so entries 1 and 2 are not at the end and go onto the free-entry list,
// with 2 at its head and 1 behind it. That is why the next handles are 2, then 1, and only then
// the new entry 4.
TEST_F(MovableBlocks, HandlesStartAtOneAndFreedEntriesAreReused) {
    EXPECT_EQ(HandleAlloc(10), 1u);
    EXPECT_EQ(HandleAlloc(10), 2u);
    EXPECT_EQ(HandleAlloc(10), 3u);
    HandleFree(1);
    HandleFree(2);
    EXPECT_EQ(HandleTableEntryCount(), 3u);
    // Freed entries come back last in, first out, before the table grows.
    EXPECT_EQ(HandleAlloc(4), 2u);
    EXPECT_EQ(HandleAlloc(4), 1u);
    EXPECT_EQ(HandleAlloc(4), 4u);
}

// Freeing in reverse order takes the shortening path each time: the count goes from 2 to 1 to 0,
// and at 0 the array itself is released. The last allocation shows that an empty table builds its
// array again and numbers from 1.
TEST_F(MovableBlocks, FreeingTheLastEntryShrinksAndTheOnlyOneReleases) {
    uint32_t a = HandleAlloc(1);
    uint32_t b = HandleAlloc(1);
    EXPECT_EQ(HandleTableCapacity(), 4096u);
    HandleFree(b);
    EXPECT_EQ(HandleTableEntryCount(), 1u);
    HandleFree(a);
    EXPECT_EQ(HandleTableEntryCount(), 0u);
    EXPECT_EQ(HandleTableCapacity(), 0u);
    EXPECT_EQ(HandleAlloc(1), 1u);
}

TEST_F(MovableBlocks, FreeEntryBelowTheEndKeepsTheTable) {
    uint32_t a = HandleAlloc(1);
    uint32_t b = HandleAlloc(1);
    HandleFree(a);  // onto the free-entry list
    HandleFree(b);  // the last entry: the count drops, the free entry stays
    EXPECT_EQ(HandleTableEntryCount(), 1u);
    EXPECT_EQ(HandleTableCapacity(), 4096u);
    // The free-entry list still leads to entry 1 after the count dropped to 1, so it is reused.
    // Freeing it now removes the last entry and releases the array.
    EXPECT_EQ(HandleAlloc(1), 1u);
    HandleFree(1);
    EXPECT_EQ(HandleTableCapacity(), 0u);
}

TEST_F(MovableBlocks, TableGrowsAndShrinksInSteps) {
    std::vector<uint32_t> handles;
    // Blocks of size 0 still get a handle and an entry of their own, so the array can be filled to
    // its exact capacity without using much memory.
    for (uint32_t i = 0; i < 4096; ++i) handles.push_back(HandleAlloc(0));
    EXPECT_EQ(handles.back(), 4096u);
    EXPECT_EQ(HandleTableCapacity(), 4096u);
    // The array is full at 4096, so this allocation grows it to (4096 / 4096 + 1) * 4096 = 8192
    // entries.
    handles.push_back(HandleAlloc(0));
    EXPECT_EQ(HandleTableEntryCount(), 4097u);
    EXPECT_EQ(HandleTableCapacity(), 8192u);

    // The count falls back to 4096, a whole step below the capacity of 8192, so the upper step is
    // given back at once.
    HandleFree(handles.back());
    handles.pop_back();
    EXPECT_EQ(HandleTableEntryCount(), 4096u);
    EXPECT_EQ(HandleTableCapacity(), 4096u);
    // Going from the back makes each handle the last entry when it is freed, so nothing lands on
    // the free-entry list and the count reaches 0.
    while (!handles.empty()) {
        HandleFree(handles.back());
        handles.pop_back();
    }
    EXPECT_EQ(HandleTableEntryCount(), 0u);
    EXPECT_EQ(HandleTableCapacity(), 0u);
}

TEST_F(MovableBlocks, LockCounts) {
    uint32_t h = HandleAlloc(16);
    EXPECT_EQ(HandleGetLockCount(h), 0);
    EXPECT_EQ(HandleGetLockedAddress(h), nullptr);

    // Only the first lock asks the heap pool for the address. Nested locks answer the stored one,
    // and it is cleared when the count returns to 0.
    void* first = HandleLock(h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HandleLock(h), first);
    HandleUnlock(h);
    EXPECT_EQ(HandleGetLockCount(h), 1);
    EXPECT_EQ(HandleGetLockedAddress(h), first);
    HandleUnlock(h);
    EXPECT_EQ(HandleGetLockCount(h), 0);
    EXPECT_EQ(HandleGetLockedAddress(h), nullptr);

    // Unlocking an unlocked handle is refused; the count does not wrap.
    HandleUnlock(h);
    EXPECT_EQ(HandleGetLockCount(h), 0);

    // The count is 8 bits: the 256th nested lock is refused and changes nothing.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(HandleLock(h), first) << i;
    EXPECT_EQ(HandleLock(h), nullptr);
    EXPECT_EQ(HandleGetLockCount(h), 255);
    EXPECT_EQ(HandleGetLockedAddress(h), first);
    for (int i = 0; i < 255; ++i) HandleUnlock(h);
    EXPECT_EQ(HandleGetLockCount(h), 0);
}

TEST_F(MovableBlocks, ReallocMovesOnlyUnlockedBlocksAndKeepsContents) {
    uint32_t h = HandleAlloc(8);
    auto* p = static_cast<char*>(HandleLock(h));
    // Eight bytes are the seven letters and the terminator, so the later string comparisons also
    // check that the end of the old contents survived.
    std::memcpy(p, "movable", 8);
    EXPECT_EQ(HandleRealloc(h, 1 << 20), 0);  // locked: refused
    // The same address shows that the refused resize did not move the block. This second lock
    // brings the count to 2, hence two unlocks before the resize that must succeed.
    EXPECT_EQ(HandleLock(h), p);
    HandleUnlock(h);
    HandleUnlock(h);

    EXPECT_EQ(HandleRealloc(h, 1 << 20), 1);
    auto* q = static_cast<char*>(HandleLock(h));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "movable");
    // The memory manager recognises the address of a locked block and reports its new size. The
    // write below touches the last of those bytes.
    EXPECT_EQ(GetMemoryManager()->Size(q), size_t{1} << 20);
    q[(1 << 20) - 1] = 'x';
    HandleUnlock(h);

    // The size is turned down before the heap pool is asked, so the block keeps its contents.
    EXPECT_EQ(HandleRealloc(h, SIZE_MAX), 0);  // no memory: the block stays
    EXPECT_STREQ(static_cast<char*>(HandleLock(h)), "movable");
    HandleUnlock(h);
}

TEST_F(MovableBlocks, InvalidHandlesDoNothing) {
    uint32_t h = HandleAlloc(4);
    uint32_t last = HandleAlloc(4);
    HandleFree(h);  // a free entry below the end
    // With `h` = 1 and `last` = 2 the bad handles are 0, the freed 1, 3 just past the end, and the
    // largest value.
    for (uint32_t bad : {0u, h, last + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(HandleLock(bad), nullptr) << bad;
        EXPECT_EQ(HandleRealloc(bad, 8), 0) << bad;
        EXPECT_EQ(HandleGetLockCount(bad), 0) << bad;
        EXPECT_EQ(HandleGetLockedAddress(bad), nullptr) << bad;
        HandleUnlock(bad);
        // Freeing `h` a second time must not put its entry on the free-entry list again, or two
        // later allocations could share one entry. The checks after the loop see the count still
        // at 2 and `h` given out once more.
        HandleFree(bad);
    }
    EXPECT_EQ(HandleTableEntryCount(), 2u);
    EXPECT_EQ(HandleAlloc(4), h);
    EXPECT_EQ(HandleAlloc(SIZE_MAX), 0u);
    EXPECT_EQ(HandleTableEntryCount(), 2u);
}

TEST_F(MovableBlocks, ResetForgetsEverything) {
    HandleAlloc(100);
    HandleAlloc(100);
    // Handle 2 is left locked on purpose: the reset frees blocks whatever their lock count.
    // Afterwards handle 2 is past the end and so answers 0.
    HandleLock(2);
    HandleTableResetForTests();
    EXPECT_EQ(HandleTableEntryCount(), 0u);
    EXPECT_EQ(HandleGetLockCount(2), 0);
    EXPECT_EQ(HandleAlloc(1), 1u);
}

// Several threads share the memory manager and the table: each owns its handles, writes its
// own pattern, resizes and checks it. Run under AddressSanitizer, a race in the table shows as
// a bad address or a lost pattern.
TEST_F(MovableBlocks, ThreadsShareManagerAndTable) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    // Workers only count what goes wrong, and the main thread checks the sum once they have all
    // finished.
    std::atomic<int> failures{0};
    auto worker = [&](int id) {
        CMemManager* mm = GetMemoryManager();
        std::vector<uint32_t> mine;
        for (int round = 0; round < kRounds; ++round) {
            // Sizes run from 8 to 207 bytes and differ between threads in the same round: in round
            // 0, thread 1 asks for 9 bytes and thread 2 for 10.
            size_t size = 8 + static_cast<size_t>((round * 13 + id) % 200);
            uint32_t h = HandleAlloc(size);
            auto* p = static_cast<uint8_t*>(HandleLock(h));
            if (!h || !p) {
                ++failures;
                return;
            }
            std::memset(p, id, size);
            // The count must be back at 0 here, as a locked block cannot be resized. The address
            // in `p` is stale from this point and is fetched again after the resize.
            HandleUnlock(h);
            if (!HandleRealloc(h, size * 2)) ++failures;
            p = static_cast<uint8_t*>(HandleLock(h));
            // Only the first `size` bytes carry the pattern; the half added by the resize was
            // never written.
            for (size_t i = 0; i < size; ++i)
                if (p[i] != id) {
                    ++failures;
                    break;
                }
            if (HandleGetLockCount(h) != 1) ++failures;
            HandleUnlock(h);
            mine.push_back(h);

            void* scratch = mm->Alloc(size);
            if (mm->Size(scratch) != size) ++failures;
            mm->Free(scratch);

            // One handle is freed in every three rounds, so a worker ends with 1500 - 500 = 1000
            // live handles. When enough workers overlap, the total passes 4096 and the entry array
            // is resized while other threads use their handles.
            if (round % 3 == 2) {
                // Free one of ours out of order, so freed entries and reuse interleave.
                HandleFree(mine[mine.size() / 2]);
                mine.erase(mine.begin() + static_cast<long>(mine.size() / 2));
            }
        }
        for (uint32_t h : mine) {
            auto* p = static_cast<uint8_t*>(HandleLock(h));
            if (!p || p[0] != id) ++failures;
            HandleUnlock(h);
            HandleFree(h);
        }
    };
    std::vector<std::thread> threads;
    // Ids start at 1, so zeroed memory cannot pass for a thread's pattern.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i + 1);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // The count need not be 0 here: freed entries below the end remain when threads finish in
    // mixed order. Each one left must be free, so locking it gives null.
    for (uint32_t h = 1; h <= HandleTableEntryCount(); ++h) EXPECT_EQ(HandleLock(h), nullptr) << h;
}

} // namespace
