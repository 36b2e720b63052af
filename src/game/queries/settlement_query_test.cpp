/*
 * These tests build a small map with named settlements, fill building lists and holders by hand,
 * and compare the handles that the settlement queries give back. The fixture installs its own
 * settlement maker and catches script errors and debug output in two shared lists, which are
 * emptied before each test. Objects are placed directly in the lists, so a test controls the order
 * as well as the contents. The tests cover the choice of units and buildings, the look-up by name
 * after time has passed, the sharing of equal queries, and saving and loading. Teardown releases
 * the queries and settlements before the base world goes.
 */
#include "game/queries/settlement_query.h"

#include "engine/core/log.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/queries/query_world_test.h"
#include "game/world/world.h"
#include "script/script_errors.h"

#include <algorithm>
#include <string>
#include <vector>

namespace settlement_query_test_detail {

// Map-record settlements named as asked, without threads; they leave their buildings alone.
class CNamedSettlementMaker : public IZRMapServices {
public:
    // The name is set after construction because the constructor call does not receive it; the
    // queries find a settlement by this field, so without it no look-up would succeed.
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) override {
        auto* s = new CZRSettlement(index, init.player, 2, 100, 10, 1000, 1000, 10, 0, 0, "");
        s->name = init.name;
        s->deletebuildings = 0;
        return s;
    }
};

// These lists stand at namespace scope because the sinks are lambdas without captures and cannot
// reach the fixture's members.
std::vector<std::string> g_ScriptErrors;
std::vector<std::string> g_DebugLines;

// Saving and loading both run through this function, so the two sections are read in the order in
// which they were written. A change of order here would change both directions together.
void PersistKinds(CZRPersistStream& stream) {
    CZRUnitsInSettlementQuery::PersistInstances(stream);
    CZRBuildingsInSettlementQuery::PersistInstances(stream);
}

std::string SaveKinds(CZRPersistStream&& stream) {
    return zrtest::SaveThrough(std::move(stream), PersistKinds);
}

ErrName LoadKinds(const std::string& bytes) {
    return zrtest::LoadThrough(bytes, PersistKinds);
}

}  // namespace settlement_query_test_detail

using settlement_query_test_detail::g_DebugLines;
using settlement_query_test_detail::g_ScriptErrors;

// The fixture owns the settlement maker that the world points to and remembers the two sinks it
// replaced, so SetUp and TearDown have to stay mirror images.
class SettlementQueryTest : public QueryWorldTest {
protected:
    void SetUp() override {
        QueryWorldTest::SetUp();
        GetWorld().SetMapServices(&maker);
        g_ScriptErrors.clear();
        g_DebugLines.clear();
        // The previous sinks are kept so that TearDown can put them back; otherwise later tests
        // would go on writing into these lists.
        oldErrors = SetScriptErrorSinkForTests([](const char* m) { g_ScriptErrors.emplace_back(m); });
        oldOutput = SetDebugOutputSink([](const char* t) { g_DebugLines.emplace_back(t); });
    }
    void TearDown() override {
        SetDebugOutputSink(oldOutput);
        SetScriptErrorSinkForTests(oldErrors);
        // Queries are released and settlements deleted while the map still exists, before the base
        // teardown. The map services are cleared as well, because the world would otherwise keep a
        // pointer to a member of this fixture.
        ReleaseAllQueries();
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) map->DeleteSettlement(i);
        GetWorld().SetMapServices(nullptr);
        QueryWorldTest::TearDown();
    }

    // A settlement of player 1 at that index (made without threads).
    CZRSettlement* Town(int32_t index, const char* name) {
        TSettlementInit init;
        init.player = 1;
        init.type = 2;
        init.name = name;
        // The editor state is on just for the creation and is switched off again at once, so the
        // test itself runs with it off.
        GetWorld().State().editor = true;
        auto* s = static_cast<CZRSettlement*>(map->GetOrCreateSettlement(index, init));
        GetWorld().State().editor = false;
        return s;
    }
    // Makes a building object, gives it the sight that serves as its circle's radius, and appends
    // its handle to the settlement's list. The order of the calls is therefore the order in which
    // the buildings query must report them.
    CZRScriptObj* Building(CZRSettlement* s, const char* cls, int32_t x, int32_t y, int32_t sight) {
        CZRScriptObj* b = Spawn(cls, x, y, kMapObjBuilding | 2u);
        b->sight = sight;
        s->GetBuildingList().Handles().push_back(H(b));
        return b;
    }
    // A unit inside the settlement's holder (standing where it is put, which the query ignores).
    CZRScriptObj* Held(CZRSettlement* s, const char* cls, int32_t x = -1, int32_t y = -1) {
        CZRScriptObj* u = Spawn(cls, x, y);
        // The handle is written straight into the holder's unit list, so no entering rules or
        // movement take part. The default position (-1, -1) lies outside the circles used in these
        // tests.
        FindHolder(s->GetHolderHandle())->GetUnitList().Handles().push_back(H(u));
        return u;
    }

    settlement_query_test_detail::CNamedSettlementMaker maker;
    ScriptErrorSink oldErrors = nullptr;
    DebugOutputSink oldOutput = nullptr;
};

// One scene serves all three kinds of units. Each object near the huts checks one rule of the
// circle test, and the units in the holder show where the inside list differs from the around
// list.
TEST_F(SettlementQueryTest, UnitsInAroundAndGuardingOverTheSightCircles) {
    CZRSettlement* ford = Town(0, "Ford");
    // Two huts whose sight circles (radius 300) overlap between x 1100 and 1300.
    const uint16_t hut = H(Building(ford, "Hut", 1000, 1000, 300));
    const uint16_t shed = H(Building(ford, "Shed", 1400, 1000, 300));
    const uint16_t atSight = H(Spawn("Walker", 1000, 700));   // exactly 300 from the hut, 500 from the shed
    const uint16_t inBoth = H(Spawn("Walker", 1200, 1000));   // in both circles
    Spawn("Walker", 1000, 1301);                               // one unit beyond the hut's sight
    const uint16_t bowman = H(Spawn("Bowman", 1500, 1100));    // a descendant of Walker
    Spawn("Walker", 1010, 1000)->health = 0;                   // dead
    Spawn("Walker", 1020, 1000, kMapObjUnit | kMapObjTemplate | 2u);
    auto* decor = new CZRDecorObj(Class("Walker"), 1);         // no script object
    decor->dwFlags = kMapObjUnit | 2u;
    decor->SetPos(TPoint{1030, 1000}, false, false);
    objects.push_back(decor);
    const uint16_t looseHut = H(Spawn("Hut", 1040, 1000));     // another class
    // Inside, in the holder's order: a walker that also stands in a circle, a dead one, a hut.
    const uint16_t heldLate = H(Held(ford, "Walker"));
    // This unit is 100 from the hut and exactly 300 from the shed, so it is in both circles and in
    // the holder too. It must still appear once in the around and guarding lists.
    const uint16_t heldNear = H(Held(ford, "Walker", 1100, 1000));
    CZRScriptObj* heldDead = Held(ford, "Bowman");
    heldDead->health = 0;
    Held(ford, "Hut");
    // The holder lists a later handle first.
    auto& inside = FindHolder(ford->GetHolderHandle())->GetUnitList().Handles();
    // After the swap the holder reads heldNear, heldLate, heldDead, hut. As heldLate has the lower
    // handle, the holder's order now differs from the ascending one, and a query that sorted the
    // inside list would fail.
    std::swap(inside[0], inside[1]);
    ASSERT_LT(heldLate, heldNear);

    struct Case {
        const char* what;
        const char* cls;
        int32_t which;
        TQueryList expected;
    };
    const Case cases[] = {
        {"in: the holder's order, dead units kept", "Walker", kUnitsInSettlement, {heldNear, heldLate, H(heldDead)}},
        {"around: once each, ascending", "Walker", kUnitsAroundSettlement, {atSight, inBoth, bowman, heldNear}},
        {"guarding: inside and around, once each, ascending",
         "Walker",
         kUnitsGuardingSettlement,
         {heldLate, atSight, inBoth, bowman, heldNear, H(heldDead)}},
        {"around lists buildings of the class too", "Hut", kUnitsAroundSettlement, {hut, shed, looseHut}},
        {"an unknown class matches nothing", "Nobody", kUnitsGuardingSettlement, {}},
    };
    for (const Case& c : cases) {
        CZRUnitsInSettlementQuery* q = CZRUnitsInSettlementQuery::FindOrCreate("Ford", c.cls, c.which);
        ASSERT_NE(q, nullptr);
        TQueryList expected = c.expected;
        // The table names the expected units by meaning, and their handles need not be written in
        // ascending order, so around and guarding are sorted here. The inside list stays as
        // written because its order is what is being tested.
        if (c.which != kUnitsInSettlement) std::sort(expected.begin(), expected.end());
        EXPECT_EQ(q->GetList(), expected) << c.what;
        // No direct test: Contains and IsEmpty answer from the list they refresh.
        EXPECT_EQ(q->IsEmpty(), expected.empty()) << c.what;
    }
    // The settlement exists in all the cases, and a class that is not found gives an empty list
    // without a script error.
    EXPECT_TRUE(g_ScriptErrors.empty());
}

// The shed is put in the list before the hut, so asking for "Hut" must give the shed first. The
// hut of the second settlement must not appear in any of the lists for "Ford".
TEST_F(SettlementQueryTest, BuildingsOfAClassInTheSettlementsOrder) {
    CZRSettlement* ford = Town(0, "Ford");
    CZRSettlement* mill = Town(1, "Mill");
    const uint16_t shed = H(Building(ford, "Shed", 1000, 1000, 300));
    const uint16_t hut = H(Building(ford, "Hut", 2000, 1000, 300));
    const uint16_t marker = H(Building(ford, "Marker", 3000, 1000, 300));
    Building(mill, "Hut", 1000, 2000, 300);
    struct Case {
        const char* settlement;
        const char* cls;
        TQueryList expected;
    };
    const Case cases[] = {
        {"Ford", "Hut", {shed, hut}},  // a derived class is listed, in the settlement's order
        {"Ford", "Shed", {shed}},
        {"Ford", "Marker", {marker}},
        {"Ford", "Nobody", {}},
        {"ford", "Hut", {}},  // names compare byte for byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZRBuildingsInSettlementQuery::FindOrCreate(c.settlement, c.cls)->GetList(), c.expected)
            << c.settlement << " " << c.cls;
    EXPECT_EQ(CZRBuildingsInSettlementQuery::FindOrCreate("Ford", "Hut")->GetRefreshInterval(),
              kBuildingsInSettlementRefreshInterval);
}

// The same two query objects are kept through a rename, a second settlement of that name and a
// rename back, which shows that they hold on to the name and not to the settlement.
TEST_F(SettlementQueryTest, SettlementsAreFoundByNameAtEveryRefresh) {
    CZRSettlement* ford = Town(0, "Ford");
    const uint16_t walker = H(Held(ford, "Walker"));
    const uint16_t hut = H(Building(ford, "Hut", 1000, 1000, 300));
    CZRUnitsInSettlementQuery* units = CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", kUnitsInSettlement);
    CZRBuildingsInSettlementQuery* buildings = CZRBuildingsInSettlementQuery::FindOrCreate("Ford", "Hut");
    EXPECT_EQ(units->GetList(), TQueryList{walker});
    EXPECT_EQ(buildings->GetList(), TQueryList{hut});

    // Renamed: nothing is found until a settlement of the old name exists again; the units kind
    // reports a script error, the buildings kind writes to the log.
    ford->name = "Fordham";
    // The steps of 2000 ms cover both refresh intervals, 2000 and 1000, so the next GetList looks
    // the name up again instead of answering from the list it already has.
    At(2000);
    EXPECT_TRUE(units->GetList().empty());
    EXPECT_TRUE(buildings->GetList().empty());
    // Comparing the whole list proves that there was exactly one report, and that the buildings
    // query added none of its own.
    EXPECT_EQ(g_ScriptErrors, std::vector<std::string>{"Settlement Ford not found"});
    bool logged = false;
    // The text is searched for inside each line, so whatever else the log puts around the message
    // does not matter.
    for (const std::string& line : g_DebugLines) logged |= line.find("Settlement Ford not found") != std::string::npos;
    EXPECT_TRUE(logged);

    // A second settlement takes the name: it is found, and the first of the table wins.
    CZRSettlement* other = Town(1, "Ford");
    const uint16_t otherWalker = H(Held(other, "Walker"));
    At(4000);
    EXPECT_EQ(units->GetList(), TQueryList{otherWalker});
    // Both settlements are now called "Ford". The one at index 0 comes first in the table, so the
    // result goes back from otherWalker to walker.
    ford->name = "Ford";
    At(6000);
    EXPECT_EQ(units->GetList(), TQueryList{walker});
}

// No settlement is made in this test: a query is created and shared by its texts alone, whether or
// not they name anything.
TEST_F(SettlementQueryTest, SharingKeys) {
    CZRUnitsInSettlementQuery* q = CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", kUnitsAroundSettlement);
    EXPECT_EQ(CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", kUnitsAroundSettlement), q);
    EXPECT_EQ(q->GetRefCount(), 0);  // sharing adds no reference
    EXPECT_NE(CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", kUnitsGuardingSettlement), q);
    EXPECT_NE(CZRUnitsInSettlementQuery::FindOrCreate("Ford ", "Walker", kUnitsAroundSettlement), q);
    EXPECT_NE(CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Bowman", kUnitsAroundSettlement), q);
    // The four are the first query, the guarding one, the one with a space after the name and the
    // one for "Bowman". The repeated call added nothing.
    EXPECT_EQ(CZRUnitsInSettlementQuery::Instances().size(), 4u);
    for (int32_t which : {-1, 3}) EXPECT_EQ(CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", which), nullptr);
    CZRBuildingsInSettlementQuery* b = CZRBuildingsInSettlementQuery::FindOrCreate("Ford", "Hut");
    EXPECT_EQ(CZRBuildingsInSettlementQuery::FindOrCreate("Ford", "Hut"), b);
    // Swapping the two texts must give another query, since the settlement name and the class name
    // are separate parts of the key.
    EXPECT_NE(CZRBuildingsInSettlementQuery::FindOrCreate("Hut", "Ford"), b);
    ReleaseAllQueries();
    EXPECT_TRUE(CZRUnitsInSettlementQuery::Instances().empty());
    EXPECT_TRUE(CZRBuildingsInSettlementQuery::Instances().empty());
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
}

TEST_F(SettlementQueryTest, PersistenceRoundTrip) {
    using settlement_query_test_detail::LoadKinds;
    using settlement_query_test_detail::SaveKinds;
    // The queries start at 500 and are not asked for a list before the save, so their next refresh
    // is still 500. The text and the reloaded query are both checked for that number.
    At(500);
    // The added reference gives a count other than the 0 of a fresh query, so the check for 1
    // after loading shows that the count was saved.
    CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Bowman", kUnitsGuardingSettlement)->AddRef();
    CZRBuildingsInSettlementQuery::FindOrCreate("Mill", "Shed");

    const std::string xml = SaveKinds(CZRPersistStreamSaveXML());
    for (const char* part :
         {"UnitsInSettlementQueries", "CZRUnitsInSettlementQuery", "<refresh_interval>2000</refresh_interval>",
          "<class>Bowman</class>", "<settlement_name>Ford</settlement_name>", "<which_units>2</which_units>",
          "BuildingInSettlementQueries", "CZRBuildingsInSettlementQuery", "<refresh_interval>1000</refresh_interval>",
          "<class>Shed</class>", "<settlement_name>Mill</settlement_name>", "<next_refresh>500</next_refresh>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;

    const std::string bytes = SaveKinds(CZRPersistStreamSave());
    ReleaseAllQueries();
    ASSERT_EQ(LoadKinds(bytes), nullptr);
    ASSERT_EQ(CZRUnitsInSettlementQuery::Instances().size(), 1u);
    ASSERT_EQ(CZRBuildingsInSettlementQuery::Instances().size(), 1u);
    CZRUnitsInSettlementQuery* units = CZRUnitsInSettlementQuery::Instances()[0];
    EXPECT_EQ(units->GetWhichUnits(), kUnitsGuardingSettlement);
    EXPECT_EQ(units->GetSettlementName(), "Ford");
    EXPECT_EQ(units->GetClassText(), "Bowman");
    EXPECT_EQ(units->GetRefCount(), 1);
    EXPECT_EQ(units->GetNextRefresh(), 500u);
    EXPECT_EQ(CZRBuildingsInSettlementQuery::Instances()[0]->GetSettlementName(), "Mill");
    // Saving the loaded queries must give the same bytes again, which also catches fields that
    // have no check of their own above.
    EXPECT_EQ(SaveKinds(CZRPersistStreamSave()), bytes);
    // Loaded queries are shared again.
    EXPECT_EQ(CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Bowman", kUnitsGuardingSettlement), units);
    ReleaseAllQueries();

    // A saved which_units outside 0..2 names no kind of units: the load is refused.
    const std::string saved("Ford\x02\x00\x00\x00", 8);
    // The pattern is the four letters of the name followed by the number 2 in four bytes, lowest
    // byte first. Its place in the saved data thus gives the position of which_units as at + 4.
    const size_t at = bytes.find(saved);
    ASSERT_NE(at, std::string::npos);
    for (const char* which : {"\x03\x00\x00\x00", "\xff\xff\xff\xff"}) {
        std::string bad = bytes;
        // The four bytes are replaced by 3 and then by -1, the nearest values on either side of
        // 0..2. The length is passed because the zero bytes would otherwise end the text early.
        bad.replace(at + 4, 4, which, 4);
        EXPECT_EQ(LoadKinds(bad), ERR_BADPARAMS);
        ReleaseAllQueries();
    }
}
