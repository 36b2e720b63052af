/*
 * Drives the terrain brush through its mouse and key handlers and compares the resulting cells,
 * heights, decorations, undo stack, status text and tree selection. The fixture installs a small
 * named terrain table, and its tests paint through Dab or through press, drag and release calls.
 * Expected areas come from the same distance mask the brush uses, and whole-map effects are
 * compared by hash. The last test stands outside the fixture, because it needs a real tree with an
 * open panel, and so sets up and clears the shared state itself.
 */
#include "editor/tools/terrain_brush.h"

#include "editor/tools/brush_common.h"
#include "editor/tools/brush_test_support.h"
#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/map_tool_makers.h"
#include "engine/graphics/event_codes.h"
#include "game/map/terrain_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using brush_test::BrushTest;

// Indices into the fixture's table. Meadow, Field and Heath share the grass type, so a grass brush
// has three terrains to draw from.
constexpr int32_t kMeadow = 0, kField = 1, kHeath = 2, kMud = 3, kBeach = 5, kRock = 6, kRoad = 7;

// Gives each test default tool settings and a table with the seven land names and the two water
// indices the brush treats specially.
class TerrainBrushTest : public BrushTest {
protected:
    void SetUp() override {
        BrushTest::SetUp();
        ResetMapToolSettings();
        const struct {
            int32_t index, kind;
            const char* name;
        } rows[] = {{kMeadow, kTerrainKindGrass, "Meadow"}, {kField, kTerrainKindGrass, "Field"},  {kHeath, kTerrainKindGrass, "Heath"},
                    {kMud, kTerrainKindGround, "Mud"},        {4, kTerrainKindGround, "Gravel"},      {kBeach, kTerrainKindSand, "Beach"},
                    {kRock, kTerrainKindRocks, "Rock"},       {kRoad, kTerrainKindRoads, "Road"},     {12, kTerrainKindWater, "Shallow water"},
                    {13, kTerrainKindWater, "Deep water"}};
        for (const auto& r : rows) {
            table[r.index].type = r.kind;
            table[r.index].display = r.name;
        }
        // Only the pointer is kept, so TearDown has to take the table out again before the fixture
        // is destroyed.
        SetTerrainBrushTable(table, 16);
    }
    void TearDown() override {
        SetTerrainBrushTable(nullptr, 0);
        ResetMapToolSettings();
        BrushTest::TearDown();
    }
    CZRTerrainBrush* Make(const std::vector<int32_t>& terrains) { return Current(new CZRTerrainBrush(view, terrains)); }
    // Presses and releases at the middle of a terrain cell.
    void Dab(CZRTerrainBrush* b, int32_t tx, int32_t ty) {
        // A multiple of 64 is left unchanged by the rounding on a press, so cell 32 is painted at
        // exactly 2048.
        const TPoint v = View(tx * 64, ty * 64);
        b->OnLeftDown(v.x, v.y);
        b->OnLeftUp(v.x, v.y);
    }
    // Offsets within r of the cell by the work area's distance table.
    static std::vector<TPoint> Disc(int32_t r) {
        std::vector<TPoint> d;
        for (int32_t j = -10; j <= 10; ++j)
            for (int32_t i = -10; i <= 10; ++i)
                if (GetDistanceMask(i, j) <= r) d.push_back(TPoint{i, j});
        return d;
    }
    // Every deep water cell has only water within four cells: the map's shore rule.
    void ExpectShoreRule(const char* what) {
        for (int32_t ty = 0; ty < 64; ++ty)
            for (int32_t tx = 0; tx < 64; ++tx) {
                if (TerrainCell(tx, ty) != kTerrainWater) continue;
                EXPECT_EQ(IsAllWaterAround(*map, tx * 64, ty * 64), 1) << what << " at " << tx << "," << ty;
            }
    }

    CZRTerrainType table[16];
};

}  // namespace

TEST_F(TerrainBrushTest, WaterInOpenLandIsAShoreRingAroundWaterAndShiftMakesItAllWater) {
    for (const bool shift : {false, true}) {
        FillTerrain(kMeadow);
        FillHeights(60);
        // A decoration in the middle of the future water, and ground at 60, so that clearing and
        // flattening both have something to change.
        map->GetDecorGrid().Set(32 * 64, 32 * 64, 0x0305);
        Settle();
        // Position 5 stands for size 4, whose radius is 5 cells.
        MapToolSettings().terrainSizePos = 5;
        // Two terrains of the water type give no random brush but deep water with kind 0.
        CZRTerrainBrush* b = Make({12, 13});
        EXPECT_EQ(b->GetTerrain(), kTerrainWater);
        EXPECT_EQ(b->GetKind(), 0);
        // The key counts as held only during the dab; it is released right after, before the next
        // brush is made.
        if (shift) env.ws.keysDown = {brush_test::kVkShift};
        Dab(b, 32, 32);
        env.ws.keysDown.clear();
        const std::vector<TPoint> area = Disc(5);
        int32_t painted = 0;
        // Eight cells each way around the middle, three more than the radius, so paint spilling
        // past the edge would show.
        for (int32_t ty = 24; ty <= 40; ++ty)
            for (int32_t tx = 24; tx <= 40; ++tx) {
                const int32_t d = GetDistanceMask(tx - 32, ty - 32);
                const int32_t t = TerrainCell(tx, ty);
                if (d > 5) {
                    EXPECT_EQ(t, kMeadow) << tx << "," << ty;
                    continue;
                }
                ++painted;
                // With Shift even the rim beside the land is deep. This breaks the shore rule on
                // purpose, so the rule is checked only for the other round.
                if (shift) {
                    EXPECT_EQ(t, kTerrainWater) << tx << "," << ty;
                } else if (d == 5) {
                    EXPECT_EQ(t, kTerrainShore) << tx << "," << ty;  // land right beside it
                } else {
                    // Which of the two it is depends on the nearest land, so ExpectShoreRule
                    // judges these cells.
                    EXPECT_TRUE(t == kTerrainShore || t == kTerrainWater) << tx << "," << ty;
                }
            }
        EXPECT_EQ(painted, static_cast<int32_t>(area.size()));
        EXPECT_EQ(TerrainCell(32, 32), kTerrainWater);
        if (!shift) ExpectShoreRule("water");
        // The ground under new water is flat at 0 and its decorations are gone.
        EXPECT_EQ(HeightCell(64, 64), 0);
        // A second point, off the middle, shows that an area was flattened and not just one spot.
        EXPECT_EQ(HeightCell(64 + 8, 64 - 8), 0);
        EXPECT_EQ(map->GetDecorGrid().Get(32 * 64, 32 * 64), 0u);
        ResetToolState();
    }
}

TEST_F(TerrainBrushTest, LandPaintedIntoALakeTurnsTheWaterItTouchesIntoShore) {
    FillTerrain(kTerrainWater);
    Settle();
    CZRTerrainBrush* b = Make({kBeach});
    Dab(b, 32, 32);
    for (int32_t j = -7; j <= 7; ++j)
        for (int32_t i = -7; i <= 7; ++i) {
            // One beach cell in deep water: distance 0 is beach, 1 to 4 turn into shore, and from
            // 5 on the water stays deep.
            const int32_t want = i == 0 && j == 0 ? kBeach : GetDistanceMask(i, j) <= 4 ? kTerrainShore : kTerrainWater;
            EXPECT_EQ(TerrainCell(32 + i, 32 + j), want) << i << "," << j;
        }
    ExpectShoreRule("beach");
}

TEST_F(TerrainBrushTest, SizePositionsPaintTheirRadius) {
    struct Case {
        int32_t position, radius;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}};
    for (const Case& c : cases) {
        FillTerrain(kMeadow);
        MapToolSettings().terrainSizePos = c.position;
        CZRTerrainBrush* b = Make({kRock});
        EXPECT_EQ(b->GetSize(), c.radius) << c.position;
        Dab(b, 32, 32);
        int32_t painted = 0;
        // Counts over the whole map, so a stray cell far from the brush would fail the comparison
        // too.
        for (int32_t ty = 0; ty < 64; ++ty)
            for (int32_t tx = 0; tx < 64; ++tx) painted += TerrainCell(tx, ty) == kRock;
        EXPECT_EQ(painted, static_cast<int32_t>(Disc(c.radius).size())) << c.position;
        // The two cells on the axis fix the edge exactly: for radius 3, cell 35 is painted and
        // cell 36 is not.
        EXPECT_EQ(TerrainCell(32 + c.radius, 32), kRock) << c.position;
        EXPECT_EQ(TerrainCell(32 + c.radius + 1, 32), kMeadow) << c.position;
        ResetToolState();
    }
    // Position 4 is kept as 5 and is the brush's size 4.
    MapToolSettings().terrainSizePos = 5;
    // GetBrushSize answers the size step, 4, while GetSize answers the radius, 5.
    EXPECT_EQ(Make({kRock})->GetBrushSize(), 4);
}

TEST_F(TerrainBrushTest, ADragOf32UnitsOrLessPaintsNothing) {
    FillTerrain(kMeadow);
    CZRTerrainBrush* b = Make({kRock});
    // The press lands on (1024, 1024), already a multiple of 64, so the distances below start from
    // this very point.
    const TPoint v = View(1024, 1024);
    b->OnLeftDown(v.x, v.y);
    const size_t pushed = GetMapUndo()->GetUndoCount();
    const uint64_t painted = MapHash();
    // 32 * 32 = 1024 is exactly the limit, which still paints nothing.
    b->OnLeftDrag(v.x + 32, v.y);
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), pushed);
    EXPECT_EQ(MapHash(), painted);
    b->OnLeftDrag(v.x + 33, v.y);
    // Each painting step adds its own snapshot, although one undo later takes back the whole
    // stroke.
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), pushed + 1);
    // The last point is kept snapped to the grid: (1088, 1024), so 33 units on paints again.
    b->OnLeftDrag(v.x + 33 + 64, v.y);
    // The pointer is at 1024 + 97 = 1121, which is 33 past the kept 1088.
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), pushed + 2);
    // 1121 lies in cell 17, which runs from 1088 to 1151. Cell 18 stays meadow because a drag
    // paints at the pointer and not at the rounded point, 1152.
    EXPECT_EQ(TerrainCell(17, 16), kRock);
    EXPECT_EQ(TerrainCell(18, 16), kMeadow);
    b->OnLeftUp(0, 0);
}

TEST_F(TerrainBrushTest, ATypeBrushPaintsTerrainsOfItsTypeFromTheUnsynchronisedGenerator) {
    FillTerrain(kRock);
    MapToolSettings().terrainSizePos = 5;
    CZRTerrainBrush* b = Make({kMeadow, kField, kHeath});
    EXPECT_EQ(b->GetKind(), kTerrainKindGrass);
    EXPECT_EQ(b->GetList(), (std::vector<int32_t>{kMeadow, kField, kHeath}));
    Dab(b, 20, 20);
    std::set<int32_t> seen;
    for (const TPoint& o : Disc(5)) seen.insert(TerrainCell(20 + o.x, 20 + o.y));
    // The draw is random, so not all three terrains are required; two are enough to show that
    // cells are drawn one by one.
    EXPECT_GE(seen.size(), 2u);
    for (int32_t t : seen) EXPECT_TRUE(t == kMeadow || t == kField || t == kHeath) << t;
    EXPECT_EQ(EditorStatusText(), "Terrain type [ Grass ]");
    // The text shows the size step, not the radius of 5.
    EXPECT_EQ(EditorBrushSizeText(), "Size: 4");
}

TEST_F(TerrainBrushTest, TheRightButtonPicksTheTerrainUnderIt) {
    FillTerrain(kMeadow);
    for (int32_t ty = 20; ty <= 22; ++ty)
        for (int32_t tx = 20; tx <= 22; ++tx) SetTerrainCell(tx, ty, kRoad);
    // A single water cell for the last step, well away from the road patch.
    SetTerrainCell(30, 30, kTerrainWater);
    Settle();

    CZRTerrainBrush* single = Make({kRock});
    TPoint v = View(10 * 64, 10 * 64);
    single->OnRightDown(v.x, v.y);
    EXPECT_EQ(single->GetTerrain(), kMeadow);
    // Map point (1304, 1344) lies in the road patch, and the drag becomes the new last point.
    v = View(21 * 64 - 40, 21 * 64);
    single->OnRightDrag(v.x, v.y);
    EXPECT_EQ(single->GetTerrain(), kRoad);
    const TPoint near = View(21 * 64 + 20, 21 * 64 + 20);
    // Changed to mud so that a wrong pick would show. The next point is 60 and 20 units on: 3600 +
    // 400 = 4000, below the limit of 4225.
    SetTerrainCell(21, 21, kMud);
    single->OnRightDrag(near.x, near.y);  // less than 65 units on: no pick
    EXPECT_EQ(single->GetTerrain(), kRoad);
    EXPECT_EQ(EditorStatusText(), "Terrain [ Road ]");
    EXPECT_EQ(EditorBrushSizeText(), "Size: 0");
    SetTerrainCell(21, 21, kRoad);
    ResetToolState();

    CZRTerrainBrush* typed = Make({kMud, 4});
    EXPECT_EQ(typed->GetKind(), kTerrainKindGround);
    v = View(21 * 64, 21 * 64);
    typed->OnRightDown(v.x, v.y);
    // The terrain is now road, but the type and its list still say ground until a drag goes far
    // enough.
    EXPECT_EQ(typed->GetKind(), kTerrainKindGround);  // a press picks the terrain, not the type
    v = View(10 * 64, 10 * 64);
    typed->OnRightDrag(v.x, v.y);
    EXPECT_EQ(typed->GetKind(), kTerrainKindGrass);
    // The list is rebuilt from the table, so it holds every grass terrain and not just the meadow
    // under the pointer.
    EXPECT_EQ(typed->GetList(), (std::vector<int32_t>{kMeadow, kField, kHeath}));
    v = View(21 * 64, 21 * 64);
    typed->OnRightDrag(v.x, v.y);
    typed->OnRightUp(v.x, v.y);
    EXPECT_EQ(typed->GetKind(), kTerrainKindRoads);
    // The release rebuilds the list again and must leave the same result.
    EXPECT_EQ(typed->GetList(), (std::vector<int32_t>{kRoad}));
    // Water picked by a type brush is water with its shore.
    v = View(30 * 64, 30 * 64);
    typed->OnRightDrag(v.x, v.y);
    // Kind 0 shows that the type brush has become a single-terrain brush.
    EXPECT_EQ(typed->GetKind(), 0);
    EXPECT_EQ(typed->GetTerrain(), kTerrainWater);
}

TEST_F(TerrainBrushTest, OneUndoTakesBackAWholeStrokeAndRedoBringsItAgain) {
    LoadUndoKeys();
    FillTerrain(kMeadow);
    FillHeights(40);
    // A ridge of 90 in ground of 40 makes the heights uneven, so the hash covers more than a flat
    // plain.
    for (int32_t cy = 40; cy < 60; ++cy) SetHeightCell(50, cy, 90);
    // A lake with shore along its left column only. The beach stroke ends inside it, which makes
    // the shore repair part of what undo must take back.
    for (int32_t ty = 30; ty < 45; ++ty)
        for (int32_t tx = 40; tx < 55; ++tx) SetTerrainCell(tx, ty, kTerrainWater);
    for (int32_t ty = 30; ty < 45; ++ty) SetTerrainCell(40, ty, kTerrainShore);
    // Decorations along the diagonal, where the first stroke begins, so that clearing them has to
    // be undone as well.
    for (int32_t t = 10; t < 50; t += 3) map->GetDecorGrid().Set(static_cast<uint32_t>(t) * 64, static_cast<uint32_t>(t) * 64, 0x0102);
    Settle();
    const uint64_t before = MapHash();
    struct Case {
        std::vector<int32_t> terrains;
        TPoint from, to;  // terrain cells of the press and the last drag step
    } cases[] = {{{12, 13}, {20, 20}, {38, 30}}, {{kBeach}, {56, 36}, {45, 40}}, {{kMeadow, kField, kHeath}, {30, 50}, {50, 40}}};
    for (const Case& c : cases) {
        MapToolSettings().terrainSizePos = 2;
        CZRTerrainBrush* b = Make(c.terrains);
        TPoint v = View(c.from.x * 64, c.from.y * 64);
        b->OnLeftDown(v.x, v.y);
        // Six steps toward the target. Multiplying before dividing makes the last one land on it
        // exactly: for the first case x runs 23, 26, 29, 32, 35, 38.
        for (int32_t i = 1; i <= 6; ++i) {
            v = View((c.from.x + (c.to.x - c.from.x) * i / 6) * 64, (c.from.y + (c.to.y - c.from.y) * i / 6) * 64);
            b->OnLeftDrag(v.x, v.y);
        }
        b->OnLeftUp(v.x, v.y);
        const uint64_t after = MapHash();
        // Without this check a stroke that painted nothing would pass the undo comparison.
        EXPECT_NE(after, before) << c.terrains[0];
        // A single press of undo has to cover the snapshots of the press and of the drag steps
        // after it.
        PressUndo(b);
        EXPECT_EQ(MapHash(), before) << c.terrains[0];
        PressRedo(b);
        EXPECT_EQ(MapHash(), after) << c.terrains[0];
        // Undone again, so the next case starts from the same map.
        PressUndo(b);
        EXPECT_EQ(MapHash(), before) << c.terrains[0];
        ResetToolState();
    }
}

TEST_F(TerrainBrushTest, StrokesAtTheMapsEdgesStayInsideTheMap) {
    MakeMap(1023, 767);  // 16 x 12 terrain cells
    FillTerrain(kMeadow);
    MapToolSettings().terrainSizePos = 5;
    // Made after the map, because the constructor copies the current map's heights into the work
    // area.
    CZRTerrainBrush* b = Make({12, 13});
    Dab(b, 0, 0);
    Dab(b, 15, 11);
    // The corner becomes deep water, so cells beyond the map's edge do not count as land.
    EXPECT_EQ(TerrainCell(0, 0), kTerrainWater);
    EXPECT_EQ(TerrainCell(15, 11), kTerrainWater);
    // Eight columns from the first corner and seven from the last, both beyond radius 5.
    EXPECT_EQ(TerrainCell(8, 6), kMeadow);
    // Indices the 4-bit grid cannot hold name no terrain: such a brush paints nothing.
    Dab(Make({16, -1}), 8, 6);
    Dab(Make({16}), 8, 6);
    // The constructor drops both indices, which leaves the list empty, so the dabs change nothing.
    EXPECT_EQ(TerrainCell(8, 6), kMeadow);
}

TEST_F(TerrainBrushTest, WithoutAWorkAreaTheBrushPaintsNothingAndSaysSo) {
    // Released before the brush is made, so the constructor also has to manage without it.
    ReleaseEditWorkspace();
    FillTerrain(kMeadow);
    const uint64_t before = MapHash();
    CZRTerrainBrush* b = Make({kRock});
    EXPECT_FALSE(b->CanPaint());
    EXPECT_EQ(EditorStatusText(), "No terrain work area: the terrain brush paints nothing");
    Dab(b, 10, 10);
    EXPECT_EQ(MapHash(), before);
    // The press returns before it pushes a snapshot, so no empty undo step is left behind.
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), 0u);
    ResetToolState();
    AcquireEditWorkspace();  // for the fixture's release
}

TEST_F(TerrainBrushTest, TheMakerTakesTheKeptSizeAndKeysKeepIt) {
    RegisterBrushMakers();
    MapToolSettings().terrainSizePos = 3;
    auto* b = static_cast<CZRTerrainBrush*>(Current(MapToolMakers().terrain(view, {kRoad})));
    EXPECT_EQ(b->GetBrushSize(), 3);
    const std::string xml = "<table><shortcut key=\"]\" action=\"brushplus\"/></table>";
    ASSERT_EQ(GetActionTable().LoadBuffer(xml.data(), xml.size()), nullptr);
    // The key raises the size from 3 to 4, and the kept setting goes from position 3 to 5, passing
    // over 4.
    b->OnKey(EV_KEYUP, ']', ']');
    EXPECT_EQ(b->GetBrushSize(), 4);
    EXPECT_EQ(MapToolSettings().terrainSizePos, 5);
    // An empty selection makes no brush at all.
    EXPECT_EQ(MapToolMakers().terrain(view, {}), nullptr);
    // The makers are shared by the whole program, so they are emptied again for the tests that
    // follow.
    MapToolMakers() = TMapToolMakers{};
}

namespace {

// The map tools tree as far as the terrain brush reads it: "Tools", "Terrains", the type items
// and their terrain items, with a settings panel open on the selected item.
class TerrainTreeHooks : public IZREditorHooks {
public:
    CUITreeBrowser* MapToolsBrowser() override { return tree; }
    CUITreeBrowser* tree = nullptr;
};

// Accepts a null parent, so a lookup below a missing item gives null. Compares the plain text
// only, without translations.
CUITreeBrowseable* FindItem(CUITreeBrowseable* parent, const char* text) {
    for (CUITreeBrowseable* c = parent ? parent->FirstChildItem() : nullptr; c; c = c->NextItem())
        if (std::string(c->GetText()) == text) return c;
    return nullptr;
}

}  // namespace

// Follows one open panel through the tree: from the Meadow item to Road with a single-terrain
// brush, then to the Grass type item with a type brush.
TEST(TerrainBrushTree, ARightDragSwitchesTheTreeItemAndTheOpenPanelGoesWithIt) {
    editor_test::EditorDesktop d;
    TerrainTreeHooks hooks;
    SetEditorHooks(&hooks);
    ResetToolState();
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    auto map = std::make_unique<CZRMap>(TRect{0, 0, 2047, 2047});
    SetCurrentMap(map.get());
    AcquireEditWorkspace();
    // A local table, so it must be taken out before the test returns.
    CZRTerrainType table[16];
    table[kMeadow].type = table[kField].type = kTerrainKindGrass;
    table[kMeadow].display = "Meadow";
    table[kField].display = "Field";
    table[kRoad].type = kTerrainKindRoads;
    table[kRoad].display = "Road";
    SetTerrainBrushTable(table, 16);
    // Makes one column of road cells, the one that begins at x = 1024.
    for (uint32_t y = 0; y < 2048; y += 64) map->GetTerrain()->GetTerrainGrid().Set(1024, y, kRoad);

    auto* root = RegisterTreeItem(new CUIPanelBrowseable("Tools", nullptr, false));
    auto* tools = new CUITemplateDialog(d.env.desktop, TRect16{0, 0, 0, 0}, 0);
    // Fills hooks.tree, through which the brush then finds the browser.
    CreateTreeBrowser(tools, TRect16{0, 0, 300, 500}, &hooks.tree, kExplorerLayout, root);
    ASSERT_NE(hooks.tree, nullptr);
    auto* terrains = RegisterTreeItem(new CUIPanelBrowseable("Terrains", nullptr, false));
    hooks.tree->AddItem(terrains, root, kAddLastChild);
    for (const char* kind : {"Grass", "Roads"}) hooks.tree->AddItem(RegisterTreeItem(new CUIPanelBrowseable(kind, nullptr, false)), terrains, kAddLastChild);
    CUITreeBrowseable* grass = FindItem(terrains, "Grass");
    CUITreeBrowseable* roads = FindItem(terrains, "Roads");
    for (const char* t : {"Meadow", "Field"}) hooks.tree->AddItem(RegisterTreeItem(new CUIPanelBrowseable(t, nullptr, false)), grass, kAddLastChild);
    hooks.tree->AddItem(RegisterTreeItem(new CUIPanelBrowseable("Road", nullptr, false)), roads, kAddLastChild);
    auto* meadow = dynamic_cast<CUIPanelBrowseable*>(FindItem(grass, "Meadow"));
    auto* panel = new CUIPanelDlg(tools, meadow, kIdPanelPlace);
    // The panel starts on Meadow; the brush moves it only when the selected item has one.
    meadow->SetPanel(panel);
    hooks.tree->SelectQuietly(meadow);

    auto* view = new window_test::RecordingWindow(d.env.desktop, TRect16{0, 0, 639, 479}, 0);
    auto* brush = new CZRTerrainBrush(view, {kMeadow});
    SetCurrentTool(panel, brush);
    TPoint v = MapToViewPoint(200, 200);
    // Picks the meadow, whose item is already selected, so the tree stays as it is and only the
    // start point of the drag is set.
    brush->OnRightDown(v.x, v.y);
    v = MapToViewPoint(1024 + 10, 200);
    brush->OnRightDrag(v.x, v.y);
    EXPECT_EQ(brush->GetTerrain(), kRoad);
    auto* road = dynamic_cast<CUIPanelBrowseable*>(FindItem(roads, "Road"));
    EXPECT_EQ(hooks.tree->GetSelected(), road);
    EXPECT_EQ(road->GetPanel(), panel);
    // The old item must let go of the panel, or two items would refer to the same one.
    EXPECT_EQ(meadow->GetPanel(), nullptr);
    EXPECT_FALSE(panel->IsRetired());
    EXPECT_EQ(GetCurrentTool(), brush);
    // The type item was opened so that the Road item inside it can be seen.
    EXPECT_TRUE(roads->Flags() & TIF_EXPANDED);

    // A type brush selects the type item of what it picks.
    auto* typed = new CZRTerrainBrush(view, {kMeadow, kField});
    SetCurrentTool(panel, typed);
    v = MapToViewPoint(200, 600);
    // No press comes first, so the distance is measured from the initial (0, 0): about 632 units,
    // far more than the 65 needed.
    typed->OnRightDrag(v.x, v.y);
    EXPECT_EQ(hooks.tree->GetSelected(), grass);
    EXPECT_EQ(dynamic_cast<CUIPanelBrowseable*>(grass)->GetPanel(), panel);
    // The release asks for the item that is already selected, which must leave the selection
    // alone.
    typed->OnRightUp(v.x, v.y);
    EXPECT_EQ(hooks.tree->GetSelected(), grass);

    // The tool goes first, while the map, the table and the work area it uses still exist.
    ResetToolState();
    dynamic_cast<CUIPanelBrowseable*>(grass)->HidePanel();
    SetTerrainBrushTable(nullptr, 0);
    ReleaseEditWorkspace();
    // Cleared before the map is destroyed, so the current map does not point at a dead object.
    SetCurrentMap(nullptr);
    map.reset();
    ResetHandleTable();
    d.Clear();
    delete tools;
}
