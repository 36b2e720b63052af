/*
 * Reports a failed ZR_ASSERT and ends the process, so control never returns to the check.
 */
#include "engine/core/debug_assert.h"

#include <cstdio>
#include <cstdlib>

void ZrAssertFailed(const char* condition, const char* why, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s) at %s:%d\n", condition, why, file, line);
    std::fflush(stderr);
    std::abort();
}
