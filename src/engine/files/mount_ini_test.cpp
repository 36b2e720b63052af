/*
 * Drives MountFromIni and UnmountFromIni against files in a scratch folder and checks the result
 * through the public file calls. The fixture writes two packs, a plain file and a junk container;
 * its helpers turn INI text into a CHashIni, a path into its contents and a folder into a list of
 * names. Each test mounts a section, looks through the new prefixes and unmounts with the same ini
 * object.
 */
#include "engine/core/hash_ini.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/multi_fs.h"
#include "engine/files/os_files.h"
#include "engine/files/pack_test_util.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MountIniFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Two packs and an OS folder; the packs hold DATA.TXT and one name of their own each.
        WritePack("data.pak", {{"DATA.TXT", "from data"}, {"ONLY_DATA.TXT", "d"}, {"SUB\\X.TXT", "x"}});
        WritePack("patch.pak", {{"DATA.TXT", "from patch"}, {"ONLY_PATCH.TXT", "p"}});
        scratch.WriteFile("folder/plain.txt", "plain");
        // Longer than four bytes, so the header read succeeds and the skip comes from the unknown
        // first four bytes "ZIP!".
        scratch.WriteFile("junk.bfhp", "ZIP!not a pool");
    }
    void WritePack(const std::string& name, std::vector<TestPackMember> members) {
        const std::vector<uint8_t> img = MakeTestPack(std::move(members));
        scratch.WriteFile(name, std::string(img.begin(), img.end()));
    }
    std::unique_ptr<CHashIni> Ini(const std::string& text) {
        auto ini = std::make_unique<CHashIni>(16, 64);
        ini->ReadText(text.data(), text.size());
        return ini;
    }
    // Failures come back as marker texts, so a test can compare them like contents.
    std::string Get(const char* path) {
        std::unique_ptr<CFile> f = FileOpen(path, FILE_READ | FILE_SHARE_READ);
        if (!f) return "<missing>";
        std::string s(f->GetSize(), '\0');
        if (!s.empty() && f->Read(s.data(), static_cast<uint32_t>(s.size()))) return "<unreadable>";
        return s;
    }
    // Folders get a trailing "/" so that a listing tells them from files; names keep the order in
    // which the service gives them.
    std::vector<std::string> List(const char* folder) {
        std::vector<std::string> names;
        TFindData fd;
        for (ErrName err = FileFindFirst(&fd, folder); !err; err = FileFindNext(&fd))
            names.push_back(std::string(fd.name) + ((fd.attributes & FILE_ATTR_DIRECTORY) ? "/" : ""));
        FileFindClose(&fd);
        return names;
    }

    CScratchFolder scratch;
};

TEST_F(MountIniFixture, KindWordsAndTheirSeparators) {
    auto ini = Ini("[mount]\n"
                   "one/=Pack, data.pak\n"
                   "two/=  pack data.pak\n"
                   "three/=PACK,data.pak\n"
                   "zip/=Zip x.zip\n"
                   "plain/=Trans folder/\n");
    EXPECT_EQ(MountFromIni(ini.get(), "mount"), nullptr);
    // The three keys cover comma with blank, blank alone and comma alone, each with another letter
    // case.
    for (const char* p : {"one/data.txt", "two/DATA.TXT", "three/Data.txt"}) EXPECT_EQ(Get(p), "from data") << p;
    EXPECT_EQ(Get("plain/plain.txt"), "plain");
    EXPECT_EQ(FindMount("zip/x"), FindMount(""));  // nothing mounted, no error
    // For "zip/" FindMount falls back to the empty prefix with length 0; the text left over makes
    // UnmountFileService answer null.
    EXPECT_EQ(UnmountFromIni(ini.get(), "mount"), ERR_NOTFOUND);  // only the Zip key
    EXPECT_EQ(Get("one/data.txt"), "<missing>");
    // What is left is the empty-prefix mount that was there before the section was read.
    EXPECT_EQ(GetMountCount(), 1);
    EXPECT_EQ(MountFromIni(nullptr, "mount"), ERR_BADPARAMS);
    EXPECT_EQ(MountFromIni(ini.get(), nullptr), ERR_BADPARAMS);
}

TEST_F(MountIniFixture, MultiListsEveryNameOnceAndOpensFromTheFirstMember) {
    auto ini = Ini("[mount]\n"
                   "patch/=Pack patch.pak\n"
                   "data/=Pack data.pak\n"
                   "assets/=Multi patch/,data/\n");
    ASSERT_EQ(MountFromIni(ini.get(), "mount"), nullptr);
    EXPECT_EQ(Get("assets/data.txt"), "from patch");
    EXPECT_EQ(Get("assets/only_data.txt"), "d");
    EXPECT_EQ(Get("assets/sub/x.txt"), "x");
    // The first member's names come first, and DATA.TXT of the second is dropped as a duplicate.
    // SUB/ comes from the pack member SUB\X.TXT.
    EXPECT_EQ(List("assets/"), (std::vector<std::string>{"DATA.TXT", "ONLY_PATCH.TXT", "ONLY_DATA.TXT", "SUB/"}));
    // Listings nest: a walk into a sub-folder while the outer listing is open.
    TFindData outer;
    ASSERT_EQ(FileFindFirst(&outer, "assets/"), nullptr);
    EXPECT_EQ(List("assets/sub"), (std::vector<std::string>{"X.TXT"}));
    EXPECT_EQ(FileFindNext(&outer), nullptr);
    // The outer listing stood on DATA.TXT; the inner walk has its own TFindData and must not move
    // it.
    EXPECT_STREQ(outer.name, "ONLY_PATCH.TXT");
    FileFindClose(&outer);
    EXPECT_TRUE(FileExists("assets/ONLY_DATA.TXT"));
    EXPECT_EQ(FileDelete("assets/data.txt"), ERR_NOTIMPL);  // packs refuse; the last member's answer
    EXPECT_EQ(UnmountFromIni(ini.get(), "mount"), nullptr);
}

TEST_F(MountIniFixture, MultiItemsAreNotTrimmed) {
    // " data/" resolves through the empty prefix: the OS folders become the second member.
    auto ini = Ini("[mount]\n"
                   "patch/=Pack patch.pak\n"
                   "assets/=Multi patch/, data/\n");
    ASSERT_EQ(MountFromIni(ini.get(), "mount"), nullptr);
    auto* multi = static_cast<CMultiFS*>(FindMount("assets/"));
    ASSERT_EQ(multi->GetMembers().size(), 2u);
    EXPECT_EQ(multi->GetMembers()[1], FindMount(""));
    EXPECT_EQ(Get("assets/folder/plain.txt"), "plain");
    UnmountFromIni(ini.get(), "mount");
}

TEST_F(MountIniFixture, FailuresAreRememberedAndTheRestIsMounted) {
    // An empty-prefix mount claims every path, so "Multi" with an unknown item needs a registry
    // without one.
    ResetMountsForTests();
    // From here a path needs "os/" or a prefix from the section; anything else resolves to null.
    MountOSFolder("os/", scratch.Path());
    auto ini = Ini("[mount]\n"
                   "missing/=Pack os/nothing.pak\n"
                   "junk/=HPFS os/junk.bfhp\n"
                   "data/=Pack os/data.pak\n"
                   "both/=Multi data/,nowhere/,os/\n"
                   "t/=Trans nowhere/\n");
    // Both the unknown Multi item and the Trans target give ERR_NOTFOUND, and the last error is
    // the one answered.
    EXPECT_EQ(MountFromIni(ini.get(), "mount"), ERR_NOTFOUND);
    EXPECT_EQ(FindMount("junk/x"), nullptr);  // neither "HPFS" nor "POOL": skipped
    auto* multi = static_cast<CMultiFS*>(FindMount("both/"));
    ASSERT_NE(multi, nullptr);
    // The split stops at "nowhere/", so "os/" is not added although it is mounted.
    EXPECT_EQ(multi->GetMembers().size(), 1u);  // the items before the unknown one
    EXPECT_EQ(Get("both/data.txt"), "from data");
    // junk/ and t/ were never mounted, which gives ERR_NOTFOUND; data/ and both/ are still
    // removed.
    EXPECT_EQ(UnmountFromIni(ini.get(), "mount"), ERR_NOTFOUND);
}

TEST_F(MountIniFixture, HandlePoolFilesOfBothKindsMountAsFolders) {
    {
        // The inner scopes destroy the writers before MountFromIni opens the same files.
        CBFHP block;
        ASSERT_EQ(block.CreateFile("save.bfhp", 4096), nullptr);
    }
    {
        std::unique_ptr<CFile> f = FileOpen("pool.bfhp", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(CFileHandlePool::WriteEmpty(f.get(), 16, 0), nullptr);
    }
    auto ini = Ini("[mount]\n"
                   "Save/=HPFS save.bfhp\n"
                   "Pool/=hpfs, pool.bfhp\n");
    ASSERT_EQ(MountFromIni(ini.get(), "mount"), nullptr);
    for (const char* prefix : {"save/", "pool/"}) {
        ASSERT_EQ(FileMkDir(prefix, "maps"), nullptr) << prefix;
        const std::string path = std::string(prefix) + "maps/map.xml";
        // The file closes at the end of each pass, before the unmount below destroys the file
        // system it belongs to.
        std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_WRITE | FILE_CREATE);
        ASSERT_NE(f, nullptr) << path;
        ASSERT_EQ(f->Write("<map/>", 6), nullptr);
    }
    ASSERT_EQ(UnmountFromIni(ini.get(), "mount"), nullptr);  // commits both files
    // The second mount reads the folders and files back from disk, so the checks below prove that
    // they were stored.
    ASSERT_EQ(MountFromIni(ini.get(), "mount"), nullptr);
    EXPECT_EQ(Get("SAVE/Maps/Map.xml"), "<map/>");
    EXPECT_EQ(Get("pool/MAPS\\map.xml"), "<map/>");
    EXPECT_EQ(List("pool/"), (std::vector<std::string>{"maps/"}));
    ASSERT_EQ(UnmountFromIni(ini.get(), "mount"), nullptr);
    EXPECT_EQ(scratch.ReadFile("save.bfhp").substr(0, 4), "HPFS");
    EXPECT_EQ(scratch.ReadFile("pool.bfhp").substr(0, 4), "POOL");
}

} // namespace
