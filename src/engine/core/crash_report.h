// crash_report.h -- the crash report's text buffer and its system and exception sections.
//
// The application's crash handler resets the buffer, prints its own lines, appends the system
// section and the exception section, and writes the whole text as one file. All of it runs
// inside the crash signal handler on the thread that failed, so nothing here allocates, locks
// or touches stdio: the buffer is static, the formatter is our own, files are written with
// plain system calls, and memory of the failed program is only read through PlatformSafeRead.
//
// Lines end with CR LF. The section layouts keep the labels and order of the Windows report
// this one replaces; where a value has no Linux meaning the nearest Linux value stands under
// the same label (x86-64 register names and widths, the program file's modification time for
// the link time stamp, the kernel's name and release for the Windows version).
#pragma once

#include "platform/crash_signals.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The report buffer's capacity; text beyond it is cut.
constexpr size_t kCrashReportCapacity = 256 * 1024;

void CrashReportReset();
// Formats with CrashFormat at the write position and advances it.
void CrashReportPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* CrashReportText();
size_t CrashReportLength();
// Creates or truncates the file and writes the buffer's text; failures are ignored.
void CrashReportWriteFile(const char* path);

// The saved game loaded last, which the report's game lines name: the session sets it after a
// load (name null or empty: none) and clears it when the game object goes. The name is cut to
// 1023 characters. Answers null when none was loaded, else the name and *version.
void CrashReportSetLastSavedGame(const char* name, int32_t version);
const char* CrashReportLastSavedGame(int32_t* version);

// Appends the "-- System Information" section.
void CrashReportSystemInfo();
// Appends the "-- Exception Information" section for the failure; `contextText` (the scope
// trace, up to 4096 characters taken) or null. Loads the map of g_pMapFileLocation first and
// frees it at the end.
void CrashReportException(const TPlatformCrashInfo& info, const char* contextText);

// The report's name of an exception kind ("Access violation", ...).
const char* CrashExceptionName(ECrashKind kind);

// A printf for signal handlers: flags '-' and '0', a width (digits or '*'), a precision for
// strings ('.' digits or '*'), the length modifiers h, l, ll, z, and the conversions d i u x X
// c s p %. Anything else is copied as it stands. Writes at most size - 1 characters and a
// terminator (when size > 0); answers the number written.
size_t CrashFormat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t CrashFormatV(char* out, size_t size, const char* format, va_list args);
