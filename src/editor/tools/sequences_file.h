// sequences_file.h -- the editor's sequence lists and their file "sequences.xml".
//
// The edited adventure has two lists: the adventure's (scope 1, "CurrentGame/sequences/") and the
// current map's (scope 0, "CurrentMap/sequences/"). The writer produces one exact byte form (tab
// indents, CR LF line ends, attribute values through the engine's backslash escapes, UTF-8 text);
// the reader takes any XML that holds `sequence` elements, so a file edited by hand still loads.
// The game's sequence manager reads the same files at run time.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <deque>
#include <string>

extern const char ERR_MISPLACED_SEQUENCE[];      // "MISPLACED_SEQUENCE"
extern const char ERR_MISPLACED_PREREQUISITE[];  // "MISPLACED_PREREQUISITE"

struct TZRSequenceRecord {
    std::string name;
    std::string wizard;          // the wizard's text, kept and written back unchanged
    std::string script;          // path of the file that holds the sequence's script
    std::string prerequisites;   // names of sequences that must finish first, joined by ";"
    int32_t autorunAllowed = 1;  // the sequence manager may start it by itself
};
using TZRSequenceList = std::deque<TZRSequenceRecord>;

enum : int32_t { kSequencesOfMap = 0, kSequencesOfGame = 1 };

// The file of a scope: "CurrentMap/sequences/sequences.xml" or "CurrentGame/sequences/sequences.xml".
const char* SequencesFilePath(int32_t scope);

// Empties the list, then reads the scope's file into it. Answers the open or parse error, or
// null; the records completed before an error stay. Misplaced elements are skipped and reading
// goes on: `complaint` (when given) receives the first of "MISPLACED_SEQUENCE" and
// "MISPLACED_PREREQUISITE", or null.
ErrName ReadSequencesFile(TZRSequenceList* list, int32_t scope, ErrName* complaint = nullptr);
ErrName ReadSequencesFileAt(TZRSequenceList* list, const char* path, ErrName* complaint = nullptr);
// Writes the list to the scope's file (its "sequences" folder made when missing). The open or
// write error, or null; the list is never changed.
ErrName WriteSequencesFile(const TZRSequenceList& list, int32_t scope);
ErrName WriteSequencesFileAt(const TZRSequenceList& list, const char* path);
// The exact bytes the writer puts into the file.
std::string FormatSequencesFile(const TZRSequenceList& list);
