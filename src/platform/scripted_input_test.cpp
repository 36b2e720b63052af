#include "platform/scripted_input.h"

#include "platform/sdl_dynamic.h"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

namespace {

TEST(ScriptedInput, ReadsEveryActionWithCommentsAndBlankLines) {
    const std::string text =
        "# a comment\n"
        "\n"
        "wait 3\n"
        "move 10 20   # the pointer\n"
        "down left 1 2\n"
        "up RIGHT 3 4\n"
        "click middle 5 6\n"
        "dblclick left -7 8\n"
        "drag 1 2 300 400\n"
        "wheel +1\n"
        "wheel -1\n"
        "key shift down\n"
        "key a up\n"
        "key F12 down\n"
        "key Delete up\n"
        "shot out.BMP\n"
        "close\n";
    std::vector<TScriptedAction> a;
    int32_t bad = -1;
    ASSERT_EQ(ParseInputScript(text, &a, &bad), nullptr);
    ASSERT_EQ(a.size(), 15u);
    EXPECT_EQ(a[0].kind, TScriptedAction::WAIT);
    EXPECT_EQ(a[0].count, 3);
    EXPECT_EQ(a[0].line, 3);
    EXPECT_EQ(a[1].kind, TScriptedAction::MOVE);
    EXPECT_EQ((std::vector<int32_t>{a[1].x, a[1].y}), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(a[3].button, 3);
    EXPECT_EQ(a[4].button, 2);
    EXPECT_EQ(a[5].kind, TScriptedAction::DBLCLICK);
    EXPECT_EQ(a[5].x, -7);
    EXPECT_EQ((std::vector<int32_t>{a[6].x, a[6].y, a[6].x2, a[6].y2}), (std::vector<int32_t>{1, 2, 300, 400}));
    EXPECT_EQ(a[7].count, 1);
    EXPECT_EQ(a[8].count, -1);
    EXPECT_TRUE(a[9].down);
    EXPECT_EQ(a[10].key, 'a');
    EXPECT_FALSE(a[10].down);
    EXPECT_EQ(a[12].key, SDLK_DELETE);
    EXPECT_EQ(a[13].kind, TScriptedAction::SHOT);
    EXPECT_EQ(a[13].file, "out.BMP");
    EXPECT_EQ(a[14].kind, TScriptedAction::CLOSE);
}

TEST(ScriptedInput, ABadLineIsNamedAndNothingIsKept) {
    const struct {
        const char* line;
    } cases[] = {
        {"jump 1 2"},          // unknown word
        {"wait"},              // missing number
        {"wait 0"},            // no frames
        {"wait 2x"},           // not a number
        {"move 1"},            // missing coordinate
        {"move 1 2 3"},        // extra word
        {"move 1 99999"},      // out of range
        {"click up 1 2"},      // no such button
        {"drag 1 2 3"},        // three coordinates
        {"wheel 2"},           // one notch only
        {"wheel 1"},           // the sign is required
        {"key hyper down"},    // unknown key
        {"key a pressed"},     // neither down nor up
        {"shot picture.png"},  // not a bitmap
        {"shot"},              // no file
        {"text"},              // nothing to type
        {"tick"},              // no tick
        {"tick 0"},            // ticks start at 1
        {"close now"},         // an extra word
        {"window 1024 768"},   // the size goes before every action
        {"until"},             // nothing to wait for
        {"sleep"},             // no time
        {"sleep 0"},           // no time
    };
    for (const auto& c : cases) {
        std::vector<TScriptedAction> a(1);
        int32_t bad = 0;
        const std::string text = std::string("wait 1\n# fine so far\n") + c.line + "\nwait 1\n";
        EXPECT_EQ(ParseInputScript(text, &a, &bad), ERR_INVALIDFORMAT) << c.line;
        EXPECT_EQ(bad, 3) << c.line;
        EXPECT_EQ(a.size(), 1u) << c.line;
    }
}

TEST(ScriptedInput, TheWindowSizeIsSaidFirstOrNotAtAll) {
    std::vector<TScriptedAction> a;
    int32_t w = 0, h = 0, line = 0, bad = 0;
    ASSERT_EQ(ParseInputScript("# for the small window\nwindow 1024 768\nwait 1\nclick left 5 6\n", &a, &bad), nullptr);
    ASSERT_TRUE(ScriptWindowSize(a, &w, &h, &line));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(line, 2);
    // Stepping over it pushes nothing and waits for nothing.
    CScriptedInput input(a);
    EXPECT_TRUE(input.Step(1, nullptr));

    ASSERT_EQ(ParseInputScript("wait 1\n", &a, &bad), nullptr);
    EXPECT_FALSE(ScriptWindowSize(a, &w, &h, &line));

    for (const char* text : {"window 0 768\n", "window 1024\n", "window 1024 768 16\n", "window 800 600\nwindow 800 600\n"}) {
        EXPECT_EQ(ParseInputScript(text, &a, &bad), ERR_INVALIDFORMAT) << text;
    }
}

TEST(ScriptedInput, WaitsCountFramesAndShotsAreHandedOn) {
    std::vector<TScriptedAction> a;
    ASSERT_EQ(ParseInputScript("shot a.bmp\nwait 3\nshot b.bmp\n", &a, nullptr), nullptr);
    CScriptedInput input(a);
    std::vector<std::string> shots;
    auto shot = [&](const std::string& f) { shots.push_back(f); };
    EXPECT_TRUE(input.Step(0, shot));  // a.bmp, then the wait's first frame
    EXPECT_EQ(shots, std::vector<std::string>{"a.bmp"});
    EXPECT_TRUE(input.Step(0, shot));
    EXPECT_TRUE(input.Step(0, shot));
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_FALSE(input.Step(0, shot));  // the fourth frame: the wait is over
    EXPECT_EQ(shots, (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_TRUE(input.Finished());
}

TEST(ScriptedInput, ATickWaitsForTheGameToReachIt) {
    std::vector<TScriptedAction> a;
    ASSERT_EQ(ParseInputScript("shot a.bmp\ntick 5\nshot b.bmp\ntick 3\nshot c.bmp\n", &a, nullptr), nullptr);
    ASSERT_EQ(a[1].kind, TScriptedAction::TICK);
    EXPECT_EQ(a[1].count, 5);
    CScriptedInput input(a);
    std::vector<std::string> shots;
    auto shot = [&](const std::string& f) { shots.push_back(f); };
    // No game yet, then a game short of the tick: the script stays where it is, frame after frame.
    EXPECT_TRUE(input.Step(0, shot));
    EXPECT_TRUE(input.Step(0, shot));
    input.SetGameTick(4);
    EXPECT_TRUE(input.Step(0, shot));
    EXPECT_EQ(shots, std::vector<std::string>{"a.bmp"});
    EXPECT_FALSE(input.Finished());
    // Past the tick (a slow frame may skip some): the rest runs at once, a tick already passed
    // holds nothing up.
    input.SetGameTick(7);
    EXPECT_FALSE(input.Step(0, shot));
    EXPECT_EQ(shots, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_TRUE(input.Finished());
}

// An until waits for a message of the log that holds its text; one that came while the script
// was still busy before it counts too.
TEST(ScriptedInput, AnUntilWaitsForItsTextInTheLog) {
    std::vector<TScriptedAction> a;
    ASSERT_EQ(ParseInputScript("shot a.bmp\nuntil Player 1 is ready\nshot b.bmp\nuntil Chat: B: hi\nshot c.bmp\n", &a, nullptr),
              nullptr);
    ASSERT_EQ(a[1].kind, TScriptedAction::UNTIL);
    EXPECT_EQ(a[1].file, "Player 1 is ready");
    CScriptedInput input(a);
    std::vector<std::string> shots;
    auto shot = [&](const std::string& f) { shots.push_back(f); };
    EXPECT_TRUE(input.Step(0, shot));
    input.NoteLog("\r\n Player 1 is not ready");
    input.NoteLog(nullptr);
    EXPECT_TRUE(input.Step(0, shot));
    input.NoteLog("\r\n Chat: B: hi there");  // the second one's, before the first's
    EXPECT_TRUE(input.Step(0, shot));
    EXPECT_EQ(shots, std::vector<std::string>{"a.bmp"});
    input.NoteLog("\r\n Player 1 is ready");
    EXPECT_FALSE(input.Step(0, shot));
    EXPECT_EQ(shots, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_TRUE(input.Finished());
}

// A sleep holds the script for real time however many frames pass meanwhile, and a second
// sleep measures from its own start.
TEST(ScriptedInput, ASleepWaitsForRealTimeNotFrames) {
    std::vector<TScriptedAction> a;
    ASSERT_EQ(ParseInputScript("sleep 40\nshot a.bmp\nsleep 40\nshot b.bmp\n", &a, nullptr), nullptr);
    ASSERT_EQ(a[0].kind, TScriptedAction::SLEEP);
    EXPECT_EQ(a[0].count, 40);
    CScriptedInput input(a);
    std::vector<std::string> shots;
    auto shot = [&](const std::string& f) { shots.push_back(f); };
    // The clock counts whole milliseconds: a sleep may end up to one early.
    const auto start = std::chrono::steady_clock::now();
    int after = 39;
    for (const char* expected : {"a.bmp", "b.bmp"}) {
        int frames = 0;
        while (shots.empty() || shots.back() != expected) {
            input.Step(0, shot);
            ++frames;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(after)) << expected;
        EXPECT_GT(frames, 1) << expected;
        after += 39;
    }
    EXPECT_TRUE(input.Finished());
}

// The text is the rest of the line after the one blank behind the verb, its own blanks kept.
TEST(ScriptedInput, TextTypesTheRestOfTheLineAsItStands) {
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"text x", "x"},
        {"text  Ann   Smith", " Ann   Smith"},
        {"  text\t leading", " leading"},
        {"TEXT a b\r", "a b"},
        {"text tail  # a comment", "tail  "},
    };
    for (const auto& c : cases) {
        std::vector<TScriptedAction> a;
        ASSERT_EQ(ParseInputScript(std::string(c.line) + "\n", &a, nullptr), nullptr) << c.line;
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].kind, TScriptedAction::TEXT);
        EXPECT_EQ(a[0].file, c.text) << c.line;
    }
}

TEST(ScriptedInput, AMissingFileCannotBeOpened) {
    int32_t bad = 5;
    EXPECT_EQ(LoadInputScript("/nonexistent/zr/script.txt", nullptr, &bad), ERR_OPENFAIL);
    EXPECT_EQ(bad, 0);
}

}  // namespace
