/*
 * Checks the file classes by comparing what they read and store with strings worked out
 * separately. Pattern makes the starting bytes, CMemFile stands in for a stored file whose bytes a
 * test can inspect, and ReadRange reads back through the class under test. The shadow tests put a
 * CShadowFile over two such files: writes gather in the shadow, reads merge shadow and base, and
 * Commit moves the changes into the base. Other tests work on real files in a scratch folder,
 * through the mount functions or a mapping. Throughout, a null ErrName means success.
 */
#include "engine/files/buf_file.h"
#include "engine/files/file.h"
#include "engine/files/mapped_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "engine/files/shadow_file.h"
#include "engine/files/trans_fs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Steps through the alphabet by 7, which shares no factor with 26, so 26 neighbouring bytes all
// differ and the sequence repeats after 26: it starts "AHOVCJQX". Bytes moved by the wrong
// distance therefore show up unless the error is a multiple of 26. The seed shifts the starting
// letter.
std::string Pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
    return s;
}

// Drops the error and cuts the string to the count delivered, so asking for more than the file
// holds returns what there is. Callers use this on purpose: reading 8000 bytes and comparing also
// proves that nothing follows the expected end.
std::string ReadRange(CFile& f, uint32_t pos, uint32_t n) {
    std::string s(n, '\0');
    uint32_t got = 0;
    f.ReadAt(s.data(), pos, n, &got);
    s.resize(got);
    return s;
}

// A CFile that keeps its bytes in memory with the plain contract of a stored file: grows on
// write, answers "EOF" on short reads.
class CMemFile : public CFile {
public:
    // A bare CFile is refused as a base in SetBaseAndSeekRules while a CMemFile is accepted, so
    // the ready mark has to be set here.
    explicit CMemFile(std::string bytes = std::string()) : m_Bytes(std::move(bytes)) { m_Ready = 1; }
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount) override {
        // Seek can leave the position past the end. The unsigned subtraction would then wrap to a
        // huge count, so that case is turned into a read of 0 bytes first.
        const uint32_t n = m_Pos >= m_Bytes.size() ? 0 : std::min<uint32_t>(count, m_Bytes.size() - m_Pos);
        std::memcpy(buffer, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        if (outCount) *outCount = n;
        ++reads;
        // A short read still delivers its bytes, advances the position and reports the count; the
        // error only says that fewer came than were asked for.
        return n < count ? ERR_EOF : nullptr;
    }
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount) override {
        // Tested before anything changes, so a refused write leaves the bytes, the position and
        // the caller's count as they were.
        if (failWrites) return ERR_WRITEFAIL;
        // Resizing fills a gap left by seeking past the end with zeros: 3 bytes written at 6000
        // into a 5000-byte file give 6003 bytes, with zeros from 5000 to 5999.
        if (m_Bytes.size() < m_Pos + count) m_Bytes.resize(m_Pos + count);
        std::memcpy(m_Bytes.data() + m_Pos, data, count);
        m_Pos += count;
        if (outCount) *outCount = count;
        return nullptr;
    }
    ErrName Seek(int32_t offset, uint16_t origin) override {
        // The sum is formed in signed 64 bits so that a target before the start shows as negative
        // instead of wrapping. There is no upper check, which is what lets a file grow by seeking
        // and then writing.
        const int64_t base = origin == FILE_SEEK_BEGIN ? 0 : origin == FILE_SEEK_CURRENT ? m_Pos : m_Bytes.size();
        if (base + offset < 0) return ERR_SEEKFAIL;
        m_Pos = static_cast<uint32_t>(base + offset);
        return nullptr;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Truncate() override {
        // Cuts the file, or extends it with zeros when the position lies past the end.
        m_Bytes.resize(m_Pos);
        return nullptr;
    }
    std::string m_Bytes;
    uint32_t m_Pos = 0;
    int reads = 0;
    bool failWrites = false;
};

} // namespace

TEST(CFile, BaseClassMovesNothingAndSucceeds) {
    CFile f;
    char buf[4];
    // Starts at 9 so that the 0 expected below must have been stored by Read.
    uint32_t n = 9;
    EXPECT_EQ(f.Read(buf, 4, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.Write(buf, 4), nullptr);
    EXPECT_EQ(f.GetSize(), 0u);
    EXPECT_EQ(f.Flush(), nullptr);
    EXPECT_EQ(f.Truncate(), nullptr);
    uint64_t v;
    EXPECT_EQ(f.GetProperty(PROP_OSHANDLE, &v), ERR_UNKNOWNPID);
    EXPECT_EQ(f.Reserved1(), 0u);
    EXPECT_STREQ(f.GetClassName(), "CFile");
    CFileService s;
    EXPECT_STREQ(s.GetClassName(), "CFileService");
    EXPECT_EQ(s.Delete("x"), ERR_NOTIMPL);
    EXPECT_FALSE(s.Exists("x"));
    EXPECT_EQ(s.Open("x", FILE_READ), nullptr);
}

TEST(CFile, MoveDataHandlesOverlapBothWays) {
    struct Case {
        uint32_t dest, src, count, chunk;
    } cases[] = {
        {10, 0, 50, 7},    // towards the end, overlapping: must copy backwards
        {0, 10, 50, 7},    // towards the start, overlapping: forwards
        {3, 0, 60, 64},    // one chunk larger than the count
        {70, 0, 20, 5},    // no overlap, growing the file
        {5, 40, 100, 16},  // count cut at the end of the file
        {1, 0, 59, 1},     // byte by byte
    };
    for (const Case& c : cases) {
        const std::string original = Pattern(60);
        CMemFile f(original);
        std::string expect = original;
        // The length that can really be moved. For {5, 40, 100, 16} only 60 - 40 = 20 bytes exist
        // after the source, so bytes 40 to 59 land on 5 to 24 and the size stays 60.
        const uint32_t n = std::min<uint32_t>(c.count, 60 - c.src);
        if (expect.size() < c.dest + n) expect.resize(c.dest + n, '\0');
        // Takes the source from the untouched original, not from the string being changed, so an
        // overlapping move must give the result of a copy through a separate buffer.
        expect.replace(c.dest, n, original.substr(c.src, n));
        ASSERT_EQ(f.MoveData(c.dest, c.src, c.count, c.chunk), nullptr) << c.dest << "<-" << c.src;
        EXPECT_EQ(f.m_Bytes, expect) << c.dest << "<-" << c.src;
    }
    // With a caller's buffer, and a source beyond the end as a no-op.
    CMemFile f(Pattern(60));
    // The chunk size passed with a caller's buffer is the size of that buffer, since the chunk is
    // what gets read into it.
    char buf[8];
    EXPECT_EQ(f.MoveData(20, 10, 30, sizeof buf, buf), nullptr);
    EXPECT_EQ(f.m_Bytes.substr(20, 30), Pattern(60).substr(10, 30));
    const std::string before = f.m_Bytes;
    EXPECT_EQ(f.MoveData(0, 61, 10, 8), nullptr);
    EXPECT_EQ(f.m_Bytes, before);
    f.failWrites = true;
    // An error from the underlying Write must come back out of MoveData.
    EXPECT_EQ(f.MoveData(0, 10, 10, 4), ERR_WRITEFAIL);
}

TEST(CFile, MoveDataOnAnOSFile) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("m.bin", Pattern(5000)));
    // The file was written as m.bin and is opened as M.BIN, so the lookup must ignore case.
    std::unique_ptr<CFile> f = FileOpen("M.BIN", FILE_READ | FILE_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MoveData(100, 0, 4000, 1024), nullptr);
    f.reset();
    std::string expect = Pattern(5000);
    expect.replace(100, 4000, Pattern(5000).substr(0, 4000));
    EXPECT_EQ(dir.ReadFile("m.bin"), expect);
}

TEST(CFile, LoadBlockCountsBlocksAndFreesOnError) {
    CMemFile f(Pattern(100));
    void* block = nullptr;
    ASSERT_EQ(f.LoadBlock(10, 20, &block), nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), 20), Pattern(100).substr(10, 20));
    EXPECT_EQ(f.GetBlockCount(), 1);
    // Starts as a non-null pointer to show that a failed load clears it. The request runs from 90
    // to 110 in a 100-byte file, and the count stays at 1 because the partly read block must not
    // be kept.
    void* bad = &f;
    EXPECT_EQ(f.LoadBlock(90, 20, &bad), ERR_EOF);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(f.GetBlockCount(), 1);
    EXPECT_EQ(f.FreeBlock(block), nullptr);
    EXPECT_EQ(f.GetBlockCount(), 0);
}

TEST(CFile, DestroysAnOwnedUnderlyingFile) {
    struct CWrap : CFile {
        // The flag settles who destroys f: with false it stays with the caller, with true the
        // wrapper destroys it.
        CWrap(CFile* f, bool owns) { SetUnderlying(f, owns); }
    };
    CMemFile* kept = new CMemFile();
    { CWrap w(kept, false); }
    delete kept;  // still alive: not owned
    // ASan reports a leak if an owned file is not destroyed.
    { CWrap w(new CMemFile(), true); }
}

TEST(CBufFile, SeeksReadsAndWritesInsideItsBuffer) {
    char mem[10];
    for (int i = 0; i < 10; ++i) mem[i] = static_cast<char>('0' + i);
    // The file works directly on mem, so writes are checked by looking at the array. Its size is
    // fixed at 10.
    CBufFile f(mem, 10);
    EXPECT_STREQ(f.GetClassName(), "CBufFile");
    EXPECT_NE(ZrCast<CFile>(&f), nullptr);
    EXPECT_TRUE(f.IsReady());
    // Here an end seek counts backwards from the last byte: 10 - 1 - 3 = 6. CMemFile and
    // CShadowFile add the offset to the size instead.
    EXPECT_EQ(f.Seek(3, FILE_SEEK_END), nullptr);
    EXPECT_EQ(f.GetPos(), 6u);
    // A seek must land on an existing byte, 0 to 9. Position 10 can be reached only by reading or
    // writing up to the end, as happens further down.
    EXPECT_EQ(f.Seek(10, FILE_SEEK_BEGIN), ERR_SEEKFAIL);
    EXPECT_EQ(f.Seek(10, FILE_SEEK_END), ERR_SEEKFAIL);
    EXPECT_EQ(f.Seek(4, FILE_SEEK_CURRENT), ERR_SEEKFAIL);  // would reach the size
    EXPECT_EQ(f.Seek(-7, FILE_SEEK_CURRENT), ERR_SEEKFAIL);
    EXPECT_EQ(f.GetPos(), 6u);
    EXPECT_EQ(f.Seek(-6, FILE_SEEK_CURRENT), nullptr);
    EXPECT_EQ(f.GetPos(), 0u);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 4), nullptr);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.Read(buf, 4), nullptr);
    EXPECT_EQ(std::string(buf, 4), "4567");
    // Two bytes are left at position 8. Without a count pointer a short transfer is an error and
    // moves nothing, which is why the next call, with a pointer, can still fetch both bytes and
    // succeed.
    EXPECT_EQ(f.Read(buf, 4), ERR_READFAIL);
    uint32_t got = 0;
    EXPECT_EQ(f.Read(buf, 4, &got), nullptr);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(f.GetPos(), 10u);
    EXPECT_EQ(f.Seek(1, FILE_SEEK_BEGIN), nullptr);
    // The same rule for writing: from position 1 only 9 of the 11 bytes fit, so the call without a
    // count is refused and the one with a count writes 9.
    EXPECT_EQ(f.Write("abcdefghijk", 11), ERR_WRITEFAIL);
    EXPECT_EQ(f.Write("abcdefghijk", 11, &got), nullptr);
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(std::string(mem, 10), "0abcdefghi");
    EXPECT_EQ(f.GetSize(), 10u);
    EXPECT_EQ(f.Truncate(), ERR_TRUNCFAIL);
    EXPECT_EQ(f.Flush(), nullptr);
    EXPECT_EQ(f.MoveData(2, 0, 8, 0), nullptr);
    EXPECT_EQ(std::string(mem, 10), "0a0abcdefg");
    // The destination range would end at 3 + 8 = 11, past the 10 bytes.
    EXPECT_EQ(f.MoveData(3, 0, 8, 0), ERR_READFAIL);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would pass a plain check of the sum against the
    // size; the move must still be refused.
    EXPECT_EQ(f.MoveData(0, 0xFFFFFFFF, 2, 0), ERR_READFAIL);
}

namespace {

// The shadow file owns both memory files. The raw pointers are kept only to look inside them and
// are valid as long as f holds those files.
struct ShadowFixture {
    CMemFile* base = new CMemFile(Pattern(5000));
    CMemFile* shadow = new CMemFile();
    std::unique_ptr<CShadowFile> f;
    explicit ShadowFixture(uint32_t unit = 1024) {
        f = std::make_unique<CShadowFile>(std::unique_ptr<CFile>(shadow), base, unit, true);
    }
};

} // namespace

TEST(CShadowFile, AlignedWriteMakesOneExtentAndLeavesTheBase) {
    ShadowFixture s;
    EXPECT_STREQ(s.f->GetClassName(), "CShadowFile");
    EXPECT_EQ(s.f->GetSize(), 5000u);
    // Position 1500 lies in the unit 1024 to 2047, so the whole unit goes to the shadow, with the
    // base's bytes around the 10 new ones.
    ASSERT_EQ(s.f->Seek(1500, FILE_SEEK_BEGIN), nullptr);
    ASSERT_EQ(s.f->Write("0123456789", 10), nullptr);
    ASSERT_EQ(s.f->GetExtents().size(), 1u);
    EXPECT_EQ(s.f->GetExtents()[0].basePos, 1024u);
    EXPECT_EQ(s.f->GetExtents()[0].length, 1024u);
    EXPECT_EQ(s.f->GetExtents()[0].shadowPos, 0u);
    EXPECT_EQ(s.shadow->m_Bytes.size(), 1024u);
    std::string expect = Pattern(5000);
    expect.replace(1500, 10, "0123456789");
    EXPECT_EQ(ReadRange(*s.f, 0, 5000), expect);
    EXPECT_EQ(s.base->m_Bytes, Pattern(5000));
    // A second write in the same unit reuses the extent; an adjacent unit extends it.
    s.f->Seek(1510, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Write("x", 1), nullptr);
    s.f->Seek(2050, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Write("y", 1), nullptr);
    ASSERT_EQ(s.f->GetExtents().size(), 1u);
    EXPECT_EQ(s.f->GetExtents()[0].length, 2048u);
    // Discard brings back the base's view.
    EXPECT_EQ(s.f->Discard(), nullptr);
    EXPECT_TRUE(s.f->GetExtents().empty());
    EXPECT_EQ(s.shadow->m_Bytes.size(), 0u);
    EXPECT_EQ(ReadRange(*s.f, 0, 5000), Pattern(5000));
}

TEST(CShadowFile, CommitWritesTheChangedUnitsIntoTheBase) {
    ShadowFixture s;
    s.f->Seek(1500, FILE_SEEK_BEGIN);
    s.f->Write("0123456789", 10);
    s.f->Seek(10, FILE_SEEK_BEGIN);  // an earlier unit: the table stays sorted
    s.f->Write("zz", 2);
    // The units 0 to 1023 and 1024 to 2047 touch, yet two extents are expected, because the
    // earlier unit was written second.
    ASSERT_EQ(s.f->GetExtents().size(), 2u);
    EXPECT_EQ(s.f->GetExtents()[0].basePos, 0u);
    EXPECT_EQ(s.f->GetExtents()[1].basePos, 1024u);
    std::string expect = Pattern(5000);
    expect.replace(1500, 10, "0123456789");
    expect.replace(10, 2, "zz");
    EXPECT_EQ(s.f->Commit(), nullptr);
    EXPECT_EQ(s.base->m_Bytes, expect);
    EXPECT_TRUE(s.f->GetExtents().empty());
    EXPECT_EQ(s.f->GetCommittedSize(), 5000u);
    EXPECT_EQ(ReadRange(*s.f, 0, 5000), expect);
}

TEST(CShadowFile, FailedCommitKeepsTheChangesForARetry) {
    ShadowFixture s;
    s.f->Seek(3000, FILE_SEEK_BEGIN);
    s.f->Write("abc", 3);
    s.base->failWrites = true;
    // The extent must outlive the failure, since until the base has taken the bytes the shadow
    // holds the only copy.
    EXPECT_EQ(s.f->Commit(), ERR_WRITEFAIL);
    EXPECT_EQ(s.f->GetExtents().size(), 1u);
    EXPECT_EQ(ReadRange(*s.f, 3000, 3), "abc");
    s.base->failWrites = false;
    EXPECT_EQ(s.f->Commit(), nullptr);
    EXPECT_EQ(s.base->m_Bytes.substr(3000, 3), "abc");
}

TEST(CShadowFile, GrowsPastTheEndWithZerosAndTruncates) {
    ShadowFixture s;
    s.f->Seek(6000, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Write("END", 3), nullptr);
    EXPECT_EQ(s.f->GetSize(), 6003u);
    std::string expect = Pattern(5000) + std::string(1000, '\0') + "END";
    EXPECT_EQ(ReadRange(*s.f, 0, 7000), expect);
    // Short read at the end.
    char buf[10];
    uint32_t got = 0;
    EXPECT_EQ(s.f->ReadAt(buf, 6000, 10, &got), ERR_EOF);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(s.f->Read(buf, 1, &got), ERR_EOF);
    EXPECT_EQ(got, 0u);
    // Truncating inside an extent keeps it to the next unit boundary.
    s.f->Seek(4100, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Truncate(), nullptr);
    EXPECT_EQ(s.f->GetSize(), 4100u);
    ASSERT_FALSE(s.f->GetExtents().empty());
    const auto& last = s.f->GetExtents().back();
    // The cut at 4100 falls in the unit 4096 to 5119, so the extent ends at 5120, beyond the
    // file's size. The size, not the extents, decides where reading stops.
    EXPECT_EQ(last.basePos + last.length, 5120u);
    // Growing again shows zeros, not the old bytes, between the cut and the new data.
    s.f->Seek(4200, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Write("Q", 1), nullptr);
    // 4100 old bytes, 100 zeros and one new byte make 4201, so Commit must also shorten the base,
    // which still has 5000 bytes.
    expect = Pattern(5000).substr(0, 4100) + std::string(100, '\0') + "Q";
    EXPECT_EQ(ReadRange(*s.f, 0, 5000), expect);
    EXPECT_EQ(s.f->Commit(), nullptr);
    EXPECT_EQ(s.base->m_Bytes, expect);
}

TEST(CShadowFile, TruncateThenGrowNeverShowsOldBaseBytes) {
    ShadowFixture s(1);
    s.f->Seek(100, FILE_SEEK_BEGIN);
    ASSERT_EQ(s.f->Truncate(), nullptr);
    s.f->Seek(3000, FILE_SEEK_BEGIN);
    // Until Commit the base still holds its old bytes at 100 to 2999, so the shadow file has to
    // remember that this range now reads as zeros.
    ASSERT_EQ(s.f->Truncate(), nullptr);  // extends
    const std::string expect = Pattern(5000).substr(0, 100) + std::string(2900, '\0');
    EXPECT_EQ(ReadRange(*s.f, 0, 4000), expect);
    EXPECT_EQ(s.f->Commit(), nullptr);
    EXPECT_EQ(s.base->m_Bytes, expect);
}

namespace {

// The file put together from the shadow's pieces, as a copy by pieces would write it.
std::string FromPieces(ShadowFixture& s) {
    std::string out;
    for (const CShadowFile::TPiece& p : s.f->GetPieces()) {
        // Pieces must follow each other from 0 without gap or overlap, so each one starts where
        // the bytes gathered so far end.
        EXPECT_EQ(p.pos, out.size());
        // The from field is a position in the file the piece comes from. A piece from neither file
        // has no stored bytes and stands for a run of zeros.
        if (p.source == CShadowFile::kPieceBase) out += s.base->m_Bytes.substr(p.from, p.length);
        else if (p.source == CShadowFile::kPieceShadow) out += s.shadow->m_Bytes.substr(p.from, p.length);
        else out.append(p.length, '\0');
    }
    return out;
}

} // namespace

TEST(CShadowFile, UnalignedWritesMatchAPlainFile) {
    // Random writes, seeks and truncations against a reference string, with several units.
    for (uint32_t unit : {1u, 2u, 64u, 1024u}) {
        ShadowFixture s(unit);
        std::string ref = Pattern(5000);
        // A fixed seed per unit size makes a failing step repeatable.
        uint32_t seed = 12345 + unit;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short cycles, so they are shifted out
            // before the remainder is taken.
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 300; ++step) {
            const uint32_t op = next(10);
            // Of ten equally likely values, seven write, two truncate and one commits, so changes
            // usually pile up over several steps before they reach the base.
            if (op < 7) {
                const uint32_t pos = next(7000), len = 1 + next(300);
                const std::string data = Pattern(len, step);
                s.f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
                ASSERT_EQ(s.f->Write(data.data(), len), nullptr);
                // Needed before replace, which throws when pos is past the end of the string; it
                // also supplies the zeros expected in the gap.
                if (ref.size() < pos + len) ref.resize(pos + len, '\0');
                ref.replace(pos, len, data);
            } else if (op < 9) {
                const uint32_t pos = next(7000);
                s.f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
                ASSERT_EQ(s.f->Truncate(), nullptr);
                ref.resize(pos, '\0');
            } else {
                ASSERT_EQ(s.f->Commit(), nullptr);
                ASSERT_EQ(s.base->m_Bytes, ref) << "unit " << unit << " step " << step;
            }
            ASSERT_EQ(s.f->GetSize(), ref.size());
            // Writes end at 6999 + 300 = 7299 at most, so 8000 always covers the whole file and
            // would reveal extra bytes at its end.
            ASSERT_EQ(ReadRange(*s.f, 0, 8000), ref) << "unit " << unit << " step " << step;
            ASSERT_EQ(FromPieces(s), ref) << "unit " << unit << " step " << step;
        }
        // The extents stay sorted and apart.
        const auto& x = s.f->GetExtents();
        // Extents may touch but not overlap, hence less than or equal.
        for (size_t i = 1; i < x.size(); ++i) EXPECT_LE(x[i - 1].basePos + x[i - 1].length, x[i].basePos);
    }
}

TEST(CShadowFile, SetBaseAndSeekRules) {
    ShadowFixture s;
    // A target before the start is moved to 0 and succeeds, where CMemFile and CBufFile report an
    // error.
    EXPECT_EQ(s.f->Seek(-10, FILE_SEEK_BEGIN), nullptr);
    EXPECT_EQ(s.f->GetPos(), 0u);
    EXPECT_EQ(s.f->Seek(-10, FILE_SEEK_END), nullptr);
    EXPECT_EQ(s.f->GetPos(), 4990u);
    EXPECT_EQ(s.f->SetBase(nullptr, true), ERR_BADPARAMS);
    CFile notReady;
    EXPECT_EQ(s.f->SetBase(&notReady, false), ERR_BADPARAMS);
    // Unchanged: the new base's size is taken; the old owned base is destroyed (ASan watches).
    EXPECT_EQ(s.f->SetBase(new CMemFile(Pattern(300)), true), nullptr);
    EXPECT_EQ(s.f->GetSize(), 300u);
    EXPECT_EQ(ReadRange(*s.f, 0, 400), Pattern(300));
}

TEST(CShadowFile, WorksOverOSFiles) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("game.bfhp", Pattern(5000)));
    // Released from its unique_ptr because the shadow file takes ownership through the last
    // constructor argument; keeping both owners would destroy the file twice.
    CFile* base = FileOpen("GAME.bfhp", FILE_READ | FILE_WRITE).release();
    ASSERT_NE(base, nullptr);
    std::unique_ptr<CFile> shadow = FileOpen("game.shadow", 15);
    ASSERT_NE(shadow, nullptr);
    CShadowFile f(std::move(shadow), base, 1024, true);
    f.Seek(1500, FILE_SEEK_BEGIN);
    ASSERT_EQ(f.Write("0123456789", 10), nullptr);
    EXPECT_EQ(dir.ReadFile("game.bfhp"), Pattern(5000));
    ASSERT_EQ(f.Commit(), nullptr);
    std::string expect = Pattern(5000);
    expect.replace(1500, 10, "0123456789");
    EXPECT_EQ(dir.ReadFile("game.bfhp"), expect);
    // After a commit the shadow's contents are no longer needed, and the file on disk must be cut
    // to nothing.
    EXPECT_EQ(dir.ReadFile("game.shadow"), "");
}

TEST(CTransFS, MakesAFolderReachableUnderAnotherPrefix) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("saves/slot1/map.xml", "<map/>"));
    ASSERT_EQ(MountTransFS("CurrentMap/", "Saves/Slot1/"), nullptr);
    const char* rest = nullptr;
    // The rest is the name with the mount's prefix removed, which is the form the service's own
    // methods take, as in the GetDataOffset call at the end.
    CFileService* s = FindMount("currentmap/map.xml", &rest);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetClassName(), "CTransFS");
    EXPECT_STREQ(rest, "map.xml");
    std::unique_ptr<CFile> f = FileOpen("CurrentMap/MAP.xml", FILE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadRange(*f, 0, 100), "<map/>");
    f.reset();
    EXPECT_TRUE(FileExists("CurrentMap/map.xml"));
    EXPECT_EQ(FileMkDir("CurrentMap/", "Sub"), nullptr);
    EXPECT_TRUE(dir.WriteFile("saves/slot1/Sub/a.txt", "a"));
    TFindData fd;
    ASSERT_EQ(FileFindFirst(&fd, "CurrentMap/"), nullptr);
    std::vector<std::string> names;
    // FileFindFirst has already filled in one entry, so the body runs before the first
    // FileFindNext, whose error ends the loop. Only direct entries are listed: Sub appears, the
    // a.txt inside it does not.
    do names.push_back(fd.name);
    while (!FileFindNext(&fd));
    EXPECT_EQ(FileFindClose(&fd), nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"map.xml", "Sub"}));
    EXPECT_EQ(FileRename("CurrentMap/map.xml", "CurrentMap/map2.xml"), nullptr);
    EXPECT_EQ(dir.ReadFile("saves/slot1/map2.xml"), "<map/>");
    char full[512];
    ASSERT_EQ(FileQuery("CurrentMap/map2.xml", QUERY_FULLPATH, full, sizeof full), nullptr);
    // The mount was made with "Saves/Slot1/", but the full path must show the folder names as they
    // are on disk.
    EXPECT_EQ(std::string(full), dir.Path() + "/saves/slot1/map2.xml");
    EXPECT_EQ(FileDelete("CurrentMap/map2.xml"), nullptr);
    EXPECT_EQ(FileRmDir("CurrentMap/Sub/", ".."), ERR_BADPARAMS);
    // Names that leave the target's root are still refused by the target.
    EXPECT_EQ(FileOpen("CurrentMap/../../x", FILE_READ), nullptr);
    // Starts as an error to show that the call clears it. By now map.xml has been renamed and
    // deleted, so the answer of 0 with success does not depend on the file being there.
    ErrName err = ERR_FILE;
    EXPECT_EQ(s->GetDataOffset("map.xml", &err), 0u);
    EXPECT_EQ(err, nullptr);
}

TEST(CTransFS, NothingIsMountedForAnUnclaimedPath) {
    // Starts from an empty mount table, so that only "data/" exists, nothing claims "elsewhere/"
    // and the count of 1 proves that the failed mount added no entry. The reset at the end keeps
    // this mount out of later tests.
    ResetMountsForTests();
    MountFileService("data/", std::make_unique<CFileService>());
    EXPECT_EQ(MountTransFS("X/", "elsewhere/"), ERR_NOTFOUND);
    EXPECT_EQ(GetMountCount(), 1);
    ResetMountsForTests();
}

TEST(CMappedFile, MapsAWholeFileReadOnly) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("View/rle.mmp", Pattern(10000)));
    // The folder is passed in directly, and the name may differ from the disk in case and use
    // backslashes.
    std::unique_ptr<CMappedFile> m = OpenMappedFile("view\\RLE.MMP", dir.Path());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetSize(), 10000u);
    EXPECT_EQ(std::string(static_cast<const char*>(m->GetData()), m->GetSize()), Pattern(10000));
    EXPECT_EQ(OpenMappedFile("view/none.mmp", dir.Path()), nullptr);
    EXPECT_EQ(OpenMappedFile("../x", dir.Path()), nullptr);
    ASSERT_TRUE(dir.WriteFile("empty.mmp", ""));
    // A mapping of zero length cannot be made, so an empty file gives null, just like a missing
    // one.
    EXPECT_EQ(OpenMappedFile("empty.mmp", dir.Path()), nullptr);
    EXPECT_EQ(OpenMappedFile("view", dir.Path()), nullptr);
}
