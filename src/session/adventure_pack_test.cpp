#include "session/adventure_pack.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace adventure_pack_test {

namespace fs = std::filesystem;

class AdventurePack : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zr_adventure_pack_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(root);
        fs::create_directories(root);
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    }
    void TearDown() override {
        SetAdventurePackFlushHook(nullptr);
        FreeMounts();
        fs::remove_all(root);
    }
    void Write(const std::string& bytes) { std::ofstream(root / kAdventurePackFile, std::ios::binary) << bytes; }
    std::string Read() {
        std::ifstream in(root / kAdventurePackFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root;
};

int g_Flushes = 0;
void Flush() { ++g_Flushes; }

// A pack of more than one chunk goes through a saved game byte for byte and replaces the pack on
// disk when loaded; a cut blob is refused and leaves the pack on disk as it was, with no
// temporary file behind.
TEST_F(AdventurePack, RoundTripsByteForByteAndACutBlobChangesNothing) {
    std::string pack;
    for (uint32_t i = 0; i < (3u << 19); ++i) pack += static_cast<char>((i * 2654435761u) >> 24);
    Write(pack);
    SetAdventurePackFlushHook(Flush);
    g_Flushes = 0;
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { PersistAdventurePack(save); }), nullptr);
    EXPECT_EQ(g_Flushes, 1);
    const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    ASSERT_EQ(bytes.size(), pack.size() + 4);

    Write("another pack");
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { PersistAdventurePack(load); }), nullptr);
    EXPECT_EQ(g_Flushes, 1);  // loading flushes nothing
    EXPECT_TRUE(Read() == pack);

    Write("the pack in use");
    for (size_t cut : {size_t{2}, size_t{4}, bytes.size() / 2, bytes.size() - 1}) {
        CZRPersistStreamLoad cutLoad;
        cutLoad.AttachPort(std::make_unique<CZRMemPersistPort>(bytes.substr(0, cut)));
        EXPECT_NE(PersistCatch([&] { PersistAdventurePack(cutLoad); }), nullptr) << cut;
        EXPECT_EQ(Read(), "the pack in use") << cut;
        EXPECT_FALSE(fs::exists(root / (std::string(kAdventurePackFile) + ".tmp"))) << cut;
    }
    // Saving without a pack fails with the opener's error.
    fs::remove(root / kAdventurePackFile);
    CZRPersistStreamSave none;
    none.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_NE(PersistCatch([&] { PersistAdventurePack(none); }), nullptr);
}

}  // namespace adventure_pack_test
