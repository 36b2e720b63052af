// The attack bonus table: inheritance down both class trees, the first entry of a pair, and the
// refusals that end a load.
#include "game/units/attack_bonus.h"

#include "game/objects/combat_rules.h"
#include "game/objects/sc_registry.h"
#include "game/units/unit_world_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using unittest::World;

namespace attack_bonus_test_detail {

// Test classes: Walker > Military > Footman, Walker > Wolf > Pup, Walker > Peasant.
ErrName LoadText(CZRAttackBonusTable& t, const std::string& text) { return t.LoadBuffer(text.data(), text.size()); }

std::string Doc(const std::string& body) { return "<bonuses>" + body + "</bonuses>"; }

}  // namespace attack_bonus_test_detail

using namespace attack_bonus_test_detail;

TEST(AttackBonusTable, EntriesSpreadToDerivedClassesAndTheFirstOfAPairWins) {
    World w;
    CZRAttackBonusTable t;
    ASSERT_EQ(LoadText(t, Doc("<bonus attacker=\"Military\" defender=\"Wolf\" bonus=\"150\"/>"
                              "<bonus attacker=\"Military\" defender=\"Wolf\" bonus=\"90\"/>"
                              "<bonus attacker=\"Footman\" defender=\"Peasant\" bonus=\"70\"/>"
                              "<bonus attacker=\"Footman\" defender=\"Wolf\" bonus=\"120\"/>"
                              "<other attacker=\"Nobody\"/>")),
              nullptr);
    struct Row {
        const char* attacker;
        const char* defender;
        int32_t percent;
    };
    const Row rows[] = {
        {"Military", "Wolf", 150},    // named twice: the first wins
        {"Military", "Pup", 150},     // a defender's heir inherits
        {"Footman", "Wolf", 120},     // named in the file: beats the inherited 150
        {"Footman", "Pup", 150},      // reached first from (Military, Pup); a present pair stops a line
        {"Footman", "Peasant", 70},
        {"Military", "Peasant", 100}, // an heir's entry does not climb to the parent
        {"Wolf", "Military", 100},    // pairs are ordered
        {"Walker", "Walker", 100},
    };
    for (const Row& r : rows)
        EXPECT_EQ(t.LookupClasses(w.Class(r.attacker), w.Class(r.defender)), r.percent) << r.attacker << " " << r.defender;

    // Objects look up their classes; the combat rules see the game's table while it is installed.
    CZRUnit* a = w.Spawn("Footman", {100, 100}, 0);
    CZRUnit* d = w.Spawn("Pup", {200, 100}, 1);
    EXPECT_EQ(t.Lookup(a, d), 150);
    EXPECT_EQ(CombatBonus(w.Class("Footman"), w.Class("Pup")), 100);
    CZRAttackBonusTable* game = CreateAttackBonusTable();
    ASSERT_EQ(LoadText(*game, Doc("<bonus attacker=\"Footman\" defender=\"Pup\" bonus=\"40\"/>")), nullptr);
    EXPECT_EQ(CombatBonus(w.Class("Footman"), w.Class("Pup")), 40);
    DeleteAttackBonusTable();
    EXPECT_EQ(CombatBonus(w.Class("Footman"), w.Class("Pup")), 100);
}

TEST(AttackBonusTable, ARefusedElementEndsTheLoadAndNothingSpreads) {
    World w;
    const char* const bad[] = {
        "<bonus attacker=\"Nobody\" defender=\"Wolf\" bonus=\"10\"/>",
        "<bonus attacker=\"Military\" defender=\"Nobody\" bonus=\"10\"/>",
        "<bonus attacker=\"Military\" defender=\"Peasant\"/>",
        "<bonus attacker=\"Military\" defender=\"Peasant\" bonus=\"-5\"/>",
        "<bonus attacker=\"Military\" defender=\"Peasant\" bonus=\"ten\"/>",
        "<bonus defender=\"Peasant\" bonus=\"10\"/>",
    };
    for (const char* b : bad) {
        CZRAttackBonusTable t;
        const std::string text = Doc(std::string("<bonus attacker=\"Military\" defender=\"Wolf\" bonus=\"150\"/>") + b +
                                     "<bonus attacker=\"Wolf\" defender=\"Wolf\" bonus=\"50\"/>");
        EXPECT_EQ(LoadText(t, text), ERR_INVALIDFORMAT) << b;
        EXPECT_EQ(t.LookupClasses(w.Class("Military"), w.Class("Wolf")), 150) << b;  // kept
        EXPECT_EQ(t.LookupClasses(w.Class("Footman"), w.Class("Wolf")), 100) << b;   // not spread
        EXPECT_EQ(t.LookupClasses(w.Class("Wolf"), w.Class("Wolf")), 100) << b;      // not read
        EXPECT_EQ(t.Size(), 1u) << b;
    }
    CZRAttackBonusTable t;
    EXPECT_NE(LoadText(t, "<bonuses><bonus"), nullptr);  // broken XML
    EXPECT_NE(t.Load("data/no_such_bonus.xml"), nullptr);
    EXPECT_EQ(t.Size(), 0u);
}
