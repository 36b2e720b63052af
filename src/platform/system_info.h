// system_info.h -- what the crash report asks of the system, safe inside a signal handler.
//
// Some answers cannot be had in a signal handler (the calendar's time zone, the processor
// count, the program's path, the list of loaded modules, which needs the loader's lock), so
// PlatformPrepareCrashQueries gathers them ahead of time into static storage; the crash signal
// install calls it. Everything else here is a single system call or plain computation: no
// allocation, no stdio, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

// Gathers the values below that need it. Call again after loading shared objects to refresh
// the module list.
void PlatformPrepareCrashQueries();

struct TPlatformOsInfo {
    char system[65];   // "Linux"
    char release[65];  // "6.1.0-18-amd64"
    char version[65];  // the kernel's build text
    char machine[65];  // "x86_64"
    int major, minor, patch;  // the leading numbers of the release
};
bool PlatformOsInfo(TPlatformOsInfo* out);

// Processors online (gathered at preparation; 0 before).
int PlatformProcessorCount();

struct TPlatformMemoryInfo {
    uint64_t physTotal, physFree, swapTotal, swapFree;  // bytes
};
bool PlatformMemoryInfo(TPlatformMemoryInfo* out);

// Bytes available to the user on the file system of the game folder (the current folder at
// preparation).
bool PlatformDiskFree(uint64_t* outBytes);
const char* PlatformGameFolder();

struct TPlatformDateTime {
    int year, month, day, hour, minute, second;
};
// The local date and time now, with the time zone offset of the preparation.
bool PlatformLocalDateTime(TPlatformDateTime* out);

// The program file's modification time (seconds since 1970) and its calendar text
// ("Mon Dec 14 05:24:59 2026\n"); false when the file could not be read at preparation.
bool PlatformProgramTime(uint32_t* outSeconds, const char** outText);
// The program file's absolute path ("" before preparation or when unknown).
const char* PlatformProgramPath();

// One loaded module: the program itself first, then the shared objects in load order.
struct TPlatformModule {
    char path[256];
    uintptr_t start;     // lowest mapped address
    uintptr_t end;       // one past the highest
    uintptr_t loadBias;  // what the loader added to the file's addresses
    uint64_t fileSize;   // 0 when the file could not be read
};
int PlatformModuleCount();
const TPlatformModule* PlatformModuleAt(int index);
// The module whose mapped range holds `address`, or null.
const TPlatformModule* PlatformModuleOf(uintptr_t address);

// Raw files for the crash path: plain system calls, no buffering.
int PlatformRawOpenRead(const char* path);  // -1 on failure
// Reads up to n bytes at `offset`: the count read, 0 at the end, -1 on failure.
int64_t PlatformRawReadAt(int fd, void* buffer, size_t n, uint64_t offset);
void PlatformRawClose(int fd);
// Creates or truncates the file and writes the bytes; false on any failure.
bool PlatformRawWriteFile(const char* path, const void* data, size_t n);

// Makes one folder (its parent must exist); true when it exists afterwards.
bool PlatformRawMakeFolder(const char* path);
// Copies a file through a buffer of 0x100000 bytes taken from the system, creating or emptying
// the target; false on any failure.
bool PlatformRawCopyFile(const char* from, const char* to);

// Whole pages straight from the system (mmap), for memory that a signal handler may take.
void* PlatformPageAlloc(size_t bytes);
void PlatformPageFree(void* block, size_t bytes);

// Milliseconds of the monotonic clock.
uint64_t PlatformCrashTickMs();
// The processor's cycle counter (x86 time-stamp counter); 0 where there is none.
uint64_t PlatformCycleCounter();
// Executes the processor identification instruction for `leaf` (sub-leaf 0) into
// regs = {a, b, c, d}; false where the instruction or the leaf is unavailable.
bool PlatformCpuid(uint32_t leaf, uint32_t regs[4]);
