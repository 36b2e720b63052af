/*
 * Reads the processor's identity from CPUID leaves into one record, turns that record into report
 * text, and times the cycle counter. CpuIdentify has to run first: the two text functions look at
 * nothing but the record's vendor, signature and feature bits, so a record filled by hand works as
 * well. The speed measurement does not use the record and keeps its caller spinning for over a
 * second.
 */
#include "engine/core/cpu_info.h"

#include "engine/core/crash_report.h"
#include "engine/core/text.h"
#include "platform/system_info.h"

namespace {

bool VendorIs(const TCpuInfo& cpu, const char* name) { return StrCompare(cpu.vendor, name) == 0; }

// Extended leaf 0x80000001 reports 3DNow! in bit 31 of d.
constexpr uint32_t kExtendedBit31 = 0x80000000u;

} // namespace

// Zeroing first means a failed query leaves zeros behind; an empty vendor then reads as "Unknown
// processor" with an empty description.
void CpuIdentify(TCpuInfo* out) {
    MemFill(out, 0, sizeof *out);
    uint32_t r[4];
    if (!PlatformCpuid(0, r)) return;
    out->maxLeaf = r[0];
    // The registers arrive in the order a, b, c, d, but the vendor letters run b, d, c: "Genu",
    // "ineI", "ntel".
    MemCopy(out->vendor, &r[1], 4);
    MemCopy(out->vendor + 4, &r[3], 4);
    MemCopy(out->vendor + 8, &r[2], 4);
    out->vendor[12] = 0;
    if (out->maxLeaf >= 1 && PlatformCpuid(1, r)) {
        out->signature = r[0];
        out->features = r[3];
    }
    if (out->maxLeaf > 1 && PlatformCpuid(2, r)) MemCopy(out->leaf2, r, sizeof r);
    if (PlatformCpuid(0x80000001u, r) && (r[3] & kExtendedBit31)) out->features |= kExtendedBit31;
}

const char* CpuVendorName(const TCpuInfo& cpu) {
    if (VendorIs(cpu, "AuthenticAMD")) return "AMD";
    if (VendorIs(cpu, "CyrixInstead")) return "Cyrix";
    if (VendorIs(cpu, "GenuineIntel")) return "Intel";
    return "Unknown processor";
}

const char* CpuDescription(const TCpuInfo& cpu, char* out, size_t outSize) {
    const uint32_t s = cpu.signature;
    const char* text = "unknown family and model";
    if (VendorIs(cpu, "GenuineIntel")) {
        uint32_t model = (s >> 4) & 0xF;
        uint32_t family = (s >> 8) & 0xF;
        // The mask drops the stepping, so 0x612 gives 0x610. This test must precede the one for
        // bit 25, or a Pentium Pro signature with that bit set would read as a Pentium III.
        if ((s & 0xFF0) == 0x610) text = "Pentium Pro";
        else if (cpu.features & (1u << 25)) return CrashFormat(out, outSize, "Pentium III (Model %u)", model), out;
        else if (family == 5) return CrashFormat(out, outSize, "Pentium (Model %u)", model), out;
        else if (family == 6) return CrashFormat(out, outSize, "Pentium II (Model %u)", model), out;
    } else if (VendorIs(cpu, "AuthenticAMD")) {
        // Family and model share one byte here: signature 0x580 gives 0x58, the K6-2.
        switch ((s >> 4) & 0xFF) {
        case 0x40: text = "486 or 5X86"; break;
        case 0x50: text = "K5 (Model 0)"; break;
        case 0x51: text = "K5 (Model 1)"; break;
        case 0x52: text = "K5 (Model 2)"; break;
        case 0x53: text = "K5 (Model 3)"; break;
        case 0x56: text = "K6 (Model 6)"; break;
        case 0x57: text = "K6 (Model 7)"; break;
        case 0x58: text = "K6-2 (Model 8)"; break;
        case 0x59: text = "K6-3 (Model 9)"; break;
        case 0x60: text = "K7 (Model 0) Engineering sample"; break;
        case 0x61: text = "K7 (Model 1)"; break;
        default: break;
        }
    } else if (VendorIs(cpu, "CyrixInstead")) {
        switch ((s >> 4) & 0xFF) {
        case 0x44: text = "MediaGX (Model 4)"; break;
        case 0x52: text = "6x86 (L) (Model 5)"; break;
        case 0x54: text = "MediaGX MMX Enhaced (Model 4)"; break;
        case 0x60: text = "M II (Model 0)"; break;
        default: break;
        }
    } else {
        text = "";
    }
    CrashFormat(out, outSize, "%s", text);
    return out;
}

int CpuSpeedMHz() {
    if (PlatformCycleCounter() == 0) return 0;
    // Start on a fresh millisecond so the measured stretch is not cut short at its start.
    uint64_t t0 = PlatformCrashTickMs();
    uint64_t start;
    while ((start = PlatformCrashTickMs()) == t0) {
    }
    uint64_t c0 = PlatformCycleCounter();
    while (PlatformCrashTickMs() - start <= 1000) {
    }
    uint64_t c1 = PlatformCycleCounter();
    // Cycles in about one second over a million are MHz; adding 500000 rounds to the nearest, so
    // 2999600000 gives 3000.
    return static_cast<int>((c1 - c0 + 500000) / 1000000);
}
