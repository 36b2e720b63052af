/*
 * Drives the decoration brush over a 2048 by 2048 map with three small decorations and compares
 * the decor and pass grids before and after each action. The fixture sets up the decor table, an
 * undo store, a recording window and a fixed random seed, and resets them afterwards because much
 * of this state is global. Tests create a tool with Brush, which fills the shared settings first,
 * and then steer it with MoveTo, Press and Drag in map coordinates. DecorBrushViewTest adds a map
 * view and entities with a layer, so that highlights and the preview can be read from the
 * drawables.
 */
#include "editor/tools/decor_brush.h"

#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_undo.h"
#include "engine/core/random.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "game/entity/entity.h"
#include "game/map/decor_edit.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "session/basic_game.h"
#include "support/test_world.h"
#include "view/map_view.h"
#include "view/view_drawables.h"
#include "view/visible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace decor_brush_test {

using window_test::DesktopEnv;
using window_test::RecordingWindow;

// These have to match the type numbers in kDecorsIni, since the tests compare them with the low
// byte of the grid's values.
constexpr uint32_t kOak = 5, kRock = 7, kBush = 9;

// Owns the entities. FakeLoader hands out plain pointers into it, so the decor table has to be
// reset before this is cleared.
std::map<std::string, std::unique_ptr<Entity>> g_Entities;

ErrName FakeLoader(const char*, const char* name, Entity** out) {
    auto it = g_Entities.find(name);
    *out = it == g_Entities.end() ? nullptr : it->second.get();
    // A null error name means success.
    return *out ? nullptr : ERR_FILENOTFOUND;
}

// An entity whose footprint, when `half` > 0, blocks the square of +-half units round its anchor.
void MakeEntity(const char* name, int32_t half) {
    auto e = std::make_unique<Entity>();
    e->name = name;
    if (half > 0) {
        auto grid = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
        // Steps of 16 match the grid's cells: half 16 sets 3 by 3 cells, half 48 sets 7 by 7. With
        // half 0 the entity has no footprint at all and blocks nothing.
        for (int32_t dx = -half; dx <= half; dx += 16)
            for (int32_t dy = -half; dy <= half; dy += 16) grid->Set(static_cast<uint32_t>(1016 + dx), static_cast<uint32_t>(1032 - dy), 1);
        e->footprint = grid;
    }
    g_Entities[name] = std::move(e);
}

const char kDecorsIni[] =
    "[oak]\r\nEntity=oak\r\ntype=5\r\nName=Oak\r\nGroup=Trees\r\n"
    "[rock]\r\nEntity=rock\r\ntype=7\r\nName=Rock\r\nGroup=Stones\r\n"
    "[bush]\r\nEntity=bush\r\ntype=9\r\nName=Bush\r\nGroup=Trees\r\n";

// FNV-1a over the grid's bytes. The start value is a parameter so that one grid's hash can seed
// the next, as GridsHash does.
uint64_t HashGrid(const ZRGridBase& g, uint64_t h = 14695981039346656037ull) {
    const auto* p = reinterpret_cast<const uint8_t*>(g.GetData());
    for (uint32_t i = 0; i < g.GetCellBytes(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Kept to compare identities only; once made current, the tool is not deleted by the tests.
CZRToolWnd* g_MadeSelection = nullptr;
int g_SelectionMade = 0;

CZRToolWnd* FakeSelectionTool(CWindow* view) {
    ++g_SelectionMade;
    g_MadeSelection = new CZRSizedBrush(view);
    return g_MadeSelection;
}

class DecorBrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test may have left in the global tool state before anything new
        // is built on it.
        ResetToolState();
        ResetMapToolSettings();
        g_Entities.clear();
        MakeEntity("oak", 16);
        MakeEntity("rock", 48);
        MakeEntity("bush", 0);
        // The loader and the entities it looks up have to be in place before the table is loaded.
        GetWorld().Hooks().decorLoader = FakeLoader;
        world.WriteFile("assets/decors/decors.ini", kDecorsIni);
        GetDecorTable().Reset();
        ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 0), nullptr);
        map = world.MakeMap(TRect{0, 0, 2047, 2047});
        // As a loaded map has it: every rebuild of pass bits sets the border again.
        SetMapBorderPassBits(*map);
        view = new RecordingWindow(env.desktop, TRect16{100, 50, 739, 529}, 0);
        SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
        // A fixed seed makes the kinds and sub-positions the same on each run.
        GetBasicGame().NormalRandom().SetSeed(1234);
        g_MadeSelection = nullptr;
        g_SelectionMade = 0;
    }
    void TearDown() override {
        // Goes first because a brush's destructor still reads the current map and its drawables.
        ResetToolState();
        SetMapUndo(nullptr);
        MapToolMakers() = TMapToolMakers{};
        ResetMapToolSettings();
        for (CZRMapObj* o : units) {
            // Taken off the map before deletion, so the map keeps no pointer to a freed object.
            o->RemoveFromMap();
            delete o;
        }
        ResetBasicGame();
        GetDecorTable().Reset();
        GetWorld().Hooks().decorLoader = nullptr;
        g_Entities.clear();
    }

    // Makes a brush current with the given settings. The constructor does not read the settings,
    // so ReadSettings is called explicitly; the values passed may be out of range on purpose. The
    // returned pointer is good until another tool takes its place.
    CZRDecorToolWnd* Brush(std::vector<int32_t> kinds, int32_t sizePos, int32_t density = 25) {
        MapToolSettings().decorSizePos = sizePos;
        MapToolSettings().decorDensity = density;
        auto* brush = new CZRDecorToolWnd(view, kinds);
        SetCurrentTool(nullptr, brush);
        brush->ReadSettings(nullptr);
        return brush;
    }
    // The view point over a map point (flat ground).
    static TPoint ViewOf(int32_t x, int32_t y) { return MapToViewPoint(x, y); }
    void MoveTo(CZRDecorToolWnd* b, int32_t x, int32_t y) {
        // The brush takes view points, so the map point is projected first and the brush converts
        // it back.
        const TPoint v = ViewOf(x, y);
        b->OnMove(v.x, v.y);
    }
    void Press(CZRDecorToolWnd* b, int32_t x, int32_t y) {
        const TPoint v = ViewOf(x, y);
        b->OnLeftDown(v.x, v.y);
    }
    void Drag(CZRDecorToolWnd* b, int32_t x, int32_t y) {
        const TPoint v = ViewOf(x, y);
        b->OnLeftDrag(v.x, v.y);
    }
    CZRMapObj* Unit(int32_t x, int32_t y) {
        auto* o = new CZRMapObj(nullptr, 1);
        // The unit flag is what PutDecor searches by; without it the object would not hold back
        // any decoration.
        o->dwFlags = kObjFlagUnit | 1;
        o->SetPos(TPoint{x, y}, false, false);
        units.push_back(o);
        return o;
    }
    // The decor grid's hash seeds the pass grid's, so a change in either grid changes the result.
    uint64_t GridsHash() { return HashGrid(map->GetPassGrid(), HashGrid(map->GetDecorGrid(), 14695981039346656037ull)); }
    uint32_t Decor(int32_t x, int32_t y) { return GetDecorAt(*map, x, y); }
    int CountDecors() {
        int n = 0;
        // Reads one point in each of the 32 by 32 cells, which is enough because a whole cell
        // gives the same answer.
        for (int32_t y = 0; y < 2048; y += 64)
            for (int32_t x = 0; x < 2048; x += 64) n += Decor(x, y) != 0;
        return n;
    }

    zrtest::CTestWorld world;
    DesktopEnv env;
    CZRMap* map = nullptr;
    RecordingWindow* view = nullptr;
    std::vector<CZRMapObj*> units;
};

}  // namespace decor_brush_test

using namespace decor_brush_test;

// The grids cover the bounds rounded up to whole rows: a point past the bounds but inside the
// grid names no cell either.
TEST(DecorEdit, PointsOffTheMapNameNoCellAndChangeNothing) {
    // This test runs without the fixture, so it resets the shared world state itself.
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    auto map = std::make_unique<CZRMap>(TRect{0, 0, 1000, 900});
    SetCurrentMap(map.get());
    // The bounds include their last point: (1000, 900) is on the map, in the cell with the corner
    // (960, 896).
    ASSERT_TRUE(PutDecorAt(*map, 1000, 900, 0x0305));
    EXPECT_EQ(GetDecorAt(*map, 961, 897), 0x0305u);  // the whole cell answers
    const uint64_t decor = HashGrid(map->GetDecorGrid()), pass = HashGrid(map->GetPassGrid());
    // (1020, 10) is past the bounds at 1000 but inside the last cell, which reaches to 1023. The
    // two extreme values check that the range test does not overflow.
    const std::vector<TPoint> off{{-1, 0}, {0, -1}, {1001, 5}, {5, 901}, {1020, 10}, {INT_MAX, 0}, {0, INT_MIN}};
    for (const TPoint& p : off) {
        EXPECT_FALSE(IsDecorCellOnMap(*map, p.x, p.y)) << p.x << "," << p.y;
        EXPECT_FALSE(PutDecorAt(*map, p.x, p.y, 0x0105)) << p.x << "," << p.y;
        EXPECT_EQ(GetDecorAt(*map, p.x, p.y), 0u) << p.x << "," << p.y;
        EXPECT_EQ(RemoveDecorAt(*map, p.x, p.y), 0u) << p.x << "," << p.y;
        EXPECT_FALSE(IsPassBlockedAt(*map, p.x, p.y)) << p.x << "," << p.y;
    }
    EXPECT_FALSE(PutDecorAt(*map, 64, 64, 0));  // 0 is no decoration
    EXPECT_FALSE(PutDecorAt(*map, 64, 64, 0x10105));  // nor is a value past 16 bits
    // The refused calls must leave both grids exactly as they were, byte for byte.
    EXPECT_EQ(HashGrid(map->GetDecorGrid()), decor);
    EXPECT_EQ(HashGrid(map->GetPassGrid()), pass);
    // Another point of the same cell removes the decoration and gets its full value back; the
    // second removal below finds nothing and answers 0.
    EXPECT_EQ(RemoveDecorAt(*map, 999, 899), 0x0305u);
    EXPECT_EQ(GetDecorAt(*map, 1000, 900), 0u);
    EXPECT_EQ(RemoveDecorAt(*map, 1000, 900), 0u);
    // The current map is cleared before the map is freed, so the global never points at a dead
    // one.
    SetCurrentMap(nullptr);
    map.reset();
    ResetHandleTable();
}

TEST_F(DecorBrushTest, TheMakerIsRegisteredAndAnEmptyKindListMakesTheEraser) {
    InstallMapToolHooks();
    ASSERT_NE(MapToolMakers().decoration, nullptr);
    CZRToolWnd* eraser = MapToolMakers().decoration(view, {});
    EXPECT_STREQ(eraser->GetClassName(), "CZRDecorToolWnd");
    EXPECT_TRUE(ZrCast<CZRDecorToolWnd>(eraser)->IsEraser());
    // This one was never made current, so the test has to delete it.
    delete eraser;
    // Kinds a decor value cannot hold are dropped; a list of only such kinds places nothing and is
    // no eraser either.
    CZRDecorToolWnd* brush = Brush({0, 300, -1, static_cast<int32_t>(kOak)}, 0);
    EXPECT_FALSE(brush->IsEraser());
    EXPECT_EQ(brush->GetKinds(), std::vector<int32_t>{static_cast<int32_t>(kOak)});
    // With one kind left after filtering, the constructor's random pick can only be the oak.
    EXPECT_EQ(brush->GetCurrentKind(), static_cast<int32_t>(kOak));
    CZRDecorToolWnd* useless = Brush({0, 256}, 1, 100);
    EXPECT_FALSE(useless->IsEraser());
    // Size 1 at density 100 would fill five cells if the brush had a usable kind, so a count of 0
    // means something.
    Press(useless, 1024, 1024);
    EXPECT_EQ(CountDecors(), 0);
    RemoveMapToolHooks();
}

TEST_F(DecorBrushTest, SettingsAreHeldToTheirRangesAndWrittenBack) {
    // The first two fields are the settings as given; the others are the stored size, the
    // effective size, the density and the position written back. In the row {5, 40}, position 5 is
    // clamped to size 4, counts as 5 and is kept as 5.
    struct Case {
        int32_t sizePos, density;
        int32_t size, getSize, density2, keptPos;
    } cases[] = {
        {0, 25, 0, 0, 25, 0},  {2, 150, 2, 2, 100, 2}, {4, -5, 4, 5, 0, 5},
        {5, 40, 4, 5, 40, 5},  {9, 101, 4, 5, 100, 5}, {-3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CZRDecorToolWnd* b = Brush({static_cast<int32_t>(kOak)}, c.sizePos, c.density);
        EXPECT_EQ(b->GetBrushSize(), c.size) << c.sizePos;
        EXPECT_EQ(b->GetSize(), c.getSize) << c.sizePos;
        EXPECT_EQ(b->GetDensity(), c.density2) << c.density;
        EXPECT_EQ(MapToolSettings().decorSizePos, c.keptPos) << c.sizePos;
        EXPECT_EQ(MapToolSettings().decorDensity, c.density2) << c.density;
    }
    // The eraser has no density of its own and leaves the kept one alone.
    CZRDecorToolWnd* eraser = Brush({}, 3, 77);
    EXPECT_EQ(eraser->GetBrushSize(), 3);
    // 77 would be a valid density, so seeing it unchanged shows that the eraser did not write one
    // of its own.
    EXPECT_EQ(MapToolSettings().decorDensity, 77);
    eraser->UpdateStatus();
    EXPECT_NE(EditorStatusText().find("Delete decorations"), std::string::npos) << EditorStatusText();
}

TEST_F(DecorBrushTest, SubPositionsRoundToTheNearestFourthAndStepIntoTheNextCell) {
    // The edge row traced: 2047 is 63 units into cell 1984, and 63 / 4 plus one gives 16. There is
    // no cell at 2048, so x stays at 15; y is 36 units in and gives 9.
    struct Case {
        TPoint point;
        TPoint cell;
        int32_t sub;
    } cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{129, 64}, {128, 64}, 0},          // 1 / 4 rounds down
        {{133, 70}, {128, 64}, 1 + 16 * 2},  // 5 -> 1, 6 -> 1.5 -> 2
        {{128 + 61, 64 + 60}, {128, 64}, 15 + 16 * 15},
        {{128 + 62, 64}, {192, 64}, 0},     // 15.5 rounds to 16: the next cell's first
        {{128, 64 + 63}, {128, 128}, 0},
        {{2047, 100}, {1984, 64}, 15 + 16 * 9},  // no cell to the right: stays at the edge
        {{100, 2047}, {64, 1984}, 9 + 16 * 15},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a cell that was not written would show up.
        TPoint cell{-1, -1};
        EXPECT_EQ(CZRDecorToolWnd::SubPositionAt(*map, c.point, &cell), c.sub) << c.point.x << "," << c.point.y;
        EXPECT_EQ(cell, c.cell) << c.point.x << "," << c.point.y;
    }
}

TEST_F(DecorBrushTest, TheBrushAreaIsRoundAndStaysOnTheMap) {
    std::vector<TPoint> cells;
    CZRDecorToolWnd::BrushArea(*map, 1024, 1024, 0, &cells);
    EXPECT_EQ(cells, (std::vector<TPoint>{TPoint{1024, 1024}}));
    CZRDecorToolWnd::BrushArea(*map, 1024, 1024, 1, &cells);
    // The order counts as well as the set: scattering draws its random numbers in this order.
    EXPECT_EQ(cells, (std::vector<TPoint>{{1024, 960}, {960, 1024}, {1024, 1024}, {1088, 1024}, {1024, 1088}}));
    CZRDecorToolWnd::BrushArea(*map, 1024, 1024, 5, &cells);
    EXPECT_EQ(cells.size(), 81u);  // every (i, j) with i^2 + j^2 <= 25
    // A corner of the map keeps only its quarter, and nothing reaches off the grids.
    CZRDecorToolWnd::BrushArea(*map, 0, 0, 5, &cells);
    // The corner keeps the centre, five cells along each of the two axes and 15 between them, 1 +
    // 10 + 15.
    EXPECT_EQ(cells.size(), 26u);
    for (const TPoint& c : cells) EXPECT_TRUE(c.x >= 0 && c.y >= 0) << c.x << "," << c.y;
    CZRDecorToolWnd::BrushArea(*map, 1984, 1984, 5, &cells);
    for (const TPoint& c : cells) EXPECT_TRUE(c.x <= 1984 && c.y <= 1984) << c.x << "," << c.y;
}

TEST_F(DecorBrushTest, DensityZeroPlacesExactlyTheCellsWhoseDrawIsZero) {
    // The draws of one scattering step: per cell a number 0..100, and for a cell that gets a
    // decoration its kind and sub-position. A seed that gives the area some zeros:
    const std::vector<int32_t> kinds{static_cast<int32_t>(kOak), static_cast<int32_t>(kBush)};
    std::vector<TPoint> cells;
    CZRDecorToolWnd::BrushArea(*map, 1024, 1024, 5, &cells);
    // Repeats PutDecor's draws on a separate generator. The order has to be the same: one number
    // for the cell and, only when that passes, the kind and then the sub-position.
    auto expected = [&](uint32_t state) {
        CLcgRandom r(state);
        std::vector<uint32_t> values;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (r.Random(0, 100) > 0) {
                values.push_back(0);
                continue;
            }
            const auto kind = static_cast<uint32_t>(kinds[static_cast<size_t>(r.Random(0, 1))]);
            values.push_back(kind | static_cast<uint32_t>(r.Random(0, 255)) << 8);
        }
        return values;
    };
    CZRDecorToolWnd* brush = nullptr;
    std::vector<uint32_t> want;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        GetBasicGame().NormalRandom().SetSeed(seed);
        brush = Brush(kinds, 4, 0);
        // Read after the brush is made, because its constructor draws a number for the current
        // kind and so moves the seed on.
        want = expected(GetBasicGame().NormalRandom().GetSeed());
        // Accepts the first seed that fills at least two of the 81 cells; with fewer, the
        // comparison below would prove little.
        if (std::count(want.begin(), want.end(), 0u) <= static_cast<long>(cells.size()) - 2) break;
    }
    // Fails here when none of the tried seeds was good enough, instead of going on with a weak
    // one.
    ASSERT_LE(std::count(want.begin(), want.end(), 0u), static_cast<long>(cells.size()) - 2);
    // Taken right before the press, so that a draw from the synchronised generator during the edit
    // would show.
    const uint32_t syncSeed = GetWorld().State().syncRandom.GetSeed();

    Press(brush, 1024, 1024);
    ASSERT_EQ(brush->GetCell(), (TPoint{1024, 1024}));
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(Decor(cells[i].x, cells[i].y), want[i]) << cells[i].x << "," << cells[i].y;
    EXPECT_EQ(CountDecors(), static_cast<int>(cells.size() - std::count(want.begin(), want.end(), 0u)));
    // The editor's draws never touch the synchronised generator.
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), syncSeed);
    EXPECT_TRUE(IsEditorModified());
}

TEST_F(DecorBrushTest, ScatteringLeavesOccupiedCellsAndNeverBlocksAUnit) {
    // A rock already stands in the middle; a unit stands two cells off it.
    ASSERT_TRUE(PutDecorAt(*map, 1024, 1024, kOak | 0x1100));
    CZRMapObj* unit = Unit(1024 + 150, 1024 + 20);
    // The unit has to start on free ground, or the check after the press would fail for another
    // reason.
    ASSERT_FALSE(IsPassBlockedAt(*map, unit->x, unit->y));
    // At density 100 each draw passes, so an empty cell can only come from the unit check.
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kRock)}, 4, 100);
    Press(brush, 1024, 1024);
    EXPECT_EQ(Decor(1024, 1024), kOak | 0x1100u);
    EXPECT_FALSE(IsPassBlockedAt(*map, unit->x, unit->y));
    // At density 100 every other cell got a rock but those whose footprint would cover the unit.
    std::vector<TPoint> cells;
    CZRDecorToolWnd::BrushArea(*map, 1024, 1024, 5, &cells);
    int rocks = 0, spared = 0;
    for (const TPoint& c : cells) {
        if (c == TPoint{1024, 1024}) continue;
        const uint32_t v = Decor(c.x, c.y);
        if (v) {
            EXPECT_EQ(v & 0xFF, kRock);
            ++rocks;
        } else {
            // Only a cell next to the unit is left empty.
            EXPECT_LE(std::abs(c.x + 32 - unit->x), 160) << c.x << "," << c.y;
            EXPECT_LE(std::abs(c.y + 32 - unit->y), 160) << c.x << "," << c.y;
            ++spared;
        }
    }
    // Without a spared cell the unit would never have been in the way and the test would be empty.
    EXPECT_GT(spared, 0);
    // The middle cell is left out of the count because it was filled beforehand.
    EXPECT_EQ(rocks + spared, static_cast<int>(cells.size()) - 1);
    // Every rock left in place marks its footprint.
    for (const TPoint& c : cells)
        if (const uint32_t v = Decor(c.x, c.y); (v & 0xFF) == kRock) {
            // The sub-position shifts the decoration inside its cell, so the blocked point is the
            // corner plus this offset.
            const TPoint off = GetDecorOffset(v);
            EXPECT_TRUE(IsPassBlockedAt(*map, c.x + off.x, c.y + off.y)) << c.x << "," << c.y;
        }
}

TEST_F(DecorBrushTest, TheEraserClearsTheRoundAreaAndItsFootprintsOnly) {
    // A block of 9 by 9 rocks. Each blocks 48 units to either side but stands only 64 from the
    // next, so neighbouring footprints overlap.
    for (int32_t y = 768; y <= 1280; y += 64)
        for (int32_t x = 768; x <= 1280; x += 64) ASSERT_TRUE(PutDecorAt(*map, x, y, kRock));
    CZRDecorToolWnd* eraser = Brush({}, 1);
    Press(eraser, 1024, 1024);
    for (int32_t y = 768; y <= 1280; y += 64)
        for (int32_t x = 768; x <= 1280; x += 64) {
            // Radius 1 is a plus of five cells; the four diagonal neighbours must survive.
            const bool inArea = (x == 1024 && std::abs(y - 1024) <= 64) || (y == 1024 && std::abs(x - 1024) <= 64);
            EXPECT_EQ(Decor(x, y), inArea ? 0u : kRock) << x << "," << y;
        }
    // The rebuilt pass bits keep the footprints of the rocks around the hole.
    EXPECT_TRUE(IsPassBlockedAt(*map, 960, 960));
    EXPECT_TRUE(IsPassBlockedAt(*map, 1088, 1088));
}

TEST_F(DecorBrushTest, SinglePlacementPutsTheCurrentKindAtTheSubPositionAndSkipsSameCellDrags) {
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kOak), static_cast<int32_t>(kBush)}, 0);
    ASSERT_TRUE(brush->IsSinglePlacement());
    MoveTo(brush, 1024 + 21, 1024 + 40);
    const TPoint cell = brush->GetCell();
    ASSERT_EQ(cell, (TPoint{1024, 1024}));
    const int32_t sub = brush->GetSubPosition();
    // Read before the press, because placing draws a new current kind right away.
    const uint32_t kind = static_cast<uint32_t>(brush->GetCurrentKind());
    Press(brush, 1024 + 21, 1024 + 40);
    EXPECT_EQ(Decor(1024, 1024), kind | static_cast<uint32_t>(sub) << 8);
    const size_t snapshots = GetMapUndo()->GetUndoCount();
    // Another sub-position in the same cell: nothing more.
    const uint64_t before = GridsHash();
    // 50 and 10 units into the same cell: the sub-position would differ, but a drag only reacts to
    // a new cell.
    Drag(brush, 1024 + 50, 1024 + 10);
    EXPECT_EQ(GridsHash(), before);
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), snapshots);
    EXPECT_EQ(brush->GetSubPosition(), sub);
    // The next cell gets the next decoration, in the same stroke.
    Drag(brush, 1024 + 64 + 8, 1024 + 8);
    EXPECT_NE(Decor(1088, 1024), 0u);
    // The drag adds its own snapshot, yet a single undo below takes back both placements because
    // they belong to one stroke.
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), snapshots + 1);
    EXPECT_TRUE(GetMapUndo()->Undo(true));
    EXPECT_EQ(CountDecors(), 0);
}

TEST_F(DecorBrushTest, TheRightButtonStepsThroughTheKinds) {
    const std::vector<int32_t> kinds{static_cast<int32_t>(kOak), static_cast<int32_t>(kRock), static_cast<int32_t>(kBush)};
    CZRDecorToolWnd* brush = Brush(kinds, 0);
    const auto first = std::find(kinds.begin(), kinds.end(), brush->GetCurrentKind());
    ASSERT_NE(first, kinds.end());
    size_t i = static_cast<size_t>(first - kinds.begin());
    // Four steps over three kinds include the wrap from the last to the first, wherever the random
    // start was.
    for (int step = 0; step < 4; ++step) {
        i = (i + 1) % kinds.size();
        brush->OnRightDown(0, 0);
        EXPECT_EQ(brush->GetCurrentKind(), kinds[i]) << step;
    }
    // Stepping through the kinds must not place anything.
    EXPECT_EQ(CountDecors(), 0);
}

TEST_F(DecorBrushTest, DeleteRemovesTheDecorationUnderThePointerAndNothingWithoutOne) {
    ASSERT_TRUE(PutDecorAt(*map, 1024, 1024, kRock | 0x2200));
    ASSERT_TRUE(PutDecorAt(*map, 1088, 1024, kRock));
    ASSERT_TRUE(IsPassBlockedAt(*map, 1000, 1000));
    const uint64_t start = GridsHash();
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kOak)}, 0);
    // Over an empty cell the key does nothing, and pushes nothing.
    MoveTo(brush, 1024 + 20, 1024 + 200);
    EXPECT_EQ(brush->GetTarget(), 0u);
    brush->OnKey(EV_KEYUP, CZRDecorToolWnd::kDeleteKey, 0);
    EXPECT_EQ(GridsHash(), start);
    // A snapshot that changes nothing would cost the user an undo step without effect.
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), 0u);

    MoveTo(brush, 1024 + 20, 1024 + 20);
    EXPECT_EQ(brush->GetTarget(), kRock | 0x2200u);
    brush->OnKey(EV_KEYDOWN, CZRDecorToolWnd::kDeleteKey, 0);  // the press alone does nothing
    EXPECT_EQ(Decor(1024, 1024), kRock | 0x2200u);
    brush->OnKey(EV_KEYUP, CZRDecorToolWnd::kDeleteKey, 0);
    EXPECT_EQ(Decor(1024, 1024), 0u);
    EXPECT_EQ(Decor(1088, 1024), kRock);
    EXPECT_EQ(brush->GetTarget(), 0u);
    // Its footprint's cells west of the neighbour's are free again; the neighbour's stay blocked.
    EXPECT_FALSE(IsPassBlockedAt(*map, 1000, 1000));
    EXPECT_TRUE(IsPassBlockedAt(*map, 1088, 1024));
    const uint64_t after = GridsHash();
    EXPECT_NE(after, start);
    ASSERT_TRUE(GetMapUndo()->Undo(true));
    // The hash takes in the pass grid too, so undo has to bring back the footprint as well as the
    // decoration.
    EXPECT_EQ(GridsHash(), start);
    ASSERT_TRUE(GetMapUndo()->Redo(true));
    EXPECT_EQ(GridsHash(), after);
    // A scattering brush has no target: the key leaves the map alone.
    CZRDecorToolWnd* scatter = Brush({static_cast<int32_t>(kOak)}, 2);
    MoveTo(scatter, 1088, 1024);
    scatter->OnKey(EV_KEYUP, CZRDecorToolWnd::kDeleteKey, 0);
    EXPECT_EQ(Decor(1088, 1024), kRock);
}

TEST_F(DecorBrushTest, ARightClickWithTheEraserReturnsToTheSelectionTool) {
    MapToolMakers().selection = FakeSelectionTool;
    CZRDecorToolWnd* eraser = Brush({}, 2);
    // Makes sure the click starts from the eraser, so the tool change below is really its doing.
    ASSERT_EQ(GetCurrentTool(), eraser);
    // Through the mouse, so that the eraser is replaced inside its own handler.
    eraser->OnMouse(EV_RBUTTONDOWN, TPoint16{300, 200});
    EXPECT_EQ(g_SelectionMade, 1);
    EXPECT_EQ(GetCurrentTool(), g_MadeSelection);
    // A placing brush keeps itself on a right click.
    MapToolMakers().selection = FakeSelectionTool;
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kOak)}, 2);
    brush->OnMouse(EV_RBUTTONDOWN, TPoint16{300, 200});
    EXPECT_EQ(GetCurrentTool(), brush);
    // The count from the first click is unchanged, so the placing brush did not ask for a
    // selection tool.
    EXPECT_EQ(g_SelectionMade, 1);
    // Without a selection tool to go to, the eraser stays.
    MapToolMakers().selection = nullptr;
    CZRDecorToolWnd* lone = Brush({}, 0);
    lone->OnMouse(EV_RBUTTONDOWN, TPoint16{310, 210});
    EXPECT_EQ(GetCurrentTool(), lone);
}

TEST_F(DecorBrushTest, OneUndoPerStrokeOfEachModeRestoresTheGrids) {
    // Each brush's stroke presses and drags over three cells.
    struct Case {
        const char* name;
        std::vector<int32_t> kinds;
        int32_t sizePos;
        TPoint at;
    } cases[] = {
        {"single", {static_cast<int32_t>(kOak), static_cast<int32_t>(kRock)}, 0, {300, 300}},
        {"scatter", {static_cast<int32_t>(kRock), static_cast<int32_t>(kBush)}, 2, {1500, 400}},
        {"single over rocks", {static_cast<int32_t>(kBush)}, 0, {900, 1000}},
        {"eraser", {}, 1, {900, 1000}},
    };
    // Something for the eraser to take.
    CZRDecorToolWnd* seed = Brush({static_cast<int32_t>(kRock)}, 4, 100);
    // This fill is a stroke of its own, so undoing a case's stroke must stop before it and keep
    // the rocks.
    Press(seed, 1024, 1024);
    ASSERT_GT(CountDecors(), 10);
    for (const Case& c : cases) {
        CZRDecorToolWnd* brush = Brush(c.kinds, c.sizePos, 60);
        // Taken anew for each case, as the earlier ones are redone and leave their edits on the
        // map.
        const uint64_t before = GridsHash();
        Press(brush, c.at.x, c.at.y);
        // Steps of 70 units are longer than a cell, so both drags enter a new cell and are not
        // skipped.
        Drag(brush, c.at.x + 70, c.at.y);
        Drag(brush, c.at.x + 140, c.at.y + 10);
        const uint64_t after = GridsHash();
        // Guards against a stroke that changed nothing, for which undo and redo would pass
        // trivially.
        EXPECT_NE(after, before) << c.name;
        CZRMapUndo* undo = GetMapUndo();
        ASSERT_TRUE(undo->Undo(true)) << c.name;
        EXPECT_EQ(GridsHash(), before) << c.name;
        ASSERT_TRUE(undo->Redo(true)) << c.name;
        EXPECT_EQ(GridsHash(), after) << c.name;
    }
}

TEST_F(DecorBrushTest, WithoutAMapTheBrushDoesNothing) {
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kOak)}, 3, 100);
    // Removed after the brush was made, so the handlers meet a missing map with a brush that is
    // otherwise ready to place.
    SetCurrentMap(nullptr);
    Press(brush, 500, 500);
    Drag(brush, 700, 500);
    brush->OnKey(EV_KEYUP, CZRDecorToolWnd::kDeleteKey, 0);
    // Put back before the checks and the teardown, which expect the fixture's map.
    SetCurrentMap(map);
    EXPECT_EQ(CountDecors(), 0);
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), 0u);
}

// The drawables the brush marks on the map view: the grid decorations of its area (operation 7,
// value 2), and in single placement its preview (value 1), which the view may delete on its own.
class DecorBrushViewTest : public DecorBrushTest {
protected:
    void SetUp() override {
        // Runs first because it creates the entities that are changed below.
        DecorBrushTest::SetUp();
        for (const char* name : {"oak", "rock", "bush"}) {
            Entity* e = g_Entities[name].get();
            // UpdatePreview makes no preview for an entity without layers, so the bare entities of
            // the base fixture would show none.
            e->layerCount = 1;
            e->layers[0].exists = true;
        }
        mapView = std::make_unique<CZRView>(TRect{0, 0, 1999, 1499});
    }
    void TearDown() override {
        // The tool goes before the view because a brush's destructor takes its marks off the
        // view's drawables.
        ResetToolState();
        mapView.reset();
        DecorBrushTest::TearDown();
    }
    // A decoration in the grid with a drawable where the view's rebuild would put it.
    CZRVisibleDecorObj* Shown(int32_t x, int32_t y, uint32_t value) {
        EXPECT_TRUE(PutDecorAt(*map, x, y, value));
        // The brush recognises a drawable by entity and view point, so the point has to come from
        // the same function the brush uses.
        TPoint at = DecorViewPoint(value, TPoint{x, y});
        auto* d = new CZRVisibleDecorObj(GetDecorTable().GetEntity(value & 0xFF), at, 0, 0, 0, nullptr);
        d->ShowState(0, 0, &at);
        return d;
    }
    // Finds the highlight among the packed operations, whatever its position, and answers 0 for an
    // unmarked drawable.
    static int32_t Mark(const CZRVisibleEntity* v) {
        for (int32_t i = 0; i < v->shading.opCount; ++i)
            if (((v->shading.opKinds >> (8 * i)) & 0xFF) == CZRDecorToolWnd::kHighlightOp) return v->shading.values[i];
        return 0;
    }
    std::unique_ptr<CZRView> mapView;
};

TEST_F(DecorBrushViewTest, TheAreaIsMarkedWhileTheBrushIsOverIt) {
    CZRVisibleDecorObj* inside = Shown(1024, 1024, kRock | 0x0300);
    CZRVisibleDecorObj* edge = Shown(1088, 1024, kOak);
    // Two cells away on both axes, so well outside an area of radius 1 round (1024, 1024).
    CZRVisibleDecorObj* outside = Shown(1152, 1152, kOak);
    inside->shading.AddOp(3, 9);  // an operation of its own stays
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kBush)}, 1);
    MoveTo(brush, 1024, 1024);
    EXPECT_EQ(Mark(inside), 2);
    EXPECT_EQ(Mark(edge), 2);
    EXPECT_EQ(Mark(outside), 0);
    EXPECT_EQ(brush->GetPreview(), nullptr);  // scattering shows no preview
    MoveTo(brush, 1600, 1200);
    EXPECT_EQ(Mark(inside), 0);
    EXPECT_EQ(Mark(edge), 0);
    // Only the foreign operation is left: the highlight was removed from the list, not set to 0 in
    // it.
    EXPECT_EQ(inside->shading.opCount, 1);
    EXPECT_EQ(inside->shading.values[0], 9);
    // 1150 rounds to the nearest corner, 1152, so the area is now centred on the decoration that
    // was outside.
    MoveTo(brush, 1150, 1150);
    EXPECT_EQ(Mark(outside), 2);
    // Going, the brush takes its marks along.
    SetCurrentTool(nullptr, nullptr);
    EXPECT_EQ(Mark(outside), 0);
}

TEST_F(DecorBrushViewTest, SinglePlacementShowsAPreviewAndMarksTheTarget) {
    CZRVisibleDecorObj* target = Shown(1024, 1024, kRock);
    CZRDecorToolWnd* brush = Brush({static_cast<int32_t>(kOak)}, 0);
    MoveTo(brush, 1024 + 30, 1024 + 30);
    CZRVisibleDecorObj* preview = brush->GetPreview();
    ASSERT_NE(preview, nullptr);
    // The brush has a single kind, so the entity to expect is certain.
    EXPECT_EQ(preview->GetEntity(), GetDecorTable().GetEntity(kOak));
    const uint32_t next = kOak | static_cast<uint32_t>(brush->GetSubPosition()) << 8;
    EXPECT_EQ(preview->GetVisPos(), DecorViewPoint(next, brush->GetCell()));
    EXPECT_EQ(Mark(preview), 1);
    EXPECT_EQ(Mark(target), 2);
    EXPECT_EQ(brush->GetTarget(), kRock);
    // The view may drop the preview on its own (a scroll, a season): the brush makes a new one.
    mapView->DeleteEntityVisibles();
    EXPECT_EQ(brush->GetPreview(), nullptr);
    // 100 units down is the next cell, which is empty: a new preview appears and there is no
    // target.
    MoveTo(brush, 1024 + 40, 1024 + 100);
    ASSERT_NE(brush->GetPreview(), nullptr);
    EXPECT_EQ(brush->GetTarget(), 0u);
    // A larger size scatters: the preview goes.
    MapToolSettings().decorSizePos = 2;
    MoveTo(brush, 1024 + 40, 1024 + 160);
    EXPECT_EQ(brush->GetPreview(), nullptr);
}
