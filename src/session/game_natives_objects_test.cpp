// The game-level natives that read objects: the local selection's sums and the map's tents.
#include "session/game_natives.h"

#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "session/basic_game.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_natives_objects_test {

// Each row is a path and the text written there before the classes are loaded. Camp has no method
// of its own and names TTent as its parent, so the tent test can spawn an object whose class only
// derives from TTent.
const char* const kFiles[][2] = {
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" cpp_class=\"CZRUnit\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"16\" speed=\"100\"/></class>"},
    {"classes/Cart.sc.xml",
     "<class id=\"Cart\" cpp_class=\"CZRWagon\" entity=\"body\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"16\" speed=\"100\" max_load=\"500\"/></class>"},
    {"classes/TTent.sc.xml", "<class id=\"TTent\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Camp.sc.xml", "<class id=\"Camp\" parent=\"TTent\" cpp_class=\"CZRScriptObj\"/>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
};

// The local selection is what the test says it is.
class CSelection : public IZRInterface {
public:
    std::vector<uint16_t> GetSelection() const override { return handles; }
    std::vector<uint16_t> handles;
};

// Narrows the handle to 16 bits, the width in which the selection list holds it.
template <class T>
uint16_t H(const T* object) {
    return static_cast<uint16_t>(object->GetHandle());
}

class GameNativesObjects : public ::testing::Test {
protected:
    // The order matters: the module slots are filled before the engine is set up, the body is
    // known to the class compiler before the class files that name it are loaded, and the map
    // exists before anything is spawned.
    void SetUp() override {
        ResetScriptModuleSlots();
        FillGameScriptModuleSlots();
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.WriteFiles(kFiles);
        body.bounds = TRect{-16, -40, 16, 0};
        world.UseClassCompiler(nullptr, {{"body", &body}});
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        world.RegisterClasses();
        world.MakeMap(TRect{0, 0, 2047, 2047});
        world.StartScheduler();
        CreateEnvironment();
        GetBasicGame();
        GetWorld().Ports().ui.Install(&selection);
        // The tents answer lives outside the fixture, so one kept from an earlier test would
        // otherwise be read here.
        ResetTentsCache();
    }
    // The selection is taken out of its port while it still exists, and the objects go before the
    // environment and the game.
    void TearDown() override {
        GetWorld().Ports().ui.Remove(&selection);
        world.ClearObjects();
        DeleteEnvironment();
        ResetBasicGame();
        ResetGameNativesState();
        ResetScriptModuleSlots();
    }
    // The ASSERT inside leaves only this helper, not the calling test, which then goes on to its
    // own checks.
    void Exec(const std::string& text) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(text.c_str(), "void", &size);
        ASSERT_NE(block, nullptr) << GetLastCompileMessages();
        EXPECT_EQ(RunScriptCodeArgs(block, nullptr, 0), nullptr);
        FreeCodeBlock(block);
    }
    // The natives' results come back through the environment, where Int reads them under the same
    // four keys.
    void Sums() {
        Exec("EnvWriteInt(\"level\", SelAvgLevel()); EnvWriteInt(\"food\", SelAvgFood());"
             "EnvWriteInt(\"gold\", SelectionGold()); EnvWriteInt(\"carried\", SelectionFood());");
    }
    static int32_t Int(const char* key) { return GetEnvironment()->ReadInt(key); }

    zrtest::CTestWorld world;
    Entity body;
    CSelection selection;
};

TEST_F(GameNativesObjects, SelectionSumsOverUnitsAndWagons) {
    Sums();
    // An empty selection has an average level of 1, not 0, while its sums are 0.
    EXPECT_EQ(Int("level"), 1);  // nothing selected
    EXPECT_EQ(Int("food"), 0);
    EXPECT_EQ(Int("gold"), 0);
    EXPECT_EQ(Int("carried"), 0);

    auto* a = world.Spawn<CZRUnit>("Soldier", TPoint{300, 300}, 0);
    auto* b = world.Spawn<CZRUnit>("Soldier", TPoint{400, 300}, 0);
    auto* gold = world.Spawn<CZRWagon>("Cart", TPoint{500, 300}, 0);
    auto* food = world.Spawn<CZRWagon>("Cart", TPoint{600, 300}, 0);
    ASSERT_TRUE(a && b && gold && food);
    a->SetFood(1);
    b->SetFood(2);
    // The wagon's type decides which sum its load joins: type 0 counts as gold, type 1 as food.
    // With one wagon of each, a mixed-up type would swap the 120 and the 80.
    gold->SetType(0);
    gold->SetAmount(120);
    food->SetType(1);
    food->SetAmount(80);
    // The wagons' own food is set to 0 so that the average further down rests on known values; it
    // is separate from the load they carry.
    gold->SetFood(0);
    food->SetFood(0);
    selection.handles = {H(a), H(b)};
    Sums();
    EXPECT_EQ(Int("level"), 1);
    EXPECT_EQ(Int("food"), 2);  // (1 + 2 + 1) / 2, rounded half up
    EXPECT_EQ(Int("gold"), 0);
    // 4321 belongs to none of the spawned objects. It must add nothing to the sums and must not
    // raise the divisor of the average either.
    selection.handles = {H(a), H(gold), H(food), 4321};
    Sums();
    EXPECT_EQ(Int("gold"), 120);
    EXPECT_EQ(Int("carried"), 80);
    EXPECT_EQ(Int("food"), 0);  // (1 + 0 + 0 + 1) / 3: a gone handle counts for nothing
}

TEST_F(GameNativesObjects, NoTentsIsAskedOncePerMap) {
    Exec("EnvWriteInt(\"first\", NoTents());");
    // Nothing has been spawned yet, so this call both answers 1 and fills the cache that the next
    // call reads.
    EXPECT_EQ(Int("first"), 1);
    world.Spawn("Camp", TPoint{700, 700}, 0);  // a class derived from TTent
    Exec("EnvWriteInt(\"cached\", NoTents());");
    EXPECT_EQ(Int("cached"), 1);  // the answer holds for the map it was asked on
    ResetTentsCache();              // what loading a map does
    Exec("EnvWriteInt(\"again\", NoTents());");
    EXPECT_EQ(Int("again"), 0);
}

}  // namespace game_natives_objects_test
