// debug_assert.h -- assertions on the program's own invariants, active in debug builds.
//
// ZR_ASSERT(condition, why) states something the code itself guarantees: a handle counter inside
// its range, a list whose links agree, a scheduler that never runs an entry before the current
// time, an owner that is never null. A false condition is a contradiction inside the program: in
// a debug build (NDEBUG not defined; the test preset) it prints the condition, the reason, the
// file and line on stderr and aborts, so the fault shows where it happens. A release build
// compiles the check out without evaluating the condition.
//
// Never assert on outside input (files, saved games, packets, script text, user input): that is
// checked and answered with an error name, in every build.
#pragma once

// Prints the failed assertion on stderr and aborts.
[[noreturn]] void ZrAssertFailed(const char* condition, const char* why, const char* file, int line);

#ifdef NDEBUG
#define ZR_ASSERT(condition, why) static_cast<void>(sizeof(!(condition)))
#else
#define ZR_ASSERT(condition, why) \
    ((condition) ? static_cast<void>(0) : ZrAssertFailed(#condition, why, __FILE__, __LINE__))
#endif
