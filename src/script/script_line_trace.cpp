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

// Open addressing by block address. A forgotten block leaves a tombstone so that later entries of
// its probe run stay reachable.
constexpr uintptr_t kEmptyKey = 0;
constexpr uintptr_t kTombKey = 1;

struct TSourceSlot {
    std::atomic<uintptr_t> key{kEmptyKey};
    const char* name = nullptr;
    size_t nameLength = 0;
    const char* text = nullptr;
    size_t textLength = 0;
};

TSourceSlot g_Sources[kScriptSourceSlots];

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

// Signal-safe: copies the slot's fields and checks that they are readable.
bool LookUpSource(const uint8_t* block, TSourceSlot* out) {
    if (!block) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    uint32_t at = SlotOf(block);
    for (uint32_t i = 0; i < kScriptSourceSlots; ++i, at = (at + 1) & (kScriptSourceSlots - 1)) {
        TSourceSlot& s = g_Sources[at];
        const uintptr_t k = s.key.load(std::memory_order_acquire);
        if (k == kEmptyKey) return false;
        if (k != key) continue;
        out->name = s.name;
        out->nameLength = s.nameLength;
        out->text = s.text;
        out->textLength = s.textLength;
        return out->name != nullptr;
    }
    return false;
}

void DumpOneLine(const TScriptLineRecord& record) {
    TSourceSlot source;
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
    TSourceSlot* target = nullptr;
    for (uint32_t i = 0; i < kScriptSourceSlots; ++i, at = (at + 1) & (kScriptSourceSlots - 1)) {
        TSourceSlot& s = g_Sources[at];
        const uintptr_t k = s.key.load(std::memory_order_relaxed);
        if (k == key) {
            target = &s;
            break;
        }
        if (k == kTombKey && !target) target = &s;
        if (k == kEmptyKey) {
            if (!target) target = &s;
            break;
        }
    }
    if (!target) return;  // full: this block stays unnamed in a crash report
    // Hidden while its fields change, so a crash meanwhile never pairs a name with another text.
    target->key.store(kTombKey, std::memory_order_release);
    target->name = name;
    target->nameLength = nameLength;
    target->text = text;
    target->textLength = textLength;
    target->key.store(key, std::memory_order_release);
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
        TSourceSlot& s = g_Sources[at];
        const uintptr_t k = s.key.load(std::memory_order_relaxed);
        if (k == kEmptyKey) return;
        if (k == key) {
            s.key.store(kTombKey, std::memory_order_release);
            return;
        }
    }
}

void ResetScriptSources() {
    for (TSourceSlot& s : g_Sources) {
        s.key.store(kEmptyKey, std::memory_order_relaxed);
        s.name = s.text = nullptr;
        s.nameLength = s.textLength = 0;
    }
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
