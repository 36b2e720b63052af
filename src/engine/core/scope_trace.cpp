/*
 * Keeps the names of the active scopes in one growing text and a linked list of caller-owned
 * records. Enter saves the current length before appending, and Leave cuts back to it, so scopes
 * must be left in reverse order. If the buffers cannot be allocated, appending does nothing.
 */
#include "engine/core/scope_trace.h"

#include "engine/core/text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
CScopeTrace* g_Trace = nullptr;
const char kPrefix[] = "JqbMain ";
} // namespace

CScopeTrace* GetScopeTrace() { return g_Trace; }
void SetScopeTrace(CScopeTrace* trace) { g_Trace = trace; }

CScopeTrace::CScopeTrace(size_t capacity) {
    // Counts the terminator, so the minimum is 9; being above zero, it also lets the doubling in
    // AppendEntry make progress.
    size_t need = sizeof kPrefix;
    m_Capacity = capacity < need ? need : capacity;
    m_Text = static_cast<char*>(std::malloc(m_Capacity));
    m_Work = static_cast<char*>(std::malloc(kWorkSize));
    if (!m_Text || !m_Work) {
        std::free(m_Text);
        std::free(m_Work);
        m_Text = m_Work = nullptr;
        m_Capacity = 0;
        return;
    }
    std::memcpy(m_Text, kPrefix, sizeof kPrefix);
    m_Length = sizeof kPrefix - 1;
}

CScopeTrace::~CScopeTrace() {
    std::free(m_Text);
    std::free(m_Work);
    if (g_Trace == this) g_Trace = nullptr;
}

void CScopeTrace::AppendEntry(const char* entry, size_t length) {
    if (!m_Text) return;
    // With capacity 9 and length 8, the 9 characters of " :: Load " need 18 bytes, so one doubling
    // is enough.
    if (m_Capacity < m_Length + length + 1) {
        size_t cap = m_Capacity;
        while (cap < m_Length + length + 1) cap *= 2;
        char* grown = static_cast<char*>(std::realloc(m_Text, cap));
        // A failed realloc leaves the old block valid, so text and capacity stay as they were.
        if (!grown) return;  // the entry is dropped
        m_Text = grown;
        m_Capacity = cap;
    }
    std::memcpy(m_Text + m_Length, entry, length);
    m_Length += length;
    m_Text[m_Length] = 0;
}

void CScopeTrace::Printf(const char* format, ...) {
    if (!m_Work) return;
    va_list args;
    va_start(args, format);
    size_t n = FormatCompactV(m_Work, kWorkSize, format, args);
    va_end(args);
    AppendEntry(m_Work, n);
}

void CScopeTrace::Append(const char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    AppendEntry(text, n < kWorkSize ? n : kWorkSize - 1);
}

void CScopeTrace::Enter(TScopeRecord& record, const char* name) {
    record.length = m_Length;
    record.outer = m_Innermost;
    m_Innermost = &record;
    // The name is passed as an argument, so a "%" in it is not taken as a format.
    Printf(" :: %s ", name ? name : "");
}

void CScopeTrace::Leave(const TScopeRecord& record) {
    m_Innermost = record.outer;
    // Only ever shortens: a saved length beyond the current one would expose bytes behind the
    // terminator.
    if (record.length <= m_Length) m_Length = record.length;
    if (m_Text) m_Text[m_Length] = 0;
}
