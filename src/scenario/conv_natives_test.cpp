#include "scenario/conv_natives.h"

#include "game/world/world.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_run.h"
#include "scenario/conv_windows.h"
#include "game/map/sequence_manager.h"
#include "script/code_block.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

// Every actor is played by an object: Hero 101, Villager 102.
class TNativeActors : public IZRConvActorFinder {
public:
    uint16_t FindActorObject(const std::string& name) override {
        return name == "Hero" ? 101 : name == "Villager" ? 102 : kConvNoObject;
    }
};
TNativeActors g_NativeActors;
int g_Activated = 0;

class TNativeCountingRun : public CZRConvRun {
public:
    TNativeCountingRun() { SetActorFinder(&g_NativeActors); }
    void Activate() override { ++g_Activated; }
};

std::unique_ptr<CZRConvRun> MakeCountingRun(int32_t, int32_t) { return std::make_unique<TNativeCountingRun>(); }

// "Talk": the hero's greeting, then the villager's answer, whose return script gives "bye".
const char kNativeTalk[] =
    "<conversation name=\"Talk\"><actor name=\"Hero\"/><actor name=\"Villager\"/>"
    "<phrase actor=\"Hero\" text=\"Hello.\"/>"
    "<phrase actor=\"Villager\" text=\"Goodbye.\" return=\"'bye'\" followup=\"end\"/>"
    "</conversation>";
const char kNativeOther[] =
    "<conversation name=\"Other\"><actor name=\"Villager\"/>"
    "<phrase actor=\"Villager\" text=\"Again?\" return=\"'other'\" followup=\"end\"/>"
    "</conversation>";

class ConvNatives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        ASSERT_EQ(world.RegisterClasses(), nullptr);
        world.StartScheduler();
        CreateEnvironment()->Clear();
        GetWorld().State().mapName = "Vale";
        m_OldFactory = SetConvWindowFactory(MakeCountingRun);
        g_Activated = 0;
        world.WriteFile("global/talk.conv.xml", kNativeTalk);
        world.WriteFile("global/shared.conv.xml", "<conversation name=\"Shared\"/>");
        world.WriteFile("local/other.conv.xml", kNativeOther);
        world.WriteFile("local/shared.conv.xml", "<conversation name=\"Shared\"/>");
        auto global = std::make_unique<CZRConvRegistry>();
        auto local = std::make_unique<CZRConvRegistry>();
        ASSERT_EQ(global->Load("global"), nullptr);
        ASSERT_EQ(local->Load("local"), nullptr);
        GetWorld().SetConversations(std::move(global), std::move(local));
    }
    void TearDown() override {
        manager.reset();
        DeleteAllConversationWindows();
        SetConvWindowFactory(m_OldFactory);
        GetWorld().DeleteConversations();
        DeleteEnvironment();
    }

    // Each script is an automatic sequence of its own, started by the first tick.
    void StartScripts(const std::vector<std::string>& scripts) {
        std::string xml = "<sequences>";
        TFiles files;
        for (size_t i = 0; i < scripts.size(); ++i) {
            const std::string path = "s/script" + std::to_string(i) + ".zs";
            xml += "<sequence name=\"S" + std::to_string(i) + "\" script=\"" + path + "\"/>";
            files.push_back({path, scripts[i]});
        }
        world.WriteFile("map/Sequences/sequences.xml", xml + "</sequences>");
        world.WriteFiles(files);
        manager = std::make_unique<CZRSequenceManager>(world.scheduler.get());
        ASSERT_EQ(manager->LoadFile("map/Sequences/sequences.xml", true), nullptr);
        manager->SetMaxScripts(static_cast<uint32_t>(scripts.size()));
        manager->Tick();
    }
    // Runs a "void" script to its end at once.
    void RunNow(const std::string& source) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(source.c_str(), "void", &size);
        ASSERT_NE(block, nullptr) << source;
        EXPECT_EQ(RunScriptCodeArgs(block, nullptr, 0), nullptr) << source;
        FreeCodeBlock(block);
    }
    std::string Env(const char* key) const { return GetEnvironment()->ReadString(key); }
    int32_t EnvInt(const char* key) const { return GetEnvironment()->ReadInt(key); }
    void Step(uint32_t ms = 10) { world.Run(world.Now() + ms); }

    CTestWorld world;
    std::unique_ptr<CZRSequenceManager> manager;
    ConvWindowFactory m_OldFactory = nullptr;
};

TEST_F(ConvNatives, RegisterInTheirFrozenOrder) {
    const std::vector<std::string> expected = {"Conversation::Init", "Conversation::SetActor",
                                               "Conversation::SetDefActor", "ActorPresent", "ConvResult",
                                               "Conversation::Run", "RunConv", "_ListConvs"};
    const std::vector<const char*> names = ConversationNativeNames();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
    const ScriptTypeRecord* type = GetScriptEngine().Type(kTypeConversation);
    ASSERT_NE(type, nullptr);
}

// A name of both registries is listed twice, the global registry first, each in name order.
TEST_F(ConvNatives, ListConvsNamesTheGlobalRegistryFirst) {
    RunNow("EnvWriteString(\"/list\", _ListConvs());");
    EXPECT_EQ(Env("/list"), "Shared Talk Other Shared");
    GetWorld().DeleteConversations();
    RunNow("EnvWriteString(\"/list\", _ListConvs());");
    EXPECT_EQ(Env("/list"), "");
}

// A prepared conversation is not running: its actors are not present and it has no result yet.
// Run activates it; the moves end it; Run then deletes the window and the script goes on.
TEST_F(ConvNatives, RunShowsAPreparedConversationUntilItEnds) {
    StartScripts({"Conversation c;\n"
                  "c.Init(\"Talk\");\n"
                  "if (ActorPresent(\"Hero\")) EnvWriteInt(\"/prepared\", 1); else EnvWriteInt(\"/prepared\", 2);\n"
                  "EnvWriteString(\"/before\", ConvResult(\"Talk\"));\n"
                  "c.Run();\n"
                  "EnvWriteString(\"/after\", ConvResult(\"Talk\"));\n"});
    Step();
    EXPECT_EQ(EnvInt("/prepared"), 2);
    EXPECT_EQ(Env("/before"), "");
    ASSERT_EQ(CountConversationWindows(), 1u);
    CZRConvRun* run = GetActiveConversation();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(g_Activated, 1);
    RunNow("if (ActorPresent(\"Hero\")) EnvWriteInt(\"/running\", 1);"
           "if (ActorPresent(\"Nobody\")) EnvWriteInt(\"/nobody\", 1);");
    EXPECT_EQ(EnvInt("/running"), 1);
    EXPECT_EQ(EnvInt("/nobody"), 0);

    EXPECT_TRUE(ApplyConvMove(run->GetId(), kConvMoveAdvance, 0));
    EXPECT_TRUE(ApplyConvMove(run->GetId(), kConvMoveEnd, 0));
    EXPECT_EQ(GetActiveConversation(), nullptr);
    EXPECT_TRUE(IsConversationWindowOpen());  // still shown until the script sees the end
    Step();
    EXPECT_FALSE(IsConversationWindowOpen());
    EXPECT_EQ(Env("/after"), "bye");
    EXPECT_EQ(g_Activated, 1);
}

// Init on a variable that holds a window deletes it and makes a new one, which Run runs. A copy
// of a value whose window is gone (here an argument holding the deleted window's id) holds no
// window: SetActor, SetDefActor and Run do nothing, and Run returns at once.
TEST_F(ConvNatives, AReplacedOrDeletedWindowActsAsNone) {
    StartScripts({"Conversation c;\n"
                  "c.Init(\"Talk\");\n"
                  "EnvWriteInt(\"/first\", 1);\n"
                  "c.Init(\"Other\");\n"
                  "c.Run();\n"
                  "EnvWriteInt(\"/done\", 1);\n"});
    Step();
    EXPECT_EQ(EnvInt("/first"), 1);
    ASSERT_EQ(CountConversationWindows(), 1u);
    CZRConvRun* run = GetActiveConversation();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Document().name, "Other");
    const uint32_t staleId = run->GetId();
    EXPECT_NE(FindConversationWindow(staleId - 1), run);  // the replaced "Talk" window is gone
    EXPECT_TRUE(ApplyConvMove(run->GetId(), kConvMoveEnd, 0));
    Step();
    EXPECT_EQ(EnvInt("/done"), 1);
    EXPECT_EQ(CountConversationWindows(), 0u);
    EXPECT_EQ(Env("/Other/Return Value"), "other");

    // A new window exists meanwhile: the stale id must not reach it.
    CZRConvRun* fresh = CreateConversationWindow(2, 0);
    ASSERT_EQ(fresh->Init("Talk"), nullptr);
    uint32_t size = 0;
    uint8_t* block = CompileScript("Unit nobody;\n"
                                   "c.SetActor(\"Hero\", nobody);\n"
                                   "c.SetDefActor(\"Narrator\", \"none.bmp\");\n"
                                   "c.Run();\n"
                                   "EnvWriteInt(\"/stale\", 1);\n",
                                   "void, Conversation c", &size);
    ASSERT_NE(block, nullptr);
    const ScriptArg arg = ScriptArg::Value(&staleId, 4);
    EXPECT_EQ(RunScriptCodeArgs(block, &arg, 1), nullptr);
    FreeCodeBlock(block);
    EXPECT_EQ(EnvInt("/stale"), 1);
    EXPECT_EQ(GetActiveConversation(), nullptr);
    EXPECT_EQ(fresh->GetDefaultName(), "");
    EXPECT_EQ(fresh->GetActorObject(0), 101);
}

// Two scripts each run a conversation: the second waits, hidden, until the first has ended, and
// RunConv answers each one's return value.
TEST_F(ConvNatives, ASecondConversationWaitsForTheFirst) {
    StartScripts({"EnvWriteString(\"/a\", RunConv(\"Talk\"));", "EnvWriteString(\"/b\", RunConv(\"Other\"));"});
    Step();
    ASSERT_EQ(CountConversationWindows(), 2u);
    CZRConvRun* first = GetActiveConversation();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_Activated, 1);
    Step(100);
    EXPECT_EQ(g_Activated, 1);
    const std::string firstName = first->Document().name;
    // Move the first to its end.
    while (!first->IsFinished())
        if (!ApplyConvMove(first->GetId(), kConvMoveAdvance, 0)) { ASSERT_TRUE(ApplyConvMove(first->GetId(), kConvMoveEnd, 0)); }
    Step();
    EXPECT_EQ(g_Activated, 2);
    CZRConvRun* second = GetActiveConversation();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->Document().name, firstName);
    EXPECT_EQ(CountConversationWindows(), 1u);
    while (!second->IsFinished())
        if (!ApplyConvMove(second->GetId(), kConvMoveAdvance, 0)) { ASSERT_TRUE(ApplyConvMove(second->GetId(), kConvMoveEnd, 0)); }
    Step();
    EXPECT_EQ(Env("/a"), "bye");
    EXPECT_EQ(Env("/b"), "other");
    EXPECT_FALSE(IsConversationWindowOpen());
}

// RunConv of a name found in no registry gets a window that ends at its first look; the result
// is what an earlier run of that name left, here nothing. A conversation deleted under a waiting
// RunConv (the game's end) answers the empty text.
TEST_F(ConvNatives, RunConvOfAnUnknownOrDeletedConversation) {
    GetEnvironment()->WriteString("/Ghost/Return Value", "earlier");
    StartScripts({"EnvWriteString(\"/g\", RunConv(\"Ghost\"));\nEnvWriteString(\"/t\", RunConv(\"Talk\"));"});
    Step();
    CZRConvRun* ghost = GetActiveConversation();
    ASSERT_NE(ghost, nullptr);
    ASSERT_EQ(ghost->Document().name, "");
    EXPECT_TRUE(ghost->EndIfNoPhrases());
    Step();
    EXPECT_EQ(Env("/g"), "earlier");
    ASSERT_NE(GetActiveConversation(), nullptr);
    DeleteAllConversationWindows();
    Step();
    EXPECT_EQ(Env("/t"), "");
    EXPECT_FALSE(IsConversationWindowOpen());
}

}  // namespace
