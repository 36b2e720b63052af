// A small scene of entity drawables drawn into a memory bitmap, and the demo game played with
// and without drawables.
#include "engine/core/view_projection.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/bmp_file.h"
#include "engine/files/mem_file.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"
#include "rle/rle_image.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/palette_shader_cache.h"
#include "view/view_drawables.h"
#include "view/view_render.h"
#include "view/visible.h"
#include "view/view_test_pictures.h"
#include "view/zrImage/zr_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace view_test;

// A figure facing two ways (column 0 and 1): a grey head, a tunic in the player's colour, and a
// shadow layer under it.
std::unique_ptr<Entity> Unit() {
    auto e = std::make_unique<Entity>();
    e->variations = 2;
    e->layerCount = 2;
    e->layers[0] = TEntityLayer{true, "shadow", 1, -1, -6, -2, 0, 0, 100};
    e->layers[1] = TEntityLayer{true, "body", 0, 0, -6, -20, 0, 0, 100};
    e->stateCount = 1;
    e->states[0].exists = true;
    auto d = std::make_shared<CZREntityDrawing>();
    std::unique_ptr<CBitmap> renders[3];
    const uint32_t tunic[3] = {0x0000FF, 0xFF0000, 0x00FF00};  // red, blue and green renders (BGR)
    for (int i = 0; i < 3; ++i) {
        renders[i] = Picture(24, 20, PIXEL_RGB24, 0xFF00FF);
        for (int c = 0; c < 2; ++c) {
            Fill(renders[i].get(), c * 12 + 3 + c, 0, c * 12 + 7 + c, 4, 0x90B0E0);
            Fill(renders[i].get(), c * 12 + 2, 5, c * 12 + 9, 16, tunic[i]);
        }
    }
    auto body = std::make_unique<CZRRLEImage>();
    EXPECT_EQ(body->CreatePlayerColFromRenders(renders[0].get(), renders[1].get(), renders[2].get(), 2, 1), nullptr);
    d->images[0] = std::move(body);
    auto shadow = Picture(24, 6, PIXEL_555, kKey);
    Fill(shadow.get(), 1, 1, 10, 4, 0);
    Fill(shadow.get(), 13, 1, 22, 4, 0);
    d->images[1] = Rle(shadow.get(), 2, 1, ZRIMAGE_SHADOW);
    d->bounds = TRect{-6, -20, 5, 3};
    e->drawing = d;
    return e;
}

// Walls and a roof on a layer above everything (z 1000).
std::unique_ptr<Entity> House() {
    auto e = std::make_unique<Entity>();
    e->variations = 1;
    e->layerCount = 2;
    e->layers[0] = TEntityLayer{true, "walls", 0, 0, -20, -24, 0, 0, 100};
    e->layers[1] = TEntityLayer{true, "roof", 1, 1000, -24, -40, 0, 0, 100};
    auto d = std::make_shared<CZREntityDrawing>();
    auto walls = Picture(40, 24, PIXEL_555, kKey);
    Fill(walls.get(), 1, 1, 38, 23, 0x5294);
    Fill(walls.get(), 16, 10, 23, 23, 0x2108);
    d->images[0] = Rle(walls.get(), 1, 1, ZRIMAGE_HICOLOR);
    auto roof = Picture(48, 20, PIXEL_555, kKey);
    for (int y = 0; y < 20; ++y) Fill(roof.get(), 20 - y, y, 27 + y, y, 0x6000 | (y & 7));
    d->images[1] = Rle(roof.get(), 1, 1, ZRIMAGE_HICOLOR);
    d->bounds = TRect{-24, -40, 23, -1};
    e->drawing = d;
    return e;
}

// A tree swaying over two frames of its idle animation.
std::unique_ptr<Entity> Tree() {
    auto e = std::make_unique<Entity>();
    e->variations = 1;
    e->layerCount = 1;
    e->layers[0] = TEntityLayer{true, "tree", 0, 0, -10, -36, 0, 0, 100};
    TEntityAnim& a = e->MakeAnim(0);
    a.frames = 4;
    a.SetReplace(0, 0, TPoint{-10, -36});
    a.frameDurations.assign(4, 200);
    a.duration = 800;
    e->animCount = 1;
    auto d = std::make_shared<CZREntityDrawing>();
    auto tree = Picture(20, 72, PIXEL_555, kKey);
    for (int row = 0; row < 2; ++row) {
        Fill(tree.get(), 8, row * 36 + 24, 11, row * 36 + 35, 0x2902);
        Fill(tree.get(), 2 + row * 2, row * 36, 15 + row * 2, row * 36 + 23, 0x0220);
    }
    d->images[0] = Rle(tree.get(), 1, 2, ZRIMAGE_HICOLOR);
    d->bounds = TRect{-10, -36, 9, -1};
    e->drawing = d;
    return e;
}

}  // namespace

TEST(EntityScene, APlayerColouredUnitABuildingAndATree) {
    InitRLEDrawers();
    // The drawables go with the view, before their scheduler and entities.
    CZRThreadManager scheduler(64, 16);
    scheduler.RunUntil(1000);
    auto unit = Unit(), house = House(), tree = Tree();
    CZRPaletteShaderCache cache;
    TZBinDef bins;
    bins.Insert(0, 1);
    bins.Insert(1000, 1);
    CZRView view(TRect{0, 0, 95, 63}, &bins);
    auto* u = new CZRVisibleEntity(unit.get(), &scheduler);
    u->shading.AddOp(3, 0x001F);  // a blue owner
    const TPoint up{40, 52}, hp{60, 44}, tp{16, 50};
    u->ShowState(0, 1, &up);
    auto* h = new CZRVisibleEntity(house.get(), &scheduler);
    h->ShowState(0, 0, &hp);
    auto* t = new CZRVisibleDecorObj(tree.get(), tp, 0, 0, 0, &scheduler);
    t->StartIdle();
    scheduler.RunUntil(1450);  // the tree leaning: row 1 in frame 2
    EXPECT_EQ(t->GetFrame(), 2);
    std::unique_ptr<CBitmap> picture = RenderView(view);
    ASSERT_NE(picture, nullptr);
    if (const char* keep = std::getenv("ZR_KEEP_SCENE")) {
        CGrowableMemFile mem;
        WriteBitmap(&mem, picture.get(), -1);
        std::ofstream(keep, std::ios::binary) << mem.Bytes();
    }
    // The tunic in the owner's blue, the unit in front of the walls, the roof above everything,
    // the tree leaning (ZR_KEEP_SCENE=FILE.bmp keeps the picture to look at).
    EXPECT_EQ(Fnv(picture.get()), 7737416388024191289ull);
}

// Drawables read the game and never change it: the demo's eight hashes and the objects'
// checksum are the same, tick for tick, with a view that follows the units and draws them.
TEST(EntityScene, DrawablesChangeNothingSynchronised) {
    namespace fs = std::filesystem;
    const fs::path root = session_test_util::CopyContentForTest("zr_drawables_");
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    ASSERT_EQ(StartGameProgram(), nullptr);
    constexpr uint32_t kTicks = 2000;
    auto play = [](bool withView, int32_t* created, int32_t* drawn) {
        std::vector<TZRTickReport> reports;
        std::unique_ptr<CZRView> view;
        std::unique_ptr<CZRViewDrawables> drawables;
        TZRHeadlessRun run;
        run.ticks = kTicks;
        run.onStarted = [&] {
            if (!withView) return;
            view = std::make_unique<CZRView>(TRect{0, 0, 511, 383});
            drawables = std::make_unique<CZRViewDrawables>(*view);
        };
        run.onTick = [&](const TZRTickReport& t) {
            reports.push_back(t);
            if (!view) return;
            if (t.tick % 10 == 1) {
                // Follow the first object of the map with a drawable entity.
                if (CZRMap* map = GetCurrentMap()) {
                    CZRObjGrid& grid = map->GetObjGrid();
                    bool found = false;
                    for (int32_t row = 0; row < grid.GetRows() && !found; ++row)
                        for (int32_t col = 0; col < grid.GetCols() && !found; ++col)
                            for (CZRGridObj* g = grid.GetCell(col, row)->first; g && !found; g = g->NextInCell) {
                                CZRMapObj* o = CZRMapObj::FromGrid(g);
                                if (!o->GetEntity() || !(o->dwFlags & kMapObjUnit)) continue;
                                const TPoint p = MapToViewPoint(o->x, o->y);
                                view->CenterAt(p.x, p.y);
                                found = true;
                            }
                }
                drawables->Update();
                view->RedrawAll();
                if (RenderView(*view)) ++*drawn;
            }
            if (t.tick >= kTicks - 1) {
                *created = drawables->CreatedCount();
                drawables.reset();
                view.reset();
            }
        };
        EXPECT_EQ(RunHeadlessGame(run), nullptr);
        return reports;
    };
    int32_t created = 0, drawn = 0;
    const std::vector<TZRTickReport> plain = play(false, &created, &drawn);
    const std::vector<TZRTickReport> viewed = play(true, &created, &drawn);
    EXPECT_GT(created, 5);
    EXPECT_GE(drawn, kTicks / 10 - 1);
    session_test_util::ExpectSameTicks(plain, viewed, kTicks);
    StopGameProgram();
    session_test_util::ResetSessionProcess();
    FreeMounts();
    fs::remove_all(root);
}
