/*
 * Keeps one process-wide flag that asks the program to end, set by the first SIGINT or SIGTERM or
 * by a direct request, and polled by ordinary code. A signal that finds the flag already set, from
 * whichever source, exits with 128 plus its number, 130 for SIGINT. Output goes through write and
 * the exit through _exit, since a signal handler may call both.
 */
#include "platform/program_end.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_Ending = 0;

void WriteAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnEndSignal(int sig) {
    if (g_Ending) {
        // Asked twice: whatever still runs is not listening.
        WriteAll(program_invocation_short_name);
        WriteAll(sig == SIGINT ? ": interrupted again, ending at once\n" : ": terminated again, ending at once\n");
        ::_exit(128 + sig);
    }
    g_Ending = 1;
}

void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // A blocking call that the signal interrupts comes back with EINTR, so its loop can look.
    sa.sa_flags = 0;
    // Without SA_RESETHAND the handler stays installed after the first signal, which the second
    // one needs to reach it.
    sigaction(sig, &sa, nullptr);
}

} // namespace

void InstallEndSignals() {
    SetHandler(SIGINT, OnEndSignal);
    SetHandler(SIGTERM, OnEndSignal);
}

void RemoveEndSignals() {
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
}

void RequestProgramEnd() { g_Ending = 1; }

bool ProgramEnding() { return g_Ending != 0; }

void ResetProgramEndForTests() { g_Ending = 0; }

void EndProgramNow(const char* what) {
    WriteAll(program_invocation_short_name);
    WriteAll(": ");
    WriteAll(what);
    WriteAll("\n");
    ::_exit(1);
}
