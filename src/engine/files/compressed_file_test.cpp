// LZSS and LZIS containers: layout, block handling, growth and shrinking, damaged containers
// and the transparent opener.
#include "engine/files/compressed_file.h"

#include "engine/core/le.h"
#include "engine/files/lzss_codec.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace compressed_file_test {

using Bytes = std::vector<uint8_t>;

// The compressible form has runs of 13 equal values from 0 to 6, with 1 added at about one place
// in four; the other form is plain generator noise that a block coder cannot shorten. The same
// seed gives the same bytes, so a test can build its expected data again.
Bytes Pattern(size_t n, uint32_t seed, bool compressible = true) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = compressible ? static_cast<uint8_t>((i / 13) % 7 + (rng() % 4 == 0)) : static_cast<uint8_t>(rng());
    return b;
}

// Writes `data` into a new container in memory and answers the container's bytes.
Bytes MakeContainer(bool lzss, const Bytes& data, uint32_t blockSize, uint8_t level) {
    // Create takes ownership, but the bare pointer is kept because the container's bytes can be
    // reached through it while f lives.
    auto* mem = new CGrowableMemFile;
    std::unique_ptr<CCompressedFile> f;
    if (lzss) f = CLzssFile::Create(mem, blockSize, level, true);
    else f = CLzisFile::Create(mem, blockSize, level, true);
    EXPECT_TRUE(f);
    EXPECT_EQ(f->Write(data.data(), static_cast<uint32_t>(data.size())), nullptr);
    // Without this the image would lack its header and table, which are written at Flush and not
    // by Write.
    EXPECT_EQ(f->Flush(), nullptr);
    // The return value is built before f is destroyed, and f takes mem with it, so the bytes are
    // still there to copy.
    return mem->ByteVector();
}

// Going through WrapCompressedFile lets the tag choose the class, so the tests check that choice
// as well. The image is copied into a new file and stays usable for another open.
std::unique_ptr<CFile> OpenContainer(const Bytes& image, ErrName* err) {
    return WrapCompressedFile(std::make_unique<CGrowableMemFile>(image), FILE_READ, err);
}

Bytes ReadAll(CFile* f) {
    Bytes out(f->GetSize());
    f->Seek(0, FILE_SEEK_BEGIN);
    uint32_t n = 0;
    EXPECT_EQ(f->Read(out.data(), static_cast<uint32_t>(out.size()), &n), nullptr);
    // Since Read gets a count pointer, a short read is no error; cutting the result to n makes it
    // show as a length mismatch in the caller's comparison.
    out.resize(n);
    return out;
}

TEST(CCompressedFile, RoundTripsAroundBlockBoundaries) {
    for (bool lzss : {false, true}) {
        const uint8_t level = lzss ? 0xC5 : 2;
        // With 4096-byte blocks these sizes give an empty file, a block one byte short, an exactly
        // full one, one byte in a second block, and 12388 bytes, which is three full blocks and a
        // last one of 100.
        for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 100}}) {
            const Bytes data = Pattern(n, static_cast<uint32_t>(n));
            const Bytes image = MakeContainer(lzss, data, 4096, level);
            ErrName err = nullptr;
            auto f = OpenContainer(image, &err);
            ASSERT_TRUE(f) << err;
            EXPECT_TRUE(f->IsKindOf(lzss ? CLzssFile::s_ClassName : CLzisFile::s_ClassName));
            EXPECT_TRUE(ZrCast<CCompressedFile>(f.get()));
            EXPECT_EQ(ReadAll(f.get()), data) << "lzss=" << lzss << " n=" << n;
        }
    }
}

// Three blocks need three table entries of 4 bytes behind the 14-byte header, so the data starts
// at 14 + 3 * 4 = 26. The expectations below read the header fields at their fixed offsets.
TEST(CCompressedFile, NewContainerWithThreeBlocksStartsDataAtTwentySix) {
    const Bytes image = MakeContainer(false, Pattern(3 * 1000, 1), 1000, 1);
    ASSERT_GE(image.size(), 26u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "LZIS");
    EXPECT_EQ(LoadLE32(&image[4]), 3000u);
    EXPECT_EQ(LoadLE32(&image[8]), 1000u);
    EXPECT_EQ(image[12], 1);
    EXPECT_EQ(LoadLE32(&image[14]), 26u);
}

TEST(CCompressedFile, RandomBlockIsStoredRaw) {
    const Bytes noise = Pattern(kSaveBlockSize, 4, false);
    const Bytes image = MakeContainer(false, noise, kSaveBlockSize, kSaveLevel);
    // One table entry puts the data at 14 + 4 = 18. The noise must take exactly its own 131072
    // bytes, because a stored length equal to the block's length is what marks it as raw.
    EXPECT_EQ(image.size(), 18u + kSaveBlockSize);
    EXPECT_EQ(LoadLE32(&image[14]), 18u);
    ErrName err;
    auto f = OpenContainer(image, &err);
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f.get()), noise);
}

TEST(CLzssFile, LevelDecidesWindowAndBadLevelFailsOnFirstRead) {
    const Bytes data = Pattern(5000, 2);
    // 5000 bytes fit in one block of 8192, so the single block is shorter than the block size in
    // the header.
    Bytes image = MakeContainer(true, data, 8192, 0xA4);
    ErrName err;
    auto f = OpenContainer(image, &err);
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f.get()), data);

    // Offset 12 is the level byte. Only the level changes; the table and the stored bytes stay
    // valid, so the open has nothing to refuse.
    image[12] = 0x95;
    f = OpenContainer(image, &err);
    ASSERT_TRUE(f) << "the level is only checked when a block is decoded";
    uint8_t b;
    EXPECT_EQ(f->Read(&b, 1), ERR_NOSUCHBITLENGTHS);

    // Create checks the level at once, unlike Open. A refused container that was to be owned is
    // destroyed by Create, so the new file needs no cleanup here.
    EXPECT_FALSE(CLzssFile::Create(new CGrowableMemFile, 4096, 0x95, true, &err));
    EXPECT_EQ(err, ERR_NOSUCHBITLENGTHS);
    EXPECT_FALSE(CLzisFile::Create(new CGrowableMemFile, 4096, 4, true, &err));
    EXPECT_EQ(err, ERR_BADPARAMS);
}

TEST(CCompressedFile, PartialWriteDecodesTheBlockAndWholeWriteDoesNot) {
    const uint32_t bs = kSaveBlockSize;
    const Bytes data = Pattern(2 * bs, 5);
    const Bytes image = MakeContainer(false, data, bs, 2);
    auto* mem = new CGrowableMemFile(image);
    auto f = CLzisFile::Open(mem, true);
    ASSERT_TRUE(f);

    const uint8_t one = 0xAB;
    // The position is the middle of block 0. One byte replaces part of the block, so the rest has
    // to be decoded first, which is the one decode counted below.
    f->Seek(static_cast<int32_t>(bs / 2), FILE_SEEK_BEGIN);
    ASSERT_EQ(f->Write(&one, 1), nullptr);
    EXPECT_EQ(f->GetDecodeCount(), 1u);

    const Bytes whole = Pattern(bs, 6);
    // Block 1 is overwritten from its first to its last byte, so its old content is not needed.
    // Moving to it stores the changed block 0, which compresses but does not decode, and the count
    // stays at 1.
    f->Seek(static_cast<int32_t>(bs), FILE_SEEK_BEGIN);
    ASSERT_EQ(f->Write(whole.data(), bs), nullptr);
    EXPECT_EQ(f->GetDecodeCount(), 1u);
    ASSERT_EQ(f->Flush(), nullptr);

    Bytes expect = data;
    expect[bs / 2] = one;
    std::copy(whole.begin(), whole.end(), expect.begin() + bs);
    // The second container works on a copy of the flushed bytes, so what it reads comes from the
    // stored form and not from the block still buffered in f.
    auto g = CLzisFile::Open(new CGrowableMemFile(mem->ByteVector()), true);
    ASSERT_TRUE(g);
    EXPECT_EQ(ReadAll(g.get()), expect);
}

TEST(CCompressedFile, SeekPastEndAndWriteLeavesZeros) {
    for (bool lzss : {false, true}) {
        auto* mem = new CGrowableMemFile;
        std::unique_ptr<CCompressedFile> f;
        if (lzss) f = CLzssFile::Create(mem, 1024, 0xB4, true);
        else f = CLzisFile::Create(mem, 1024, 3, true);
        const Bytes head = Pattern(100, 1, false);
        ASSERT_EQ(f->Write(head.data(), 100), nullptr);
        // The write left the position at 100, so this moves it to 5100. The seek alone does not
        // grow the file; the one-byte write does, to 5101.
        f->Seek(5000, FILE_SEEK_CURRENT);
        const uint8_t tail = 7;
        ASSERT_EQ(f->Write(&tail, 1), nullptr);
        ASSERT_EQ(f->GetSize(), 5101u);
        ASSERT_EQ(f->Flush(), nullptr);
        // 5101 / 1024 rounded up is 5. The tail byte falls in block 4, which covers 4096 to 5119,
        // and blocks 1 to 3 are never written, so they must read as zeros.
        EXPECT_EQ(f->GetTableBlockCount(), 5u);

        Bytes expect(5101, 0);
        std::copy(head.begin(), head.end(), expect.begin());
        expect[5100] = tail;
        ErrName err;
        auto g = OpenContainer(mem->ByteVector(), &err);
        ASSERT_TRUE(g) << err;
        EXPECT_EQ(ReadAll(g.get()), expect);
    }
}

// A short last block kept raw must be stored again when the file grows past it: read at the
// full block length its raw bytes would be taken for a compressed block.
TEST(CCompressedFile, AppendingToAReopenedContainerRestoresTheShortRawBlock) {
    const Bytes head = Pattern(100, 11, false);
    // 100 bytes of noise do not shrink, so the only block is stored as 100 raw bytes, equal to its
    // length at this size.
    auto* mem = new CGrowableMemFile(MakeContainer(false, head, 1024, 2));
    auto f = CLzisFile::Open(mem, true);
    ASSERT_TRUE(f);
    f->Seek(3000, FILE_SEEK_BEGIN);  // block 0 grows without being written
    const Bytes tail = Pattern(2000, 12);
    // With 1024-byte blocks, position 3000 is in block 2, so the write itself touches neither
    // block 0 nor block 1. Block 0's length still goes from 100 to 1024, which is the case under
    // test.
    ASSERT_EQ(f->Write(tail.data(), 2000), nullptr);
    ASSERT_EQ(f->Flush(), nullptr);
    Bytes expect = head;
    expect.resize(3000, 0);
    expect.insert(expect.end(), tail.begin(), tail.end());
    ErrName err;
    auto g = OpenContainer(mem->ByteVector(), &err);
    ASSERT_TRUE(g) << err;
    EXPECT_EQ(ReadAll(g.get()), expect);
}

TEST(CCompressedFile, ShrinkingDropsBlocksAndRegrowingReadsZeros) {
    const Bytes data = Pattern(4000, 8, false);
    // Four blocks of noise, each stored raw at 1000 bytes, make the size after the cut easy to
    // predict.
    const Bytes image = MakeContainer(false, data, 1000, 2);
    auto* mem = new CGrowableMemFile(image);
    auto f = CLzisFile::Open(mem, true);
    ASSERT_TRUE(f);
    f->Seek(1500, FILE_SEEK_BEGIN);
    // Truncate cuts at the position. Block 1 loses its second half and blocks 2 and 3 go
    // completely.
    ASSERT_EQ(f->Truncate(), nullptr);
    ASSERT_EQ(f->Flush(), nullptr);
    EXPECT_EQ(f->GetTableBlockCount(), 2u);
    // Header, two table entries and the 1500 bytes kept: 1522 in total. A larger size would mean
    // that cut bytes were still stored.
    EXPECT_EQ(mem->ByteVector().size(), 14u + 8u + 1500u);  // raw blocks: nothing of the dropped ones left

    ErrName err;
    auto g = OpenContainer(mem->ByteVector(), &err);
    ASSERT_TRUE(g) << err;
    EXPECT_EQ(ReadAll(g.get()), Bytes(data.begin(), data.begin() + 1500));

    // Growing again shows zeros, not the bytes that were cut.
    f->Seek(2999, FILE_SEEK_BEGIN);
    const uint8_t z = 1;
    // One byte at 2999 makes the size 3000. Bytes 1500 to 2998 lie partly in the shortened block 1
    // and partly in the new block 2, and both parts must be zero.
    ASSERT_EQ(f->Write(&z, 1), nullptr);
    ASSERT_EQ(f->Flush(), nullptr);
    Bytes expect(data.begin(), data.begin() + 1500);
    expect.resize(3000, 0);
    expect[2999] = 1;
    g = OpenContainer(mem->ByteVector(), &err);
    ASSERT_TRUE(g);
    EXPECT_EQ(ReadAll(g.get()), expect);
}

TEST(CCompressedFile, ReadAtAndPastTheEnd) {
    const Bytes image = MakeContainer(false, Pattern(100, 1), 64, 1);
    ErrName err;
    auto f = OpenContainer(image, &err);
    ASSERT_TRUE(f);
    uint8_t buf[32];
    // The odd start value shows that Read really sets the count.
    uint32_t n = 99;
    f->Seek(90, FILE_SEEK_BEGIN);
    // Only 10 of the 20 bytes exist from position 90. Without a count pointer the caller could not
    // learn of the short read, so it is an error; the same read with a count succeeds.
    EXPECT_EQ(f->Read(buf, 20), ERR_EOF);
    f->Seek(90, FILE_SEEK_BEGIN);
    EXPECT_EQ(f->Read(buf, 20, &n), nullptr);
    EXPECT_EQ(n, 10u);
    // The position is now 100, exactly at the end, where a read gives zero bytes and still
    // succeeds.
    EXPECT_EQ(f->Read(buf, 20, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // This is position 110, past the end. There the read fails even though it has a count pointer,
    // unlike the one at the end.
    f->Seek(10, FILE_SEEK_END);
    EXPECT_EQ(f->Read(buf, 1, &n), ERR_EOF);
    f->Seek(-1000, FILE_SEEK_BEGIN);
    EXPECT_EQ(f->GetPos(), 0u);
}

// Random writes, seeks and truncations against a plain byte vector, then a reopen.
TEST(CCompressedFile, RandomOperationsMatchAPlainFile) {
    std::mt19937 rng(42);
    for (int round = 0; round < 12; ++round) {
        const bool lzss = round % 2;
        // Block sizes run through 64, 128, 256 and 512 while the level follows round % 3. Since
        // the kind alternates, LZSS is run with 128 and 512 and LZIS with 64 and 256, each with
        // three levels over the 12 rounds.
        const uint32_t bs = 64u << (round % 4);
        auto* mem = new CGrowableMemFile;
        std::unique_ptr<CCompressedFile> f;
        if (lzss) f = CLzssFile::Create(mem, bs, 0xA2 + (round % 3), true);
        else f = CLzisFile::Create(mem, bs, static_cast<uint8_t>(1 + round % 3), true);
        ASSERT_TRUE(f);
        Bytes ref;
        size_t pos = 0;
        for (int op = 0; op < 150; ++op) {
            // Out of ten values, six write, two seek, one truncates and one flushes.
            const int kind = rng() % 10;
            if (kind < 6) {
                const Bytes chunk = Pattern(rng() % (3 * bs), rng(), rng() % 2);
                ASSERT_EQ(f->Write(chunk.data(), static_cast<uint32_t>(chunk.size())), nullptr);
                // A write of no bytes must not extend the file, even when the position is past the
                // end, so the reference grows only for a chunk with content.
                if (!chunk.empty() && ref.size() < pos + chunk.size()) ref.resize(pos + chunk.size(), 0);
                std::copy(chunk.begin(), chunk.end(), ref.begin() + pos);
                pos += chunk.size();
            } else if (kind < 8) {
                // The range reaches up to two blocks past the end, so later writes leave gaps of
                // whole blocks. Adding 2 * bs also keeps the divisor above zero for an empty file.
                pos = rng() % (ref.size() + 2 * bs);
                f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
            } else if (kind < 9) {
                // Truncation is kept inside the file so that it only shrinks; an empty file needs
                // its own case because of the modulo by zero.
                pos = ref.empty() ? 0 : rng() % ref.size();
                f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
                ASSERT_EQ(f->Truncate(), nullptr);
                ref.resize(pos);
            } else {
                ASSERT_EQ(f->Flush(), nullptr);
            }
            // Comparing the size after every step stops the round close to the operation that
            // broke it.
            ASSERT_EQ(f->GetSize(), ref.size());
        }
        ASSERT_EQ(f->Flush(), nullptr);
        ErrName err;
        auto g = OpenContainer(mem->ByteVector(), &err);
        ASSERT_TRUE(g) << err;
        ASSERT_EQ(ReadAll(g.get()), ref) << "round " << round;
        // The container holds nothing but header, table and blocks.
        const uint32_t blocks = ref.empty() ? 1 : static_cast<uint32_t>((ref.size() + bs - 1) / bs);
        // The first offset must follow the final block count, even if the file was larger before.
        // For 200 bytes in blocks of 64 that is 4 blocks and offset 30; an empty file keeps one
        // entry and gives 18.
        EXPECT_EQ(LoadLE32(&mem->ByteVector()[14]), 14 + 4 * blocks);
    }
}

TEST(CCompressedFile, DamagedContainersAnswerErrorNames) {
    const Bytes good = MakeContainer(false, Pattern(3000, 1), 1000, 2);  // table at 14, 18, 22
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    };
    // The intact data starts at 26, so cuts at 10 and 20 end inside the header and the table. A
    // size of 0xFFFFFFFF with 1000-byte blocks would need 4294968 table entries. In the last case
    // the 2000 added bytes belong to the last block, because it ends where the container ends, and
    // push it over 1000.
    const Case cases[] = {
        {"header cut", [](Bytes& b) { b.resize(10); }},
        {"table cut", [](Bytes& b) { b.resize(20); }},
        {"block size 0", [](Bytes& b) { StoreLE32(&b[8], 0); }},
        {"block size above cap", [](Bytes& b) { StoreLE32(&b[8], 2u << 20); }},
        {"huge size, short table", [](Bytes& b) { StoreLE32(&b[4], 0xFFFFFFFFu); }},
        {"first offset inside table", [](Bytes& b) { StoreLE32(&b[14], 20); }},
        {"offsets fall", [](Bytes& b) { StoreLE32(&b[18], LoadLE32(&b[22]) + 1); }},
        {"offset past end", [](Bytes& b) { StoreLE32(&b[22], 0xFFFFFF00u); }},
        {"stored longer than block", [](Bytes& b) { b.resize(b.size() + 2000); }},
    };
    for (const Case& c : cases) {
        // Every case damages a new copy, so the faults do not add up.
        Bytes img = good;
        c.damage(img);
        ErrName err = nullptr;
        EXPECT_FALSE(OpenContainer(img, &err)) << c.what;
        EXPECT_EQ(err, ERR_INVALIDFORMAT) << c.what;
    }
    // Damaged block data: opens, but the read answers the decoder's error.
    Bytes img = good;
    const uint32_t b1 = LoadLE32(&img[18]);
    // Only stored bytes of block 1 change and the table stays valid, so the fault cannot be seen
    // until that block is decoded.
    for (uint32_t i = b1; i < b1 + 8; ++i) img[i] ^= 0x5A;
    ErrName err = nullptr;
    auto f = OpenContainer(img, &err);
    ASSERT_TRUE(f);
    Bytes out(3000);
    EXPECT_EQ(f->Read(out.data(), 3000), ERR_INVALIDFORMAT);
}

// The header is outside data: a container that names the largest blocks over a few bytes costs
// buffers the size of those bytes, not of the blocks it names. A short last block that decodes
// longer than its length reads as its length.
TEST(CCompressedFile, BuffersFollowTheBytesNotTheHeader) {
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
    for (bool lzss : {false, true}) {
        const uint8_t level = lzss ? 0xC5 : 2;
        const Bytes image = MakeContainer(lzss, data, kMaxContainerBlockSize, level);
        // There is one block, so its stored length is everything from its offset to the end of the
        // image.
        const uint32_t stored = static_cast<uint32_t>(image.size() - LoadLE32(&image[14]));
        ASSERT_LT(stored, 250u) << "the one block is stored compressed";
        struct Case {
            const char* what;
            uint32_t size;  // the header's size; above the stored length the block stays compressed
        };
        // With the stored length below 250, the second size is below 270. That is above the stored
        // length, so the block still counts as compressed, but below the 300 bytes it decodes to.
        for (const Case& c : {Case{"as written", 300}, Case{"size below what the block decodes to", stored + 20}}) {
            Bytes img = image;
            StoreLE32(&img[4], c.size);
            ErrName err = nullptr;
            auto f = OpenContainer(img, &err);
            ASSERT_TRUE(f) << c.what << ": " << err;
            auto* container = dynamic_cast<CCompressedFile*>(f.get());
            ASSERT_TRUE(container);
            // The header names blocks of 1 MiB, so a buffer sized from it would go far over this
            // limit.
            EXPECT_LT(container->GetBufferBytes(), 4096u) << c.what << ": opening reads no block";
            EXPECT_EQ(ReadAll(f.get()), Bytes(data.begin(), data.begin() + c.size)) << c.what;
            EXPECT_LT(container->GetBufferBytes(), 4096u) << c.what;
        }
    }
}

TEST(CompressedFileOpen, OpensContainersTransparently) {
    CScratchFolder scratch;
    InstallCompressedOpener();
    InstallCompressedOpener();  // twice is harmless
    const Bytes data = Pattern(300000, 3);
    {
        ErrName err = nullptr;
        auto raw = FileOpen("save/state.bin", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_FALSE(raw) << "no folder yet";
        ASSERT_TRUE(scratch.MakeFolder("save"));
        raw = FileOpen("save/state.bin", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_TRUE(raw) << err;
        // The container takes over the file from release(), so closing the container also closes
        // the file.
        auto f = CLzisFile::Create(raw.release(), kSaveBlockSize, kSaveLevel, true);
        ASSERT_TRUE(f);
        // 300000 bytes span three blocks of 131072. No Flush follows: leaving the scope destroys
        // f, which stores the last block, the table and the header before the file is opened
        // again.
        ASSERT_EQ(f->Write(data.data(), static_cast<uint32_t>(data.size())), nullptr);
    }
    // The text shares its first two letters with the tags, which shows that all four bytes must
    // match.
    ASSERT_TRUE(scratch.WriteFile("plain.txt", "LZ plain text"));
    // The tag is right but 6 bytes cannot hold the 14-byte header, so this must be refused and not
    // handed out as a plain file.
    ASSERT_TRUE(scratch.WriteFile("broken.bin", "LZSSxx"));

    ErrName err = nullptr;
    auto f = FileOpen("save/state.bin", FILE_READ | FILE_SHARE_READ, &err);
    ASSERT_TRUE(f) << err;
    EXPECT_TRUE(ZrCast<CLzisFile>(f.get()));
    EXPECT_EQ(ReadAll(f.get()), data);
    f.reset();

    auto plain = FileOpen("plain.txt", FILE_READ, &err);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(ZrCast<CCompressedFile>(plain.get()));
    // Looking for the tag moves the position, so a plain file has to come back rewound.
    EXPECT_EQ(plain->GetPos(), 0u);

    // Without FILE_READ in the mode the file is not wrapped, although its tag is there.
    auto writeOnly = FileOpen("save/state.bin", FILE_WRITE, &err);
    ASSERT_TRUE(writeOnly);
    EXPECT_FALSE(ZrCast<CCompressedFile>(writeOnly.get()));
    writeOnly.reset();

    err = nullptr;
    EXPECT_FALSE(FileOpen("broken.bin", FILE_READ, &err));
    EXPECT_EQ(err, ERR_INVALIDFORMAT);

    // The opener is shared state behind FileOpen. Once the kept one is back, the same file opens
    // as its stored bytes.
    RemoveCompressedOpener();
    auto stored = FileOpen("save/state.bin", FILE_READ, &err);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(ZrCast<CCompressedFile>(stored.get()));
}

} // namespace
