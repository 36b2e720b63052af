#include "engine/core/log.h"

#include "engine/files/mounts.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

DebugOutputSink g_Sink = nullptr;
std::unique_ptr<CLog> g_Log;

// Rename suffixes run from 1000 to 9999.
constexpr int32_t kSuffixLow = 1000;
constexpr int32_t kSuffixCount = 9000;

} // namespace

bool DebugOutputWanted() {
    static const bool wanted = [] {
        const char* v = std::getenv("ZR_DEBUG_OUTPUT");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return wanted;
}

void DebugOutput(const char* text) {
    if (!text) return;
    if (g_Sink) {
        g_Sink(text);
        return;
    }
    if (DebugOutputWanted()) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    DebugOutputSink old = g_Sink;
    g_Sink = sink;
    return old;
}

CLog::CLog() : m_Line(new char[kLineBufferSize]) { m_Line[0] = 0; }

CLog::~CLog() { Close(); }

void CLog::Close() { m_File.reset(); }

ErrName CLog::Open(const char* fileName) {
    Close();
    if (!fileName || !*fileName) {
        DebugOutput("Cannot open log file");
        return ERR_OPENFAIL;
    }
    if (FileExists(fileName)) {
        std::string base = fileName;
        std::string aside;
        bool found = false;
        m_Random.SeedFromTime();
        // Random picks first, as many as there are names; then every name in turn, so the search
        // ends even when all of them are taken.
        for (int32_t i = 0; i < kSuffixCount && !found; ++i) {
            aside = base + "_" + std::to_string(m_Random.Random(kSuffixLow, kSuffixLow + kSuffixCount - 1));
            found = !FileExists(aside.c_str());
        }
        for (int32_t n = 0; n < kSuffixCount && !found; ++n) {
            aside = base + "_" + std::to_string(kSuffixLow + n);
            found = !FileExists(aside.c_str());
        }
        // The old log is whole under its name or the new one at every moment, and the move is on
        // the disk before the new log takes the name.
        if (!found || FileMoveSynced(fileName, aside.c_str()) != nullptr) {
            DebugOutput("Problem with FileRename");
            return ERR_OPENFAIL;
        }
    }
    m_File = FileOpen(fileName, FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    if (!m_File) {
        DebugOutput("Cannot open log file");
        return ERR_OPENFAIL;
    }
    m_FlushCountdown = kFlushEvery;
    return nullptr;
}

void CLog::WritePiece(const char* text, size_t length) {
    // The debugger output takes a terminated text; pieces are always cut from the line buffer or
    // are literals, both terminated at `length` by the callers.
    DebugOutput(text);
    if (m_File) {
        if (m_File->Write(text, static_cast<uint32_t>(length)) != nullptr) {
            DebugOutput("Cannot write to log file!");
            m_File.reset();
        }
    }
    if (--m_FlushCountdown <= 0) {
        m_FlushCountdown = kFlushEvery;
        if (m_File) m_File->Flush();
    }
}

void CLog::WriteRaw(const char* text) {
    if (text) WritePiece(text, std::strlen(text));
}

void CLog::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_Line.get(), kLineBufferSize, format, args);
    va_end(args);
    WritePiece(m_Line.get(), std::strlen(m_Line.get()));
}

void CLog::PrintLines(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_Line.get(), kLineBufferSize, format, args);
    va_end(args);
    char* text = m_Line.get();
    size_t length = std::strlen(text);
    char* lf = std::strchr(text, '\n');
    if (!lf || lf == text + length - 1) {
        WritePiece(text, length);
        return;
    }
    *lf = 0;
    WritePiece(text, static_cast<size_t>(lf - text));
    WritePiece("\r\n", 2);
    char* line = lf + 1;
    for (;;) {
        char* next = std::strchr(line, '\n');
        if (next) *next = 0;
        WritePiece(m_ContinuationPrefix, std::strlen(m_ContinuationPrefix));
        WritePiece(line, std::strlen(line));
        if (!next || !next[1]) break;
        WritePiece("\r\n", 2);
        line = next + 1;
    }
}

CLog* GetLog() {
    if (!g_Log) g_Log = std::make_unique<CLog>();
    return g_Log.get();
}

void DeleteLog() { g_Log.reset(); }

void LogMessage(const char* format, ...) {
    CLog* log = GetLog();
    if (!log->IsEnabled()) return;
    char message[CLog::kLineBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    log->Print("\r\n ");
    log->PrintLines("%s", message);
}
