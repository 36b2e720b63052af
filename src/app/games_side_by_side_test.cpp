// Two demo games in one process, each in a game context of its own, stepped in turn one tick at a
// time: each must play exactly as the demo plays alone.
#include "app/game_ports.h"
#include "app/program_test_util.h"
#include "engine/files/mounts.h"
#include "game/world/state_hashes.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_context.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTicks = 3000;

// Empty when the game played as alone; else its first tick that went another way, with the
// words that differ there.
std::string FirstDifference(const std::vector<TZRTickReport>& alone, const std::vector<TZRTickReport>& got) {
    const size_t n = std::min(alone.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        const TZRTickReport& a = alone[i];
        const TZRTickReport& b = got[i];
        std::string words;
        if (a.tick != b.tick) words += " tick-number";
        if (a.gameTime != b.gameTime) words += " game-time";
        for (const TStateHashWord& w : kStateHashWords)
            if (a.hashes.*w.word != b.hashes.*w.word) words += std::string(" ") + w.name;
        if (a.objects != b.objects) words += " objects";
        if (!words.empty()) return "tick " + std::to_string(a.tick) + ":" + words;
    }
    if (alone.size() != got.size())
        return std::to_string(got.size()) + " ticks reported, " + std::to_string(alone.size()) + " alone";
    return std::string();
}
constexpr uint32_t kFrameMs = 50;
constexpr uint32_t kStartMs = 1000;

// The millisecond clock of the game being stepped.
uint32_t g_Now = kStartMs;
uint32_t SteppedNow() { return g_Now; }

// One demo game stepped by hand as the headless run plays it: the settings file played through
// the game loop's start, then Play frame after frame on a simulated clock, one report per tick
// that begins. Its game context is current only while it starts, steps and ends.
class CSteppedDemo {
public:
    explicit CSteppedDemo(CZRGameContext* context) : m_Context(context) {}

    void Start() {
        CZRGameContextScope scope(m_Context);
        TUseShell use(*this);
        // The program wires each game's world as it wires its own at start-up.
        InstallProgramPorts();
        m_Wired = true;
        TZRShell& shell = GetShell();
        ASSERT_EQ(LoadSettingsFile(shell.settingsFile.c_str(), &shell.settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        GetWorld().State().teardown = 0;
        ASSERT_EQ(StartCurrentGame(), nullptr);
        m_Started = true;
    }

    // Plays frames until the next tick begins and records it.
    void StepTick() {
        ASSERT_TRUE(m_Started);
        CZRGameContextScope scope(m_Context);
        TUseShell use(*this);
        CZRBasicGame* game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        for (int frames = 0; frames < 100; ++frames) {
            ASSERT_EQ(game->Play(), nullptr);
            g_Now += kFrameMs;
            const CZRGameTime& clock = game->Clock();
            if (clock.GetTickCount() == m_LastTickCount) continue;
            m_LastTickCount = clock.GetTickCount();
            const uint32_t length = static_cast<uint32_t>(clock.GetSpeed()) * CZRGameTime::kSingleTickMs / 1000;
            TZRTickReport report;
            report.tick = length ? clock.GetTickEnd() / length : clock.GetTickCount();
            report.gameTime = clock.GetGameTime();
            report.hashes = game->Hashes();
            report.objects = GetWorld().State().syncChecksum;
            m_Ticks.push_back(report);
            return;
        }
        FAIL() << "no tick began in 100 frames";
    }

    // Ends the game as the game loop does when the player leaves.
    void End() {
        if (!m_Started) return;
        m_Started = false;
        CZRGameContextScope scope(m_Context);
        TUseShell use(*this);
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
        }
        SetBasicGame(nullptr);
        GetShell().startedSettings.reset();
        GetShell().settings.reset();
        if (m_Wired) RemoveProgramPorts();
        m_Wired = false;
    }

    ~CSteppedDemo() { End(); }

    const std::vector<TZRTickReport>& Ticks() const { return m_Ticks; }
    uint32_t LastTick() const { return m_Ticks.empty() ? 0 : m_Ticks.back().tick; }

private:
    // The shell's settings and the millisecond clock are the process's: while a game steps they
    // are its own.
    struct TUseShell {
        explicit TUseShell(CSteppedDemo& demo) : d(demo) {
            std::swap(GetShell().settings, d.m_Settings);
            std::swap(GetShell().startedSettings, d.m_StartedSettings);
            g_Now = d.m_Now;
        }
        ~TUseShell() {
            std::swap(GetShell().settings, d.m_Settings);
            std::swap(GetShell().startedSettings, d.m_StartedSettings);
            d.m_Now = g_Now;
        }
        CSteppedDemo& d;
    };

    CZRGameContext* m_Context;
    std::unique_ptr<TZRBasicGameSettings> m_Settings;
    std::unique_ptr<TZRBasicGameSettings> m_StartedSettings;
    uint32_t m_Now = kStartMs;
    uint32_t m_LastTickCount = 0;
    bool m_Started = false;
    bool m_Wired = false;
    std::vector<TZRTickReport> m_Ticks;
};

// The game program on a copy of the content, with the program's ports (the computer players
// among them) and no window; taken down at the end.
class GamesSideBySideTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_Program.Start("zr_side_by_side_")); }
    void TearDown() override { SetGameMsClock(nullptr); }

    // The demo alone, through the headless run as the developer tool plays it.
    static std::vector<TZRTickReport> PlayAlone() {
        std::vector<TZRTickReport> reports;
        TZRHeadlessRun run;
        run.ticks = kTicks;
        run.frameMs = kFrameMs;
        run.startMs = kStartMs;
        run.onTick = [&](const TZRTickReport& t) { reports.push_back(t); };
        EXPECT_EQ(RunHeadlessGame(run), nullptr);
        return reports;
    }

    // Two demos in contexts of their own, the second started once the first has played `delay`
    // ticks; then stepped in turn, a tick each, until both have played kTicks.
    // One demo in a context of its own, stepped alone.
    static std::vector<TZRTickReport> PlayInContext() {
        auto context = std::make_unique<CZRGameContext>();
        std::vector<TZRTickReport> ticks;
        {
            CSteppedDemo demo(context.get());
            SetGameMsClock(SteppedNow);
            demo.Start();
            while (!::testing::Test::HasFatalFailure() && demo.LastTick() < kTicks) demo.StepTick();
            ticks = demo.Ticks();
            demo.End();
            SetGameMsClock(nullptr);
        }
        return ticks;
    }

    static void PlayTwo(uint32_t delay, std::vector<TZRTickReport>* first, std::vector<TZRTickReport>* second) {
        auto contextA = std::make_unique<CZRGameContext>();
        auto contextB = std::make_unique<CZRGameContext>();
        {
            CSteppedDemo a(contextA.get()), b(contextB.get());
            SetGameMsClock(SteppedNow);
            ASSERT_NO_FATAL_FAILURE(a.Start());
            for (uint32_t i = 0; i < delay; ++i) {
                ASSERT_NO_FATAL_FAILURE(a.StepTick());
            }
            ASSERT_NO_FATAL_FAILURE(b.Start());
            while (a.LastTick() < kTicks || b.LastTick() < kTicks) {
                if (a.LastTick() < kTicks) {
                    ASSERT_NO_FATAL_FAILURE(a.StepTick());
                }
                if (b.LastTick() < kTicks) {
                    ASSERT_NO_FATAL_FAILURE(b.StepTick());
                }
            }
            // Neither game changed what the process's own context holds.
            EXPECT_EQ(GetCurrentGame(), nullptr);
            EXPECT_EQ(&GetWorld(), &GetProcessWorld());
            *first = a.Ticks();
            *second = b.Ticks();
            a.End();
            b.End();
            SetGameMsClock(nullptr);
        }
        contextB.reset();
        contextA.reset();
        EXPECT_EQ(&CurrentGameContext(), &GetProcessGameContext());
    }

    program_test_util::TTestGameProgram m_Program;
};

TEST_F(GamesSideBySideTest, TwoDemosSteppedInTurnEachPlayAsAlone) {
    const std::vector<TZRTickReport> alone = PlayAlone();
    ASSERT_GE(alone.size(), kTicks / 2);
    // Stepped by hand in a context of its own, the demo plays as the headless run plays it.
    EXPECT_EQ(FirstDifference(alone, PlayInContext()), "") << "a game in a context of its own";
    for (const uint32_t delay : {0u, 37u}) {
        SCOPED_TRACE("second game started " + std::to_string(delay) + " ticks later");
        std::vector<TZRTickReport> first, second;
        ASSERT_NO_FATAL_FAILURE(PlayTwo(delay, &first, &second));
        EXPECT_EQ(FirstDifference(alone, first), "") << "the first game";
        EXPECT_EQ(FirstDifference(alone, second), "") << "the second game";
    }
    // The process's own game plays on as before once the others are gone.
    EXPECT_EQ(FirstDifference(alone, PlayAlone()), "");
}

}  // namespace
