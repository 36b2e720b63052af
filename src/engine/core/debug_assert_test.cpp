/*
 * Checks how ZR_ASSERT treats its condition with and without NDEBUG; g_Evaluated counts the calls
 * of Holds.
 */
#include "engine/core/debug_assert.h"

#include <gtest/gtest.h>

namespace debug_assert_test {

int g_Evaluated = 0;
bool Holds(bool value) {
    ++g_Evaluated;
    return value;
}

TEST(ZrAssert, ATrueConditionIsEvaluatedOnceAndPasses) {
    g_Evaluated = 0;
    ZR_ASSERT(Holds(true), "holds");
#ifdef NDEBUG
    EXPECT_EQ(g_Evaluated, 0); // compiled out
#else
    EXPECT_EQ(g_Evaluated, 1);
#endif
}

#ifndef NDEBUG
// EXPECT_DEATH runs the statement in a child process, so the abort there does not end the test
// program.
TEST(ZrAssertDeathTest, AFalseConditionAbortsNamingItsReasonAndPlace) {
    EXPECT_DEATH(ZR_ASSERT(Holds(false), "the list's links disagree"),
                 "Assertion failed: Holds\\(false\\) \\(the list's links disagree\\) at "
                 ".*debug_assert_test\\.cpp:[0-9]+");
}
#endif

} // namespace debug_assert_test
