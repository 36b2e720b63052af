/*
 * Exercises the mount table, the global file functions and the replaceable opener against stub
 * services that touch no disk. A stub carries a tag and records the name it was handed, so a test
 * can tell both which mount a path went to and what was left of the path. The registry and the
 * opener are process-wide, so the fixture resets both around each test. The opener tests add a
 * counting wrapper that forwards to the function it replaced.
 */
#include "engine/files/mounts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Remembers the last name it was asked about and answers with its own tag.
class CTagService : public CFileService {
public:
    // `destroyed` must outlive the service, because the destructor writes through it. It lets a
    // test see the destruction after ownership has gone to the registry.
    explicit CTagService(std::string tag, bool* destroyed = nullptr) : m_Tag(std::move(tag)), m_Destroyed(destroyed) {}
    ~CTagService() override {
        if (m_Destroyed) *m_Destroyed = true;
    }
    bool Exists(const char* name) override {
        m_Last = name;
        return true;
    }
    ErrName Delete(const char* name) override {
        m_Last = name;
        return nullptr;
    }
    ErrName Rename(const char* name, const char* newName) override {
        // Both names go into one string, so a single comparison checks the pair and its order.
        m_Last = std::string(name) + "|" + newName;
        return nullptr;
    }
    std::string m_Tag;
    std::string m_Last;
    bool* m_Destroyed;
};

struct MountsFixture : ::testing::Test {
    void SetUp() override { ResetMountsForTests(); }
    void TearDown() override { ResetMountsForTests(); }
    // The returned pointer is borrowed: the registry owns the service, and the pointer dies with
    // the mount. A refused mount fails the test here, so tests of refusals call MountFileService
    // directly.
    CTagService* Mount(const char* prefix, const char* tag) {
        auto s = std::make_unique<CTagService>(tag);
        CTagService* raw = s.get();
        EXPECT_EQ(MountFileService(prefix, std::move(s)), nullptr);
        return raw;
    }
    static std::string Resolve(const char* path, std::string* rest = nullptr) {
        const char* r = nullptr;
        CFileService* s = FindMount(path, &r);
        if (rest) *rest = r ? r : "";
        // The downcast holds only because the tests in this fixture mount nothing but CTagService.
        return s ? static_cast<CTagService*>(s)->m_Tag : "none";
    }
};

} // namespace

// The near misses matter most. "CurrentGame" lacks the slash of its prefix and falls to the empty
// mount with its whole text, while "data/subx" fails "data/sub/" but still matches the five
// characters of "data/", leaving "subx".
TEST_F(MountsFixture, LongestCaseInsensitivePrefixWins) {
    Mount("", "os");
    Mount("CurrentGame/", "game");
    Mount("data/", "data");
    Mount("data/sub/", "sub");
    struct Case {
        const char* path;
        const char* service;
        const char* rest;
    } cases[] = {
        {"CurrentGame/map.xml", "game", "map.xml"},
        {"currentgame/map.xml", "game", "map.xml"},
        {"CURRENTGAME/Map.xml", "game", "Map.xml"},
        {"CurrentGamex", "os", "CurrentGamex"},
        {"CurrentGame", "os", "CurrentGame"},
        {"data/sub/a.ini", "sub", "a.ini"},
        {"data/subx", "data", "subx"},
        {"database/x", "os", "database/x"},
        {"", "os", ""},
        {"other\\file.txt", "os", "other\\file.txt"},
    };
    for (const Case& c : cases) {
        std::string rest;
        EXPECT_EQ(Resolve(c.path, &rest), c.service) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

// The prefix is plain leading text, not a folder name: four characters are taken from "database/x"
// and "base/x" remains.
TEST_F(MountsFixture, PrefixWithoutSlashAlsoClaimsLongerNames) {
    Mount("data", "data");
    std::string rest;
    EXPECT_EQ(Resolve("database/x", &rest), "data");
    EXPECT_EQ(rest, "base/x");
}

// No empty prefix is mounted here, so "data/x" has nowhere to fall back to.
TEST_F(MountsFixture, NoMountGivesFileErrorAndCallsNothing) {
    Mount("assets/", "assets");
    EXPECT_EQ(Resolve("data/x"), "none");
    ErrName err = nullptr;
    EXPECT_EQ(FileOpen("data/x", FILE_READ, &err), nullptr);
    EXPECT_EQ(err, ERR_FILE);
    EXPECT_FALSE(FileExists("data/x"));
    EXPECT_EQ(FileDelete("data/x"), ERR_FILE);
    EXPECT_EQ(FileMkDir("data/", "x"), ERR_FILE);
    EXPECT_EQ(FileRmDir("data/", "x"), ERR_FILE);
    // `err` serves merely as an output buffer of some size; the result under test is the returned
    // name.
    EXPECT_EQ(FileQuery("data/x", QUERY_FULLPATH, &err, sizeof err), ERR_FILE);
    EXPECT_EQ(FileQuery2("data/x", 1, 2), ERR_FILE);
    TFindData fd;
    fd.service = reinterpret_cast<CFileService*>(&fd);  // stale: FileFindFirst must clear it
    EXPECT_EQ(FileFindFirst(&fd, "data/"), ERR_FILE);
    EXPECT_EQ(fd.service, nullptr);
    // With the service cleared by the failed FindFirst, the two calls that follow have nothing to
    // forward to and answer the error themselves.
    EXPECT_EQ(FileFindNext(&fd), ERR_FILE);
    EXPECT_EQ(FileFindClose(&fd), ERR_FILE);
}

// The two prefixes differ only in case and so count as equal. Unmounting finds its entry by the
// same lookup, so it takes the first one and uncovers the second.
TEST_F(MountsFixture, EqualPrefixesKeepMountingOrderUntilUnmounted) {
    Mount("", "os");
    CTagService* first = Mount("Save/", "first");
    Mount("save/", "second");
    EXPECT_EQ(Resolve("SAVE/x"), "first");
    std::unique_ptr<CFileService> gone = UnmountFileService("Save/");
    // `gone` still owns the service, so `first` is a live pointer in this comparison.
    EXPECT_EQ(gone.get(), first);
    EXPECT_EQ(Resolve("SAVE/x"), "second");
}

// "Current" resolves to the empty mount with text left over, and "CurrentGame/map.xml" to the game
// mount with "map.xml" left over. Both are refused, and the count shows that neither entry was
// lost.
TEST_F(MountsFixture, UnmountNeedsTheWholePrefix) {
    Mount("", "os");
    Mount("CurrentGame/", "game");
    EXPECT_EQ(UnmountFileService("Current"), nullptr);
    EXPECT_EQ(UnmountFileService("CurrentGame/map.xml"), nullptr);
    EXPECT_EQ(GetMountCount(), 2);
    EXPECT_NE(UnmountFileService("currentgame/"), nullptr);
    EXPECT_EQ(GetMountCount(), 1);
    EXPECT_EQ(Resolve("CurrentGame/map.xml"), "os");
}

// Mounted out of order on purpose, with the empty prefix second, so the positions must come from
// sorting. Index 4 is one past the last entry and answers null.
TEST_F(MountsFixture, EntriesStaySortedByPrefix) {
    Mount("b/", "b");
    Mount("", "os");
    Mount("A/", "a");
    Mount("c/", "c");
    ASSERT_EQ(GetMountCount(), 4);
    EXPECT_STREQ(GetMountPrefix(0), "");
    EXPECT_STREQ(GetMountPrefix(1), "A/");
    EXPECT_STREQ(GetMountPrefix(2), "b/");
    EXPECT_STREQ(GetMountPrefix(3), "c/");
    EXPECT_EQ(GetMountPrefix(4), nullptr);
}

TEST_F(MountsFixture, FullTableRefusesTheMount) {
    // Replaces the registry with one of two places, which the next two mounts fill.
    InitMounts(2);
    Mount("", "os");
    Mount("a/", "a");
    bool destroyed = false;
    EXPECT_EQ(MountFileService("b/", std::make_unique<CTagService>("b", &destroyed)), ERR_OUTOFRANGE);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GetMountCount(), 2);
    EXPECT_EQ(Resolve("b/x"), "os");
    // The table is still full, so this answer also shows that the null check comes before the
    // capacity check.
    EXPECT_EQ(MountFileService("b/", nullptr), ERR_BADPARAMS);
}

TEST_F(MountsFixture, FreeMountsDestroysServices) {
    bool destroyed = false;
    MountFileService("x/", std::make_unique<CTagService>("x", &destroyed));
    // Freed inside the test, while `destroyed` is still in scope; leaving it to TearDown would
    // have the destructor write to a dead local.
    FreeMounts();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GetMountCount(), 0);
}

TEST_F(MountsFixture, GlobalFunctionsPassTheRestOfThePath) {
    CTagService* os = Mount("", "os");
    CTagService* game = Mount("CurrentGame/", "game");
    EXPECT_TRUE(FileExists("CurrentGame/a.xml"));
    EXPECT_EQ(game->m_Last, "a.xml");
    EXPECT_EQ(FileDelete("x/y"), nullptr);
    EXPECT_EQ(os->m_Last, "x/y");
    // The prefixes differ in case but reach the same service, which is what allows the rename;
    // each name loses its own prefix.
    EXPECT_EQ(FileRename("CurrentGame/a", "currentgame/b"), nullptr);
    EXPECT_EQ(game->m_Last, "a|b");
    // Across services nothing is copied.
    EXPECT_EQ(FileRename("CurrentGame/a", "b"), ERR_NOTIMPL);
    // The base service implements nothing optional.
    EXPECT_EQ(FileMkDir("CurrentGame/", "d"), ERR_NOTIMPL);
    EXPECT_EQ(FileQuery2("CurrentGame/a", 1, 2), ERR_NOTIMPL);
}

namespace {

// An opener is a plain function pointer and can capture nothing, so the function to forward to is
// kept in a global. It must be set before anything opens through CountingOpener.
std::unique_ptr<CFile> (*g_Previous)(const char*, uint16_t, ErrName*) = nullptr;
int g_WrappedCalls = 0;

std::unique_ptr<CFile> CountingOpener(const char* path, uint16_t mode, ErrName* err) {
    ++g_WrappedCalls;
    return g_Previous(path, mode, err);
}

} // namespace

TEST_F(MountsFixture, OpenerCanBeWrappedAndRestored) {
    // The fixture does not reset this counter, so the test does.
    g_WrappedCalls = 0;
    g_Previous = SetFileOpener(&CountingOpener);
    EXPECT_EQ(g_Previous, &MountedFileOpen);
    ErrName err = nullptr;
    EXPECT_EQ(FileOpen("nowhere", FILE_READ, &err), nullptr);
    // The error comes from the default opener, which proves that the wrapper passed the call and
    // the error pointer on.
    EXPECT_EQ(err, ERR_FILE);
    EXPECT_EQ(g_WrappedCalls, 1);
    EXPECT_EQ(SetFileOpener(g_Previous), &CountingOpener);
    FileOpen("nowhere", FILE_READ);
    // Still 1: the second open no longer went through the wrapper.
    EXPECT_EQ(g_WrappedCalls, 1);
    // Leaves the wrapper installed so that the reset has something to undo.
    SetFileOpener(&CountingOpener);
    ResetMountsForTests();
    EXPECT_EQ(GetFileOpener(), &MountedFileOpen);
}
