// scope_trace.h -- the global scope trace: the chain of active scopes as one text.
//
// Functions that may fail append " :: <scope name> " on entry and cut the text back to its
// saved length on every exit, so at any moment the text names exactly the active scopes; the
// crash report prints it. The text starts with "JqbMain ". The buffer doubles when an entry does
// not fit; when it cannot grow, the entry is dropped and the trace stays consistent, because
// leaving a scope restores the saved length.
//
// The global trace may be absent (null): CScopeEntry and every other user test for it.
#pragma once

#include <cstddef>
#include <cstdint>

class CScopeTrace;

// What a scope saves on entry: the trace's length and innermost scope before the entry.
struct TScopeRecord {
    size_t length = 0;
    TScopeRecord* outer = nullptr;
};

class CScopeTrace {
public:
    explicit CScopeTrace(size_t capacity);
    ~CScopeTrace();
    CScopeTrace(const CScopeTrace&) = delete;
    CScopeTrace& operator=(const CScopeTrace&) = delete;

    // Appends an entry formatted with the compact formatter (entries are cut at 4095 characters).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Append(const char* text);

    // The scope protocol: save length and innermost scope in `record`, make it innermost and
    // append " :: name ". Leave restores both and terminates the text at the saved length.
    void Enter(TScopeRecord& record, const char* name);
    void Leave(const TScopeRecord& record);

    const char* GetText() const { return m_Text ? m_Text : ""; }
    size_t GetLength() const { return m_Length; }
    size_t GetCapacity() const { return m_Capacity; }
    TScopeRecord* GetInnermost() const { return m_Innermost; }

    static constexpr size_t kWorkSize = 4096;

private:
    void AppendEntry(const char* entry, size_t length);

    char* m_Text = nullptr;
    char* m_Work = nullptr;
    size_t m_Capacity = 0;
    size_t m_Length = 0;
    TScopeRecord* m_Innermost = nullptr;
};

// The global trace or null.
CScopeTrace* GetScopeTrace();
// Makes `trace` the global one (null: none); the caller keeps ownership and answers for
// deleting it after clearing it here.
void SetScopeTrace(CScopeTrace* trace);

// One scope on the global trace, entered at construction and left at destruction.
class CScopeEntry {
public:
    explicit CScopeEntry(const char* name) : m_Trace(GetScopeTrace()) {
        if (m_Trace) m_Trace->Enter(m_Record, name);
    }
    ~CScopeEntry() {
        // A trace replaced meanwhile holds none of our entry.
        if (m_Trace && m_Trace == GetScopeTrace()) m_Trace->Leave(m_Record);
    }
    CScopeEntry(const CScopeEntry&) = delete;
    CScopeEntry& operator=(const CScopeEntry&) = delete;

private:
    CScopeTrace* m_Trace;
    TScopeRecord m_Record;
};
