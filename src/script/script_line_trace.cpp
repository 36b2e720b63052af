#include "script/script_line_trace.h"

#include "engine/core/crash_report.h"
#include "engine/files/file_utils.h"
#include "platform/crash_signals.h"
#include "script/interpreter.h"
#include "script/script_library.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace script_line_trace_detail {
TScriptLineRecord g_Ring[kScriptLineTraceSize];
std::atomic<uint64_t> g_RingNext{0};
}  // namespace script_line_trace_detail

namespace {

static_assert((kScriptLineTraceSize & (kScriptLineTraceSize - 1)) == 0, "the ring index is masked");
static_assert((kScriptSourceSlots & (kScriptSourceSlots - 1)) == 0, "the table index is masked");

// The entries sit in a dense array in the order they came (a forgotten one's place is taken
// again), found through an open-addressing index by block address that holds entry numbers: a
// start registers some dozens of blocks, which then touch a page or two of entries and of the
// small index, where whole entries scattered by address touched a page each. A forgotten block
// leaves a tombstone in the index so that later entries of its probe run stay reachable.
constexpr uintptr_t kEmptyKey = 0;
constexpr uintptr_t kTombKey = 1;
constexpr uint16_t kEmptySlot = 0;
constexpr uint16_t kTombSlot = 0xFFFF;
static_assert(kScriptSourceSlots < kTombSlot, "an entry number + 1 fits an index slot");

struct TSourceEntry {
    std::atomic<uintptr_t> key{kEmptyKey};
    const char* name = nullptr;
    size_t nameLength = 0;
    const char* text = nullptr;
    size_t textLength = 0;
};

// A copy of an entry's fields.
struct TSourceView {
    const char* name = nullptr;
    size_t nameLength = 0;
    const char* text = nullptr;
    size_t textLength = 0;
};

std::atomic<uint16_t> g_SourceIndex[kScriptSourceSlots];  // entry number + 1, or empty, or tomb
TSourceEntry g_Sources[kScriptSourceSlots];
uint32_t g_SourcesUsed = 0;                     // entries ever taken since the last reset
uint16_t g_FreeSources[kScriptSourceSlots];     // numbers of forgotten entries
uint32_t g_FreeSourceCount = 0;

uint32_t SlotOf(const uint8_t* block) {
    uint64_t x = reinterpret_cast<uintptr_t>(block);
    x ^= x >> 29;
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 40) & (kScriptSourceSlots - 1);
}

// Finds line `target` (counted from 1) in a text fed in pieces and hands its characters on, tabs
// as two blanks. A line ends at CR, LF, CR LF or LF CR; a line exists when its first character
// (its own break included) exists.
class CSourceLineFinder {
public:
    using Emit = void (*)(void* context, const char* text, size_t length);

    explicit CSourceLineFinder(int32_t target) : m_Target(target) {}

    // Answers false once nothing more is needed.
    bool Feed(const char* p, size_t n, Emit emit, void* context) {
        for (size_t i = 0; i < n && !m_Done; ++i) {
            const char c = p[i];
            const bool isBreak = c == '\r' || c == '\n';
            if (m_LastBreak) {
                const char last = m_LastBreak;
                m_LastBreak = 0;
                if (isBreak && c != last) continue;  // the second half of a pair
            }
            if (m_Current == m_Target) m_Began = true;
            if (isBreak) {
                if (m_Current == m_Target) {
                    m_Done = true;
                    break;
                }
                if (m_Current < m_Target) ++m_Current;
                m_LastBreak = c;
                continue;
            }
            if (m_Current != m_Target) continue;
            if (c == '\t') emit(context, "  ", 2);
            else emit(context, &c, 1);
        }
        return !m_Done;
    }
    bool Found() const { return m_Began; }

private:
    int32_t m_Target;
    int32_t m_Current = 1;
    char m_LastBreak = 0;
    bool m_Began = false;
    bool m_Done = false;
};

const char kNullName[] = "<ID is NULL>";
const char kCannotOpen[] = "<cannot open file>";
const char kNoLine[] = "<can't find line ?!?>";

void AppendToString(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
}

// Crash-time output: characters gathered in a small buffer and printed in runs.
struct TReportLine {
    char buffer[256];
    size_t length = 0;
    void Flush() {
        if (length) CrashReportPrintf("%.*s", static_cast<int>(length), buffer);
        length = 0;
    }
};

void AppendToReport(void* context, const char* text, size_t length) {
    auto* line = static_cast<TReportLine*>(context);
    for (size_t i = 0; i < length; ++i) {
        if (line->length == sizeof line->buffer) line->Flush();
        line->buffer[line->length++] = text[i];
    }
}

// Signal-safe: copies the entry's fields and checks that they are readable.
bool LookUpSource(const uint8_t* block, TSourceView* out) {
    if (!block) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    uint32_t at = SlotOf(block);
    for (uint32_t i = 0; i < kScriptSourceSlots; ++i, at = (at + 1) & (kScriptSourceSlots - 1)) {
        const uint16_t n = g_SourceIndex[at].load(std::memory_order_acquire);
        if (n == kEmptySlot) return false;
        if (n == kTombSlot) continue;
        const TSourceEntry& s = g_Sources[n - 1];
        if (s.key.load(std::memory_order_acquire) != key) continue;
        out->name = s.name;
        out->nameLength = s.nameLength;
        out->text = s.text;
        out->textLength = s.textLength;
        return out->name != nullptr;
    }
    return false;
}

void DumpOneLine(const TScriptLineRecord& record) {
    TSourceView source;
    char name[256];
    if (!LookUpSource(record.block, &source)) {
        CrashReportPrintf("%s\r\n", kNullName);
        return;
    }
    size_t nameLength = source.nameLength < sizeof name - 1 ? source.nameLength : sizeof name - 1;
    if (!PlatformSafeRead(name, source.name, nameLength)) {
        CrashReportPrintf("%s\r\n", kNullName);
        return;
    }
    name[nameLength] = 0;
    CrashReportPrintf("%s(%3d): ", name, record.line);
    if (!source.text) {
        CrashReportPrintf("%s\r\n", kCannotOpen);
        return;
    }
    CSourceLineFinder finder(record.line);
    TReportLine out;
    char chunk[512];
    size_t done = 0;
    bool readable = true;
    while (done < source.textLength) {
        size_t n = source.textLength - done < sizeof chunk ? source.textLength - done : sizeof chunk;
        if (!PlatformSafeRead(chunk, source.text + done, n)) {
            readable = false;
            break;
        }
        done += n;
        if (!finder.Feed(chunk, n, &AppendToReport, &out)) break;
    }
    out.Flush();
    if (!readable && done == 0) CrashReportPrintf("%s", kCannotOpen);
    else if (!finder.Found()) CrashReportPrintf("%s", kNoLine);
    CrashReportPrintf("\r\n");
}

}  // namespace

uint32_t ScriptLineTraceCount() {
    const uint64_t next = script_line_trace_detail::g_RingNext.load(std::memory_order_acquire);
    return next < kScriptLineTraceSize ? static_cast<uint32_t>(next) : kScriptLineTraceSize;
}

TScriptLineRecord ScriptLineTraceRecord(uint32_t i) {
    const uint64_t next = script_line_trace_detail::g_RingNext.load(std::memory_order_acquire);
    const uint32_t count = ScriptLineTraceCount();
    if (i >= count) return TScriptLineRecord{nullptr, 0};
    return script_line_trace_detail::g_Ring[(next - count + i) & (kScriptLineTraceSize - 1)];
}

void ResetScriptLineTrace() {
    script_line_trace_detail::g_RingNext.store(0, std::memory_order_release);
    for (TScriptLineRecord& r : script_line_trace_detail::g_Ring) r = TScriptLineRecord{nullptr, 0};
}

void RegisterScriptSource(const uint8_t* block, const char* name, size_t nameLength, const char* text,
                          size_t textLength) {
    if (!block || !name) return;
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    uint32_t at = SlotOf(block);
    std::atomic<uint16_t>* slot = nullptr;
    TSourceEntry* target = nullptr;
    for (uint32_t i = 0; i < kScriptSourceSlots; ++i, at = (at + 1) & (kScriptSourceSlots - 1)) {
        const uint16_t n = g_SourceIndex[at].load(std::memory_order_relaxed);
        if (n == kTombSlot) {
            if (!slot) slot = &g_SourceIndex[at];
            continue;
        }
        if (n == kEmptySlot) {
            if (!slot) slot = &g_SourceIndex[at];
            break;
        }
        if (g_Sources[n - 1].key.load(std::memory_order_relaxed) == key) {
            slot = nullptr;
            target = &g_Sources[n - 1];
            break;
        }
    }
    uint16_t number = 0;
    if (!target) {
        if (!slot) return;  // full: this block stays unnamed in a crash report
        if (g_FreeSourceCount > 0) number = g_FreeSources[--g_FreeSourceCount];
        else if (g_SourcesUsed < kScriptSourceSlots) number = static_cast<uint16_t>(g_SourcesUsed++);
        else return;
        target = &g_Sources[number];
    }
    // Hidden while its fields change, so a crash meanwhile never pairs a name with another text.
    target->key.store(kTombKey, std::memory_order_release);
    target->name = name;
    target->nameLength = nameLength;
    target->text = text;
    target->textLength = textLength;
    target->key.store(key, std::memory_order_release);
    if (slot) slot->store(static_cast<uint16_t>(number + 1), std::memory_order_release);
}

void ForgetScriptSource(const uint8_t* block) {
    if (!block) return;
    // The block is about to be freed, and a new one may come at its address: records of this one
    // must not borrow the newcomer's name and text.
    for (TScriptLineRecord& r : script_line_trace_detail::g_Ring)
        if (r.block == block) r.block = nullptr;
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    uint32_t at = SlotOf(block);
    for (uint32_t i = 0; i < kScriptSourceSlots; ++i, at = (at + 1) & (kScriptSourceSlots - 1)) {
        const uint16_t n = g_SourceIndex[at].load(std::memory_order_relaxed);
        if (n == kEmptySlot) return;
        if (n == kTombSlot) continue;
        TSourceEntry& s = g_Sources[n - 1];
        if (s.key.load(std::memory_order_relaxed) != key) continue;
        g_SourceIndex[at].store(kTombSlot, std::memory_order_release);
        s.key.store(kEmptyKey, std::memory_order_release);
        g_FreeSources[g_FreeSourceCount++] = static_cast<uint16_t>(n - 1);
        return;
    }
}

void ResetScriptSources() {
    for (std::atomic<uint16_t>& n : g_SourceIndex) n.store(kEmptySlot, std::memory_order_relaxed);
    for (uint32_t i = 0; i < g_SourcesUsed; ++i) {
        TSourceEntry& s = g_Sources[i];
        s.key.store(kEmptyKey, std::memory_order_relaxed);
        s.name = s.text = nullptr;
        s.nameLength = s.textLength = 0;
    }
    g_SourcesUsed = g_FreeSourceCount = 0;
}

void DumpLastScriptLines(uint32_t n) {
    const uint32_t count = ScriptLineTraceCount();
    if (n > count) n = count;
    CrashReportPrintf("\r\n--- [ Last %d script lines executed] ---\r\n", static_cast<int>(n));
    for (uint32_t i = count - n; i < count; ++i) DumpOneLine(ScriptLineTraceRecord(i));
}

std::string FormatScriptLine(const char* name, int32_t line) {
    if (!name) return kNullName;
    char prefix[64];
    std::string out = name;
    std::snprintf(prefix, sizeof prefix, "(%3d): ", line);
    out += prefix;
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = ReadWholeFile(name, &err, &size);
    if (!text) return out + kCannotOpen;
    CSourceLineFinder finder(line);
    finder.Feed(text.get(), size, &AppendToString, &out);
    if (!finder.Found()) out += kNoLine;
    return out;
}

const char* FindRunningScriptName() {
    CInterpreter* interp = GetCurrentInterpreter();
    if (!interp || !interp->GetCodeBlock()) return nullptr;
    return GetScriptLibrary().FindNameByCode(interp->GetCodeBlock());
}
