/*
 * Runs the block-file store, the pool-file store and the folder-entry coder on files held in
 * memory. The store tests put a pool on a view of a growable memory file, so the raw bytes can be
 * measured, damaged or opened again by a second pool. Several tests close the first pool by ending
 * an inner block before they look at the bytes, because its last state is written only then.
 * Expected handles and positions are worked out from the stored layouts, so a change in allocation
 * order or rounding shows up here as different numbers.
 */
#include "engine/core/le.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_handle_pool.h"
#include "engine/files/hp_format.h"
#include "engine/files/hpfs.h"
#include "engine/files/mem_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The letter depends on position and seed: seed 1 starts with 'd' (3) and goes on with 'k' (10).
// The run repeats after 26 bytes, which does not divide a 64-byte block, so neighbouring blocks
// read in the wrong order give different text. Seeds that differ by a multiple of 26 give the same
// letters.
std::string StorePattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed) * 3) % 26);
    return s;
}

// Hands the pool a view to own while the bytes stay in f, which lets a test read them after the
// pool is gone. The view keeps a pointer to f, so f must outlive the pool; declaring the memory
// file first ensures that.
std::unique_ptr<CFile> View(CGrowableMemFile& f) { return std::make_unique<CGrowableMemFileView>(&f); }

// ---- block file -------------------------------------------------------------------------------

TEST(CBFHP, NewFileUnderAFileSystemIsTwoBlocksAfterCommit) {
    CGrowableMemFile disk;
    {
        auto pool = std::make_unique<CBFHP>();
        ASSERT_EQ(pool->Create(View(disk), 4096), nullptr);
        EXPECT_EQ(disk.Bytes().size(), 0u);  // nothing before the first commit
        CHPFS fs(std::move(pool));
        ASSERT_EQ(fs.GetInitError(), nullptr);
        ASSERT_EQ(fs.GetPool()->Commit(), nullptr);
        // Block 0 holds the header and block 1 the root folder's empty descriptor: 2 x 4096 =
        // 8192.
        EXPECT_EQ(disk.Bytes().size(), 8192u);
    }
    TBFHPHeader h;
    ASSERT_EQ(DecodeBFHPHeader(reinterpret_cast<const uint8_t*>(disk.Bytes().data()), 32, &h), nullptr);
    EXPECT_EQ(disk.Bytes().substr(0, 4), "HPFS");
    EXPECT_EQ(h.blockSize, 4096u);
    EXPECT_EQ(h.blocksInUse, 2u);
    EXPECT_EQ(h.userValue, 1u);  // the root folder's descriptor
    CBFHP again;
    ASSERT_EQ(again.Open(View(disk)), nullptr);
    EXPECT_EQ(again.GetHeader().blocksInUse, 2u);
    EXPECT_EQ(again.Size(1), 0u);
    // A handle of size 0 has no byte at offset 0.
    char c;
    EXPECT_EQ(again.Read(1, &c, 0, 1), ERR_BADPARAMS);
}

TEST(CBFHP, DepthGrowsWhenTheDescriptorIsFull) {
    CGrowableMemFile disk;
    CBFHP pool;
    ASSERT_EQ(pool.Create(View(disk), 64), nullptr);  // r = 16: 14 slots in a descriptor
    const uint32_t h = pool.Alloc(0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(pool.Realloc(h, 14 * 64), h);
    EXPECT_EQ(pool.GetDepth(h), 0u);
    std::vector<uint32_t> before;
    ASSERT_EQ(pool.GetDataBlocks(h, &before), nullptr);
    // One block more than the 14 slots can name. The block numbers move out of the descriptor into
    // an index block, and the descriptor then names that index block. The data blocks themselves
    // stay where they are, which is why the old list must be the start of the new one.
    ASSERT_EQ(pool.Realloc(h, 15 * 64), h);
    EXPECT_EQ(pool.GetDepth(h), 1u);
    std::vector<uint32_t> data, index;
    ASSERT_EQ(pool.GetDataBlocks(h, &data), nullptr);
    ASSERT_EQ(pool.GetIndexEntries(h, 1, 0, &index), nullptr);
    // The first index block holds the r - 1 first block numbers; its last entry is unused.
    EXPECT_EQ(std::vector<uint32_t>(index.begin(), index.begin() + 15), data);
    // Block 0 is always part of the header and can never hold data, so 0 can stand for an entry
    // not in use.
    EXPECT_EQ(index[15], 0u);
    EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.begin() + 14), before);
    // Two levels: 14 x 16 blocks fit depth 1; one more needs depth 2. The bytes survive it all.
    const std::string bytes = StorePattern(14 * 16 * 64 + 100, 1);
    // 14 x 16 x 64 + 100 = 14436 bytes take 226 blocks, two more than the 224 that depth 1 can
    // reach. The last block is only partly filled, with 36 of its 64 bytes.
    ASSERT_EQ(pool.Realloc(h, static_cast<uint32_t>(bytes.size())), h);
    EXPECT_EQ(pool.GetDepth(h), 2u);
    ASSERT_EQ(pool.Write(h, bytes.data(), 0, kPoolToEnd), nullptr);
    ASSERT_EQ(pool.Commit(), nullptr);
    CBFHP again;
    ASSERT_EQ(again.Open(View(disk)), nullptr);
    std::string back(bytes.size(), '\0');
    ASSERT_EQ(again.Read(h, back.data(), 0, kPoolToEnd), nullptr);
    EXPECT_EQ(back, bytes);
    // Shrinking keeps the depth until the handle is empty.
    ASSERT_EQ(again.Realloc(h, 10), h);
    EXPECT_EQ(again.GetDepth(h), 2u);
    ASSERT_EQ(again.Read(h, back.data(), 0, kPoolToEnd), nullptr);
    EXPECT_EQ(back.substr(0, 10), bytes.substr(0, 10));
    ASSERT_EQ(again.Realloc(h, 0), h);
    EXPECT_EQ(again.GetDepth(h), 0u);
    // Everything but the descriptor went back: only the header and the descriptor remain in use
    // or on the free list.
    EXPECT_EQ(again.GetHeader().blocksInUse - again.GetHeader().freeCount, 2u);
}

TEST(CBFHP, FreeingTheLastBlockShortensTheFileOtherBlocksAreReused) {
    CGrowableMemFile disk;
    CBFHP pool;
    ASSERT_EQ(pool.Create(View(disk), 64), nullptr);
    const uint32_t a = pool.Alloc(64);  // descriptor 1, data 2
    const uint32_t b = pool.Alloc(64);  // descriptor 3, data 4
    const uint32_t c = pool.Alloc(64);  // descriptor 5, data 6
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 3u);
    ASSERT_EQ(c, 5u);
    for (uint32_t h : {a, b, c}) pool.Write(h, StorePattern(64, static_cast<int>(h)).data(), 0, 64);
    ASSERT_EQ(pool.Commit(), nullptr);
    EXPECT_EQ(disk.Bytes().size(), 7u * 64);
    pool.Free(c);  // its data block 6, then its descriptor 5: each the last block in turn
    EXPECT_EQ(pool.GetLastError(), nullptr);
    // The file shrinks inside Free, with no Commit in between: blocks in use go from 7 to 6 to 5.
    // Block 4 is b's data, so the cut ends there.
    EXPECT_EQ(disk.Bytes().size(), 5u * 64);
    EXPECT_EQ(pool.GetHeader().blocksInUse, 5u);
    pool.Free(a);  // blocks 2 and 1 go to the free list; the file keeps its length
    EXPECT_EQ(disk.Bytes().size(), 5u * 64);
    // Data block 2 is freed first, onto an empty list, and becomes its head; descriptor 1 follows
    // as the head's one entry. The head counts itself, so the count is 2 while (2 - 1) mod 16 = 1
    // entry is stored.
    EXPECT_EQ(pool.GetHeader().freeCount, 2u);
    EXPECT_EQ(pool.GetHeader().freeHead, 2u);
    EXPECT_EQ(pool.Alloc(0), 1u);  // the head's entry first
    EXPECT_EQ(pool.Alloc(0), 2u);  // then the head block itself
    EXPECT_EQ(pool.GetHeader().freeCount, 0u);
    EXPECT_EQ(pool.Alloc(0), 5u);  // then never-used blocks
    std::string back(64, '\0');
    ASSERT_EQ(pool.Read(b, back.data(), 0, 64), nullptr);
    EXPECT_EQ(back, StorePattern(64, static_cast<int>(b)));
}

// Handles start at 2, because the 32-byte header takes two blocks of 16. A full free-list block
// accounts for four free blocks, itself and three entries, so 11 freed descriptors need a chain of
// three (4 + 4 + 3) whose head holds (11 - 1) mod 4 = 2 entries.
TEST(CBFHP, FreeListSpillsIntoNewHeadBlocks) {
    CGrowableMemFile disk;
    CBFHP pool;
    ASSERT_EQ(pool.Create(View(disk), 16), nullptr);  // r = 4: a free-list block holds 3 entries
    std::vector<uint32_t> handles;
    for (int i = 0; i < 12; ++i) handles.push_back(pool.Alloc(0));
    // Free all but the last so that nothing shortens the file.
    for (int i = 0; i < 11; ++i) pool.Free(handles[static_cast<size_t>(i)]);
    EXPECT_EQ(pool.GetHeader().freeCount, 11u);
    ASSERT_EQ(pool.Commit(), nullptr);
    CBFHP again;
    ASSERT_EQ(again.Open(View(disk)), nullptr);
    std::vector<uint32_t> taken;
    for (int i = 0; i < 11; ++i) taken.push_back(again.Alloc(0));
    // The order in which blocks come back depends on the chain, so only the sorted sets are
    // compared. A block lost from the chain would bring in a never-used number instead, and one
    // listed twice would appear twice.
    std::sort(taken.begin(), taken.end());
    std::vector<uint32_t> freed(handles.begin(), handles.begin() + 11);
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(taken, freed);
    EXPECT_EQ(again.GetHeader().freeCount, 0u);
}

TEST(CBFHP, FullPoolRefusesGrowthAndKeepsTheOldSize) {
    CGrowableMemFile disk;
    CBFHP pool;
    ASSERT_EQ(pool.Create(View(disk), 64, 6), nullptr);  // blocks 1 .. 5
    // Takes descriptor 1 and data blocks 2 and 3, which leaves blocks 4 and 5.
    const uint32_t h = pool.Alloc(2 * 64);
    ASSERT_NE(h, 0u);
    // Needs three more blocks with two left. The growth has to fail as a whole: a block taken on
    // the way and not given back would make the later Realloc to four blocks fail too, since that
    // one needs exactly the last two.
    EXPECT_EQ(pool.Realloc(h, 5 * 64), 0u);
    EXPECT_EQ(pool.GetLastError(), ERR_ALLOCFAIL);
    EXPECT_EQ(pool.Size(h), 128u);
    EXPECT_EQ(pool.Realloc(h, 4 * 64), h);
    // All of blocks 1 to 5 are taken now, so even a bare descriptor finds no room.
    EXPECT_EQ(pool.Alloc(0), 0u);
}

TEST(CBFHP, RunsOfConsecutiveBlocksReadAcrossBlockEdges) {
    CGrowableMemFile disk;
    CBFHP pool;
    ASSERT_EQ(pool.Create(View(disk), 64), nullptr);
    const uint32_t a = pool.Alloc(100);
    const uint32_t b = pool.Alloc(100);
    ASSERT_EQ(pool.Realloc(a, 300), a);  // a's later blocks come after b's: not consecutive
    const std::string bytes = StorePattern(300, 4);
    ASSERT_EQ(pool.Write(a, bytes.data(), 0, 300), nullptr);
    ASSERT_EQ(pool.Write(b, "0123456789", 95, 10), nullptr);  // cut at the size: 5 bytes
    std::string part(150, '\0');
    // Bytes 50 to 199 lie in a's first four data blocks, numbers 2, 3, 7 and 8. The read starts
    // and ends inside a block and has to jump over b's blocks 4 to 6, so it cannot be served as
    // one run.
    ASSERT_EQ(pool.Read(a, part.data(), 50, 150), nullptr);
    EXPECT_EQ(part, bytes.substr(50, 150));
    // Zeroed and longer than the five bytes from 95 to the size of 100, so the text read is still
    // terminated for the string compare.
    char tail[8] = {};
    ASSERT_EQ(pool.Read(b, tail, 95, kPoolToEnd), nullptr);
    EXPECT_STREQ(tail, "01234");
    // An offset equal to the size is refused, whereas a count that runs past the end, as in the
    // write to b above, is only cut.
    EXPECT_EQ(pool.Read(a, part.data(), 300, 1), ERR_BADPARAMS);
}

// A committed block file with one handle of three data blocks, for the damage cases.
std::string SmallBlockFile() {
    CGrowableMemFile disk;
    {
        CBFHP pool;
        pool.Create(View(disk), 64);
        const uint32_t h = pool.Alloc(150);
        pool.Write(h, StorePattern(150, 5).data(), 0, 150);
        pool.SetUserValue(h);
    }
    // No Commit is called here: destroying the pool writes what is pending, so the inner block
    // must end before the bytes are copied. The result has descriptor 1, data blocks 2 to 4 and
    // five blocks in use.
    return disk.Bytes();
}

TEST(CBFHP, DamagedHeadersAreRefused) {
    const std::string good = SmallBlockFile();
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Each case overwrites one header word of the good file. With blocks of 64 bytes, 0x4000000
    // blocks would be exactly 4 GB, so 0x4000001 is the first count past the limit. A free count
    // of 10 cannot be true with five blocks in use, and zero blocks in use would not even cover
    // the header.
    const Case cases[] = {
        {"magic", 0, 0x53465048 + 1},
        {"block size 0", 4, 0},
        {"block size not a power of two", 4, 96},
        {"block size too small", 4, 8},
        {"block size too large", 4, 1u << 21},
        {"no blocks in use", 8, 0},
        {"past 4 GB", 8, 0x4000001},
        {"free count above blocks in use", 16, 10},
        {"descriptor header size", 24, 12},
    };
    for (const Case& c : cases) {
        CGrowableMemFile disk(good);
        StoreLE32(disk.Bytes().data() + c.offset, c.value);
        CBFHP pool;
        EXPECT_EQ(pool.Open(View(disk)), ERR_INVALIDFORMAT) << c.what;
        EXPECT_FALSE(pool.IsAttached()) << c.what;
    }
    // With 20 of the 32 header bytes there is nothing complete to check, so the answer is the
    // end-of-file name and not the format name.
    CGrowableMemFile shortFile(good.substr(0, 20));
    CBFHP pool;
    EXPECT_EQ(pool.Open(View(shortFile)), ERR_EOF);
}

TEST(CBFHP, DamagedDescriptorsAnswerErrorNames) {
    const std::string good = SmallBlockFile();
    // The descriptor of handle 1 starts at 1 x 64; its slots begin eight bytes later.
    const size_t desc = 64;  // handle 1
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        ErrName expected;
    };
    // Depth 0 holds 14 x 64 = 896 bytes, so a size of 960 cannot fit. The slot cases name block
    // 999, far above the five in use, and block 0, the header. Writing 6 as a 32-bit word at the
    // depth also leaves the reserved half at 0.
    const Case cases[] = {
        {"depth above 5", desc + 4, 6, ERR_BADPARAMS},
        {"size beyond the depth's capacity", desc, 15 * 64, ERR_INVALIDFORMAT},
        {"data block past the blocks in use", desc + 8 + 4, 999, ERR_INVALIDFORMAT},
        {"data block inside the header", desc + 8, 0, ERR_INVALIDFORMAT},
    };
    for (const Case& c : cases) {
        CGrowableMemFile disk(good);
        StoreLE32(disk.Bytes().data() + c.offset, c.value);
        CBFHP pool;
        // Damage in a descriptor does not stop the pool from opening. It is reported when the
        // handle is used, so the other handles of the file stay reachable.
        ASSERT_EQ(pool.Open(View(disk)), nullptr) << c.what;
        std::string buf(150, '\0');
        EXPECT_EQ(pool.Read(1, buf.data(), 0, kPoolToEnd), c.expected) << c.what;
        EXPECT_EQ(pool.Lock(1), nullptr) << c.what;
    }
    CGrowableMemFile disk(good);
    CBFHP pool;
    ASSERT_EQ(pool.Open(View(disk)), nullptr);
    // Block 0 is the header, 5 is the first never-used block and 1000 lies far beyond it. Size
    // answers 0 for an empty handle too, so only the last error tells a bad handle from an empty
    // one.
    for (uint32_t bad : {0u, 5u, 1000u}) {
        EXPECT_EQ(pool.Size(bad), 0u);
        EXPECT_EQ(pool.GetLastError(), ERR_BADPARAMS);
    }
}

// The stored bytes, field by field: header, descriptor and free-list block of a small file.
TEST(CBFHP, StoredBytesFollowTheLayout) {
    CGrowableMemFile disk;
    {
        CBFHP pool;
        ASSERT_EQ(pool.Create(View(disk), 64), nullptr);
        const uint32_t a = pool.Alloc(100);  // descriptor 1, data 2 and 3
        const uint32_t b = pool.Alloc(0);    // descriptor 4
        const uint32_t c = pool.Alloc(1);    // descriptor 5, data 6
        ASSERT_EQ(pool.Write(a, StorePattern(100, 7).data(), 0, 100), nullptr);
        ASSERT_EQ(pool.Write(c, "z", 0, 1), nullptr);
        pool.Free(b);  // block 4 heads the free list, with no entries
        pool.Free(a);  // blocks 3, 2 and 1 become its entries 1, 2 and 3
        pool.SetUserValue(c);
    }
    const std::string& f = disk.Bytes();
    auto word = [&](size_t at) { return LoadLE32(f.data() + at); };
    ASSERT_EQ(f.size(), 6u * 64 + 1);  // the last data block holds one written byte
    EXPECT_EQ(f.substr(0, 4), "HPFS");
    // Words 1 to 7 in order: block size, blocks in use (0 to 6), no limit, four free blocks,
    // free-list head 4, descriptor header size and user value 5. The freed blocks lie below c's,
    // so blocks in use stays at 7.
    const uint32_t header[] = {64, 7, 0xFFFFFFFF, 4, 4, 8, 5};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(word(4 + 4 * i), header[i]) << "header word " << i + 1;
    // Descriptor 5: size 1, depth 0, reserved 0, first slot data block 6.
    EXPECT_EQ(word(5 * 64), 1u);
    EXPECT_EQ(LoadLE16(f.data() + 5 * 64 + 4), 0u);
    EXPECT_EQ(LoadLE16(f.data() + 5 * 64 + 6), 0u);
    EXPECT_EQ(word(5 * 64 + 8), 6u);
    EXPECT_EQ(f[6 * 64], 'z');
    // Free-list head 4: position 0 unused (the list was empty), then 3, 2, 1.
    EXPECT_EQ(word(4 * 64 + 4), 3u);
    // Four free blocks give (4 - 1) mod 16 = 3 entries, at words 1 to 3. The order shows that Free
    // returns the data blocks from the last to the first and the descriptor at the end.
    EXPECT_EQ(word(4 * 64 + 8), 2u);
    EXPECT_EQ(word(4 * 64 + 12), 1u);
    // Block 2 is only named by the list and is not a list block itself, so freeing it leaves its
    // old bytes in the file.
    EXPECT_EQ(f.substr(2 * 64, 64), StorePattern(100, 7).substr(0, 64));
}

// ---- pool file --------------------------------------------------------------------------------

std::unique_ptr<CFileHandlePool> NewPool(CGrowableMemFile& disk, uint32_t unit = 16) {
    // A pool file needs a valid header and table before Open accepts it, so the empty layout is
    // written first, straight to the memory file.
    CFileHandlePool::WriteEmpty(&disk, unit, 0);
    auto pool = std::make_unique<CFileHandlePool>();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // must return the pool.
    EXPECT_EQ(pool->Open(View(disk)), nullptr);
    return pool;
}

// Turns the extents into pairs, which can be compared with a literal list and printed when a test
// fails.
std::vector<std::pair<uint32_t, uint32_t>> Extents(const CFileHandlePool& p) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TPoolExtent& e : p.GetExtents()) out.emplace_back(e.pos, e.len);
    return out;
}

// A block takes 16 x ((size + 19) / 16) bytes including its size word, and the handle is four past
// its start. Size 10 takes 36 to 52 (handle 40), 12 still takes 16 bytes, 52 to 68 (handle 56),
// and 13 takes 32, 68 to 100 (handle 72).
TEST(CFileHandlePool, AllocatesFirstFitFromTheOpenEnd) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    EXPECT_STREQ(pool->GetClassName(), "CFileHandlePool");
    EXPECT_EQ(pool->Alloc(10), 40u);
    EXPECT_EQ(Extents(*pool), (std::vector<std::pair<uint32_t, uint32_t>>{{52, kPoolOpenLength}}));
    EXPECT_EQ(pool->Alloc(12), 56u);  // 12 + 4 fits 16
    EXPECT_EQ(pool->Alloc(13), 72u);  // 13 + 4 needs 32
    EXPECT_EQ(Extents(*pool), (std::vector<std::pair<uint32_t, uint32_t>>{{100, kPoolOpenLength}}));
    EXPECT_EQ(pool->GetHeader().blockCount, 3u);
}

TEST(CFileHandlePool, StoredBytesFollowTheLayout) {
    CGrowableMemFile disk;
    {
        auto pool = NewPool(disk);
        const uint32_t h = pool->Alloc(10);
        pool->Write(h, "0123456789", 0, 10);
        pool->SetUserValue(h);
    }
    const std::string& f = disk.Bytes();
    auto word = [&](size_t at) { return LoadLE32(f.data() + at); };
    ASSERT_EQ(f.size(), 60u);  // header, one block of 16, the table of one extent
    EXPECT_EQ(f.substr(0, 4), "POOL");
    const uint32_t header[] = {52, 1, 1, 0, 36, 0, 16, 40};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(word(4 + 4 * i), header[i]) << "header word " << i + 1;
    EXPECT_EQ(word(36), 10u);
    EXPECT_EQ(f.substr(40, 10), "0123456789");
    // The table is stored at 52, inside the open extent it describes. Table space is not counted
    // as used, so the next allocation may take that place and the table has to be written again
    // afterwards.
    EXPECT_EQ(word(52), 52u);
    EXPECT_EQ(word(56), kPoolOpenLength);
}

TEST(CFileHandlePool, FreedNeighboursMergeAndTheOpenExtentMovesBack) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    const uint32_t a = pool->Alloc(10), b = pool->Alloc(10), c = pool->Alloc(10), d = pool->Alloc(10);
    pool->Free(b);
    pool->Free(c);
    // b (52 to 68) and c (68 to 84) become one extent of 32 bytes, which is what lets the next
    // block of 20 bytes, 32 when rounded, start at b's old place. Freeing d later touches the open
    // end, which then moves back to 84.
    EXPECT_EQ(Extents(*pool), (std::vector<std::pair<uint32_t, uint32_t>>{{52, 32}, {100, kPoolOpenLength}}));
    EXPECT_EQ(pool->Alloc(20), b);  // first fit takes the merged extent
    pool->Free(d);
    EXPECT_EQ(Extents(*pool), (std::vector<std::pair<uint32_t, uint32_t>>{{84, kPoolOpenLength}}));
    pool->Free(b);
    pool->Free(a);
    EXPECT_EQ(Extents(*pool), (std::vector<std::pair<uint32_t, uint32_t>>{{36, kPoolOpenLength}}));
}

TEST(CFileHandlePool, ReallocInPlaceOrMovedWithTheClientTold) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    pool->SetCallbackData(&moves);
    // The lambda captures nothing and gets the list through the callback data, the pointer set
    // just above.
    pool->SetRelocateCallback([](uint32_t o, uint32_t n, void* d) -> ErrName {
        static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(d)->emplace_back(o, n);
        return nullptr;
    });
    const uint32_t a = pool->Alloc(10);
    const uint32_t b = pool->Alloc(10);
    pool->Write(a, "0123456789", 0, 10);
    const auto before = Extents(*pool);
    EXPECT_EQ(pool->Realloc(a, 12), a);  // same rounded size: only the size word
    EXPECT_EQ(Extents(*pool), before);
    EXPECT_EQ(pool->Size(a), 12u);
    // 40 bytes round to 48, so b now runs from 52 to 100.
    EXPECT_EQ(pool->Realloc(b, 40), b);  // grows into the open extent behind it
    pool->Free(b);
    EXPECT_EQ(pool->Realloc(a, 40), a);  // grows into the free space behind it
    EXPECT_TRUE(moves.empty());
    const uint32_t c = pool->Alloc(4);  // now something lies behind a
    // a occupies 36 to 84 and c starts right behind it, so 208 rounded bytes cannot fit in place.
    // The block is copied to a new position, and the callback reports the old and the new handle
    // exactly once.
    const uint32_t moved = pool->Realloc(a, 200);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, a);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(a, moved));
    char buf[11] = {};
    EXPECT_EQ(pool->Read(moved, buf, 0, 10), nullptr);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(pool->Size(c), 4u);
    // Shrinking frees the tail.
    EXPECT_EQ(pool->Realloc(moved, 10), moved);
}

TEST(CFileHandlePool, ReadWriteLocksAndTheirErrors) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    const uint32_t h = pool->Alloc(8);
    pool->Unlock(h, true);
    EXPECT_EQ(pool->GetLastError(), ERR_NOTFOUND);
    // Eight bytes are stored and the error still comes back, unlike the block file, which cuts
    // such a write and reports success.
    EXPECT_EQ(pool->Write(h, "abcdefghij", 0, 10), ERR_OUTOFRANGE);  // up to the end, then the error
    char buf[16] = {};
    EXPECT_EQ(pool->Read(h, buf, 9, 1), ERR_OUTOFRANGE);
    EXPECT_EQ(pool->Read(h, buf, 4, kPoolToEnd), nullptr);
    EXPECT_STREQ(buf, "efgh");
    char* copy = static_cast<char*>(pool->Lock(h));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(pool->HandleFromAddress(copy), h);
    EXPECT_EQ(pool->Write(h, "XY", 0, 2), nullptr);  // goes to the copy
    EXPECT_EQ(copy[0], 'X');
    // Moving or resizing the block would leave the caller's locked copy out of step, so the call
    // answers 0 until the lock is released.
    EXPECT_EQ(pool->Realloc(h, 100), 0u);  // a locked block stays where it is
    pool->Unlock(h, false);
    std::memset(buf, 0, sizeof buf);
    // Reads from the file again now that the lock is gone. The bytes changed through Write are
    // there even though false was passed to Unlock.
    EXPECT_EQ(pool->Read(h, buf, 0, 8), nullptr);
    EXPECT_STREQ(buf, "XYcdefgh");
    // 41 and 44 point into h's own block, where stored data would be taken for a size word: for 44
    // the word at 40 is the text itself. 52 is where the open extent starts. Only the presence of
    // an error is checked, not its name.
    for (uint32_t bad : {0u, 41u, 44u, 52u, 1000u}) {
        EXPECT_EQ(pool->Size(bad), 0u) << bad;
        EXPECT_NE(pool->GetLastError(), nullptr) << bad;
    }
}

TEST(CFileHandlePool, CommitWritesHeaderAndTableAndCutsTheFile) {
    CGrowableMemFile disk;
    uint32_t a, b, c;
    {
        auto pool = NewPool(disk);
        a = pool->Alloc(10);
        b = pool->Alloc(30);
        c = pool->Alloc(10);
        pool->Write(c, "keep me!!!", 0, 10);
        pool->Free(b);
        pool->SetUserValue(a);
        ASSERT_EQ(pool->Commit(), nullptr);
        // The table (2 extents, 16 bytes) fits the freed 48 bytes, so the file ends at the open extent.
        EXPECT_EQ(pool->GetHeader().tablePos, 52u);
        // a takes 36 to 52, b 52 to 100 and c 100 to 116. The reopened pool still lists 52 with 48
        // free bytes, although the table itself lies there.
        EXPECT_EQ(disk.Bytes().size(), 116u);
    }
    CFileHandlePool again;
    ASSERT_EQ(again.Open(View(disk)), nullptr);
    EXPECT_EQ(again.GetUserValue(), a);
    EXPECT_EQ(Extents(again), (std::vector<std::pair<uint32_t, uint32_t>>{{52, 48}, {116, kPoolOpenLength}}));
    char buf[11] = {};
    EXPECT_EQ(again.Read(c, buf, 0, 10), nullptr);
    EXPECT_STREQ(buf, "keep me!!!");
}

TEST(CFileHandlePool, DamagedFilesAreRefused) {
    CGrowableMemFile good;
    {
        auto pool = NewPool(good);
        pool->Alloc(10);
        const uint32_t b = pool->Alloc(30);
        pool->Alloc(10);
        pool->Free(b);
    }
    // The table's place depends on where free space was found at closing, so it is taken from the
    // header. Here it holds {52, 48} and the open extent at 116.
    const uint32_t table = LoadLE32(good.Bytes().data() + 4);
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        ErrName expected;
    };
    // The huge count shows why the check needs 64 bits: 0x20000000 extents of 8 bytes are exactly
    // 2^32, which would wrap to 0 in 32 bits. An extent of 200 bytes from 52 would reach 252, past
    // the next one at 116.
    const Case cases[] = {
        {"magic", 0, 0x4C4F4F51, ERR_NOTPOOLFILE},
        {"last extent not the open one", table + 12, 100, ERR_UNKNOWN},
        {"table past the end", 4, 1000, ERR_INVALIDFORMAT},
        {"table count huge", 8, 0x20000000, ERR_INVALIDFORMAT},
        {"table empty", 8, 0, ERR_INVALIDFORMAT},
        {"allocation unit 0", 28, 0, ERR_INVALIDFORMAT},
        {"extent inside the header", table, 8, ERR_INVALIDFORMAT},
        {"extent overlapping the next", table + 4, 200, ERR_INVALIDFORMAT},
        {"extents out of order", table + 8, 40, ERR_INVALIDFORMAT},
        {"open extent past the end", table + 8, 5000, ERR_INVALIDFORMAT},
    };
    for (const Case& c : cases) {
        CGrowableMemFile disk(good.Bytes());
        StoreLE32(disk.Bytes().data() + c.offset, c.value);
        CFileHandlePool pool;
        EXPECT_EQ(pool.Open(View(disk)), c.expected) << c.what;
    }
    // A stale compaction state only steers compaction: it is found again from scratch.
    for (uint32_t frontier : {0u, 5000u}) {
        // Frontier 0 lies before the header's end and 5000 past the end of the file. Neither
        // refuses the file; both reset cursor and frontier to their starting values.
        CGrowableMemFile disk(good.Bytes());
        StoreLE32(disk.Bytes().data() + 20, frontier);
        CFileHandlePool pool;
        ASSERT_EQ(pool.Open(View(disk)), nullptr) << frontier;
        EXPECT_EQ(pool.GetHeader().cursor, kPoolCursorUnknown);
        EXPECT_EQ(pool.GetHeader().frontier, kPoolHeaderSize);
    }
    // A size word that reaches into free space makes its handle unusable, not the pool.
    CGrowableMemFile disk(good.Bytes());
    // Offset 36 is the size word of handle 40, whose block ends at 52, where the freed extent
    // begins.
    StoreLE32(disk.Bytes().data() + 36, 1000);
    CFileHandlePool pool;
    ASSERT_EQ(pool.Open(View(disk)), nullptr);
    EXPECT_EQ(pool.Size(40), 0u);
    EXPECT_EQ(pool.GetLastError(), ERR_INVALIDFORMAT);
    // Free must refuse such a handle: giving back about 1000 bytes would mark the blocks behind it
    // as free. The unchanged number of extents shows that nothing was given back.
    pool.Free(40);
    EXPECT_EQ(pool.GetExtents().size(), 2u);
}

// Moves recorded by the relocation callback, applied to a client's own list of handles.
struct TClient {
    std::vector<uint32_t> handles;
    // An old handle the client does not hold answers an error, so a move reported twice or for the
    // wrong block makes compaction fail. Entries set to 0 for freed blocks never match, since 0 is
    // not a handle.
    static ErrName Moved(uint32_t o, uint32_t n, void* d) {
        for (uint32_t& h : static_cast<TClient*>(d)->handles)
            if (h == o) {
                h = n;
                return nullptr;
            }
        return ERR_UNKNOWN;
    }
};

TEST(CFileHandlePool, CompactionPacksBlocksAndKeepsTheirBytes) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    TClient client;
    std::vector<std::string> bytes;
    for (int i = 0; i < 40; ++i) {
        bytes.push_back(StorePattern(static_cast<size_t>(5 + i * 3), i));
        const uint32_t h = pool->Alloc(static_cast<uint32_t>(bytes.back().size()));
        pool->Write(h, bytes.back().data(), 0, kPoolToEnd);
        client.handles.push_back(h);
    }
    // Frees 14 of the 40 blocks. Their sizes differ, so the holes do too, and blocks cannot simply
    // be swapped into holes of equal length.
    for (int i = 0; i < 40; i += 3) {
        pool->Free(client.handles[static_cast<size_t>(i)]);
        client.handles[static_cast<size_t>(i)] = 0;
    }
    pool->SetCallbackData(&client);
    pool->SetRelocateCallback(&TClient::Moved);
    int steps = 0;
    ErrName err = nullptr;
    while ((err = pool->Compact()) == nullptr && steps < 1000) ++steps;
    // Compact answers null after a step with work left and this name once nothing is left to move.
    // The step limit turns a compaction that never finishes into a failed test instead of a hang.
    EXPECT_EQ(err, ERR_COMPACTED);
    EXPECT_EQ(pool->GetExtents().size(), 1u);
    for (size_t i = 0; i < client.handles.size(); ++i) {
        if (!client.handles[i]) continue;
        std::string back(bytes[i].size(), '\0');
        ASSERT_EQ(pool->Read(client.handles[i], back.data(), 0, kPoolToEnd), nullptr) << i;
        EXPECT_EQ(back, bytes[i]) << i;
    }
}

TEST(CFileHandlePool, RefusedRelocationIsUndone) {
    CGrowableMemFile disk;
    auto pool = NewPool(disk);
    TClient client;
    for (int i = 0; i < 4; ++i) {
        const uint32_t h = pool->Alloc(8);
        pool->Write(h, StorePattern(8, i).data(), 0, 8);
        client.handles.push_back(h);
    }
    pool->Free(client.handles[0]);
    client.handles[0] = 0;
    const uint32_t refuse = client.handles[3];
    // Static, so that the lambda can use it without a capture and still convert to the callback
    // type.
    static uint32_t s_Refuse;
    s_Refuse = refuse;
    pool->SetCallbackData(&client);
    pool->SetRelocateCallback([](uint32_t o, uint32_t n, void* d) -> ErrName {
        if (o == s_Refuse) return ERR_LOCKFAIL;
        return TClient::Moved(o, n, d);
    });
    const auto before = client.handles;
    // The refusal comes back as Compact's own result. The client's list is unchanged, so the pool
    // has to undo its side as well: each old handle must still read its old bytes.
    EXPECT_EQ(pool->Compact(), ERR_LOCKFAIL);
    EXPECT_EQ(client.handles, before);
    for (size_t i = 1; i < 4; ++i) {
        char buf[9] = {};
        EXPECT_EQ(pool->Read(client.handles[i], buf, 0, 8), nullptr);
        EXPECT_EQ(std::string(buf), StorePattern(8, static_cast<int>(i)));
    }
}

TEST(CFileHandlePool, TablePoolCompactionFollowsEveryMove) {
    CGrowableMemFile disk;
    CFileHandlePool::WriteEmpty(&disk, 16, 0);
    std::map<uint32_t, std::string> content;
    {
        auto file = std::make_unique<CFileHandlePool>();
        ASSERT_EQ(file->Open(View(disk)), nullptr);
        CHandleTablePool table(std::move(file));
        for (int i = 0; i < 30; ++i) {
            const uint32_t idx = table.Alloc(static_cast<uint32_t>(3 + (i * 5) % 40));
            content[idx] = StorePattern(table.Size(idx), i);
            table.Write(idx, content[idx].data(), 0, kPoolToEnd);
        }
        // Grow some so that they move behind the others, free others to leave holes.
        for (uint32_t idx : {2u, 7u, 11u}) {
            content[idx] += StorePattern(100, static_cast<int>(idx));
            // The index stays the same although the block behind it may move. The table takes up
            // the new handle, which is why its callers need no callback of their own.
            ASSERT_EQ(table.Realloc(idx, static_cast<uint32_t>(content[idx].size())), idx);
            table.Write(idx, content[idx].data(), 0, kPoolToEnd);
        }
        for (uint32_t idx : {4u, 5u, 20u}) {
            table.Free(idx);
            content.erase(idx);
        }
        ASSERT_EQ(table.Commit(), nullptr);
        int steps = 0;
        ErrName err = nullptr;
        while ((err = table.Compact()) == nullptr && steps < 2000) ++steps;
        EXPECT_EQ(err, ERR_COMPACTED);
        auto* pool = static_cast<CFileHandlePool*>(table.GetUnderlying());
        // A single extent means no hole is left anywhere, including around the blocks the table
        // keeps for itself.
        EXPECT_EQ(pool->GetExtents().size(), 1u);
        for (const auto& [idx, bytes] : content) {
            std::string back(bytes.size(), '\0');
            ASSERT_EQ(table.Read(idx, back.data(), 0, kPoolToEnd), nullptr) << idx;
            EXPECT_EQ(back, bytes) << idx;
        }
    }
    // Reopened, the table and the bytes are there.
    auto file = std::make_unique<CFileHandlePool>();
    ASSERT_EQ(file->Open(View(disk)), nullptr);
    CHandleTablePool table(std::move(file));
    // A constructor cannot return an error, so the last error is the place where a failed load of
    // the table would show.
    ASSERT_EQ(table.GetLastError(), nullptr);
    for (const auto& [idx, bytes] : content) {
        std::string back(bytes.size(), '\0');
        ASSERT_EQ(table.Read(idx, back.data(), 0, kPoolToEnd), nullptr) << idx;
        EXPECT_EQ(back, bytes) << idx;
    }
}

// ---- folder data ------------------------------------------------------------------------------

TEST(HPFolder, EntriesMustLieInsideTheData) {
    std::vector<uint8_t> data;
    EncodeHPFolderEntry(5, kHPEntryFolder, "maps", &data);
    EncodeHPFolderEntry(9, 0, "game.xml", &data);
    std::vector<THPFolderEntry> entries;
    ASSERT_EQ(ParseHPFolder(data.data(), data.size(), &entries), nullptr);
    ASSERT_EQ(entries.size(), 2u);
    // The name is a view into data, so data must stay alive and unchanged while the entries are in
    // use.
    EXPECT_EQ(entries[1].name, "game.xml");
    EXPECT_EQ(entries[1].offset, 12u);
    for (size_t cut = 1; cut < data.size(); ++cut) {
        // The first entry is 8 + 4 = 12 bytes long, so a cut at 12 leaves one whole, valid entry.
        // Every other cut ends inside an entry's header or name.
        if (cut == 12) continue;
        EXPECT_EQ(ParseHPFolder(data.data(), cut, &entries), ERR_INVALIDFORMAT) << cut;
    }
    std::vector<uint8_t> zero = data;
    StoreLE32(zero.data(), 0);
    EXPECT_EQ(ParseHPFolder(zero.data(), zero.size(), &entries), ERR_INVALIDFORMAT);
    // All 300 name bytes are present, so the entry lies inside the data and only the limit of 255
    // can refuse it.
    std::vector<uint8_t> longName(8 + 300, 'x');
    StoreLE32(longName.data(), 3);
    StoreLE16(longName.data() + 4, 0);
    StoreLE16(longName.data() + 6, 300);
    EXPECT_EQ(ParseHPFolder(longName.data(), longName.size(), &entries), ERR_INVALIDFORMAT);
}

} // namespace
