/*
 * Printf builds one indented line on the stack and passes it to Write, which opens the file afresh
 * for each call. The section calls only move m_Depth, which sets the indent, and m_ClosePending,
 * which decides whether a close prints a brace.
 */
#include "engine/core/debug_log.h"

#include "engine/files/mounts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CDebugLog::CDebugLog(const char* fileName) : m_FileName(fileName ? fileName : "") {}

ErrName CDebugLog::Remove() { return FileDelete(m_FileName.c_str()); }

ErrName CDebugLog::Write(const char* text) {
    if (!text) return ERR_BADPARAMS;
    ErrName err = nullptr;
    // Append: open the existing file, or create it when there is none yet.
    std::unique_ptr<CFile> file = FileOpen(m_FileName.c_str(), FILE_WRITE | FILE_SHARE_READ, &err);
    if (!file) file = FileOpen(m_FileName.c_str(), FILE_WRITE | FILE_CREATE | FILE_SHARE_READ, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    if ((err = file->Seek(0, FILE_SEEK_END)) != nullptr) return err;
    // Bytes go out as they stand: "\n" stays "\n" on this platform's text files.
    return file->Write(text, static_cast<uint32_t>(std::strlen(text)));
}

void CDebugLog::Printf(const char* format, ...) {
    if (!m_Enabled) return;
    char line[kLineSize];
    size_t indent = m_Depth > 0 ? 2 * static_cast<size_t>(m_Depth) : 0;
    // Leaves at least one byte for the terminating null, however deep the nesting.
    if (indent > kLineSize - 1) indent = kLineSize - 1;
    std::memset(line, ' ', indent);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + indent, kLineSize - indent, format, args);
    va_end(args);
    Write(line);
}

void CDebugLog::OpenSection() {
    ++m_Depth;
    m_ClosePending = false;
}

void CDebugLog::CloseSection() {
    // Printed before the depth drops, so the brace takes the closing section's indent. Open, open,
    // close, close: the first close prints nothing and sets the flag at depth 1, the second prints
    // the brace indented by two.
    if (m_ClosePending) Printf("}\n");
    --m_Depth;
    if (m_Depth < 0) Printf("** error-debug_log : section sequence mismatch! **\n");
    m_ClosePending = m_Depth > 0;
}
