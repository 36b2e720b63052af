// The map analysis in a game: settlement and building kinds, the verifier check, catapult spots
// outside gates and round outposts, and the analysis saved mid-game and loaded into a fresh world.
#include "ai/catapult_spots.h"
#include "ai/global_ai_game.h"
#include "ai/kind_tests.h"

#include "engine/core/errors.h"
#include "game/buildings/gate.h"
#include "game/buildings/gate_test_util.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using settlement_test_detail::TTown;

namespace {

Entity g_GateEntity, g_PointGateEntity;

// A town world with the kind classes (all but "Outpost" when `outpost` is false) and a gate whose
// pass points lie 48 units left and right of its position.
struct TAiTown : TTown {
    explicit TAiTown(bool outpost = true) {
        gatetest::SetGateEntity(g_GateEntity, -48, 0, 48, 0);
        gatetest::SetGateEntity(g_PointGateEntity, 10, 10, 10, 10);
        gatetest::ExtraEntities()["gate"] = &g_GateEntity;
        gatetest::ExtraEntities()["pointgate"] = &g_PointGateEntity;
        const std::string central = "<method sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"500\" "
                                    "is_central_building=\"1\"/>";
        std::vector<std::pair<std::string, std::string>> files = {
            {"ai/BaseTownhall.sc.xml", "<class id=\"BaseTownhall\" cpp_class=\"CZRBuilding\" entity=\"hall\">" + central + "</class>"},
            {"ai/Townhall.sc.xml", "<class id=\"Townhall\" parent=\"BaseTownhall\" cpp_class=\"CZRBuilding\"/>"},
            {"ai/GreenTownhall.sc.xml", "<class id=\"GreenTownhall\" parent=\"Townhall\" cpp_class=\"CZRBuilding\"/>"},
            {"ai/RTownhall.sc.xml", "<class id=\"RTownhall\" parent=\"BaseTownhall\" cpp_class=\"CZRBuilding\"/>"},
            {"ai/BaseVillage.sc.xml", "<class id=\"BaseVillage\" cpp_class=\"CZRBuilding\" entity=\"hall\">" + central + "</class>"},
            {"ai/Barrack.sc.xml", "<class id=\"Barrack\" cpp_class=\"CZRBuilding\" entity=\"plain\">"
                                  "<method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
            {"ai/RBarracks.sc.xml", "<class id=\"RBarracks\" cpp_class=\"CZRBuilding\" entity=\"plain\">"
                                    "<method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
            {"ai/RedBarracks.sc.xml", "<class id=\"RedBarracks\" parent=\"RBarracks\" cpp_class=\"CZRBuilding\"/>"},
            {"ai/Gate.sc.xml", "<class id=\"Gate\" cpp_class=\"CZRGate\" entity=\"gate\"><method sig=\"idle\" "
                               "zs=\"s/idle.zs\"/><properties maxhealth=\"400\"/></class>"},
            {"ai/PointGate.sc.xml", "<class id=\"PointGate\" parent=\"Gate\" cpp_class=\"CZRGate\" entity=\"pointgate\"/>"},
        };
        if (outpost)
            files.push_back({"ai/Outpost.sc.xml", "<class id=\"Outpost\" cpp_class=\"CZRBuilding\" entity=\"hall\">" +
                                                      central + "</class>"});
        gatetest::AddFiles(w, files);
        ResetKindCache();
        w.Class("Catapult")->m_range = 628;  // catapult spots 500 units out
        AIResetCatapultSpots(0);
    }
    ~TAiTown() { SetGlobalAI(nullptr); }

    // A settlement with its central building of the class at p.
    CZRSettlement* Town(int32_t index, const char* cls, TPoint p) {
        CZRSettlement* s = Make(index, 0, 1, 10, 50);
        Add(s, cls, p);
        EXPECT_NE(s->GetCentralBuilding(), nullptr) << cls;
        return s;
    }
    CZRBuilding* Add(CZRSettlement* s, const char* cls, TPoint p) {
        CZRBuilding* b = w.Spawn(cls, p, 0);
        s->AddBuilding(b);
        return b;
    }
};

}  // namespace

TEST(AIKinds, ASettlementIsOfEveryKindItsCentralBuildingsClassDerivesFrom) {
    TAiTown t;
    CZRSettlement* green = t.Town(0, "GreenTownhall", {1000, 1000});
    CZRSettlement* red = t.Town(1, "RTownhall", {3000, 1000});
    CZRSettlement* village = t.Town(2, "BaseVillage", {5000, 1000});
    struct TRow {
        const char* what;
        bool (*test)(const CZRSettlement*);
        bool green, red, village;
    };
    const TRow rows[] = {
        {"Townhall", IsTownhallSettlement, true, false, false},
        {"RTownhall", IsRTownhallSettlement, false, true, false},
        {"BaseTownhall", IsBaseTownhallSettlement, true, true, false},
        {"BaseVillage", IsBaseVillageSettlement, false, false, true},
        {"Village (no such class)", IsVillageSettlement, false, false, false},
        {"BaseShipyard", IsBaseShipyardSettlement, false, false, false},
        {"Outpost", IsOutpostSettlement, false, false, false},
    };
    for (const TRow& r : rows) {
        EXPECT_EQ(r.test(green), r.green) << r.what;
        EXPECT_EQ(r.test(red), r.red) << r.what;
        EXPECT_EQ(r.test(village), r.village) << r.what;
        EXPECT_FALSE(r.test(nullptr)) << r.what;
    }
    // A settlement without a central building is of no kind.
    CZRSettlement* bare = t.Make(3, 0, 1, 10, 50);
    EXPECT_FALSE(IsBaseTownhallSettlement(bare));
}

TEST(AIKinds, AnRBarracksHeirIsAnyBarrackButNoBarrack) {
    TAiTown t;
    CZRSettlement* s = t.Town(0, "Townhall", {1000, 1000});
    CZRBuilding* red = t.Add(s, "RedBarracks", {1200, 1000});
    CZRBuilding* plain = t.Add(s, "Barrack", {1400, 1000});
    CZRBuilding* house = t.Add(s, "House", {1600, 1000});
    EXPECT_TRUE(IsAnyBarrackBuilding(red));
    EXPECT_TRUE(IsRBarracksBuilding(red));
    EXPECT_FALSE(IsBarrackBuilding(red));
    EXPECT_TRUE(IsAnyBarrackBuilding(plain));
    EXPECT_TRUE(IsBarrackBuilding(plain));
    EXPECT_FALSE(IsRBarracksBuilding(plain));
    EXPECT_FALSE(IsAnyBarrackBuilding(house));
    EXPECT_FALSE(IsAnyBarrackBuilding(nullptr));
}

TEST(AIKinds, WithoutAnOutpostClassNoSettlementIsAnOutpostAndItHasNoCircle) {
    TAiTown t(false);
    CZRSettlement* s = t.Town(0, "Townhall", {2000, 2000});
    EXPECT_FALSE(IsOutpostSettlement(s));
    EXPECT_FALSE(IsGOutpostSettlement(s));
    EXPECT_FALSE(IsROutpostSettlement(s));
    // No gate, no outpost: nowhere to shoot from.
    EXPECT_TRUE(GetCatapultSpots(s).empty());
    const TPoint none = FindCatapultSpot(s, 0, 0);
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.y, -1);
}

TEST(AIVerifiers, TheResearchVerifierAloneDecidesAndTheGroupVerifierSeesTheCommandsTexts) {
    TAiTown t;
    t.w.WriteFile("s/research.zs", "return player == 3;\n");
    t.w.WriteFile("s/group.zs",
                  "return objs.count == 2 && StrCmp(cmdparam(), \"north\") == 0 && StrCmp(rollover(), \"Go\") == 0;\n");
    CCmdRegistry r;
    const char xml[] = "<commands><cmd name=\"plain\"/><cmd name=\"up\" researchverifier=\"s/research.zs\""
                       " groupverifier=\"s/group.zs\"/><cmd name=\"go\" groupverifier=\"s/group.zs\"/></commands>";
    ASSERT_EQ(r.RegisterCmdsFromBuffer(xml, sizeof xml - 1), nullptr);
    CCmdDesc* plain = r.GetDescByName("plain");
    CCmdDesc* up = r.GetDescByName("up");
    CCmdDesc* go = r.GetDescByName("go");
    ASSERT_NE(go->groupVerifierScript, nullptr);
    go->SetParam("north");
    go->rolloverText = "Go";
    std::string reason;
    EXPECT_TRUE(CheckCmdVerifiers(*plain, {}, 0, &reason));
    // The research verifier is asked for the player the caller acts for; the group one not at all.
    EXPECT_TRUE(CheckCmdVerifiers(*up, {}, 2, &reason));
    EXPECT_FALSE(CheckCmdVerifiers(*up, {1, 2}, 0, &reason));
    EXPECT_TRUE(CheckCmdVerifiers(*go, {5, 6}, 0, &reason));
    EXPECT_FALSE(CheckCmdVerifiers(*go, {5}, 0, &reason));
    EXPECT_TRUE(CmdParamText().empty());
    EXPECT_TRUE(CmdRolloverText().empty());
}

TEST(AICatapultSpots, TwoGatesGiveNineSpotsEachAtRangeOnTheFarSide) {
    TAiTown t;
    CZRSettlement* s = t.Town(0, "Townhall", {4000, 4000});
    // A gate north of the hall (pass points (3952, 3600) and (4048, 3600)) and one south.
    CZRBuilding* north = t.Add(s, "Gate", {4000, 3600});
    CZRBuilding* south = t.Add(s, "Gate", {4000, 4400});
    t.Add(s, "PointGate", {3000, 4000});  // its pass points coincide: it has no outer side
    AIResetCatapultSpots(1);
    const std::vector<TZRCatapultSpot>& spots = GetCatapultSpots(s);
    ASSERT_EQ(spots.size(), 18u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(spots[i].building, north->GetHandle());
        EXPECT_EQ(spots[i].x, 3952 + static_cast<int32_t>(i) * 12);
        EXPECT_EQ(spots[i].y, 3600 - 500);
        EXPECT_EQ(spots[9 + i].building, south->GetHandle());
        EXPECT_EQ(spots[9 + i].y, 4400 + 500);
    }
    // The nearest usable spot to a point; a target gate picks among its own.
    TPoint p = FindCatapultSpot(s, 4100, 5000);
    EXPECT_EQ(p.x, 4048);
    EXPECT_EQ(p.y, 4900);
    p = FindCatapultSpot(s, 4100, 5000, static_cast<uint16_t>(north->GetHandle()));
    EXPECT_EQ(p.y, 3100);
    // A broken gate is never chosen: the other gate's spots are used, and as a target it gives
    // nothing.
    north->health = 0;
    north->UpdateDamageState();
    ASSERT_EQ(north->GetDamageState(), kBuildingBroken);
    p = FindCatapultSpot(s, 4000, 3000);
    EXPECT_EQ(p.y, 4900);
    p = FindCatapultSpot(s, 4000, 3000, static_cast<uint16_t>(north->GetHandle()));
    EXPECT_EQ(p.x, -1);
}

TEST(AICatapultSpots, AnOutpostGetsEightOnItsCirclePlusItsGatesAndSpotsOffTheMapAreDropped) {
    {
        TAiTown t;
        CZRSettlement* s = t.Town(0, "Outpost", {4000, 4000});
        t.Add(s, "Gate", {4000, 3600});
        AIResetCatapultSpots(1);
        const std::vector<TZRCatapultSpot>& spots = GetCatapultSpots(s);
        ASSERT_EQ(spots.size(), 17u);
        // Angle steps of 0.785375, a little under a quarter of pi: the points lie r = 500 out,
        // truncated toward zero, and are not quite symmetric.
        const int32_t want[][2] = {{4500, 4000}, {4000, 4499}, {3501, 4000}};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(spots[2 * k].x, want[k][0]) << k;
            EXPECT_EQ(spots[2 * k].y, want[k][1]) << k;
        }
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(spots[i].building, s->centralbuilding) << i;
        for (size_t i = 8; i < 17; ++i) EXPECT_EQ(spots[i].y, 3100) << i;
    }
    // An outpost at the map's corner: only the spots inside the map remain (angles 0 to 2 steps).
    TAiTown t;
    CZRSettlement* c = t.Town(0, "Outpost", {100, 100});
    AIResetCatapultSpots(1);
    const std::vector<TZRCatapultSpot>& cs = GetCatapultSpots(c);
    ASSERT_EQ(cs.size(), 3u);
    for (const TZRCatapultSpot& sp : cs) EXPECT_TRUE(sp.x >= 0 && sp.y >= 0);
}

TEST(AIGlobalMap, AnAnalysisSavedMidGameLoadsIntoAFreshWorldWithTheSameRecordsAndTheGameGoesOnTheSame) {
    constexpr uint32_t kSave = 300, kEnd = 3000;
    auto setUp = [](TAiTown& t) {
        CZRSettlement* a = t.Town(0, "Townhall", {1000, 1000});
        t.Add(a, "Tower", {1300, 1000});
        t.Town(1, "RTownhall", {6000, 6000});
        t.w.Block(TRect{3000, 0, 3200, 8191});
        t.w.Run(50);
    };
    std::string bytes;
    CZRGlobalAI saved;
    uint32_t straight = 0;
    {
        TAiTown t;
        setUp(t);
        SetGlobalAI(BuildGlobalAI(*t.w.map));
        CZRGlobalAI* ai = GetGlobalAI();
        ASSERT_GE(ai->GetGAIKACount(), 3u);
        EXPECT_EQ(ai->GetSettlementGAIKA(0), 1);
        EXPECT_EQ(ai->GetSettlementGAIKA(1), 2);
        ai->GetMAIKAs().push_front(TZRMAIKA{1, 2, 2});
        t.w.Run(kSave);
        bytes = zrtest::SaveRunningGame(t.w, [&](CZRPersistStream& s) { ai->Persist(s); });
        saved = *ai;
        t.w.Run(kEnd);
        straight = t.w.checksum;
    }
    {
        TAiTown t;
        setUp(t);
        ASSERT_EQ(zrtest::LoadRunningGame(t.w, bytes, [&](CZRPersistStream& s) { LoadGlobalAI(s, *t.w.map); }), nullptr);
        ASSERT_NE(GetGlobalAI(), nullptr);
        EXPECT_TRUE(*GetGlobalAI() == saved);
        EXPECT_EQ(GetGlobalAI()->GetGAIKAAt(1000, 1000), 1);
        t.w.Run(kEnd);
        EXPECT_EQ(t.w.checksum, straight);
    }
    {
        // A world whose map's settlement list has grown since the analysis (the map starts with
        // room for ten; a catapult's crew is such a settlement): the save still fits, and the new
        // settlement has no GAIKA.
        TAiTown t;
        setUp(t);
        t.Town(12, "Townhall", {6000, 1000});
        ASSERT_EQ(zrtest::LoadRunningGame(t.w, bytes, [&](CZRPersistStream& s) { LoadGlobalAI(s, *t.w.map); }), nullptr);
        EXPECT_TRUE(*GetGlobalAI() == saved);
        EXPECT_EQ(GetGlobalAI()->GetSettlementGAIKA(12), 0);
    }
}
