/*
 * Runs the profiler through two start-up and shut-down rounds, one started with a report file and
 * one with default settings, checking the singleton along the way.
 */
#include "app/app_profile.h"

#include "engine/core/profiler.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

TEST(AppProfile, StartsWhenAskedAndWritesTheNamedFileAtShutDown) {
    CProfiler::ResetForTests();
    CScratchFolder scratch;
    StartUpProfiler(TProfileSettings{true, "profile.xml"});
    ASSERT_NE(CProfiler::Get(), nullptr);
    EXPECT_TRUE(CProfiler::Get()->IsRunning());
    EXPECT_EQ(ShutDownProfiler(TProfileSettings{true, "profile.xml"}), nullptr);
    EXPECT_EQ(CProfiler::Get(), nullptr);
    std::string report = scratch.ReadFile("profile.xml");
    // With position 0 rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(report.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << report;

    StartUpProfiler(TProfileSettings{});
    EXPECT_FALSE(CProfiler::Get()->IsRunning());
    EXPECT_EQ(ShutDownProfiler(TProfileSettings{}), nullptr);  // no file named: nothing written
    EXPECT_EQ(CProfiler::Get(), nullptr);
}
