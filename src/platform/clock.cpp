/*
 * Reads the POSIX clocks and the calendar; the millisecond and microsecond counts divide down one
 * shared nanosecond reading.
 */
#include "platform/clock.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define ZR_HAVE_TSC 1
#endif

static uint64_t ReadClockNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Division drops the remainder: 1999999 ns gives 1 ms.
uint64_t PlatformMonotonicMs() { return ReadClockNs(CLOCK_MONOTONIC) / 1000000u; }

uint64_t PlatformMonotonicUs() { return ReadClockNs(CLOCK_MONOTONIC) / 1000u; }

uint64_t PlatformCycleCount() {
#ifdef ZR_HAVE_TSC
    return __rdtsc();
#else
    return ReadClockNs(CLOCK_MONOTONIC_RAW);
#endif
}
#undef ZR_HAVE_TSC

int64_t PlatformTimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

TPlatformDate PlatformLocalDate() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so 126 and 0 become January 2026.
    return TPlatformDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
