#include "view/entity_library.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/entity/entity.h"
#include "game/entity/entity_data.h"
#include "view/entity_data.h"
#include "view/remap_image.h"
#include "view/zrImage/zr_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 16-bit (5-5-5) BMP of columns x rows cells of w x h pixels: magenta around a white block
// of bw x bh pixels at (bx, by) in every cell.
void WritePicture(const fs::path& path, int columns, int rows, int w, int h, int bx, int by, int bw, int bh) {
    const int width = columns * w, height = rows * h;
    const int stride = (width * 2 + 3) & ~3;
    std::vector<uint8_t> px(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cx = x % w, cy = y % h;
            const bool block = cx >= bx && cx < bx + bw && cy >= by && cy < by + bh;
            const uint16_t c = block ? 0x7FFF : 0x7C1F;
            uint8_t* p = &px[static_cast<size_t>(height - 1 - y) * stride + x * 2];
            p[0] = c & 0xFF, p[1] = c >> 8;
        }
    std::vector<uint8_t> head(54, 0);
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) head[at + i] = v >> (8 * i) & 0xFF; };
    head[0] = 'B', head[1] = 'M';
    put32(2, 54 + static_cast<uint32_t>(px.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    head[26] = 1, head[28] = 16;
    put32(34, static_cast<uint32_t>(px.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 54);
    out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

class EntityLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zr_entlib_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "assets/units");
        ResetMountsForTests();
        ClearEntityCache();
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    }
    void TearDown() override {
        ClearEntityCache();
        ResetMountsForTests();
        fs::remove_all(root);
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
    fs::path root;
};

TEST_F(EntityLibraryTest, OnePathIsOneEntity) {
    Write("assets/units/guard.ent.xml", "<entity name=\"guard\"/>");
    Entity* a = nullptr;
    Entity* b = nullptr;
    Entity* c = nullptr;
    ASSERT_EQ(LoadEntity("assets/units/guard.ent.xml", &a), nullptr);
    ASSERT_EQ(LoadEntity("assets/units/guard.ent.xml", &b), nullptr);
    EXPECT_EQ(a, b);
    // Another spelling is another key, though the file layer finds the same file.
    ASSERT_EQ(LoadEntity("assets/units/Guard.ent.xml", &c), nullptr);
    EXPECT_NE(a, c);
    EXPECT_STREQ(GetEntityFileName(a), "assets/units/guard.ent.xml");
    EXPECT_STREQ(GetEntityFileName(c), "assets/units/Guard.ent.xml");
    // A file that cannot be read is no entry: the error comes again.
    Entity* bad = nullptr;
    EXPECT_NE(LoadEntity("assets/units/none.ent.xml", &bad), nullptr);
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(LoadEntity("../escape.ent.xml", &bad), nullptr);
}

TEST(EntityNames, AssetAndOutlineNames) {
    EXPECT_EQ(GetEntityAssetName("assets/units/guard.ent.xml"), "units-guard");
    EXPECT_EQ(GetEntityAssetName("assets/a/b/c.ent.xml"), "a-b-c");
    const std::pair<const char*, const char*> outlines[] = {
        {"assets/Units/Guard_w.ent.xml", "assets-units-guard"},
        {"assets/units/guard_W.ENT.XML", "assets-units-guard"},
        {"assets/units/guard as.ent.xml", "assets-units-guard"},
        {"assets/units/guard_a.ent.xml", "assets-units-guard"},
        {"assets/units/guard.ent.xml", "assets-units-guard"},
        {"assets/units/guard.xml", "assets-units-guard.xml"},
    };
    for (const auto& [path, base] : outlines) EXPECT_EQ(GetOutlineBaseName(path), base) << path;
}

TEST(EntityIcons, TheBlockGridGrowsToTheNextWholeStep) {
    // Pixels from 768 - 40 to 768 + 100: half width 100, rounded to 104 at zoom 8.
    TIconGrid g = IconGridFor(768 - 40, 768 + 100, 768 - 10, 768 + 10, 8);
    EXPECT_EQ(g.halfWidth, 104);
    EXPECT_EQ(g.width, 26);
    EXPECT_EQ(g.left, 768 - 104);
    EXPECT_EQ(g.halfHeight, 16);
    EXPECT_EQ(g.height, 4);
    // A multiple of the zoom still grows by a whole step.
    g = IconGridFor(768 - 96, 768, 768, 768, 16);
    EXPECT_EQ(g.halfWidth, 112);
    EXPECT_EQ(g.width, 14);
    EXPECT_EQ(g.halfHeight, 16);
}

// The pictures of an entity: a missing one leaves its slot empty, "pingpong" wraps one, and the
// bounds take the layers' first frames and the animations' middle rows.
TEST_F(EntityLibraryTest, PicturesLoadIntoTheDrawingSlot) {
    WritePicture(root / "assets/units/body.bmp", 2, 3, 16, 16, 4, 2, 8, 12);
    WritePicture(root / "assets/units/swing.bmp", 2, 2, 32, 16, 20, 0, 12, 4);
    Write("assets/units/guard.ent.xml",
          "<entity variations=\"2\">"
          "<image idx=\"1\" file=\"body.bmp\" columns=\"2\" rows=\"3\"/>"
          "<image idx=\"2\" file=\"missing.bmp\"/>"
          "<image idx=\"3\" file=\"swing.bmp\" columns=\"2\" rows=\"3\" remaping=\"pingpong\"/>"
          "<layer idx=\"1\" image=\"1\" offsetx=\"-8\" offsety=\"-16\"/>"
          "<state idx=\"1\" name=\"stand\"/>"
          "<anim idx=\"1\" frames=\"4\"><replace layer=\"1\" image=\"3\" offsetx=\"-16\" offsety=\"-16\"/></anim>"
          "</entity>");
    Entity* e = nullptr;
    ASSERT_EQ(LoadEntity("assets/units/guard.ent.xml", &e), nullptr);
    CZREntityDrawing* d = GetEntityDrawing(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, e->drawing.get());
    ASSERT_NE(d->Image(0), nullptr);
    EXPECT_EQ(d->Image(1), nullptr);
    EXPECT_EQ(d->loaded, 2);
    EXPECT_EQ(d->failed, 1);
    auto* wrapped = ZrCast<CZRPingPongImage>(d->Image(2));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->GetRows(), 3);
    EXPECT_EQ(wrapped->Inner()->GetRows(), 2);
    // Bitmap pictures' frames are whole cells: the layer's (0, 0)-(15, 15) moved by (-8, -16), the
    // swing's middle rows (0, 0)-(31, 15) moved by (-16, -16).
    EXPECT_EQ(d->bounds, (TRect{-16, -16, 15, -1}));
    // An animation of 2 frames has no middle rows: it adds nothing.
    Write("assets/units/short.ent.xml",
          "<entity variations=\"2\">"
          "<image idx=\"1\" file=\"body.bmp\" columns=\"2\" rows=\"3\"/>"
          "<image idx=\"3\" file=\"swing.bmp\" columns=\"2\" rows=\"3\" remaping=\"reverse\"/>"
          "<layer idx=\"1\" image=\"1\" offsetx=\"-8\" offsety=\"-16\"/>"
          "<state idx=\"1\" name=\"stand\"/>"
          "<anim idx=\"1\" frames=\"2\"><replace layer=\"1\" image=\"3\" offsetx=\"-16\" offsety=\"-16\"/></anim>"
          "</entity>");
    ASSERT_EQ(LoadEntity("assets/units/short.ent.xml", &e), nullptr);
    EXPECT_EQ(GetEntityDrawing(e)->bounds, (TRect{-8, -16, 7, -1}));
    EXPECT_NE(ZrCast<CZRReverseImage>(GetEntityDrawing(e)->Image(2)), nullptr);
}

}  // namespace
