#include "sound/decor_sounds.h"

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/world/world.h"
#include "sound/game_sound.h"

#include <gtest/gtest.h>

namespace {
Entity g_Entity;
ErrName AnyEntity(const char*, const char*, Entity** out) {
    *out = &g_Entity;
    return nullptr;
}
}  // namespace

// The decor table tells the sound what it loaded: trees and bushes (by name, group or subgroup)
// are marked for the ambient sounds, stones are not.
TEST(DecorSounds, LoadedTreesAndBushesAreMarked) {
    CScratchFolder folder;
    ASSERT_TRUE(folder.WriteFile("assets/decors/decors.ini",
                                 "[oak]\r\nEntity=tree\r\ntype=5\r\nName=Oak\r\nGroup=Trees\r\nSubGroup=Leafy\r\n"
                                 "[stone]\r\nEntity=rock\r\ntype=7\r\nName=Stone\r\nGroup=Rocks\r\n"
                                 "[shrub]\r\nEntity=bush\r\ntype=9\r\nName=Green bush\r\n"));
    GetWorld().Hooks().decorLoader = AnyEntity;
    InstallGameSound();
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    EXPECT_TRUE(IsAmbientDecorType(5));
    EXPECT_TRUE(IsAmbientDecorType(9));
    EXPECT_FALSE(IsAmbientDecorType(7));
    RemoveGameSound();
    GetDecorTable().Reset();
    GetWorld().Hooks().decorLoader = nullptr;
}
