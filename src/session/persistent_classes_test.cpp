#include "session/persistent_classes.h"

#include "object/class_registry.h"
#include "object/object_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> g_PersistentClassLines;
}

// The session's start enters every layer's classes; the ids still without a class are reported.
TEST(PersistentClasses, StartUpRegistrationAndTheCompletenessCheck) {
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

    g_PersistentClassLines.clear();
    ObjectLogSink old = SetObjectLogSink([](const char* l) { g_PersistentClassLines.push_back(l); });
    EXPECT_EQ(ReportMissingClassIds(), static_cast<int>(missing.size()));
    SetObjectLogSink(old);
    ASSERT_FALSE(g_PersistentClassLines.empty());
    EXPECT_EQ(g_PersistentClassLines.back(), "Class id 66 (CZRThreadable) has no factory");
    DestroyPersistentClasses();
}
