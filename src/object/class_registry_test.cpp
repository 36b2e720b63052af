#include "object/class_registry.h"

#include "object/object_log.h"
#include "object/persist_fixture_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Saved games depend on these numbers. This list is kept by hand on purpose: a change to the
// table in class_ids.h must be made here too, knowingly.
TEST(ClassIds, AreFrozen) {
    const char* const golden[] = {
        "CHandleObject", "CZRDestLock", "CZRPathRetry", "CZRPathCoop", "CZRSPath", "CZRUnit", "CZRDecorObj",
        "CZRScriptObj", "CZRBarrack", "CZRBuilding", "CZRHero", "CZRHolder", "CZRItemHolder", "CZROutpost",
        "CZRGroupQuery", "CZRNamedObjQuery", "CZRSettlement", "CZRTownHall", "CZRWagon", "CZRWarehouse",
        "CZRCmdItemPt", "CZRCmdVoid", "CZRCmdPoint", "CZRCmdObject", "CZRCmdItemObject", "CZRArrowShot",
        "CZRFeedback", "CZRFormObj", "CZRArea", "CZRAdvArea", "CZRDruid", "CZRMapObj", "CZRClassPlayerAreaQuery",
        "CZRSetOpQuery", "CZRBuildingsInSettlementQuery", "CZRUnitsInSettlementQuery", "CZRPlayerFlagsQuery",
        "CZRMapAreaQuery<TRectArea>", "CZRMapAreaQuery<TCircleArea>", "CZRObjsInSightQuery",
        "CZRAttachedUnitsQuery", "CZRPartyQuery", "CZRObjQuery", "CZRFireSmoke", "CZRFireSmokePoint", "CZRGate",
        "CZRShip", "CZRTavern", "CZRTeleport", "CZRGhost", "CZRArmy", "CZRAI", "TZRSquad", "CZRGlobalSpells",
        "CZRFog", "CZRThreadable", "CZRAIHelper", "CZRTilePathfinder", "CZRSmartPathfinder",
        "TZRBasicGameSettings", "TZREditSettings", "TZRGameSettings", "TZRGameSingleSettings",
        "TZRGameAdvSettings", "TZRGameMultiSettings", "CZRConvFeedback", "CZRItem", "CZRSacrifice",
        "CZRSequenceManager", "CZRSequence", "CZRPlayerBonus", "CZRFlyingUnit", "CZRCFBMan", "CZRTeamStatus",
        "CZRCatapult", "CZRCatapultShot", "CZRCmdObjListPoint", "CZRItemUseScript",
    };
    ASSERT_EQ(sizeof golden / sizeof golden[0], size_t(kLastClassId - kFirstClassId + 1));
    for (uint16_t id = kFirstClassId; id <= kLastClassId; ++id)
        EXPECT_STREQ(ClassIdName(id), golden[id - kFirstClassId]) << "id " << id;
    for (uint16_t id : {0, 10, 89, 0x7FFF, 0xFFFE, 0xFFFF}) EXPECT_EQ(ClassIdName(id), nullptr) << id;
}

namespace {
std::vector<std::string> g_Lines;
}

TEST(CZRClassRegistry, RegistersOnlyFrozenPairsAndLooksUpByAddress) {
    CZRClassRegistry* reg = CreateEmptyClassRegistry();
    auto factory = []() -> CZRPersistent* { return nullptr; };
    EXPECT_EQ(reg->Register(11, CHandleObject::s_ClassName, factory), nullptr);
    EXPECT_EQ(reg->Register(12, CHandleObject::s_ClassName, factory), ERR_BADPARAMS);  // another id's name
    EXPECT_EQ(reg->Register(10, "CZRUnit", factory), ERR_BADPARAMS);
    EXPECT_EQ(reg->Register(0xFFFE, "CTest", factory), ERR_BADPARAMS);
    EXPECT_EQ(reg->FindClassId(CHandleObject::s_ClassName), 11);
    char copy[sizeof "CHandleObject"];
    std::memcpy(copy, "CHandleObject", sizeof copy);
    EXPECT_EQ(reg->FindClassId(copy), kNoClassId);  // the text alone is not the class
    EXPECT_EQ(reg->FindFactory(12), nullptr);
    DestroyPersistentClasses();
    EXPECT_EQ(GetClassRegistry(), nullptr);
}

TEST(CZRClassRegistry, StartUpRegistrationAndTheCompletenessCheck) {
    ASSERT_EQ(RegisterPersistentClasses(), nullptr);
    const CZRClassRegistry* reg = GetClassRegistry();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->FindClassId(CHandleObject::s_ClassName), 11);
    std::vector<uint16_t> missing = reg->MissingClassIds();
    // The subsystems registered so far: objects, commands, destination locks, paths and the tile
    // smart path finders, units, buildings, settlements (holders, wagons, stores), items, sequences,
    // game settings, heroes and formations, arrows and catapult balls, town halls, outposts,
    // taverns, teleports, the player bonus, gates and catapults, ships and flying units.
    for (uint16_t id : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38,
                        42, 54, 55, 56, 57, 58, 59, 68, 69, 77, 79, 80, 81, 82, 85, 86, 87, 88})
        EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // The queries: map areas and the other kinds.
    for (uint16_t id = 43; id <= 53; ++id) EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // The game settings classes.
    for (uint16_t id = 70; id <= 75; ++id) EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // Druids, ghosts, sacrifice sites and the global spells.
    for (uint16_t id : {41, 60, 64, 78}) EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // Groups, named objects and map areas.
    for (uint16_t id : {25, 26, 39, 40}) EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // The feedback markers, the exclamation marks and their manager, and the team status.
    for (uint16_t id : {37, 76, 83, 84}) EXPECT_NE(reg->FindFactory(id), nullptr) << id;
    // The AI helper runner.
    EXPECT_NE(reg->FindFactory(67), nullptr);
    EXPECT_EQ(missing.size(), size_t(kLastClassId - kFirstClassId + 1 - 43 - 11 - 6 - 4 - 4 - 4 - 1));
    EXPECT_EQ(missing.front(), 61);
    EXPECT_EQ(missing.back(), 66);

    g_Lines.clear();
    ObjectLogSink old = SetObjectLogSink([](const char* l) { g_Lines.push_back(l); });
    EXPECT_EQ(ReportMissingClassIds(), static_cast<int>(missing.size()));
    SetObjectLogSink(old);
    ASSERT_FALSE(g_Lines.empty());
    EXPECT_EQ(g_Lines.back(), "Class id 66 (CZRThreadable) has no factory");
    DestroyPersistentClasses();
}

TEST(CZRClassRegistry, ReadingId11MakesAHandleObjectThatTakesItsSavedHandle) {
    ResetHandleTable();
    ASSERT_EQ(RegisterPersistentClasses(), nullptr);
    CZRPersistent* root = nullptr;
    ASSERT_EQ(LoadFromBytes(std::string("\x0B\x00\x2A\x00", 4), &root), nullptr);
    auto* h = ZrCast<CHandleObject>(static_cast<CObject*>(root));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetHandle(), 42u);
    EXPECT_EQ(GetHandleObject(42), h);
    delete h;
    EXPECT_EQ(GetHandleObject(42), nullptr);
    DestroyPersistentClasses();
}
