/*
 * Checks the map symbol lookup, the signal-handler formatter, the report buffer, the processor
 * descriptions and the two report sections. The symbol tests load a fixture or a map written to a
 * temporary folder, then look up addresses and compare the formatted lines. The section tests run
 * the real platform queries on this process and compare labels and their order, since most values
 * differ between machines. The map, its path, the load bias and the report buffer are global, so
 * tests put them back to empty where a later test could see them.
 */
#include "engine/core/crash_report.h"
#include "engine/core/cpu_info.h"
#include "engine/core/map_symbols.h"

#include "platform/os_file.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace crash_report_test {

// Built from the source folder given at compile time, so the tests do not depend on the working
// directory.
const std::string kFixture = std::string(ZR_SOURCE_DIR) + "/src/engine/core/testdata/crash_symbols.map";

// A private folder for map files made by the tests.
class CTempFolder {
public:
    CTempFolder() { os::MakeTempFolder(&m_Path); }
    // Removes the folder with its files, so a path from Write is good only while the object lives.
    ~CTempFolder() { os::RemoveTree(m_Path); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = m_Path + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned. Binary mode keeps CR and LF exactly as the test wrote them.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// Each test leaves the map state as it found it.
class MapSymbols : public ::testing::Test {
protected:
    void SetUp() override { SetMapLoadBias(0); }  // a crash report sets it to the program's
    // Runs even when a failed ASSERT leaves the test early, so a loaded map or a bias does not
    // reach the next test.
    void TearDown() override {
        FreeMapSymbols();
        SetMapLoadBias(0);
        SetMapFileLocation("");
    }
    // Does lookup and formatting in one step, as the report's call list does. A refusal comes back
    // as "error " plus its name, so one comparison covers both outcomes.
    static std::string Format(uintptr_t address) {
        char out[256];
        ErrName err = FormatMapSymbol(address, FindMapSymbol(address), out, sizeof out);
        return err ? std::string("error ") + err : std::string(out);
    }
};

TEST_F(MapSymbols, FixtureLoadsAndFindsTheNearestSymbolAtOrBelow) {
    // An ASSERT, because without a loaded map the later lookups would answer null and be
    // dereferenced.
    ASSERT_EQ(LoadMapFile(kFixture.c_str()), nullptr);
    EXPECT_EQ(MapSymbolCount(), 10);  // the empty line is skipped

    struct Case {
        uintptr_t address;
        const char* name;  // null: no record
    } cases[] = {
        {0x0fff, nullptr},  // below the first record
        {0x1000, "_start"},
        {0x103f, "_start"},
        {0x1100, "CGame::Run(int, char const*)"},
        {0x1150, "CGame::Run(int, char const*)"},
        {0x11ff, "std::vector<int, std::allocator<int> >::push_back(int const&)"},
        {0x1234, "?Attach@CPackFS@@QAEPBDPBD@Z"},  // CR LF line
        {0x1300, "?main@@YAHXZ"},                  // after the empty CR LF line
        {0x2500, "kTable"},
        {0x3020, "_end"},   // the last record itself
        {0x3021, nullptr},  // beyond the last record
    };
    // The table covers exact hits, addresses between two records and both ends. 0x103f still
    // belongs to "_start" at 0x1000, because the nearest record at or below wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const TMapSymbol* s = FindMapSymbol(c.address);
        if (!c.name) {
            EXPECT_EQ(s, nullptr);
        } else {
            // Ends the test on a null record, before the next line would read through it.
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->name, c.name);
        }
    }
    const TMapSymbol* run = FindMapSymbol(0x1100);
    EXPECT_EQ(run->section, 1u);
    EXPECT_EQ(run->address, 0x1100u);
    // The object name is the map's file name without its extension.
    EXPECT_STREQ(run->object, "crash_symbols");
    EXPECT_EQ(FindMapSymbol(0x2000)->section, 2u);
    EXPECT_EQ(FindMapSymbol(0x1180)->section, 1u);  // weak symbols are inline functions
}

TEST_F(MapSymbols, LookupsSubtractTheLoadBias) {
    ASSERT_EQ(LoadMapFile(kFixture.c_str()), nullptr);
    // The map keeps addresses from 0 up. With this bias, 0x555555555150 is looked up as 0x1150,
    // while the formatted line still shows the run-time address.
    const uintptr_t bias = 0x555555554000;
    SetMapLoadBias(bias);
    EXPECT_STREQ(FindMapSymbol(bias + 0x1150)->name, "CGame::Run(int, char const*)");
    EXPECT_EQ(FindMapSymbol(0x1150), nullptr);  // below the program
    EXPECT_EQ(Format(bias + 0x1150), "0000555555555150 CGame::Run(int, char const*)+0x0050 (crash_symbols)");
}

TEST_F(MapSymbols, FormatsCodeSymbolsOnly) {
    ASSERT_EQ(LoadMapFile(kFixture.c_str()), nullptr);
    // The number after the plus sign is the distance from the symbol's start: 0x1150 - 0x1100 =
    // 0x0050.
    EXPECT_EQ(Format(0x1150), "0000000000001150 CGame::Run(int, char const*)+0x0050 (crash_symbols)");
    EXPECT_EQ(Format(0x1041), "0000000000001041 deregister_tm_clones+0x0001 (crash_symbols)");
    EXPECT_EQ(Format(0x11a0), "00000000000011a0 std::vector<int, std::allocator<int> >::push_back(int const&)+0x0020 (crash_symbols)");
    // Decorated names are shortened to class::function; "@@" means no class.
    EXPECT_EQ(Format(0x1210), "0000000000001210 CPackFS::Attach+0x0010 (crash_symbols)");
    EXPECT_EQ(Format(0x1301), "0000000000001301 main+0x0001 (crash_symbols)");
    EXPECT_EQ(Format(0x12345), "error " + std::string(ERR_UNKNOWN));  // beyond the last record

    EXPECT_EQ(Format(0x1100), "error " + std::string(ERR_UNKNOWN));  // a function's own address
    char fault[256];
    // The same address is accepted by the fault variant with offset 0: a fault can hit a
    // function's first instruction, whereas a return address follows a call and so lies further
    // in.
    ASSERT_EQ(FormatMapSymbolAtFault(0x1100, FindMapSymbol(0x1100), fault, sizeof fault), nullptr);
    EXPECT_STREQ(fault, "0000000000001100 CGame::Run(int, char const*)+0x0000 (crash_symbols)");
    EXPECT_EQ(FormatMapSymbolAtFault(0x2000, FindMapSymbol(0x2000), fault, sizeof fault), ERR_UNKNOWN);
    EXPECT_EQ(Format(0x2010), "error " + std::string(ERR_UNKNOWN));  // data
    EXPECT_EQ(Format(0x0fff), "error " + std::string(ERR_UNKNOWN));  // no record
    // Starts as "x" so that the final check proves a refusal empties the buffer instead of leaving
    // old text there.
    char out[8] = "x";
    EXPECT_EQ(FormatMapSymbol(0x1150, nullptr, out, sizeof out), ERR_UNKNOWN);
    EXPECT_STREQ(out, "");
}

TEST_F(MapSymbols, LongNamesAreCutToFit) {
    CTempFolder dir;
    std::string longFunc(200, 'f');
    std::string cls(10, 'C');
    std::string longClass(118, 'K');
    // The second name is 1 + 110 + 1 + 10 + 8 = 130 characters and loses its last three when
    // stored. The third reaches exactly 127 with the "@@" after its class, so the class of 118 is
    // still complete when it is judged too long.
    std::string text = "0000000000001000 T " + longFunc + "\n" +
                       "0000000000002000 T ?" + std::string(110, 'f') + "@" + cls + "@@QAEXXZ\n" +
                       "0000000000003000 T ?" + std::string(5, 'g') + "@" + longClass + "@@QAEXXZ\n" +
                       // a line far longer than the reader's buffer, then a normal one
                       "0000000000004000 T " + std::string(30000, 'h') + "\n" +
                       "0000000000005000 T tail\n";
    ASSERT_EQ(LoadMapFile(dir.Write("long.map", text).c_str()), nullptr);
    // The line of 30000 letters has to count as one record: its tail must not turn up as extra
    // records or make the load fail.
    EXPECT_EQ(MapSymbolCount(), 5);
    // Stored names hold 127 characters and a terminator.
    EXPECT_EQ(std::strlen(FindMapSymbol(0x1000)->name), 127u);
    EXPECT_EQ(std::strlen(FindMapSymbol(0x4000)->name), 127u);
    EXPECT_STREQ(FindMapSymbol(0x5000)->name, "tail");

    // The shortened name with its terminator fits 128 characters.
    EXPECT_EQ(Format(0x1001), "0000000000001001 " + std::string(127, 'f') + "+0x0001 (long)");
    // "?" and "@" give way to "::", so a name kept to 127 characters always fits.
    EXPECT_EQ(Format(0x2001), "0000000000002001 " + cls + "::" + std::string(110, 'f') + "+0x0001 (long)");
    // A class of 118 characters or more is left out.
    EXPECT_EQ(Format(0x3001), "0000000000003001 ggggg+0x0001 (long)");
}

TEST_F(MapSymbols, BadFilesLoadNothing) {
    CTempFolder dir;
    // A null err marks text that has to load. Empty text and blank lines load without error and
    // simply give no records.
    struct Case {
        const char* text;
        ErrName err;
    } cases[] = {
        {"0000000000001000 T\n", ERR_UNKNOWN},            // no name
        {"0000000000001000 T \n", ERR_UNKNOWN},           // empty name
        {"zzzz T name\n", ERR_UNKNOWN},                   // no address
        {"00000000000000001 T name\n", ERR_UNKNOWN},      // 17 digits
        {"0000000000001000  name\n", ERR_UNKNOWN},        // no type
        {"0000000000001000 T name\nnm: zr: no symbols\n", ERR_UNKNOWN},
        {"", nullptr},
        {"\n\r\n", nullptr},
        {"1000 T a\r2000 T b", nullptr},                  // CR alone, no final line end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same file is overwritten in each round. The order of the cases matters, since the
        // checks after the loop use what the last one loaded.
        std::string path = dir.Write("bad.map", c.text);
        EXPECT_EQ(LoadMapFile(path.c_str()), c.err);
        if (c.err) {
            // One bad line discards the whole map, even when a good line came before it, as in the
            // case with the "no symbols" message.
            EXPECT_EQ(MapSymbolCount(), 0);
            EXPECT_EQ(FindMapSymbol(0x1000), nullptr);
        }
    }
    // These are the two records of the last case, "a" and "b", split by a lone CR.
    EXPECT_EQ(MapSymbolCount(), 2);
    EXPECT_STREQ(FindMapSymbol(0x2000)->name, "b");
    EXPECT_EQ(LoadMapFile((dir.Path() + "/missing.map").c_str()), ERR_FILENOTFOUND);
    // The two records from before are gone: a load that cannot open its file also drops the
    // earlier map.
    EXPECT_EQ(MapSymbolCount(), 0);
}

TEST_F(MapSymbols, LocationRefusesPathsThatDoNotFit) {
    SetMapFileLocation("/games/zr.map");
    EXPECT_STREQ(g_pMapFileLocation, "/games/zr.map");
    // A path that is too long is neither cut nor ignored: the earlier path is replaced by the
    // empty one, which the report shows as not initialized.
    SetMapFileLocation(std::string(5000, 'a').c_str());
    EXPECT_STREQ(g_pMapFileLocation, "");
}

TEST(CrashFormat, AgreesWithSnprintfOnTheReportsConversions) {
    std::vector<std::pair<std::string, std::string>> results;
    char mine[256];
    char theirs[256];
// Runs the same format and arguments through CrashFormat and the C library's snprintf; on a
// mismatch the message quotes the arguments as written in the source.
#define ZR_CHECK_FORMAT(...)                                   \
    CrashFormat(mine, sizeof mine, __VA_ARGS__);               \
    std::snprintf(theirs, sizeof theirs, __VA_ARGS__);         \
    EXPECT_STREQ(mine, theirs) << "format " << #__VA_ARGS__;
    ZR_CHECK_FORMAT("%08x|%08X|%x", 0xbeefu, 0xBEEFu, 0u);
    ZR_CHECK_FORMAT("%-64s, loaded at 0x%016lx, size %8lu bytes", "/usr/lib/libc.so.6", 0x7f00deadb000ul, 2029592ul);
    // "%*s" with 9 and empty text gives nine spaces, the way the stack dump fills a short row.
    ZR_CHECK_FORMAT("%02x %02x %*s|", 7u, 255u, 9, "");
    // Under %05d the value -42 becomes "-0042", with the zeros after the sign.
    ZR_CHECK_FORMAT("%d %d %d %5d|%-5d|%05d", 0, -1, 2147483647, -42, 42, -42);
    // The smallest long long is written as a subtraction because its digits alone do not fit the
    // type. Its magnitude is the hard case for code that negates signed values.
    ZR_CHECK_FORMAT("%lld %llu %zu %ld", -9223372036854775807LL - 1, 18446744073709551615ULL, size_t{12}, -5L);
    // 70000 does not fit 16 bits; both sides have to print 70000 - 65536 = 4464.
    ZR_CHECK_FORMAT("%hd %hu", 70000, 70000);
    ZR_CHECK_FORMAT("%s|%.3s|%5s|%-5s|%.*s", "text", "abcdef", "ab", "ab", 2, "xyz");
    ZR_CHECK_FORMAT("%c%c %d %%", 'o', 'k', 100);
    ZR_CHECK_FORMAT("%04x:%016lx", 0x33u, 0x401136ul);
#undef ZR_CHECK_FORMAT

    // Cut at the buffer, always terminated.
    EXPECT_EQ(CrashFormat(mine, 5, "abcdefgh"), 4u);
    EXPECT_STREQ(mine, "abcd");
    // With size 0 not even a terminator may be written, and the answer is 0.
    EXPECT_EQ(CrashFormat(mine, 0, "abc"), 0u);
    // Unknown conversions stand as they are.
    const char* unknown = "a%qb%";
    // Passed through a variable, because a literal would be checked against the printf attribute
    // at compile time. "%q" is copied whole, and the lone "%" at the end must not carry the
    // formatter past the terminator.
    CrashFormat(mine, sizeof mine, unknown);
    EXPECT_STREQ(mine, "a%qb%");
}

TEST(CrashReport, BufferIsCutAtItsCapacity) {
    CrashReportReset();
    EXPECT_EQ(CrashReportLength(), 0u);
    std::string line(1000, 'x');
    // 262144 / 1000 + 10 makes 272 lines, or 272000 characters, enough to overflow. The 263rd line
    // is cut after 143 characters and the rest add nothing.
    for (size_t i = 0; i < kCrashReportCapacity / 1000 + 10; ++i) CrashReportPrintf("%s", line.c_str());
    // One byte of the capacity belongs to the terminator.
    EXPECT_EQ(CrashReportLength(), kCrashReportCapacity - 1);
    EXPECT_EQ(std::strlen(CrashReportText()), kCrashReportCapacity - 1);
    // After an overflow, a reset must make the buffer usable again from its start.
    CrashReportReset();
    CrashReportPrintf("a%d\r\n", 1);
    EXPECT_STREQ(CrashReportText(), "a1\r\n");

    CTempFolder dir;
    std::string path = dir.Path() + "/report.txt";
    CrashReportWriteFile(path.c_str());
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, "a1\r\n");
    // The folder does not exist, so the file cannot be created; the call just has to return.
    CrashReportWriteFile((dir.Path() + "/no/such/folder").c_str());  // ignored
    CrashReportReset();
}

TEST(CpuInfo, DescribesProcessorsBySignature) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        uint32_t features;
        const char* name;
        const char* description;
    } cases[] = {
        {"GenuineIntel", 0x612, 1u << 25, "Intel", "Pentium Pro"},
        {"GenuineIntel", 0x673, 1u << 25, "Intel", "Pentium III (Model 7)"},
        {"GenuineIntel", 0x543, 0, "Intel", "Pentium (Model 4)"},
        {"GenuineIntel", 0x653, 0, "Intel", "Pentium II (Model 5)"},
        {"GenuineIntel", 0xF29, 0, "Intel", "unknown family and model"},
        {"AuthenticAMD", 0x400, 0, "AMD", "486 or 5X86"},
        {"AuthenticAMD", 0x523, 0, "AMD", "K5 (Model 2)"},
        {"AuthenticAMD", 0x566, 0, "AMD", "K6 (Model 6)"},
        {"AuthenticAMD", 0x580, 0, "AMD", "K6-2 (Model 8)"},
        {"AuthenticAMD", 0x591, 0, "AMD", "K6-3 (Model 9)"},
        {"AuthenticAMD", 0x5A0, 0, "AMD", "unknown family and model"},
        {"AuthenticAMD", 0x600, 0, "AMD", "K7 (Model 0) Engineering sample"},
        {"AuthenticAMD", 0x612, 0, "AMD", "K7 (Model 1)"},
        {"CyrixInstead", 0x440, 0, "Cyrix", "MediaGX (Model 4)"},
        {"CyrixInstead", 0x520, 0, "Cyrix", "6x86 (L) (Model 5)"},
        {"CyrixInstead", 0x540, 0, "Cyrix", "MediaGX MMX Enhaced (Model 4)"},
        {"CyrixInstead", 0x600, 0, "Cyrix", "M II (Model 0)"},
        {"CyrixInstead", 0x610, 0, "Cyrix", "unknown family and model"},
        {"GenuineTMx86", 0x543, 0, "Unknown processor", ""},
    };
    // The records are filled by hand, so processors of many kinds are covered on one machine. The
    // first case sets bit 25 on signature 0x612 to show that the Pentium Pro test comes before the
    // Pentium III one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        TCpuInfo cpu = {};
        // The vendor texts have 12 letters, which with the terminator fill the 13 bytes exactly.
        std::strcpy(cpu.vendor, c.vendor);
        cpu.signature = c.signature;
        cpu.features = c.features;
        char out[64];
        EXPECT_STREQ(CpuVendorName(cpu), c.name);
        EXPECT_STREQ(CpuDescription(cpu, out, sizeof out), c.description);
    }
}

TEST(CpuInfo, IdentifiesThisProcessor) {
    TCpuInfo cpu;
    CpuIdentify(&cpu);
#if defined(__x86_64__)
    // Elsewhere the call just has to return, since a processor without CPUID gives an all-zero
    // record.
    EXPECT_EQ(std::strlen(cpu.vendor), 12u);
    EXPECT_GE(cpu.maxLeaf, 1u);
    EXPECT_NE(cpu.signature, 0u);
    EXPECT_TRUE(cpu.features & (1u << 23));  // every x86-64 processor has MMX
#endif
}

// The labels of a section must come in this order, each at the start of a line.
void ExpectLabelsInOrder(const std::string& text, const std::vector<std::string>& labels) {
    size_t at = 0;
    for (const std::string& label : labels) {
        size_t found = text.find("\n" + label, at);
        // The very first label has no line end before it, so the search with "\n" cannot find it
        // at the start of the text.
        if (at == 0 && text.compare(0, label.size(), label) == 0) found = 0;
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << label;
        // Points at the label's first character. The line end that closes this line is still
        // ahead, so the next label may follow directly.
        at = found + 1;
    }
}

const std::string kRule(62, '-');

TEST(CrashReport, SystemSectionKeepsItsLabelsAndOrder) {
    PlatformPrepareCrashQueries();
    CrashReportReset();
    // Takes over a second on a machine with a cycle counter, because the speed is measured for
    // real.
    CrashReportSystemInfo();
    std::string text = CrashReportText();
    ExpectLabelsInOrder(text, {kRule + "\r\n", "-- System Information\r\n", "--\r\n", "\r\n", "Date:        \t",
                               "EXE time stamp:\t", "\r\n", "Processor:   \t", "CPU Descr:   \t", "CPU Speed:   \t",
                               "CPU Info:    \tVendor: ", "MMX Present: \tYes\r\n", "\r\n", "Oper. system:\tLinux ",
                               "Version Info:\t", "\r\n", "Phys. Memory:  \t", "Memory In Use: \t", "Max Swap File: \t",
                               "Free Swap File:\t", "Disk Free:     \t", "\r\n"});
    // The fallback text must be absent, so the program's time stamp was really found.
    EXPECT_EQ(text.find("Couldn't find"), std::string::npos);
    EXPECT_NE(text.find(" MBytes\r\n"), std::string::npos);
    CrashReportReset();
}

// Gives the address of real, readable code in this program.
__attribute__((noinline)) uintptr_t SomeCode() { return reinterpret_cast<uintptr_t>(&SomeCode); }

TEST(CrashReport, ExceptionSectionWithoutMapOrReadableMemory) {
    PlatformPrepareCrashQueries();
    TPlatformCrashInfo info;
    info.signal = 11;
    info.kind = ECrashKind::AccessViolation;
    info.access = ECrashAccess::Read;
    info.faultAddress = 0x40;
    info.instruction = 0x40;  // unreadable: every code byte is "??"
    info.stackPointer = 0x40;
    info.regs.rip = 0x40;
    info.regs.cs = 0x33;

    // An empty path selects the first of the two reasons, the one for a map path that was not set.
    SetMapFileLocation("");
    CrashReportReset();
    CrashReportException(info, nullptr);
    std::string text = CrashReportText();
    ExpectLabelsInOrder(text, {kRule + "\r\n", "-- Exception Information\r\n", "--\r\n", "\r\n",
                               "Module:        \tUnknown\r\n", "Address:       \t0033:0000000000000040\r\n",
                               "Function:      \tMAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED\r\n",
                               "Error:         \tAccess violation\r\n",
                               "Remarks:       \tRead from location 0000000000000040\r\n",
                               "Context:       \tnone\r\n", "\r\n", "CS:EIP:\r\n", "Registers:\r\n",
                               "RAX=0000000000000000 CS=0033 RIP=0000000000000040 EFLAGS=00000000\r\n", "RBX=",
                               "RCX=", "RDX=", "R8=", "R12=", "\r\n", "Stack:\r\n", "Error dumping stack!!!\r\n",
                               "\r\n", "Modules:\r\n"});
    EXPECT_NE(text.find("CS:EIP:\r\n" + std::string(16 * 3, '?').replace(0, 48, "?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ") + "\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Calls:"), std::string::npos);  // an unreadable stack skips the calls

    // A map path that does not load gives the other reason, also under "Calls:".
    CTempFolder dir;
    SetMapFileLocation((dir.Path() + "/absent.map").c_str());
    // The stack pointer is aimed at this array, so the first 16 rows of the dump consist of the
    // letter A (0x41). The dump may go on beyond the array into the memory above it.
    unsigned char stack[256];
    std::memset(stack, 0x41, sizeof stack);
    info.instruction = info.regs.rip = SomeCode();
    info.stackPointer = info.regs.rsp = reinterpret_cast<uintptr_t>(stack);
    // An unknown kind makes the remarks name the signal instead; access is still Read from before
    // and has to be ignored.
    info.kind = ECrashKind::Unknown;
    info.signal = 6;
    CrashReportReset();
    CrashReportException(info, "JqbMain  :: Outer  :: Inner ");
    text = CrashReportText();
    ExpectLabelsInOrder(text, {"Module:        \t", "Function:      \tCOULDN'T FIND OR PARSE MAP FILE\r\n",
                               "Error:         \tUnknown exception\r\n", "Remarks:       \tSIGABRT (signal 6)\r\n",
                               "Context:       \tJqbMain  :: Outer  :: Inner \r\n", "CS:EIP:\r\n", "Registers:\r\n",
                               "Stack:\r\n", "\r\n", "Calls:\r\n", "COULDN'T FIND OR PARSE MAP FILE\r\n", "\r\n",
                               "Modules:\r\n"});
    // A full row: sixteen hex bytes, then their text with no filling between.
    EXPECT_NE(text.find("41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA\r\n"), std::string::npos);
    // Only the code dump prints this mark, so its absence shows that the 32 bytes from SomeCode on
    // were read.
    EXPECT_EQ(text.find("?? "), std::string::npos);
    SetMapFileLocation("");
    CrashReportReset();
}

TEST(CrashReport, ContextIsCutAt4096Characters) {
    PlatformPrepareCrashQueries();
    TPlatformCrashInfo info;
    // 8 + 5000 = 5008 characters, well over the limit of 4096.
    std::string context = "JqbMain " + std::string(5000, 'c');
    CrashReportReset();
    CrashReportException(info, context.c_str());
    std::string text = CrashReportText();
    // The CR LF right after the 4096th character proves that nothing more was taken.
    EXPECT_NE(text.find("Context:       \t" + context.substr(0, 4096) + "\r\n"), std::string::npos);
    CrashReportReset();
}

} // namespace crash_report_test
