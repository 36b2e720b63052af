/*
 * Exercises the handle pools through their public calls, with each test building the pools it
 * needs. The movable pool is used directly, while the cached pool sits on a store that counts its
 * reads and writes, which shows when a lock or unlock really reaches storage. The table pool is
 * driven on its own and then over a forwarding pool whose storage survives it. That last test
 * depends on its order: fill a table, destroy it so that it is stored, then build a second one on
 * the same storage.
 */
#include "engine/core/handle_pool.h"
#include "engine/core/movable_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A cached pool over a map of blocks that counts the writes reaching its storage.
class CCountingPool : public CCachedHandlePool {
public:
    uint32_t Alloc(uint32_t size) override {
        // Counting starts at 1 and goes up, so a freed number is not handed out again by the next
        // Alloc. New blocks are filled with zero bytes.
        m_Blocks[++m_Next] = std::string(size, '\0');
        return m_Next;
    }
    uint32_t Realloc(uint32_t h, uint32_t size) override {
        m_Blocks[h].resize(size);
        return h;
    }
    void Free(uint32_t h) override { m_Blocks.erase(h); }
    uint32_t Size(uint32_t h) override {
        // Uses find because operator[] would create a block for an unknown handle, and a bad
        // handle would then look like an empty block.
        auto it = m_Blocks.find(h);
        if (it == m_Blocks.end()) {
            m_LastError = ERR_BADPARAMS;
            return 0;
        }
        m_LastError = nullptr;
        return static_cast<uint32_t>(it->second.size());
    }
    ErrName Read(uint32_t h, void* buffer, uint32_t offset, uint32_t length) override {
        ++reads;
        // Nothing is clipped here: offset plus length must already lie inside the block.
        std::memcpy(buffer, m_Blocks[h].data() + offset, length);
        return nullptr;
    }
    ErrName Write(uint32_t h, const void* data, uint32_t offset, uint32_t length) override {
        ++writes;
        std::memcpy(m_Blocks[h].data() + offset, data, length);
        return nullptr;
    }
    // Reaches the stored bytes without touching the counters, so a test can set up or inspect a
    // block and still check exact counts.
    std::string& Block(uint32_t h) { return m_Blocks[h]; }
    int reads = 0;
    int writes = 0;

private:
    std::map<uint32_t, std::string> m_Blocks;
    uint32_t m_Next = 0;
};

class HandlePoolFixture : public ::testing::Test {
protected:
    void SetUp() override { HandleTableResetForTests(); }
    void TearDown() override { HandleTableResetForTests(); }
};

TEST_F(HandlePoolFixture, MovableReadsAndWritesInsideTheBlockOnly) {
    CMovableHandlePool pool;
    EXPECT_STREQ(pool.GetClassName(), "CHandlePool");
    const uint32_t h = pool.Alloc(8);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(pool.Size(h), 8u);
    EXPECT_EQ(pool.Write(h, "abcdefghij", 0, 10), nullptr);  // clipped to the 8 bytes
    char buf[16] = {};
    // Offset 6 of 8 leaves two bytes, so the ten asked for shrink to "gh"; the zeroed buffer
    // supplies the terminator.
    EXPECT_EQ(pool.Read(h, buf, 6, 10), nullptr);
    EXPECT_STREQ(buf, "gh");
    // An offset past the end copies nothing and succeeds.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(pool.Read(h, buf, 100, 4), nullptr);
    EXPECT_EQ(buf[0], 'x');
    // Realloc keeps the handle and the bytes.
    EXPECT_EQ(pool.Realloc(h, 4096), h);
    EXPECT_EQ(pool.Size(h), 4096u);
    char* p = static_cast<char*>(pool.Lock(h));
    ASSERT_NE(p, nullptr);
    // Compares the 8 bytes written earlier and expects nothing of the 4088 that Realloc added.
    EXPECT_EQ(std::string(p, 8), "abcdefgh");
    EXPECT_EQ(pool.GetLockedAddress(h), p);
    pool.Unlock(h, true);
    EXPECT_EQ(pool.GetLockedAddress(h), nullptr);
    pool.Free(h);
    EXPECT_EQ(pool.Lock(h), nullptr);
    EXPECT_EQ(pool.GetLastError(), ERR_LOCKFAIL);
}

TEST_F(HandlePoolFixture, CachedDoubleLockWritesBackOnceAtTheLastUnlock) {
    CCountingPool pool;
    const uint32_t h = pool.Alloc(4);
    pool.Block(h) = "wxyz";
    char* a = static_cast<char*>(pool.Lock(h));
    char* b = static_cast<char*>(pool.Lock(h));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pool.reads, 1);
    EXPECT_EQ(pool.HandleFromAddress(a), h);
    a[0] = 'W';
    pool.Unlock(h, true);  // dirty, but still locked once
    EXPECT_EQ(pool.writes, 0);
    EXPECT_EQ(pool.GetLockedAddress(h), a);
    // This unlock passes false, yet the write is still expected: the change reported by the first
    // unlock has to be remembered until the lock count reaches zero.
    pool.Unlock(h, false);
    EXPECT_EQ(pool.writes, 1);
    EXPECT_EQ(pool.Block(h), "Wxyz");
    EXPECT_EQ(pool.GetLockedAddress(h), nullptr);
    // Unlocking what is not locked does nothing.
    pool.Unlock(h, true);
    EXPECT_EQ(pool.writes, 1);
}

TEST_F(HandlePoolFixture, CachedLocksOfEmptyAndBadHandles) {
    CCountingPool pool;
    const uint32_t empty = pool.Alloc(0);
    // Null means a failed lock, so a block of size 0 still has to yield some address.
    EXPECT_NE(pool.Lock(empty), nullptr);
    EXPECT_EQ(pool.reads, 0);  // an empty block is not read
    pool.Unlock(empty, true);
    EXPECT_EQ(pool.writes, 0);
    EXPECT_EQ(pool.Lock(999), nullptr);
    EXPECT_EQ(pool.GetLastError(), ERR_BADPARAMS);
}

TEST_F(HandlePoolFixture, TableReusesTheFirstFreeIndex) {
    CHandleTablePool table(std::make_unique<CMovableHandlePool>());
    ASSERT_EQ(table.GetLastError(), nullptr);
    EXPECT_EQ(table.Alloc(4), 1u);
    EXPECT_EQ(table.Alloc(4), 2u);
    EXPECT_EQ(table.Alloc(4), 3u);
    table.Free(2);
    EXPECT_EQ(table.Size(2), 0u);
    EXPECT_EQ(table.GetLastError(), ERR_BADPARAMS);
    EXPECT_EQ(table.Write(2, "x", 0, 1), ERR_UNKNOWN);
    // The gap at 2 is filled first; with 1 to 3 in use again, the next index is 4.
    EXPECT_EQ(table.Alloc(4), 2u);
    EXPECT_EQ(table.Alloc(4), 4u);
    // Indices 1 to 4 are in use by now, so 5 is the first one past the end.
    for (uint32_t bad : {0u, 5u, 1000u}) {
        EXPECT_EQ(table.Lock(bad), nullptr) << bad;
        EXPECT_EQ(table.Read(bad, nullptr, 0, 0), ERR_BADPARAMS) << bad;
    }
}

// Forwards to a pool that outlives it, so that a second table can read what the first stored.
class CForwardPool : public CHandlePool {
public:
    explicit CForwardPool(CHandlePool* to) : m_To(to) {}
    uint32_t Alloc(uint32_t s) override { return Done(m_To->Alloc(s)); }
    uint32_t Realloc(uint32_t h, uint32_t s) override { return Done(m_To->Realloc(h, s)); }
    // The comma runs Free first, so that Done picks up the error state Free left behind.
    void Free(uint32_t h) override { m_To->Free(h), Done(0); }
    void* Lock(uint32_t h) override { return m_To->Lock(h); }
    void Unlock(uint32_t h, bool d) override { m_To->Unlock(h, d); }
    uint32_t Size(uint32_t h) override { return Done(m_To->Size(h)); }
    ErrName Read(uint32_t h, void* b, uint32_t o, uint32_t n) override { return m_LastError = m_To->Read(h, b, o, n); }
    ErrName Write(uint32_t h, const void* d, uint32_t o, uint32_t n) override { return m_LastError = m_To->Write(h, d, o, n); }
    void SetUserValue(uint32_t v) override { m_To->SetUserValue(v); }
    uint32_t GetUserValue() override { return m_To->GetUserValue(); }

private:
    // Callers ask the forwarder for the last error, so it is copied after the forwarded call; that
    // call has finished by the time v is passed in.
    uint32_t Done(uint32_t v) {
        m_LastError = m_To->GetLastError();
        return v;
    }
    CHandlePool* m_To;
};

TEST_F(HandlePoolFixture, TableIsStoredInItsPoolAndReadBack) {
    CMovableHandlePool under;
    {
        CHandleTablePool table(std::make_unique<CForwardPool>(&under));
        table.Alloc(3);
        table.Alloc(5);
        table.Alloc(1);
        // Freeing the last index does not shorten the table: four entries of 4 bytes give the 16
        // bytes checked below.
        table.Free(3);
        ASSERT_EQ(table.Write(2, "hello", 0, 5), nullptr);
        table.SetUserValue(77);
    }  // destruction commits
    const uint32_t stored = under.GetUserValue();
    ASSERT_NE(stored, 0u);
    // {user value, handle of 1, handle of 2, 0 for the freed 3}
    EXPECT_EQ(under.Size(stored), 16u);
    // Declared after the pool it forwards to, so it is destroyed first and its storage is still
    // there.
    CHandleTablePool again(std::make_unique<CForwardPool>(&under));
    ASSERT_EQ(again.GetLastError(), nullptr);
    EXPECT_EQ(again.GetUserValue(), 77u);
    EXPECT_EQ(again.GetIndexCount(), 4u);
    char buf[8] = {};
    EXPECT_EQ(again.Read(2, buf, 0, 5), nullptr);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(again.Size(1), 3u);
    // Entry 3 came back as 0, which marks it free, so it is reused before the table grows.
    EXPECT_EQ(again.Alloc(2), 3u);
}

} // namespace
