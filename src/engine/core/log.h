// log.h -- the global log and the debugger output.
//
// Every internal error and notice goes to the one log, unchanged, without time stamp or level:
// to the debugger output and, once Open has named a file, to that file. By convention a message
// starts on a new line indented by one blank, and its continuation lines get the same indent
// (LogMessage does both steps). A failed write says "Cannot write to log file!" on the debugger
// output and drops the file; later messages reach the debugger output only. The file is flushed
// after every tenth write.
//
// The debugger output goes to stderr when the environment variable ZR_DEBUG_OUTPUT is set to
// anything but "" or "0"; otherwise nowhere. Tests install their own sink.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/random.h"

#include <cstdint>
#include <memory>

class CFile;

// Sends a text to the debugger output as it stands.
void DebugOutput(const char* text);
using DebugOutputSink = void (*)(const char* text);
// Installs a sink that replaces the debugger output (null: the default); answers the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
// Whether the environment asks for the debugger output on stderr (ZR_DEBUG_OUTPUT set, not "0").
bool DebugOutputWanted();

class CLog {
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Moves an existing file of that name aside to name_NNNN (1000 to 9999, a name not taken; a
    // synced move, FileMoveSynced), then creates the file empty. Answers "OPENFAIL" when either
    // step fails; the old file is then still whole under one of the two names.
    ErrName Open(const char* fileName);
    void Close();
    bool HasFile() const { return m_File != nullptr; }

    // Formats and writes the text as one piece. Messages longer than the line buffer are cut.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats, then writes line by line: continuation lines start with the prefix; a final line
    // feed is dropped, except on a one-line text, which is written unchanged.
    void PrintLines(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteRaw(const char* text);

    // Callers test this before formatting a message. Nothing clears it.
    bool IsEnabled() const { return m_Enabled; }

    static constexpr size_t kLineBufferSize = 16384;
    static constexpr int kFlushEvery = 10;

private:
    void WritePiece(const char* text, size_t length);

    std::unique_ptr<char[]> m_Line;
    const char* m_ContinuationPrefix = " ";
    CCrtRandom m_Random;  // for the rename suffix only; nothing synchronised draws from it
    std::unique_ptr<CFile> m_File;
    int m_FlushCountdown = kFlushEvery;
    bool m_Enabled = true;
};

// The global log, made on first use.
CLog* GetLog();
// Deletes the global log (at shut-down, and between tests); the next GetLog makes a new one.
void DeleteLog();

// The callers' convention in one call: when the log is enabled, a new line with one blank, then
// the message line by line.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
