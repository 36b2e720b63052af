/*
 * Checks the crash-report helpers from an ordinary test process, without installing the signal
 * handlers. The signal mapping is compared with a table, memory queries get addresses known to be
 * readable or not, and raw file writes are read back. The tests of the forked copy also go through
 * a file: the copy's memory is its own, so its steps leave letters in a temporary file, and their
 * order shows the parent which steps ran.
 */
#include "platform/crash_signals.h"
#include "platform/system_info.h"

#include "engine/core/crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace crash_signals_test {

TEST(PlatformCrashKind, MapsSignalsToExceptionNames) {
    // A fixed stack pointer the rows are measured from. The 64 KB limit is inclusive: sp - 65536
    // is 0x7ffc000f0000 and still counts as a stack overflow, while one byte lower is an access
    // violation.
    const uintptr_t sp = 0x7ffc00100000;
    struct Case {
        int signal;
        int code;
        uintptr_t fault;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x40, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, 0x400000, "Access violation"},
        {SIGSEGV, SI_KERNEL, 0, "Access violation"},  // general protection: no address
        {SIGSEGV, SEGV_MAPERR, sp - 8, "Stack overflow"},
        {SIGSEGV, SEGV_MAPERR, sp - 64 * 1024, "Stack overflow"},
        {SIGSEGV, SEGV_MAPERR, sp - 64 * 1024 - 1, "Access violation"},
        {SIGBUS, BUS_ADRALN, 0x1001, "Datatype misalignment"},
        {SIGBUS, BUS_ADRERR, 0x7f0000001000, "In page error"},
        {SIGBUS, BUS_OBJERR, 0x7f0000001000, "In page error"},
        {SIGILL, ILL_ILLOPN, 0x401000, "Illegal instruction"},
        {SIGILL, ILL_ILLOPC, 0x401000, "Illegal instruction"},
        {SIGILL, ILL_PRVOPC, 0x401000, "Privilege instruction"},
        {SIGILL, ILL_PRVREG, 0x401000, "Privilege instruction"},
        {SIGFPE, FPE_INTDIV, 0x401000, "Integer divide by zero"},
        {SIGFPE, FPE_INTOVF, 0x401000, "Integer overflow"},
        {SIGFPE, FPE_FLTDIV, 0x401000, "Float divide by zero"},
        {SIGFPE, FPE_FLTOVF, 0x401000, "Float overflow"},
        {SIGFPE, FPE_FLTUND, 0x401000, "Float underflow"},
        {SIGFPE, FPE_FLTRES, 0x401000, "Float inexact result"},
        {SIGFPE, FPE_FLTINV, 0x401000, "Float invalid operation"},
        {SIGFPE, FPE_FLTSUB, 0x401000, "Array bounds exceeded"},
        {SIGFPE, SI_USER, 0, "Unknown exception"},
        {SIGABRT, SI_TKILL, 0, "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PlatformSignalName(c.signal)) + " code " + std::to_string(c.code));
        EXPECT_STREQ(CrashExceptionName(PlatformCrashKind(c.signal, c.code, c.fault, sp)), c.name);
    }
    // Without a stack pointer nothing is taken for a stack overflow.
    EXPECT_EQ(PlatformCrashKind(SIGSEGV, SEGV_MAPERR, 8, 0), ECrashKind::AccessViolation);
    EXPECT_STREQ(PlatformSignalName(SIGABRT), "SIGABRT");
    EXPECT_STREQ(PlatformSignalName(SIGTERM), "signal");
}

TEST(PlatformSafeRead, CopiesReadableMemoryAndRefusesTheRest) {
    char text[] = "readable text";
    char copy[sizeof text] = {};
    ASSERT_TRUE(PlatformSafeRead(copy, text, sizeof text));
    EXPECT_STREQ(copy, text);

    unsigned char b = 0;
    // Address 0x40 lies in the lowest page, which Linux does not normally map, so even one byte
    // must be refused.
    EXPECT_FALSE(PlatformSafeRead(&b, reinterpret_cast<const void*>(uintptr_t{0x40}), 1));

    // A range that runs off the end of a mapping fails as a whole, and the next read still
    // works (the pipe behind it was emptied).
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<char*>(PlatformPageAlloc(2 * page));
    ASSERT_NE(pages, nullptr);
    // Giving back the second page leaves a hole right after the first. The 200-byte read below
    // starts 100 bytes before it, so half of its range is readable and half is not.
    PlatformPageFree(pages + page, page);
    std::memset(pages, 'x', page);
    static char big[8192];
    EXPECT_FALSE(PlatformSafeRead(big, pages + page - 100, 200));
    EXPECT_TRUE(PlatformSafeRead(big, pages, page));
    EXPECT_EQ(big[page - 1], 'x');
    EXPECT_TRUE(PlatformSafeRead(copy, text, sizeof text));
    PlatformPageFree(pages, page);
}

TEST(PlatformRegionEnd, FindsTheStackTopAndNothingForUnmappedAddresses) {
    int local = 0;
    uintptr_t here = reinterpret_cast<uintptr_t>(&local);
    uintptr_t top = PlatformRegionEnd(here);
    EXPECT_GT(top, here);
    EXPECT_EQ(PlatformRegionEnd(0x40), 0u);
}

TEST(PlatformSystemInfo, PreparedValuesDescribeThisProcess) {
    PlatformPrepareCrashQueries();
    EXPECT_GT(PlatformProcessorCount(), 0);
    TPlatformOsInfo os;
    ASSERT_TRUE(PlatformOsInfo(&os));
    EXPECT_STREQ(os.system, "Linux");
    EXPECT_GT(os.major, 0);

    // The program comes first in the module list, under its own path.
    ASSERT_GT(PlatformModuleCount(), 1);
    const TPlatformModule* program = PlatformModuleAt(0);
    EXPECT_STREQ(program->path, PlatformProgramPath());
    EXPECT_GT(program->fileSize, 0u);
    // The address of a function linked into the test program must fall inside module 0, while 0x40
    // belongs to no module.
    auto code = reinterpret_cast<uintptr_t>(&PlatformModuleOf);
    EXPECT_EQ(PlatformModuleOf(code), program);
    EXPECT_EQ(PlatformModuleOf(0x40), nullptr);

    uint32_t seconds = 0;
    const char* text = nullptr;
    ASSERT_TRUE(PlatformProgramTime(&seconds, &text));
    EXPECT_EQ(text[std::strlen(text) - 1], '\n');

    // The handler's calendar agrees with the C library's.
    TPlatformDateTime now;
    ASSERT_TRUE(PlatformLocalDateTime(&now));
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    // struct tm counts years from 1900 and months from 0. Minutes and seconds are not compared,
    // because the clock moves on between the two readings.
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);

    TPlatformMemoryInfo mem;
    ASSERT_TRUE(PlatformMemoryInfo(&mem));
    EXPECT_GT(mem.physTotal, 0u);
    EXPECT_LE(mem.physFree, mem.physTotal);
    uint64_t disk = 0;
    EXPECT_TRUE(PlatformDiskFree(&disk));
}

TEST(PlatformRawWriteFile, WritesAndTruncates) {
    char path[] = "/tmp/zr_rawXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(PlatformRawWriteFile(path, "a longer first text", 19));
    // The second text is shorter, 5 bytes over 19; had the old tail stayed, the first read below
    // would return 19 instead of 5.
    ASSERT_TRUE(PlatformRawWriteFile(path, "short", 5));
    int in = PlatformRawOpenRead(path);
    ASSERT_GE(in, 0);
    char buf[32] = {};
    EXPECT_EQ(PlatformRawReadAt(in, buf, sizeof buf, 0), 5);
    EXPECT_EQ(PlatformRawReadAt(in, buf, sizeof buf, 5), 0);
    PlatformRawClose(in);
    EXPECT_STREQ(buf, "short");
    unlink(path);
    EXPECT_FALSE(PlatformRawWriteFile("/nonexistent-folder/x", "a", 1));
    EXPECT_LT(PlatformRawOpenRead("/nonexistent-folder/x"), 0);
}

// The report's copy of the process: a step that faults or hangs ends alone and the next steps
// run; a copy that hangs outside any step is killed when its time is over. Outside a copy a
// guarded step is a plain call.
namespace {
// The state the steps share. length counts the letters in text, which has room for 16 and carries
// no terminator.
struct TChildLog {
    char path[64];
    char text[16];
    size_t length;
};
// Rewrites the whole file at each letter, so the steps reached so far can be read even when the
// process is killed right after.
void Append(void* p, char c) {
    auto* log = static_cast<TChildLog*>(p);
    log->text[log->length++] = c;
    PlatformRawWriteFile(log->path, log->text, log->length);
}
void StepA(void* p) { Append(p, 'a'); }
void StepB(void* p) { Append(p, 'b'); }
// The small x shows that the step began; a capital X could follow only if the write to 0x40 did
// not fault.
void StepFault(void* p) {
    Append(p, 'x');
    *reinterpret_cast<volatile int*>(uintptr_t{0x40}) = 1;
    Append(p, 'X');
}
void StepHang(void* p) {
    Append(p, 'h');
    // pause returns after a handled signal, so the loop is what keeps the step from ending by
    // itself.
    for (;;) pause();
}
void GuardedReport(void* p) {
    PlatformGuardedStep(StepA, p, 5);
    PlatformGuardedStep(StepFault, p, 5);
    PlatformGuardedStep(StepHang, p, 1);
    PlatformGuardedStep(StepB, p, 5);
}
void HangingReport(void* p) {
    Append(p, 'h');
    for (;;) pause();
}
std::string ReadLog(const char* path) {
    char buf[32] = {};
    int fd = PlatformRawOpenRead(path);
    if (fd < 0) return "";
    const int64_t n = PlatformRawReadAt(fd, buf, sizeof buf - 1, 0);
    PlatformRawClose(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}
}  // namespace

TEST(PlatformRunInChild, StepsAreGuardedOneByOne) {
    TChildLog log = {"/tmp/zr_childXXXXXX", {}, 0};
    int fd = mkstemp(log.path);
    ASSERT_GE(fd, 0);
    close(fd);
    const uint64_t start = PlatformCrashTickMs();
    // The expected letters are a from the first step, x without X from the fault, h from the step
    // stopped at its 1 second limit, and b from the step after it.
    ASSERT_TRUE(PlatformRunInChild(GuardedReport, &log, 20000));
    EXPECT_EQ(ReadLog(log.path), "axhb");
    // The hanging step uses up its whole second; 900 ms leaves room for timer rounding.
    EXPECT_GE(PlatformCrashTickMs() - start, 900u);

    log.length = 0;
    // True although the copy is killed after 300 ms: the answer tells that a copy was made, not
    // that it finished.
    ASSERT_TRUE(PlatformRunInChild(HangingReport, &log, 300));
    EXPECT_EQ(ReadLog(log.path), "h");
    // start was taken before the first run, so the 10 seconds cover both runs.
    EXPECT_LT(PlatformCrashTickMs() - start, 10000u);

    // Here, in the test's own process, a step is a plain call.
    log.length = 0;
    EXPECT_TRUE(PlatformGuardedStep(StepA, &log, 1));
    EXPECT_EQ(ReadLog(log.path), "a");
    unlink(log.path);
}

} // namespace crash_signals_test
