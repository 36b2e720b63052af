#include "game/map/sequence_manager.h"

#include "engine/core/crash_report.h"
#include "engine/files/mounts.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "scenario/sequence_natives.h"
#include "script/code_block.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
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
        world.MakeMap(TRect{0, 0, 1023, 1023});
    }
    void TearDown() override {
        if (world.map) world.map->KillAllThreads();
        UnmountFileService("CurrentMap/");
        UnmountFileService("CurrentGame/");
        ReleaseNameRegistries();
        DeleteEnvironment();
    }

    // The map's manager of the map's sequences file (and the game's, when given), with the
    // script files.
    void Load(const std::string& xml, const TFiles& scripts = {}, const std::string& gameXml = {}) {
        world.WriteFile("map/Sequences/sequences.xml", xml);
        if (!gameXml.empty()) world.WriteFile("game/Sequences/sequences.xml", gameXml);
        world.WriteFile("game/keep", "");
        world.WriteFiles(scripts);
        ASSERT_EQ(MountOSFolder("CurrentMap/", world.folder.Path() + "/map"), nullptr);
        ASSERT_EQ(MountOSFolder("CurrentGame/", world.folder.Path() + "/game"), nullptr);
        ASSERT_EQ(world.map->LoadSequences(), nullptr);
        manager = world.map->GetSequenceManager();
        ASSERT_NE(manager, nullptr);
    }
    std::string Status(const char* name) const {
        return GetEnvironment()->ReadString((std::string("/SequenceStatus/Vale/") + name).c_str());
    }
    // Runs a "void" script to its end at once.
    void RunNow(const std::string& source) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(source.c_str(), "void", &size);
        ASSERT_NE(block, nullptr) << source;
        EXPECT_EQ(RunScriptCodeArgs(block, nullptr, 0), nullptr) << source;
        FreeCodeBlock(block);
    }
    int32_t Ask(const std::string& test) {
        RunNow("EnvWriteInt(\"/answer\", 0); if (" + test + ") EnvWriteInt(\"/answer\", 1);");
        return GetEnvironment()->ReadInt("/answer");
    }

    CTestWorld world;
    CZRSequenceManager* manager = nullptr;
};

TEST_F(SequenceRun, NativesRegisterInTheirFrozenOrder) {
    const std::vector<const char*> names = SequenceNativeNames();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"RunSequence", "_SequencesStatus", "IsRunning", "IsWaiting", "IsFinished"}));
}

// Three automatic sequences in a chain, the first without a script: one tick finishes the first
// and starts the second; the third waits for the second's script to end. "no" turns the
// automatic start off, "No" does not; a missing file leaves a sequence uncompiled.
TEST_F(SequenceRun, AutomaticSequencesStartInTheOrderTheirPrerequisitesFinish) {
    Load("<sequences>"
         "<sequence name=\"First\"/>"
         "<sequence name=\"Second\" script=\"CurrentMap/s/second.zs\"><prerequisite sequencename=\"First\"/></sequence>"
         "<sequence name=\"Third\" script=\"CurrentMap/s/third.zs\"><prerequisite sequencename=\"Second\"/></sequence>"
         "<sequence name=\"Manual\" script=\"CurrentMap/s/third.zs\" autorunallowed=\"no\"/>"
         "<sequence name=\"Capital\" script=\"CurrentMap/s/third.zs\" autorunallowed=\"No\"/>"
         "<sequence name=\"Lost\" script=\"CurrentMap/s/missing.zs\"/>"
         "</sequences>",
         {{"map/s/second.zs", "Sleep(500);"}, {"map/s/third.zs", "Sleep(1000);"}});
    ASSERT_EQ(manager->GetSequenceCount(), 6u);
    EXPECT_EQ(manager->GetMaxScripts(), 6u);
    EXPECT_EQ(manager->FindSequence("First")->compiled, 0);
    EXPECT_EQ(manager->FindSequence("Second")->compiled, 1);
    EXPECT_EQ(manager->FindSequence("Lost")->compiled, 0);
    EXPECT_EQ(manager->FindSequence("Manual")->autorun, 0);
    EXPECT_EQ(manager->FindSequence("Capital")->autorun, 1);
    // Nobody has looked yet: the status is missing, so it is not "Waiting".
    EXPECT_EQ(Ask("IsWaiting(\"Second\")"), 0);

    manager->Tick();
    EXPECT_EQ(Status("First"), "Finished");
    EXPECT_EQ(Status("Second"), "Running");
    EXPECT_EQ(Status("Third"), "Waiting");
    EXPECT_EQ(Status("Manual"), "Waiting");
    EXPECT_EQ(Status("Capital"), "Running");
    EXPECT_EQ(Status("Lost"), "Finished");
    EXPECT_EQ(Ask("IsWaiting(\"Third\")"), 1);
    EXPECT_EQ(Ask("IsRunning(\"Second\")"), 1);
    EXPECT_EQ(Ask("IsFinished(\"First\")"), 1);
    EXPECT_EQ(Ask("IsFinished(\"Nobody\")"), 0);

    world.Run(300);
    EXPECT_EQ(Status("Second"), "Running");
    world.Run(700);
    EXPECT_EQ(Status("Second"), "Finished");
    EXPECT_EQ(Status("Third"), "Running");
    world.Run(2000);
    EXPECT_EQ(Status("Third"), "Finished");
    EXPECT_EQ(Status("Manual"), "Waiting");
}

// A sequence that may not start by itself starts when a script names it, prerequisites or not;
// naming a running one changes nothing, a finished one starts again in its own slot, an
// uncompiled one only finishes, and an unknown name does nothing.
TEST_F(SequenceRun, RunSequenceStartsByName) {
    Load("<sequences>"
         "<sequence name=\"Gate\" script=\"CurrentMap/s/long.zs\" autorunallowed=\"no\"/>"
         "<sequence name=\"Manual\" script=\"CurrentMap/s/short.zs\" autorunallowed=\"no\">"
         "<prerequisite sequencename=\"Gate\"/></sequence>"
         "<sequence name=\"Empty\" autorunallowed=\"no\"/>"
         "</sequences>",
         {{"map/s/short.zs", "Sleep(200);"}, {"map/s/long.zs", "Sleep(5000);"}});
    manager->Tick();
    EXPECT_EQ(Status("Manual"), "Waiting");

    RunNow("RunSequence(\"Manual\");");
    EXPECT_EQ(Status("Manual"), "Running");
    EXPECT_EQ(Status("Gate"), "Waiting");
    const uint32_t slot = static_cast<uint32_t>(manager->FindSequence("Manual")->id);
    ScriptThread* first = manager->GetScriptThread(slot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->RunSequence("Manual"), 0);
    EXPECT_EQ(manager->GetScriptThread(slot), first);

    world.Run(500);
    EXPECT_EQ(Status("Manual"), "Finished");
    EXPECT_EQ(manager->RunSequence("Manual"), 1);
    EXPECT_EQ(Status("Manual"), "Running");
    EXPECT_NE(manager->GetScriptThread(slot), nullptr);

    EXPECT_EQ(manager->RunSequence("Empty"), 0);
    EXPECT_EQ(Status("Empty"), "Finished");
    EXPECT_EQ(manager->RunSequence("Nobody"), 0);
    RunNow("RunSequence(\"Nobody\");");
    EXPECT_EQ(Status("Nobody"), "");
}

// A script that fails while it runs finishes its sequence like one that ends normally, and the
// sequences waiting for it start.
TEST_F(SequenceRun, AFailingScriptFinishesAndStartsItsDependants) {
    Load("<sequences>"
         "<sequence name=\"Breaks\" script=\"CurrentMap/s/breaks.zs\"/>"
         "<sequence name=\"After\" script=\"CurrentMap/s/after.zs\"><prerequisite sequencename=\"Breaks\"/></sequence>"
         "</sequences>",
         {{"map/s/breaks.zs", "Sleep(100); KillScript(); EnvWriteInt(\"/reached\", 1);"},
          {"map/s/after.zs", "Sleep(1000);"}});
    ASSERT_EQ(manager->FindSequence("Breaks")->compiled, 1);
    manager->Tick();
    world.Run(400);
    EXPECT_EQ(GetEnvironment()->ReadInt("/reached"), 0);
    EXPECT_EQ(Status("Breaks"), "Finished");
    EXPECT_EQ(Status("After"), "Running");
}

// The map's file is read first: a name that the game's file repeats, or that one file gives
// twice, keeps its first definition; an element without a name is not kept. A file with no
// sequences still leaves one script slot, and a script that does not compile stays uncompiled.
TEST_F(SequenceRun, TheFirstDefinitionOfANameWins) {
    Load("<sequences>"
         "<sequence name=\"Shared\" script=\"CurrentMap/s/a.zs\"/>"
         "<sequence name=\"Shared\" script=\"CurrentMap/s/b.zs\" autorunallowed=\"no\"><prerequisite sequencename=\"X\"/></sequence>"
         "<sequence script=\"CurrentMap/s/a.zs\"/>"
         "<sequence name=\"Broken\" script=\"CurrentMap/s/broken.zs\"/>"
         "</sequences>",
         {{"map/s/a.zs", "Sleep(1);"}, {"map/s/b.zs", "Sleep(2);"}, {"map/s/broken.zs", "Sleep(;"}},
         "<sequences><sequence name=\"Shared\" script=\"CurrentMap/s/b.zs\"/>"
         "<sequence name=\"Global\" script=\"CurrentMap/s/b.zs\"/></sequences>");
    ASSERT_EQ(manager->GetSequenceCount(), 3u);
    const CZRSequence* shared = manager->FindSequence("Shared");
    EXPECT_EQ(shared->local, 1);
    EXPECT_EQ(shared->autorun, 1);
    EXPECT_TRUE(shared->prerequisites.empty());
    EXPECT_NE(shared->source.find("Sleep(1);"), std::string::npos);
    EXPECT_EQ(manager->FindSequence("Global")->local, 0);
    EXPECT_EQ(manager->FindSequence("Global")->id, 2);
    EXPECT_EQ(manager->FindSequence("Broken")->compiled, 0);
    EXPECT_TRUE(manager->FindSequence("Broken")->source.empty());

    Load("<sequences/>", {}, "<sequences/>");
    EXPECT_EQ(manager->GetSequenceCount(), 0u);
    EXPECT_EQ(manager->GetMaxScripts(), 1u);
}

// Names that share a bucket are visited latest first; the table grows past 193 sequences and
// keeps every one findable.
TEST_F(SequenceRun, TheTableVisitsBucketsInIndexOrder) {
    // "a" = 97 and "Ab" = 5 * 65 + 98 = 423 = 97 + 2 * 163; with 193 buckets: 97 and 37. "b\x03"
    // hashes to 5 * 98 + 3 = 493 = 107 + 2 * 193.
    EXPECT_EQ(CZRSequenceTable::Hash("Ab"), 423u);
    CZRSequenceTable table;
    int32_t id = 0;
    for (const char* name : {"a", "Ab", "b\x03", "\x01\x5c"}) {
        auto seq = std::make_unique<CZRSequence>();
        seq->name = name;
        seq->id = id++;
        table.Insert(std::move(seq));
    }
    // "\x01\x5c" = 5 + 92 = 97: bucket 97 with "a", inserted later, so visited first.
    std::vector<std::string> order;
    for (CZRSequence* s : table.InOrder()) order.push_back(s->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Ab", "\x01\x5c", "a", "b\x03"}));

    for (int32_t i = 0; i < 400; ++i) {
        auto seq = std::make_unique<CZRSequence>();
        seq->name = "S" + std::to_string(i);
        seq->id = id++;
        table.Insert(std::move(seq));
    }
    EXPECT_EQ(table.BucketCount(), 769u);
    EXPECT_EQ(table.Size(), 404u);
    for (int32_t i = 0; i < 400; i += 37) EXPECT_NE(table.Find("S" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(table.Find("S400"), nullptr);
}

// The status lines name each sequence's state; the crash report gets them behind its title line
// without writing a status for one nobody has looked at yet.
TEST_F(SequenceRun, StatusLinesAndTheCrashReport) {
    Load("<sequences>"
         "<sequence name=\"Second\" script=\"CurrentMap/s/second.zs\"><prerequisite sequencename=\"First\"/></sequence>"
         "<sequence name=\"First\"/>"
         "<sequence name=\"Later\" script=\"CurrentMap/s/second.zs\" autorunallowed=\"no\"/>"
         "</sequences>",
         {{"map/s/second.zs", "\nSleep(500);\nSleep(500);"}});
    CrashReportReset();
    manager->DumpSequenceStatus();
    // Visiting order: "First" (bucket 7), "Later" (bucket 33), "Second" (bucket 164).
    EXPECT_EQ(std::string(CrashReportText(), CrashReportLength()),
              "\r\n---------------[ Sequence status ]--------------\r\n"
              "'First' waiting.\r\n'Later' waiting.\r\n'Second' waiting.\r\n");
    EXPECT_EQ(Status("First"), "");
    manager->Tick();
    world.Run(100);
    GetEnvironment()->WriteString("/SequenceStatus/Vale/Later", "Running");  // but no thread
    CrashReportReset();
    manager->DumpSequenceStatus();
    const std::string report(CrashReportText(), CrashReportLength());
    EXPECT_EQ(report.substr(report.find("'First'")),
              "'First' finished.\r\n'Later' ERROR\r\n'Second' running. [Line 2]\r\n");
    CrashReportReset();

    GetWorld().Console().Clear();
    RunNow("_SequencesStatus();");
    EXPECT_EQ(GetWorld().Console().Lines(),
              (std::vector<std::string>{"'First' finished.", "'Later' ERROR", "'Second' running. [Line 2]"}));
}

// The named objects and groups of the scenario are variables of every sequence; a name that is
// no identifier gets none, and a group named like an object gives only the object's.
TEST_F(SequenceRun, ThePreludeDeclaresTheScenarioNames) {
    FindOrCreateNamedObj(GetNamedObjRegistry(), "Chief");
    FindOrCreateNamedObj(GetNamedObjRegistry(), "two words");
    FindOrCreateNamedObj(GetNamedObjRegistry(), "9lives");
    FindOrCreateGroup("Guard");
    FindOrCreateGroup("Chief");
    // Words the language keeps and names longer than a variable's would break the prelude.
    for (const char* kept : {"int", "Query", "while", "true", "Obj", "abcdefghijabcdefghijabcdefghijab"}) {
        EXPECT_FALSE(IsValidIdentifier(kept)) << kept;
        FindOrCreateGroup(kept);
    }
    EXPECT_TRUE(IsValidIdentifier("abcdefghijabcdefghijabcdefghija"));
    EXPECT_TRUE(IsValidIdentifier("Integer"));
    EXPECT_EQ(BuildSequencePrelude(),
              "NamedObj Chief;Query Guard;Chief=GetNamedObj(\"Chief\");Guard=Group(\"Guard\");{");
    Load("<sequences><sequence name=\"Uses\" script=\"CurrentMap/s/uses.zs\"/></sequences>",
         {{"map/s/uses.zs", "if (Guard.IsEmpty) Sleep(1);"}});
    EXPECT_EQ(manager->FindSequence("Uses")->compiled, 1);
    // A saved game holds the code of its running scripts and checks it on loading: the named
    // objects' variables (a type based on Query's, with the same handlers) pass that check.
    const ScriptLibraryEntry* code = GetScriptLibrary().Find("Uses");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(VerifyCodeBlock(code->code, uint64_t{ReadCodeBlockHeader(code->code).codeSize} + kCodeHeaderSize,
                              GetScriptEngine()),
              nullptr);
    // The file's scripts go on from one compiled prelude: the code is byte for byte that of the
    // whole text, which a saved game compiles again.
    uint32_t size = 0;
    uint8_t* whole = CompileScript(manager->FindSequence("Uses")->source.c_str(), "void", &size);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(ScriptCodeChecksum(whole), code->checksum);
    ASSERT_EQ(size, kCodeHeaderSize + ReadCodeBlockHeader(code->code).codeSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole), size),
              std::string(reinterpret_cast<const char*>(code->code), size));
    FreeCodeBlock(whole);
}

// A saved manager compiles its sequences' texts again on loading, so a running sequence goes on
// in the loaded game; loading runs no tick, and a saved text that no longer compiles leaves its
// sequence uncompiled.
TEST_F(SequenceRun, ALoadedSequenceIsCompiledAgain) {
    Load("<sequences><sequence name=\"Long\" script=\"CurrentMap/s/long.zs\"/>"
         "<sequence name=\"Next\" script=\"CurrentMap/s/long.zs\"><prerequisite sequencename=\"Long\"/></sequence>"
         "</sequences>",
         {{"map/s/long.zs", "Sleep(5000);"}});
    const std::string source = manager->FindSequence("Long")->source;
    EXPECT_EQ(source, BuildSequencePrelude() + "Sleep(5000);\n}");
    const std::string bytes = SaveObjectBytes(manager, "seqmgr");
    ResetScriptLibrary();
    ASSERT_EQ(GetScriptLibrary().Find("Long"), nullptr);
    std::unique_ptr<CZRSequenceManager> back(LoadObjectBytes<CZRSequenceManager>(bytes, "seqmgr"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FindSequence("Long")->compiled, 1);
    EXPECT_NE(GetScriptLibrary().Find("Long"), nullptr);
    EXPECT_EQ(Status("Long"), "");
    EXPECT_EQ(back->GetSequences().size(), 2u);
    EXPECT_EQ(back->GetSequences(), std::vector<const CZRSequence*>({back->FindSequence("Next"), back->FindSequence("Long")}));

    std::string broken = bytes;
    for (size_t at = broken.find("Sleep(5000);"); at != std::string::npos; at = broken.find("Sleep(5000);", at))
        broken[at + 10] = ';';
    back.reset(LoadObjectBytes<CZRSequenceManager>(broken, "seqmgr"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FindSequence("Long")->compiled, 0);
}

}  // namespace
