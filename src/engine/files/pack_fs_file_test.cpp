// The entry file of a pack: reads and seeks inside one member's range of the pack file.
#include "engine/files/pack_fs_file.h"

#include "engine/files/mem_file.h"
#include "engine/files/pack_fs.h"
#include "engine/files/pack_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pack_fs_file_test {

// The pack file under the entries: counts the reads it is asked for.
class CountingPack : public CGrowableMemFile {
public:
    using CGrowableMemFile::CGrowableMemFile;
    ErrName ReadAt(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount = nullptr) override {
        ++reads;
        lastCount = count;
        return CGrowableMemFile::ReadAt(buffer, pos, count, outCount);
    }
    ErrName Flush() override { return flushAnswer; }
    int reads = 0;
    uint32_t lastCount = 0;
    ErrName flushAnswer = nullptr;
};

std::string Pattern(size_t n, char first) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

// A pack of three members built in memory; entries are opened at the ranges its directory gives.
struct Fixture {
    Fixture() {
        image = MakeTestPack({{"A.BIN", Pattern(10, 'a')}, {"B.BIN", Pattern(100, 'A')}, {"EMPTY", ""}});
        CPackFS fs;
        EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(image, FILE_READ)), nullptr);
        for (const char* name : {"A.BIN", "B.BIN", "EMPTY"}) {
            uint32_t offset = 0, size = 0;
            EXPECT_TRUE(fs.GetIndex().Lookup(name, &offset, &size)) << name;
            ranges.emplace_back(offset, size);
        }
        pack = std::make_unique<CountingPack>(image, FILE_READ);
    }
    std::unique_ptr<CPackFSFile> Open(size_t i) {
        return std::make_unique<CPackFSFile>(pack.get(), ranges[i].first, ranges[i].second);
    }
    std::vector<uint8_t> image;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::unique_ptr<CountingPack> pack;
};

constexpr uint32_t kNoOut = 0xFFFFFFFF;  // the step passes no out count

TEST(CPackFSFile, ReadAndSeekTable) {
    // Steps on the 100-byte entry B ("ABC...Z" repeated): the answer, the count reported (kNoOut
    // when none is passed; 0xEEEEEEEE when it must stay untouched), the position afterwards, and
    // the bytes that arrived.
    enum Op { kRead, kSeek, kWrite };
    struct Step {
        Op op;
        int32_t a;     // read/write count, or seek offset
        uint16_t b;    // seek origin; 1 for reads with an out count
        ErrName err;
        uint32_t out;
        uint32_t pos;
        const char* bytes;
    };
    const Step steps[] = {
        {kRead, 4, 1, nullptr, 4, 4, "ABCD"},
        {kRead, 0, 1, nullptr, 0, 4, ""},        // 0 bytes before the end: null, position stays
        {kSeek, 60, 0, nullptr, kNoOut, 60, ""},
        // 40 bytes left: without an out count "EOF" at once, the position stays.
        {kRead, 100, 0, ERR_EOF, kNoOut, 60, ""},
        // With one: cut to the 40 that are left.
        {kRead, 100, 1, nullptr, 40, 100, "IJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV"},
        {kRead, 1, 1, ERR_EOF, 0, 100, ""},
        {kRead, 0, 1, ERR_EOF, 0, 100, ""},      // 0 bytes at the end: "EOF"
        {kSeek, 0, 2, nullptr, kNoOut, 100, ""},
        {kSeek, -1, 2, nullptr, kNoOut, 99, ""},
        {kRead, 1, 0, nullptr, kNoOut, 100, "V"},  // ends exactly at the end: in full
        {kSeek, 10, 2, nullptr, kNoOut, 110, ""},  // past the end is accepted ...
        {kRead, 1, 1, ERR_EOF, 0, 110, ""},        // ... and reads nothing
        {kSeek, 3, 0, nullptr, kNoOut, 3, ""},
        {kSeek, -5, 1, ERR_UNKNOWN, kNoOut, 3, ""},
        {kSeek, -3, 1, nullptr, kNoOut, 0, ""},
        {kSeek, -1, 0, ERR_UNKNOWN, kNoOut, 0, ""},
        {kSeek, -101, 2, ERR_UNKNOWN, kNoOut, 0, ""},
        {kSeek, 8, 7, nullptr, kNoOut, 8, ""},     // an unknown origin counts from the start
        {kRead, 3, 0, nullptr, kNoOut, 11, "IJK"},
        {kWrite, 2, 1, ERR_NOTIMPL, 0xEEEEEEEE, 11, ""},
        {kWrite, 2, 0, ERR_NOTIMPL, kNoOut, 11, ""},
    };
    Fixture f;
    auto e = f.Open(1);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        char buf[128] = {};
        uint32_t out = 0xEEEEEEEE;
        uint32_t* outPtr = s.out == kNoOut ? nullptr : &out;
        ErrName err = nullptr;
        if (s.op == kRead) err = e->Read(buf, static_cast<uint32_t>(s.a), outPtr);
        else if (s.op == kSeek) err = e->Seek(s.a, s.b);
        else err = e->Write("xy", static_cast<uint32_t>(s.a), outPtr);
        EXPECT_EQ(err, s.err);
        if (outPtr) {
            EXPECT_EQ(out, s.out);
        }
        EXPECT_EQ(e->GetPos(), s.pos);
        EXPECT_EQ(std::string(buf), s.bytes);
    }
    EXPECT_EQ(e->Truncate(), ERR_NOTIMPL);
    EXPECT_EQ(e->GetSize(), 100u);
    // The pack itself was never written.
    EXPECT_EQ(f.pack->ByteVector(), f.image);
}

TEST(CPackFSFile, OneReadOfThePackPerReadAndNoneWhenNothingIsLeft) {
    Fixture f;
    auto e = f.Open(1);
    char buf[100];
    uint32_t out = 0;
    ASSERT_EQ(e->Seek(60, 0), nullptr);
    ASSERT_EQ(e->Read(buf, 100, &out), nullptr);
    EXPECT_EQ(f.pack->reads, 1);
    EXPECT_EQ(f.pack->lastCount, 40u);  // the cut count, in one call
    EXPECT_EQ(e->Read(buf, 10, &out), ERR_EOF);
    EXPECT_EQ(f.pack->reads, 1);
    ASSERT_EQ(e->Seek(5, 0), nullptr);
    ASSERT_EQ(e->Read(buf, 0, &out), nullptr);  // 0 bytes: the pack is asked for 0
    EXPECT_EQ(f.pack->reads, 2);
    EXPECT_EQ(f.pack->lastCount, 0u);
}

TEST(CPackFSFile, EmptyEntryAnswersEofEverywhere) {
    Fixture f;
    auto e = f.Open(2);
    EXPECT_EQ(e->GetSize(), 0u);
    char buf[4];
    uint32_t out = 9;
    EXPECT_EQ(e->Read(buf, 1, &out), ERR_EOF);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(e->Read(buf, 0, &out), ERR_EOF);
    EXPECT_EQ(e->Read(buf, 0), ERR_EOF);
}

TEST(CPackFSFile, InheritedOperationsCountFromTheEntry) {
    Fixture f;
    auto e = f.Open(1);
    EXPECT_STREQ(e->GetClassName(), "CFile");
    EXPECT_EQ(e->GetOpenMode(), 0);
    EXPECT_FALSE(e->OwnsUnderlying());
    char buf[8] = {};
    uint32_t out = 0;
    ASSERT_EQ(e->ReadAt(buf, 0, 4, &out), nullptr);
    EXPECT_EQ(std::string(buf), "ABCD");  // the entry's first bytes, not the pack's
    EXPECT_EQ(e->GetPos(), 4u);
    // WriteAt seeks, then fails.
    EXPECT_EQ(e->WriteAt("z", 30, 1), ERR_NOTIMPL);
    EXPECT_EQ(e->GetPos(), 30u);
    // A whole block inside the entry; one past its end is refused with nothing handed out.
    void* block = nullptr;
    ASSERT_EQ(e->LoadBlock(96, 4, &block), nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), 4), "STUV");
    EXPECT_EQ(e->FreeBlock(block), nullptr);
    EXPECT_EQ(e->LoadBlock(97, 4, &block), ERR_EOF);
    EXPECT_EQ(block, nullptr);
    uint64_t v = 0;
    EXPECT_EQ(e->GetProperty(PROP_OSHANDLE, &v), ERR_UNKNOWNPID);
    EXPECT_EQ(e->SetProperty(PROP_OSHANDLE, 1), ERR_UNKNOWNPID);
    // A move inside a read-only entry fails at its first write; an empty range is a no-op.
    EXPECT_EQ(e->MoveData(0, 10, 5, 4), ERR_NOTIMPL);
    EXPECT_EQ(e->MoveData(0, 100, 5, 4), nullptr);
}

TEST(CPackFSFile, FlushAndReadErrorsOfThePackPassThrough) {
    Fixture f;
    auto e = f.Open(0);
    EXPECT_EQ(e->Flush(), nullptr);
    f.pack->flushAnswer = ERR_FLUSHFAIL;
    EXPECT_EQ(e->Flush(), ERR_FLUSHFAIL);
    // An entry whose range runs past the end of the pack file: the pack's "EOF", position kept.
    CPackFSFile broken(f.pack.get(), static_cast<uint32_t>(f.image.size()) - 2, 10);
    char buf[10];
    uint32_t out = 5;
    EXPECT_EQ(broken.Read(buf, 10, &out), ERR_EOF);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(broken.GetPos(), 0u);
}

TEST(CPackFSFile, EntriesOfOnePackReadInAlternation) {
    Fixture f;
    auto a = f.Open(0);
    auto b = f.Open(1);
    std::string got;
    char c = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(a->Read(&c, 1), nullptr);
        got += c;
        ASSERT_EQ(b->Read(&c, 1), nullptr);
        got += c;
    }
    EXPECT_EQ(got, "aAbBcC");
    a.reset();  // deleting one leaves the pack file and the other usable
    ASSERT_EQ(b->Read(&c, 1), nullptr);
    EXPECT_EQ(c, 'D');
}

}  // namespace pack_fs_file_test
