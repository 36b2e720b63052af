// The game loop's requests, the factory and the clean-up of a failed start, on a game that
// records what the loop asks of it.
#include "session/game_loop.h"

#include "engine/core/log.h"
#include "game/world/world.h"
#include "scenario/conv_run.h"
#include "scenario/conv_windows.h"
#include "session/basic_game.h"
#include "session/game.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <vector>

namespace game_loop_test {

std::vector<std::string> g_Calls;
std::vector<std::string> g_Log;
void CaptureLog(const char* text) { g_Log.emplace_back(text); }

bool LogHas(const char* part) {
    for (const std::string& l : g_Log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A game that answers what the test tells it and notes every operation the loop calls.
class CRecordingGame : public CZRBasicGame {
public:
    ErrName InitGame() override { return Note("InitGame", initError); }
    int32_t DoneGame() override {
        g_Calls.emplace_back("DoneGame");
        return 0;
    }
    ErrName Start(TZRBasicGameSettings*) override {
        mapLoaded = startError ? 0 : 1;
        return Note("Start", startError);
    }
    int32_t End() override {
        g_Calls.emplace_back("End");
        mapLoaded = 0;
        return 0;
    }
    ErrName Play() override {
        ++frames;
        return Note("Play", frames == failAtFrame ? ERR_WHATAMESS : nullptr);
    }
    void Pause(int32_t) override { g_Calls.emplace_back("Pause"); }
    void Resume(int32_t) override { g_Calls.emplace_back("Resume"); }
    ErrName Save(const char* name) override { return Note(std::string("Save ") + name, nullptr); }
    ErrName Load(const char* name) override { return Note(std::string("Load ") + name, nullptr); }
    ErrName ChangeMap(const char* key) override { return Note(std::string("ChangeMap ") + key, changeMapError); }

    ErrName Note(const std::string& what, ErrName answer) {
        g_Calls.push_back(what);
        return answer;
    }

    ErrName initError = nullptr;
    ErrName startError = nullptr;
    ErrName changeMapError = nullptr;
    int frames = 0;
    int failAtFrame = -1;
};

// The window system of the tests: ends the program after `g_Frames` passes, and runs the test's
// step after each pass.
int g_Frames = 0;
int g_Pass = 0;
void (*g_Step)(int pass) = nullptr;
bool TestMessages() {
    ++g_Pass;
    if (g_Step) g_Step(g_Pass);
    return g_Pass < g_Frames;
}

bool g_Conversation = false;
bool ConversationOpen() { return g_Conversation; }

std::vector<std::string> g_Host;
ErrName HostSave(const char* path) {
    g_Host.push_back(std::string("SaveGame ") + path);
    return nullptr;
}
ErrName HostThumbnail(const char* path) {
    g_Host.push_back(std::string("Thumbnail ") + path);
    return nullptr;
}
ErrName g_LoadAnswer = nullptr;
ErrName HostLoad(const char* path) {
    g_Host.push_back(std::string("LoadGame ") + path);
    return g_LoadAnswer;
}
ErrName HostReplay(const char*) { return ERR_INVALIDFORMAT; }
void HostCursor(const char* name) { g_Host.push_back(std::string("cursor ") + name); }

class GameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        oldSink = SetDebugOutputSink(CaptureLog);
        Fresh();
    }
    void TearDown() override {
        Clear();
        SetDebugOutputSink(oldSink);
    }
    // A new game with fresh requests and records.
    void Fresh() {
        g_Calls.clear();
        g_Log.clear();
        g_Host.clear();
        g_Frames = 3;
        g_Pass = 0;
        g_Step = nullptr;
        g_Conversation = false;
        g_LoadAnswer = nullptr;
        ResetShell();
        GetWorld().Console().Clear();
        GetWorld().ResetState();
        TZRShell& shell = GetShell();
        shell.host = TZRShellHost{};
        shell.host.handleMessages = TestMessages;
        shell.host.isConversationOpen = ConversationOpen;
        shell.host.saveGame = HostSave;
        shell.host.saveThumbnail = HostThumbnail;
        shell.host.loadGame = HostLoad;
        shell.host.loadReplay = HostReplay;
        shell.host.setCursor = HostCursor;
        shell.settings = std::make_unique<TZRGameSingleSettings>();
        auto g = std::make_unique<CRecordingGame>();
        game = g.get();
        SetBasicGame(std::move(g));
    }
    void Clear() {
        GetShell().host = TZRShellHost{};
        ResetShell();
        ResetBasicGame();
        GetWorld().ResetState();
        GetWorld().Console().Clear();
    }
    // The calls from the first frame on, without the frames themselves.
    std::vector<std::string> CallsBetweenFrames() const {
        std::vector<std::string> out;
        for (const std::string& c : g_Calls)
            if (c != "Play") out.push_back(c);
        return out;
    }

    CRecordingGame* game = nullptr;
    DebugOutputSink oldSink = nullptr;
};

// A normal run: set-up, the start, frames until the window system ends, then the end and the
// tear-down, the game deleted.
TEST_F(GameLoop, RunsTheGameFromItsStartToItsEnd) {
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"InitGame", "Start", "Resume", "Play", "Play", "Play", "End",
                                                  "DoneGame"}));
    EXPECT_EQ(GetCurrentGame(), nullptr);
    EXPECT_TRUE(GetShell().scrollHook == false);
}

// A save request made while a conversation window is open waits for the window to close; the
// frames go on meanwhile, and the save runs between two frames.
TEST_F(GameLoop, ASaveRequestWaitsWhileAConversationIsOpen) {
    g_Frames = 6;
    g_Conversation = true;
    RequestSaveGame("slot1.svg");
    g_Step = [](int pass) {
        if (pass == 3) g_Conversation = false;
    };
    EXPECT_EQ(RunGameLoop(), nullptr);
    // Passes 1 to 3 kept the request; pass 4 saved before its frame.
    EXPECT_EQ(g_Host, (std::vector<std::string>{"cursor wait", "cursor default", "cursor wait", "SaveGame slot1.svg",
                                                "Thumbnail slot1.svg.bmp", "cursor default", "cursor wait",
                                                "cursor default"}));
    EXPECT_FALSE(GetShell().saveRequest);
    ASSERT_FALSE(GetWorld().Console().Lines().empty());
    EXPECT_EQ(GetWorld().Console().Lines().back(), "Game saved.");
    int playsBeforeSave = 0;
    for (const std::string& c : g_Calls) {
        if (c == "Play") ++playsBeforeSave;
    }
    EXPECT_EQ(playsBeforeSave, 6);
}

// Without a host's answer the game's own conversation windows hold the save back: it waits while
// a window exists and goes through once the window is deleted.
TEST_F(GameLoop, ASaveRequestWaitsWhileAConversationWindowExists) {
    GetShell().host.isConversationOpen = nullptr;
    g_Frames = 4;
    const uint32_t id = CreateConversationWindow(2, 0)->GetId();
    RequestSaveGame("slot2.svg");
    static uint32_t s_Id;
    s_Id = id;
    g_Step = [](int pass) {
        if (pass <= 2) {
            EXPECT_TRUE(GetShell().saveRequest) << pass;
        }
        if (pass == 2) DeleteConversationWindow(s_Id);
    };
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_FALSE(GetShell().saveRequest);
    EXPECT_FALSE(IsConversationWindowOpen());
    EXPECT_EQ(std::count(g_Host.begin(), g_Host.end(), "SaveGame slot2.svg"), 1);
}

// One request per pass, in the fixed order: save, load, change map, restart comes later, leave
// last. Requests set together are carried out on consecutive passes.
TEST_F(GameLoop, OneRequestPerPassInTheFixedOrder) {
    g_Frames = 10;
    RequestSaveGame("a.svg");
    GetShell().leaveRequest = true;
    RequestChangeMap("North");
    g_Step = [](int pass) {
        // The load set after the first pass comes before the change of map that waits.
        if (pass == 1) RequestLoadGame("b.svg");
    };
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_EQ(g_Host, (std::vector<std::string>{"cursor wait", "cursor default", "cursor wait", "SaveGame a.svg",
                                                "Thumbnail a.svg.bmp", "cursor default", "cursor wait",
                                                "LoadGame b.svg", "cursor default", "cursor wait", "cursor default",
                                                "cursor wait", "cursor default"}));
    // Pass 1 saved, pass 2 loaded, pass 3 changed the map, pass 4 left without a frame.
    EXPECT_EQ(g_Pass, 3);
    std::vector<std::string> calls = CallsBetweenFrames();
    EXPECT_EQ(calls, (std::vector<std::string>{"InitGame", "Start", "Resume", "Resume", "Pause", "ChangeMap North",
                                               "Resume", "End", "DoneGame"}));
    EXPECT_TRUE(GetShell().mapName.empty());
    EXPECT_FALSE(GetWorld().State().loading);
}

// A saved game of another map ends the loop without an error and without ending the game the
// usual way: the game object is gone, the load request stays for the next game loop, which loads
// the file without creating a game first.
TEST_F(GameLoop, ALoadOfAnotherMapEndsTheLoopAndKeepsTheRequest) {
    g_LoadAnswer = ERR_MAPNOTTHESAME;
    RequestLoadGame("other.svg");
    g_Frames = 1;
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_EQ(GetCurrentGame(), nullptr);
    EXPECT_TRUE(GetShell().loadRequest);
    EXPECT_FALSE(GetWorld().State().loading);
    // The load request skipped the start: nothing but the load happened.
    EXPECT_EQ(g_Calls, std::vector<std::string>{});
    EXPECT_EQ(g_Host, (std::vector<std::string>{"cursor wait", "LoadGame other.svg", "cursor default"}));
}

// Load answers: a missing file is no failure (the console says there is nothing to load), any
// other error ends the loop with it and clears the request; a replay in an invalid format leaves
// the running game going.
TEST_F(GameLoop, LoadAndReplayFailures) {
    struct {
        ErrName answer;
        ErrName loopResult;
        const char* printed;
    } const cases[] = {
        {nullptr, nullptr, "Game loaded."},
        {ERR_FILENOTFOUND, nullptr, "There is no saved game to load."},
        {ERR_INVALIDFORMAT, ERR_INVALIDFORMAT, ""},
    };
    for (const auto& c : cases) {
        Fresh();
        g_LoadAnswer = c.answer;
        g_Frames = 2;
        g_Step = [](int pass) {
            if (pass == 1) RequestLoadGame("x.svg");
        };
        EXPECT_EQ(RunGameLoop(), c.loopResult) << (c.answer ? c.answer : "null");
        EXPECT_FALSE(GetShell().loadRequest);
        EXPECT_FALSE(GetWorld().State().loading);
        const std::string printed = GetWorld().Console().Lines().empty() ? "" : GetWorld().Console().Lines().back();
        EXPECT_EQ(printed, c.printed) << (c.answer ? c.answer : "null");
        EXPECT_EQ(LogHas("Error Loading Game"), c.loopResult != nullptr);
        Clear();
    }

    Fresh();
    g_Frames = 3;
    g_Step = [](int pass) {
        if (pass == 1) RequestLoadReplay("bad.rpl");
    };
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_TRUE(LogHas("Error Loading demo, invalid format"));
    EXPECT_FALSE(GetShell().replayRequest);
    EXPECT_EQ(GetCurrentGame(), nullptr);  // the game ran to its normal end
    EXPECT_EQ(g_Pass, 3);
}

// A change of map that fails ends the loop with its error; a failing frame ends it too.
TEST_F(GameLoop, AFailedChangeOfMapOrFrameEndsTheLoop) {
    game->changeMapError = ERR_UNKNOWN;
    RequestChangeMap("Nowhere");
    EXPECT_EQ(RunGameLoop(), ERR_UNKNOWN);
    EXPECT_TRUE(LogHas("Error changing maps"));
    EXPECT_FALSE(GetShell().changeMapRequest);

    Clear();
    Fresh();
    game->failAtFrame = 2;
    EXPECT_EQ(RunGameLoop(), ERR_WHATAMESS);
    EXPECT_TRUE(LogHas("An error occured during play"));
}

// A start that fails leaves nothing behind: the set-up is undone (End only when Start ran), and
// the mode loop then deletes the game.
TEST_F(GameLoop, AFailedStartIsUndone) {
    game->startError = ERR_FILENOTFOUND;
    EXPECT_EQ(RunGameLoop(), ERR_FILENOTFOUND);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"InitGame", "Start", "End", "DoneGame"}));
    EXPECT_EQ(g_Host, (std::vector<std::string>{"cursor wait", "cursor default"}));

    g_Calls.clear();
    game->startError = nullptr;
    game->initError = ERR_ALLOCFAIL;
    EXPECT_EQ(StartCurrentGame(), ERR_ALLOCFAIL);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"InitGame", "DoneGame"}));
}

// The factory picks the game class from the most derived settings class.
TEST_F(GameLoop, TheFactoryChoosesTheGameBySettingsClass) {
    struct {
        TZRBasicGameSettings* settings;
        const char* game;
        bool adventure;
    } const cases[] = {
        {new TZRGameMultiSettings, "CZRGameMultiplayer", false},
        {new TZRGameSingleSettings, "CZRGameSingle", false},
        {new TZRGameAdvSettings, "CZRGameAdv", true},
    };
    for (const auto& c : cases) {
        GetShell().settings.reset(c.settings);
        ASSERT_EQ(CreateGameForSettings(), nullptr) << c.game;
        ASSERT_NE(GetCurrentGame(), nullptr);
        EXPECT_STREQ(GetCurrentGame()->GetClassName(), c.game);
        EXPECT_TRUE(GetCurrentGame()->IsKindOf("CZRGame"));
        EXPECT_TRUE(GetCurrentGame()->IsKindOf("CZRBasicGame"));
        EXPECT_EQ(GetCurrentGame()->IsKindOf("CZRGameAdv"), c.adventure);
        EXPECT_EQ(GetCurrentGame()->adventure, c.adventure);
    }
    // The adventure is a played game of its own kind, neither single player nor multiplayer.
    EXPECT_FALSE(GetCurrentGame()->IsKindOf("CZRGameSingle"));
    EXPECT_FALSE(GetCurrentGame()->IsKindOf("CZRGameMultiplayer"));

    GetShell().settings.reset(new TZREditSettings);
    EXPECT_EQ(CreateGameForSettings(), ERR_UNKNOWN);
    EXPECT_TRUE(LogHas("Unrecognized type of game settings"));
    GetShell().settings.reset();
    EXPECT_EQ(CreateGameForSettings(), ERR_UNKNOWN);
    EXPECT_TRUE(LogHas("Invalid game settings"));
    EXPECT_EQ(StartCurrentGame(), ERR_UNKNOWN);
}

// A network session's game comes from the layer above, only for multiplayer settings; without
// one from there the multiplayer game plays alone.
TEST_F(GameLoop, TheNetworkGameComesFromTheHostForMultiplayerSettings) {
    static int s_Asked = 0;
    static bool s_Offer = false;
    s_Asked = 0;
    TZRShellHost& host = GetShell().host;
    const TZRShellHost saved = host;
    host.createNetworkGame = [](const TZRGameMultiSettings& settings) -> std::unique_ptr<CZRBasicGame> {
        ++s_Asked;
        EXPECT_EQ(settings.addresses[1], 0x0200007Fu);
        if (!s_Offer) return nullptr;
        return std::make_unique<CZRGameSingle>();  // any game the layer above makes
    };
    struct {
        bool multi, offer;
        const char* game;
        int asked;
    } const cases[] = {
        {true, true, "CZRGameSingle", 1},
        {true, false, "CZRGameMultiplayer", 1},
        {false, true, "CZRGameSingle", 0},
    };
    for (const auto& c : cases) {
        s_Asked = 0;
        s_Offer = c.offer;
        if (c.multi) {
            auto* multi = new TZRGameMultiSettings;
            multi->addresses[1] = 0x0200007Fu;
            GetShell().settings.reset(multi);
        } else {
            GetShell().settings.reset(new TZRGameSingleSettings);
        }
        ASSERT_EQ(CreateGameForSettings(), nullptr) << c.game;
        ASSERT_NE(GetCurrentGame(), nullptr);
        EXPECT_STREQ(GetCurrentGame()->GetClassName(), c.game);
        EXPECT_EQ(s_Asked, c.asked) << c.game;
    }
    host = saved;
}

}  // namespace game_loop_test
