/*
 * Checks that a map's six grids come through saving, loading and a whole Map.Load with the same
 * cell bytes, and that bad input is answered with an error. Both fixtures first save a map filled
 * with position-dependent values into a test folder; each test then reads those files back or
 * alters some of them. Grids are compared as plain byte strings in file order, so the tests pick a
 * grid by its index there. The first fixture drives CZRMapFiles directly on a base name, the
 * second goes through MapLoad and the "CurrentMap/" mount. The last test stands alone and checks
 * path strings without any map.
 */
#include "game/map/map_files.h"

#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "game/map/exploration.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/map_world_test.h"
#include "game/map/terrain.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace map_files_test_detail {

using maptest::CMapWorld;

// Every cell gets a value from its position and a salt, so that grids differ from each other.
void FillGrid(ZRGridBase& g, uint32_t salt) {
    const uint32_t step = g.GetCellSize();
    // Shifting a 32-bit one by 32 is undefined, so full-width cells get their mask written out. A
    // 4-bit grid gets 15 and the one-bit pass grid gets 1.
    const uint32_t mask = g.GetBits() == 32 ? 0xFFFFFFFFu : (1u << g.GetBits()) - 1;
    // Positions are in map units, so the walk goes by whole cells. With 64-unit cells of 4 bits
    // and salt 1, the cell at (128, 64) gets 2 * 7 + 1 * 13 + 1 = 28, masked to 12.
    for (uint32_t y = 0; y < g.GetHeight(); y += step)
        for (uint32_t x = 0; x < g.GetWidth(); x += step) g.SetCell(x, y, ((x / step) * 7 + (y / step) * 13 + salt) & mask);
}

// Copies the packed cells without the file header. The length is passed along, so zero bytes
// inside the cells do not end the string early.
std::string CellBytes(const ZRGridBase& g) {
    return std::string(reinterpret_cast<const char*>(g.GetData()), g.GetCellBytes());
}

// The salts differ because some grids share one layout: terrain and transitions are both 64/4,
// heights and light both 32/8. With equal salts, a load that swapped two such files would go
// unnoticed.
void FillMap(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    FillGrid(t->GetTerrainGrid(), 1);
    FillGrid(t->GetHeightGrid(), 2);
    FillGrid(t->GetLightGrid(), 3);
    FillGrid(t->GetTransitionGrid(), 4);
    FillGrid(map.GetDecorGrid(), 5);
    FillGrid(map.GetPassGrid(), 6);
}

// The six grids of a map, in file order.
std::vector<std::string> MapGrids(CZRMap& map) {
    // Tests index the result directly: 0 terrain types, 1 heights, 2 light, 3 transitions, 4
    // decors, 5 passability. A change of order here breaks them.
    CZRTerrain* t = map.GetTerrain();
    return {CellBytes(t->GetTerrainGrid()), CellBytes(t->GetHeightGrid()), CellBytes(t->GetLightGrid()),
            CellBytes(t->GetTransitionGrid()), CellBytes(map.GetDecorGrid()), CellBytes(map.GetPassGrid())};
}

// Appended to a base name to get the file names, in the same order as MapGrids.
const char* const kGridSuffixes[] = {".terrain.grid", ".height.grid", ".light.grid",
                                     ".trans.grid",   ".decor.grid",  ".pass.grid"};

class MapFilesTest : public ::testing::Test {
protected:
    // A map of 1024 x 1024 with every grid filled, saved as "saved/terrain.*".
    void SetUp() override {
        // This is also the current map, which the export and broken-grid tests fetch through
        // GetCurrentMap.
        CZRMap* map = w.NewWorldMap(1024, 1024);
        FillMap(*map);
        saved = MapGrids(*map);
        CZRMapFiles files(*map);
        ASSERT_TRUE(w.folder.MakeFolder("saved"));
        ASSERT_EQ(files.Save("saved/terrain"), nullptr);
    }
    // Reads the raw bytes from the folder, so file contents are checked without going through the
    // grid reader.
    std::string File(const char* suffix) const { return w.folder.ReadFile(std::string("saved/terrain") + suffix); }

    CMapWorld w;
    std::vector<std::string> saved;
};

TEST_F(MapFilesTest, SavedGridsLoadBackAndSaveByteForByte) {
    // A map of its own, never filled here, so equal grids can only have come from the files.
    CZRMap fresh(1024, 1024);
    CZRMapFiles files(fresh);
    ASSERT_EQ(files.Load("saved/terrain"), nullptr);
    EXPECT_FALSE(files.IsLightComputed());
    EXPECT_EQ(MapGrids(fresh), saved);
    // The second save goes to another folder, which leaves the first set in place to compare with.
    ASSERT_TRUE(w.folder.MakeFolder("again"));
    ASSERT_EQ(files.Save("again/terrain"), nullptr);
    for (const char* s : kGridSuffixes)
        EXPECT_EQ(w.folder.ReadFile(std::string("again/terrain") + s), File(s)) << s;
    // Each file is a 20-byte header and the cells: the pass grid of 1024 x 1024 has 64 x 64 bits.
    EXPECT_EQ(File(".pass.grid").size(), 20u + 64 * 64 / 8);
    // The file opens with these four characters; the bad magic case below spoils the first of
    // them.
    EXPECT_EQ(File(".pass.grid").substr(0, 4), "DIRG");
}

TEST_F(MapFilesTest, MissingLightIsComputedFromTheHeights) {
    ASSERT_TRUE(w.folder.WriteFile("nolight/terrain.height.grid", File(".height.grid")));
    for (const char* s : {".terrain.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
        ASSERT_TRUE(w.folder.WriteFile(std::string("nolight/terrain") + s, File(s)));
    CZRMap fresh(1024, 1024);
    CZRMapFiles files(fresh);
    // The other five load; the answer is the light file's open error.
    ErrName err = files.Load("nolight/terrain");
    // A non-null answer does not mean that nothing loaded: for the light file alone it comes
    // together with a fully loaded map.
    EXPECT_NE(err, nullptr);
    EXPECT_TRUE(files.IsLightComputed());
    std::vector<std::string> grids = MapGrids(fresh);
    EXPECT_EQ(grids[0], saved[0]);
    EXPECT_EQ(grids[1], saved[1]);
    EXPECT_EQ(grids[3], saved[3]);
    EXPECT_EQ(grids[5], saved[5]);
    // The expected light is worked out from the heights the map has just loaded, over the whole
    // map; the corner coordinates are inclusive, hence 1023.
    ZRGridHeight expected(1024, 1024);
    ComputeLightGrid(fresh.GetTerrain()->GetHeightGrid(), expected, 0, 0, 1023, 1023);
    EXPECT_EQ(grids[2], CellBytes(expected));
}

TEST_F(MapFilesTest, BrokenGridLeavesTheMapAsItWas) {
    const std::string height = File(".height.grid");
    std::string badMagic = height;
    badMagic[0] = 'X';
    std::string otherBits = File(".pass.grid");
    otherBits[8] = 2;  // bits per cell: a pass grid has 1
    // A well-formed decor file, but for a 512 x 512 map: only the check against the map's size can
    // refuse it.
    ZRGridDecor small(512, 512);
    CGrowableMemFile smallFile;
    ASSERT_EQ(small.WriteFile(&smallFile), nullptr);
    const struct {
        const char* name;
        const char* suffix;
        std::string bytes;  // empty: the file is missing
    } cases[] = {
        {"truncated heights", ".height.grid", height.substr(0, height.size() - 1)},
        {"bad magic", ".height.grid", badMagic},
        {"other bit count", ".pass.grid", otherBits},
        {"decor grid of another size", ".decor.grid", smallFile.Bytes()},
        {"missing transitions", ".trans.grid", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own folder, broken0, broken1 and so on, so no file left from an
        // earlier case can stand in for the missing one.
        const std::string base = "broken" + std::to_string(n++) + "/terrain";
        // The other five files are good copies, so an error can only come from the file the case
        // is about.
        for (const char* s : kGridSuffixes)
            if (std::strcmp(s, c.suffix) != 0) { ASSERT_TRUE(w.folder.WriteFile(base + s, File(s))); }
        if (!c.bytes.empty()) { ASSERT_TRUE(w.folder.WriteFile(base + c.suffix, c.bytes)); }
        CZRMap* map = GetCurrentMap();
        const std::vector<std::string> before = MapGrids(*map);
        CZRMap fresh(1024, 1024);
        FillMap(fresh);
        CZRMapFiles files(fresh);
        EXPECT_NE(files.Load(base.c_str()), nullptr) << c.name;
        EXPECT_EQ(MapGrids(fresh), saved) << c.name << ": the grids changed";
        EXPECT_EQ(MapGrids(*map), before) << c.name;
    }
}

TEST_F(MapFilesTest, TerrainExportWritesTheTerrainGridAlone) {
    CZRMapFiles files(*GetCurrentMap());
    ASSERT_TRUE(w.folder.MakeFolder("export"));
    ASSERT_EQ(files.ExportTerrainGrid("export/exported.map.terrain.grid"), nullptr);
    // Equal to the file Save wrote, so the export carries the same header as well as the same
    // cells.
    EXPECT_EQ(w.folder.ReadFile("export/exported.map.terrain.grid"), File(".terrain.grid"));
}

// Map.Load over a map folder mounted as "CurrentMap/".
class MapLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source map lives only for this set-up; the tests work from the files it leaves in
        // "m".
        CZRMap src(1024, 1024);
        FillMap(src);
        grids = MapGrids(src);
        CZRMapFiles files(src);
        ASSERT_TRUE(w.folder.MakeFolder("m"));
        ASSERT_EQ(files.Save("m/terrain"), nullptr);
        ASSERT_TRUE(w.folder.WriteFile("m/map.xml", "<map name='m'><size x='1024' y='1024'/></map>"));
        ASSERT_TRUE(w.folder.WriteFile("m/map.obj.xml", "<mapobjects/>"));
        // From here "CurrentMap/" paths lead into "m", and tests change what MapLoad reads by
        // writing files under "m/".
        w.MountMap("m");
        // The running map is smaller than the one on disk, so its size tells whether it was
        // replaced.
        old = w.NewWorldMap(512, 512);
    }

    CMapWorld w;
    std::vector<std::string> grids;
    CZRMap* old = nullptr;
};

TEST_F(MapLoadTest, LoadsTheFolderAsTheNewCurrentMap) {
    TMapLoadSettings settings;
    ASSERT_EQ(MapLoad(kCurrentMapProperties, &settings, true, false), nullptr);
    EXPECT_EQ(settings.mapWidth, 1024);
    EXPECT_EQ(settings.mapHeight, 1024);
    CZRMap* map = GetCurrentMap();
    ASSERT_NE(map, nullptr);
    // The running map was 512 wide, so this width proves the replacement.
    EXPECT_EQ(map->GetWidth(), 1024u);
    EXPECT_EQ(MapGrids(*map), grids);
}

// The light can always be made from the heights: a light file that is missing, broken or of
// another size is computed, and the map loads with the other five grids as saved.
TEST_F(MapLoadTest, MissingOrBrokenLightIsComputedFromTheHeights) {
    CZRMap src(1024, 1024);
    FillMap(src);
    // Overwrites the filled light with the computed one, which gives the bytes every case below
    // must end up with.
    ComputeLightGrid(src.GetTerrain()->GetHeightGrid(), src.GetTerrain()->GetLightGrid(), 0, 0, 1023, 1023);
    const std::string computed = CellBytes(src.GetTerrain()->GetLightGrid());
    // Guards the test itself: were the saved light equal to the computed one, the cases could not
    // tell which of them was loaded.
    ASSERT_NE(computed, grids[2]);
    // A valid light file of a 512 x 512 map, wrong only in its size.
    const std::string otherSize = [] {
        CZRMap small(512, 512);
        CGrowableMemFile out;
        EXPECT_EQ(small.GetTerrain()->GetLightGrid().WriteFile(&out), nullptr);
        return out.Bytes();
    }();
    // Round 0 deletes the file and never uses its null entry, rounds 1 and 2 write these strings,
    // and round 3 writes the light of the other size.
    const char* const cases[] = {nullptr, "DIRG broken", ""};
    for (int i = 0; i < 4; ++i) {
        if (i == 0) ASSERT_EQ(FileDelete("CurrentMap/terrain.light.grid"), nullptr);
        else ASSERT_TRUE(w.folder.WriteFile("m/terrain.light.grid", i < 3 ? cases[i] : otherSize)) << i;
        // Cleared in every round, so a message from an earlier one cannot satisfy the check below.
        zrtest::g_LogLines.clear();
        // Null is expected here, although CZRMapFiles::Load answers the light file's error:
        // MapLoad does not treat it as a failure.
        ASSERT_EQ(MapLoad(kCurrentMapProperties, nullptr, true, false), nullptr) << i;
        EXPECT_TRUE(w.Logged("computed from the heights")) << i;
        CZRMap* loaded = GetCurrentMap();
        ASSERT_NE(loaded, old);
        std::vector<std::string> expected = grids;
        expected[2] = computed;
        EXPECT_EQ(MapGrids(*loaded), expected) << i;
    }
}

// A map wider than tall: the grids, the object grid and the exploration cover it all.
TEST_F(MapLoadTest, MapsWiderOrTallerThanSquareLoad) {
    for (const auto& size : {std::pair<uint32_t, uint32_t>{4096, 2048}, {1024, 2048}}) {
        CZRMap src(size.first, size.second);
        FillMap(src);
        const std::vector<std::string> wide = MapGrids(src);
        CZRMapFiles files(src);
        ASSERT_EQ(files.Save("m/terrain"), nullptr);
        ASSERT_TRUE(w.folder.WriteFile("m/map.xml", "<map name='m'><size x='" + std::to_string(size.first) + "' y='" +
                                                        std::to_string(size.second) + "'/></map>"));
        TMapLoadSettings settings;
        ASSERT_EQ(MapLoad(kCurrentMapProperties, &settings, true, false), nullptr) << size.first;
        EXPECT_EQ(settings.mapWidth, static_cast<int32_t>(size.first));
        EXPECT_EQ(settings.mapHeight, static_cast<int32_t>(size.second));
        CZRMap* map = GetCurrentMap();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetWidth(), size.first);
        EXPECT_EQ(map->GetHeight(), size.second);
        EXPECT_EQ(MapGrids(*map), wide);
        // The last positions still on the map: 4095 and 2047 for the wide case. One step further
        // in either direction must find no cell.
        const int32_t right = static_cast<int32_t>(size.first) - 1, bottom = static_cast<int32_t>(size.second) - 1;
        EXPECT_NE(map->GetObjGrid().CellAt(right, bottom), nullptr);
        EXPECT_EQ(map->GetObjGrid().CellAt(right + 1, bottom), nullptr);
        EXPECT_EQ(map->GetObjGrid().CellAt(right, bottom + 1), nullptr);
        // Sight explores the far corner of the map.
        map->GetExploration()->MarkCircle(right - 100, bottom - 100, 300, 1);
        // The circle's centre lies 100 units in from both edges, at (3995, 1947) for the wide
        // case. The mark made with 1 shows for index 0 and not for index 1.
        EXPECT_TRUE(map->GetExploration()->IsExplored({right - 100, bottom - 100}, 0)) << size.first;
        EXPECT_FALSE(map->GetExploration()->IsExplored({right - 100, bottom - 100}, 1));
    }
}

TEST_F(MapLoadTest, CorruptGridFailsAndKeepsTheRunningMap) {
    // Gives the running map known contents, so that any change to them shows.
    FillMap(*old);
    const std::vector<std::string> before = MapGrids(*old);
    const std::string pass = w.folder.ReadFile("m/terrain.pass.grid");
    // Half of the 532 bytes keeps the whole header but only 246 of the 512 cell bytes.
    ASSERT_TRUE(w.folder.WriteFile("m/terrain.pass.grid", pass.substr(0, pass.size() / 2)));
    EXPECT_NE(MapLoad(kCurrentMapProperties, nullptr, true, false), nullptr);
    // An ASSERT, because the next line reads through the old pointer and may do so only while that
    // map is still the current one.
    ASSERT_EQ(GetCurrentMap(), old);
    EXPECT_EQ(MapGrids(*old), before);
}

TEST_F(MapLoadTest, MapSizesItCannotHoldAreRefused) {
    const char* const sizes[] = {
        "<size x='1024' y='100'/>",    // rows of no whole words
        "<size x='0' y='0'/>",         // empty
        "<size x='1000' y='1000'/>",   // rows of no whole words
        "<size x='65536' y='65536'/>", // wider than the slot rows
        "<name/>",                     // no size at all
    };
    for (const char* s : sizes) {
        // The grid files from the set-up stay good, so the refusal can only come from the size.
        ASSERT_TRUE(w.folder.WriteFile("m/map.xml", std::string("<map>") + s + "</map>"));
        TMapLoadSettings settings;
        EXPECT_EQ(MapLoad(kCurrentMapProperties, &settings, true, false), ERR_INVALIDFORMAT) << s;
        EXPECT_EQ(GetCurrentMap(), old) << s;
    }
}

// Two dots count only as a whole path component: "a..b" passes while "a/.." does not. An empty
// path is refused too.
TEST(MapFilesPaths, DataPathsStayInsideTheirMount) {
    const struct {
        const char* path;
        bool ok;
    } cases[] = {
        {"terrain", true},        {"sub/terrain", true}, {"a..b", true},        {"", false},
        {"/etc/terrain", false},  {"../terrain", false}, {"a/../b", false},     {"a/..", false},
        {"c:terrain", false},     {"a\\b", false},       {"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsConfinedDataPath(c.path), c.ok) << c.path;
}

}  // namespace map_files_test_detail
