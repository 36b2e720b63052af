// map_symbols.h -- the program's symbol map, for naming code addresses in the crash report.
//
// The build writes the map next to the program ("zr.map" beside "zr"): the output of
// `nm -C --defined-only` on the program, one symbol a line:
//
//     <hex address> <type letter> <demangled name, blanks and all>
//
// Text symbols (types T, t, W, w, i) count as section 1, the code; every other type as section 2.
// Lines may end in LF or CR LF; empty lines are skipped; any other line that does not fit the
// pattern fails the load with the generic failure name. Lines longer than the reader's buffer
// are cut (the name is cut to 127 characters anyway).
//
// The addresses in the map are the file's own. The program may be loaded anywhere (a
// position-independent executable), so lookups take run-time addresses and subtract the load
// bias set with SetMapLoadBias.
//
// Loading and lookups may run inside the crash signal handler: the records live in pages taken
// straight from the system, the file is read with plain system calls, and nothing locks.
// Not thread-safe otherwise: one user at a time.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>

struct TMapSymbol {
    TMapSymbol* next;
    uint32_t section;  // 1 for code
    uint64_t offset;   // the address within the file (nm has no section offsets)
    uint64_t address;  // the map's address column
    char name[128];    // up to 127 characters
    char object[64];   // up to 63 characters: the map's program name (nm names no object files)
};

// The map file's path; empty until the application sets it. Paths longer than the buffer are
// refused (the location stays empty).
extern char g_pMapFileLocation[4096];
void SetMapFileLocation(const char* path);

// Frees any loaded map, then reads `path`. Answers null, "FILENOTFOUND" when the file cannot be
// opened, "READFAIL" for a read error, the generic failure name for a line that does not fit
// (nothing stays loaded after a failure).
ErrName LoadMapFile(const char* path);
// The record at the run-time `address` or the nearest one below it; null below the first
// record, beyond the last, or with no map loaded.
const TMapSymbol* FindMapSymbol(uintptr_t address);
// "%016lx %s+0x%04x (%s)": the address, the shortened name, the distance from the record's
// address, the object name. Fails (generic failure name, `out` empty) without a record, for a
// record outside section 1, or when the address is the record's own address.
ErrName FormatMapSymbol(uintptr_t address, const TMapSymbol* record, char* out, size_t outSize);
// The same, except that the record's own address is named too (offset 0). For the failing
// instruction, which may well be a function's first: a stack overflow faults on the entry's push.
ErrName FormatMapSymbolAtFault(uintptr_t address, const TMapSymbol* record, char* out, size_t outSize);
void FreeMapSymbols();
int MapSymbolCount();

// What the loader added to the program's file addresses (0 for a program loaded where it was
// linked). Survives FreeMapSymbols.
void SetMapLoadBias(uintptr_t bias);
uintptr_t GetMapLoadBias();
