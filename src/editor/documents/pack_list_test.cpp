/*
 * Checks the listing against a scratch folder whose names differ in case, in their dots and in
 * extension, and which also holds a folder.
 */
#include "editor/documents/pack_list.h"

#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

TEST(PackList, ListsThePacksOfAFolderWithoutTheirExtension) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("scenarios/beta.BFHP", "x"));
    ASSERT_TRUE(scratch.WriteFile("scenarios/Alpha.bfhp", "x"));
    ASSERT_TRUE(scratch.WriteFile("scenarios/readme.txt", "x"));
    ASSERT_TRUE(scratch.WriteFile("scenarios/nodot", "x"));
    ASSERT_TRUE(scratch.WriteFile("scenarios/two.dots.bfhp", "x"));
    ASSERT_TRUE(scratch.WriteFile("scenarios/bfhp", "x"));
    ASSERT_TRUE(scratch.MakeFolder("scenarios/folder.bfhp"));
    // The order counts too: Alpha is expected first although beta was written first, and
    // two.dots.bfhp loses only its last part.
    EXPECT_EQ(ListFilesWithExtension("scenarios/", "bfhp"), (std::vector<std::string>{"Alpha", "beta", "two.dots"}));
    EXPECT_EQ(ListFilesWithExtension("Scenarios/", "TXT"), (std::vector<std::string>{"readme"}));
    EXPECT_TRUE(ListFilesWithExtension("missing/", "bfhp").empty());
}
