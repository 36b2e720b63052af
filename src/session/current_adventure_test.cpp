/*
 * Checks the path from the adventure's name through the installed hook to the text table mounted
 * from that adventure's folder.
 */
#include "session/current_adventure.h"

#include "engine/core/hash_ini.h"
#include "engine/files/language_list.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/rl_cache.h"
#include "session/core_services.h"

#include <gtest/gtest.h>

TEST(CurrentAdventure, TextTablesFindTheRunningAdventuresTexts) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.MakeFolder("local/english"));
    ASSERT_TRUE(dir.WriteFile("Local/Isles/english/notes.xml", "<notes/>"));
    ASSERT_TRUE(dir.WriteFile("Local/Isles/english/adventure.loc.xml",
                              "<t><translationtableentry text=\"Cove\" result=\"Smugglers' Cove\"/></t>"));
    CHashIni config(32, 128);
    StartCoreServices(&config);
    CZRLanguageList* list = GetLanguageList();
    ASSERT_TRUE(list->SetLanguage("english"));

    // Null is stored as an empty name, and without a name the mount must fail.
    SetCurrentAdventureName(nullptr);
    EXPECT_STREQ(GetCurrentAdventureName(), "");
    EXPECT_FALSE(list->MountLocalData("cove"));
    // The name is set after start-up, so the hook must read it at mount time; "isles" must also
    // match the folder "Isles".
    SetCurrentAdventureName("isles");
    ASSERT_TRUE(list->MountLocalData("cove"));
    EXPECT_STREQ(list->GetAdventureTable()->Translate("Cove"), "Smugglers' Cove");

    // The name is global and would outlive this test.
    SetCurrentAdventureName("");
    StopCoreServices();
    DeleteRLCache();
}
