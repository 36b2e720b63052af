/*
 * Builds the crash report as text in one static buffer. CrashReportPrintf appends at the write
 * position through the formatter CrashFormatV, and the two section writers produce their lines
 * with it, so the order of calls is the order of the text. The exception section loads the symbol
 * map, sets the load bias, uses both to name the failing function and the callers found on the
 * stack, and frees the map at its end. Static variables hold the report, the context copy, the
 * stack copy and the last saved game, so two threads must not build a report at once.
 */
#include "engine/core/crash_report.h"

#include "engine/core/cpu_info.h"
#include "engine/core/map_symbols.h"
#include "engine/core/text.h"
#include "platform/system_info.h"

namespace {

// The text ends at g_Length with a terminator there, and g_Length stays at or below the capacity
// minus one. Static storage starts as zeros, so the text is valid and empty even before the first
// reset.
char g_Report[kCrashReportCapacity];
size_t g_Length = 0;

const char kDashes[] = "--------------------------------------------------------------";  // 62
// sizeof counts the terminator too, hence 63 for 62 dashes.
static_assert(sizeof kDashes == 63, "the section rule is 62 dashes");

constexpr const char* kNoMapPath = "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED";
constexpr const char* kNoMap = "COULDN'T FIND OR PARSE MAP FILE";

// The context line takes this much of the scope trace.
constexpr size_t kContextMax = 4096;
// The stack dump covers this much above the stack pointer.
constexpr size_t kStackDumpBytes = 1024;

// One byte more than the limit, so a context of the full 4096 characters still gets its
// terminator.
char g_Context[kContextMax + 1];
// Keeps the dumped bytes for the second pass, which searches them for return addresses. Being
// static, it takes no room on the handler's own stack.
unsigned char g_Stack[kStackDumpBytes];

// The bounded output of one format call. Characters that do not fit are dropped without an error,
// and n counts those really stored.
struct TSink {
    char* out;
    size_t size;
    size_t n;
    void Put(char c) {
        // Holds back one byte for the terminator: with size 5 the fifth character is dropped. With
        // size 0 the test fails at once, so `out` is not touched.
        if (n + 1 < size) out[n++] = c;
    }
    void PutRun(char c, int count) {
        for (int i = 0; i < count; ++i) Put(c);
    }
};

// Writes `text` filled up to `width`; longer text is written whole, since the width is a minimum.
// Left alignment wins over zero filling, as in printf. For -42 under %05d, len is 3, pad 2 and
// signLen 1, which gives "-0042".
void PutPadded(TSink& s, const char* text, size_t len, int width, bool left, bool zero, size_t signLen) {
    int pad = width > static_cast<int>(len) ? width - static_cast<int>(len) : 0;
    if (left) {
        for (size_t i = 0; i < len; ++i) s.Put(text[i]);
        s.PutRun(' ', pad);
    } else if (zero) {
        // Zeros go between the sign and the digits.
        for (size_t i = 0; i < signLen; ++i) s.Put(text[i]);
        s.PutRun('0', pad);
        for (size_t i = signLen; i < len; ++i) s.Put(text[i]);
    } else {
        s.PutRun(' ', pad);
        for (size_t i = 0; i < len; ++i) s.Put(text[i]);
    }
}

// Division yields the lowest digit first, so the digits collect in tmp and are copied out
// reversed. The loop body runs once even for 0, which gives "0". A 64-bit value needs at most 20
// decimal digits, so tmp has room. No terminator is written; the caller uses the count.
size_t Digits(char* buf, unsigned long long v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    size_t n = 0;
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v);
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

// The module's file name: the text after the last "/".
const char* BaseName(const char* path) {
    const char* slash = StrFindLastChar(path, '/');
    return slash ? slash + 1 : path;
}

// Rounds up, so a single byte counts as 1 MB and 1048577 bytes as 2, while 0 stays 0.
uint64_t MegabytesUp(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Copies the context text up to its terminator or kContextMax characters, reading it safely:
// the trace may be mid-update or gone.
const char* TakeContext(const char* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (n < kContextMax) {
        char piece[64];
        size_t want = kContextMax - n < sizeof piece ? kContextMax - n : sizeof piece;
        size_t got = 0;
        // Tries the whole piece first. When that fails, perhaps because the text ends just before
        // an unreadable page, the bytes are fetched one at a time to save the readable part.
        if (PlatformSafeRead(piece, text + n, want)) {
            got = want;
        } else {
            // Up to the first unreadable byte.
            while (got < want && PlatformSafeRead(piece + got, text + n + got, 1)) ++got;
        }
        size_t i = 0;
        while (i < got && piece[i]) g_Context[n++] = piece[i++];
        // Stops when the terminator was met (i < got) or the readable memory ended (got < want).
        // If neither holds, the piece was full of text and the next one follows.
        if (i < got || got < want) break;
    }
    // n is at most kContextMax here, the last index of g_Context. If the first byte is already
    // unreadable the result is empty text, not null, so the report shows an empty context instead
    // of "none".
    g_Context[n] = 0;
    return g_Context;
}

} // namespace

// Walks the format once; each conversion is read as flags, width, precision, length and letter, in
// that order. Arguments are still consumed after the output is full, so later conversions stay in
// step. Unlike vsnprintf it answers the characters stored, not the length the full text would have
// had.
size_t CrashFormatV(char* out, size_t size, const char* format, va_list args) {
    TSink s{out, size, 0};
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            s.Put(*f);
            continue;
        }
        // Remembers the "%" so that an unknown conversion can be copied out whole, with its flags
        // and widths.
        const char* conversion = f++;
        bool left = false, zero = false;
        for (;; ++f) {
            if (*f == '-') left = true;
            else if (*f == '0') zero = true;
            else break;
        }
        int width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            if (width < 0) {
                // A negative width passed for "*" means left alignment with its absolute value, as
                // in printf.
                left = true;
                width = -width;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                // A negative value here leaves the precision below 0, which the %s case reads as
                // no limit.
                precision = va_arg(args, int);
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
            }
        }
        int longs = 0;  // 0 int, 1 long, 2 long long, 3 size_t, -1 short
        if (*f == 'h') {
            longs = -1;
            ++f;
            if (*f == 'h') ++f;
        } else if (*f == 'l') {
            longs = 1;
            ++f;
            if (*f == 'l') {
                longs = 2;
                ++f;
            }
        } else if (*f == 'z') {
            longs = 3;
            ++f;
        }
        char buf[32];
        size_t len = 0;
        switch (*f) {
        case 'd':
        case 'i': {
            long long v = longs == 1 ? va_arg(args, long) : longs == 2 ? va_arg(args, long long)
                        : longs == 3 ? static_cast<long long>(va_arg(args, size_t)) : va_arg(args, int);
            // A short travels through the variable arguments as an int, so it is read as one and
            // narrowed afterwards: 70000 under %hd prints 4464.
            if (longs == -1) v = static_cast<short>(v);
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // positive counterpart does not fit the signed type.
            unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            size_t signLen = 0;
            if (v < 0) buf[signLen++] = '-';
            len = signLen + Digits(buf + signLen, mag, 10, false);
            PutPadded(s, buf, len, width, left, zero, signLen);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs == 1 ? va_arg(args, unsigned long) : longs == 2 ? va_arg(args, unsigned long long)
                                 : longs == 3 ? va_arg(args, size_t) : va_arg(args, unsigned);
            if (longs == -1) v = static_cast<unsigned short>(v);
            len = Digits(buf, v, *f == 'u' ? 10 : 16, *f == 'X');
            PutPadded(s, buf, len, width, left, zero, 0);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            buf[0] = '0';
            buf[1] = 'x';
            len = 2 + Digits(buf + 2, v, 16, false);
            PutPadded(s, buf, len, width, left, false, 0);
            break;
        }
        case 'c':
            buf[0] = static_cast<char>(va_arg(args, int));
            PutPadded(s, buf, 1, width, left, false, 0);
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            // The replacement text passes through precision and width like any other string, so
            // %.3s of null gives "(nu".
            if (!text) text = "(null)";
            size_t n = 0;
            while (text[n] && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
            PutPadded(s, text, n, width, left, false, 0);
            break;
        }
        case '%':
            s.Put('%');
            break;
        default:
            // Not a conversion we know: copy it as it stands.
            for (const char* p = conversion; p <= f && *p; ++p) s.Put(*p);
            // The format ended inside a conversion. Stepping back lets the loop's ++f land on the
            // terminator; without it the loop would run past the end of the format.
            if (!*f) --f;
            break;
        }
    }
    // s.n is at most size - 1, so the terminator fits.
    if (size > 0) out[s.n] = 0;
    return s.n;
}

size_t CrashFormat(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = CrashFormatV(out, size, format, args);
    va_end(args);
    return n;
}

void CrashReportReset() {
    g_Length = 0;
    g_Report[0] = 0;
}

// Passes on the room that is left and advances by what was stored. Once the buffer is full one
// byte of room remains, the formatter answers 0 and g_Length stands still, so the subtraction
// cannot wrap.
void CrashReportPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_Length += CrashFormatV(g_Report + g_Length, sizeof g_Report - g_Length, format, args);
    va_end(args);
}

const char* CrashReportText() { return g_Report; }
size_t CrashReportLength() { return g_Length; }

namespace {
// An empty name is the mark for "no saved game".
char g_LastSavedGame[1024] = "";
int32_t g_LastSavedGameVersion = 0;
}  // namespace

// Clears the old record before looking at the arguments, so a null or empty name leaves none. The
// name goes in through "%s", so a percent sign in it is copied as text.
void CrashReportSetLastSavedGame(const char* name, int32_t version) {
    g_LastSavedGame[0] = 0;
    g_LastSavedGameVersion = 0;
    if (!name || !*name) return;
    CrashFormat(g_LastSavedGame, sizeof g_LastSavedGame, "%s", name);
    g_LastSavedGameVersion = version;
}

// Answers a pointer into the static buffer, whose content changes with the next set call. *version
// is left untouched when the answer is null.
const char* CrashReportLastSavedGame(int32_t* version) {
    if (!g_LastSavedGame[0]) return nullptr;
    if (version) *version = g_LastSavedGameVersion;
    return g_LastSavedGame;
}

void CrashReportWriteFile(const char* path) { PlatformRawWriteFile(path, g_Report, g_Length); }

// With no default case, a compiler that checks enum switches can point out a kind that has no text
// yet. Unknown leaves the switch and takes the final return.
const char* CrashExceptionName(ECrashKind kind) {
    switch (kind) {
    case ECrashKind::AccessViolation: return "Access violation";
    case ECrashKind::DatatypeMisalignment: return "Datatype misalignment";
    case ECrashKind::InPageError: return "In page error";
    case ECrashKind::IllegalInstruction: return "Illegal instruction";
    case ECrashKind::NoncontinuableException: return "Noncontinuable exception";
    case ECrashKind::InvalidDisposition: return "Invalid disposition";
    case ECrashKind::ArrayBoundsExceeded: return "Array bounds exceeded";
    case ECrashKind::FloatDenormalOperand: return "Float denormal operand";
    case ECrashKind::FloatDivideByZero: return "Float divide by zero";
    case ECrashKind::FloatInexactResult: return "Float inexact result";
    case ECrashKind::FloatInvalidOperation: return "Float invalid operation";
    case ECrashKind::FloatOverflow: return "Float overflow";
    case ECrashKind::FloatStackCheck: return "Float stack check";
    case ECrashKind::FloatUnderflow: return "Float underflow";
    case ECrashKind::IntegerDivideByZero: return "Integer divide by zero";
    case ECrashKind::IntegerOverflow: return "Integer overflow";
    case ECrashKind::PrivilegedInstruction: return "Privilege instruction";
    case ECrashKind::StackOverflow: return "Stack overflow";
    case ECrashKind::Unknown: break;
    }
    return "Unknown exception";
}

// A query that fails still prints its label with a substitute, so the sequence of lines stays the
// same. Expect the call to take over a second when there is a cycle counter, because CpuSpeedMHz
// waits that long.
void CrashReportSystemInfo() {
    CrashReportPrintf("%s\r\n-- System Information\r\n--\r\n\r\n", kDashes);

    TPlatformDateTime now;
    if (PlatformLocalDateTime(&now)) {
        // The year is printed with two digits: 2024 % 100 gives 24.
        CrashReportPrintf("Date:        \t%02d/%02d/%02d %02d:%02d:%02d\r\n", now.month, now.day, now.year % 100,
                          now.hour, now.minute, now.second);
    } else {
        CrashReportPrintf("Date:        \t\r\n");
    }
    uint32_t stamp = 0;
    const char* stampText = nullptr;
    if (PlatformProgramTime(&stamp, &stampText)) {
        CrashReportPrintf("EXE time stamp:\t%08X == %s\r\n", stamp, stampText);
    } else {
        CrashReportPrintf("EXE time stamp:\tCouldn't find the time stamp!\r\n");
    }
    CrashReportPrintf("\r\n");

    TPlatformOsInfo os;
    bool haveOs = PlatformOsInfo(&os);
    TCpuInfo cpu;
    CpuIdentify(&cpu);
    char descr[64];
    CrashReportPrintf("Processor:   \t%s, count: %d\r\n", haveOs ? os.machine : "unknown", PlatformProcessorCount());
    // CpuDescription fills descr and answers that same pointer, which is why it can stand directly
    // among the arguments.
    CrashReportPrintf("CPU Descr:   \t%s %s\r\n", CpuVendorName(cpu), CpuDescription(cpu, descr, sizeof descr));
    CrashReportPrintf("CPU Speed:   \t%d MHz\r\n", CpuSpeedMHz());
    // Family is bits 8 to 11 and model bits 4 to 7: signature 0x673 prints family 06, model 07.
    CrashReportPrintf("CPU Info:    \tVendor: %s, Family: %02x, Model: %02x\r\n", cpu.vendor,
                      (cpu.signature >> 8) & 0xF, (cpu.signature >> 4) & 0xF);
    CrashReportPrintf("MMX Present: \t%s\r\n\r\n", (cpu.features & (1u << 23)) ? "Yes" : "No");

    if (haveOs) {
        CrashReportPrintf("Oper. system:\t%s %s\r\n", os.system, os.release);
        CrashReportPrintf("Version Info:\t%d.%02d.%04d %s\r\n\r\n", os.major, os.minor, os.patch, os.version);
    } else {
        CrashReportPrintf("Oper. system:\tunknown\r\nVersion Info:\t\r\n\r\n");
    }

    // Zeroed first, so values the query does not fill are printed as 0.
    TPlatformMemoryInfo mem = {};
    PlatformMemoryInfo(&mem);
    // The test on physTotal avoids a division by zero. With 16 GB in total and 4 GB free the
    // result is 75; fractions are cut off.
    unsigned long inUse = mem.physTotal ? static_cast<unsigned long>((mem.physTotal - mem.physFree) * 100 / mem.physTotal) : 0;
    CrashReportPrintf("Phys. Memory:  \t%lu MBytes\r\n", static_cast<unsigned long>(MegabytesUp(mem.physTotal)));
    CrashReportPrintf("Memory In Use: \t%lu %%\r\n", inUse);
    CrashReportPrintf("Max Swap File: \t%lu MBytes\r\n", static_cast<unsigned long>(MegabytesUp(mem.swapTotal)));
    CrashReportPrintf("Free Swap File:\t%lu MBytes\r\n", static_cast<unsigned long>(MegabytesUp(mem.swapFree)));
    uint64_t diskFree = 0;
    PlatformDiskFree(&diskFree);
    // Free disk space is rounded down, unlike the memory sizes above, which are rounded up.
    CrashReportPrintf("Disk Free:     \t%lu MBytes\r\n\r\n", static_cast<unsigned long>(diskFree >> 20));
}

void CrashReportException(const TPlatformCrashInfo& info, const char* contextText) {
    // Null means the map is usable. Otherwise it holds the text that takes the place of the
    // function name and, if the stack could be dumped, of the call list.
    const char* reason = nullptr;
    if (!g_pMapFileLocation[0]) reason = kNoMapPath;
    else if (LoadMapFile(g_pMapFileLocation) != nullptr) reason = kNoMap;
    const TPlatformModule* program = PlatformModuleAt(0);
    // Has to be set before the first lookup, since addresses in the map are relative to the
    // program's load address. Module 0 is taken as the program.
    SetMapLoadBias(program ? program->loadBias : 0);

    const uintptr_t ip = info.instruction;
    const TCrashRegisters& r = info.regs;
    char function[256];
    // `function` is filled just when no reason is set and the address is in known code. The fault
    // variant also accepts the first byte of a function, where an instruction can well fail.
    bool haveFunction = !reason && FormatMapSymbolAtFault(ip, FindMapSymbol(ip), function, sizeof function) == nullptr;

    CrashReportPrintf("%s\r\n-- Exception Information\r\n--\r\n\r\n", kDashes);
    const TPlatformModule* module = PlatformModuleOf(ip);
    CrashReportPrintf("Module:        \t%s\r\n", module ? BaseName(module->path) : "Unknown");
    CrashReportPrintf("Address:       \t%04x:%016lx\r\n", r.cs, static_cast<unsigned long>(ip));
    CrashReportPrintf("Function:      \t%s\r\n", reason ? reason : haveFunction ? function : "Unknown");
    CrashReportPrintf("Error:         \t%s\r\n", CrashExceptionName(info.kind));
    if (info.kind == ECrashKind::AccessViolation && info.access != ECrashAccess::None) {
        CrashReportPrintf("Remarks:       \t%s location %016lx\r\n",
                          info.access == ECrashAccess::Write ? "Write to" : "Read from",
                          static_cast<unsigned long>(info.faultAddress));
    } else if (info.kind == ECrashKind::Unknown) {
        // The name alone would hide which signal it was (an abort, most often).
        CrashReportPrintf("Remarks:       \t%s (signal %d)\r\n", PlatformSignalName(info.signal), info.signal);
    } else {
        CrashReportPrintf("Remarks:       \tnone\r\n");
    }
    const char* context = TakeContext(contextText);
    CrashReportPrintf("Context:       \t%s\r\n\r\n", context ? context : "none");

    CrashReportPrintf("CS:EIP:\r\n");
    for (uintptr_t i = 0; i < 32; ++i) {
        unsigned char b;
        if (PlatformSafeRead(&b, reinterpret_cast<const void*>(ip + i), 1)) CrashReportPrintf("%02x ", b);
        else CrashReportPrintf("?? ");
        if (i == 15) CrashReportPrintf("\r\n");
    }
    CrashReportPrintf("\r\n\r\n");

    CrashReportPrintf("Registers:\r\n");
    CrashReportPrintf("RAX=%016lx CS=%04x RIP=%016lx EFLAGS=%08x\r\n", static_cast<unsigned long>(r.rax), r.cs,
                      static_cast<unsigned long>(r.rip), r.eflags);
    CrashReportPrintf("RBX=%016lx SS=%04x RSP=%016lx RBP=%016lx\r\n", static_cast<unsigned long>(r.rbx), r.ss,
                      static_cast<unsigned long>(r.rsp), static_cast<unsigned long>(r.rbp));
    CrashReportPrintf("RCX=%016lx DS=%04x RSI=%016lx FS=%04x\r\n", static_cast<unsigned long>(r.rcx), r.ds,
                      static_cast<unsigned long>(r.rsi), r.fs);
    CrashReportPrintf("RDX=%016lx ES=%04x RDI=%016lx GS=%04x\r\n", static_cast<unsigned long>(r.rdx), r.es,
                      static_cast<unsigned long>(r.rdi), r.gs);
    CrashReportPrintf("R8=%016lx R9=%016lx R10=%016lx R11=%016lx\r\n", static_cast<unsigned long>(r.r8),
                      static_cast<unsigned long>(r.r9), static_cast<unsigned long>(r.r10), static_cast<unsigned long>(r.r11));
    CrashReportPrintf("R12=%016lx R13=%016lx R14=%016lx R15=%016lx\r\n\r\n", static_cast<unsigned long>(r.r12),
                      static_cast<unsigned long>(r.r13), static_cast<unsigned long>(r.r14), static_cast<unsigned long>(r.r15));

    CrashReportPrintf("Stack:\r\n");
    const uintptr_t sp = info.stackPointer;
    // 0 is taken to mean that the stack pointer lies in no known region; the dump is then skipped.
    const uintptr_t top = PlatformRegionEnd(sp);
    size_t dumpBytes = kStackDumpBytes;
    // Near the end of the region less is dumped. With 100 bytes left there are six rows of 16 and
    // one of 4.
    if (top && top - sp < dumpBytes) dumpBytes = top - sp;
    bool stackOk = top != 0;
    size_t dumped = 0;
    for (size_t off = 0; stackOk && off < dumpBytes; off += 16) {
        size_t n = dumpBytes - off < 16 ? dumpBytes - off : 16;
        // A failed read ends the dump and skips the calls; rows printed before it stay in the
        // report.
        if (!PlatformSafeRead(g_Stack + off, reinterpret_cast<const void*>(sp + off), n)) {
            stackOk = false;
            break;
        }
        CrashReportPrintf("%016lx: ", static_cast<unsigned long>(sp + off));
        for (size_t i = 0; i < n; ++i) CrashReportPrintf("%02x ", g_Stack[off + i]);
        // Fills a short row so that its text column lines up: a row of 4 bytes gets (16 - 4) * 3 =
        // 36 spaces.
        CrashReportPrintf("%*s", static_cast<int>((16 - n) * 3), "");
        for (size_t i = 0; i < n; ++i) CrashReportPrintf("%c", g_Stack[off + i] < 32 ? '.' : static_cast<char>(g_Stack[off + i]));
        CrashReportPrintf("\r\n");
        // Counts just the bytes really read, which bounds the search for return addresses below.
        dumped = off + n;
    }
    if (!stackOk) {
        CrashReportPrintf("Error dumping stack!!!\r\n");
    } else {
        CrashReportPrintf("\r\n");
        CrashReportPrintf("Calls:\r\n");
        if (reason) {
            CrashReportPrintf("%s\r\n", reason);
        } else {
            if (haveFunction) CrashReportPrintf("%s --> exception fired here.\r\n", function);
            else CrashReportPrintf("%016lx --> exception fired here.\r\n", static_cast<unsigned long>(ip));
            // Every aligned word on the dumped stack that points into the program's code: return
            // addresses, and now and then a stale one.
            for (size_t off = (8 - sp % 8) % 8; off + 8 <= dumped; off += 8) {
                uint64_t word;
                // Copied instead of read through a cast pointer, because g_Stack is a byte array
                // with no promise of 8-byte alignment.
                MemCopy(&word, g_Stack + off, sizeof word);
                char line[256];
                // Data, unknown addresses and the exact start of a function are refused, which
                // filters out most words that are not return addresses.
                if (FormatMapSymbol(word, FindMapSymbol(word), line, sizeof line) == nullptr)
                    CrashReportPrintf("%s\r\n", line);
            }
        }
    }

    CrashReportPrintf("\r\nModules:\r\n");
    for (int i = 0; i < PlatformModuleCount(); ++i) {
        const TPlatformModule* m = PlatformModuleAt(i);
        CrashReportPrintf("%-64s, loaded at 0x%016lx, size %8lu bytes\r\n", m->path, static_cast<unsigned long>(m->start),
                          static_cast<unsigned long>(m->fileSize));
    }
    CrashReportPrintf("\r\n");
    // The function has no early return, so this is reached with or without a loaded map.
    FreeMapSymbols();
}
