/*
 * Checks the polite end by a first signal, the forced end by a second, and the immediate end with
 * a message. Cases that exit run in a child process through EXPECT_EXIT.
 */
#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

// The first SIGTERM or SIGINT only asks; the program then unwinds by itself.
TEST(ProgramEnd, TheFirstSignalAsksAndTheSecondEndsAtOnce) {
    for (int sig : {SIGTERM, SIGINT}) {
        // Exit code 9 means the first signal left the flag clear, 8 that the second one returned.
        EXPECT_EXIT(
            {
                InstallEndSignals();
                std::raise(sig);
                if (!ProgramEnding()) ::_exit(9);
                std::raise(sig);
                ::_exit(8);
            },
            ::testing::ExitedWithCode(128 + sig), "again, ending at once")
            << sig;
    }
    // The children set only their own copy of the flag, so it is still clear here.
    InstallEndSignals();
    EXPECT_FALSE(ProgramEnding());
    std::raise(SIGTERM);
    EXPECT_TRUE(ProgramEnding());
    RemoveEndSignals();
    ResetProgramEndForTests();
    EXPECT_FALSE(ProgramEnding());
}

TEST(ProgramEnd, EndingNowSaysOneLineAndRunsNoExitHandler) {
    EXPECT_EXIT(
        {
            std::atexit([] { ::write(STDERR_FILENO, "exit handler\n", 13); });
            EndProgramNow("the connection to the display was lost");
        },
        ::testing::ExitedWithCode(1), "^[^\n]*: the connection to the display was lost\n$");
}
