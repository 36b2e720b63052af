/*
 * Runs CHPFS through its public calls and checks contents, listings and error codes, with all
 * storage held in memory. The fixture keeps the raw bytes in one buffer and builds pool and file
 * system over views of it, so destroying the file system and opening another over the same bytes
 * stands for closing and reopening a disk file. Hand-written tests cover paths, sharing, seeking,
 * folder rules, a full pool and damaged data. A randomized run then applies the same operations to
 * the file system and to a plain map and compares the two after each step, once per kind of store.
 */
#include "engine/core/le.h"
#include "engine/core/text.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mem_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A CHPFS over a block file kept in memory, reopened from its bytes on demand.
class HPFSFixture : public ::testing::Test {
protected:
    // A test that needs small blocks or a block limit calls Create again, which throws this file
    // system away.
    void SetUp() override { Create(4096); }

    // The old file system has to go before the bytes are cleared, because its destruction commits
    // into them. With usePoolFile set, both parameters are ignored. The function returns void
    // because ASSERT_EQ leaves it with a plain return on failure.
    void Create(uint32_t blockSize, uint32_t maxBlocks = kBFHPNoLimit) {
        fs.reset();
        disk.Bytes().clear();
        if (usePoolFile) {
            // A pool file under the handle-table pool, as the "HPFS" mount kind builds it.
            ASSERT_EQ(CFileHandlePool::WriteEmpty(&disk, 16, 0), nullptr);
            // The empty pool file is opened by the same code as a reopened one, so the handle
            // table is put together in one place.
            return Reopen();
        }
        auto pool = std::make_unique<CBFHP>();
        ASSERT_EQ(pool->Create(std::make_unique<CGrowableMemFileView>(&disk), blockSize, maxBlocks), nullptr);
        // The file system takes ownership of the pool. A constructor has no return value, so a
        // failed start shows only in GetInitError.
        fs = std::make_unique<CHPFS>(std::move(pool));
        ASSERT_EQ(fs->GetInitError(), nullptr);
    }
    // Carries on from the committed bytes alone: nothing cached or locked by the old file system
    // survives. A pool pointer fetched before the call must be fetched again.
    void Reopen() {
        fs.reset();  // commits
        if (usePoolFile) {
            auto filePool = std::make_unique<CFileHandlePool>();
            ASSERT_EQ(filePool->Open(std::make_unique<CGrowableMemFileView>(&disk)), nullptr);
            // Ownership nests here: the file system owns the table, which owns the pool over the
            // file.
            auto table = std::make_unique<CHandleTablePool>(std::move(filePool));
            ASSERT_EQ(table->GetLastError(), nullptr);
            fs = std::make_unique<CHPFS>(std::move(table));
            ASSERT_EQ(fs->GetInitError(), nullptr);
            return;
        }
        auto pool = std::make_unique<CBFHP>();
        ASSERT_EQ(pool->Open(std::make_unique<CGrowableMemFileView>(&disk)), nullptr);
        fs = std::make_unique<CHPFS>(std::move(pool));
        ASSERT_EQ(fs->GetInitError(), nullptr);
    }
    // Create and replace together empty an existing file, so the result holds exactly `bytes`.
    // Answers null on success, otherwise the error of the open or of the write; the file closes on
    // return.
    ErrName Put(const char* name, const std::string& bytes) {
        ErrName err = nullptr;
        auto f = fs->Open(name, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!f) return err;
        return f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Failures come back as marker strings, so a failing comparison shows them in its message.
    // Sharing covers reading only, so a test must close its writing handle before it calls this.
    std::string Get(const char* name) {
        auto f = fs->Open(name, FILE_READ | FILE_SHARE_READ);
        if (!f) return "<missing>";
        std::string s(f->GetSize(), '\0');
        if (!s.empty() && f->Read(s.data(), static_cast<uint32_t>(s.size()))) return "<unreadable>";
        return s;
    }
    // Folders get a trailing "/" to tell them from files. The order is the file system's own, so
    // callers expecting several names sort first.
    std::vector<std::string> List(const char* folder) {
        std::vector<std::string> names;
        TFindData fd;
        // Any error ends the loop, so a missing folder gives the same empty list as an empty one.
        // Tests that care about the difference call FindFirst themselves.
        for (ErrName err = fs->FindFirst(&fd, folder); !err; err = fs->FindNext(&fd))
            names.push_back(std::string(fd.name) + ((fd.attributes & FILE_ATTR_DIRECTORY) ? "/" : ""));
        fs->FindClose(&fd);
        return names;
    }

    // Shared by the two randomized tests. It calls Create itself, so usePoolFile has to be set
    // before it runs.
    void RunModel();

    // Create and Reopen both read this to choose the format. SetUp runs before a test's body and
    // so still sees false; after changing the flag, call Create before Reopen, or the bytes are
    // opened as the wrong kind of file.
    bool usePoolFile = false;
    // Declared before fs so that it is destroyed after it: members go in reverse order, and fs
    // still commits into these bytes while it is being destroyed.
    CGrowableMemFile disk;
    std::unique_ptr<CHPFS> fs;
};

TEST_F(HPFSFixture, PathsAreCaseInsensitiveWithEitherSeparator) {
    EXPECT_STREQ(fs->GetClassName(), "CHPFS");
    ASSERT_EQ(fs->MkDir("", "a"), nullptr);
    ASSERT_EQ(Put("a/b.txt", "hello"), nullptr);
    // One leading separator is accepted and means the root; the doubled one in the middle, tried
    // below, is not.
    for (const char* name : {"a/b.txt", "A\\B.TXT", "/a/b.txt", "\\a\\B.txt"}) EXPECT_EQ(Get(name), "hello") << name;
    EXPECT_TRUE(fs->Exists("A"));
    EXPECT_TRUE(fs->Exists(""));
    // Exists has no way to report an error, so going through a file as if it were a folder is
    // plain false. Open tells the cases apart below.
    EXPECT_FALSE(fs->Exists("a/b.txt/c"));
    EXPECT_FALSE(fs->Exists("a//b.txt"));
    ErrName err = nullptr;
    // Creating a file makes the last name only, never the folders leading to it.
    EXPECT_EQ(fs->Open("missing/x", FILE_READ | FILE_CREATE, &err), nullptr);
    EXPECT_EQ(err, ERR_NOTFOUND);
    EXPECT_EQ(fs->Open("a/b.txt/x", FILE_READ | FILE_CREATE, &err), nullptr);
    EXPECT_EQ(err, ERR_UNKNOWN);  // a file used as a folder
    EXPECT_EQ(fs->Open("a", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_UNKNOWN);  // a folder cannot be opened
    // The lookups from here on work from the committed bytes, so they show that names and folder
    // entries were stored.
    Reopen();
    EXPECT_EQ(Get("A/b.TXT"), "hello");
    EXPECT_EQ(List(""), (std::vector<std::string>{"a/"}));
    // A trailing separator on a folder's path is accepted too.
    EXPECT_EQ(List("a/"), (std::vector<std::string>{"b.txt"}));
}

// Covers create with and without replace, on a file that exists and on one that does not.
TEST_F(HPFSFixture, OpenModesCreateOnlyNewFilesOrEmptyThem) {
    ASSERT_EQ(Put("save.dat", "old contents"), nullptr);
    ErrName err = nullptr;
    // Read, write, create: only a file that does not exist yet.
    EXPECT_EQ(fs->Open("save.dat", FILE_READ | FILE_WRITE | FILE_CREATE, &err), nullptr);
    EXPECT_EQ(err, ERR_FILEEXIST);
    EXPECT_EQ(Get("save.dat"), "old contents");
    EXPECT_NE(fs->Open("new.dat", FILE_READ | FILE_WRITE | FILE_CREATE, &err), nullptr);
    EXPECT_TRUE(fs->Exists("new.dat"));
    // Replace alone has no effect; with create it empties.
    EXPECT_NE(fs->Open("save.dat", FILE_READ | FILE_WRITE | FILE_REPLACE), nullptr);
    // The handle opened just before was a temporary, closed at the end of its statement. Had it
    // been kept, this read would be refused, since it shared nothing.
    EXPECT_EQ(Get("save.dat"), "old contents");
    auto f = fs->Open("save.dat", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetSize(), 0u);
}

// The check runs both ways: what the new file wants must be shared by the open ones, and what the
// open ones do must be shared by the new one. The two refusals below break one half each.
TEST_F(HPFSFixture, SharingIsCheckedAgainstEveryOpenFile) {
    ASSERT_EQ(Put("f", "x"), nullptr);
    auto reader = fs->Open("f", FILE_READ | FILE_SHARE_READ);
    ASSERT_NE(reader, nullptr);
    ErrName err = nullptr;
    EXPECT_EQ(fs->Open("f", FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE, &err), nullptr);
    EXPECT_EQ(err, ERR_UNKNOWN);  // the reader does not share writing
    EXPECT_EQ(fs->Open("f", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_UNKNOWN);  // the new file does not share reading with the reader
    // Both sides share reading, so this works. The handle is a temporary and closes at once,
    // leaving `reader` as the only reason why Delete is refused next.
    EXPECT_NE(fs->Open("f", FILE_READ | FILE_SHARE_READ), nullptr);
    EXPECT_EQ(fs->Delete("f"), ERR_UNKNOWN);  // open files are not deleted
    reader.reset();
    // With the reader gone, even an open that shares nothing succeeds, and it is closed again
    // before Delete runs.
    EXPECT_NE(fs->Open("f", FILE_WRITE), nullptr);
    EXPECT_EQ(fs->Delete("f"), nullptr);
    EXPECT_FALSE(fs->Exists("f"));
}

TEST_F(HPFSFixture, ReadsAtTheEndAndWritesPastIt) {
    auto f = fs->Open("f", FILE_READ | FILE_WRITE | FILE_CREATE);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetClassName(), "CHPFSFile");
    // The position now stands at 3, the end of the file, which is where the next two reads start.
    ASSERT_EQ(f->Write("abc", 3), nullptr);
    char buf[8] = {};
    // Starts at a value no read here can give, so the zero below proves that Read writes the count
    // even when it gets nothing.
    uint32_t got = 99;
    EXPECT_EQ(f->Read(buf, 4, &got), nullptr);  // at the end, with an out count
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(f->Read(buf, 1), ERR_UNKNOWN);   // without one
    // From position 1 of "abc" two bytes remain, so asking for 8 gives 2 and no error.
    f->Seek(1, FILE_SEEK_BEGIN);
    EXPECT_EQ(f->Read(buf, 8, &got), nullptr);
    EXPECT_EQ(got, 2u);
    // A write after a seek past the end leaves a gap of zeros.
    f->Seek(6, FILE_SEEK_BEGIN);
    // Bytes 3 to 5 become the gap and "z" lands at 6, which makes the size 7.
    ASSERT_EQ(f->Write("z", 1), nullptr);
    EXPECT_EQ(f->GetSize(), 7u);
    // Truncate takes no size; it sets the end to the current position. Cutting at 3 removes the
    // gap and the "z", and the same call at 5 then adds two zeros.
    f->Seek(3, FILE_SEEK_BEGIN);
    ASSERT_EQ(f->Truncate(), nullptr);
    f->Seek(5, FILE_SEEK_BEGIN);
    ASSERT_EQ(f->Truncate(), nullptr);  // grows, with zeros
    EXPECT_EQ(f->Flush(), nullptr);     // the pool's commit
    // This handle shares nothing, so Get could not open the file while it is held.
    f.reset();
    // The explicit length 5 is needed: without it the string would end at the first zero and
    // compare only "abc".
    EXPECT_EQ(Get("f"), std::string("abc\0\0", 5));
}

TEST_F(HPFSFixture, FoldersRefuseWhatWouldBreakTheTree) {
    ASSERT_EQ(fs->MkDir("", "maps"), nullptr);
    ASSERT_EQ(fs->MkDir("maps", "m1"), nullptr);
    // Names are compared without case, so "MAPS" collides with "maps".
    EXPECT_EQ(fs->MkDir("", "MAPS"), ERR_UNKNOWN);  // exists
    // The second argument is a single name: it may be neither empty nor contain a separator. The
    // parent goes in the first argument, and it must exist.
    EXPECT_EQ(fs->MkDir("", ""), ERR_UNKNOWN);
    EXPECT_EQ(fs->MkDir("", "a/b"), ERR_UNKNOWN);
    EXPECT_EQ(fs->MkDir("nowhere", "x"), ERR_NOTFOUND);
    ASSERT_EQ(Put("maps/m1/map.xml", "<map/>"), nullptr);
    EXPECT_EQ(fs->RmDir("maps", "m1"), ERR_UNKNOWN);  // not empty
    EXPECT_EQ(fs->RmDir("maps/m1", "map.xml"), ERR_UNKNOWN);  // not a folder
    EXPECT_EQ(fs->Delete("maps"), ERR_UNKNOWN);  // folders are not deleted
    ASSERT_EQ(Put("game.xml", "g"), nullptr);
    // Renaming onto an existing name leaves the entry where it was.
    EXPECT_EQ(fs->Rename("game.xml", "MAPS"), ERR_UNKNOWN);
    EXPECT_EQ(Get("game.xml"), "g");
    EXPECT_EQ(fs->Rename("", "x"), ERR_UNKNOWN);              // the root
    // Moving a folder below itself would make it its own ancestor and cut the whole branch off
    // from the root.
    EXPECT_EQ(fs->Rename("maps", "maps/m1/maps"), ERR_UNKNOWN);  // below itself
    EXPECT_EQ(fs->Rename("maps", "maps/inner"), ERR_UNKNOWN);
    EXPECT_EQ(fs->Rename("nothing", "x"), ERR_NOTFOUND);
    // A missing target folder answers ERR_UNKNOWN, while a missing source, one line up, answers
    // ERR_NOTFOUND.
    EXPECT_EQ(fs->Rename("game.xml", "nowhere/game.xml"), ERR_UNKNOWN);
    // Across folders, and a folder with what it holds.
    ASSERT_EQ(fs->Rename("game.xml", "maps\\m1\\game.xml"), nullptr);
    // The folder takes its contents along: "maps/m1/game.xml", moved there a moment ago, becomes
    // "old/game.xml". "maps" is left empty, so RmDir accepts it below.
    ASSERT_EQ(fs->Rename("maps/m1", "old"), nullptr);
    EXPECT_EQ(Get("old/game.xml"), "g");
    EXPECT_EQ(Get("old/map.xml"), "<map/>");
    EXPECT_EQ(List("maps"), std::vector<std::string>{});
    EXPECT_EQ(fs->RmDir("", "maps"), nullptr);
    EXPECT_EQ(List(""), (std::vector<std::string>{"old/"}));
    TFindData fd;
    // A search separates a missing folder (ERR_NOTFOUND) from an empty one (ERR_NOMOREFILES).
    // FindClose follows in both cases, though the search never delivered an entry.
    EXPECT_EQ(fs->FindFirst(&fd, "missing"), ERR_NOTFOUND);
    fs->FindClose(&fd);
    ASSERT_EQ(fs->MkDir("", "empty"), nullptr);
    EXPECT_EQ(fs->FindFirst(&fd, "empty"), ERR_NOMOREFILES);
    EXPECT_EQ(fs->FindClose(&fd), nullptr);
}

// The one cached folder is found again by its path, so every change to the tree drops it.
TEST_F(HPFSFixture, TheCachedFolderNeverOutlivesAChange) {
    ASSERT_EQ(fs->MkDir("", "a"), nullptr);
    ASSERT_EQ(fs->MkDir("a", "b"), nullptr);
    ASSERT_EQ(Put("a/b/x", "x"), nullptr);
    EXPECT_EQ(Get("a/b/x"), "x");  // "a/b" is cached now
    ASSERT_EQ(fs->Rename("a", "c"), nullptr);
    // A cached folder that outlived the rename would still answer under its old path "a/b" and
    // find x there.
    EXPECT_FALSE(fs->Exists("a/b/x"));
    EXPECT_EQ(Get("C/B/X"), "x");  // "c/b" is cached now
    ASSERT_EQ(fs->Delete("c/b/x"), nullptr);
    EXPECT_FALSE(fs->Exists("c/b/x"));
    EXPECT_FALSE(fs->Exists("c/b/y"));  // passes through "c/b" again
    // Removing the cached folder itself: it is unlocked first, so the pool frees it.
    ASSERT_EQ(fs->RmDir("c", "b"), nullptr);
    EXPECT_FALSE(fs->Exists("c/b"));
    // The new folder has the same path as the one just removed, so a leftover cache entry would
    // show up here as old contents.
    ASSERT_EQ(fs->MkDir("c", "b"), nullptr);
    EXPECT_EQ(List("c/b"), std::vector<std::string>{});
}

TEST_F(HPFSFixture, FullPoolRefusesGrowthAndChangesNothingElse) {
    Create(64, 8);  // header, root and six more blocks
    // These 64 bytes fill one data block. With the descriptor that makes two blocks, so at most
    // four of the six are left.
    ASSERT_EQ(Put("a", std::string(64, 'a')), nullptr);  // descriptor + data
    auto f = fs->Open("a", FILE_WRITE);
    ASSERT_NE(f, nullptr);
    f->Seek(0, FILE_SEEK_END);
    // 512 bytes need eight blocks, as many as the whole pool may have, so the write fails. The
    // size must then still be 64, not some part of the way.
    EXPECT_EQ(f->Write(std::string(64 * 8, 'b').data(), 64 * 8), ERR_ALLOCFAIL);
    EXPECT_EQ(f->GetSize(), 64u);
    // The gap from 64 to 192 takes two blocks and the data would take four more, while at most
    // four are left. The growth made for the gap has to be undone as well, so the size is again
    // 64.
    f->Seek(64 * 3, FILE_SEEK_BEGIN);  // the gap fits, the data does not
    EXPECT_EQ(f->Write(std::string(64 * 4, 'b').data(), 64 * 4), ERR_ALLOCFAIL);
    EXPECT_EQ(f->GetSize(), 64u);
    f.reset();
    EXPECT_EQ(Get("a"), std::string(64, 'a'));
    // Six data blocks and a descriptor make seven, more than the six there would be even if "a"
    // were gone.
    EXPECT_EQ(Put("b", std::string(64 * 6, 'c')), ERR_ALLOCFAIL);
}

// Builds the whole stack by hand on a buffer of its own; the fixture's file system plays no part.
TEST_F(HPFSFixture, AFileSystemOverThePoolFile) {
    CGrowableMemFile poolDisk;
    CFileHandlePool::WriteEmpty(&poolDisk, 16, 0);
    {
        // The inner block ends the first file system before the second opens the same bytes. `f`
        // is declared last and so closes first, then `pfs` goes and commits.
        auto filePool = std::make_unique<CFileHandlePool>();
        ASSERT_EQ(filePool->Open(std::make_unique<CGrowableMemFileView>(&poolDisk)), nullptr);
        CHPFS pfs(std::make_unique<CHandleTablePool>(std::move(filePool)));
        ASSERT_EQ(pfs.GetInitError(), nullptr);
        ASSERT_EQ(pfs.MkDir("", "data"), nullptr);
        auto f = pfs.Open("data/x.txt", FILE_WRITE | FILE_CREATE);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->Write("pooled", 6), nullptr);
    }
    auto filePool = std::make_unique<CFileHandlePool>();
    ASSERT_EQ(filePool->Open(std::make_unique<CGrowableMemFileView>(&poolDisk)), nullptr);
    CHPFS pfs(std::make_unique<CHandleTablePool>(std::move(filePool)));
    auto f = pfs.Open("DATA\\X.TXT", FILE_READ);
    ASSERT_NE(f, nullptr);
    // One byte more than is read and zeroed, so the six bytes end in a terminator for the string
    // comparison.
    char buf[7] = {};
    EXPECT_EQ(f->Read(buf, 6), nullptr);
    EXPECT_STREQ(buf, "pooled");
}

TEST_F(HPFSFixture, DamagedFolderDataAnswersInvalidFormat) {
    ASSERT_EQ(fs->MkDir("", "d"), nullptr);
    ASSERT_EQ(Put("d/f", "x"), nullptr);
    // Reopening drops any folder still held in the cache, so the lookups below have to read the
    // altered bytes.
    Reopen();
    // The pool is written directly, underneath the file system, which has no part in the change. A
    // folder's entries lie in the data of its handle, the root's like any other.
    const uint32_t root = fs->GetRoot();
    CHandlePool* pool = fs->GetPool();
    // The root's only entry: make its name longer than the folder data.
    uint8_t entry[8];
    // The part of the entry used here: a 32-bit little-endian handle at offset 0 and a 16-bit name
    // length at offset 6. The name is "d", so the length is 1 before it is set to 200.
    ASSERT_EQ(pool->Read(root, entry, 0, 8), nullptr);
    StoreLE16(entry + 6, 200);
    ASSERT_EQ(pool->Write(root, entry, 0, 8), nullptr);
    // Exists turns the damage into false; Open and FindFirst name it.
    EXPECT_FALSE(fs->Exists("d/f"));
    ErrName err = nullptr;
    EXPECT_EQ(fs->Open("d/f", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
    TFindData fd;
    EXPECT_EQ(fs->FindFirst(&fd, ""), ERR_INVALIDFORMAT);
    fs->FindClose(&fd);
    // A handle past the blocks in use.
    StoreLE16(entry + 6, 1);
    // With the length back at 1 the entry reads properly again, and only its handle is wrong. The
    // error is therefore a different one, ERR_BADPARAMS.
    StoreLE32(entry, 5000);
    ASSERT_EQ(pool->Write(root, entry, 0, 8), nullptr);
    EXPECT_EQ(fs->Open("d/f", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_BADPARAMS);
    // A root that is no block of the file: the file system refuses to work.
    fs->GetPool()->SetUserValue(7777);
    // Destroying the file system commits the changed user value, from which the next one takes its
    // root.
    fs.reset();
    // Opened by hand because Reopen asserts that there is no initial error, and here one is
    // expected.
    auto store = std::make_unique<CBFHP>();
    ASSERT_EQ(store->Open(std::make_unique<CGrowableMemFileView>(&disk)), nullptr);
    CHPFS broken(std::move(store));
    EXPECT_EQ(broken.GetInitError(), ERR_BADPARAMS);
    EXPECT_FALSE(broken.Exists(""));
    EXPECT_EQ(broken.MkDir("", "x"), ERR_BADPARAMS);
}

// ---- randomized model ----------------------------------------------------------------------------

std::string Lower(std::string s) {
    // `s` is a copy, so the caller's string keeps its case.
    for (char& c : s) c = FoldLower(c);
    return s;
}

// Drives the file system with random operations, reopening the block file between steps, and
// compares every file and folder with a plain model after each step.
void HPFSFixture::RunModel() {
    Create(64);  // small blocks: trees of depth 2 and more appear quickly
    // For a folder only `dir` counts and `bytes` stays empty. Its children are not stored in the
    // node; they follow from the paths.
    struct TNode {
        bool dir = false;
        std::string bytes;
    };
    std::map<std::string, TNode> model;  // lower-case path -> node; "" is the root
    model[""].dir = true;
    // The fixed seed makes a failing step come up again when the same build is run again.
    std::mt19937 rng(1234);
    // Gives 0 to n - 1. `n` must not be zero, so the operations below check for an empty list
    // before picking from it.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Only five names, so random paths often hit an entry that exists and the refusals get tested
    // as well.
    const char* names[] = {"a", "B", "save.dat", "Map.XML", "x"};
    auto randomCase = [&](std::string s) {
        for (char& c : s)
            if (rng() % 2) c = FoldUpper(c);
        return s;
    };
    auto sep = [&]() { return rng() % 2 ? "/" : "\\"; };
    auto paths = [&](bool dirs) {
        std::vector<std::string> out;
        for (const auto& [p, n] : model)
            if (n.dir == dirs) out.push_back(p);
        return out;
    };
    // The root is the empty path. Adding a separator after it would give "/a", whose model key
    // would differ from "a".
    auto join = [&](const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + sep() + name;
    };
    // True for direct children only: for "a" that is "a/b", but not "a/b/x", "ab/x" or "a" itself.
    // The root counts as its own child here, so callers that may pass it leave out the empty path.
    auto childOf = [&](const std::string& folder, const std::string& path) {
        return folder.empty() ? path.find('/') == std::string::npos
                              : path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                                    path.find('/', folder.size() + 1) == std::string::npos;
    };
    // Turns a path as handed to the file system into a model key: "A\B.TXT" becomes "a/b.txt".
    auto modelPath = [&](const std::string& p) {
        std::string s = Lower(p);
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    };

    // Counts the steps that changed the number of entries. Overwriting, truncating and renaming
    // leave it as it is.
    int changes = 0;
    for (int step = 0; step < 400; ++step) {
        const size_t before = model.size();
        // An operation whose condition does not hold, such as deleting when there are no files,
        // does nothing in this step; the comparison at the end still runs.
        const int op = static_cast<int>(pick(7));
        // Copies taken before the operation, so editing the model below cannot disturb them.
        // `dirs` always holds at least the root.
        const auto dirs = paths(true);
        const auto files = paths(false);
        const std::string folder = dirs[pick(dirs.size())];
        const std::string fresh = join(randomCase(folder), names[pick(5)]);
        const std::string key = modelPath(fresh);
        if (op == 0) {  // create or replace a file
            const std::string bytes(pick(700), static_cast<char>('a' + pick(26)));
            const bool exists = model.count(key);
            const ErrName err = Put(fresh.c_str(), bytes);
            // `exists` is tested first because model[key] would otherwise add an empty node for a
            // path that is not there.
            if (exists && model[key].dir) {
                EXPECT_EQ(err, ERR_UNKNOWN) << fresh;
            } else {
                ASSERT_EQ(err, nullptr) << fresh;
                model[key] = TNode{false, bytes};
            }
        } else if (op == 1 && !files.empty()) {  // write inside or past the end of a file
            const std::string path = files[pick(files.size())];
            std::string& bytes = model[path].bytes;
            // Reaches up to 99 bytes past the end, so some writes leave a gap.
            const uint32_t pos = static_cast<uint32_t>(pick(bytes.size() + 100));
            const std::string data(pick(300), static_cast<char>('A' + pick(26)));
            auto f = fs->Open(randomCase(path).c_str(), FILE_READ | FILE_WRITE);
            ASSERT_NE(f, nullptr);
            f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
            ASSERT_EQ(f->Write(data.data(), static_cast<uint32_t>(data.size())), nullptr);
            // Writing no bytes must not grow the file, even from a position past the end.
            // Otherwise, with 10 bytes in the file and 5 written at 50, the model grows to 55 and
            // bytes 10 to 49 are zeros.
            if (!data.empty()) {
                if (bytes.size() < pos + data.size()) bytes.resize(pos + data.size(), '\0');
                bytes.replace(pos, data.size(), data);
            }
        } else if (op == 2 && !files.empty()) {  // truncate
            const std::string path = files[pick(files.size())];
            std::string& bytes = model[path].bytes;
            const uint32_t pos = static_cast<uint32_t>(pick(bytes.size() + 50));
            auto f = fs->Open(path.c_str(), FILE_WRITE);
            ASSERT_NE(f, nullptr);
            f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
            ASSERT_EQ(f->Truncate(), nullptr);
            bytes.resize(pos, '\0');
        } else if (op == 3 && model.size() > 1) {  // rename a file or a folder
            std::vector<std::string> all;
            for (const auto& [p, n] : model)
                if (!p.empty()) all.push_back(p);
            const std::string from = all[pick(all.size())];
            // The "/" added to the prefix keeps "ab" from counting as lying inside "a". Renaming
            // an entry to its own name in another case is refused too, since its key is already in
            // the model.
            const bool intoItself = model[from].dir && (key == from || key.compare(0, from.size() + 1, from + "/") == 0);
            const ErrName err = fs->Rename(randomCase(from).c_str(), fresh.c_str());
            if (model.count(key) || intoItself) {
                EXPECT_EQ(err, ERR_UNKNOWN) << from << " -> " << fresh;
            } else {
                ASSERT_EQ(err, nullptr) << from << " -> " << fresh;
                // Moved entries are collected apart and inserted after the loop, so the loop
                // cannot meet them again under their new keys. Renaming "a" to "b/x" turns
                // "a/map.xml" into "b/x/map.xml".
                std::map<std::string, TNode> moved;
                for (auto it = model.begin(); it != model.end();) {
                    if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
                        moved[key + it->first.substr(from.size())] = it->second;
                        it = model.erase(it);
                    } else {
                        ++it;
                    }
                }
                model.insert(moved.begin(), moved.end());
            }
        } else if (op == 4 && !files.empty()) {  // delete a file
            const std::string path = files[pick(files.size())];
            ASSERT_EQ(fs->Delete(randomCase(path).c_str()), nullptr) << path;
            model.erase(path);
        } else if (op == 5) {  // make a folder
            const std::string name = names[pick(5)];
            const std::string path = modelPath(join(folder, name));
            const ErrName err = fs->MkDir(randomCase(folder).c_str(), name.c_str());
            if (model.count(path)) {
                EXPECT_EQ(err, ERR_UNKNOWN);
            } else {
                ASSERT_EQ(err, nullptr) << path;
                model[path].dir = true;
            }
        } else if (op == 6 && dirs.size() > 1) {  // remove a folder
            // Paths come out sorted and the root's empty one sorts first, so starting at 1 leaves
            // the root out.
            const std::string path = dirs[1 + pick(dirs.size() - 1)];
            const size_t cut = path.rfind('/');
            // "a/b/x" splits into parent "a/b" and name "x", because RmDir takes the two apart.
            const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
            const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
            bool empty = true;
            for (const auto& [p, n] : model) empty = empty && !childOf(path, p);
            const ErrName err = fs->RmDir(parent.c_str(), name.c_str());
            if (!empty) {
                EXPECT_EQ(err, ERR_UNKNOWN) << path;
            } else {
                ASSERT_EQ(err, nullptr) << path;
                model.erase(path);
            }
        }
        if (model.size() != before) ++changes;
        // The steps between two reopenings are compared against the live file system, cached
        // folder included; every third is compared after a round trip through the bytes.
        if (step % 3 == 0) {
            Reopen();
            // Right after opening nothing is locked, so the pool file can move its blocks.
            if (usePoolFile)
                for (int i = 0; i < 8 && fs->GetPool()->Compact() == nullptr; ++i) {
                }
        }
        // Every file holds the model's bytes; every folder lists the model's children.
        for (const auto& [path, node] : model) {
            if (node.dir) {
                std::vector<std::string> want, got;
                // For a path without "/", rfind gives npos, and adding 1 wraps it to 0, so the
                // whole path is taken as the name.
                for (const auto& [p, n] : model)
                    if (!p.empty() && childOf(path, p)) want.push_back(p.substr(p.rfind('/') + 1) + (n.dir ? "/" : ""));
                // The file system keeps the case a name was created with and lists in its own
                // order, so names are folded and both lists sorted before comparing.
                for (const std::string& n : List(path.c_str())) got.push_back(Lower(n));
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, want) << "step " << step << " folder '" << path << "'";
            } else {
                ASSERT_EQ(Get(randomCase(path).c_str()), node.bytes) << "step " << step << " file " << path;
            }
        }
    }
    // Guards against a run that passes because hardly any operation took effect.
    EXPECT_GT(changes, 100);
    // Whatever was deleted went back: blocks in use minus free blocks is what the tree holds.
    Reopen();
    // Only the block file's pool is a CBFHP, so the cast is valid just in this branch.
    if (!usePoolFile) {
        auto* bfhp = static_cast<CBFHP*>(fs->GetPool());
        EXPECT_LE(bfhp->GetHeader().freeCount, bfhp->GetHeader().blocksInUse);
    }
}

TEST_F(HPFSFixture, RandomOperationsMatchAModelOverABlockFile) { RunModel(); }

TEST_F(HPFSFixture, RandomOperationsMatchAModelOverAPoolFile) {
    // SetUp has already built a block file; the Create at the start of RunModel replaces it with a
    // pool file.
    usePoolFile = true;
    RunModel();
    // Compaction runs to its end and leaves no free space but the open end.
    fs.reset();
    auto filePool = std::make_unique<CFileHandlePool>();
    ASSERT_EQ(filePool->Open(std::make_unique<CGrowableMemFileView>(&disk)), nullptr);
    // Taken before the move, which hands over ownership but leaves the object where it is. The
    // pointer is good for as long as `table` lives.
    CFileHandlePool* raw = filePool.get();
    CHandleTablePool table(std::move(filePool));
    // The limit of 5000 turns a compaction that never finishes into a failed check instead of a
    // hang. ERR_COMPACTED is the regular end: nothing is left to move.
    int steps = 0;
    ErrName err = nullptr;
    while ((err = table.Compact()) == nullptr && steps < 5000) ++steps;
    EXPECT_EQ(err, ERR_COMPACTED);
    EXPECT_EQ(raw->GetExtents().size(), 1u);
}

} // namespace
