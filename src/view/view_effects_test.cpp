// Health bars, units drawn translucent behind buildings, rate markers and ripples, over a small
// world of walkers and halls drawn into memory bitmaps.
#include "view/view_effects.h"

#include "engine/core/hash_ini.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"
#include "game/units/feedback.h"
#include "game/units/unit.h"
#include "object/thread_manager.h"
#include "rle/rle_image.h"
#include "support/test_world.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/rate_markers.h"
#include "view/view_drawables.h"
#include "view/view_render.h"
#include "view/view_test_pictures.h"
#include "view/visible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace view_test;

namespace {

const char* const kEffectFiles[][2] = {
    {"classes/Walker.sc.xml",
     "<class id=\"Walker\" cpp_class=\"CZRUnit\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"300\" radius=\"8\" speed=\"100\"/></class>"},
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" cpp_class=\"CZRScriptObj\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"400\" radius=\"20\"/></class>"},
    {"classes/Tent.sc.xml",
     "<class id=\"Tent\" parent=\"Hall\" cpp_class=\"CZRScriptObj\" entity=\"tent\"><properties hides_units=\"1\"/></class>"},
    {"classes/Shed.sc.xml", "<class id=\"Shed\" parent=\"Hall\" cpp_class=\"CZRScriptObj\" entity=\"shed\"/>"},
    {"classes/Mark.sc.xml", "<class id=\"Mark\" cpp_class=\"CZRFeedback\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Ringed.sc.xml",
     "<class id=\"Ringed\" parent=\"Walker\" cpp_class=\"CZRUnit\" entity=\"walker\"><properties selection_radius=\"20\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
};

// A 16 x 24 figure in one direction, body at z 1000 so that it sorts among the buildings.
void MakeWalker(Entity* e) {
    *e = Entity{};
    e->variations = 1;
    e->layerCount = 1;
    e->layers[0] = TEntityLayer{true, "body", 0, 1000, -8, -24, 0, 0, 100};
    e->stateCount = 1;
    e->states[0].exists = true;
    auto d = std::make_shared<CZREntityDrawing>();
    auto body = Picture(16, 24, PIXEL_555, kKey);
    Fill(body.get(), 4, 0, 11, 6, 0x5EF7);
    Fill(body.get(), 2, 7, 13, 23, 0x001F);
    d->images[0] = Rle(body.get(), 1, 1, ZRIMAGE_HICOLOR);
    d->bounds = TRect{-8, -24, 7, -1};
    e->drawing = d;
}

// Walls (z 1000) and a roof of 48 x 32 (z 1050, below the translucent units); a footprint unless
// `open`.
void MakeHall(Entity* e, bool footprint) {
    *e = Entity{};
    e->variations = 1;
    e->layerCount = 2;
    e->layers[0] = TEntityLayer{true, "walls", 0, 1000, -24, -16, 0, 0, 100};
    e->layers[1] = TEntityLayer{true, "roof", 1, 1050, -24, -48, 0, 0, 100};
    e->stateCount = 1;
    e->states[0].exists = true;
    if (footprint) e->footprint = std::make_shared<ZRGrid<16, 1>>();
    auto d = std::make_shared<CZREntityDrawing>();
    auto walls = Picture(48, 16, PIXEL_555, kKey);
    // The top-left pixel keeps the key colour, which the picture's transparent pixels take.
    Fill(walls.get(), 1, 0, 47, 0, 0x4210);
    Fill(walls.get(), 0, 1, 47, 15, 0x4210);
    d->images[0] = Rle(walls.get(), 1, 1, ZRIMAGE_HICOLOR);
    auto roof = Picture(48, 32, PIXEL_555, kKey);
    Fill(roof.get(), 1, 0, 47, 0, 0x6000);
    Fill(roof.get(), 0, 1, 47, 31, 0x6000);
    d->images[1] = Rle(roof.get(), 1, 1, ZRIMAGE_HICOLOR);
    d->bounds = TRect{-24, -48, 23, -1};
    e->drawing = d;
}

class EffectsWorld : public zrtest::CTestWorld {
public:
    static Entity s_Walker, s_Hall, s_Tent, s_Shed;

    EffectsWorld() {
        // The pictures are drawn: the run drawers must be set up whichever test ran first.
        InitRLEDrawers();
        SetupScripts();
        WriteFiles(kEffectFiles);
        MakeWalker(&s_Walker);
        MakeHall(&s_Hall, true);
        MakeHall(&s_Tent, true);
        MakeHall(&s_Shed, false);
        UseClassCompiler(nullptr, {{"walker", &s_Walker}, {"hall", &s_Hall}, {"tent", &s_Tent}, {"shed", &s_Shed}});
        LoadClasses("classes");
        RegisterClasses();
        MakeMap(TRect{0, 0, 4095, 4095});
        StartScheduler();
        SetGameSchedulers(scheduler.get(), &ui, &realTime);
        SetHealthBarMode(0);
    }
    ~EffectsWorld() override {
        drawables.reset();
        view.reset();
        ClearObjects();
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
    }
    void ClearObjects() override {
        DeleteByHandle<CZRUnit>();
        CTestWorld::ClearObjects();
    }

    // A view of 128 x 96 pixels from the map's corner with the drawables of what it shows.
    void MakeView() {
        TZBinDef bins;
        bins.Insert(0, 1);
        bins.Insert(1000, 1);
        bins.Insert(1500, 1);
        view = std::make_unique<CZRView>(TRect{0, 0, 127, 95}, &bins);
        drawables = std::make_unique<CZRViewDrawables>(*view);
    }
    CZRVisibleObj* Drawable(CZRMapObj* o) { return dynamic_cast<CZRVisibleObj*>(o->GetDrawable()); }
    uint64_t Draw() {
        drawables->Update();
        std::unique_ptr<CBitmap> picture = RenderView(*view);
        return picture ? Fnv(picture.get()) : 0;
    }

    CZRThreadManager ui{64, 16}, realTime{64, 16};
    std::unique_ptr<CZRView> view;
    std::unique_ptr<CZRViewDrawables> drawables;
};
Entity EffectsWorld::s_Walker, EffectsWorld::s_Hall, EffectsWorld::s_Tent, EffectsWorld::s_Shed;

// The pictures of the selection ring tests (the walker and its ring on black).
constexpr uint64_t kFlatRingHash = 0xf82c607a6ff3f7d9ull, kSlopeRingHash = 0xae91a77ff42617a1ull;

// Map point of a view point (flat ground).
TPoint MapAt(int32_t vx, int32_t vy) { return TPoint{vx, vy * 256 / 181}; }

TEST(ViewEffectsTest, HealthBarsDrawOnlyWithAModeAndFullBarsHaveNoBlackPart) {
    EffectsWorld w;
    w.MakeView();
    auto* hurt = w.Spawn<CZRUnit>("Walker", MapAt(40, 60));
    auto* whole = w.Spawn<CZRUnit>("Walker", MapAt(90, 60));
    hurt->SetHealth(25);
    auto* bars = new CZRHealthBars();  // the view owns it
    (void)bars;
    w.drawables->Update();
    CZRVisibleObj* hv = w.Drawable(hurt);
    CZRVisibleObj* wv = w.Drawable(whole);
    ASSERT_TRUE(hv && wv);
    EXPECT_EQ(wv->GetHealthLength(), 16);  // the diameter
    EXPECT_EQ(hv->GetHealthLength(), 4);
    EXPECT_EQ(hv->GetHealthColour(), CZRVisibleObj::kHealthBad);

    std::unique_ptr<CBitmap> off = RenderView(*w.view);
    SetHealthBarMode(2);
    std::unique_ptr<CBitmap> on = RenderView(*w.view);
    ASSERT_TRUE(off && on);
    auto row = [&](CZRVisibleObj* v, int dx) {
        const TPoint p = v->GetVisPos();
        return on->GetPixel(p.x + dx, p.y + v->GetHealthY());
    };
    // The whole one: green across, no black; the hurt one: its quarter red, the rest black.
    EXPECT_EQ(row(wv, -8), uint32_t{CZRVisibleObj::kHealthGood});
    EXPECT_EQ(row(wv, 7), uint32_t{CZRVisibleObj::kHealthGood});
    EXPECT_EQ(row(hv, -8), uint32_t{CZRVisibleObj::kHealthBad});
    EXPECT_EQ(row(hv, 0), 0u);
    EXPECT_EQ(row(hv, 7), 0u);
    const TPoint p = hv->GetVisPos();
    EXPECT_NE(off->GetPixel(p.x - 8, p.y + hv->GetHealthY()), uint32_t{CZRVisibleObj::kHealthBad});
    SetHealthBarMode(0);
}

// Ground that rises by one view pixel every `run` map units to the east (flat with 0).
class CSlopeTerrain : public IViewTerrain {
public:
    explicit CSlopeTerrain(int32_t run) : m_Run(run) {}
    bool GetMapBounds(TRect* b) const override {
        *b = TRect{0, 0, 4095, 4095};
        return true;
    }
    int32_t GetHeight(int32_t x, int32_t) const override { return m_Run ? x / m_Run : 0; }

private:
    int32_t m_Run;
};

// The selection ring of a unit is a circle laid on the ground: on flat ground its east and west
// ends are level, on ground rising to the east its east end stands higher by the rise. Every pixel
// of it lies inside the drawable's bounds, also once the unit stands still again, so that the
// dirty rectangles that move or clear it take all of it.
TEST(ViewEffectsTest, TheSelectionRingLiesOnTheGroundInsideItsBounds) {
    constexpr uint16_t kRing = 0x03E0;
    const struct {
        const char* name;
        int32_t run;
        uint64_t hash;
    } cases[] = {{"flat", 0, kFlatRingHash}, {"slope", 3, kSlopeRingHash}};
    for (const auto& c : cases) {
        CSlopeTerrain terrain(c.run);
        SetViewTerrain(&terrain);
        {
            EffectsWorld w;
            w.MakeView();
            auto* unit = w.Spawn<CZRUnit>("Ringed", TPoint{64, 100});
            w.drawables->Update();
            CZRVisibleObj* v = w.Drawable(unit);
            ASSERT_TRUE(v) << c.name;
            v->SetMarkerColor(kRing);
            for (bool still : {false, true}) {
                // A unit that stops shows its still state: its bounds keep the ring.
                if (still) v->ShowState(0, 0, nullptr);
                std::unique_ptr<CBitmap> picture = RenderView(*w.view);
                ASSERT_TRUE(picture) << c.name;
                const TRect& b = v->GetVisBounds();
                TPoint west{1 << 20, 0}, east{-1, 0};
                int32_t count = 0, outside = 0;
                for (int32_t y = 0; y < picture->Height(); ++y)
                    for (int32_t x = 0; x < picture->Width(); ++x) {
                        if (picture->GetPixel(x, y) != kRing) continue;
                        ++count;
                        outside += x < b.left || x > b.right || y < b.top || y > b.bottom;
                        if (x < west.x) west = TPoint{x, y};
                        if (x > east.x) east = TPoint{x, y};
                    }
                EXPECT_GT(count, 60) << c.name;
                EXPECT_EQ(outside, 0) << c.name << (still ? " standing still" : "");
                EXPECT_NEAR(east.x - west.x, 40, 2) << c.name;
                const int32_t rise = west.y - east.y;
                if (c.run) EXPECT_GE(rise, 40 / c.run - 2) << c.name;
                else EXPECT_LE(std::abs(rise), 1) << c.name;
                EXPECT_EQ(Fnv(picture.get()), c.hash) << c.name << std::hex << " 0x" << Fnv(picture.get());
            }
        }
        SetViewTerrain(nullptr);
    }
}

// A feedback marker over a walker: its layers shift by the marker's offset, and it sorts at the
// walker's place (its depth key), so that it draws with the walker it follows.
TEST(ViewEffectsTest, AFeedbackMarkerSortsWithItsUnitAndShiftsByItsOffset) {
    EffectsWorld w;
    w.MakeView();
    auto* walker = w.Spawn<CZRUnit>("Walker", MapAt(60, 70));
    CZRMapObj* made = w.CreateObject("Mark");
    auto* mark = made ? ZrCast<CZRFeedback>(static_cast<CObject*>(made)) : nullptr;
    if (mark) mark->SetPos(MapAt(60, 40), true, true);
    ASSERT_TRUE(walker && mark);
    ASSERT_TRUE(mark->AttachTo(walker));
    w.drawables->Update();
    CZRVisibleObj* wv = w.Drawable(walker);
    CZRVisibleObj* mv = w.Drawable(mark);
    ASSERT_TRUE(wv && mv);
    const CZRZBinLink* wl = wv->GetLayerLinks()[0].get();
    const CZRZBinLink* ml = mv->GetLayerLinks()[0].get();
    EXPECT_NE(mv->GetVisPos().y, wv->GetVisPos().y);  // drawn over the head...
    EXPECT_EQ(ml->y, wl->y);                          // ...sorted at the walker's feet
    EXPECT_EQ(ml->x, wl->x);
    const TRect before = mv->GetVisBounds();
    mark->SetOffset(5, -7);
    w.drawables->Update();
    const TRect after = mv->GetVisBounds();
    EXPECT_EQ(after.left, before.left + 5);
    EXPECT_EQ(after.top, before.top - 7);
    EXPECT_EQ(after.right, before.right + 5);
    EXPECT_EQ(ml->y, wl->y);
}

TEST(ViewEffectsTest, OneUnitACellBehindABuildingIsDrawnTranslucent) {
    EffectsWorld w;
    w.MakeView();
    auto* hall = w.Spawn<CZRScriptObj>("Hall", MapAt(64, 70));
    // Two walkers in one 16-pixel cell under the roof, one under the walls' cells elsewhere.
    auto* a = w.Spawn<CZRUnit>("Walker", MapAt(52, 36));
    auto* b = w.Spawn<CZRUnit>("Walker", MapAt(55, 38));
    auto* c = w.Spawn<CZRUnit>("Walker", MapAt(72, 40));
    auto* open = w.Spawn<CZRUnit>("Walker", MapAt(110, 40));
    (void)hall;
    auto* units = new CZRTranslucentUnits();
    new CZRHealthBars();
    // The open walker blinks as an enemy marked a moment ago.
    CZRRateMarkers markers(&w.realTime);
    SetRateMarkers(&markers);
    markers.AddOrRenew(open, 1, 100, 6);
    SetHealthBarMode(1);
    w.drawables->Update();
    const uint64_t before = w.Draw();
    {
        // The lone walker's blue body is drawn again over the red roof (its hi-colour picture
        // draws whole: opacity applies to indexed pictures); beside it, the roof.
        std::unique_ptr<CBitmap> picture = RenderView(*w.view);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->GetPixel(70, 30), 0x001Fu);
        EXPECT_EQ(picture->GetPixel(85, 45), 0x6000u);
    }
    SetHealthBarMode(0);
    SetRateMarkers(nullptr);
    const std::vector<CZRVisibleObj*>& list = units->List();
    ASSERT_EQ(list.size(), 2u);
    auto listed = [&](CZRMapObj* o) { return std::count(list.begin(), list.end(), w.Drawable(o)); };
    EXPECT_EQ(listed(a) + listed(b), 1);  // one per cell
    EXPECT_EQ(listed(c), 1);
    EXPECT_TRUE(std::find(list.begin(), list.end(), w.Drawable(open)) == list.end());
    // A unit that has just come out of a building stays opaque for 5 s.
    c->SetMapFlags(kMapObjHidden);
    w.drawables->Update();
    c->ClearObjFlags(kMapObjHidden);
    w.drawables->Update();
    units->RequestRebuild();
    w.Draw();
    EXPECT_TRUE(std::find(units->List().begin(), units->List().end(), w.Drawable(c)) == units->List().end());
    w.ui.RunUntil(w.ui.GetTime() + 5001);
    units->RequestRebuild();
    w.Draw();
    EXPECT_TRUE(std::find(units->List().begin(), units->List().end(), w.Drawable(c)) != units->List().end());
    // The scene: the hall, the walkers seen through its roof, health bars, the marker.
    EXPECT_EQ(before, 9646228724560126275ull);
}

TEST(ViewEffectsTest, EntitiesWithoutAFootprintOrWithHidesUnitsHideNothing) {
    EffectsWorld w;
    w.MakeView();
    w.Spawn<CZRScriptObj>("Tent", MapAt(30, 70));
    w.Spawn<CZRScriptObj>("Shed", MapAt(100, 70));
    w.drawables->Update();
    CZRCellMask mask;
    BuildTranslucencyMask(*w.view, &mask);
    EXPECT_FALSE(mask.Any());
    w.Spawn<CZRScriptObj>("Hall", MapAt(64, 70));
    w.drawables->Update();
    BuildTranslucencyMask(*w.view, &mask);
    EXPECT_TRUE(mask.Any());
    // The roof (x 40..87, y 21..52 of the view) and the walls below it (y 53..68, also z 1000):
    // each opaque run marks a cell every 16 pixels from its start, columns 2 to 4, rows 1 to 3.
    for (int32_t c = 0; c < 8; ++c)
        for (int32_t r = 0; r < 6; ++r) EXPECT_EQ(mask.Get(c, r), c >= 2 && c <= 4 && r >= 1 && r <= 3) << c << "," << r;
}

TEST(ViewEffectsTest, DeepWaterNeedsWaterAcrossTheTileEdgeAndStepsStopWithoutTheirClass) {
    EffectsWorld w;
    // Water (type 12) in tiles 10..12 both ways, and in the map's corner tile; land elsewhere.
    w.SetTerrain(TRect{640, 640, 831, 831}, kWaterStepsTerrain);
    w.SetTerrain(TRect{0, 0, 63, 63}, kWaterStepsTerrain);
    struct Case {
        int32_t x, y;  // the unit's position; the test point is 32 further each way
        bool deep;
        const char* what;
    };
    const Case cases[] = {
        {704, 704, true, "the middle tile"},
        {628, 704, true, "inside the first tile, past its ring"},
        {612, 704, false, "in the ring beside land"},
        {798, 798, false, "in a corner ring beside land"},
        {468, 468, false, "land"},
        {-27, -27, true, "the corner ring beside the map's edge"},
        {4090, 700, false, "beyond the map"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDeepWaterAt(c.x, c.y), c.deep) << c.what;
    // The fixture has no "Watersteps" class: a step answers false and the thread stops.
    CZRWaterSteps steps(&w.realTime);
    EXPECT_FALSE(steps.Step());
    EXPECT_EQ(steps.RipplesMade(), 0);
}

TEST(ViewEffectsTest, ARenewedMarkerRestartsItsBlinksAndKeepsItsFirstLimit) {
    EffectsWorld w;
    CZRRateMarkers markers(&w.realTime);
    auto* hall = w.Spawn<CZRScriptObj>("Hall", MapAt(64, 70));
    auto* walker = w.Spawn<CZRUnit>("Walker", MapAt(20, 20));
    markers.AddOrRenew(hall, 3, 100, 6);
    markers.AddOrRenew(walker, 1, 50, 6);
    w.realTime.RunUntil(w.realTime.GetTime() + 150);
    int32_t kind = 0, blinks = 0;
    ASSERT_TRUE(markers.GetMarker(walker->GetHandle(), &kind, &blinks));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(blinks, 4);  // at 0, 50, 100 and 150
    markers.AddOrRenew(walker, 1, 50, 6);
    EXPECT_TRUE(markers.GetMarker(walker->GetHandle(), &kind, &blinks));
    EXPECT_EQ(blinks, 0);
    EXPECT_EQ(markers.Count(), 2u);
    // Selected now: kind 4, but the limit of its first marking stays.
    markers.AddOrRenew(hall, 4, 10, 2);
    w.realTime.RunUntil(w.realTime.GetTime() + 45);
    ASSERT_TRUE(markers.GetMarker(hall->GetHandle(), &kind, &blinks));
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(blinks, 5);
    w.realTime.RunUntil(w.realTime.GetTime() + 10);
    EXPECT_FALSE(markers.GetMarker(hall->GetHandle(), &kind, &blinks));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(blinks, -1);
    // A marked object that goes takes its marker with it at the next blink.
    delete walker;
    w.realTime.RunUntil(w.realTime.GetTime() + 100);
    EXPECT_EQ(markers.Count(), 0u);
}

TEST(ViewEffectsTest, MissingRateKeysTakeTheirDefaults) {
    CHashIni ini(8, 8);
    const char text[] = "[GamePlay]\nRateEnemy=90\nBuildingSelBright=3\n";
    ini.ReadText(text, sizeof text - 1);
    const TZRRateSettings s = ReadRateSettings(&ini);
    EXPECT_EQ(s.enemy, 90);
    EXPECT_EQ(s.buildingSelBright, 3);
    EXPECT_EQ(s.friendly, kDefaultRateFriend);
    EXPECT_EQ(s.building, kDefaultRateBuilding);
    EXPECT_EQ(s.buildingSel, kDefaultRateBuildingSel);
    const TZRRateSettings none = ReadRateSettings(nullptr);
    EXPECT_EQ(none.enemy, kDefaultRateEnemy);
}

void CountingHook(TZRTerrainOverlay&, const TRect&) {}
void OtherHook(TZRTerrainOverlay&, const TRect&) {}

TEST(ViewEffectsTest, TheOverlayListGoesWithItsLastHook) {
    RemoveMapOverlayHook(CountingHook);  // never added: nothing
    EXPECT_FALSE(MapOverlayListExists());
    AddMapOverlayHook(CountingHook);
    AddMapOverlayHook(OtherHook);
    AddMapOverlayHook(CountingHook);
    EXPECT_TRUE(HasMapOverlayHook(CountingHook));
    RemoveMapOverlayHook(CountingHook);  // every entry of it
    EXPECT_FALSE(HasMapOverlayHook(CountingHook));
    EXPECT_TRUE(MapOverlayListExists());
    RemoveMapOverlayHook(OtherHook);
    EXPECT_FALSE(MapOverlayListExists());
    EXPECT_FALSE(HasMapOverlayHook(OtherHook));
}

}  // namespace
