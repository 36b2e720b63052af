/*
 * Answers questions about the process and its machine for crash reporting, and offers file, page
 * and clock helpers built on thin system calls. One setup call gathers what is awkward to obtain
 * later (paths, time zone offset, loaded modules) into a single static record. Later queries
 * either read that record or combine it with a fresh kernel call, so they give empty or zero
 * answers for stored facts until the setup has run. File copying takes its buffer from the page
 * allocator here instead of the heap.
 */
#include "platform/system_info.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

// Modules past this count are left out, because AddModule then stops the walk.
constexpr int kMaxModules = 128;

// Filled by PlatformPrepareCrashQueries; read by the queries (and so by a signal handler).
struct TPrepared {
    int processorCount = 0;
    // Seconds east of UTC, so 3600 for UTC+1.
    long utcOffsetSeconds = 0;
    bool haveProgramTime = false;
    uint32_t programSeconds = 0;
    char programTimeText[32] = "";
    char programPath[PATH_MAX] = "";
    char gameFolder[PATH_MAX] = "";
    TPlatformModule modules[kMaxModules] = {};
    int moduleCount = 0;
};
TPrepared g_Prepared;

// Cuts the text to size - 1 bytes and always terminates it; size must be at least 1, or the
// subtraction wraps.
void CopyText(char* dest, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

// Callback for dl_iterate_phdr, where a nonzero return ends the walk. The range stored runs from
// the lowest to the highest loaded byte: segments at 0x1000 (0x500 long) and 0x3000 (0x200 long)
// with load address 0x10000 give 0x11000 to 0x13200, the gap included.
int AddModule(struct dl_phdr_info* info, size_t, void*) {
    if (g_Prepared.moduleCount >= kMaxModules) return 1;
    uintptr_t lo = UINTPTR_MAX;
    uintptr_t hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t a = info->dlpi_addr + ph.p_vaddr;
        if (a < lo) lo = a;
        if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
    }
    if (hi == 0) return 0;
    TPlatformModule& m = g_Prepared.modules[g_Prepared.moduleCount++];
    // The program itself comes first and has no name of its own in the loader's list.
    const char* name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : nullptr;
    // The count was already raised above, so 1 means the first entry.
    if (!name) name = g_Prepared.moduleCount == 1 ? g_Prepared.programPath : "";
    CopyText(m.path, sizeof m.path, name);
    m.start = lo;
    m.end = hi;
    m.loadBias = info->dlpi_addr;
    struct stat st;
    m.fileSize = (m.path[0] && stat(m.path, &st) == 0) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
    // Moves day zero to 0000-03-01, so a leap day falls at the end of a counted year. Day 0
    // becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10,
    // which comes out as 1970-01-01.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down to the
    // 400-year era of 146097 days.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Moves p past the digits, and leaves it in place with result 0 if there are none. Growth stops
// once v reaches 100000, so long digit runs cannot overflow; the rest are skipped.
int LeadingNumber(const char*& p) {
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

} // namespace

// Runs in ordinary context, before the queries are needed. The program path must be read before
// the modules are walked, since AddModule uses it for the first one. Calling it again refreshes
// the record, which is how libraries loaded later get listed.
void PlatformPrepareCrashQueries() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    g_Prepared.processorCount = n > 0 ? static_cast<int>(n) : 0;

    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) g_Prepared.utcOffsetSeconds = local.tm_gmtoff;

    // readlink does not terminate its result, hence the spare byte and the explicit zero; failure
    // leaves an empty path.
    ssize_t len = readlink("/proc/self/exe", g_Prepared.programPath, sizeof g_Prepared.programPath - 1);
    g_Prepared.programPath[len > 0 ? len : 0] = 0;

    // Cleared first so that a repeat call that fails here does not report the earlier time.
    g_Prepared.haveProgramTime = false;
    struct stat st;
    if (g_Prepared.programPath[0] && stat(g_Prepared.programPath, &st) == 0) {
        time_t t = st.st_mtime;
        char text[32];
        // ctime_r needs at least 26 bytes, and its text ends in a newline that is kept.
        if (ctime_r(&t, text)) {
            CopyText(g_Prepared.programTimeText, sizeof g_Prepared.programTimeText, text);
            g_Prepared.programSeconds = static_cast<uint32_t>(t);
            g_Prepared.haveProgramTime = true;
        }
    }

    if (!getcwd(g_Prepared.gameFolder, sizeof g_Prepared.gameFolder)) g_Prepared.gameFolder[0] = 0;

    g_Prepared.moduleCount = 0;
    dl_iterate_phdr(AddModule, nullptr);
}

bool PlatformOsInfo(TPlatformOsInfo* out) {
    struct utsname u;
    if (uname(&u) != 0) return false;
    CopyText(out->system, sizeof out->system, u.sysname);
    CopyText(out->release, sizeof out->release, u.release);
    CopyText(out->version, sizeof out->version, u.version);
    CopyText(out->machine, sizeof out->machine, u.machine);
    const char* p = out->release;
    out->major = LeadingNumber(p);
    // Steps over the dot before reading on: "6.8.0-45-generic" gives 6, 8, 0, and "5.15-rc1" gives
    // 5, 15, 0.
    out->minor = *p == '.' ? LeadingNumber(++p) : 0;
    out->patch = *p == '.' ? LeadingNumber(++p) : 0;
    return true;
}

int PlatformProcessorCount() { return g_Prepared.processorCount; }

bool PlatformMemoryInfo(TPlatformMemoryInfo* out) {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return false;
    // The kernel counts in blocks of mem_unit bytes; widening before multiplying keeps large
    // totals intact where long is 32 bits.
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    out->physTotal = static_cast<uint64_t>(si.totalram) * unit;
    // Buffers can be given back at once, like free memory.
    out->physFree = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
    out->swapTotal = static_cast<uint64_t>(si.totalswap) * unit;
    out->swapFree = static_cast<uint64_t>(si.freeswap) * unit;
    return true;
}

bool PlatformDiskFree(uint64_t* outBytes) {
    // statfs is one system call; statvfs may read the mount table to fill its flags.
    struct statfs sf;
    const char* folder = g_Prepared.gameFolder[0] ? g_Prepared.gameFolder : ".";
    if (statfs(folder, &sf) != 0) return false;
    *outBytes = static_cast<uint64_t>(sf.f_bavail) * static_cast<uint64_t>(sf.f_bsize);
    return true;
}

const char* PlatformGameFolder() { return g_Prepared.gameFolder; }

// Adds the stored offset instead of calling localtime_r, which is not async-signal-safe. A
// daylight saving change after the setup call is therefore not reflected.
bool PlatformLocalDateTime(TPlatformDateTime* out) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
    int64_t t = static_cast<int64_t>(ts.tv_sec) + g_Prepared.utcOffsetSeconds;
    // Rounds down for times before 1970: t = -1 gives day -1 and second 86399, so 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    CivilFromDays(days, &out->year, &out->month, &out->day);
    out->hour = static_cast<int>(secs / 3600);
    out->minute = static_cast<int>(secs / 60 % 60);
    out->second = static_cast<int>(secs % 60);
    return true;
}

// The text points into the static record, so the caller must not free it; on false both outputs
// are untouched.
bool PlatformProgramTime(uint32_t* outSeconds, const char** outText) {
    if (!g_Prepared.haveProgramTime) return false;
    *outSeconds = g_Prepared.programSeconds;
    *outText = g_Prepared.programTimeText;
    return true;
}

const char* PlatformProgramPath() { return g_Prepared.programPath; }

int PlatformModuleCount() { return g_Prepared.moduleCount; }

const TPlatformModule* PlatformModuleAt(int index) {
    return index >= 0 && index < g_Prepared.moduleCount ? &g_Prepared.modules[index] : nullptr;
}

// The end address is exclusive, and an address in a gap between a module's segments still counts
// as its own.
const TPlatformModule* PlatformModuleOf(uintptr_t address) {
    for (int i = 0; i < g_Prepared.moduleCount; ++i) {
        const TPlatformModule& m = g_Prepared.modules[i];
        if (address >= m.start && address < m.end) return &m;
    }
    return nullptr;
}

int PlatformRawOpenRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

// Leaves the descriptor's file position alone. It may return fewer than n bytes, and 0 at end of
// file.
int64_t PlatformRawReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
    for (;;) {
        ssize_t r = pread(fd, buffer, n, static_cast<off_t>(offset));
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

void PlatformRawClose(int fd) {
    if (fd >= 0) close(fd);
}

// A failure midway leaves the partial file behind.
bool PlatformRawWriteFile(const char* path, const void* data, size_t n) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    // Some file systems report a delayed write error only at close.
    if (close(fd) != 0) ok = false;
    return ok;
}

bool PlatformRawMakeFolder(const char* path) {
    if (mkdir(path, 0755) == 0) return true;
    struct stat st;
    // errno is tested before stat can overwrite it; an existing non-folder of that name is a
    // failure.
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformRawCopyFile(const char* from, const char* to) {
    constexpr size_t kCopyBuffer = 0x100000;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char* buffer = out >= 0 ? static_cast<char*>(PlatformPageAlloc(kCopyBuffer)) : nullptr;
    bool ok = buffer != nullptr;
    while (ok) {
        ssize_t r = read(in, buffer, kCopyBuffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        // write may accept only part of the block, so this repeats from where it stopped.
        for (ssize_t done = 0; ok && done < r;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
    }
    PlatformPageFree(buffer, kCopyBuffer);
    if (out >= 0 && close(out) != 0) ok = false;
    close(in);
    return ok && out >= 0;
}

void* PlatformPageAlloc(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// The size must match the one allocated, as it is not stored with the block.
void PlatformPageFree(void* block, size_t bytes) {
    if (block) munmap(block, bytes);
}

// Unaffected by changes to the wall clock, so only differences between two values mean anything.
uint64_t PlatformCrashTickMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t PlatformCycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

// Registers are stored in the order eax, ebx, ecx, edx. An unsupported leaf leaves regs untouched,
// while other processors get zeros.
bool PlatformCpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks the highest leaf of the leaf's range (standard or extended) first.
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
#endif
}
