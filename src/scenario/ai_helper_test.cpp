#include "scenario/ai_helper.h"

#include "object/persist_stream.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_library.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

using namespace zrtest;

namespace {

// Counts to the given number of steps, one each slice, and writes "<id>/<step>".
const char kCounter[] =
    "// void, str key, str steps\n"
    "int i;\n"
    "int n;\n"
    "n = Str2Int(steps);\n"
    "for (i = 1; i <= n; i += 1) { EnvWriteInt(\"/\" + key, i); Sleep(100); }\n";

class AIHelpers : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        SetAIHelper(nullptr);
        runner.reset();
        DeleteEnvironment();
    }
    void Start() {
        ASSERT_EQ(world->SetupScripts(), nullptr);
        ASSERT_EQ(world->RegisterClasses(), nullptr);
        world->StartScheduler();
        CreateEnvironment()->Clear();
        world->WriteFile("data/ai helpers/counter.zs", kCounter);
        world->WriteFile("data/ai helpers/plain.zs", "// void\nEnvWriteInt(\"/plain\", 1);\nSleep(100000);\n");
        world->WriteFile("data/ai helpers/answers.zs", "// int, str a\nreturn 1;\n");
        world->WriteFile("data/ai helpers/broken.zs", "// void\nSleep(;\n");
    }
    void MakeRunner() {
        runner = std::make_unique<CZRAIHelper>(world->scheduler.get(), 100);
        SetAIHelper(runner.get());
    }
    void RunNow(const std::string& source) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(source.c_str(), "void", &size);
        ASSERT_NE(block, nullptr) << source;
        EXPECT_EQ(RunScriptCodeArgs(block, nullptr, 0), nullptr) << source;
        FreeCodeBlock(block);
    }
    int32_t Env(const char* key) const { return GetEnvironment()->ReadInt(key); }
    bool Running(const char* id) {
        RunNow(std::string("EnvWriteInt(\"/running\", 0); if (IsAIHelperRunning(\"") + id +
               "\")) EnvWriteInt(\"/running\", 1);");
        return Env("/running") == 1;
    }

    std::unique_ptr<CTestWorld> world = std::make_unique<CTestWorld>();
    std::unique_ptr<CZRAIHelper> runner;
};

TEST_F(AIHelpers, NativesRegisterInTheirFrozenOrder) {
    const std::vector<const char*> names = AIHelperNativeNames();
    std::vector<std::string> expected(8, "RunAIHelper");
    expected.push_back("StopAIHelper");
    expected.push_back("IsAIHelperRunning");
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
}

// The call must pass exactly the parameters the helper's signature line declares; the id is
// running until the helper's script ends.
TEST_F(AIHelpers, AHelperStartsWithItsParametersAndEndsByItself) {
    MakeRunner();
    RunNow("RunAIHelper(\"band\", \"counter\", \"band\");");
    EXPECT_FALSE(Running("band"));
    EXPECT_EQ(runner->GetThreadCount(), 0u);
    // Failing the signature check still leaves the file among the compiled helpers.
    EXPECT_EQ(runner->GetCompiledHelpers(), std::vector<std::string>{"data/ai helpers/counter.zs"});

    RunNow("RunAIHelper(\"band\", \"counter\", \"band\", \"3\");");
    EXPECT_TRUE(Running("band"));
    EXPECT_EQ(runner->GetIdMap().at("band"), 0);
    world->Run(150);
    EXPECT_EQ(Env("/band"), 2);
    world->Run(1000);
    EXPECT_EQ(Env("/band"), 3);
    EXPECT_FALSE(Running("band"));
    EXPECT_TRUE(runner->GetIdMap().empty());
}

// Two ids running the same helper take two slots and stop separately; the second run uses the
// library's code without reading the file again; stopping an unknown id changes nothing.
TEST_F(AIHelpers, TwoIdsRunTheSameCodeInTwoSlots) {
    MakeRunner();
    EXPECT_EQ(runner->Run("a", "counter", 2, std::array<std::string, 2>{"a", "50"}.data()), 1);
    const ScriptLibraryEntry* code = GetScriptLibrary().Find("data/ai helpers/counter.zs");
    ASSERT_NE(code, nullptr);
    world->WriteFile("data/ai helpers/counter.zs", "// void\n");  // not read again
    EXPECT_EQ(runner->Run("b", "counter", 2, std::array<std::string, 2>{"b", "50"}.data()), 1);
    EXPECT_EQ(GetScriptLibrary().Find("data/ai helpers/counter.zs"), code);
    EXPECT_EQ(runner->GetIdMap(), (std::map<std::string, int32_t>{{"a", 0}, {"b", 1}}));
    EXPECT_EQ(runner->GetCompiledHelpers().size(), 1u);

    RunNow("StopAIHelper(\"nobody\");");
    EXPECT_EQ(runner->GetIdMap().size(), 2u);
    RunNow("StopAIHelper(\"a\");");
    EXPECT_FALSE(Running("a"));
    EXPECT_TRUE(Running("b"));
    EXPECT_EQ(runner->GetScriptThread(0), nullptr);
    world->Run(350);
    EXPECT_EQ(Env("/a"), 0);  // stopped before its first slice
    EXPECT_EQ(Env("/b"), 4);
    // The free slot is taken first.
    EXPECT_EQ(runner->Run("c", "plain", 0, nullptr), 1);
    EXPECT_EQ(runner->GetIdMap().at("c"), 0);
}

// Names that could leave the helper folder, files that are missing or do not compile, and
// signatures with a result start nothing.
TEST_F(AIHelpers, RefusedHelpersStartNothing) {
    MakeRunner();
    for (const char* name : {"../data/ai helpers/plain", "sub/plain", "plain.zs", "", "missing", "broken", "answers"}) {
        const std::string p = "x";
        EXPECT_EQ(runner->Run("id", name, std::string(name) == "answers" ? 1 : 0, &p), 0) << name;
    }
    EXPECT_TRUE(runner->GetIdMap().empty());
    EXPECT_EQ(runner->GetThreadCount(), 0u);
    EXPECT_TRUE(IsValidAIHelperName("patrol 2-b_c"));
    EXPECT_FALSE(IsValidAIHelperName("a\\b"));
}

// All 128 slots busy: the next helper does not start; an id run again names the new helper.
TEST_F(AIHelpers, SlotsRunOutAndIdsMoveOn) {
    MakeRunner();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(runner->Run("h" + std::to_string(i), "plain", 0, nullptr), 1) << i;
    EXPECT_EQ(runner->Run("more", "plain", 0, nullptr), 0);
    runner->Stop("h5");
    EXPECT_EQ(runner->Run("h7", "plain", 0, nullptr), 1);
    EXPECT_EQ(runner->GetIdMap().at("h7"), 5);
    EXPECT_EQ(runner->GetIdMap().size(), 127u);
}

// Saved while a helper runs and loaded into a fresh world, it goes on with the same checksums;
// a saved list that names a path outside the helper folder, or a file that is gone, fails the load.
TEST_F(AIHelpers, SavedHelpersGoOnAndBadPathsFailTheLoad) {
    MakeRunner();
    ASSERT_EQ(runner->Run("band", "counter", 2, std::array<std::string, 2>{"band", "6"}.data()), 1);
    world->Run(250);
    CZRAIHelper* saved = runner.get();
    auto body = [&](CZRPersistStream& s) { PersistObjPtr(saved, s, "aihelper"); };
    const std::string bytes = SaveRunningGame(*world, body);
    world->Run(2000);
    const uint32_t checksum = world->checksum;
    EXPECT_EQ(Env("/band"), 6);

    SetAIHelper(nullptr);
    runner.reset();
    DeleteEnvironment();
    world.reset();
    world = std::make_unique<CTestWorld>();
    Start();
    saved = nullptr;
    ASSERT_EQ(LoadRunningGame(*world, bytes, body), nullptr);
    ASSERT_NE(saved, nullptr);
    runner.reset(saved);
    SetAIHelper(saved);
    EXPECT_TRUE(Running("band"));
    EXPECT_EQ(runner->GetInterval(), 100);
    world->Run(2000);
    EXPECT_EQ(world->checksum, checksum);
    EXPECT_EQ(Env("/band"), 6);
    EXPECT_FALSE(Running("band"));

    // The same save with the path bent out of the folder, and with the file gone.
    std::string outside = bytes;
    const size_t at = outside.find("data/ai helpers/counter.zs");
    ASSERT_NE(at, std::string::npos);
    outside.replace(at, 26, "data/ai helpers/../tter.zs");
    for (int round = 0; round < 2; ++round) {
        SetAIHelper(nullptr);
        runner.reset();
        DeleteEnvironment();
        world.reset();
        world = std::make_unique<CTestWorld>();
        Start();
        if (round == 1) world->WriteFile("data/ai helpers/counter.zs", "// void, str a, str b\nSleep(;\n");
        saved = nullptr;
        const auto drop = [](const std::vector<CZRPersistent*>& loaded) {
            for (CZRPersistent* p : loaded) delete p;
        };
        EXPECT_EQ(LoadRunningGame(*world, round == 0 ? outside : bytes, body, drop), ERR_INVALIDFORMAT) << round;
    }
}

}  // namespace
