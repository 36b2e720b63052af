#include "session/game_services.h"

#include "game/units/unit_links.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

// A unit's bonuses from an item are its type's, field by field (the two records list attack and
// the most attack in other orders); a placeholder type and no item give none.
TEST(GameUnitServices, ItemBonusesComeFromTheItemsTypeAndAPlaceholderGivesNone) {
    zrtest::CTestWorld world;
    CZRItemType type;
    type.bonus = TItemBonus{10, 2, 3, 4, 5, 6, 7};  // health, maxattack, attack, slash, pierce, level, experience
    CZRItem item(&type);
    TItemClassBonus b;
    ASSERT_TRUE(GetGameUnitServices().GetItemClassBonus(&item, &b));
    EXPECT_EQ(b.health, 10);
    EXPECT_EQ(b.maxattack, 2);
    EXPECT_EQ(b.attack, 3);
    EXPECT_EQ(b.defense_slash, 4);
    EXPECT_EQ(b.defense_pierce, 5);
    EXPECT_EQ(b.level, 6);
    EXPECT_EQ(b.experience, 7);

    CZRItem gone(GetPlaceholderItemType("gone"));
    TItemClassBonus none;
    EXPECT_FALSE(GetGameUnitServices().GetItemClassBonus(&gone, &none));
    EXPECT_FALSE(GetGameUnitServices().GetItemClassBonus(nullptr, &none));
}
