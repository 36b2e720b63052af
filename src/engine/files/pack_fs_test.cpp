// The pack file system: lookups, listings, member reads and mounting.
#include "engine/files/pack_fs.h"

#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/pack_test_util.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pack_fs_test {

// Builds small pack images in memory, attaches them to a CPackFS and checks what a caller sees
// through it: listings, opened members, existence, offsets and refused operations. Attached()
// hands over a ready file system and List() turns a folder walk into a comparable list. Member
// texts are read back through the entry files, so they also prove that the directory's offsets
// lead to the right bytes. The last test writes a pack to disk and reaches it through the mount
// table and the global file functions.
std::vector<TestPackMember> FourEntries() {
    return {{"DATA\\A.TXT", "alpha"}, {"DATA\\SUB\\B.TXT", "bravo"}, {"DATA\\SUB\\C.TXT", "charlie"},
            {"DATA\\Z.TXT", "zulu"}};
}

std::unique_ptr<CPackFS> Attached(const std::vector<uint8_t>& image) {
    auto fs = std::make_unique<CPackFS>();
    EXPECT_EQ(fs->Attach(std::make_unique<CGrowableMemFile>(image, FILE_READ)), nullptr);
    return fs;
}

// Walks a folder to its end. A missing folder and a finished walk both end with ERR_FILENOTFOUND,
// so `first` hands out FindFirst's own answer to tell them apart. FindClose has to succeed even
// when FindFirst found nothing.
std::vector<std::pair<std::string, uint32_t>> List(CFileService* fs, const char* folder, ErrName* first = nullptr) {
    std::vector<std::pair<std::string, uint32_t>> out;
    TFindData fd;
    ErrName err = fs->FindFirst(&fd, folder);
    if (first) *first = err;
    while (!err) {
        out.emplace_back(fd.name, fd.attributes);
        err = fs->FindNext(&fd);
    }
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    EXPECT_EQ(fs->FindClose(&fd), nullptr);
    return out;
}

TEST(CPackFS, ListsSubfolderOnce) {
    auto fs = Attached(MakeTestPack(FourEntries()));
    using L = std::vector<std::pair<std::string, uint32_t>>;
    // SUB holds two members, yet it has to appear once, in sorted place between the files. Files
    // carry 0x01 and folders 0x11.
    EXPECT_EQ(List(fs.get(), "data"), (L{{"A.TXT", 0x01}, {"SUB", 0x11}, {"Z.TXT", 0x01}}));
    EXPECT_EQ(List(fs.get(), "Data/"), (L{{"A.TXT", 0x01}, {"SUB", 0x11}, {"Z.TXT", 0x01}}));
    EXPECT_EQ(List(fs.get(), ""), (L{{"DATA", 0x11}}));
    EXPECT_EQ(List(fs.get(), "data/sub"), (L{{"B.TXT", 0x01}, {"C.TXT", 0x01}}));
    ErrName first = nullptr;
    EXPECT_TRUE(List(fs.get(), "data/none", &first).empty());
    EXPECT_EQ(first, ERR_FILENOTFOUND);
    // "dat" is only the beginning of a path part, so nothing is listed, although Exists accepts
    // it.
    EXPECT_TRUE(List(fs.get(), "dat", &first).empty());
    EXPECT_EQ(first, ERR_FILENOTFOUND);
}

// A sub-folder's name is reported whole however long it is, and still once.
TEST(CPackFS, LongSubfolderNameIsListedWholeAndOnce) {
    const std::string folder(70, 'F');
    auto fs = Attached(MakeTestPack({{"DATA\\" + folder + "\\B.TXT", "b"}, {"DATA\\" + folder + "\\C.TXT", "c"}}));
    using L = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(List(fs.get(), "data"), (L{{folder, 0x11}}));
}

TEST(CPackFS, OpensMembersByAnySpelling) {
    auto fs = Attached(MakeTestPack(FourEntries()));
    for (const char* name : {"data/a.txt", "DATA\\A.TXT", "Data/A.txt"}) {
        ErrName err = ERR_UNKNOWN;
        auto f = fs->Open(name, FILE_READ | FILE_SHARE_READ, &err);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(err, nullptr);
        char buf[8] = {};
        EXPECT_EQ(f->Read(buf, 5), nullptr);
        EXPECT_EQ(std::string(buf), "alpha");
    }
    ErrName err = nullptr;
    EXPECT_FALSE(fs->Open("data/x.txt", FILE_READ, &err));
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    EXPECT_FALSE(fs->Open("data", FILE_READ, &err));
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    EXPECT_FALSE(fs->Open("data/a.txt", FILE_READ | FILE_WRITE, &err));
    EXPECT_EQ(err, ERR_PFBADMODE);
    // 300 characters exceed the 255 a pack key can have; the caller gets the answer for a missing
    // file.
    EXPECT_FALSE(fs->Open(std::string(300, 'a').c_str(), FILE_READ, &err));
    EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST(CPackFS, ExistsForMembersFoldersAndLeadingParts) {
    auto fs = Attached(MakeTestPack(FourEntries()));
    EXPECT_TRUE(fs->Exists("data"));
    EXPECT_TRUE(fs->Exists("dat"));
    EXPECT_TRUE(fs->Exists("data/a.txt"));
    // Every name begins with the empty text, and the index's FindPrefix accepts it, so Exists has
    // to treat it separately.
    EXPECT_FALSE(fs->Exists(""));
    EXPECT_FALSE(fs->Exists("data/x"));
}

TEST(CPackFS, ReadOnlyOperationsAndDataOffset) {
    const auto image = MakeTestPack(FourEntries());
    auto fs = Attached(image);
    EXPECT_EQ(fs->Delete("data/a.txt"), ERR_NOTIMPL);
    EXPECT_EQ(fs->Rename("data/a.txt", "data/b.txt"), ERR_NOTIMPL);
    EXPECT_EQ(fs->MkDir("data", "x"), ERR_NOTIMPL);
    EXPECT_EQ(fs->RmDir("data", "sub"), ERR_NOTIMPL);
    ErrName err = ERR_UNKNOWN;
    const uint32_t off = fs->GetDataOffset("data/z.txt", &err);
    EXPECT_EQ(err, nullptr);
    // The offset counts from the start of the pack file, header included, which is why it indexes
    // the image directly.
    EXPECT_EQ(std::string(image.begin() + off, image.begin() + off + 4), "zulu");
    EXPECT_EQ(fs->GetDataOffset("data/zz.txt", &err), 0u);
    EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST(CPackFS, MembersOpenAsEntryFiles) {
    auto fs = Attached(MakeTestPack({{"M.BIN", "0123456789"}}));
    auto f = fs->Open("m.bin", FILE_READ);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetSize(), 10u);
    char buf[16] = {};
    uint32_t n = 0;
    // From position 6 of 10, a request for 10 bytes is cut to 4 because an out count is passed.
    // The later read from the same place passes none and gets ERR_EOF.
    ASSERT_EQ(f->Seek(6, FILE_SEEK_BEGIN), nullptr);
    EXPECT_EQ(f->Read(buf, 10, &n), nullptr);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    ASSERT_EQ(f->Seek(-4, FILE_SEEK_END), nullptr);
    EXPECT_EQ(f->Read(buf, 10), ERR_EOF);
    EXPECT_EQ(f->Seek(-1, FILE_SEEK_BEGIN), ERR_UNKNOWN);
    // The refused seek before this one left the position at 6, so this one aims at 6 - 20 = -14.
    EXPECT_EQ(f->Seek(-20, FILE_SEEK_CURRENT), ERR_UNKNOWN);
    ASSERT_EQ(f->Seek(20, FILE_SEEK_BEGIN), nullptr);
    EXPECT_EQ(f->Read(buf, 1, &n), ERR_EOF);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f->Write("x", 1), ERR_NOTIMPL);
    EXPECT_EQ(f->Truncate(), ERR_NOTIMPL);
    EXPECT_EQ(f->GetClassName(), CFile::s_ClassName);
}

TEST(CPackFS, LargePackWithSparseIndexListsAndOpensEverything) {
    std::vector<TestPackMember> members;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        // The letter cycles with i, so the names come unsorted: U\E\N004 is followed by U\A\N005.
        // The index takes ascending names only, so the image attaches only if MakeTestPack orders
        // them. Five letters share 250 members, 50 each.
        std::snprintf(name, sizeof name, "U\\%c\\N%03d", 'A' + i % 5, i);
        members.push_back({name, std::to_string(i)});
    }
    auto fs = Attached(MakeTestPack(members, 0));
    EXPECT_EQ(List(fs.get(), "u").size(), 5u);
    EXPECT_EQ(List(fs.get(), "u/c").size(), 50u);
    for (const auto& m : members) {
        auto f = fs->Open(m.name.c_str(), FILE_READ);
        ASSERT_TRUE(f) << m.name;
        std::string got(f->GetSize(), '\0');
        ASSERT_EQ(f->Read(got.data(), f->GetSize()), nullptr);
        EXPECT_EQ(got, m.data);
    }
}

TEST(CPackFS, AttachRefusesBadPacks) {
    auto good = MakeTestPack(FourEntries());
    auto bad = good;
    bad[0] = 'j';
    // One object takes all the packs in turn: a refused one must leave nothing behind and must not
    // stop a later attach.
    CPackFS fs;
    EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(bad, FILE_READ)), ERR_UNKNOWN);
    bad = good;
    bad.resize(30);
    EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(bad, FILE_READ)), ERR_EOF);
    bad = good;
    // 60 bytes keep the 40-byte header and the first entry (2 + 10 + 8 = 20), while the header
    // still announces the whole directory.
    bad.resize(60);
    EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(bad, FILE_READ)), ERR_EOF);
    bad = good;
    bad.resize(bad.size() - 1);  // the last member runs past the pack
    EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(bad, FILE_READ)), ERR_INVALIDFORMAT);
    EXPECT_FALSE(fs.Exists("data"));
    EXPECT_EQ(fs.Attach(std::make_unique<CGrowableMemFile>(good, FILE_READ)), nullptr);
    EXPECT_TRUE(fs.Exists("data"));
}

TEST(MountPack, MountsOpensThroughGlobalFunctionsAndUnmounts) {
    CScratchFolder scratch;
    const auto image = MakeTestPack(FourEntries());
    ASSERT_TRUE(scratch.WriteFile("assets.pak", std::string(image.begin(), image.end())));
    ErrName err = nullptr;
    auto file = FileOpen("assets.pak", FILE_READ | FILE_SHARE_READ, &err);
    ASSERT_TRUE(file) << err;
    ASSERT_EQ(MountPack(std::move(file), "assets/"), nullptr);
    EXPECT_TRUE(FileExists("assets/data/sub"));
    auto f = FileOpen("Assets/data/sub/c.txt", FILE_READ, &err);
    ASSERT_TRUE(f) << err;
    EXPECT_EQ(f->GetSize(), 7u);
    // The entry file reads through the pack's file without owning it, so it has to go before the
    // pack is unmounted.
    f.reset();
    TFindData fd;
    ASSERT_EQ(FileFindFirst(&fd, "assets/data"), nullptr);
    EXPECT_STREQ(fd.name, "A.TXT");
    EXPECT_EQ(FileFindClose(&fd), nullptr);

    EXPECT_EQ(MountPack(nullptr, "x/"), ERR_UNKNOWN);
    // The text is longer than the 40-byte header, so the wrong magic decides the answer and not
    // the length.
    ASSERT_TRUE(scratch.WriteFile("bad.pak", "not a pack at all, but long enough to hold a header"));
    EXPECT_EQ(MountPack(FileOpen("bad.pak", FILE_READ), "bad/"), ERR_UNKNOWN);
    // Both names must resolve alike, which shows that the refused pack left no mount behind.
    EXPECT_FALSE(FindMount("bad/x", nullptr, nullptr) != FindMount("zzz", nullptr, nullptr));

    UnmountPack("assets");  // not the whole prefix: stays
    EXPECT_TRUE(FileExists("assets/data/a.txt"));
    UnmountPack("assets/");
    EXPECT_FALSE(FileExists("assets/data/a.txt"));
    UnmountPack("");  // the OS folders are no pack: they stay
    EXPECT_TRUE(FileExists("assets.pak"));
}

} // namespace
