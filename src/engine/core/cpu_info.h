// cpu_info.h -- the processor as the crash report's system section describes it.
//
// The descriptions come from a fixed table of the processors of the late 1990s; anything newer
// falls into its family's line (a current Intel processor with SSE reads as a Pentium III).
// The vendor text and the family and model numbers on the report's next line are exact.
#pragma once

#include <cstddef>
#include <cstdint>

struct TCpuInfo {
    uint32_t maxLeaf;      // highest standard leaf
    char vendor[13];       // the three vendor registers in the order b, d, c
    uint32_t signature;    // family, model and stepping (leaf 1, a)
    uint32_t features;     // leaf 1, d; bit 31 also set when extended leaf 0x80000001 sets it
    uint32_t leaf2[4];     // leaf 2 when available
};

// Fills the record; all zero when the processor cannot be identified.
void CpuIdentify(TCpuInfo* out);
// "AMD", "Cyrix", "Intel" or "Unknown processor".
const char* CpuVendorName(const TCpuInfo& cpu);
// The model text ("Pentium III (Model 8)", "K6-2 (Model 8)", ...) into `out`; the empty text for
// other vendors. Answers `out`.
const char* CpuDescription(const TCpuInfo& cpu, char* out, size_t outSize);
// Measures the cycle counter over a little more than one second; 0 without one.
int CpuSpeedMHz();
