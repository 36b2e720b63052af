#include "scenario/conv_run.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/units/unit.h"
#include "game/world/conv_registry.h"
#include "game/world/world.h"
#include "scenario/conv_windows.h"
#include "script/environment.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

std::string g_RunLog;

class TFakeActors : public IZRConvActorFinder {
public:
    uint16_t FindActorObject(const std::string& name) override {
        auto it = objects.find(name);
        return it == objects.end() ? kConvNoObject : it->second;
    }
    std::map<std::string, uint16_t> objects{{"Hero", 101}, {"Villager", 102}};
};

// Answers the queued values in turn (clamped to the range), then the low bound.
class TFixedRandom : public CRandom {
public:
    void Reset() override {}
    void SetSeedFrom(const uint32_t*) override {}
    void SetSeed(uint32_t) override {}
    uint32_t GetSeed() const override { return 0; }
    int32_t Random(int32_t lo, int32_t hi) override {
        draws.push_back({lo, hi});
        if (values.empty()) return lo;
        const int32_t v = values.front();
        values.pop_front();
        return v < lo ? lo : v > hi ? hi : v;
    }
    std::deque<int32_t> values;
    std::vector<std::pair<int32_t, int32_t>> draws;
};

class TRecordingRun : public CZRConvRun {
public:
    int opened = 0, refreshed = 0, ended = 0;

protected:
    void OnOpen() override { ++opened; }
    void OnRefresh() override { ++refreshed; }
    void OnEnd() override { ++ended; }
};

class ConvRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts({RegisterMarkModule}), nullptr);
        CreateEnvironment()->Clear();
        g_RunLog.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_RunLog += text; });
        run.SetActorFinder(&actors);
        run.SetRandom(&random);
    }
    void TearDown() override {
        SetDebugOutputSink(m_OldSink);
        DeleteEnvironment();
    }
    // Registers one local conversation "Talk" with the phrases and starts it.
    void Start(const std::string& conversationAttrs, const std::string& body) {
        world.WriteFile("convs/talk.conv.xml", "<conversation name=\"Talk\" " + conversationAttrs +
                                                   "><actor name=\"Hero\"/><actor name=\"Villager\"/>" + body +
                                                   "</conversation>");
        local = CZRConvRegistry();
        ASSERT_EQ(local.Load("convs"), nullptr);
        ASSERT_EQ(run.Init("Talk", &local, nullptr), nullptr);
    }
    std::vector<int32_t> Build(int32_t previous, int32_t mode, const std::string& labels) {
        std::vector<int32_t> list;
        run.BuildCandidates(list, previous, mode, labels);
        return list;
    }
    static std::string Env(const char* key) { return GetEnvironment()->ReadString(key); }

    CTestWorld world;
    CZRConvRegistry local;
    TFakeActors actors;
    TFixedRandom random;
    TRecordingRun run;
    DebugOutputSink m_OldSink = nullptr;
};

TEST_F(ConvRun, StartupPhrasesAreTheFirstActorsRun) {
    const std::string body = "<phrase actor=\"Hero\" text=\"a\"/><phrase actor=\"Hero\" text=\"b\"/>"
                             "<phrase actor=\"Villager\" text=\"c\"/><phrase text=\"d\"/><phrase text=\"e\"/>";
    Start("startup=\"choice\"", body);
    EXPECT_EQ(run.GetCurrent(), -1);
    EXPECT_EQ(run.GetCandidates(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(run.opened, 1);
    // Without an actor, phrases count as one actor; past the last phrase nothing is gathered.
    EXPECT_EQ(Build(2, kConvChoice, ""), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Build(4, kConvCycle, ""), (std::vector<int32_t>{}));
    EXPECT_EQ(Env("/Talk/Phrase 4"), "");  // the mode was not applied

    // "first": the first startup phrase is said during Init, its follow-ups wait.
    Start("", body);
    EXPECT_EQ(run.GetCurrent(), 0);
    EXPECT_EQ(run.GetPrevious(), -1);
    EXPECT_EQ(run.GetCandidates(), (std::vector<int32_t>{1}));
}

TEST_F(ConvRun, LabelListsKeepTheirOrder) {
    Start("startup=\"choice\" startup_phrases=\"x;y\"",
          "<phrase label=\"y\"/><phrase label=\"x\"/><phrase label=\"y\"/><phrase/><phrase label=\"Y\"/>");
    EXPECT_EQ(run.GetCandidates(), (std::vector<int32_t>{1, 0, 2}));
    // An empty piece is a label too and matches the phrases without one.
    EXPECT_EQ(Build(-1, kConvChoice, "x;"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Build(-1, kConvChoice, ";;"), (std::vector<int32_t>{3, 3, 3}));
}

TEST_F(ConvRun, TheSevenModes) {
    // Three phrases labelled p, the first not eligible.
    Start("startup=\"end\"", "<phrase label=\"p\" condition=\"false\"/><phrase label=\"p\"/>"
                             "<phrase label=\"p\" condition=\"true\"/>");
    ASSERT_TRUE(run.GetCandidates().empty());
    const struct {
        int32_t mode;
        std::vector<int32_t> candidates;
        const char* position;  // of "/Talk/Phrase -1" afterwards
    } cases[] = {
        {kConvChoice, {1, 2}, ""},         {kConvRandom, {2}, ""}, {kConvFirst, {1}, ""}, {kConvEnd, {}, ""},
        {kConvCycle, {1}, "2"},            {kConvCycleThenFirst, {1}, "2"},
        {kConvCycleThenRandom, {1}, "2"},
    };
    for (const auto& c : cases) {
        GetEnvironment()->Clear();
        random.values = {1};
        EXPECT_EQ(Build(-1, c.mode, "p"), c.candidates) << ConvModeText(c.mode);
        EXPECT_EQ(Env("/Talk/Phrase -1"), c.position) << ConvModeText(c.mode);
    }
    EXPECT_EQ(random.draws, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));  // "random" draws once
}

TEST_F(ConvRun, CyclesTurnAndWrap) {
    Start("startup=\"end\"", "<phrase label=\"p\"/><phrase label=\"p\"/><phrase label=\"p\"/>"
                             "<phrase label=\"q\" condition=\"EnvReadInt(&quot;open&quot;) == 1\"/>"
                             "<phrase label=\"q\" condition=\"EnvReadInt(&quot;open&quot;) == 1\"/>"
                             "<phrase label=\"q\"/>");
    std::vector<int32_t> said;
    for (int i = 0; i < 4; ++i) said.push_back(Build(7, kConvCycle, "p").at(0));
    EXPECT_EQ(said, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(Env("/Talk/Phrase 7"), "1");

    said.clear();
    for (int i = 0; i < 5; ++i) said.push_back(Build(8, kConvCycleThenFirst, "p").at(0));
    EXPECT_EQ(said, (std::vector<int32_t>{0, 1, 2, 0, 0}));
    EXPECT_EQ(Env("/Talk/Phrase 8"), "3");

    random.values = {2, 0};
    said.clear();
    for (int i = 0; i < 5; ++i) said.push_back(Build(9, kConvCycleThenRandom, "p").at(0));
    EXPECT_EQ(said, (std::vector<int32_t>{0, 1, 2, 2, 0}));

    // The first two became ineligible; from position 1 the third is said, twice.
    GetEnvironment()->WriteInt("/Talk/Phrase 3", 1);
    EXPECT_EQ(Build(3, kConvCycle, "q"), (std::vector<int32_t>{5}));
    EXPECT_EQ(Env("/Talk/Phrase 3"), "3");
    EXPECT_EQ(Build(3, kConvCycle, "q"), (std::vector<int32_t>{5}));
    EXPECT_EQ(Env("/Talk/Phrase 3"), "3");
    // None eligible at all: nothing, and the position is the count.
    Start("startup=\"end\"", "<phrase label=\"p\" condition=\"false\"/><phrase label=\"p\" condition=\"false\"/>");
    EXPECT_EQ(Build(4, kConvCycle, "p"), (std::vector<int32_t>{}));
    EXPECT_EQ(Env("/Talk/Phrase 4"), "2");
}

TEST_F(ConvRun, MovesAndPhraseScripts) {
    // Hero greets (startup), the villager answers with a choice of three: one with choice text,
    // one without whose follow-up is a single phrase, one without whose follow-ups are two.
    Start("startup=\"first\"",
          "<phrase label=\"hi\" actor=\"Hero\" text=\"Hello\" followup=\"choice\" followup_phrases=\"c1;c2;c3\""
          " action=\"Mark(prev_actor, 1); Mark(actor, 2); EnvWriteInt(&quot;said&quot;, 1);\"/>"
          "<phrase label=\"c1\" actor=\"Villager\" text=\"Long one\" choice_text=\"Ask\" followup=\"end\""
          " return=\"&quot;asked&quot;\"/>"
          "<phrase label=\"c2\" actor=\"Villager\" text=\"Plain\" followup_phrases=\"one\"/>"
          "<phrase label=\"c3\" actor=\"Villager\" text=\"Plain two\" followup=\"choice\" followup_phrases=\"two\"/>"
          "<phrase label=\"one\" actor=\"Hero\" text=\"Single\" followup=\"end\""
          " action=\"Mark(prev_actor, 3); Mark(actor, 4);\" return=\"&quot;single&quot;\"/>"
          "<phrase label=\"two\" actor=\"Hero\" text=\"T1\"/><phrase label=\"two\" actor=\"Hero\" text=\"T2\"/>");
    // The startup phrase was said during Init: prev_actor is none.
    EXPECT_EQ(run.GetCurrent(), 0);
    EXPECT_EQ(g_Marks, (std::vector<Marked>{{0, 0xFFFF, 1}, {0, 101, 2}}));
    EXPECT_EQ(Env("/Talk/said"), "1");  // relative keys land under the conversation
    EXPECT_EQ(run.GetCandidates(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(run.ChoiceTextOf(1), "Ask");
    EXPECT_EQ(run.ChoiceTextOf(2), "Plain");
    EXPECT_FALSE(run.Advance());  // three candidates: the player must choose
    EXPECT_FALSE(run.Choose(3));

    // Choosing a phrase without choice text says its single follow-up at once.
    GetEnvironment()->WriteString("/Talk/Return Value", "old");
    ASSERT_TRUE(run.Choose(1));
    EXPECT_EQ(run.GetPrevious(), 2);
    EXPECT_EQ(run.GetCurrent(), 4);
    EXPECT_EQ(g_Marks.back(), (Marked{0, 101, 4}));
    EXPECT_EQ(g_Marks[g_Marks.size() - 2], (Marked{0, 102, 3}));
    EXPECT_EQ(Env("/Talk/Return Value"), "single");
    EXPECT_TRUE(run.GetCandidates().empty());  // "end" leaves none
    EXPECT_EQ(run.refreshed, 1);
    EXPECT_FALSE(run.IsFinished());
    EXPECT_FALSE(run.Advance());
    run.End();
    EXPECT_TRUE(run.IsFinished());
    EXPECT_EQ(run.ended, 1);
    EXPECT_EQ(Env("/Talk/IsFinished"), "1");

    // One without choice text and two follow-ups ends the conversation.
    GetEnvironment()->Clear();
    ASSERT_EQ(run.Init("Talk", &local, nullptr), nullptr);
    ASSERT_TRUE(run.Choose(2));
    EXPECT_EQ(run.GetCurrent(), 3);
    EXPECT_TRUE(run.IsFinished());
    EXPECT_EQ(Env("/Talk/IsFinished"), "1");
    EXPECT_EQ(run.refreshed, 1);  // no refresh after the end

    // One with choice text stays on it; its return value is kept.
    ASSERT_EQ(run.Init("Talk", &local, nullptr), nullptr);
    ASSERT_TRUE(run.Choose(0));
    EXPECT_EQ(run.GetCurrent(), 1);
    EXPECT_FALSE(run.IsFinished());
    EXPECT_EQ(Env("/Talk/Return Value"), "asked");
}

TEST_F(ConvRun, ScriptsThatDoNotCompileAreLogged) {
    Start("startup=\"choice\"",
          "<phrase text=\"Broken condition\" condition=\"nonsense(\"/><phrase text=\"Fine\""
          " action=\"nope(\" return=\"1 +\"/><phrase text=\"Third\"/>");
    EXPECT_EQ(run.GetCandidates(), (std::vector<int32_t>{1, 2}));
    EXPECT_NE(g_RunLog.find("Condition script for phrase 'Broken condition' did not compile!"), std::string::npos);
    ASSERT_TRUE(run.Choose(0));
    EXPECT_EQ(run.GetPrevious(), 1);  // said without its scripts, then on to its follow-up
    EXPECT_EQ(run.GetCurrent(), 2);
    EXPECT_NE(g_RunLog.find("Action script for phrase 'Fine' did not compile!"), std::string::npos);
    EXPECT_NE(g_RunLog.find("Return script for phrase 'Fine' did not compile!"), std::string::npos);

    // The same without the cache: compiled at every evaluation, logged every time.
    g_RunLog.clear();
    run.SetConditionCache(false);
    std::vector<int32_t> list;
    run.CheckPhrase(list, 0, -1);
    run.CheckPhrase(list, 0, -1);
    run.CheckPhrase(list, 2, -1);
    EXPECT_EQ(list, (std::vector<int32_t>{kConvNotEligible, kConvNotEligible, 2}));
    size_t lines = 0;
    for (size_t at = 0; (at = g_RunLog.find("did not compile", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST_F(ConvRun, UnknownConversationsAndActors) {
    // Found in neither registry: no phrases; the first look ends it with the log line.
    ASSERT_EQ(run.Init("Nobody", &local, nullptr), nullptr);
    EXPECT_TRUE(run.Document().phrases.empty());
    EXPECT_TRUE(run.EndIfNoPhrases());
    EXPECT_TRUE(run.IsFinished());
    EXPECT_NE(g_RunLog.find("Conversation had no initial phrases!"), std::string::npos);

    // The local registry wins over the global one; actors come from the finder and SetActor.
    world.WriteFile("global/talk.conv.xml", "<conversation name=\"Talk\"><phrase text=\"global\"/></conversation>");
    CZRConvRegistry global;
    ASSERT_EQ(global.Load("global"), nullptr);
    ASSERT_EQ(run.Init("Talk", nullptr, &global), nullptr);
    EXPECT_EQ(run.Document().phrases.at(0).text, "global");
    actors.objects.erase("Villager");
    Start("startup=\"choice\"", "<phrase text=\"local\"/><phrase text=\"two\"/>");
    ASSERT_EQ(run.Init("Talk", &local, &global), nullptr);
    EXPECT_EQ(run.Document().phrases.at(0).text, "local");
    EXPECT_FALSE(run.EndIfNoPhrases());
    EXPECT_EQ(run.GetActorObject(0), 101);
    EXPECT_EQ(run.GetActorObject(1), kConvNoObject);
    EXPECT_TRUE(run.IsActor(101));
    EXPECT_FALSE(run.IsActor(kConvNoObject));
    EXPECT_EQ(run.SetActor("villager", 55, nullptr, nullptr), ERR_BADPARAMS);
    EXPECT_EQ(run.SetActor("Villager", 55, "gameres/v.bmp", "Mira"), nullptr);
    EXPECT_EQ(run.SetActor("Villager", 56, "", nullptr), nullptr);
    EXPECT_TRUE(run.IsActor(56));
    EXPECT_FALSE(run.IsActor(55));
    EXPECT_EQ(run.GetActorIcons().at(1), "gameres/v.bmp");
    EXPECT_EQ(run.GetActorNames().at(1), "Mira");
}

// The world reaches the windows only through its hooks: its reset still ends every window, the
// active conversation and the speaker, whether or not a window was made before.
TEST(ConvWindows, TheWorldsResetEndsThem) {
    ResetWorld();
    SetConversationSpeaker(101);
    ResetWorld();
    EXPECT_EQ(GetConversationSpeaker(), 0xFFFF);

    CZRConvRun* first = CreateConversationWindow(2, 0);
    CreateConversationWindow(1, 1);
    ASSERT_TRUE(ActivateConversation(first));
    SetConversationSpeaker(101);
    ResetWorld();
    EXPECT_EQ(CountConversationWindows(), 0u);
    EXPECT_EQ(GetActiveConversation(), nullptr);
    EXPECT_EQ(GetConversationSpeaker(), 0xFFFF);
    // A window made after the reset is ended by the next one too.
    CreateConversationWindow(2, 0);
    ResetWorld();
    EXPECT_FALSE(IsConversationWindowOpen());
}

}  // namespace
