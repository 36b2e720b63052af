#include "scenario/sequence_manager.h"

#include "engine/core/crash_report.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "script/code_block.h"
#include "script/environment.h"
#include "script/script_library.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zrtest;

namespace {

class SequenceRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        ASSERT_EQ(world.RegisterClasses(), nullptr);
        world.StartScheduler();
        CreateEnvironment()->Clear();
        GetWorld().State().mapName = "Vale";
    }
    void TearDown() override {
        manager.reset();
        ReleaseNameRegistries();
        DeleteEnvironment();
    }

    // The manager of the sequences file written with the scripts.
    void Load(const std::string& xml, const TFiles& scripts = {}) {
        world.WriteFile("map/Sequences/sequences.xml", xml);
        world.WriteFiles(scripts);
        manager = std::make_unique<CZRSequenceManager>(world.scheduler.get());
        ASSERT_EQ(manager->LoadFile("map/Sequences/sequences.xml", true), nullptr);
        const size_t n = manager->GetSequenceCount();
        manager->SetMaxScripts(static_cast<uint32_t>(n ? n : 1));
    }
    std::string Status(const char* name) const {
        return GetEnvironment()->ReadString((std::string("/SequenceStatus/Vale/") + name).c_str());
    }

    CTestWorld world;
    std::unique_ptr<CZRSequenceManager> manager;
};

// Three automatic sequences in a chain, the first without a script: one tick finishes the first
// and starts the second; the third waits for the second's script to end. One that may not start
// by itself waits; one whose file is missing finishes without running.
TEST_F(SequenceRun, AutomaticSequencesStartInTheOrderTheirPrerequisitesFinish) {
    Load("<sequences>"
         "<sequence name=\"First\"/>"
         "<sequence name=\"Second\" script=\"s/second.zs\"><prerequisite sequencename=\"First\"/></sequence>"
         "<sequence name=\"Third\" script=\"s/third.zs\"><prerequisite sequencename=\"Second\"/></sequence>"
         "<sequence name=\"Manual\" script=\"s/third.zs\" autorunallowed=\"no\"/>"
         "<sequence name=\"Lost\" script=\"s/missing.zs\"/>"
         "</sequences>",
         {{"s/second.zs", "Sleep(500);"}, {"s/third.zs", "Sleep(1000);"}});
    ASSERT_EQ(manager->GetSequenceCount(), 5u);
    EXPECT_EQ(manager->FindSequence("First")->compiled, 0);
    EXPECT_EQ(manager->FindSequence("Second")->compiled, 1);
    EXPECT_EQ(manager->FindSequence("Lost")->compiled, 0);
    EXPECT_EQ(Status("Second"), "");  // nobody has looked yet

    manager->Tick();
    EXPECT_EQ(Status("First"), "Finished");
    EXPECT_EQ(Status("Second"), "Running");
    EXPECT_EQ(Status("Third"), "Waiting");
    EXPECT_EQ(Status("Manual"), "Waiting");
    EXPECT_EQ(Status("Lost"), "Finished");

    world.Run(300);
    EXPECT_EQ(Status("Second"), "Running");
    world.Run(700);
    EXPECT_EQ(Status("Second"), "Finished");
    EXPECT_EQ(Status("Third"), "Running");
    world.Run(2000);
    EXPECT_EQ(Status("Third"), "Finished");
    EXPECT_EQ(Status("Manual"), "Waiting");
}

// The crash report lists every sequence with its status in name order, without writing a status
// for one nobody has looked at yet.
TEST_F(SequenceRun, StatusDumpListsEverySequence) {
    Load("<sequences>"
         "<sequence name=\"Second\" script=\"s/second.zs\"><prerequisite sequencename=\"First\"/></sequence>"
         "<sequence name=\"First\"/>"
         "<sequence name=\"Later\" script=\"s/second.zs\" autorunallowed=\"no\"/>"
         "</sequences>",
         {{"s/second.zs", "Sleep(500);"}});
    CrashReportReset();
    manager->DumpSequenceStatus();
    EXPECT_EQ(std::string(CrashReportText(), CrashReportLength()),
              "\r\n--------[ Sequences ]--------\r\n"
              "First: Waiting (not compiled)\r\nLater: Waiting\r\nSecond: Waiting\r\n");
    EXPECT_EQ(Status("First"), "");
    manager->Tick();
    CrashReportReset();
    manager->DumpSequenceStatus();
    EXPECT_EQ(std::string(CrashReportText(), CrashReportLength()),
              "\r\n--------[ Sequences ]--------\r\n"
              "First: Finished (not compiled)\r\nLater: Waiting\r\nSecond: Running\r\n");
    CrashReportReset();
}

// The named objects and groups of the scenario are variables of every sequence; a name that is
// no identifier gets none, and a group named like an object gives only the object's.
TEST_F(SequenceRun, ThePreludeDeclaresTheScenarioNames) {
    FindOrCreateNamedObj(GetNamedObjRegistry(), "Chief");
    FindOrCreateNamedObj(GetNamedObjRegistry(), "two words");
    FindOrCreateGroup("Guard");
    FindOrCreateGroup("Chief");
    EXPECT_EQ(BuildSequencePrelude(),
              "NamedObj Chief;Query Guard;Chief=GetNamedObj(\"Chief\");Guard=Group(\"Guard\");{");
    Load("<sequences><sequence name=\"Uses\" script=\"s/uses.zs\"/></sequences>",
         {{"s/uses.zs", "if (Guard.IsEmpty) Sleep(1);"}});
    EXPECT_EQ(manager->FindSequence("Uses")->compiled, 1);
    // A saved game holds the code of its running scripts and checks it on loading: the named
    // objects' variables (a type based on Query's, with the same handlers) pass that check.
    const ScriptLibraryEntry* code = GetScriptLibrary().Find("Uses");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(VerifyCodeBlock(code->code, uint64_t{ReadCodeBlockHeader(code->code).codeSize} + kCodeHeaderSize,
                              GetScriptEngine()),
              nullptr);
}

// A saved manager compiles its sequences' texts again on loading, so a running sequence goes on
// in the loaded game.
TEST_F(SequenceRun, ALoadedSequenceIsCompiledAgain) {
    Load("<sequences><sequence name=\"Long\" script=\"s/long.zs\"/></sequences>", {{"s/long.zs", "Sleep(5000);"}});
    const std::string source = manager->FindSequence("Long")->source;
    EXPECT_EQ(source, BuildSequencePrelude() + "Sleep(5000);\n}");
    const std::string bytes = SaveObjectBytes(manager.get(), "seqmgr");
    ResetScriptLibrary();
    ASSERT_EQ(GetScriptLibrary().Find("Long"), nullptr);
    std::unique_ptr<CZRSequenceManager> back(LoadObjectBytes<CZRSequenceManager>(bytes, "seqmgr"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FindSequence("Long")->compiled, 1);
    EXPECT_NE(GetScriptLibrary().Find("Long"), nullptr);
}

}  // namespace
