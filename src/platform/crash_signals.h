// crash_signals.h -- fatal signals turned into a plain record for the crash report.
//
// PlatformInstallCrashSignals catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The handler
// runs on an alternate stack, because a stack overflow leaves no room on the thread's own (an
// alternate stack belongs to one thread: the installing one, the game's main thread), and
// hands the callback a record of the failure: signal, code, the kind of exception, the fault
// address and the registers. The callback runs inside the signal handler, so everything it
// calls must be async-signal-safe: no allocation, no stdio, no locks. The queries of
// system_info.h and PlatformSafeRead below are made for that.
//
// Only the first failing thread reports. A second thread that fails meanwhile waits for the
// end; a fault inside the callback itself ends the process at once. When the callback returns,
// the signal's default action ends the process (with a core dump where the system keeps one).
#pragma once

#include <cstddef>
#include <cstdint>

// The exceptions the report can name, in the order of the report's name table.
enum class ECrashKind : uint8_t {
    AccessViolation,
    DatatypeMisalignment,
    InPageError,
    IllegalInstruction,
    NoncontinuableException,
    InvalidDisposition,
    ArrayBoundsExceeded,
    FloatDenormalOperand,
    FloatDivideByZero,
    FloatInexactResult,
    FloatInvalidOperation,
    FloatOverflow,
    FloatStackCheck,
    FloatUnderflow,
    IntegerDivideByZero,
    IntegerOverflow,
    PrivilegedInstruction,
    StackOverflow,
    Unknown,
};

// How the faulting instruction touched the fault address.
enum class ECrashAccess : uint8_t { None, Read, Write };

// The processor state at the fault (x86-64; all zero on other processors).
struct TCrashRegisters {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint32_t eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

struct TPlatformCrashInfo {
    int signal = 0;
    int code = 0;  // the signal's si_code
    ECrashKind kind = ECrashKind::Unknown;
    ECrashAccess access = ECrashAccess::None;  // None: no meaningful fault address
    uintptr_t faultAddress = 0;
    uintptr_t instruction = 0;  // the failing instruction's address
    uintptr_t stackPointer = 0;
    TCrashRegisters regs = {};
};

using PlatformCrashCallback = void (*)(const TPlatformCrashInfo& info);

// Installs the handlers (and gathers the system values a handler cannot ask for: see
// PlatformPrepareCrashQueries). Answers false when the system refused; installing again replaces
// the callback.
bool PlatformInstallCrashSignals(PlatformCrashCallback callback);
// Puts back the handlers that were there before the install.
void PlatformRemoveCrashSignals();

// The exception kind of a fatal signal. A segmentation fault within 64 KB of the stack pointer
// counts as a stack overflow.
ECrashKind PlatformCrashKind(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer);
// "SIGSEGV" and so on for the five caught signals; "signal" for any other.
const char* PlatformSignalName(int signal);

// Copies n bytes from `src` when every one of them is readable; answers false (and copies
// nothing useful) when any is not. Signal-safe: the kernel checks the range, not a fault.
bool PlatformSafeRead(void* dst, const void* src, size_t n);

// Runs report(context) in a copy of the process (fork) and waits for it to end, at most
// timeoutMs; a copy still running then is killed. The copy may use what a signal handler may
// not (its memory is its own), best effort: its steps run under PlatformGuardedStep. Signal-safe
// in the caller. False when no copy could be made: the caller may then do the work itself.
bool PlatformRunInChild(void (*report)(void* context), void* context, uint32_t timeoutMs);
// Inside that copy: runs step(context) so that a fault in it (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) or its running past `seconds` ends only this step; false then. Anywhere else it
// just calls the step.
bool PlatformGuardedStep(void (*step)(void* context), void* context, unsigned seconds);
// The process ends with this exit status at once (no clean-up): the crash report's last word.
[[noreturn]] void PlatformExitNow(int status);

// The end (highest address) of the mapped region that holds `address`, or 0 when no region does.
// Reads the process's map list with plain system calls, so it may run in a signal handler.
uintptr_t PlatformRegionEnd(uintptr_t address);
