/*
 * Checks the hash against known digests, then the folder digest against a small tree in the
 * temporary directory that is mounted as the root of the file system. The tree is changed one step
 * at a time and each result is compared with the first digest.
 */
#include "net/data_digest.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "net/sha256.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Hex(const uint8_t* d, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[d[i] >> 4];
        s += kHex[d[i] & 15];
    }
    return s;
}

// The published test vectors, and a message fed in uneven pieces across the block boundaries.
TEST(Sha256, PublishedVectors) {
    struct TCase {
        std::string message;
        const char* digest;
    };
    const TCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const TCase& c : cases) {
        uint8_t d[32];
        Sha256(c.message.data(), c.message.size(), d);
        EXPECT_EQ(Hex(d, 32), c.digest) << c.message.size();
        CSha256 h;
        // The piece sizes run 1, 4, 13, 40, 24, 73 and so on, between 1 and 97 bytes, and the
        // minimum cuts the last piece to what is left. The empty message skips the loop, which
        // tests Final without any Update.
        for (size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 % 97 + 1)
            h.Update(c.message.data() + at, std::min(step, c.message.size() - at));
        h.Final(d);
        EXPECT_EQ(Hex(d, 32), c.digest) << "in pieces, " << c.message.size();
    }
}

TEST(DataDigest, ChangesWithAnyByteNameOrFileAndNotWithListingOrder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "zr_data_digest_test";
    // A run that was cut short may have left its tree behind, and leftover files would change the
    // digest.
    fs::remove_all(root);
    fs::create_directories(root / "data" / "sub");
    fs::create_directories(root / "packs" / "ford");
    auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(root / p, std::ios::binary) << text; };
    write("data/zrConst.ini", "[GamePlay]\nSubdivDelta=4\n");
    write("data/sub/units.xml", "<units/>");
    write("packs/ford/map.ini", "x");
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    uint8_t base[32], d[32];
    ASSERT_EQ(DigestGameData({"data", "packs/ford"}, base), nullptr);
    // The other folder order and the trailing slash must both disappear before hashing.
    ASSERT_EQ(DigestGameData({"packs/ford/", "data"}, d), nullptr);
    EXPECT_EQ(Hex(base, 32), Hex(d, 32));
    ASSERT_EQ(DigestGameData({"data", "packs/ford", "no such folder"}, d), nullptr);
    EXPECT_EQ(Hex(base, 32), Hex(d, 32));

    write("data/zrConst.ini", "[GamePlay]\nSubdivDelta=5\n");
    ASSERT_EQ(DigestGameData({"data", "packs/ford"}, d), nullptr);
    EXPECT_NE(Hex(base, 32), Hex(d, 32));
    // The old text goes back first, so that the next difference can come only from the new name.
    write("data/zrConst.ini", "[GamePlay]\nSubdivDelta=4\n");
    fs::rename(root / "data/sub/units.xml", root / "data/sub/unit.xml");
    ASSERT_EQ(DigestGameData({"data", "packs/ford"}, d), nullptr);
    EXPECT_NE(Hex(base, 32), Hex(d, 32));
    fs::rename(root / "data/sub/unit.xml", root / "data/sub/units.xml");
    // An empty file has no bytes to hash, so only its path and its zero size can change the
    // digest.
    write("data/extra.txt", "");
    ASSERT_EQ(DigestGameData({"data", "packs/ford"}, d), nullptr);
    EXPECT_NE(Hex(base, 32), Hex(d, 32));
    fs::remove(root / "data/extra.txt");
    // With each change undone the first digest must return, which shows that file times play no
    // part.
    ASSERT_EQ(DigestGameData({"data", "packs/ford"}, d), nullptr);
    EXPECT_EQ(Hex(base, 32), Hex(d, 32));
    FreeMounts();
    fs::remove_all(root);
}

TEST(DataDigest, GameKeyTextIsItsHexDigits) {
    uint8_t key[16];
    // 17 is 0x11, so the bytes are 00, 11, 22 up to ff (15 * 17 = 255).
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(GameKeyText(key), "00112233445566778899aabbccddeeff");
}

}  // namespace
