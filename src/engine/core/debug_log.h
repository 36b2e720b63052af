// debug_log.h -- an indented debug log in a text file of its own, with nested sections.
//
// Each Printf opens the file for appending, writes the line (indented by two blanks per open
// section) and closes it again, so the file is complete whenever the program stops. Nothing is
// written unless the log is enabled. Closing a section after a nested one has closed writes
// "}"; closing more sections than were opened writes a mismatch line for each extra close.
#pragma once

#include "engine/core/errors.h"

#include <string>

class CDebugLog {
public:
    explicit CDebugLog(const char* fileName);
    virtual ~CDebugLog() = default;
    // Deletes the file.
    virtual ErrName Remove();
    // Appends the text unchanged; a file that cannot be opened gets nothing.
    virtual ErrName Write(const char* text);

    // Lines longer than 1023 characters with their indent are cut.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void OpenSection();
    void CloseSection();

    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }
    int GetDepth() const { return m_Depth; }
    const char* GetFileName() const { return m_FileName.c_str(); }

    static constexpr size_t kLineSize = 1024;

private:
    bool m_Enabled = false;
    int m_Depth = 0;
    bool m_ClosePending = false;
    std::string m_FileName;
};

// Opens a section of a debug log for one scope.
class CDebugLogSection {
public:
    explicit CDebugLogSection(CDebugLog& log) : m_Log(log) { m_Log.OpenSection(); }
    ~CDebugLogSection() { m_Log.CloseSection(); }
    CDebugLogSection(const CDebugLogSection&) = delete;
    CDebugLogSection& operator=(const CDebugLogSection&) = delete;

private:
    CDebugLog& m_Log;
};
