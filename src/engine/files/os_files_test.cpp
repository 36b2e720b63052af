#include "engine/files/os_files.h"

#include "engine/core/le.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadAll(const char* path, ErrName* outErr = nullptr) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path, FILE_READ | FILE_SHARE_READ, &err);
    if (outErr) *outErr = err;
    if (!f) return "<" + std::string(err ? err : "null") + ">";
    std::string s(f->GetSize(), '\0');
    uint32_t got = 0;
    f->Read(s.data(), static_cast<uint32_t>(s.size()), &got);
    s.resize(got);
    return s;
}

struct TEntry {
    std::string name;
    uint32_t attributes;
};

ErrName List(const char* folder, std::vector<TEntry>* out) {
    out->clear();
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder);
    ErrName first = err;
    while (!err) {
        out->push_back({fd.name, fd.attributes});
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    EXPECT_EQ(fd.data, nullptr);
    return first ? first : (err == ERR_NOMOREFILES ? nullptr : err);
}

} // namespace

TEST(COSFileService, ResolvesMixedCaseAndBackslashPaths) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("menuini/transerr.ini", "[x]\n"));
    ASSERT_TRUE(dir.WriteFile("Data/Sub/Deep.TXT", "deep"));
    EXPECT_EQ(ReadAll("MenuIni\\TransErr.ini"), "[x]\n");
    EXPECT_EQ(ReadAll("MENUINI/TRANSERR.INI"), "[x]\n");
    EXPECT_EQ(ReadAll("data\\sub/deep.txt"), "deep");
    EXPECT_EQ(ReadAll("./data//SUB/./deep.txt"), "deep");
    EXPECT_TRUE(FileExists("DATA\\SUB\\DEEP.TXT"));
    EXPECT_FALSE(FileExists("data/sub"));  // a folder is not a file
    ErrName err = nullptr;
    ReadAll("data/none/deep.txt", &err);
    EXPECT_EQ(err, ERR_PATHNOTFOUND);
    ReadAll("data/sub/none.txt", &err);
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    ReadAll("data/sub/deep.txt/x", &err);
    EXPECT_EQ(err, ERR_PATHNOTFOUND);
}

TEST(COSFileService, ExactSpellingWinsOverFoldedTwin) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("Readme", "upper"));
    ASSERT_TRUE(dir.WriteFile("readme", "lower"));
    EXPECT_EQ(ReadAll("readme"), "lower");
    EXPECT_EQ(ReadAll("Readme"), "upper");
    // Neither spelling: the first in folded-then-byte order ("Readme" < "readme").
    EXPECT_EQ(ReadAll("README"), "upper");
}

TEST(COSFileService, SeesFilesMadeBehindItsBack) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("a.txt", "a"));
    EXPECT_EQ(ReadAll("A.TXT"), "a");  // the folder is now indexed
    ASSERT_TRUE(dir.WriteFile("B.txt", "b"));
    EXPECT_EQ(ReadAll("b.txt"), "b");  // a miss reads the folder again
}

TEST(COSFileService, OutdatedIndexesAreReadAgain) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("Old/A.txt", "a"));
    EXPECT_TRUE(FileExists("old/a.txt"));  // both folders indexed
    // Removed and renamed behind the service's back.
    ASSERT_EQ(os::RemoveFile(dir.Path() + "/Old/A.txt"), 0);
    EXPECT_FALSE(FileExists("old/a.txt"));
    ErrName err = nullptr;
    EXPECT_NE(FileOpen("OLD/a.TXT", FILE_WRITE | FILE_CREATE, &err), nullptr) << err;
    EXPECT_EQ(dir.ReadFile("Old/a.TXT"), "");
    ASSERT_EQ(os::RenamePath(dir.Path() + "/Old", dir.Path() + "/New"), 0);
    EXPECT_TRUE(FileExists("new/a.txt"));
    EXPECT_EQ(FileOpen("old/a.txt", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_PATHNOTFOUND);
    // A plain open trusts the index and, finding the file gone, looks again: replaced under
    // another spelling it opens the new file, removed it answers not found.
    ASSERT_TRUE(dir.WriteFile("New/b.txt", "1"));
    EXPECT_EQ(ReadAll("new/b.txt"), "1");
    ASSERT_EQ(os::RemoveFile(dir.Path() + "/New/b.txt"), 0);
    ASSERT_TRUE(dir.WriteFile("New/B.TXT", "2"));
    EXPECT_TRUE(FileExists("new/b.txt"));
    EXPECT_EQ(ReadAll("new/b.txt"), "2");
    ASSERT_EQ(os::RemoveFile(dir.Path() + "/New/B.TXT"), 0);
    EXPECT_EQ(ReadAll("new/b.txt", &err), "<" + std::string(ERR_FILENOTFOUND) + ">");
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    EXPECT_FALSE(FileExists("new/b.txt"));
}

TEST(COSFileService, RefusesPathsThatLeaveTheRoot) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("in/a.txt", "a"));
    const char* bad[] = {"../a.txt", "in/../../x", "..\\x", "/etc/passwd", "\\etc\\passwd", "c:\\x", "C:x",
                         "in/..", "in/a.txt:stream"};
    for (const char* p : bad) {
        ErrName err = nullptr;
        EXPECT_EQ(FileOpen(p, FILE_READ, &err), nullptr) << p;
        EXPECT_EQ(err, ERR_ACCESSDENIED) << p;
        EXPECT_FALSE(FileExists(p)) << p;
        EXPECT_EQ(FileDelete(p), ERR_ACCESSDENIED) << p;
        EXPECT_EQ(FileOpen(p, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err), nullptr) << p;
    }
    EXPECT_EQ(FileRename("in/a.txt", "../a.txt"), ERR_ACCESSDENIED);
    TFindData fd;
    EXPECT_EQ(FileFindFirst(&fd, ".."), ERR_ACCESSDENIED);
    FileFindClose(&fd);
    EXPECT_EQ(dir.ReadFile("in/a.txt"), "a");
}

TEST(COSFile, ShortReadAnswersEofWithWhatThereWas) {
    CScratchFolder dir;
    std::string sixty(60, '\0');
    for (int i = 0; i < 60; ++i) sixty[i] = static_cast<char>('0' + i % 10);
    ASSERT_TRUE(dir.WriteFile("f.bin", sixty));
    std::unique_ptr<CFile> f = FileOpen("f.bin", FILE_READ);
    ASSERT_NE(f, nullptr);
    char buf[100] = {};
    uint32_t got = 99;
    EXPECT_EQ(f->Read(buf, 100, &got), ERR_EOF);
    EXPECT_EQ(got, 60u);
    EXPECT_EQ(std::string(buf, 60), sixty);
    EXPECT_EQ(f->GetPos(), 60u);
    // At the end, even without an out count.
    EXPECT_EQ(f->Read(buf, 1), ERR_EOF);
    EXPECT_EQ(f->ReadAt(buf, 10, 5), nullptr);
    EXPECT_EQ(std::string(buf, 5), "01234");
    EXPECT_EQ(f->GetPos(), 15u);
}

TEST(COSFile, PositionedReadsFromManyThreadsGetTheirOwnBytes) {
    CScratchFolder dir;
    std::string data(64 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
    ASSERT_TRUE(dir.WriteFile("pack.bin", data));
    std::unique_ptr<CFile> f = FileOpen("pack.bin", 65);
    ASSERT_NE(f, nullptr);
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            char buf[97];
            for (uint32_t k = 0; k < 2000; ++k) {
                const uint32_t pos = (k * 977 + t * 4099) % (data.size() - sizeof buf);
                if (f->ReadAt(buf, pos, sizeof buf) || std::memcmp(buf, data.data() + pos, sizeof buf)) ++bad[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

TEST(COSFile, WriteSeekTruncateAndSize) {
    CScratchFolder dir;
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen("New/../x", FILE_READ | FILE_WRITE | FILE_CREATE, &err);
    EXPECT_EQ(err, ERR_ACCESSDENIED);
    f = FileOpen("out.bin", FILE_READ | FILE_WRITE | FILE_CREATE, &err);
    ASSERT_NE(f, nullptr) << err;
    EXPECT_TRUE(f->IsReady());
    EXPECT_EQ(f->GetOpenMode(), FILE_READ | FILE_WRITE | FILE_CREATE);
    EXPECT_EQ(f->GetClassName(), CFile::s_ClassName);
    EXPECT_EQ(f->Write("hello world", 11), nullptr);
    EXPECT_EQ(f->GetSize(), 11u);
    EXPECT_EQ(f->Seek(-5, FILE_SEEK_END), nullptr);
    EXPECT_EQ(f->GetPos(), 6u);
    EXPECT_EQ(f->Seek(-7, FILE_SEEK_CURRENT), ERR_SEEKFAIL);
    EXPECT_EQ(f->GetPos(), 6u);
    EXPECT_EQ(f->Seek(-1, FILE_SEEK_BEGIN), ERR_SEEKFAIL);
    EXPECT_EQ(f->Seek(5, FILE_SEEK_BEGIN), nullptr);
    EXPECT_EQ(f->Truncate(), nullptr);
    EXPECT_EQ(f->Flush(), nullptr);
    EXPECT_EQ(f->GetSize(), 5u);
    // Writing past the end leaves a hole of zeros.
    EXPECT_EQ(f->WriteAt("!", 7, 1), nullptr);
    uint64_t handle = 0;
    EXPECT_EQ(f->GetProperty(PROP_OSHANDLE, &handle), nullptr);
    EXPECT_GT(handle, 2u);
    EXPECT_EQ(f->GetProperty(PROP_OSHANDLE + 1, &handle), ERR_UNKNOWNPID);
    EXPECT_EQ(f->SetProperty(PROP_OSHANDLE, 0), ERR_UNKNOWNPID);
    f.reset();
    EXPECT_EQ(dir.ReadFile("out.bin"), std::string("hello\0\0!", 8));
}

TEST(COSFileService, OpenModesFollowTheFlagWord) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("old.txt", "old content"));
    ErrName err = nullptr;
    // 7: create new only.
    EXPECT_EQ(FileOpen("OLD.txt", 7, &err), nullptr);
    EXPECT_EQ(err, ERR_FILEEXIST);
    EXPECT_EQ(dir.ReadFile("old.txt"), "old content");
    // Replace without create has no effect: opens the existing file unchanged.
    EXPECT_NE(FileOpen("old.txt", FILE_READ | FILE_REPLACE, &err), nullptr);
    EXPECT_EQ(dir.ReadFile("old.txt"), "old content");
    // Without create the file must exist.
    EXPECT_EQ(FileOpen("missing.txt", FILE_WRITE, &err), nullptr);
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    // 14: create or empty; keeps the existing file's spelling.
    std::unique_ptr<CFile> f = FileOpen("OLD.TXT", 14, &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetSize(), 0u);
    f.reset();
    EXPECT_EQ(dir.ReadFile("old.txt"), "");
    // A new file keeps the spelling it was given, and is found at once.
    f = FileOpen("Sub/NewFile.Txt", 15, &err);
    EXPECT_EQ(err, ERR_PATHNOTFOUND);
    ASSERT_EQ(FileMkDir("", "Sub"), nullptr);
    f = FileOpen("sub/NewFile.Txt", 7, &err);
    ASSERT_NE(f, nullptr) << err;
    f.reset();
    EXPECT_TRUE(FileExists("SUB/newfile.txt"));
    EXPECT_EQ(dir.ReadFile("Sub/NewFile.Txt"), "");
    // A folder does not open as a file.
    EXPECT_EQ(FileOpen("sub", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_ACCESSDENIED);
}

TEST(COSFileService, ShareModesAreEnforcedInsideTheProcess) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("s.dat", "data"));
    struct Case {
        uint16_t held, asked;
        bool ok;
    } cases[] = {
        {65, 65, true},    // read + share read, twice
        {65, 1, false},    // the second does not share reading
        {1, 65, false},    // the first does not share
        {65, 67, false},   // writing while the first shares read only
        {195, 195, true},  // handle-pool stores: read and write, share both
        {195, 67, false},  // the first writes; the second does not share writing
        {193, 67, true},   // the first only reads and shares both
        {193, 3, false},   // the second shares nothing while the first reads
        {209, 195, true},
        {67, 65, false},   // the first writes, the second does not share writing
    };
    for (const Case& c : cases) {
        ErrName err = nullptr;
        std::unique_ptr<CFile> a = FileOpen("s.dat", c.held, &err);
        ASSERT_NE(a, nullptr) << c.held;
        std::unique_ptr<CFile> b = FileOpen("S.DAT", c.asked, &err);
        EXPECT_EQ(b != nullptr, c.ok) << c.held << " then " << c.asked;
        if (!c.ok) {
            EXPECT_EQ(err, ERR_SHARING) << c.held << " then " << c.asked;
        }
    }
    // An exclusive writer with create/replace fails without emptying the held file.
    {
        std::unique_ptr<CFile> a = FileOpen("s.dat", 65);
        ErrName err = nullptr;
        EXPECT_EQ(FileOpen("s.dat", 14, &err), nullptr);
        EXPECT_EQ(err, ERR_SHARING);
        EXPECT_EQ(FileDelete("s.dat"), ERR_SHARING);
        EXPECT_EQ(FileRename("s.dat", "t.dat"), ERR_SHARING);
        EXPECT_TRUE(FileExists("s.dat"));  // open files still exist
    }
    EXPECT_EQ(dir.ReadFile("s.dat"), "data");
    EXPECT_EQ(FileDelete("S.dat"), nullptr);
    EXPECT_FALSE(FileExists("s.dat"));
    EXPECT_EQ(FileDelete("s.dat"), ERR_FILENOTFOUND);
}

TEST(COSFileService, ListingsAreSortedWithoutDotEntries) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("d/b.txt", "1"));
    ASSERT_TRUE(dir.WriteFile("d/A.txt", "1"));
    ASSERT_TRUE(dir.WriteFile("d/_u.txt", "1"));
    ASSERT_TRUE(dir.WriteFile("d/C.txt", "1"));
    ASSERT_TRUE(dir.MakeFolder("d/Zeta"));
    ASSERT_TRUE(dir.MakeFolder("d/.hidden"));
    ASSERT_TRUE(dir.WriteFile("d/ro.txt", "1"));
    ASSERT_EQ(os::SetOwnerWritable(dir.Path() + "/d/ro.txt", false), 0);
    std::vector<TEntry> got;
    ASSERT_EQ(List("D/", &got), nullptr);
    // Folding A-Z only: "_" (0x5F) sorts before the letters once they are lower case.
    const std::vector<std::string> names = {".hidden", "_u.txt", "A.txt", "b.txt", "C.txt", "ro.txt", "Zeta"};
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got[i].name, names[i]);
    EXPECT_EQ(got[0].attributes, FILE_ATTR_DIRECTORY);
    EXPECT_EQ(got[2].attributes, FILE_ATTR_NORMAL);
    EXPECT_EQ(got[5].attributes, FILE_ATTR_READONLY);
    EXPECT_EQ(got[6].attributes, FILE_ATTR_DIRECTORY);
    // Backslashes and no trailing separator list the same folder.
    std::vector<TEntry> again;
    ASSERT_EQ(List("d", &again), nullptr);
    EXPECT_EQ(again.size(), got.size());
    // The empty folder text is the root.
    ASSERT_EQ(List("", &again), nullptr);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "d");
}

TEST(COSFileService, EmptyAndMissingFolderListings) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.MakeFolder("empty"));
    TFindData fd;
    EXPECT_EQ(FileFindFirst(&fd, "EMPTY\\"), ERR_NOMOREFILES);
    EXPECT_EQ(FileFindClose(&fd), nullptr);
    EXPECT_EQ(fd.data, nullptr);
    EXPECT_EQ(FileFindFirst(&fd, "nothere/"), ERR_PATHNOTFOUND);
    EXPECT_EQ(FileFindClose(&fd), ERR_FILE);  // answers without harm
    COSFileService s(dir.Path());
    TFindData bare;
    EXPECT_EQ(s.FindNext(&bare), ERR_BADPARAMS);
    EXPECT_EQ(s.FindClose(&bare), ERR_BADPARAMS);
    EXPECT_EQ(s.FindFirst(&bare, nullptr), ERR_BADPARAMS);
}

TEST(COSFileService, FoldersRenameAndDelete) {
    CScratchFolder dir;
    EXPECT_EQ(FileMkDir("", "Saves"), nullptr);
    EXPECT_EQ(FileMkDir("saves", "Slot1"), nullptr);
    EXPECT_EQ(FileMkDir("SAVES/", "slot1"), ERR_ALREADYEXISTS);
    const char* badNames[] = {"a\\b", "a/b", "c:", "..", ".", ""};
    for (const char* n : badNames) EXPECT_EQ(FileMkDir("saves", n), ERR_BADPARAMS) << n;
    EXPECT_EQ(FileMkDir("saves", nullptr), ERR_BADPARAMS);
    EXPECT_EQ(FileMkDir("nothere", "x"), ERR_PATHNOTFOUND);
    ASSERT_NE(FileOpen("saves/slot1/game.sav", 14), nullptr);
    EXPECT_EQ(FileRmDir("saves", "slot1"), ERR_FILE);  // not empty
    EXPECT_EQ(FileRename("Saves/Slot1/GAME.sav", "saves/slot1/game2.sav"), nullptr);
    EXPECT_FALSE(FileExists("saves/slot1/game.sav"));
    EXPECT_TRUE(FileExists("saves/slot1/GAME2.SAV"));
    ASSERT_NE(FileOpen("saves/other.sav", 14), nullptr);
    EXPECT_EQ(FileRename("saves/other.sav", "saves/slot1/game2.sav"), ERR_ALREADYEXISTS);
    EXPECT_EQ(FileRename("saves/other.sav", "saves/Other.SAV"), nullptr);  // case only
    std::vector<TEntry> got;
    ASSERT_EQ(List("saves", &got), nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "Other.SAV");
    EXPECT_EQ(FileDelete("saves/slot1/game2.sav"), nullptr);
    EXPECT_EQ(FileDelete("saves/slot1"), ERR_ACCESSDENIED);
    EXPECT_EQ(FileRmDir("Saves", "SLOT1"), nullptr);
    EXPECT_EQ(FileRmDir("Saves", "SLOT1"), ERR_FILENOTFOUND);
    ASSERT_EQ(List("saves", &got), nullptr);
    EXPECT_EQ(got.size(), 1u);
}

TEST(COSFileService, QueriesFullPathAndCreationTime) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("Movies/intro.ogv", "x"));
    char buf[512];
    ASSERT_EQ(FileQuery("movies\\INTRO.ogv", QUERY_FULLPATH, buf, sizeof buf), nullptr);
    std::string full(buf);
    EXPECT_EQ(full.substr(full.size() - 17), "/Movies/intro.ogv");
    EXPECT_EQ(full[0], '/');
    // Not there yet: still a full path.
    ASSERT_EQ(FileQuery("movies/new.ogv", QUERY_FULLPATH, buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf).substr(std::strlen(buf) - 15), "/Movies/new.ogv");
    EXPECT_EQ(FileQuery("movies/intro.ogv", QUERY_FULLPATH, buf, 5), ERR_UNKNOWN);
    uint8_t t[8];
    ASSERT_EQ(FileQuery("MOVIES/intro.ogv", QUERY_CREATIONTIME, t, sizeof t), nullptr);
    // After 2020-01-01 (132223104000000000 in 100 ns since 1601).
    EXPECT_GT(LoadLE64(t), 132223104000000000ull);
    EXPECT_EQ(FileQuery("movies/none", QUERY_CREATIONTIME, t, sizeof t), ERR_NOTFOUND);
    EXPECT_EQ(FileQuery("movies/intro.ogv", 12345, t, sizeof t), ERR_NOTIMPL);
    EXPECT_EQ(FileQuery2("movies/intro.ogv", 1, 2), ERR_NOTIMPL);
    ErrName err = ERR_FILE;
    COSFileService s(dir.Path());
    EXPECT_EQ(s.GetDataOffset("movies/intro.ogv", &err), 0u);
    EXPECT_EQ(err, nullptr);
}

TEST(MapOSError, MapsErrnoToFileNames) {
    struct Case {
        int err;
        ErrName name;
    } cases[] = {
        {0, nullptr},
        {ENOENT, ERR_FILENOTFOUND},
        {ENOTDIR, ERR_PATHNOTFOUND},
        {EMFILE, ERR_TOOMANYOPENFILES},
        {ENFILE, ERR_TOOMANYOPENFILES},
        {EACCES, ERR_ACCESSDENIED},
        {EPERM, ERR_ACCESSDENIED},
        {EISDIR, ERR_ACCESSDENIED},
        {EROFS, ERR_WRITEPROTECTED},
        {ENOSPC, ERR_DISKFULL},
        {EDQUOT, ERR_DISKFULL},
        {EEXIST, ERR_FILEEXIST},
        {EBUSY, ERR_SHARING},
        {ETXTBSY, ERR_SHARING},
        {ENXIO, ERR_NOTREADY},
        {EIO, ERR_READFAIL},
        {EINVAL, ERR_READFAIL},
    };
    for (const Case& c : cases) EXPECT_EQ(MapOSError(c.err, ERR_READFAIL), c.name) << c.err;
    EXPECT_EQ(MapOSError(EIO, ERR_FLUSHFAIL), ERR_FLUSHFAIL);
}

TEST(COSFileService, MountOSFilesServesTheCurrentFolder) {
    ResetMountsForTests();
    InitMounts(32);
    ASSERT_EQ(MountOSFiles(), nullptr);
    std::string rest;
    EXPECT_NE(FindMount("anything"), nullptr);
    EXPECT_EQ(GetMountCount(), 1);
    UnmountOSFiles();
    EXPECT_EQ(GetMountCount(), 0);
    ResetMountsForTests();
}

// The old file stays readable until the new one takes its name in one step; nothing is renamed
// over a folder or over a file this process holds open.
TEST(COSFileService, RenameReplacingPutsTheNewFileInTheOldOnesPlace) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("keep.sav", "old"));
    ASSERT_TRUE(dir.WriteFile("keep.sav.tmp", "new"));
    EXPECT_EQ(FileRename("keep.sav.tmp", "keep.sav"), ERR_ALREADYEXISTS);  // the plain rename refuses
    EXPECT_EQ(FileCommitReplacing("keep.sav.tmp", "KEEP.SAV"), nullptr);
    EXPECT_EQ(ReadAll("keep.sav"), "new");
    EXPECT_FALSE(FileExists("keep.sav.tmp"));
    std::vector<TEntry> got;
    ASSERT_EQ(List("", &got), nullptr);
    ASSERT_EQ(got.size(), 1u);  // the existing entry was replaced, not joined by a twin
    EXPECT_EQ(got[0].name, "keep.sav");

    // A target that does not exist yet.
    ASSERT_TRUE(dir.WriteFile("fresh.tmp", "fresh"));
    EXPECT_EQ(FileCommitReplacing("fresh.tmp", "fresh.ini"), nullptr);
    EXPECT_EQ(ReadAll("fresh.ini"), "fresh");

    // Refusals leave the old file and remove the temporary one.
    ASSERT_TRUE(dir.MakeFolder("folder.sav/x"));
    ASSERT_TRUE(dir.WriteFile("a.tmp", "a"));
    EXPECT_EQ(FileCommitReplacing("a.tmp", "folder.sav"), ERR_ALREADYEXISTS);
    EXPECT_FALSE(FileExists("a.tmp"));
    ASSERT_TRUE(dir.WriteFile("b.tmp", "b"));
    {
        std::unique_ptr<CFile> open = FileOpen("keep.sav", FILE_READ);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(FileCommitReplacing("b.tmp", "keep.sav"), ERR_SHARING);
    }
    EXPECT_EQ(ReadAll("keep.sav"), "new");
    EXPECT_FALSE(FileExists("b.tmp"));
    EXPECT_EQ(FileCommitReplacing("missing.tmp", "keep.sav"), ERR_FILENOTFOUND);
    EXPECT_EQ(ReadAll("keep.sav"), "new");
}

// Files this service makes, renames or deletes are entered into the folder's index kept in memory
// instead of dropping it, so that writing many files into one folder (as the image conversion
// and every save do) does not read the whole folder again for each file, whether it is there
// already or a new name.
TEST(COSFileService, FilesMadeRenamedAndDeletedHereMendTheFoldersIndex) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("imgs/Keep.rle", "k"));
    auto* service = dynamic_cast<COSFileService*>(FindMount("imgs/x"));
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(FileExists("imgs/keep.rle"));
    // Every read of the folder after the first: none may be caused, neither by the names it holds
    // nor by the new names the conversion looks for before it makes them.
    const size_t firstRead = service->FolderReads();
    constexpr int kFiles = 50;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "imgs/Pic" + std::to_string(i) + ".mmp";
        EXPECT_FALSE(FileExists(name.c_str()));
        ErrName err = nullptr;
        std::unique_ptr<CFile> f = FileOpen((name + ".tmp").c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_NE(f, nullptr) << err;
        ASSERT_EQ(f->Write("x", 1), nullptr);
        f.reset();
        EXPECT_TRUE(FileExists("imgs/keep.rle"));
        EXPECT_TRUE(FileExists((name + ".TMP").c_str()));
    }
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "imgs/Pic" + std::to_string(i) + ".mmp";
        ASSERT_EQ(FileCommitReplacing((name + ".tmp").c_str(), name.c_str()), nullptr);
        EXPECT_TRUE(FileExists("imgs/keep.rle"));
        EXPECT_TRUE(FileExists(name.c_str()));
        EXPECT_FALSE(FileExists((name + ".tmp").c_str()));
    }
    ASSERT_EQ(FileDelete("imgs/pic7.mmp"), nullptr);
    EXPECT_TRUE(FileExists("imgs/PIC8.MMP"));
    EXPECT_FALSE(FileExists("imgs/pic7.mmp"));
    EXPECT_EQ(service->FolderReads(), firstRead);

    // What the mended index answers is what a fresh read answers.
    EXPECT_EQ(ReadAll("imgs/pic49.mmp"), "x");
    EXPECT_FALSE(FileExists("imgs/pic3.mmp.tmp"));
    EXPECT_FALSE(FileExists("imgs/Pic7.mmp"));
    std::vector<TEntry> got;
    ASSERT_EQ(List("imgs", &got), nullptr);
    EXPECT_EQ(got.size(), static_cast<size_t>(kFiles));  // Keep.rle and 49 pictures
}

// A name the folder's index misses is still found when someone else made it since the folder was
// read or since this service last changed it, in any case (the misses cost no read otherwise).
TEST(COSFileService, FilesMadeBehindTheServicesBackAreStillFound) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("imgs/Keep.rle", "k"));
    auto* service = dynamic_cast<COSFileService*>(FindMount("imgs/x"));
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(FileExists("imgs/keep.rle"));
    ASSERT_FALSE(FileExists("imgs/Other.rle"));
    {
        std::unique_ptr<CFile> mine = FileOpen("imgs/mine.mmp", FILE_WRITE | FILE_CREATE);
        ASSERT_NE(mine, nullptr);
    }
    const size_t reads = service->FolderReads();
    EXPECT_FALSE(FileExists("imgs/other.rle"));
    EXPECT_EQ(service->FolderReads(), reads);
    ASSERT_TRUE(dir.WriteFile("imgs/Other.rle", "o"));
    ASSERT_TRUE(dir.WriteFile("imgs/Third.rle", "t"));
    EXPECT_TRUE(FileExists("imgs/OTHER.RLE"));
    EXPECT_TRUE(FileExists("imgs/Third.rle"));
    EXPECT_EQ(ReadAll("imgs/other.rle"), "o");
    // Taken away behind its back, and made again by the service.
    ASSERT_EQ(::unlink((dir.Path() + "/imgs/Third.rle").c_str()), 0);
    EXPECT_FALSE(FileExists("imgs/third.rle"));
    {
        std::unique_ptr<CFile> again = FileOpen("imgs/third.rle", FILE_WRITE | FILE_CREATE);
        EXPECT_NE(again, nullptr);
    }
    EXPECT_TRUE(FileExists("imgs/THIRD.rle"));
}

// A FIFO, a device or a link to nothing where a file should be is refused at once: an open never
// waits for a FIFO's other end.
TEST(COSFileService, RefusesWhatIsNoRegularFileAtOnce) {
    CScratchFolder dir;
    const std::string fifo = dir.Path() + "/Config.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir.Path() + "/nothing").c_str(), (dir.Path() + "/dangling.ini").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir.Path() + "/device.ini").c_str()), 0);
    struct TCase {
        const char* name;
        uint16_t mode;
        ErrName err;
        const char* words;
    };
    const TCase cases[] = {
        {"Config.ini", FILE_READ, ERR_ACCESSDENIED, "not a regular file but a FIFO"},
        {"config.ini", FILE_READ | FILE_WRITE, ERR_ACCESSDENIED, "not a regular file but a FIFO"},
        {"device.ini", FILE_READ, ERR_ACCESSDENIED, "not a regular file but a device"},
        {"dangling.ini", FILE_READ, ERR_FILENOTFOUND, "not a regular file but a symbolic link to nothing"},
    };
    for (const TCase& c : cases) {
        ErrName err = nullptr;
        EXPECT_EQ(FileOpen(c.name, c.mode, &err), nullptr) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        const char* words = os::DescribeNonFile(dir.Path() + "/" + (c.name[0] == 'c' ? "Config.ini" : c.name));
        EXPECT_STREQ(words ? words : "", c.words) << c.name;
    }
    ASSERT_TRUE(dir.WriteFile("plain.ini", "x"));
    EXPECT_EQ(os::DescribeNonFile(dir.Path() + "/plain.ini"), nullptr);
    EXPECT_EQ(os::DescribeNonFile(dir.Path() + "/missing.ini"), nullptr);
}
