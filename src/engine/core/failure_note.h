// failure_note.h -- what an error name alone does not say. A reader that fails on outside data
// notes where and on what it failed (a byte offset, a line, a class id, a folder name); the code
// that reports the failure to the user shows the note beside the file name and the error name.
// The note of the last failure stays until the next note or a clear; a reader clears it when it
// starts on a new input, so an old note is never shown for a new failure.
#pragma once

#include <string>
#include <vector>

// Replaces the note (printf-style).
void NoteFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last note; empty when there is none.
const std::string& FailureNote();
void ClearFailureNote();

// Problems of the game's data that the game reads past as a player's game must (a behaviour
// script that does not compile is dropped from its class and the game goes on), each kept once
// until cleared, so that the program and the tool can name them and end with a failure.
void NoteDataProblem(const std::string& text);
const std::vector<std::string>& DataProblems();
void ClearDataProblems();
