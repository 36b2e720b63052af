/*
 * Runs two start and stop rounds, with and without a configured log file, and checks the trace,
 * the loader and the log in between.
 */
#include "session/core_services.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/rl_cache.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CoreServices, StartOpensTheConfiguredLogAndStopTearsDown) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("zr.log", "previous"));
    CHashIni config(32, 128);
    // Written as "System" but read as "system": the lookup has to ignore case for the log to open.
    config.SetString("System", "LogFile", "zr.log");
    StartCoreServices(&config);
    ASSERT_NE(GetScopeTrace(), nullptr);
    EXPECT_STREQ(GetScopeTrace()->GetText(), "JqbMain ");
    ASSERT_NE(GetRLCache()->GetLoader(), nullptr);
    EXPECT_STREQ(GetRLCache()->GetLoader()->GetClassName(), "CRL");
    EXPECT_TRUE(GetLog()->HasFile());
    LogMessage("started");
    StopCoreServices();
    EXPECT_EQ(GetScopeTrace(), nullptr);
    // The exact match also proves that opening the log dropped the text "previous".
    EXPECT_EQ(dir.ReadFile("zr.log"), "\r\n started");
    // Stopping leaves the resource cache, so the test deletes it before the next start.
    DeleteRLCache();

    // Without the key the log has no file.
    CHashIni empty(32, 128);
    StartCoreServices(&empty);
    EXPECT_FALSE(GetLog()->HasFile());
    StopCoreServices();
    DeleteRLCache();
}
