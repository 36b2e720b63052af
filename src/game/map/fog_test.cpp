#include "game/map/fog.h"

#include "engine/core/view_projection.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/ports/session.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fog_test {

std::vector<std::string> g_FogLines;

// A session whose clock runs at four times the normal speed.
struct TFastSession : IZRSession {
    int32_t GetSpeed() const override { return 4000; }
};

class FogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetViewTerrain(nullptr);
        scheduler = std::make_unique<CZRThreadManager>(64, 16);
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(4096u, 4096u));
        view = std::make_unique<CTestMapView>(TRect{0, 0, 1023, 767});
        g_FogLines.clear();
        SetObjectLogSink([](const char* line) { g_FogLines.push_back(line); });
    }
    void TearDown() override {
        SetObjectLogSink(nullptr);
        fog.reset();
        view.reset();
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        scheduler.reset();
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRFog& MakeFog() {
        fog = std::make_unique<CZRFog>();
        fog->UpdateViewCell();
        return *fog;
    }
    static CZRScriptObj* Unit(int32_t player, TPoint at, int32_t sight) {
        auto* o = new CZRScriptObj(nullptr, 1);
        o->dwFlags = kMapObjUnit | (1u << player);
        o->SetPlayer(player);
        o->health = 10;
        o->sight = sight;
        o->SetPos(at, false, false);
        return o;
    }
    static CZRExploration& Exploration() { return *GetCurrentMap()->GetExploration(); }
    // The cell whose corner is the map point.
    uint16_t ShownAt(int32_t x, int32_t y) const {
        return fog->Shown((x - fog->GetFogRect().left) / 16, (y - fog->GetFogRect().top) / 16);
    }

    std::unique_ptr<CZRThreadManager> scheduler;
    std::unique_ptr<CTestMapView> view;
    std::unique_ptr<CZRFog> fog;
    std::unique_ptr<CZRScriptClass> towerClass;  // outlives the objects of its class
};

TEST_F(FogTest, TheFogRectangleFollowsTheView) {
    EXPECT_EQ(CZRFog::FogRectOfView(TRect{0, 0, 1023, 767}), (TRect{0, 0, 1056, 1472}));
    EXPECT_EQ(CZRFog::FogRectOfView(TRect{100, 50, 899, 649}), (TRect{96, 64, 96 + (50 + 2) * 16, 64 + 53 * 16 + 400}));
    CZRFog& f = MakeFog();
    EXPECT_EQ(f.GetBounds(), (TRect{0, 0, 1023, 767}));
    EXPECT_EQ(f.GetStride(), 67);
    EXPECT_EQ(f.GetRows(), 93);
    EXPECT_TRUE(f.IsVisibleOn());
    EXPECT_TRUE(f.IsExplVisibleOn());
    EXPECT_STREQ(f.GetClassName(), "CZRFog");
    EXPECT_NE(ZrCast<CZRThreadable>(static_cast<CZRVisible*>(&f)), nullptr);
}

// A unit of another player on a cell corner 283 units from a sight of 300 is drawn; at 284 it is
// hidden. Within 268 units the cell is in sight.
TEST_F(FogTest, SightThreeHundredDrawsAt283AndHidesAt284) {
    Exploration().ExploreAll();
    CZRScriptObj* eye = Unit(0, TPoint{1008 - 283, 1008}, 300);
    CZRScriptObj* enemy = Unit(1, TPoint{1008, 1008}, 0);
    CZRFog& f = MakeFog();
    EXPECT_EQ(ShownAt(1008, 1008), 0x305B);  // 8192 + (90000 - 283^2) x 7680 / 18176
    EXPECT_FALSE(f.IsObjHiddenByFog(enemy));
    EXPECT_EQ(ShownAt(976, 1120), 8192 + (90000 - 251 * 251 - 112 * 112) * 7680 / 18176);  // 274.9: rim
    EXPECT_EQ(ShownAt(992, 1008), CZRFog::kInSight);                      // 267 units
    EXPECT_EQ(ShownAt(1008 + 32, 1008), CZRFog::kExplored);               // 315 units

    eye->SetPos(TPoint{1008 - 284, 1008}, false, false);
    const TRect r = f.GetFogRect();
    f.ComputeTarget(r.left, r.top, r.right, r.bottom, true);
    EXPECT_EQ(ShownAt(1008, 1008), 8192 + (90000 - 284 * 284) * 7680 / 18176);
    EXPECT_TRUE(f.IsObjHiddenByFog(enemy));

    // Who is never hidden: one's own units, units of a player sharing his view, animals... and
    // objects that are neither units nor effects.
    CZRScriptObj* own = Unit(0, TPoint{1008, 1008}, 0);
    own->sight = 0;
    EXPECT_FALSE(f.IsObjHiddenByFog(own));
    CZRPlayer* p1 = GetWorld().State().GetPlayer(1);
    CZRPlayer* p0 = GetWorld().State().GetPlayer(0);
    p1->SetRelation(*p0, kRelationSharedView);
    EXPECT_FALSE(f.IsObjHiddenByFog(enemy));
    p1->SetRelation(*p0, 0);
    auto* building = new CZRScriptObj(nullptr, 1);
    building->dwFlags = kMapObjBuilding | 2u;
    building->SetPos(TPoint{1008, 1008}, false, false);
    EXPECT_FALSE(f.IsObjHiddenByFog(building));
    // A unit standing outside the fog rectangle is hidden wherever it is.
    enemy->SetPos(TPoint{3000, 3000}, false, false);
    EXPECT_TRUE(f.IsObjHiddenByFog(enemy));
    f.DisableVisible();
    EXPECT_FALSE(f.IsObjHiddenByFog(enemy));
}

TEST_F(FogTest, WithoutSightFogExploredGroundIsClearAndTheRestBlack) {
    // 773 - 48 reaches the farthest corner of slot (0, 0) for player 0; the circle (773 + 48)
    // ends at 821 units.
    Exploration().ExploreCircle(512, 512, 773, 1);
    ASSERT_EQ(Exploration().GetState(TPoint{0, 0}, 0), 3u);
    Unit(0, TPoint{1000, 1400}, 300);  // its sight does not count with the sight fog off
    auto f = std::make_unique<CZRFog>();
    f->DisableVisible();
    fog = std::move(f);
    fog->UpdateViewCell();
    EXPECT_EQ(ShownAt(512, 512), CZRFog::kClear);
    EXPECT_EQ(ShownAt(16, 1008), CZRFog::kClear);
    EXPECT_EQ(ShownAt(1056, 1472), 0);  // beyond the circle: unexplored...
    EXPECT_EQ(ShownAt(1008, 1392), 0);  // ...sight or not
    EXPECT_GT(ShownAt(1040, 1040), 0);  // the rim of the circle fades toward it
    EXPECT_LT(ShownAt(1040, 1040), CZRFog::kClear);
}

TEST_F(FogTest, WithBothSwitchesOffNothingIsDrawnOrHidden) {
    CZRScriptObj* enemy = Unit(1, TPoint{500, 500}, 0);
    CZRFog& f = MakeFog();
    EXPECT_TRUE(f.IsObjHiddenByFog(enemy));  // unexplored ground
    f.DisableVisible();
    f.DisableExplVisible();
    CZRViewSurface s(64, 64);
    s.Fill(0x7FFF);
    f.Draw(s);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(s.At(x, y), 0x7FFF);
    EXPECT_FALSE(f.IsObjHiddenByFog(enemy));
    // Nothing is computed either: the shown values stay as they were.
    const uint16_t before = ShownAt(512, 512);
    const TRect r = f.GetFogRect();
    f.ComputeTarget(r.left, r.top, r.right, r.bottom, true);
    EXPECT_EQ(ShownAt(512, 512), before);
}

TEST_F(FogTest, ChangesFadeInFourStepsAndInvalidateOnlyTheirColumns) {
    Exploration().ExploreAll();
    CZRFog& f = MakeFog();
    ASSERT_EQ(ShownAt(512, 512), CZRFog::kExplored);
    Unit(0, TPoint{512, 512}, 200);
    std::vector<uint16_t> seen;
    std::vector<TRect> dirty;
    for (int tick = 1; tick <= 8; ++tick) {
        f.OnUpdate();
        seen.push_back(ShownAt(512, 512));
        if (tick == 4) dirty = f.GetDirtyRects();
    }
    // The target comes on the fourth tick, and every tick from then on adds a quarter.
    const uint16_t step = (CZRFog::kInSight - CZRFog::kExplored) / 4;
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x2000, 0x2000, 0x2000, uint16_t(0x2000 + step), uint16_t(0x2000 + 2 * step),
                                           uint16_t(0x2000 + 3 * step), uint16_t(0x2000 + 4 * step), CZRFog::kInSight}));
    // The dirty columns cover the circle's columns only (x 304 .. 720, with neighbours).
    ASSERT_FALSE(dirty.empty());
    EXPECT_TRUE(f.GetDirtyRects().empty());  // at the target nothing changes any more
    for (const TRect& r : dirty) {
        EXPECT_GE(r.left, 512 - 200 - 32);
        EXPECT_LE(r.right, 512 + 200 + 16);
    }
    EXPECT_FALSE(view->GetInvalidRects().empty());
}

TEST_F(FogTest, ResizingRebuildsAtOnceAndScrollingKeepsTheOverlap) {
    Exploration().ExploreAll();
    CZRFog& f = MakeFog();
    f.SetShown(20, 30, 0x1234);
    f.SetShown(0, 0, 0x4321);  // scrolls out of the buffer
    view->SetVisibleRect(TRect{32, 64, 1023 + 32, 767 + 64});  // fog: +32 across, +80 down
    f.UpdateViewCell();
    EXPECT_EQ(f.GetFogRect(), (TRect{32, 80, 1088, 1552}));
    EXPECT_EQ(f.Shown(18, 25), 0x1234);
    EXPECT_EQ(f.Shown(f.GetStride() - 1, f.GetRows() - 1), CZRFog::kExplored);  // computed strip
    view->SetVisibleRect(TRect{0, 0, 1023, 767});  // and back: the marker returns
    f.UpdateViewCell();
    EXPECT_EQ(f.Shown(20, 30), 0x1234);
    EXPECT_EQ(f.Shown(0, 0), CZRFog::kExplored);

    // A new size rebuilds both buffers and shows the target without fading.
    Unit(0, TPoint{512, 512}, 200);
    view->SetVisibleRect(TRect{0, 0, 799, 599});
    f.UpdateViewCell();
    EXPECT_EQ(f.GetStride(), (800 / 16 + 2) + 1);
    EXPECT_EQ(ShownAt(512, 512), CZRFog::kInSight);
    EXPECT_EQ(f.Delta(32, 32), 0);
    EXPECT_EQ(f.GetTick(), 0);
    // A jump to a place that does not overlap recomputes everything.
    view->SetVisibleRect(TRect{2400, 1000, 2400 + 799, 1599});
    f.UpdateViewCell();
    EXPECT_EQ(ShownAt(f.GetFogRect().left, f.GetFogRect().top), CZRFog::kExplored);
}

TEST_F(FogTest, DenseSightFillsSurroundedCells) {
    Exploration().ExploreAll();
    towerClass = std::make_unique<CZRScriptClass>();
    const std::string xml = "<class id='Tower' cpp_class='CZRScriptObj'><properties sight='500'/></class>";
    ASSERT_EQ(towerClass->LoadBuffer(xml.data(), xml.size(), "tower.sc.xml"), nullptr);
    // Nine towers, one in each cell of a 3 x 3 block of 256-unit cells; the middle one's sight
    // reaches nothing, so only the fill can make its cell clear.
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i) {
            auto* t = new CZRScriptObj(towerClass.get(), 1);
            t->dwFlags = kMapObjBuilding | 1u;
            t->SetPlayer(0);
            t->health = 10;
            t->sight = i == 1 && j == 1 ? 1 : 20;
            t->SetPos(TPoint{256 + 256 * i + 100, 256 + 256 * j + 100}, false, false);
        }
    MakeFog();
    EXPECT_EQ(ShownAt(512 + 16, 512 + 16), CZRFog::kClear);
    EXPECT_EQ(ShownAt(512 + 240, 512 + 240), CZRFog::kClear);
    EXPECT_EQ(ShownAt(256 + 16, 256 + 16), CZRFog::kExplored);  // an edge cell: not surrounded
    EXPECT_EQ(ShownAt(256 + 96, 256 + 96), CZRFog::kInSight);   // its own small circle
}

TEST_F(FogTest, TheThreadReschedulesByTheGameSpeedAndLogsOtherIds) {
    CZRFog& f = MakeFog();
    f.StartUpdates();
    ASSERT_NE(f.FindThread(CZRFog::kThreadUpdate), nullptr);
    scheduler->RunUntil(0);
    EXPECT_EQ(f.FindThread(CZRFog::kThreadUpdate)->time, 100);
    EXPECT_EQ(f.GetTick(), 1);
    TFastSession fast;
    GetWorld().Ports().session.Install(&fast);
    scheduler->RunUntil(100);
    GetWorld().Ports().session.Remove(&fast);
    EXPECT_EQ(f.FindThread(CZRFog::kThreadUpdate)->time, 125);
    ThreadEntry other{};
    other.id = 13;
    other.owner = &f;
    f.OnThread(&other);
    ASSERT_EQ(g_FogLines.size(), 1u);
    EXPECT_EQ(g_FogLines[0], "Invalid thread ID: 13");
}

TEST_F(FogTest, PersistKeepsTheSwitchesAndLoadingStartsAfresh) {
    CZRFog& f = MakeFog();
    f.DisableVisible();
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { f.Persist(save); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    EXPECT_EQ(bytes, std::string("\0\0\0\0\1\0\0\0", 8));
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { f.Persist(load); }), nullptr);
    EXPECT_TRUE(f.IsVisibleOn());  // Init: the game applies its own saved switches
    EXPECT_FALSE(f.HasBuffers());
}

TEST_F(FogTest, ShadeTablesScaleEachChannel) {
    EXPECT_EQ(CZRFog::Shade(0x7FFF, 0), 0);
    EXPECT_EQ(CZRFog::Shade(0x7FFF, 16), 0x7FFF);       // factor 35: unchanged
    EXPECT_EQ(CZRFog::Shade(0x7FFF, 15), (31 * 32 / 32) << 10 | 31 << 5 | 31);
    EXPECT_EQ(CZRFog::Shade(0x7FFF, 8), (31 * 17 / 32) << 10 | (31 * 17 / 32) << 5 | (31 * 17 / 32));
    EXPECT_EQ(CZRFog::Shade(0x7C1F, 4), (31 * 8 / 32) << 10 | (31 * 8 / 32));
}

// Golden pixels: a 64 x 64 view over flat ground, a fog of black, explored, clear and between
// values, drawn over a pattern.
TEST_F(FogTest, DrawGoldenPixels) {
    view->SetVisibleRect(TRect{0, 0, 63, 63});
    CZRFog& f = MakeFog();
    const uint16_t values[5] = {0, 0x2000, 0x3E00, 0x3000, 0x1000};
    for (int32_t j = 0; j < f.GetRows(); ++j)
        for (int32_t i = 0; i < f.GetStride(); ++i) f.SetShown(i, j, values[(i + j) % 5]);
    CZRViewSurface s(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            s.At(x, y) = static_cast<uint16_t>(((x * 7) & 31) << 10 | ((y * 5) & 31) << 5 | ((x + y) & 31));
    CZRViewSurface before(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) before.At(x, y) = s.At(x, y);
    f.Draw(s);
    uint64_t fnv = 1469598103934665603ull;
    int black = 0, same = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint16_t p = s.At(x, y), o = before.At(x, y);
            fnv = (fnv ^ (p & 0xFF)) * 1099511628211ull;
            fnv = (fnv ^ (p >> 8)) * 1099511628211ull;
            // Darkening never brightens a channel.
            ASSERT_LE(p >> 10, o >> 10);
            ASSERT_LE((p >> 5) & 31, (o >> 5) & 31);
            ASSERT_LE(p & 31, o & 31);
            black += p == 0;
            same += p == o;
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(same, 0);
    EXPECT_EQ(s.At(0, 0), 0);  // the black corner cell
    EXPECT_EQ(fnv, 0x81a99375fd7370b2ull);
    // A clip rectangle limits the drawing.
    CZRViewSurface t(64, 64);
    t.Fill(0x7FFF);
    t.SetClipRect(TRect{10, 10, 20, 20});
    f.Draw(t);
    EXPECT_EQ(t.At(9, 9), 0x7FFF);
    EXPECT_EQ(t.At(21, 15), 0x7FFF);
    EXPECT_NE(t.At(10, 10), 0x7FFF);
}

}  // namespace fog_test
