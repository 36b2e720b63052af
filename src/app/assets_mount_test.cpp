/*
 * Checks which copy of a file wins when packs, patches and loose files carry the same names. Each
 * test writes its files into a scratch folder, mounts from a small configuration text and compares
 * what FileOpen then reads.
 */
#include "app/assets_mount.h"

#include "engine/core/hash_ini.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/files/pack_test_util.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Pack(std::vector<TestPackMember> members) {
    const std::vector<uint8_t> bytes = MakeTestPack(std::move(members));
    return std::string(bytes.begin(), bytes.end());
}

// A file that cannot be opened gives the text "(none)", so a missing file can be compared like any
// other content.
std::string ReadMounted(const char* name) {
    std::unique_ptr<CFile> f = FileOpen(name, FILE_READ);
    if (!f) return "(none)";
    std::string text(f->GetSize(), '\0');
    f->Read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

void ReadConfigText(CHashIni* ini, const std::string& text) { ini->ReadText(text.data(), text.size()); }

TEST(AssetsMount, PatchPacksHideTheSameFilesOfTheBasePackInKeyOrder) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("assets.pak", Pack({{"A.TXT", "base a"}, {"B.TXT", "base b"}, {"SUB\\C.TXT", "base c"}})));
    ASSERT_TRUE(scratch.WriteFile("first.pak", Pack({{"A.TXT", "first a"}})));
    ASSERT_TRUE(scratch.WriteFile("second.pak", Pack({{"A.TXT", "second a"}, {"SUB\\C.TXT", "second c"}})));
    ASSERT_TRUE(scratch.WriteFile("assets/b.txt", "loose b"));
    CHashIni config(32, 128);
    // Both patches hold a.txt and p1 comes first, so "first a" wins; only p2 replaces sub/c.txt.
    // The empty key and the missing pack must not disturb that order.
    ReadConfigText(&config, "[Patches]\np1=first.pak\nempty=\np2=second.pak\nbad=missing.pak\n");
    MountAssets(&config);
    EXPECT_EQ(ReadMounted("assets/a.txt"), "first a");
    EXPECT_EQ(ReadMounted("assets/sub/c.txt"), "second c");
    EXPECT_EQ(ReadMounted("assets/b.txt"), "base b");  // the packs hide the loose folder
    UnmountAssets();
    // b.txt also lies loose and shows again, while a.txt existed only in the packs and is gone.
    EXPECT_EQ(ReadMounted("assets/b.txt"), "loose b");
    EXPECT_EQ(ReadMounted("assets/a.txt"), "(none)");
}

TEST(AssetsMount, WithoutABasePackNothingIsMounted) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("patch.pak", Pack({{"A.TXT", "patch a"}})));
    ASSERT_TRUE(scratch.WriteFile("assets/a.txt", "loose a"));
    ASSERT_TRUE(scratch.WriteFile("bad.pak", "not a pack"));
    CHashIni config(32, 128);
    ReadConfigText(&config, "[Patches]\np=patch.pak\n");
    MountAssets(&config);
    EXPECT_EQ(ReadMounted("assets/a.txt"), "loose a");
    // A base file that exists but is no pack must count as no base at all.
    ASSERT_TRUE(scratch.WriteFile("assets.pak", "not a pack either"));
    MountAssets(&config);
    EXPECT_EQ(ReadMounted("assets/a.txt"), "loose a");
    UnmountAssets();
}

}  // namespace
