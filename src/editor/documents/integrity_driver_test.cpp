/*
 * Tests the integrity driver from two sides. The driver tests install a fake host that logs each
 * mount, unmount and apply request, then compare that log and the collected report lines with
 * exact expected sequences. The sink tests check how a line reaches the console and the debug
 * trace, and the folder host tests use real mounts over a fixture game. Host, mounts, collected
 * lines and console are global, so the fixtures and tests reset those they use.
 */
#include "editor/documents/integrity_driver.h"
#include "editor/documents/integrity_test_support.h"

#include "engine/core/debug_trace.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/world.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace integrity_test;

// A host that logs what the driver asks of it; folders in `refuse` cannot be mounted, and the
// starting map cannot be mounted again when `refuseStart` is set.
class CFakeHost : public IZRIntegrityHost {
public:
    const std::map<std::string, std::string>& MapList() override { return maps; }
    std::string CurrentMapFolder() override { return current; }
    // Mounting only changes `current` and the log. The request is logged before it can be refused,
    // so refused mounts appear in the expected call lists too.
    bool MountCurrentMap(const std::string& folder) override {
        log.push_back("mount " + folder);
        if (refuse.count(folder) || (refuseStart && folder == start)) return false;
        current = folder;
        return true;
    }
    bool UnmountCurrentMap() override {
        log.push_back("unmount");
        current.clear();
        return true;
    }
    bool Editing() override { return editing; }
    void ApplyPendingEdits() override { log.push_back("apply"); }

    std::map<std::string, std::string> maps;
    // Has to be declared before `current`, which is initialised from it: members are initialised
    // in declaration order.
    std::string start = "home";
    std::string current = start;
    std::set<std::string> refuse;
    bool refuseStart = false;
    bool editing = false;
    std::vector<std::string> log;
};

// The checks read the maps' files: each test's maps get an empty object file in a game folder of
// their own, mounted as "CurrentGame/".
class IntegrityDriver : public ::testing::Test {
protected:
    // The folder carries the test's name, so tests don't share files, and it is removed first in
    // case an aborted run left it behind. The mounts are reset before InitMounts to drop those of
    // an earlier test.
    void SetUp() override {
        g_Lines.clear();
        SetIntegrityHost(&host);
        folder = std::filesystem::temp_directory_path() /
                 ("zr_integrity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        ResetMountsForTests();
        InitMounts(8);
    }
    void TearDown() override {
        // The driver holds a plain pointer to this fixture's host, so it is taken out before the
        // fixture is destroyed.
        SetIntegrityHost(nullptr);
        ResetMountsForTests();
        std::filesystem::remove_all(folder);
    }
    void UseMaps(const std::map<std::string, std::string>& maps) {
        host.maps = maps;
        for (const auto& [f, name] : maps) {
            std::filesystem::create_directories(folder / "Maps" / f);
            std::ofstream(folder / "Maps" / f / "map.obj.xml") << "<mapobject/>\n";
        }
        // Needed for an empty map list, where the loop creates no folder that could be mounted.
        std::filesystem::create_directories(folder);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(MountOSFolder("CurrentGame/", folder.string()), nullptr);
    }
    CFakeHost host;
    std::filesystem::path folder;
};

// The driver passes a null name with progress lines; the expected lines hold it as empty text.
const TLine kStart{"Testing adventure integrity...", "", kIntegrityInfo};
TLine Testing(const std::string& name) { return {"Testing map '" + name + "'", "", kIntegrityInfo}; }
TLine Summary(int n) { return {"    " + std::to_string(n) + " error(s) found", "", kIntegrityInfo}; }

// The maps are given out of order on purpose: the std::map sorts them by folder, so the run must
// go a1, b2, c3.
TEST_F(IntegrityDriver, ChecksEveryMapInFolderOrderAndReportsEachPairOfEqualNames) {
    UseMaps({{"b2", "Ford"}, {"a1", "Ford"}, {"c3", "Hill"}});
    // Starts at a value no run could leave, which shows that the driver resets the counter itself
    // instead of adding to it.
    int32_t count = -5;
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    EXPECT_EQ(count, 1);
    const std::vector<TLine> want = {kStart, {"There are two maps named 'Ford'!", "BAD_NAME", kIntegrityError},
                                     Testing("Ford"), Testing("Ford"), Testing("Hill"), Summary(1)};
    EXPECT_EQ(g_Lines, want);
    // Each map alone on "CurrentMap/", nothing between two maps, the start map again at the end.
    const std::vector<std::string> calls = {"unmount", "mount a1", "unmount", "unmount", "mount b2", "unmount",
                                            "unmount", "mount c3", "unmount", "mount home"};
    EXPECT_EQ(host.log, calls);
    EXPECT_EQ(host.current, "home");
}

// Three equal names form 3 * 2 / 2 = 3 pairs. "Samer" begins with the same letters but must not
// match, since whole names are compared.
TEST_F(IntegrityDriver, ThreeMapsOfOneNameGiveThreeReports) {
    UseMaps({{"a", "Same"}, {"b", "Same"}, {"c", "Same"}, {"d", "Samer"}});
    int32_t count = 0;
    TestAdventureIntegrity(&count, Collect);
    EXPECT_EQ(count, 3);
    size_t bad = 0;
    for (const TLine& l : g_Lines) bad += l.name == "BAD_NAME";
    EXPECT_EQ(bad, 3u);
}

// The heading for "Second" is sent before its mount is tried, so it stands ahead of the warning.
// No unmount of its own follows "mount b": the driver leaves that map at once, and the next
// unmount belongs to "c".
TEST_F(IntegrityDriver, RefusedMountIsCountedAndTheNextMapIsStillTested) {
    UseMaps({{"a", "First"}, {"b", "Second"}, {"c", "Third"}});
    host.refuse = {"b"};
    int32_t count = 0;
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    EXPECT_EQ(count, 1);
    const std::vector<TLine> want = {kStart,
                                     Testing("First"),
                                     Testing("Second"),
                                     {"Unable to change map to 'b'", "MAP_CHANGE", kIntegrityWarning},
                                     Testing("Third"),
                                     Summary(1)};
    EXPECT_EQ(g_Lines, want);
    const std::vector<std::string> calls = {"unmount", "mount a", "unmount", "unmount", "mount b",
                                            "unmount", "mount c", "unmount", "mount home"};
    EXPECT_EQ(host.log, calls);
}

// With an empty map list nothing is unmounted, so the final mount of the start map is the only
// call the host sees.
TEST_F(IntegrityDriver, WithoutMapsOnlyTheGameIsCheckedAndTheStartMapMountedAgain) {
    int32_t count = 0;
    // Nothing is mounted: the conversation check, which cannot list its folder, fails without a
    // report, and nothing counts.
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    EXPECT_EQ(count, 0);
    const std::vector<TLine> want = {kStart, Summary(0)};
    EXPECT_EQ(g_Lines, want);
    EXPECT_EQ(host.log, std::vector<std::string>{"mount home"});
}

// The recovery warning must be the last line before the summary, and be included in its number.
TEST_F(IntegrityDriver, StartMapThatCannotBeMountedAgainIsReported) {
    UseMaps({{"a", "First"}});
    host.refuseStart = true;
    int32_t count = 0;
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    EXPECT_EQ(count, 1);
    // Guards the subtraction below: size() is unsigned, so with fewer than two lines the index
    // would wrap round to a huge number.
    ASSERT_GE(g_Lines.size(), 2u);
    EXPECT_EQ(g_Lines[g_Lines.size() - 2],
              (TLine{"Unable to recover original map to 'home'", "MAP_RECOVER", kIntegrityWarning}));
    EXPECT_EQ(g_Lines.back(), Summary(1));
}

// The first call ends with "home" mounted again, so the second call also finds "home" as the map
// to return to. It is then refused, and the result has to equal that of the first call.
TEST_F(IntegrityDriver, OneMapMountsThePreviousMapAgainUnlessLeftUnmounted) {
    UseMaps({{"a", "First"}});
    const bool result = TestAdventureMap("a", "First", false, nullptr, Collect);
    const std::vector<std::string> calls = {"unmount", "mount a", "unmount", "mount home"};
    EXPECT_EQ(host.log, calls);
    EXPECT_TRUE(g_Lines.empty());

    // A failed recovery is reported and counted; the map's own result stands.
    host.log.clear();
    host.refuseStart = true;
    int32_t count = 0;
    EXPECT_EQ(TestAdventureMap("a", "First", false, &count, Collect), result);
    EXPECT_EQ(count, 1);
    const std::vector<TLine> want = {{"Unable to recover map to 'home'", "MAP_RECOVER", kIntegrityWarning}};
    EXPECT_EQ(g_Lines, want);
}

// The host's log stays empty in the first run, as the game-level checks ask for no mounts. Once
// editing is set, one run asks for exactly one apply.
TEST_F(IntegrityDriver, PendingEditsAreAppliedOnlyWhileEditing) {
    TestAdventureGame(nullptr, nullptr);
    EXPECT_TRUE(host.log.empty());
    host.editing = true;
    TestAdventureGame(nullptr, nullptr);
    EXPECT_EQ(host.log, std::vector<std::string>{"apply"});
}

// Two maps of one name guarantee a finding, so both null arguments are exercised on the path that
// reports and counts.
TEST_F(IntegrityDriver, RunsWithoutSinkOrCountAndRefusesWithoutHost) {
    UseMaps({{"a", "Same"}, {"b", "Same"}});
    EXPECT_FALSE(TestAdventureIntegrity(nullptr, nullptr));
    // A count without a sink still counts, and no summary goes anywhere.
    int32_t count = 0;
    TestAdventureIntegrity(&count, nullptr);
    EXPECT_EQ(count, 1);

    SetIntegrityHost(nullptr);
    count = 7;
    EXPECT_FALSE(TestAdventureIntegrity(&count, Collect));
    // The two runs before had no sink, so a line here could come only from the run without a host.
    EXPECT_TRUE(g_Lines.empty());
}

// ---- sinks ----

std::string g_Trace;
void CollectTrace(const char* text) { g_Trace += text; }

// The line holds printf conversions, %n among them, which would read or write through absent
// arguments if it were ever used as a format. It has to come out unchanged in both sinks.
TEST(IntegritySinks, ConsoleAndDebugTraceTakePercentSignsAsText) {
    struct {
        int32_t severity;
        const char* console;
    } const cases[] = {
        {kIntegrityError, "Error: map '100%s %d %n'"},
        {kIntegrityWarning, "Warning: map '100%s %d %n'"},
        {kIntegrityInfo, "map '100%s %d %n'"},
    };
    const char* line = "map '100%s %d %n'";
    for (const auto& c : cases) {
        GetWorld().Console().Clear();
        ReportToConsole(line, "BAD_NAME", c.severity);
        ASSERT_EQ(GetWorld().Console().Lines().size(), 1u);
        EXPECT_EQ(GetWorld().Console().Lines()[0], c.console);

        g_Trace.clear();
        // The former sink is kept and put back within each round, so that later traces don't end
        // up in g_Trace.
        const DebugTraceSink previous = SetDebugTraceSink(CollectTrace);
        ReportToDebugTrace(line, "BAD_NAME", c.severity);
        SetDebugTraceSink(previous);
        // The debug trace carries no prefix.
        EXPECT_EQ(g_Trace, std::string(line) + "\n");
    }
    GetWorld().Console().Clear();
}

// Both refusals are expected on the console, that of the debug command included, because
// RunCommand prints them there before any sink is used.
TEST_F(IntegrityDriver, ConsoleCommandsNeedAHost) {
    SetIntegrityHost(nullptr);
    GetWorld().Console().Clear();
    RunTestAdventureCommand();
    RunTestAdventureDebugCommand();
    const std::vector<std::string> want = {"TestAdventure: not available outside the editor",
                                           "TestAdventureDebug: not available outside the editor"};
    EXPECT_EQ(GetWorld().Console().Lines(), want);

    UseMaps({{"a", "Same"}, {"b", "Same"}});
    SetIntegrityHost(&host);
    GetWorld().Console().Clear();
    RunTestAdventureCommand();
    const auto& lines = GetWorld().Console().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Testing adventure integrity...");
    // Searched for rather than expected at a fixed place, since other checks may print lines of
    // their own between the first and the last.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: There are two maps named 'Same'!"), lines.end());
    EXPECT_EQ(lines.back(), "    1 error(s) found");
    GetWorld().Console().Clear();
}

// ---- the folder host ----

class FolderHost : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMountsForTests();
        InitMounts(8);
        ASSERT_EQ(MountOSFolder("CurrentGame/", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/adv_integrity_areas"),
                  nullptr);
    }
    void TearDown() override { ResetMountsForTests(); }
};

// Load reads the list through "CurrentGame/" and mounts no map, so the current folder is empty and
// "CurrentMap/" shows nothing until the first mount.
TEST_F(FolderHost, ListsTheMapsAndMountsOnlyPlainFolders) {
    CZRFolderIntegrityHost host;
    ASSERT_EQ(host.Load(), nullptr);
    const std::map<std::string, std::string> want = {{"north", "North"}, {"south", "South"}};
    EXPECT_EQ(host.MapList(), want);
    EXPECT_EQ(host.CurrentMapFolder(), "");
    EXPECT_FALSE(FileExists("CurrentMap/map.xml"));

    ASSERT_TRUE(host.MountCurrentMap("south"));
    EXPECT_EQ(host.CurrentMapFolder(), "south");
    EXPECT_TRUE(FileExists("CurrentMap/map.obj.xml"));
    // "nowhere" is a plain name and fails only because no such folder exists; the others are
    // refused for their form. The first refusal also takes away the mount of "south", so a bad
    // name never leaves the former map visible.
    for (const char* bad : {"nowhere", "..", "south/..", "north\\..", "C:"}) {
        EXPECT_FALSE(host.MountCurrentMap(bad)) << bad;
        EXPECT_FALSE(FileExists("CurrentMap/map.xml")) << bad;
    }
    // The empty name is the state the host started in: nothing mounted.
    ASSERT_TRUE(host.MountCurrentMap("north"));
    EXPECT_TRUE(host.MountCurrentMap(""));
    EXPECT_FALSE(FileExists("CurrentMap/map.xml"));
    // Unmounting when nothing is mounted counts as success.
    EXPECT_TRUE(host.UnmountCurrentMap());
}

}  // namespace
