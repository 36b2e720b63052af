#include "game/queries/map_area.h"

#include "engine/files/mem_file.h"
#include "engine/files/xml_reader.h"
#include "game/map/settlement_base.h"
#include "game/movement/path_goals.h"
#include "game/queries/spawn_world_test.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/object_log.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace map_area_test_detail {

std::vector<std::string> g_Log;
std::vector<std::pair<std::string, std::string>> g_Travels;

// A session that records every travel request.
class CTravelRecorder : public IZRSession {
public:
    void ChangeAdventureMap(const std::string& next, const std::string& target) override {
        g_Travels.emplace_back(next, target);
    }
};

// Buildings belong to the settlement whose central building the test names.
class CSettlementServices : public IZRMapServices {
public:
    CObject* GetBuildingHolder(CZRMapObj* building) override {
        auto it = central.find(building);
        return it == central.end() ? nullptr : it->second;
    }
    std::map<CZRMapObj*, CObject*> central;
};

// Reads an element whose attributes are given as name, value pairs.
void ReadProps(CZRArea* area, const std::vector<std::pair<const char*, const char*>>& attrs) {
    std::vector<TXMLAttribute> list;
    for (const auto& [name, value] : attrs) list.push_back(TXMLAttribute{name, value});
    TXMLElement e{};
    e.name = "scriptobj";
    e.text = "";
    e.attributeCount = static_cast<uint32_t>(list.size());
    e.attributes = list.data();
    area->ReadMapProps(&e);
}

// Hands every element of a parsed text to an area's reader.
class CAreaReader : public CXMLElementHandler {
public:
    explicit CAreaReader(CZRArea* area) : m_Area(area) {}
    void BeginElement(CXMLReader*, TXMLElement* e) override { m_Area->ReadMapProps(e); }
    void EndElement(CXMLReader*, TXMLElement*) override {}

private:
    CZRArea* m_Area;
};

}  // namespace map_area_test_detail

using namespace map_area_test_detail;

class MapAreaTest : public SpawnWorldTest {
protected:
    void SetUp() override {
        SpawnWorldTest::SetUp();
        g_Log.clear();
        g_Travels.clear();
        oldSink = SetObjectLogSink([](const char* line) { g_Log.push_back(line); });
        travelScope.emplace(GetWorld().Ports().session, &travels);
    }
    void TearDown() override {
        travelScope.reset();
        SetObjectLogSink(oldSink);
        GetWorld().SetMapServices(nullptr);
        SpawnWorldTest::TearDown();
    }
    bool Logged(const std::string& line) const { return std::find(g_Log.begin(), g_Log.end(), line) != g_Log.end(); }
    CZRAdvArea* MakeExit(const TRect& r, const std::string& next, const std::string& target) {
        auto* exit = Make<CZRAdvArea>("Exit", 0, 0);
        exit->SetRect(r);
        exit->SetExit(next, target);
        return exit;
    }

    ObjectLogSink oldSink = nullptr;
    CTravelRecorder travels;
    std::optional<TZRPortScope<IZRSession>> travelScope;
};

TEST_F(MapAreaTest, MapPropertiesInAnyCaseAndOrder) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> attrs;
        bool circular;
        TRect bounds;
        TPoint centre;
    } cases[] = {
        {"rectangle, capitals, shuffled",
         {{"player", "1"}, {"RIGHT", "21"}, {"Top", "10"}, {"TYPE", "0"}, {"bottom", "31"}, {"Left", "10"}},
         false, TRect{10, 10, 21, 31}, TPoint{15, 20}},
        // Odd widths: the centre truncates toward zero, also left of the origin.
        {"rectangle left of the origin", {{"type", "0"}, {"left", "-21"}, {"right", "0"}, {"top", "-4"}, {"bottom", "1"}},
         false, TRect{-21, -4, 0, 1}, TPoint{-10, -1}},
        {"circle", {{"Ptx", "300"}, {"type", "2"}, {"PTY", "400"}, {"R", "50"}}, true, TRect{250, 350, 350, 450},
         TPoint{300, 400}},
        {"type without coordinates", {{"type", "0"}}, false, TRect{0, 0, 0, 0}, TPoint{0, 0}},
    };
    for (const auto& c : cases) {
        auto* area = Make<CZRArea>("Zone", 7, 7);
        ASSERT_NE(area, nullptr);
        g_Log.clear();
        ReadProps(area, c.attrs);
        EXPECT_EQ(area->IsCircular(), c.circular) << c.what;
        EXPECT_EQ(area->GetBounds(), c.bounds) << c.what;
        EXPECT_EQ(area->GetCenter(), c.centre) << c.what;
        if (c.centre.x >= 0 && c.centre.y >= 0) {
            EXPECT_EQ(area->GetPos(), c.centre) << c.what;
        }
        EXPECT_FALSE(Logged("Can't read Area params")) << c.what;
    }

    // No "type": logged, and the shape stays as it was (a new area holds nothing).
    auto* area = Make<CZRArea>("Zone", 7, 7);
    ReadProps(area, {{"player", "1"}, {"left", "5"}, {"right", "9"}});
    EXPECT_TRUE(Logged("Can't read Area params"));
    EXPECT_TRUE(area->IsCircular());
    EXPECT_EQ(area->GetCircle().r, -1);
    EXPECT_FALSE(area->ContainsPoint(TPoint{7, 7}));
}

TEST_F(MapAreaTest, WrittenPropertiesReadBack) {
    auto* exit = MakeExit(TRect{100, 200, 301, 401}, "Caves & \"Cliffs\"", "Gate");
    CGrowableMemFile out;
    ASSERT_EQ(exit->WriteMapProps(&out), nullptr);
    const std::string text = out.Bytes();
    EXPECT_EQ(text.rfind("\r\n\tnextmap=\"", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n\ttargetarea=\"Gate\"\r\n\ttype=\"0\"\r\n\ttop=\"200\"\r\n\tbottom=\"401\"\r\n\tright=\"301\""
                        "\r\n\tleft=\"100\""),
              std::string::npos)
        << text;

    auto* copy = Make<CZRAdvArea>("Exit", 0, 0);
    CAreaReader handler(copy);
    CXMLReader reader(&handler);
    const std::string doc = "<scriptobj" + text + "/>";
    ASSERT_EQ(reader.ParseBuffer(doc.data(), doc.size()), nullptr);
    EXPECT_EQ(copy->GetNextMap(), "Caves & \"Cliffs\"");
    EXPECT_EQ(copy->GetTargetArea(), "Gate");
    EXPECT_EQ(copy->GetBounds(), (TRect{100, 200, 301, 401}));
    EXPECT_EQ(copy->GetPos(), (TPoint{200, 300}));
}

TEST_F(MapAreaTest, TheExitFiresOnlyWhenTheWholePartyIsIn) {
    GetWorld().State().adventure = true;
    CSettlementServices services;
    GetWorld().SetMapServices(&services);
    // A settlement whose central building stands outside the exit and whose barn stands in it;
    // a ship that belongs to no settlement, inside the exit.
    CZRScriptObj* hall = Spawn("Hut", 3000, 3000, kMapObjBuilding | 1u);
    CZRScriptObj* barn = Spawn("Hut", 1500, 1500, kMapObjBuilding | 1u);
    CZRScriptObj* ship = Spawn("Walker", 1600, 1600);
    services.central[hall] = hall;
    services.central[barn] = hall;

    const struct {
        const char* what;
        int inside;                 // members standing in the exit
        CZRScriptObj* thirdHolder;  // the third member's holder, or null: it stands outside
        bool travels;
    } cases[] = {
        {"two of three in", 2, nullptr, false},
        {"all three in", 3, nullptr, true},
        {"third in a settlement with a building in the exit", 2, hall, true},
        {"third aboard a ship in the exit", 2, ship, false},
    };
    for (const auto& c : cases) {
        g_Travels.clear();
        GetWorld().State().partyList.clear();
        for (int i = 0; i < 3; ++i) {
            const bool in = i < c.inside;
            auto* u = Make<CZRUnit>("Trooper", in ? 1200 + 100 * i : 3500, in ? 1200 : 3500, kMapObjUnit);
            if (i == 2 && c.thirdHolder) u->SetHolderHandle(H(c.thirdHolder));
            GetWorld().State().partyList.push_back(H(u));
        }
        CZRAdvArea* exit = MakeExit(TRect{1000, 1000, 2000, 2000}, "Second", "Arrival");
        At(scheduler->GetTime() + 999);
        EXPECT_TRUE(g_Travels.empty()) << c.what;  // nothing before the first second is over
        At(scheduler->GetTime() + 1);
        const std::vector<std::pair<std::string, std::string>> once = {{"Second", "Arrival"}};
        EXPECT_EQ(g_Travels, c.travels ? once : decltype(once){}) << c.what;
        // The check goes on every second while it holds.
        At(scheduler->GetTime() + 1000);
        EXPECT_EQ(g_Travels.size(), c.travels ? 2u : 0u) << c.what;
        exit->Disable();
    }
}

TEST_F(MapAreaTest, ChecksStopWithoutANextMapOrWhenDisabledAndEnablingStartsThemAgain) {
    GetWorld().State().adventure = true;
    auto* member = Make<CZRUnit>("Trooper", 1500, 1500, kMapObjUnit);
    GetWorld().State().partyList = {H(member)};

    CZRAdvArea* nowhere = MakeExit(TRect{1000, 1000, 2000, 2000}, "", "Arrival");
    EXPECT_EQ(nowhere->FindThread(kAdvAreaCheckThread), nullptr);
    nowhere->StartScripts();
    ASSERT_NE(nowhere->FindThread(kAdvAreaCheckThread), nullptr);
    At(scheduler->GetTime() + 1000);
    EXPECT_EQ(nowhere->FindThread(kAdvAreaCheckThread), nullptr);  // stopped after its first check
    EXPECT_TRUE(g_Travels.empty());
    // Enabling an enabled exit changes nothing; enabling without both names starts no check.
    nowhere->Enable();
    EXPECT_EQ(nowhere->FindThread(kAdvAreaCheckThread), nullptr);
    nowhere->Disable();
    nowhere->Enable();
    EXPECT_TRUE(nowhere->IsEnabled());
    EXPECT_EQ(nowhere->FindThread(kAdvAreaCheckThread), nullptr);

    CZRAdvArea* exit = MakeExit(TRect{1000, 1000, 2000, 2000}, "Second", "Arrival");
    exit->Disable();
    EXPECT_FALSE(exit->IsEnabled());
    At(scheduler->GetTime() + 5000);
    EXPECT_TRUE(g_Travels.empty());
    exit->Enable();
    At(scheduler->GetTime() + 999);
    EXPECT_TRUE(g_Travels.empty());
    At(scheduler->GetTime() + 1);
    EXPECT_EQ(g_Travels.size(), 1u);
    // Outside an adventure the exit never asks.
    GetWorld().State().adventure = false;
    At(scheduler->GetTime() + 3000);
    EXPECT_EQ(g_Travels.size(), 1u);
}

TEST_F(MapAreaTest, RandomPointsEndForEveryAreaAndStayInTheMap) {
    auto* area = Make<CZRArea>("Zone", 0, 0);
    // No draw at all: no tries, no radius, an area off the map, a circle whose clipped bounds
    // hold none of its points.
    const struct {
        const char* what;
        TCircleArea circle;
        int32_t tries;
    } centreCases[] = {
        {"no tries", TCircleArea::Make({500, 500}, 100), 0},
        {"negative radius", TCircleArea::Make({500, 500}, -1), 20},
        {"off the map", TCircleArea::Make({-5000, -5000}, 100), 20},
        {"only its bounds reach the map", TCircleArea::Make({-100, -100}, 120), 20},
    };
    for (const auto& c : centreCases) {
        area->SetCircle(c.circle.x, c.circle.y, c.circle.r);
        EXPECT_EQ(PickRandomPointInArea(area, c.tries), (TPoint{c.circle.x, c.circle.y})) << c.what;
    }

    // A circle over the map's corner: every point lies in the map and in the circle (its integer
    // distance from the centre at most the radius).
    area->SetCircle(50, 50, 200);
    for (int i = 0; i < 50; ++i) {
        const TPoint p = PickRandomPointInArea(area, 20);
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x <= 4095 && p.y <= 4095) << p.x << "," << p.y;
        EXPECT_LT(int64_t{p.x - 50} * (p.x - 50) + int64_t{p.y - 50} * (p.y - 50), 201 * 201);
    }

    // A rectangle: x then y per try from the synchronised generator, the first free point, or
    // the last point drawn when every one was blocked.
    area->SetRect(TRect{100, 200, 400, 300});
    CLcgRandom replay = GetWorld().State().syncRandom;
    TPoint expected{0, 0};
    for (int t = 0; t < 20; ++t) {
        expected.x = replay.Random(100, 400);
        expected.y = replay.Random(200, 300);
        if (!IsPassBlocked(expected.x, expected.y)) break;
    }
    const TPoint p = PickRandomPointInArea(area, 20);
    EXPECT_EQ(p, expected);
    EXPECT_TRUE(area->ContainsPoint(p));
}

TEST_F(MapAreaTest, AreasAreFoundByNameOnly) {
    auto* zone = Make<CZRArea>("Zone", 0, 0);
    zone->SetCircle(100, 100, 10);
    zone->SetName("Pond");
    Spawn("Walker", 10, 10)->SetName("Sentry");
    EXPECT_EQ(GetAreaByName("Pond"), zone);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(GetAreaByName("Nowhere"), nullptr);
    EXPECT_TRUE(Logged("GetAreaByName: Cannot find area named Nowhere"));
    // A named object that is no area is not taken for one.
    EXPECT_EQ(FindAreaByName("Sentry"), nullptr);
}

TEST_F(MapAreaTest, SavedExitsComeBackWithTheirShapeNamesAndPendingCheck) {
    CZRAdvArea* exit = MakeExit(TRect{0, 0, 0, 0}, "Second", "Arrival");
    exit->SetCircle(600, 700, 80);
    exit->Disable();
    exit->Enable();
    const uint16_t handle = H(exit);
    const std::string bytes = SaveQueryBytes(exit);
    objects.erase(std::find(objects.begin(), objects.end(), exit));
    delete exit;

    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* p = nullptr;
    ASSERT_EQ(PersistCatch([&] { p = load.PersistObject(nullptr, "root", 0); }), nullptr);
    auto* loaded = ZrCast<CZRAdvArea>(PersistentAsObject(p));
    ASSERT_NE(loaded, nullptr);
    objects.push_back(loaded);
    EXPECT_EQ(H(loaded), handle);
    EXPECT_TRUE(loaded->IsCircular());
    EXPECT_EQ(loaded->GetCircle().r2, 80 * 80);  // not saved: computed on load
    EXPECT_EQ(loaded->GetCenter(), (TPoint{600, 700}));
    EXPECT_EQ(loaded->GetNextMap(), "Second");
    EXPECT_EQ(loaded->GetTargetArea(), "Arrival");
    EXPECT_TRUE(loaded->IsEnabled());
    EXPECT_NE(loaded->FindThread(kAdvAreaCheckThread), nullptr);
    EXPECT_EQ(SaveQueryBytes(loaded), bytes);
}

// Writes a seed of fuzz/object_load_fuzz: an adventure exit with its pending check, into the
// folder ZR_WRITE_REGISTRY_SEEDS names.
TEST_F(MapAreaTest, SeedForTheObjectLoadFuzzTarget) {
    const char* dir = std::getenv("ZR_WRITE_REGISTRY_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_REGISTRY_SEEDS not set";
    CZRAdvArea* exit = MakeExit(TRect{100, 200, 301, 401}, "Second", "Arrival");
    std::ofstream(std::string(dir) + "/adv_exit.bin", std::ios::binary) << SaveQueryBytes(exit);
    exit->SetCircle(900, 900, 50);
    exit->Disable();
    std::ofstream(std::string(dir) + "/adv_exit_circle.bin", std::ios::binary) << SaveQueryBytes(exit);
}
