// A ship with passengers saved in the middle of a voyage and loaded into a fresh world goes on
// exactly as the unsaved run, and lands its passengers at the same points; its saved form is
// pinned byte for byte around the passengers' holder.
#include "game/units/ship.h"

#include "game/buildings/holder.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ship_persist_test {

using unittest::World;

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"classes/Boat.sc.xml",
     "<class id=\"Boat\" parent=\"Walker\" cpp_class=\"CZRShip\"><method sig=\"boardunit\" zs=\"s/capture.zs\"/>"
     "<properties max_units_to_board=\"10\" water_unit=\"1\" radius=\"30\" repair_rate=\"0\"/></class>"},
    {"data/zrConst.ini", "[GamePlay]\nPopulationRepairBase=0\nShipRepairInterval=500\n"},
};

struct TWorld {
    World w;
    TWorld() : w(kFiles) {
        ResetHolderConstants();
        ResetShipSettings();
        InstallHolderResolver();
    }
    ~TWorld() {
        w.ClearObjects();
        ResetShipSettings();
    }
};

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

constexpr uint32_t kSaveTime = 900;
constexpr uint32_t kEndTime = 6000;

struct TRun {
    uint32_t checksum = 0, sync = 0;
    TPoint shipPos;
    int32_t health = 0;
    std::vector<TPoint> landed;
    std::vector<unittest::Marked> marks;
    size_t queued = 0;
};

// The voyage's saved objects: the bonus table, the ship and the unit waiting to board.
zrtest::TPersistBody VoyageObjects(CZRShip*& ship, CZRUnit*& waiting) {
    return [&ship, &waiting](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        PersistObjPtr(ship, s, "ship");
        PersistObjPtr(waiting, s, "waiting");
    };
}

void Save(TWorld& t, CZRShip* ship, CZRUnit* waiting, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(t.w, VoyageObjects(ship, waiting));
}

CZRShip* Load(TWorld& t, const std::string& bytes) {
    // A fresh run has read no ship settings: the load reads them.
    ResetShipSettings();
    CZRShip* ship = nullptr;
    CZRUnit* waiting = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(t.w, bytes, VoyageObjects(ship, waiting)), nullptr);
    EXPECT_TRUE(ShipSettingsRead());
    return ship;
}

TRun Finish(TWorld& t, CZRShip* ship) {
    TRun r;
    unittest::g_Marks.clear();
    t.w.Run(kEndTime);
    const std::deque<uint16_t> aboard = ship->GetBoardHolder()->GetUnitHandles();
    ship->UnboardAll();
    for (uint16_t h : aboard) r.landed.push_back(FindUnit(h) ? FindUnit(h)->GetPos() : kOffMapPoint);
    t.w.Run(kEndTime + 100);
    r.checksum = t.w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    r.shipPos = ship->GetPos();
    r.health = ship->GetHealth();
    r.marks = unittest::g_Marks;
    r.queued = ship->GetBoardingQueue().Handles().size();
    return r;
}

TEST(CZRShipPersist, AVoyageSavedMidwayGoesOnTheSameAfterLoading) {
    std::string bytes;
    TRun straight, loaded;
    {
        TWorld t;
        auto* ship = ZrCast<CZRShip>(t.w.Spawn("Boat", {1000, 1000}, 0));
        ASSERT_NE(ship, nullptr);
        for (int i = 0; i < 3; ++i) {
            CZRUnit* u = t.w.Spawn("Walker", {1000 + 20 * i, 1050}, 0);
            ASSERT_TRUE(ship->BoardUnit(u));
        }
        CZRUnit* waiting = t.w.Spawn("Walker", {1400, 1400}, 0);
        t.w.Run(50);
        ship->AddToBoardingQueue(waiting);
        ship->SetHealth(40);
        ship->SetAiTransport("land", {3000, 3000});
        std::vector<TPoint> way;
        for (int i = 1; i <= 12; ++i) way.push_back({1000 + 40 * i, 1000 + 20 * (i % 4)});
        ship->SetPath(new unittest::CTestPath(way));
        ship->SetAction(kActionWalk);
        t.w.Run(kSaveTime);
        ASSERT_NE(ship->GetPath(), nullptr);  // mid-voyage
        Save(t, ship, waiting, &bytes);
        straight = Finish(t, ship);
        EXPECT_EQ(ship->GetPath(), nullptr);  // it arrived
    }
    {
        TWorld t;
        CZRShip* ship = Load(t, bytes);
        ASSERT_NE(ship, nullptr);
        CZRHolder* h = ship->GetBoardHolder();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->GetShipHandle(), ship->GetHandle());
        EXPECT_EQ(h->GetUnitCount(), 3);
        for (uint16_t p : h->GetUnitHandles()) {
            ASSERT_NE(FindUnit(p), nullptr);
            EXPECT_EQ(FindUnit(p)->GetHolderShip(), ship->GetHandle());
        }
        EXPECT_EQ(ship->GetTransPt(), (TPoint{3000, 3000}));
        EXPECT_EQ(ship->GetAiTransportSig(), "land");
        EXPECT_EQ(ship->GetBoardingQueue().Handles().size(), 1u);
        loaded = Finish(t, ship);
    }
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.shipPos, straight.shipPos);
    EXPECT_EQ(straight.shipPos, (TPoint{1480, 1000}));
    EXPECT_EQ(loaded.health, straight.health);
    EXPECT_EQ(straight.health, 88);  // 40, then 12 repair steps of isqrt(3 x 7) = 4, one every 500 ms
    EXPECT_EQ(loaded.landed, straight.landed);
    EXPECT_EQ(straight.landed.size(), 3u);
    EXPECT_EQ(loaded.marks, straight.marks);
    EXPECT_EQ(loaded.queued, straight.queued);
}

TEST(CZRShipPersist, TheSavedFormIsPinned) {
    TWorld t;
    auto* ship = ZrCast<CZRShip>(t.w.Spawn("Boat", {1000, 1000}, 0));
    ASSERT_NE(ship, nullptr);
    CZRUnit* a = t.w.Spawn("Walker", {1000, 1050}, 0);
    CZRUnit* waiting = t.w.Spawn("Walker", {1400, 1400}, 0);
    ASSERT_TRUE(ship->BoardUnit(a));
    ship->AddToBoardingQueue(waiting);
    ship->SetAiTransport("land", {3000, -1});
    ship->FixVariationValue = 7;
    ASSERT_EQ(ship->GetHandle(), 1u);
    ASSERT_EQ(ship->GetBoardHolderHandle(), 2u);
    ASSERT_EQ(a->GetHandle(), 3u);
    ASSERT_EQ(waiting->GetHandle(), 4u);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { s.PersistObject(ship, "ship", 0); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // Behind the unit: no launch, no fixed variation (7 kept), no shield; then the holder in full
    // (class id 22, its handle 2, no settlement, ship 1, 10 places, 1 unit, health fields 0, its
    // list: unit 3, owned, no reference), then the passenger in full.
    const std::string head = "00000000" "00000000" "07000000" "00000000" "1600" "0200" "ffff" "0100" "0a000000"
                             "01000000" "00000000" "00000000" "01000000" "0300" "01000000" "00000000";
    const std::string hex = Hex(bytes);
    const size_t at = hex.find(head);
    ASSERT_NE(at, std::string::npos) << hex;
    // The end: no build frame, the transport point and name, the queue (unit 4, owned, no reference).
    const std::string tail = "00000000" "b80b0000" "ffffffff" "04000000" "6c616e64" "01000000" "0400" "01000000" "00000000";
    ASSERT_GE(hex.size(), tail.size());
    EXPECT_EQ(hex.substr(hex.size() - tail.size()), tail);
    EXPECT_LT(at, hex.size() - tail.size());
}

TEST(CZRShipPersist, AHolderOfAnotherOwnerIsRefused) {
    std::string bytes;
    {
        TWorld t;
        auto* ship = ZrCast<CZRShip>(t.w.Spawn("Boat", {1000, 1000}, 0));
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(ship, "ship", 0); }), nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The holder names ship 1; make it name ship 9.
    const std::string holder("\x16\x00\x02\x00\xFF\xFF\x01\x00", 8);
    const size_t at = bytes.find(holder);
    ASSERT_NE(at, std::string::npos);
    std::string forged = bytes;
    forged[at + 6] = 9;
    TWorld t;
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    CZRShip* ship = nullptr;
    EXPECT_EQ(PersistCatch([&] { PersistObjPtr(ship, s, "ship"); }), ERR_INVALIDFORMAT);
    // The refused holder belongs to nobody; the ship is found by its handle and goes with the world.
    for (CZRPersistent* p : s.LoadedObjects())
        if (auto* h = ZrCast<CZRHolder>(PersistentAsObject(p))) delete h;
}

}  // namespace ship_persist_test
