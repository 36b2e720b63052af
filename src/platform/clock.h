// clock.h -- the operating system's clocks and calendar, behind plain functions.
// Every clock here is monotonic except the calendar and the seconds count, which follow the
// wall clock. None of them may reach synchronised game state.
#pragma once

#include <cstdint>

// Milliseconds on the monotonic clock since an unspecified start.
uint64_t PlatformMonotonicMs();
// Microseconds on the monotonic clock since an unspecified start.
uint64_t PlatformMonotonicUs();
// A fast, steadily rising cycle count: the processor's time-stamp counter where there is one,
// else nanoseconds of the raw monotonic clock.
uint64_t PlatformCycleCount();
// Seconds since the epoch (wall clock).
int64_t PlatformTimeSeconds();

struct TPlatformDate {
    int year;   // full year, e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
};
// Today's date in the local time zone.
TPlatformDate PlatformLocalDate();
