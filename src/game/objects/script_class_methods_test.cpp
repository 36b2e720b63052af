/*
 * Exercises classes that come from the class registry after a World has been built, so each test
 * creates the World before it calls FindClass. Lookups and merged lists are checked on the pair
 * Base and Soldier, where Soldier sees what Base holds; script runs are checked through the marks
 * left on a spawned object.
 */
#include "game/objects/script_class.h"

#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_obj.h"
#include "game/objects/script_obj_world_test.h"

#include <gtest/gtest.h>

using objtest::World;

TEST(CZRScriptClassMethods, LookupsNeedTheExactSignature) {
    World w;
    CZRScriptClass* base = GetSCRegistry()->FindClass("Base");
    CZRScriptClass* soldier = GetSCRegistry()->FindClass("Soldier");
    EXPECT_STREQ(base->FindMethod("walk", "void, Obj o, point p"), "s/walk.zs");  // names take no part
    EXPECT_EQ(base->FindMethod("walk", "void, Obj o"), nullptr);
    EXPECT_EQ(base->FindMethod("walk", "void, Obj o, point p, int extra"), nullptr);
    EXPECT_EQ(base->FindMethod("Walk", "void, Obj o, point p"), nullptr);
    EXPECT_STREQ(soldier->FindMethod("idle", "void, Obj this"), "s/idle.zs");  // inherited
    std::string name;
    EXPECT_TRUE(soldier->GetBehaviourScript(0, &name));
    EXPECT_EQ(name, "s/stumble.zs");  // its own first
    EXPECT_TRUE(soldier->GetBehaviourScript(1, &name));
    EXPECT_EQ(name, "s/life.zs");
    // Index 2 is past the end: Soldier ends up with two behaviours, its own at 0 and the inherited
    // one at 1.
    EXPECT_FALSE(soldier->GetBehaviourScript(2, &name));
}

TEST(CZRScriptClassMethods, CommandListsMergeDownTheTreeWithoutExcludedOnes) {
    World w;
    CZRScriptClass* base = GetSCRegistry()->FindClass("Base");
    CZRScriptClass* soldier = GetSCRegistry()->FindClass("Soldier");
    CCmdDesc move(0, "move"), stop(1, "stop"), hold(2, "hold");
    base->AddSourceCmd(&move);
    base->AddSourceCmd(&stop);
    base->AddSourceCmd(&move);  // once only
    base->AddStickySourceCmd(&hold);
    soldier->AddExcludedCmd(&stop);
    soldier->AddStickySourceCmd(&hold);
    // Merging the child first completes the parent first; the order makes no difference.
    soldier->InheritCommandLists();
    base->InheritCommandLists();
    EXPECT_EQ(base->GetSourceCmds(), (std::vector<CCmdDesc*>{&move, &stop}));
    EXPECT_EQ(soldier->GetSourceCmds(), (std::vector<CCmdDesc*>{&move}));
    EXPECT_EQ(soldier->GetStickySourceCmds(), (std::vector<CCmdDesc*>{&hold}));
    // The exclusion has done its work in the merge, where it kept stop out of the inherited list,
    // and is dropped afterwards.
    EXPECT_TRUE(soldier->GetExcludedCmds().empty());
    soldier->AddSourceCmd(&stop);
    soldier->InheritCommandLists();  // once per class
    // Still move and stop: the second merge neither repeats entries nor takes the late stop away.
    EXPECT_EQ(soldier->GetSourceCmds().size(), 2u);
}

TEST(CZRScriptClassMethods, TheDeathHandlerAndCompletionScriptsRunForTheObject) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{100, 100}, 0);
    CZRScriptClass* cls = o->GetScriptClass();
    const uint16_t h = static_cast<uint16_t>(o->GetHandle());
    cls->OnDie(h);
    cls->RunOnFinish("walk", h, true);
    cls->RunOnFinish("work", h, false);
    cls->RunOnFinish("", h, false);      // nothing
    cls->RunOnFinish("give", h, false);  // no completion script: nothing
    // Marks appear in call order: 66 from OnDie, 91 from walk finishing with true, 90 from work
    // with false.
    EXPECT_EQ(w.MarksOf(o), (std::vector<int32_t>{66, 91, 90}));
}
