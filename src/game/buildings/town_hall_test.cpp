// Town halls, outposts and taverns: the tribute and loan switches, the town hall's map attribute
// "data", clones of the right class, and the saved forms of all four classes.
#include "game/buildings/town_hall.h"

#include "engine/files/mem_file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/town_hall_test_util.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/class_ids.h"

#include <gtest/gtest.h>

#include <string>

using halltest::THallTown;

namespace town_hall_test_detail {

enum TTarget { kNoTarget, kOwnStore, kSupporter, kEnemy };

}  // namespace town_hall_test_detail

TEST(CZRTownHall, TheTributeSwitchFollowsTheSupplyTargetAndItsOwner) {
    using namespace town_hall_test_detail;
    struct TCase {
        const char* cls;
        TTarget target;
        bool tribute, stoptribute;  // enabled
    };
    const TCase cases[] = {
        {"Village", kNoTarget, true, false},
        {"Village", kOwnStore, false, true},    // a store of the same owner
        {"Village", kSupporter, false, true},   // an ally that supports this owner
        {"Village", kEnemy, true, false},
        {"Dock", kSupporter, false, true},      // shipyards switch too
        {"Outpost", kSupporter, false, true},   // every outpost
        {"Outpost", kEnemy, true, false},
        {"City", kSupporter, true, true},       // other town halls: the building's answer
    };
    for (const TCase& c : cases) {
        THallTown t;
        CZRSettlement* own = t.town.Make(0, 0, 2, 50, 100, 200);
        CZRSettlement* other = t.town.Make(1, c.target == kOwnStore ? 0 : 1, 1, 50, 100);
        t.Place("City", other, {3000, 3000});
        CZRBuilding* b = t.Place(c.cls, own, {1000, 1000});
        TGameState& g = GetWorld().State();
        // Player 1 supports player 0 or is at war with it; player 0's own word never matters.
        g.players[1].SetRelation(g.players[0], c.target == kSupporter ? kRelationAllied | kRelationSupport : 0);
        g.players[0].SetRelation(g.players[1], kRelationAllied | kRelationSupport);
        if (c.target != kNoTarget)
            own->GetWarehouse()->SupplyTarget() = CZRSupplyLink(other->GetWarehouseHandle(), kResourceFood);
        const std::string what = std::string(c.cls) + " target " + std::to_string(c.target);
        EXPECT_EQ(b->IsCmdEnabled(t.Cmd("tribute")), c.tribute) << what;
        EXPECT_EQ(b->IsCmdEnabled(t.Cmd("stoptribute")), c.stoptribute) << what;
        EXPECT_TRUE(b->IsCmdEnabled(t.Cmd("other"))) << what;
        EXPECT_FALSE(b->IsCmdEnabled(t.Cmd("repair"))) << what;  // the building's rule stays
    }
}

TEST(CZRTavern, TheLoanSwitchFollowsTheLoanAndTheGold) {
    struct TCase {
        int32_t loan, gold;
        bool getloan, repayloan;  // "getloanR" answers as "getloan"
    };
    const TCase cases[] = {
        {0, 100, true, false},
        {0, 0, true, false},
        {500, 100, false, true},
        {500, 0, false, false},  // nothing to repay with
    };
    for (const TCase& c : cases) {
        THallTown t;
        CZRSettlement* s = t.town.Make(0, 0, 1, 50, 100, c.gold);
        s->loan = c.loan;
        CZRBuilding* tavern = t.Place<CZRTavern>("Tavern", s, {1000, 1000});
        ASSERT_EQ(s->GetResource(kResourceGold), c.gold);
        EXPECT_EQ(tavern->IsCmdEnabled(t.Cmd("getloan")), c.getloan) << c.loan << "/" << c.gold;
        EXPECT_EQ(tavern->IsCmdEnabled(t.Cmd("getloanR")), c.getloan) << c.loan << "/" << c.gold;
        EXPECT_EQ(tavern->IsCmdEnabled(t.Cmd("repayloan")), c.repayloan) << c.loan << "/" << c.gold;
        EXPECT_TRUE(tavern->IsCmdEnabled(t.Cmd("tribute")));
    }
}

TEST(CZRTownHall, TheMapAttributeDataIsWrittenFirstAndReadWithoutRegardToCase) {
    THallTown t;
    CZRSettlement* s = t.town.Make(0, 0, 1, 50, 100);
    auto* hall = t.Place<CZRTownHall>("Inn", s, {1000, 1000});
    EXPECT_EQ(hall->data, -1);
    EXPECT_EQ(hall->busy, 0);
    hall->data = 7;
    CGrowableMemFile out;
    ASSERT_EQ(hall->WriteMapProps(&out), nullptr);
    EXPECT_EQ(out.Bytes().rfind("\r\n\tdata=\"7\"\r\n\t", 0), 0u) << out.Bytes();

    const TXMLAttribute attrs[] = {{"x", "1500"}, {"y", "1200"}, {"DATA", "3"}};
    TXMLElement e{};
    e.name = "object";
    e.text = "";
    e.attributeCount = 3;
    e.attributes = attrs;
    hall->ReadMapProps(&e);
    EXPECT_EQ(hall->data, 3);
    EXPECT_EQ(hall->GetPos(), (TPoint{1500, 1200}));
    // Without the attribute the hall has no inn record.
    e.attributeCount = 2;
    hall->ReadMapProps(&e);
    EXPECT_EQ(hall->data, -1);
}

TEST(CZRTownHall, ClonesKeepTheirClassAndTeleportsAreNotCloned) {
    THallTown t;
    CZRSettlement* s = t.town.Make(0, 0, 1, 50, 100);
    for (const char* cls : {"Village", "Outpost", "Tavern"}) {
        CZRBuilding* b = t.Place(cls, s, {1000, 1000});
        CZRMapObj* copy = b->Clone();
        ASSERT_NE(copy, nullptr) << cls;
        EXPECT_EQ(copy->GetClassName(), b->GetClassName()) << cls;
        EXPECT_EQ(copy->GetPos(), b->GetPos()) << cls;
    }
    auto* tp = t.Place<CZRTeleport>("Teleport", s, {2000, 2000});
    EXPECT_EQ(tp->Clone(), nullptr);
}

TEST(CZRTownHallPersist, EachSavedFormIsItsClassIdTheBuildingAndItsOwnFields) {
    using namespace halltest;
    struct TCase {
        const char* cls;
        uint16_t classId;
        size_t size;  // pinned
        uint64_t hash;
        const char* seed;  // of the building load fuzz target
    };
    const TCase cases[] = {
        {"Village", 28, 291, 12617955982523664851ull, "town_hall"},
        {"Outpost", 24, 283, 15317666075962092920ull, "outpost"},
        {"Tavern", 58, 282, 3748733005899688932ull, "tavern"},
        {"Teleport", 59, 286, 17491061233707674365ull, "teleport"},
    };
    for (const TCase& c : cases) {
        std::string bytes;
        uint16_t partnerHandle = 0xFFFF;
        // The same two settlements and a partner teleport in both worlds, so handles agree.
        auto setUp = [&](THallTown& t) {
            CZRSettlement* s = t.town.Make(0, 1, 1, 50, 100, 300);
            CZRSettlement* far = t.town.Make(1, 1, 1, 50, 100);
            auto* partner = t.Place<CZRTeleport>("Teleport", far, {5000, 5000});
            partnerHandle = static_cast<uint16_t>(partner->GetHandle());
            CZRBuilding* b = t.Place(c.cls, s, {1000, 1200});
            t.town.w.Run(5);
            b->SetUserName("Keep");
            if (auto* hall = ZrCast<CZRTownHall>(b)) {
                hall->data = 4;
                hall->busy = 1;
            }
            if (auto* tp = ZrCast<CZRTeleport>(b)) tp->LinkTo(partner);
            return b;
        };
        std::string tail;
        {
            THallTown t;
            CZRBuilding* b = setUp(t);
            bytes = SaveObject(b);
            WriteSeed(c.seed, bytes);
            if (ZrCast<CZRTownHall>(b)) tail = Le32(4) + Le32(1);
            if (ZrCast<CZRTeleport>(b)) tail = Le16(partnerHandle);
            // The class id, the building's form, then the class's own fields.
            EXPECT_EQ(bytes.substr(0, 2), Le16(c.classId)) << c.cls;
            EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail) << c.cls;
        }
        THallTown t;
        CZRBuilding* orig = setUp(t);
        const uint32_t handle = orig->GetHandle();
        delete orig;
        CZRBuilding* b = LoadObject<CZRBuilding>(bytes);
        ASSERT_NE(b, nullptr) << c.cls;
        EXPECT_STREQ(b->GetClassName(), ClassIdName(c.classId));
        EXPECT_EQ(b->GetHandle(), handle);
        EXPECT_EQ(b->GetUserName(), "Keep");
        EXPECT_EQ(b->GetScriptClass(), t.town.w.Class(c.cls));
        if (auto* hall = ZrCast<CZRTownHall>(b)) {
            EXPECT_EQ(hall->data, 4);  // not an inn: no record is checked
            EXPECT_EQ(hall->busy, 1);
        }
        if (auto* tp = ZrCast<CZRTeleport>(b)) {
            EXPECT_EQ(tp->GetDestination(), partnerHandle);
            EXPECT_EQ(tp->GetExitVector(), (TPoint{40, -25}));  // from the class again
        }
        const std::string again = SaveObject(b);
        EXPECT_EQ(again.size(), bytes.size()) << c.cls;
        EXPECT_EQ(again.substr(again.size() - tail.size()), tail) << c.cls;
        // The bytes are pinned: a change of a field's width or order shows here.
        EXPECT_EQ(bytes.size(), c.size) << c.cls;
        EXPECT_EQ(Fnv(bytes), c.hash) << c.cls;
    }
}
