/*
 * Starts victory scripts and calls the map's script functions in a small test world, then compares
 * what they leave behind. The natives Note and NotePoint copy script values into g_Notes, and
 * failures show up as console lines or as a non-null error. SetUp empties both records and makes a
 * 4096 by 2048 map, so a test sees only its own output. Scripts come either from files written to
 * the test folder or from text passed to RunText.
 */
#include "game/map/victory.h"

#include "engine/core/log.h"
#include "game/map/map.h"
#include "game/map/map_world_test.h"
#include "game/map/random_map_settings.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace victory_test_detail {

using maptest::CMapWorld;

// What the test natives saw: (player or x, param or y as text).
std::vector<std::pair<int32_t, std::string>> g_Notes;

// The text is the last parameter and lies on top of the stack, so it is taken before the number. A
// null text is noted as an empty one.
int NativeNote(CScriptStack& stack, const ScriptOperand&) {
    ScriptStrArg text(stack);
    const int32_t n = stack.PopI32();
    g_Notes.emplace_back(n, text.Text() ? text.Text() : "");
    return kNativeDone;
}

int NativeNotePoint(CScriptStack& stack, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(stack);
    g_Notes.emplace_back(p.x, std::to_string(p.y));
    return kNativeDone;
}

uint32_t RegisterVictoryTestModule(CScriptEngine& engine) {
    engine.RegisterFunctionSig(NativeNote, "Note", "void, int n, str s");
    engine.RegisterFunctionSig(NativeNotePoint, "NotePoint", "void, point p");
    return 0;
}

class VictoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Notes.clear();
        GetWorld().Console().Clear();
        map = w.NewWorldMap(4096, 2048);
        map->SetMaxScripts(CZRMap::kScriptSlots);
    }
    void TearDown() override { GetWorld().Console().Clear(); }

    // Runs a script text once on the library.
    void RunText(const char* text) {
        // A failed ASSERT returns from this helper only; the calling test goes on and then fails
        // on its own checks too.
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("test", text, "void", true), nullptr);
        ASSERT_EQ(GetScriptLibrary().Run("test", nullptr, 0), nullptr);
    }

    CMapWorld w{RegisterVictoryTestModule};
    CZRMap* map = nullptr;
};

TEST_F(VictoryTest, EachOfTheEightScriptsGetsItsPlayerAndTheParameter) {
    ASSERT_TRUE(w.folder.WriteFile("data/GameScripts/conquest.zs", "// void, int player, str param\nNote(player, param);\n"));
    GetVictoryCondition() = TVictoryCondition{"conquest", "halls", ""};
    ASSERT_EQ(map->CompileVictoryScripts(), nullptr);
    for (uint32_t slot = 0; slot < kVictoryScriptSlots; ++slot) EXPECT_NE(map->GetScriptThread(slot), nullptr) << slot;
    EXPECT_EQ(map->GetScriptThread(8), nullptr);
    // The comparison below is exact in number and order: eight notes, players 1 to 8, so slot 0
    // speaks for player 1 and no script may run twice within this time.
    w.Run(10);
    std::vector<std::pair<int32_t, std::string>> want;
    for (int32_t p = 1; p <= 8; ++p) want.emplace_back(p, "halls");
    EXPECT_EQ(g_Notes, want);
}

TEST_F(VictoryTest, ScriptThatDoesNotCompileStartsNothing) {
    ASSERT_TRUE(w.folder.WriteFile("data/GameScripts/broken.zs", "// void, int player, str param\nNote(player;\n"));
    const struct {
        const char* name;
    } cases[] = {{"broken"}, {"absent"}, {"../data/GameScripts/broken"}, {""}};
    // The names stand for a syntax error, a file that does not exist, a path that leads back to
    // the existing broken script, and no name. For each, an error must come back and the eight
    // slots must stay empty.
    for (const auto& c : cases) {
        GetVictoryCondition().name = c.name;
        EXPECT_NE(map->CompileVictoryScripts(), nullptr) << c.name;
        for (uint32_t slot = 0; slot < kVictoryScriptSlots; ++slot) EXPECT_EQ(map->GetScriptThread(slot), nullptr) << c.name;
    }
    EXPECT_EQ(VictoryScriptPath("../x"), "");
    EXPECT_EQ(VictoryScriptPath("conquest"), "data/GameScripts/conquest.zs");
}

TEST_F(VictoryTest, GetMapSizeAnswersWidthAndHeight) {
    RunText("// void\nNotePoint(GetMapSize());\n");
    ASSERT_EQ(g_Notes.size(), 1u);
    EXPECT_EQ(g_Notes[0], std::make_pair(4096, std::string("2048")));
}

TEST_F(VictoryTest, RandomTerrainWithoutGeneratorOrWithAStrayNameReportsOnTheConsole) {
    // Both calls sit in one script, so two console lines also prove that a failed call does not
    // end the script.
    RunText("// void\n_RandomTerrain2(\"island.xml\");\n_RandomTerrain2(\"../../etc/passwd\");\n");
    const std::vector<std::string> want = {"Error generating map with settings from 'island.xml'.",
                                           "Error generating map with settings from '../../etc/passwd'."};
    EXPECT_EQ(GetWorld().Console().Lines(), want);

    // With a generator, a plain name is looked up in the random-map folder.
    struct CRecorder : IZRRandomMap {
        ErrName Generate(CZRRandomMapSettings& settings) override {
            files.push_back(settings.templateName);
            return nullptr;
        }
        std::vector<std::string> files;
    } recorder;
    {
        // The recorder is declared outside this block and so outlives its installation as the
        // port. Of the two names only the plain one may reach Generate, with the folder put in
        // front; "a/b.xml" must end as a console line.
        TZRPortScope<IZRRandomMap> installed(GetWorld().Ports().randomMap, &recorder);
        GetWorld().Console().Clear();
        RunText("// void\n_RandomTerrain2(\"island.xml\");\n_RandomTerrain2(\"a/b.xml\");\n");
    }
    EXPECT_EQ(recorder.files, (std::vector<std::string>{"data/RandomMap/island.xml"}));
    EXPECT_EQ(GetWorld().Console().Lines(), (std::vector<std::string>{"Error generating map with settings from 'a/b.xml'."}));
}

}  // namespace victory_test_detail
