// script_line_trace.h -- the script line trace that the crash report prints.
//
// Every source-line instruction the interpreter executes records {code block, line} in a ring of
// the last kScriptLineTraceSize records (oldest first). Recording is two stores and an index
// step: no lock, no allocation, so it costs nothing worth measuring in the interpreter loop.
//
// The crash report prints the last records with their source text from inside the crash signal
// handler, where neither the file layer nor the memory manager may be used. So the script library
// enters every block it stores in a fixed table (block -> name and source text, both kept by the
// library entry), and DumpLastScriptLines reads only that table, the ring and the texts, copying
// through PlatformSafeRead. A block outside the library (key-bound scripts, one-off compilations)
// has no name there and prints as "<ID is NULL>".
//
// FormatScriptLine is the same line lookup through the global file functions, for callers outside
// a crash.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kScriptLineTraceSize = 256;
// Blocks the crash-time name table can hold; a library beyond it leaves the rest unnamed.
constexpr uint32_t kScriptSourceSlots = 16384;

struct TScriptLineRecord {
    const uint8_t* block;  // a key only: never read through
    int32_t line;
};

namespace script_line_trace_detail {
extern TScriptLineRecord g_Ring[kScriptLineTraceSize];
extern std::atomic<uint64_t> g_RingNext;
}  // namespace script_line_trace_detail

// Called by the interpreter for every source-line instruction; inline, since a loop records a
// line every iteration (forced: the interpreter's loop has optimize options of its own).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void RecordScriptLineRecord(const TScriptLineRecord& record) {
    using namespace script_line_trace_detail;
    const uint64_t next = g_RingNext.load(std::memory_order_relaxed);
    g_Ring[next & (kScriptLineTraceSize - 1)] = record;
    g_RingNext.store(next + 1, std::memory_order_release);
}
inline void RecordScriptLine(const uint8_t* block, int32_t line) { RecordScriptLineRecord({block, line}); }
// Number of records held (at most kScriptLineTraceSize).
uint32_t ScriptLineTraceCount();
// Record i of the held ones, 0 the oldest.
TScriptLineRecord ScriptLineTraceRecord(uint32_t i);
// Empties the ring. For tests.
void ResetScriptLineTrace();

// The script library keeps these up to date: `name` and `text` must stay valid and unchanged
// until the block is forgotten. Registering a block again replaces its entry. Forgetting a block
// also unnames its records in the ring, since its address may be reused.
void RegisterScriptSource(const uint8_t* block, const char* name, size_t nameLength, const char* text,
                          size_t textLength);
void ForgetScriptSource(const uint8_t* block);
// Empties the table. For tests.
void ResetScriptSources();

// Writes the heading and the last n records, oldest first, into the crash report. Safe inside the
// crash signal handler.
void DumpLastScriptLines(uint32_t n);

// "%s(%3d): " and the line's text (tabs as two blanks), "<cannot open file>" when the file cannot
// be read, "<can't find line ?!?>" when the text ends before the line begins; "<ID is NULL>" for a
// null name.
std::string FormatScriptLine(const char* name, int32_t line);

// The script library's name of the block the running interpreter executes, or null (no running
// interpreter, no code, a block the library does not hold).
const char* FindRunningScriptName();
