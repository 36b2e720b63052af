#include "editor/documents/integrity_areas.h"
#include "editor/documents/integrity_driver.h"
#include "editor/documents/integrity_test_support.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"


#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace integrity_test;

// The folder host over a fixture adventure mounted as "CurrentGame/", with a map list of its own
// (the fixture's at first); folders in `refuse` cannot be mounted.
class CFixtureHost : public CZRFolderIntegrityHost {
public:
    const std::map<std::string, std::string>& MapList() override { return maps; }
    bool MountCurrentMap(const std::string& folder) override {
        mounted.push_back(folder);
        return !refuse.count(folder) && CZRFolderIntegrityHost::MountCurrentMap(folder);
    }
    std::map<std::string, std::string> maps;
    std::set<std::string> refuse;
    std::vector<std::string> mounted;
};

class IntegrityAreas : public ::testing::Test {
protected:
    void Mount(const char* fixture) {
        ResetMountsForTests();
        InitMounts(8);
        ASSERT_EQ(MountOSFolder("CurrentGame/", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/" + fixture), nullptr);
        ASSERT_EQ(host.Load(), nullptr);
        host.maps = host.CZRFolderIntegrityHost::MapList();
        SetIntegrityHost(&host);
        g_Lines.clear();
    }
    void TearDown() override {
        SetIntegrityHost(nullptr);
        ResetMountsForTests();
    }
    CFixtureHost host;
};

TEST_F(IntegrityAreas, EveryAreaNeedsANameAndTargetsThatExist) {
    Mount("adv_integrity_areas");
    int32_t count = 0;
    EXPECT_FALSE(TestAreas(&count, Collect));
    // In file order: an area of each fault on "North"; its first and last areas and the one on
    // "South" are sound: targets by folder, an area of the own map, and "South" finds "NorthGate"
    // by the last of the two groups that hold it.
    const std::vector<TLine> want = {
        {"[Area] area at map 'North' has bad name", "BAD_AREA_NAME", kIntegrityWarning},
        {"[Area] area 'Orphan' at map 'North' has no target map but target area is present", "BAD_AREA", kIntegrityError},
        {"[Area] target map 'South' for area 'ByName' at map 'North' not found", "UNKNOWN_AREA_TARGETMAP_NAME",
         kIntegrityError},
        {"[Area] area 'Blank' at map 'North' has bad target map name", "BAD_AREA_TARGETMAP_NAME", kIntegrityError},
        {"[Area] area 'NoArea' at map 'North' has bad target area name", "BAD_AREA_TARGETAREA_NAME", kIntegrityError},
        {"[Area] target area 'Nowhere' for area 'Missing' at map 'North' not found", "UNKNOWN_AREA_TARGETAREA_NAME",
         kIntegrityError},
    };
    EXPECT_EQ(g_Lines, want);
    EXPECT_EQ(count, 6);
}

TEST_F(IntegrityAreas, AnUnreadableObjectFileStopsTheCheckBeforeAnyArea) {
    Mount("adv_integrity_broken");
    int32_t count = 0;
    EXPECT_FALSE(TestAreas(&count, Collect));
    ASSERT_EQ(g_Lines.size(), 1u);
    const TLine& l = g_Lines[0];
    // The reader's error stands in the name's place.
    EXPECT_EQ(l.text, "[Area] unable to parse areas in map 'Broken': " + l.name);
    EXPECT_FALSE(l.name.empty());
    EXPECT_EQ(l.severity, kIntegrityWarning);
    EXPECT_EQ(count, 1);

    // A map whose object file is missing is unreadable too.
    host.maps.erase("b_broken");
    host.maps.emplace("b_gone", "Gone");
    g_Lines.clear();
    EXPECT_FALSE(TestAreas(nullptr, Collect));
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0].text.rfind("[Area] unable to parse areas in map 'Gone': ", 0), 0u) << g_Lines[0].text;
}

TEST_F(IntegrityAreas, WholeTestOverTheBrokenFixtureWithARefusedMount) {
    Mount("adv_integrity_broken");
    host.refuse = {"b_broken"};
    int32_t count = 0;
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    std::vector<std::string> texts;
    for (const TLine& l : g_Lines) texts.push_back(l.text);
    ASSERT_EQ(texts.size(), 7u) << ::testing::PrintToString(g_Lines);
    EXPECT_EQ(texts[0], "Testing adventure integrity...");
    EXPECT_EQ(texts[1].rfind("[Area] unable to parse areas in map 'Broken': ", 0), 0u);
    EXPECT_EQ(texts[2], "Testing map 'First'");
    EXPECT_EQ(texts[3], "Testing map 'Broken'");
    EXPECT_EQ(texts[4], "Unable to change map to 'b_broken'");
    EXPECT_EQ(texts[5], "Testing map 'Last'");
    EXPECT_EQ(texts[6], "    2 error(s) found");
    EXPECT_EQ(count, 2);
    // The map after the refused one was mounted, and the host ends as it began.
    const std::vector<std::string> mounts = {"a_first", "b_broken", "c_last", ""};
    EXPECT_EQ(host.mounted, mounts);
    EXPECT_EQ(host.CurrentMapFolder(), "");
    EXPECT_FALSE(FileExists("CurrentMap/map.xml"));
}

}  // namespace
