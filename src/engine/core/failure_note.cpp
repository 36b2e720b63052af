/*
 * Keeps one failure note and a list of distinct data problems in function-local statics, built on
 * first use.
 */
#include "engine/core/failure_note.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>

namespace {

std::string& Note() {
    static std::string note;
    return note;
}

std::vector<std::string>& Problems() {
    static std::vector<std::string> problems;
    return problems;
}

}  // namespace

void NoteFailure(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Replaced only after formatting, so an argument may point into the old note; text beyond 511
    // characters is cut.
    Note() = buffer;
}

const std::string& FailureNote() { return Note(); }

void ClearFailureNote() { Note().clear(); }

void NoteDataProblem(const std::string& text) {
    std::vector<std::string>& all = Problems();
    if (std::find(all.begin(), all.end(), text) == all.end()) all.push_back(text);
}

const std::vector<std::string>& DataProblems() { return Problems(); }

void ClearDataProblems() { Problems().clear(); }
