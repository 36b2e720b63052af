// game_time.h -- CZRGameTime, the game clock.
//
// Game time is the simulation's time in milliseconds, the same on every computer. It advances in
// ticks: a tick has a span on the real clock and a span in game time, commands run at tick
// boundaries, and inside a tick the game time follows the real clock by interpolation so that
// animation stays smooth.
//
// The real position the game time follows is a smoothed copy of the millisecond clock: it grows
// by 110 percent of the real time that passed, by at most 200 ms per frame and never past the
// real clock, so one slow frame is caught up over the next frames instead of in one jump. The
// game time never passes the end of the current tick; a new tick begins (NewTick) when the
// smoothed time reaches the tick's real end. A smoothed clock that lags by more than two seconds
// is dropped to the real clock at the next tick.
//
// Advancing runs, for every game-time unit, the interface scheduler and then the synchronised
// scheduler up to that unit, then hands over the replay records due at it; the map's feeding
// chain runs between units, after every scheduler step of its own game time.
//
// All fields are unsigned 32-bit milliseconds; products are taken in 64 bits.
// Main thread only.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

// The speeds the clock takes: game ms per 1000 ms of real time. Every source of a speed (the
// settings, a saved game, a speed command) is clamped to them.
constexpr int32_t kMinGameSpeed = 1;
constexpr int32_t kMaxGameSpeed = 100000;

class CFile;
class CZRFeeder;
class CZRPersistStream;
class CZRThreadManager;

// The millisecond clock the game follows: the platform's monotonic clock unless a test sets its
// own (null puts the platform clock back).
using GameMsClockFn = uint32_t (*)();
void SetGameMsClock(GameMsClockFn clock);
uint32_t GameMsNow();

// What the clock drives while game time advances. Null members are skipped.
struct TZRClockDriven {
    CZRThreadManager* ui = nullptr;    // the interface scheduler, run first
    CZRThreadManager* sync = nullptr;  // the synchronised scheduler
    // The feeding chain of the map in play, or null.
    CZRFeeder* (*feeder)() = nullptr;
    // Hands over the replay record due at exactly this game time, if one is; true when it did
    // (the cursor moved on), so the clock asks again.
    bool (*playReplayAt)(uint32_t gameTime) = nullptr;
};

// The stop tick of the current game context (game_context.h): 0 for none. Set when a player's
// game is over so that the game time stands still once the tick count passes it; a game start
// sets it back to 0.
uint32_t& GameStopTick();

class CZRGameTime {
public:
    // Read from section "ZRTIME" of the constants file.
    static constexpr const char* kConstantsFile = "data/zrConst.ini";
    // A single-player tick: 150 ms of real time.
    static constexpr uint32_t kSingleTickMs = 150;
    // A lag of the smoothed clock beyond this is dropped at the next tick.
    static constexpr uint32_t kMaxLagMs = 2000;
    // The most the smoothed clock moves in one frame.
    static constexpr uint32_t kMaxFrameStepMs = 200;

    CZRGameTime() = default;

    void SetDriven(const TZRClockDriven& driven) { m_Driven = driven; }
    const TZRClockDriven& GetDriven() const { return m_Driven; }

    // Reads "GameSpeed" from the constants file (or `constantsPath`), then starts the first tick
    // at `now`, paused. A missing file or key logs one line and answers the reader's error.
    ErrName Init(uint32_t now, const char* constantsPath = kConstantsFile);
    // The same with a known speed (tests, tools).
    void InitWithSpeed(uint32_t now, int32_t speed);

    // Once per frame: moves the smoothed real time and the game time toward `now`.
    void Update(uint32_t now);
    // Runs the game time forward to `target` (see the header comment).
    void AdvanceTo(uint32_t target);
    // Begins the next tick of `realLength` + `extra` real ms and speed x realLength / 1000 game ms
    // (at least 1 while the speed is positive and the tick has a real length).
    void NewTick(uint32_t realLength, uint32_t extra);
    // Whether the smoothed real time has reached the end of the current tick.
    bool TickDue() const { return m_SmoothedReal >= m_TickRealEnd; }

    void Pause() { m_Paused = 1; }
    // Resumes so that the current game time lies at the same place of the tick as before the
    // pause; a tick whose real span had already run out ends at once.
    void Resume();
    bool IsPaused() const { return m_Paused != 0; }
    // The game time stands still from now on while the ticks go on: a loaded game that had
    // already ended. A new start of the clock (Init, InitWithSpeed) lifts it.
    void Halt() { m_Halted = 1; }
    // Halted, or the stop tick is set and the tick count is above it.
    bool IsStopped() const;

    // Section "GameTime". Loading restarts the current tick on the real clock at the fraction
    // where it was saved, paused.
    void Persist(CZRPersistStream& stream);
    // The "[GAMETIME]" block of the desynchronisation report; the write's error or null.
    ErrName Dump(CFile* file) const;

    int32_t GetSpeed() const { return m_Speed; }
    void SetSpeed(int32_t speed) { m_Speed = speed; }
    uint32_t GetGameTime() const { return m_GameTime; }
    uint32_t GetTickStart() const { return m_TickStart; }
    uint32_t GetTickEnd() const { return m_TickEnd; }
    uint32_t GetTickRealStart() const { return m_TickRealStart; }
    uint32_t GetTickRealEnd() const { return m_TickRealEnd; }
    uint32_t GetSmoothedReal() const { return m_SmoothedReal; }
    uint32_t GetLastReal() const { return m_LastReal; }
    uint32_t GetTickCount() const { return m_TickCount; }

private:
    // game time + 1, then the schedulers and the replay records of that unit.
    void StepOne();

    TZRClockDriven m_Driven;
    int32_t m_Paused = 0;
    int32_t m_Halted = 0;
    int32_t m_Speed = -1;
    uint32_t m_LastReal = 0;
    uint32_t m_SmoothedReal = 0;
    uint32_t m_TickRealStart = 0;
    uint32_t m_TickRealEnd = 0;
    uint32_t m_GameTime = 0;
    uint32_t m_TickStart = 0;
    uint32_t m_TickEnd = 0;
    uint32_t m_TickCount = 0;
};
