#include "session/game_time.h"

#include "engine/core/log.h"
#include "engine/files/mem_file.h"
#include "game/units/feeder.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/threadable.h"
#include "session/cmd_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace game_time_test {

uint32_t g_FakeNow = 0;
uint32_t FakeClock() { return g_FakeNow; }

class CRecorder : public CZRThreadable {
public:
    explicit CRecorder(CZRThreadManager* s) : CZRThreadable(s, true, true) { AllocThreadSlots(); }
    uint32_t GetMaxThreads() override { return 8; }
    void OnThread(ThreadEntry* e) override {
        if (onThread) onThread(e);
    }
    std::function<void(ThreadEntry*)> onThread;
};

class GameTime : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GameStopTick() = 0;
        g_FakeNow = 0;
        SetGameMsClock(FakeClock);
    }
    void TearDown() override {
        SetGameMsClock(nullptr);
        GameStopTick() = 0;
        ResetHandleTable();
    }
    // A running clock at speed 1000 whose current tick spans real [start, start + 150) and the
    // same length of game time, begun at real time `start`.
    void StartRunning(CZRGameTime& clock, uint32_t start) {
        clock.InitWithSpeed(start, 1000);
        clock.Resume();
        clock.NewTick(CZRGameTime::kSingleTickMs, 0);
    }
};

// The smoothed clock moves 110 percent of the real time passed, at most 200 ms a frame and never
// past the real clock; the game time follows it inside the tick.
TEST_F(GameTime, SmoothedTimeIsCappedPerFrameAndNeverPassesTheRealClock) {
    CZRGameTime clock;
    clock.InitWithSpeed(1000, 1000);
    clock.Resume();
    clock.Update(2000);  // a frame of a whole second
    EXPECT_EQ(clock.GetSmoothedReal(), 1200u);
    EXPECT_EQ(clock.GetLastReal(), 2000u);
    clock.Update(2050);  // 1200 + 55 = 1255
    EXPECT_EQ(clock.GetSmoothedReal(), 1255u);
    // The lag of 795 ms shrinks by 10 ms per 100 ms frame until the real clock is reached.
    uint32_t now = 2050;
    for (int frame = 0; frame < 100; ++frame) {
        now += 100;
        clock.Update(now);
        ASSERT_LE(clock.GetSmoothedReal(), now);
    }
    EXPECT_EQ(clock.GetSmoothedReal(), now);

    CZRGameTime fresh;
    fresh.InitWithSpeed(0, 1000);
    fresh.Resume();
    fresh.Update(10);  // 11 would pass the real clock
    EXPECT_EQ(fresh.GetSmoothedReal(), 10u);
}

TEST_F(GameTime, GameTimeInterpolatesWithinTheTickAndStopsBeforeItsEnd) {
    CZRGameTime clock;
    StartRunning(clock, 0);
    EXPECT_EQ(clock.GetTickRealStart(), 1u);
    EXPECT_EQ(clock.GetTickRealEnd(), 151u);
    EXPECT_EQ(clock.GetTickStart(), 1u);
    EXPECT_EQ(clock.GetTickEnd(), 151u);
    clock.Update(76);  // smoothed 76: 75 of 150 ms into the tick
    EXPECT_EQ(clock.GetGameTime(), 76u);
    for (uint32_t now = 100; now <= 400; now += 50) clock.Update(now);
    EXPECT_EQ(clock.GetGameTime(), 150u);  // the tick's end - 1 until a new tick begins
    EXPECT_TRUE(clock.TickDue());
    clock.NewTick(CZRGameTime::kSingleTickMs, 0);
    EXPECT_EQ(clock.GetTickStart(), 151u);
    EXPECT_EQ(clock.GetTickEnd(), 301u);

    // Paused: neither a new tick's game span nor any advance.
    clock.Pause();
    clock.NewTick(CZRGameTime::kSingleTickMs, 0);
    EXPECT_EQ(clock.GetTickEnd(), 301u);
    const uint32_t before = clock.GetGameTime();
    clock.Update(420);
    EXPECT_EQ(clock.GetGameTime(), before);
}

// A lag beyond two seconds is dropped at the next tick: the tick starts at the real clock.
TEST_F(GameTime, ALagOfMoreThanTwoSecondsIsDroppedAtTheNextTick) {
    struct Case {
        uint32_t frame;
        bool dropped;
    };
    for (const Case& c : {Case{2500, true}, Case{2150, false}}) {
        CZRGameTime clock;
        StartRunning(clock, 0);
        clock.Update(c.frame);  // smoothed 200, last real = frame
        clock.NewTick(CZRGameTime::kSingleTickMs, 0);
        if (c.dropped) {
            EXPECT_EQ(clock.GetTickRealStart(), c.frame);
            EXPECT_EQ(clock.GetSmoothedReal(), c.frame);
        } else {
            EXPECT_EQ(clock.GetTickRealStart(), 151u);  // follows the previous tick
            EXPECT_EQ(clock.GetSmoothedReal(), 200u);
        }
        EXPECT_EQ(clock.GetTickRealEnd(), clock.GetTickRealStart() + 150u);
    }
}

// Resumed after a pause, and loaded from a save, the clock finishes its tick at the fraction it
// had reached: half of the real span is left.
TEST_F(GameTime, ResumedOrLoadedClockEndsItsTickAtTheSavedFraction) {
    CZRGameTime clock;
    StartRunning(clock, 0);
    clock.Update(76);
    ASSERT_EQ(clock.GetGameTime(), 76u);  // 75 of 150 game ms into the tick
    clock.Pause();
    clock.Update(100);  // the smoothed clock (100) is still inside the tick
    clock.Resume();
    EXPECT_EQ(clock.GetTickRealEnd(), 175u);  // 75 of 150 real ms left
    EXPECT_EQ(clock.GetTickRealStart(), 25u);
    clock.Update(174);
    EXPECT_FALSE(clock.TickDue());
    EXPECT_EQ(clock.GetGameTime(), 150u);
    clock.Update(175);
    EXPECT_TRUE(clock.TickDue());

    // A pause that outlasts the tick's real span: the tick ends as soon as the game resumes.
    CZRGameTime longPause;
    StartRunning(longPause, 0);
    longPause.Update(76);
    longPause.Pause();
    longPause.Update(5000);
    longPause.Update(9000);
    longPause.Resume();
    EXPECT_EQ(longPause.GetTickRealEnd(), 9000u);
    EXPECT_EQ(longPause.GetSmoothedReal(), 9000u);
    EXPECT_TRUE(longPause.TickDue());

    // Saved mid-tick and loaded later on another real clock.
    CZRGameTime saved;
    StartRunning(saved, 0);
    saved.Update(76);
    CZRPersistStreamSave out;
    out.AttachPort(std::make_unique<CZRMemPersistPort>());
    saved.Persist(out);
    const std::string bytes = static_cast<CZRMemPersistPort*>(out.GetPort())->Bytes();

    g_FakeNow = 50000;
    CZRGameTime loaded;
    CZRPersistStreamLoad in;
    in.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    loaded.Persist(in);
    EXPECT_TRUE(loaded.IsPaused());
    EXPECT_EQ(loaded.GetSpeed(), 1000);
    EXPECT_EQ(loaded.GetGameTime(), 76u);
    EXPECT_EQ(loaded.GetTickRealStart(), 50000u - 75u);
    EXPECT_EQ(loaded.GetTickRealEnd(), 50075u);
    loaded.Resume();
    EXPECT_EQ(loaded.GetTickRealEnd(), 50075u);
    loaded.Update(50074);
    EXPECT_FALSE(loaded.TickDue());
    loaded.Update(50075);
    EXPECT_TRUE(loaded.TickDue());
    EXPECT_EQ(loaded.GetGameTime(), 150u);
}

// Every speed the game accepts moves the clock: below 7 a tick of 150 ms would round down to no
// game time at all (a replay at such a speed never ended), so it moves by 1 ms; the speeds whose
// ticks already moved keep their lengths.
TEST_F(GameTime, EveryAcceptedSpeedMovesTheClock) {
    const std::pair<int32_t, uint32_t> cases[] = {{1, 1},     {6, 1},       {7, 1},         {13, 1},
                                                  {14, 2},    {1000, 150},  {1234, 185},    {100000, 15000}};
    for (const auto& [speed, length] : cases) {
        CZRGameTime clock;
        clock.InitWithSpeed(0, speed);
        clock.Resume();
        for (int32_t tick = 0; tick < 3; ++tick) {
            clock.NewTick(CZRGameTime::kSingleTickMs, 0);
            EXPECT_EQ(clock.GetTickEnd() - clock.GetTickStart(), length) << speed;
        }
    }
    // A tick of no real length has no game length either.
    CZRGameTime clock;
    clock.InitWithSpeed(0, 5);
    clock.Resume();
    clock.NewTick(0, 0);
    EXPECT_EQ(clock.GetTickEnd(), clock.GetTickStart());
}

// A tick that has no game length (speed 0, which only a caller that bypasses the clamp can set):
// resuming has no fraction to keep (and must not divide by that length).
TEST_F(GameTime, ResumeAtASpeedGivingTicksOfNoGameLength) {
    CZRGameTime clock;
    clock.InitWithSpeed(0, 0);
    clock.Resume();
    clock.NewTick(CZRGameTime::kSingleTickMs, 0);
    EXPECT_EQ(clock.GetTickStart(), clock.GetTickEnd());
    clock.Update(40);
    clock.Pause();
    clock.Update(100);
    clock.Resume();
    EXPECT_EQ(clock.GetTickRealStart(), 100u);
    EXPECT_EQ(clock.GetTickRealEnd(), 250u);
}

// With a stop tick set the game time stands once the tick count passes it; ticks still begin.
TEST_F(GameTime, TheStopTickFreezesGameTime) {
    CZRGameTime clock;
    StartRunning(clock, 0);
    GameStopTick() = clock.GetTickCount();
    EXPECT_FALSE(clock.IsStopped());
    clock.Update(100);
    const uint32_t frozen = clock.GetGameTime();
    EXPECT_GT(frozen, 0u);
    clock.NewTick(CZRGameTime::kSingleTickMs, 0);
    EXPECT_TRUE(clock.IsStopped());
    for (uint32_t now = 150; now <= 600; now += 50) clock.Update(now);
    EXPECT_EQ(clock.GetGameTime(), frozen);
    EXPECT_EQ(clock.GetTickCount(), 2u);
    GameStopTick() = 0;
    clock.Update(650);
    EXPECT_GT(clock.GetGameTime(), frozen);
}

namespace {
CZRFeeder* g_Feeder = nullptr;
CZRFeeder* TestFeeder() { return g_Feeder; }
std::vector<std::string> g_Order;
uint32_t g_ReplayDueAt = 0;
bool PlayAt(uint32_t time) {
    if (time != g_ReplayDueAt) return false;
    g_Order.push_back("replay " + std::to_string(time) + " feed@" + std::to_string(g_Feeder->GetNextTick()));
    g_ReplayDueAt = 0;  // the cursor moves on
    return true;
}
}  // namespace

// Per game-time unit the interface scheduler runs before the synchronised one and the replay
// record after both; the feeding pass due at a unit runs after every step of that unit and
// before those of the next.
TEST_F(GameTime, EventsOfOneUnitRunInterfaceSyncReplayThenFeeding) {
    CZRThreadManager ui(1000, 32), sync(1000, 32);
    TFeederSettings settings;
    settings.quantIvl = 10;
    CZRFeeder feeder(settings);
    g_Feeder = &feeder;
    g_Order.clear();
    g_ReplayDueAt = 20;

    std::vector<std::string>& order = g_Order;
    CRecorder onUi(&ui), onSync(&sync);
    onUi.onThread = [&](ThreadEntry* e) {
        order.push_back("ui " + std::to_string(ui.GetTime()) + " feed@" + std::to_string(feeder.GetNextTick()));
        (void)e;
    };
    onSync.onThread = [&](ThreadEntry* e) {
        order.push_back("sync " + std::to_string(sync.GetTime()) + " feed@" + std::to_string(feeder.GetNextTick()));
        (void)e;
    };
    onUi.ScheduleAt(1, 20);
    onSync.ScheduleAt(1, 20);
    onSync.ScheduleAt(2, 21);

    CZRGameTime clock;
    TZRClockDriven driven;
    driven.ui = &ui;
    driven.sync = &sync;
    driven.feeder = TestFeeder;
    driven.playReplayAt = PlayAt;
    clock.SetDriven(driven);
    clock.AdvanceTo(25);

    EXPECT_EQ(clock.GetGameTime(), 25u);
    EXPECT_EQ(sync.GetTime(), 25u);
    // Feeding passes at 0, 10 and 20; at 20 it runs after both schedulers' steps of 20.
    const std::vector<std::string> expected = {"ui 20 feed@20", "sync 20 feed@20", "replay 20 feed@20",
                                               "sync 21 feed@30"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(feeder.GetNextTick(), 30);

    // A feeding pass due exactly at the target waits for the next advance.
    clock.AdvanceTo(30);
    EXPECT_EQ(feeder.GetNextTick(), 30);
    clock.AdvanceTo(31);
    EXPECT_EQ(feeder.GetNextTick(), 40);
    g_Feeder = nullptr;
}

TEST_F(GameTime, InitReadsTheSpeedAndFailsWithOneLineWithoutIt) {
    std::vector<std::string> lines;
    static std::vector<std::string>* s_Lines = nullptr;
    s_Lines = &lines;
    DebugOutputSink old = SetDebugOutputSink([](const char* t) { s_Lines->emplace_back(t); });
    CZRGameTime clock;
    EXPECT_NE(clock.Init(500, "no/such/zrConst.ini"), nullptr);
    SetDebugOutputSink(old);
    size_t found = 0;
    for (const std::string& l : lines) found += l.find("Can't read GameSpeed from GameConstants file") != std::string::npos;
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(clock.GetSpeed(), -1);

    // InitWithSpeed is what Init does after reading: first tick [now, now + 1), paused.
    clock.InitWithSpeed(500, 2500);
    EXPECT_TRUE(clock.IsPaused());
    EXPECT_EQ(clock.GetTickRealEnd(), 501u);
    EXPECT_EQ(clock.GetTickEnd(), 2u);
    clock.InitWithSpeed(500, 1);
    EXPECT_EQ(clock.GetTickEnd(), 1u);  // never less than 1
}

TEST_F(GameTime, DumpsOfTheClockAndTheHashes) {
    CZRGameTime clock;
    StartRunning(clock, 0);
    clock.Update(76);
    CGrowableMemFile file;
    ASSERT_EQ(clock.Dump(&file), nullptr);

    CZRGameHashes hashes;
    hashes.slots = 0x1;
    hashes.threads = 0x10;
    hashes.pathfinder = 0x100;
    hashes.exploration = 0x1000;
    hashes.scriptstate = 0x10000;
    hashes.netcmds = 0x100000;
    hashes.extra = 0x1000000;
    hashes.ai = 0x30000001;
    EXPECT_EQ(hashes.Combined(), 0x31111110u);
    ASSERT_EQ(hashes.Dump(&file), nullptr);
    const std::string text = file.Bytes();
    EXPECT_EQ(text,
              "\n[GAMETIME]\ngamespeed = 1000\ngametime = 0000004c\ngametimetickstart = 00000001\n"
              "gametimetickend = 00000097\npaused = 0\n"
              "\n[HASHES]\nslots = 00000001\nthreads = 00000010\npathfinder = 00000100\nexploration = 00001000\n"
              "scriptstate = 00010000\nnetcmds = 00100000\nextrahash = 01000000\naihash = 30000001\n"
              "hashofthehashes = 31111110\n\n[HASHHISTORY]\n");
    hashes.Reset();
    EXPECT_EQ(hashes.Combined(), 0u);
    EXPECT_EQ(hashes.ai, 0u);
}

}  // namespace game_time_test
