/*
 * Checks the frozen id table against a second, handwritten list, then the registry's rules for
 * entering and finding classes, and last a load that goes through a registered factory. The
 * registry and the handle table are shared by the whole process, so the tests that use the
 * registry create an empty one first and destroy it at the end.
 */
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
    // The position gives the id: entry 0 is id 11 and entry 77 is id 88, so a name inserted in the
    // middle shifts all those after it.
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
    // Fatal on purpose, because the loop below would read past the end of a list that is too
    // short.
    ASSERT_EQ(sizeof golden / sizeof golden[0], size_t(kLastClassId - kFirstClassId + 1));
    for (uint16_t id = kFirstClassId; id <= kLastClassId; ++id)
        EXPECT_STREQ(ClassIdName(id), golden[id - kFirstClassId]) << "id " << id;
    // 10 and 89 are the direct neighbours of the assigned range; 0xFFFE and 0xFFFF are the two
    // values kept for the reference encoding.
    for (uint16_t id : {0, 10, 89, 0x7FFF, 0xFFFE, 0xFFFF}) EXPECT_EQ(ClassIdName(id), nullptr) << id;
}

TEST(CZRClassRegistry, RegistersOnlyFrozenPairsAndLooksUpByAddress) {
    CZRClassRegistry* reg = CreateEmptyClassRegistry();
    // The factory is only stored and looked up here, never called, so it may answer null.
    auto factory = []() -> CZRPersistent* { return nullptr; };
    EXPECT_EQ(reg->Register(11, CHandleObject::s_ClassName, factory), nullptr);
    EXPECT_EQ(reg->Register(12, CHandleObject::s_ClassName, factory), ERR_BADPARAMS);  // another id's name
    // The name is a frozen one, but id 10 lies just below the first assigned id and so has no name
    // to match.
    EXPECT_EQ(reg->Register(10, "CZRUnit", factory), ERR_BADPARAMS);
    EXPECT_EQ(reg->Register(0xFFFE, "CTest", factory), ERR_BADPARAMS);
    EXPECT_EQ(reg->FindClassId(CHandleObject::s_ClassName), 11);
    // Same text at a different address, which is what a lookup by address has to tell apart.
    char copy[sizeof "CHandleObject"];
    std::memcpy(copy, "CHandleObject", sizeof copy);
    EXPECT_EQ(reg->FindClassId(copy), kNoClassId);  // the text alone is not the class
    // The refused registration of id 12 above must have left no entry behind.
    EXPECT_EQ(reg->FindFactory(12), nullptr);
    DestroyPersistentClasses();
    EXPECT_EQ(GetClassRegistry(), nullptr);
}

TEST(CZRClassRegistry, ReadingId11MakesAHandleObjectThatTakesItsSavedHandle) {
    // Slot 42 has to be empty, or the load would be refused with ERR_HANDLENOTFREE.
    ResetHandleTable();
    ASSERT_NE(CreateEmptyClassRegistry(), nullptr);
    RegisterObjectModelClasses(*GetClassRegistry());
    CZRPersistent* root = nullptr;
    // The bytes are two little-endian words: class id 0x000B = 11, then handle 0x002A = 42. The
    // length is given because the text holds zero bytes, at the first of which a plain C string
    // would end.
    ASSERT_EQ(LoadFromBytes(std::string("\x0B\x00\x2A\x00", 4), &root), nullptr);
    auto* h = ZrCast<CHandleObject>(static_cast<CObject*>(root));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetHandle(), 42u);
    EXPECT_EQ(GetHandleObject(42), h);
    // The loaded object belongs to the test, and its destructor must give slot 42 back.
    delete h;
    EXPECT_EQ(GetHandleObject(42), nullptr);
    DestroyPersistentClasses();
}
