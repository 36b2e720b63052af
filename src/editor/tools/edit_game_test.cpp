#include "editor/tools/edit_game.h"

#include "engine/files/compressed_file.h"
#include "engine/files/scratch_folder.h"
#include "script/environment.h"

#include <gtest/gtest.h>

// What the editor saves, a new game from the map loads.
TEST(CZREditGame, SavesTheStoreThatANewGameLoads) {
    CScratchFolder scratch;
    InstallCompressedOpener();
    ASSERT_TRUE(scratch.MakeFolder("CurrentGame"));
    CreateEnvironment()->WriteString("/Isle/intro", "done");
    CZREditGame editor;
    ASSERT_EQ(editor.SaveGameFiles(), nullptr);
    EXPECT_EQ(scratch.ReadFile("CurrentGame/env.42").substr(0, 4), "LZIS");

    CZREnvironment* game = CreateEnvironment();
    game->WriteString("left over", "from the last game");
    ASSERT_EQ(LoadEnvironmentFile(*game, kMapEnvironmentFile), nullptr);
    ASSERT_EQ(game->Entries().size(), 1u);
    EXPECT_EQ(game->ReadString("/Isle/intro"), "done");
    DeleteEnvironment();
    RemoveCompressedOpener();
}
