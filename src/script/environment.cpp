/*
 * Keeps a table of text values that scripts read and write by key, and saves, loads and lists it.
 * The read and write methods pass the caller's key through MakeEnvironmentKey, so what a relative
 * key refers to depends on the interpreter running at that moment. Integers take the same path as
 * strings and are parsed again on each read. One global slot owns the current table, and the
 * functions at the end replace, hand over or delete it. The file functions wrap Persist and return
 * stream failures as error values.
 */
#include "script/environment.h"

#include "engine/core/crash_report.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "script/interpreter.h"
#include "script/script_string.h"

#include <cstdio>
#include <cstring>
#include <memory>

ZR_IMPLEMENT_CLASS(CZREnvironment, CZRPersistent, "CZREnvironment")

const char kMapEnvironmentFile[] = "CurrentGame/env.42";

namespace {

// At namespace scope, not a function's static: the crash handler asks for the store, and the
// first pass over a function's static would take the initialisation guard's lock.
std::unique_ptr<CZREnvironment> g_Environment;

std::unique_ptr<CZREnvironment>& EnvironmentSlot() { return g_Environment; }

const char* KeyText(const ScriptStringBlock* key) { return ScriptStringText(key); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// With the script name "/inn/", "door" becomes "/inn/door" while "/door" stays as it is. Apply it
// once per key: under the name "3", "x" becomes "3x", and a second pass would give "33x".
std::string MakeEnvironmentKey(const char* key) {
    if (!key) key = "";
    CInterpreter* interp = GetCurrentInterpreter();
    const char* name = interp ? interp->GetName() : nullptr;
    if (name && key[0] != '/') return std::string(name) + key;
    return key;
}

// Formats twice: the first pass measures the text, the second writes it. An empty result or a
// formatting error leaves the key empty, which then resolves to the script's name alone, or to ""
// without one.
std::string MakeEnvironmentKeyV(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string key;
    if (n > 0) {
        // One extra byte makes room for the terminator vsnprintf writes; the resize below removes
        // it from the key.
        key.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(key.data(), key.size(), format, args);
        key.resize(static_cast<size_t>(n));
    }
    return MakeEnvironmentKey(key.c_str());
}

std::string MakeEnvironmentKeyF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string key = MakeEnvironmentKeyV(format, args);
    va_end(args);
    return key;
}

int32_t ParseEnvironmentInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    // Steps over a single sign, so "-12" gives -12 but "--12" stops at the second sign and gives
    // 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Unsigned arithmetic keeps overflow well defined: "4294967297" wraps to 1.
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

void CZREnvironment::WriteString(const char* key, const char* value) {
    // A null value is stored as an empty text; it does not remove the entry.
    m_Entries[MakeEnvironmentKey(key)] = value ? value : "";
}

void CZREnvironment::WriteInt(const char* key, int32_t value) {
    // The longest value, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    // Passes the key as given, because WriteString adds the script's name.
    WriteString(key, text);
}

std::string CZREnvironment::ReadString(const char* key) const {
    auto it = m_Entries.find(MakeEnvironmentKey(key));
    return it == m_Entries.end() ? std::string() : it->second;
}

int32_t CZREnvironment::ReadInt(const char* key) const {
    auto it = m_Entries.find(MakeEnvironmentKey(key));
    return it == m_Entries.end() ? 0 : ParseEnvironmentInt(it->second.c_str());
}

void CZREnvironment::WriteStringKey(const ScriptStringBlock* key, const char* value) { WriteString(KeyText(key), value); }
void CZREnvironment::WriteIntKey(const ScriptStringBlock* key, int32_t value) { WriteInt(KeyText(key), value); }
std::string CZREnvironment::ReadStringKey(const ScriptStringBlock* key) const { return ReadString(KeyText(key)); }
int32_t CZREnvironment::ReadIntKey(const ScriptStringBlock* key) const { return ReadInt(KeyText(key)); }

void CZREnvironment::Persist(CZRPersistStream& stream) {
    const bool loading = stream.IsLoading;
    // Entries are added with emplace below, which would let old values survive if the table were
    // not emptied first.
    if (loading) m_Entries.clear();
    CZRPersistSection section(stream, "environment");
    CZRPersistXMLSection properties(stream, "properties");
    uint32_t count = static_cast<uint32_t>(m_Entries.size());
    stream.PersistDword(count, "count");
    if (!loading) {
        for (const auto& kv : m_Entries) {
            // Map keys are const and PersistString is also the call that fills strings on load, so
            // it is handed copies.
            std::string key = kv.first, value = kv.second;
            {
                // The inner braces close the key's section before the value's section opens.
                CZRPersistXMLSection s(stream, "key");
                stream.PersistString(key, "env-item");
            }
            CZRPersistXMLSection s(stream, "value");
            stream.PersistString(value, "env-item");
        }
        return;
    }
    // The count is not trusted: every entry reads at least eight bytes, so a count beyond the
    // stream ends in the stream's read error.
    for (uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        {
            CZRPersistXMLSection s(stream, "key");
            stream.PersistString(key, "env-item");
        }
        {
            CZRPersistXMLSection s(stream, "value");
            stream.PersistString(value, "env-item");
        }
        // emplace leaves an existing entry alone, so for a repeated key the first value read
        // stays.
        m_Entries.emplace(std::move(key), std::move(value));
    }
}

void CZREnvironment::Dump() const {
    CrashReportPrintf("\r\n--------[ Script environment ]--------\r\n");
    for (const auto& kv : m_Entries) CrashReportPrintf("%s = \"%s\"\r\n", kv.first.c_str(), kv.second.c_str());
}

std::string MakeEnvironmentListing(const CZREnvironment& env, const char* text, int mode) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    std::string out;
    for (const auto& kv : env.Entries()) {
        // compare clamps to the key's length, so a key shorter than the prefix simply does not
        // match. Any mode other than 0 searches keys and values.
        bool take = mode == 0 ? kv.first.compare(0, n, text) == 0
                              : kv.first.find(text) != std::string::npos || kv.second.find(text) != std::string::npos;
        if (!take) continue;
        out += kv.first;
        out += " = \"";
        out += kv.second;
        out += "\"\r\n";
    }
    return out;
}

// For "a, b,,c" from position 0 the answers are "a", "b" and "c", with positions 2, 5 and -1. Runs
// of commas are skipped, but an item made of blanks comes back empty with a position that is not
// -1, so test the position for the end, not the text.
std::string GetNextListItem(const char* text, int32_t* position) {
    if (!text || *position < 0) {
        *position = -1;
        return std::string();
    }
    const size_t length = std::strlen(text);
    size_t start = static_cast<size_t>(*position);
    while (start < length && text[start] == ',') ++start;
    if (start >= length) {
        *position = -1;
        return std::string();
    }
    const char* comma = static_cast<const char*>(std::memchr(text + start, ',', length - start));
    const size_t end = comma ? static_cast<size_t>(comma - text) : length;
    size_t a = start, b = end;
    while (a < b && IsBlank(text[a])) ++a;
    while (b > a && IsBlank(text[b - 1])) --b;
    *position = comma && end + 1 <= 0x7FFFFFFF ? static_cast<int32_t>(end + 1) : -1;
    return std::string(text + a, b - a);
}

CZREnvironment* GetEnvironment() { return EnvironmentSlot().get(); }

// Replacing the slot deletes the previous store, so pointers from earlier GetEnvironment calls
// become invalid.
CZREnvironment* CreateEnvironment() {
    EnvironmentSlot() = std::make_unique<CZREnvironment>();
    return EnvironmentSlot().get();
}

void DeleteEnvironment() { EnvironmentSlot().reset(); }

// Moving from a unique_ptr leaves it null, so GetEnvironment answers null until a store is put
// back or created.
std::unique_ptr<CZREnvironment> TakeEnvironment() { return std::move(EnvironmentSlot()); }
void PutEnvironment(std::unique_ptr<CZREnvironment> env) { EnvironmentSlot() = std::move(env); }

ErrName SaveEnvironmentFile(const CZREnvironment& env, const char* path) {
    CZRPersistStreamSave stream;
    // Persist does not change the store when saving.
    CZREnvironment& store = const_cast<CZREnvironment&>(env);
    // Close runs inside the wrapper too, so an error raised while finishing the file is also
    // returned.
    return PersistCatch([&] {
        stream.Open(path);
        store.Persist(stream);
        stream.Close();
    });
}

ErrName LoadEnvironmentFile(CZREnvironment& env, const char* path) {
    env.Clear();
    CZRPersistStreamLoad stream;
    ErrName err = PersistCatch([&] {
        stream.Open(path);
        env.Persist(stream);
        stream.Close();
    });
    // Persist adds entries one at a time, so a failure midway would otherwise leave a partly
    // filled store.
    if (err) env.Clear();
    return err;
}
