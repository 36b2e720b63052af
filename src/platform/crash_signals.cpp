#include "platform/crash_signals.h"

#include "platform/system_info.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kCaughtCount = static_cast<int>(sizeof kCaught / sizeof kCaught[0]);

// A fault this close to the stack pointer is taken for the stack running into its guard page.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

// The handler's own stack. Large, because sanitizer builds give every frame red zones and the
// report's formatting goes several calls deep.
constexpr size_t kAltStackSize = 256 * 1024;
alignas(64) char g_AltStack[kAltStackSize];

struct sigaction g_Previous[kCaughtCount];
stack_t g_PreviousStack;
bool g_Installed = false;
std::atomic<PlatformCrashCallback> g_Callback{nullptr};
// The kernel thread id of the thread that is writing the report; 0 while none is.
std::atomic<long> g_Reporter{0};

// The pipe behind PlatformSafeRead: the kernel copies the source into it and reports EFAULT for
// an unreadable address instead of raising a signal.
int g_Pipe[2] = {-1, -1};

// Raw system calls: the sanitizers' wrappers of write and read would check the source range
// themselves, and the stack holds red zones that they would report.
long RawWrite(int fd, const void* p, size_t n) { return syscall(SYS_write, fd, p, n); }
long RawRead(int fd, void* p, size_t n) { return syscall(SYS_read, fd, p, n); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void SetDefaultAction(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

#if defined(__x86_64__)
// Set in uc_flags when the kernel saved SS in the top word of REG_CSGSFS.
constexpr unsigned long kUcSigcontextSs = 0x2;

uint16_t ReadDs() {
    uint16_t v;
    asm volatile("mov %%ds, %0" : "=r"(v));
    return v;
}
uint16_t ReadEs() {
    uint16_t v;
    asm volatile("mov %%es, %0" : "=r"(v));
    return v;
}
uint16_t ReadSs() {
    uint16_t v;
    asm volatile("mov %%ss, %0" : "=r"(v));
    return v;
}
#endif

void FillInfo(int sig, const siginfo_t* si, const void* context, TPlatformCrashInfo* info) {
    info->signal = sig;
    info->code = si ? si->si_code : 0;
    info->faultAddress = si ? reinterpret_cast<uintptr_t>(si->si_addr) : 0;
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    if (uc) {
        const greg_t* g = uc->uc_mcontext.gregs;
        TCrashRegisters& r = info->regs;
        r.rax = static_cast<uint64_t>(g[REG_RAX]);
        r.rbx = static_cast<uint64_t>(g[REG_RBX]);
        r.rcx = static_cast<uint64_t>(g[REG_RCX]);
        r.rdx = static_cast<uint64_t>(g[REG_RDX]);
        r.rsi = static_cast<uint64_t>(g[REG_RSI]);
        r.rdi = static_cast<uint64_t>(g[REG_RDI]);
        r.rbp = static_cast<uint64_t>(g[REG_RBP]);
        r.rsp = static_cast<uint64_t>(g[REG_RSP]);
        r.r8 = static_cast<uint64_t>(g[REG_R8]);
        r.r9 = static_cast<uint64_t>(g[REG_R9]);
        r.r10 = static_cast<uint64_t>(g[REG_R10]);
        r.r11 = static_cast<uint64_t>(g[REG_R11]);
        r.r12 = static_cast<uint64_t>(g[REG_R12]);
        r.r13 = static_cast<uint64_t>(g[REG_R13]);
        r.r14 = static_cast<uint64_t>(g[REG_R14]);
        r.r15 = static_cast<uint64_t>(g[REG_R15]);
        r.rip = static_cast<uint64_t>(g[REG_RIP]);
        r.eflags = static_cast<uint32_t>(g[REG_EFL]);
        uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
        r.cs = static_cast<uint16_t>(csgsfs);
        r.gs = static_cast<uint16_t>(csgsfs >> 16);
        r.fs = static_cast<uint16_t>(csgsfs >> 32);
        r.ss = (uc->uc_flags & kUcSigcontextSs) ? static_cast<uint16_t>(csgsfs >> 48) : ReadSs();
        // Not saved by the kernel; user code never changes them, so the handler's are the same.
        r.ds = ReadDs();
        r.es = ReadEs();
        info->instruction = r.rip;
        info->stackPointer = r.rsp;
    }
#else
    (void)context;
#endif
    info->kind = PlatformCrashKind(sig, info->code, info->faultAddress, info->stackPointer);
    info->access = ECrashAccess::None;
    if (sig == SIGSEGV && (info->code == SEGV_MAPERR || info->code == SEGV_ACCERR)) {
        info->access = ECrashAccess::Read;
#if defined(__x86_64__)
        // A page fault (trap 14) tells a write by bit 1 of its error code.
        if (uc && uc->uc_mcontext.gregs[REG_TRAPNO] == 14 && (uc->uc_mcontext.gregs[REG_ERR] & 2))
            info->access = ECrashAccess::Write;
#endif
    }
}

void CrashSignalHandler(int sig, siginfo_t* si, void* context) {
    int savedErrno = errno;
    long self = syscall(SYS_gettid);
    long expected = 0;
    if (!g_Reporter.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing the report and will end the process.
            for (;;) pause();
        }
        // A fault while writing the report: give up on it and let the default action end us.
        for (int s : kCaught) SetDefaultAction(s);
        raise(sig);
        errno = savedErrno;
        return;
    }
    TPlatformCrashInfo info;
    FillInfo(sig, si, context, &info);
    PlatformCrashCallback callback = g_Callback.load();
    if (callback) callback(info);
    // The signal is blocked while its handler runs, so this one stays pending until we return
    // and then meets the default action; that also covers a signal that was sent, not caused.
    SetDefaultAction(sig);
    raise(sig);
    errno = savedErrno;
}

} // namespace

bool PlatformInstallCrashSignals(PlatformCrashCallback callback) {
    PlatformPrepareCrashQueries();
    g_Callback.store(callback);
    if (g_Installed) return true;

    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_AltStack;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, &g_PreviousStack) != 0) return false;

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = CrashSignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kCaughtCount; ++i) {
        if (sigaction(kCaught[i], &sa, &g_Previous[i]) != 0) {
            while (--i >= 0) sigaction(kCaught[i], &g_Previous[i], nullptr);
            sigaltstack(&g_PreviousStack, nullptr);
            return false;
        }
    }
    if (g_Pipe[0] < 0 && pipe2(g_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_Pipe[0] = g_Pipe[1] = -1;
    g_Installed = true;
    return true;
}

void PlatformRemoveCrashSignals() {
    if (!g_Installed) return;
    for (int i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &g_Previous[i], nullptr);
    sigaltstack(&g_PreviousStack, nullptr);
    g_Callback.store(nullptr);
    g_Installed = false;
}

ECrashKind PlatformCrashKind(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer) {
    switch (signal) {
    case SIGSEGV:
        if (code == SEGV_MAPERR || code == SEGV_ACCERR) {
            bool nearStack = stackPointer != 0 && faultAddress + kStackOverflowReach >= stackPointer &&
                             faultAddress <= stackPointer + kStackOverflowReach;
            return nearStack ? ECrashKind::StackOverflow : ECrashKind::AccessViolation;
        }
#ifdef SEGV_BNDERR
        if (code == SEGV_BNDERR) return ECrashKind::ArrayBoundsExceeded;
#endif
        return ECrashKind::AccessViolation;
    case SIGBUS:
        // Other bus errors are pages that could not be brought in (a mapped file cut short,
        // a hardware memory error).
        return code == BUS_ADRALN ? ECrashKind::DatatypeMisalignment : ECrashKind::InPageError;
    case SIGILL:
        return (code == ILL_PRVOPC || code == ILL_PRVREG) ? ECrashKind::PrivilegedInstruction
                                                          : ECrashKind::IllegalInstruction;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return ECrashKind::IntegerDivideByZero;
        case FPE_INTOVF: return ECrashKind::IntegerOverflow;
        case FPE_FLTDIV: return ECrashKind::FloatDivideByZero;
        case FPE_FLTOVF: return ECrashKind::FloatOverflow;
        case FPE_FLTUND: return ECrashKind::FloatUnderflow;
        case FPE_FLTRES: return ECrashKind::FloatInexactResult;
        case FPE_FLTINV: return ECrashKind::FloatInvalidOperation;
        case FPE_FLTSUB: return ECrashKind::ArrayBoundsExceeded;
        default: return ECrashKind::Unknown;
        }
    default:
        return ECrashKind::Unknown;
    }
}

const char* PlatformSignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

bool PlatformSafeRead(void* dst, const void* src, size_t n) {
    if (g_Pipe[0] < 0 && pipe2(g_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_Pipe[0] = g_Pipe[1] = -1;
        return false;
    }
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    while (n > 0) {
        size_t chunk = n < 4096 ? n : 4096;  // well inside the pipe's capacity
        long w = RawWrite(g_Pipe[1], s, chunk);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // Take back whatever went in, even after a short write, so the pipe is empty again.
        long got = 0;
        while (got < w) {
            long r = RawRead(g_Pipe[0], d + got, static_cast<size_t>(w - got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += r;
        }
        if (static_cast<size_t>(w) < chunk) return false;
        d += w;
        s += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

namespace {

// The report copy's state: set in the child only.
volatile sig_atomic_t g_InReportChild = 0;
sigjmp_buf* volatile g_StepJump = nullptr;

void StepFailed(int) {
    sigjmp_buf* jump = g_StepJump;
    if (jump) siglongjmp(*jump, 1);
    _exit(126);
}

void PrepareReportChild() {
    g_InReportChild = 1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = StepFailed;
    sigemptyset(&sa.sa_mask);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int s : kCaught) {
        sigaction(s, &sa, nullptr);
        sigaddset(&unblock, s);
    }
    sigaction(SIGALRM, &sa, nullptr);
    sigaddset(&unblock, SIGALRM);
    // The parent forked from inside its handler, where the failing signal is blocked.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace

bool PlatformRunInChild(void (*report)(void* context), void* context, uint32_t timeoutMs) {
    // The raw call: the library's fork runs the program's fork handlers, which may take locks
    // that the failed code holds.
    long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid < 0) return false;
    if (pid == 0) {
        PrepareReportChild();
        report(context);
        _exit(0);
    }
    const uint64_t end = PlatformCrashTickMs() + timeoutMs;
    for (;;) {
        int status = 0;
        long r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (PlatformCrashTickMs() >= end) break;
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool PlatformGuardedStep(void (*step)(void* context), void* context, unsigned seconds) {
    if (!g_InReportChild) {
        step(context);
        return true;
    }
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        alarm(0);
        g_StepJump = nullptr;
        return false;
    }
    g_StepJump = &jump;
    alarm(seconds);
    step(context);
    alarm(0);
    g_StepJump = nullptr;
    return true;
}

void PlatformExitNow(int status) { _exit(status); }

uintptr_t PlatformRegionEnd(uintptr_t address) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Only the leading "start-end" of each line matters; the rest is skipped.
    char line[64];
    size_t len = 0;
    char chunk[1024];
    uintptr_t found = 0;
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        bool eof = r <= 0;
        for (ssize_t i = 0; i <= (eof ? 0 : r - 1) && !found; ++i) {
            char c = eof ? '\n' : chunk[i];
            if (c != '\n') {
                if (len < sizeof line - 1) line[len++] = c;
                continue;
            }
            line[len] = 0;
            len = 0;
            uintptr_t start = 0, end = 0;
            const char* p = line;
            int digits = 0;
            for (; HexDigit(*p) >= 0; ++p, ++digits) start = start * 16 + static_cast<uintptr_t>(HexDigit(*p));
            if (digits == 0 || *p++ != '-') continue;
            for (digits = 0; HexDigit(*p) >= 0; ++p, ++digits) end = end * 16 + static_cast<uintptr_t>(HexDigit(*p));
            if (digits > 0 && address >= start && address < end) found = end;
        }
        if (eof || found) break;
    }
    close(fd);
    return found;
}
