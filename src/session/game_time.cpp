#include "session/game_time.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "game/units/feeder.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "platform/clock.h"
#include "session/game_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game_time_detail {

GameMsClockFn g_Clock = nullptr;

// ceiling(part x span / whole), at most span; 0 when there is no whole or no part. A tick of zero
// game length (a very low speed) has no fraction to keep: its real span is used from the start.
uint32_t UsedRealPart(uint32_t part, uint32_t span, uint32_t whole) {
    if (whole == 0 || part == 0) return 0;
    const uint64_t d = (static_cast<uint64_t>(part) * span + whole - 1) / whole;
    return static_cast<uint32_t>(std::min<uint64_t>(d, span));
}

}  // namespace game_time_detail

void SetGameMsClock(GameMsClockFn clock) { game_time_detail::g_Clock = clock; }

uint32_t GameMsNow() {
    if (game_time_detail::g_Clock) return game_time_detail::g_Clock();
    return static_cast<uint32_t>(PlatformMonotonicMs());
}

uint32_t& GameStopTick() { return CurrentGameContext().stopTick; }

ErrName CZRGameTime::Init(uint32_t now, const char* constantsPath) {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(constantsPath, &err);
    int32_t speed = 0;
    if (!err) err = ini->GetInt("ZRTIME", "GameSpeed", &speed);
    if (err) {
        LogMessage("Can't read GameSpeed from GameConstants file\n");
        return err;
    }
    InitWithSpeed(now, speed);
    return nullptr;
}

void CZRGameTime::InitWithSpeed(uint32_t now, int32_t speed) {
    m_Speed = speed;
    m_LastReal = m_SmoothedReal = m_TickRealStart = now;
    m_TickRealEnd = now + 1;
    m_GameTime = m_TickStart = 0;
    m_TickEnd = static_cast<uint32_t>(std::max(speed / 1000, 1));
    m_Paused = 1;
    m_Halted = 0;
}

bool CZRGameTime::IsStopped() const {
    if (m_Halted) return true;
    const uint32_t stop = GameStopTick();
    return stop != 0 && m_TickCount > stop;
}

void CZRGameTime::Update(uint32_t now) {
    const uint32_t elapsed = now - m_LastReal;
    uint64_t c = m_SmoothedReal + static_cast<uint64_t>(elapsed) * 110 / 100;
    const uint64_t cap = static_cast<uint64_t>(m_SmoothedReal) + kMaxFrameStepMs;
    if (c >= cap) c = cap;
    if (c >= now) c = now;
    m_SmoothedReal = static_cast<uint32_t>(c);
    m_LastReal = now;

    int64_t n = m_GameTime;
    if (!m_Paused) {
        // A smoothed time before the tick's real start counts as the start; a tick of no real
        // length as reached its end.
        const int64_t realSpan = static_cast<int64_t>(m_TickRealEnd) - m_TickRealStart;
        const int64_t gameSpan = static_cast<int64_t>(m_TickEnd) - m_TickStart;
        const int64_t into = static_cast<int64_t>(m_SmoothedReal) - m_TickRealStart;
        n = realSpan > 0 ? m_TickStart + into * gameSpan / realSpan : static_cast<int64_t>(m_TickEnd);
        n = std::max<int64_t>(n, m_TickStart);
        n = std::min<int64_t>(n, static_cast<int64_t>(m_TickEnd) - 1);
    }
    if (n >= static_cast<int64_t>(m_GameTime) && !m_Paused && !IsStopped()) AdvanceTo(static_cast<uint32_t>(n));
}

void CZRGameTime::StepOne() {
    ++m_GameTime;
    if (m_Driven.ui) m_Driven.ui->RunUntil(m_GameTime);
    if (m_Driven.sync) m_Driven.sync->RunUntil(m_GameTime);
    if (m_Driven.playReplayAt)
        while (m_Driven.playReplayAt(m_GameTime)) {
        }
}

void CZRGameTime::AdvanceTo(uint32_t target) {
    CZRFeeder* feeder = m_Driven.feeder ? m_Driven.feeder() : nullptr;
    if (feeder) {
        // Feeding runs between units: after every step of its own game time, before the next.
        for (;;) {
            const int32_t next = feeder->GetNextTick();
            if (next < 0) break;
            const auto f = static_cast<uint32_t>(next);
            if (!(m_GameTime <= f && f < target)) break;
            while (m_GameTime < f) StepOne();
            feeder->Tick();
            // The map may have changed under a scheduler step; take the chain again.
            feeder = m_Driven.feeder();
            if (!feeder) break;
        }
    }
    while (m_GameTime < target) StepOne();
}

void CZRGameTime::NewTick(uint32_t realLength, uint32_t extra) {
    ++m_TickCount;
    if (m_LastReal - m_SmoothedReal > kMaxLagMs) {
        m_TickRealStart = m_LastReal;
        m_SmoothedReal = m_LastReal;
    } else {
        m_TickRealStart = m_TickRealEnd;
    }
    m_TickRealEnd = m_TickRealStart + realLength + extra;
    if (!m_Paused) {
        m_TickStart = m_TickEnd;
        // Below 1000 / real length (speeds 1 to 6 in a tick of 150 ms) the product rounds down to
        // nothing and the clock would stand still: such a tick still moves the game by 1 ms. Every
        // speed whose tick already moved keeps its length.
        const int64_t step = static_cast<int64_t>(m_Speed) * realLength / 1000;
        m_TickEnd += static_cast<uint32_t>(step == 0 && m_Speed > 0 && realLength > 0 ? 1 : step);
    }
}

void CZRGameTime::Resume() {
    m_Paused = 0;
    if (m_SmoothedReal >= m_TickRealEnd) {
        m_TickRealStart += m_LastReal - m_TickRealEnd;
        m_SmoothedReal = m_TickRealEnd = m_LastReal;
        return;
    }
    m_SmoothedReal = m_LastReal;
    const uint32_t g = m_GameTime > m_TickStart ? m_GameTime - m_TickStart : 0;
    const uint32_t realSpan = m_TickRealEnd - m_TickRealStart;
    const uint32_t d = game_time_detail::UsedRealPart(g, realSpan, m_TickEnd - m_TickStart);
    const uint32_t shift = m_LastReal - m_TickRealStart - d;
    m_TickRealStart += shift;
    m_TickRealEnd += shift;
}

void CZRGameTime::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "GameTime");
    s.PersistInt(m_Speed, "speed");
    // A saved game's speed is clamped as every other source of it is.
    if (s.IsLoading) m_Speed = std::clamp(m_Speed, kMinGameSpeed, kMaxGameSpeed);
    s.PersistDword(m_GameTime, "gametime");
    s.PersistDword(m_TickStart, "gametimetickstart");
    s.PersistDword(m_TickEnd, "gametimetickend");
    uint32_t tickSize = m_TickRealEnd - m_TickRealStart;
    s.PersistDword(tickSize, "ticksize");
    if (!s.IsLoading) return;
    const uint32_t g = m_GameTime > m_TickStart ? m_GameTime - m_TickStart : 0;
    const uint32_t d = game_time_detail::UsedRealPart(g, tickSize, m_TickEnd - m_TickStart);
    const uint32_t now = GameMsNow();
    m_LastReal = m_SmoothedReal = now;
    m_TickRealStart = now - d;
    m_TickRealEnd = now + tickSize - d;
    m_Paused = 1;
}

ErrName CZRGameTime::Dump(CFile* file) const {
    char text[192];
    std::snprintf(text, sizeof text,
                  "\n[GAMETIME]\ngamespeed = %d\ngametime = %08x\ngametimetickstart = %08x\ngametimetickend = %08x\n"
                  "paused = %d\n",
                  m_Speed, m_GameTime, m_TickStart, m_TickEnd, m_Paused);
    const auto n = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    if (ErrName err = file->Write(text, n, &written)) return err;
    return written == n ? nullptr : ERR_WRITEFAIL;
}
