#include "game/queries/map_area_query.h"

#include "game/queries/query_world_test.h"

#include <cstdlib>
#include <fstream>

using MapAreaQueryTest = QueryWorldTest;

namespace map_area_query_test_detail {

zrtest::TPersistBody AreaInstances(bool circles) {
    return circles ? zrtest::TPersistBody(CZRCircleAreaQuery::PersistInstances)
                   : zrtest::TPersistBody(CZRRectAreaQuery::PersistInstances);
}

std::string SaveInstances(CZRPersistStream&& stream, bool circles) {
    return zrtest::SaveThrough(std::move(stream), AreaInstances(circles));
}

ErrName LoadInstances(const std::string& bytes, bool circles) {
    return zrtest::LoadThrough(bytes, AreaInstances(circles));
}

}  // namespace map_area_query_test_detail

using map_area_query_test_detail::LoadInstances;
using map_area_query_test_detail::SaveInstances;

TEST_F(MapAreaQueryTest, EqualRequestsShareOneQueryStartedOnce) {
    At(3000);
    const TRectArea area(TRect{0, 0, 511, 511});
    CZRRectAreaQuery* q = CZRRectAreaQuery::FindOrCreate(area, "Base,Hut");
    EXPECT_EQ(q->GetRefCount(), 0);  // the caller takes its own reference
    EXPECT_EQ(CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 511, 511}), "Base,Hut"), q);
    EXPECT_EQ(q->GetThreadCount(), 1u);
    EXPECT_EQ(q->FindThread(kQueryPurgeThread)->time, 3000);
    EXPECT_EQ(q->GetRefreshInterval(), kMapAreaRefreshInterval);
    EXPECT_EQ(q->GetNextRefresh(), 3000u);
    // One parameter different: another query. A space after the comma is part of the name.
    EXPECT_NE(CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 511, 512}), "Base,Hut"), q);
    EXPECT_NE(CZRRectAreaQuery::FindOrCreate(area, "Base, Hut"), q);
    EXPECT_EQ(CZRRectAreaQuery::Instances().size(), 3u);

    CZRCircleAreaQuery* c = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({500, 500}, 100), "Base");
    EXPECT_EQ(CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({500, 500}, 100), "Base"), c);
    EXPECT_NE(CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({500, 500}, 101), "Base"), c);
    EXPECT_STREQ(q->GetClassName(), "CZRMapAreaQuery<TRectArea>");
    EXPECT_STREQ(c->GetClassName(), "CZRMapAreaQuery<TCircleArea>");
    EXPECT_NE(ZrCast<CZRComplexQuery>(c), nullptr);
    EXPECT_EQ(ZrCast<CZRRectAreaQuery>(c), nullptr);

    CZRRectAreaQuery::DeleteAll();
    EXPECT_TRUE(CZRRectAreaQuery::Instances().empty());
    EXPECT_EQ(CZRCircleAreaQuery::Instances().size(), 2u);
}

TEST_F(MapAreaQueryTest, CollectsLivingObjectsOfTheClassesInGridOrder) {
    // Rectangle 200..800 x 200..800 covers cells 0..3 of rows 0..3; cell (1, 1) lies wholly inside.
    CZRScriptObj* bowman = Spawn("Bowman", 600, 300);  // cell (2, 1)
    CZRScriptObj* walker = Spawn("Walker", 300, 300);  // cell (1, 1): before the bowman
    CZRScriptObj* edge = Spawn("Base", 800, 800);      // on the bottom-right corner
    Spawn("Base", 801, 500);                           // one unit outside
    CZRScriptObj* dead = Spawn("Base", 400, 400);
    dead->health = 0;
    CZRScriptObj* tmpl = Spawn("Base", 450, 450, kMapObjUnit | kMapObjTemplate);
    CZRScriptObj* hut = Spawn("Hut", 500, 500, kMapObjBuilding | 1u);  // not a listed class
    CZRScriptObj* top = Spawn("Walker", 700, 200);                     // cell (2, 0): first row

    CZRRectAreaQuery* q = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{200, 200, 800, 800}), "Base,Walker");
    q->AddRef();
    // The bowman descends from both listed classes and is collected once.
    EXPECT_EQ(q->GetList(), (TQueryList{H(top), H(walker), H(bowman), H(edge)}));

    // (600, 300) lies exactly on the circle; (700, 200) is beyond it.
    CZRCircleAreaQuery* c = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({300, 300}, 300), "Walker");
    EXPECT_EQ(c->GetList(), (TQueryList{H(walker), H(bowman)}));

    // Once the list is due, Contains and IsEmpty test the game state with the refresh's own rules
    // and leave the list and its refresh time alone.
    At(1000);
    const struct {
        CZRScriptObj* obj;
        bool contained;
    } direct[] = {{top, true}, {edge, true}, {dead, false}, {tmpl, false}, {hut, false}};
    for (const auto& d : direct) EXPECT_EQ(q->Contains(H(d.obj)), d.contained) << d.obj->x << "," << d.obj->y;
    EXPECT_FALSE(q->Contains(0x4321));  // no object
    EXPECT_FALSE(q->IsEmpty());
    EXPECT_EQ(q->GetNextRefresh(), 1000u);
    walker->SetPos(TPoint{3000, 3000}, false, false);
    EXPECT_FALSE(q->Contains(H(walker)));
    EXPECT_EQ(q->GetList(), (TQueryList{H(top), H(bowman), H(edge)}));
    EXPECT_EQ(q->GetNextRefresh(), 2000u);
    // Before the next refresh the stored list answers, stale or not.
    bowman->health = 0;
    EXPECT_TRUE(q->Contains(H(bowman)));
    q->Release();
}

TEST_F(MapAreaQueryTest, UnknownClassesGiveAnEmptyQuery) {
    Spawn("Base", 100, 100);
    Spawn("Walker", 110, 100);
    Spawn("Hut", 120, 100, kMapObjBuilding | 1u);
    const TRectArea area(TRect{0, 0, 1000, 1000});
    for (const char* text : {"Nobody", "", "Base ,Hut ", " Walker", ","}) {
        CZRRectAreaQuery* q = CZRRectAreaQuery::FindOrCreate(area, text);
        EXPECT_TRUE(q->IsEmpty()) << '"' << text << '"';  // due: the direct test
        EXPECT_TRUE(q->GetList().empty()) << '"' << text << '"';
    }
    // An alias names its class; unknown and empty pieces are skipped.
    EXPECT_EQ(CZRRectAreaQuery::FindOrCreate(area, "Nobody,,Person")->GetList().size(), 1u);
}

TEST_F(MapAreaQueryTest, AreasBeyondTheMapAndEmptyCircles) {
    CZRScriptObj* corner = Spawn("Base", 0, 0);
    CZRScriptObj* far = Spawn("Base", 4095, 4095);
    EXPECT_EQ(CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({-100, 0}, 100), "Base")->GetList(),
              (TQueryList{H(corner)}));
    EXPECT_EQ(CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({-100, 0}, 99), "Base")->GetList(), TQueryList{});
    EXPECT_EQ(CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), "Base")
                  ->GetList(),
              (TQueryList{H(corner), H(far)}));
    EXPECT_TRUE(CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{10, 10, 0, 0}), "Base")->IsEmpty());
    CZRCircleAreaQuery* none = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({0, 0}, -1), "Base");
    EXPECT_TRUE(none->IsEmpty());
    EXPECT_FALSE(none->Contains(H(corner)));
    // A radius whose square does not fit 32 bits covers the whole map.
    EXPECT_EQ(CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({0, 0}, 60000), "Base")->GetList(),
              (TQueryList{H(corner), H(far)}));
    // Without a current map nothing is found and nothing fails.
    SetCurrentMap(nullptr);
    CZRRectAreaQuery* q = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 100, 100}), "Base");
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_FALSE(q->Contains(H(corner)));
    EXPECT_TRUE(q->GetList().empty());
    SetCurrentMap(map.get());
}

TEST_F(MapAreaQueryTest, BinarySaveIsPinnedAndLoadsBack) {
    At(10000);
    CZRRectAreaQuery* q = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{-5, 16, 300, 256}), "Base,Hut");
    q->AddRef();
    q->AddRef();
    Spawn("Base", 100, 100);
    EXPECT_EQ(q->GetList().size(), 1u);  // next refresh 11000
    const uint16_t handle = H(q);
    const std::string bytes = SaveQueryBytes(q);
    const std::string h = QueryHex(std::string{static_cast<char>(handle & 0xFF), static_cast<char>(handle >> 8)});
    // class id 48; handle, scheduler 0 with entries (0x80); the purge entry: due 10000, id 62,
    // queue position 0, two parameters; end -2; refcount 2; next refresh 11000; interval 1000;
    // class text; left, top, right, bottom.
    EXPECT_EQ(QueryHex(bytes), "30 00 " + h +
                                   " 80 10 27 00 00 3e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 fe ff ff ff"
                                   " 02 00 00 00 f8 2a 00 00 e8 03 00 00"
                                   " 08 00 00 00 42 61 73 65 2c 48 75 74"
                                   " fb ff ff ff 10 00 00 00 2c 01 00 00 00 01 00 00");

    // Loaded: saved count, refresh times and area; an empty list until the next refresh.
    CZRRectAreaQuery::DeleteAll();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* root = nullptr;
    ASSERT_EQ(PersistCatch([&] { root = load.PersistObject(nullptr, "root", 0); }), nullptr);
    auto* loaded = ZrCast<CZRRectAreaQuery>(PersistentAsObject(root));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(H(loaded), handle);
    EXPECT_EQ(loaded->GetRefCount(), 2);
    EXPECT_EQ(loaded->GetNextRefresh(), 11000u);
    EXPECT_EQ(loaded->GetClassText(), "Base,Hut");
    EXPECT_EQ(loaded->GetArea(), TRectArea(TRect{-5, 16, 300, 256}));
    EXPECT_EQ(loaded->FindThread(kQueryPurgeThread)->time, 10000);
    EXPECT_TRUE(CZRRectAreaQuery::Instances().empty());  // the kind's list loader puts it back
    EXPECT_EQ(SaveQueryBytes(loaded), bytes);
    At(10999);
    EXPECT_TRUE(loaded->GetList().empty());
    At(11000);
    EXPECT_EQ(loaded->GetList().size(), 1u);
}

TEST_F(MapAreaQueryTest, CircleSaveRecomputesTheSquaredRadius) {
    CZRCircleAreaQuery* q = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({700, -3}, 50000), "Walker");
    const std::string bytes = SaveQueryBytes(q);
    EXPECT_EQ(QueryHex(bytes.substr(bytes.size() - 12)), "bc 02 00 00 fd ff ff ff 50 c3 00 00");
    CZRCircleAreaQuery::DeleteAll();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* root = nullptr;
    ASSERT_EQ(PersistCatch([&] { root = load.PersistObject(nullptr, "root", 0); }), nullptr);
    auto* loaded = ZrCast<CZRCircleAreaQuery>(PersistentAsObject(root));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetArea().r2, int64_t{50000} * 50000);
}

TEST_F(MapAreaQueryTest, XmlSaveShowsTheSections) {
    At(2500);
    CZRCircleAreaQuery* q = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({10, 20}, 30), "Base");
    q->AddRef();
    std::string xml = SaveInstances(CZRPersistStreamSaveXML(), true);
    for (const char* part : {"CZRMapAreaQueries", "properties", "<count>1</count>", "object", "CZRMapAreaQuery",
                             "CZRComplexQuery", "<refcount>1</refcount>", "<next_refresh>2500</next_refresh>",
                             "<refresh_interval>1000</refresh_interval>", "<class>Base</class>", "CircleArea",
                             "<x>10</x>", "<y>20</y>", "<radius>30</radius>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    // Sections come in order: the complex part inside the map-area part, the circle last.
    EXPECT_LT(xml.find("CZRMapAreaQuery"), xml.find("CZRComplexQuery"));
    EXPECT_LT(xml.find("<refresh_interval>"), xml.find("<class>"));
    EXPECT_LT(xml.find("<class>"), xml.find("CircleArea"));
    q->Release();
}

TEST_F(MapAreaQueryTest, InstanceListsRoundTrip) {
    // No instances: count 0, and loading leaves the list empty.
    std::string empty = SaveInstances(CZRPersistStreamSave(), false);
    EXPECT_EQ(QueryHex(empty), "00 00 00 00");
    CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Base");
    EXPECT_EQ(LoadInstances(empty, false), nullptr);
    EXPECT_TRUE(CZRRectAreaQuery::Instances().empty());
    ReleaseAllQueries();

    CZRRectAreaQuery* a = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Base");
    CZRRectAreaQuery* b = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Hut");
    a->AddRef();
    const std::string bytes = SaveInstances(CZRPersistStreamSave(), false);
    ReleaseAllQueries();
    ASSERT_EQ(LoadInstances(bytes, false), nullptr);
    ASSERT_EQ(CZRRectAreaQuery::Instances().size(), 2u);
    EXPECT_EQ(CZRRectAreaQuery::Instances()[0]->GetClassText(), "Base");
    EXPECT_EQ(CZRRectAreaQuery::Instances()[1]->GetClassText(), "Hut");
    EXPECT_EQ(CZRRectAreaQuery::Instances()[0]->GetRefCount(), 1);
    // Loaded queries are shared again by equal requests.
    EXPECT_EQ(CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Hut"), CZRRectAreaQuery::Instances()[1]);
    (void)b;
}

TEST_F(MapAreaQueryTest, InstanceListLoadRefusesOrSkipsBadReferences) {
    // A count that the bytes cannot hold.
    EXPECT_EQ(LoadInstances(std::string("\xff\xff\xff\x7f", 4), false), ERR_INVALIDFORMAT);
    // Null references are skipped; a circle query in the rectangle list is skipped too.
    CZRCircleAreaQuery* c = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({1, 2}, 3), "Base");
    std::string circleRef = SaveQueryBytes(c);
    ReleaseAllQueries();
    std::string list = std::string("\x02\x00\x00\x00\xff\xff", 6) + circleRef;
    EXPECT_EQ(LoadInstances(list, false), nullptr);
    EXPECT_TRUE(CZRRectAreaQuery::Instances().empty());
    EXPECT_TRUE(CZRCircleAreaQuery::Instances().empty());
    EXPECT_EQ(CZRComplexQuery::LiveQueries().size(), 1u);  // the teardown still finds it
    ReleaseAllQueries();
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
    // The same query named twice is listed once (deleting the kind must delete it once).
    CZRRectAreaQuery* r = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 1, 1}), "Base");
    (void)r;
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] {
                  uint32_t two = 2;
                  save.PersistDword(two, "count");
                  save.PersistObject(r, "ma-query", 0);
                  save.PersistObject(r, "ma-query", 0);
              }),
              nullptr);
    const std::string twice = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    ReleaseAllQueries();
    ASSERT_EQ(LoadInstances(twice, false), nullptr);
    EXPECT_EQ(CZRRectAreaQuery::Instances().size(), 1u);
}

// Writes the seeds of fuzz/query_load_fuzz: a first byte choosing the kind (bit 0: circles),
// then the kind's saved instance list.
TEST_F(MapAreaQueryTest, SeedsForTheFuzzTarget) {
    const char* dir = std::getenv("ZR_WRITE_QUERY_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_QUERY_SEEDS not set";
    auto write = [&](const char* name, char kind, const std::string& bytes) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << kind << bytes;
    };
    write("rect_empty.bin", 0, SaveInstances(CZRPersistStreamSave(), false));
    At(4000);
    CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 600, 600}), "Base,Walker")->AddRef();
    CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{-50, 100, 5000, 200}), "Nobody,,Person");
    const std::string rects = SaveInstances(CZRPersistStreamSave(), false);
    write("rects.bin", 0, rects);
    write("rects_cut.bin", 0, rects.substr(0, rects.size() / 2));
    CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({300, 300}, 300), "Walker");
    CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({0, 0}, 60000), "Base");
    write("circles.bin", 1, SaveInstances(CZRPersistStreamSave(), true));
    write("rects_as_circles.bin", 1, rects);
}
