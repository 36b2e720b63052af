// conv_document.h -- the conversation the editor's conversation page edits.
//
// The page holds one CZRConversation (the game's own record) and a current phrase. The editing
// operations below keep the record's invariants: every phrase's actor is -1 or a position in the
// actor list, and after an actor change every actor is used by some phrase.
//
// The record holds the engine's 8-bit text, as the game's reader delivers it. The writer produces
// one exact byte form that the reader takes back: tab indents, CR LF line ends, attribute values
// through the engine's backslash escapes and written as UTF-8.
// A file is written to a temporary file beside it first and then put in place, so a failed write
// leaves the old file as it was.
#pragma once

#include "engine/core/errors.h"
#include "scenario/conversation.h"

#include <cstdint>
#include <string>

// The three scripts of a phrase.
enum EZRConvScript : int32_t { kConvConditionScript = 0, kConvActionScript = 1, kConvReturnScript = 2 };

// The signature a phrase script is compiled against (the same the game runs it with).
const char* ConvScriptSignature(EZRConvScript kind);

// The outcome of checking one script.
struct TZRConvScriptCheck {
    bool passed = true;
    EZRConvScript script = kConvConditionScript; // the script that failed (CheckAllConvScripts)
    std::string message; // for the page's message line, translated; empty when there is none
    int32_t line = -1;   // where compilation stopped, 0-based, in the script's field (-1: unknown)
    int32_t column = -1;
};

// Compiles one script of a phrase. An empty script passes without a message; a success gives the
// translated success message only when `report` is set; a failure gives the compiler's message
// without its position prefix, translated, and the position.
TZRConvScriptCheck CheckConvScript(const CZRConvPhrase& phrase, EZRConvScript kind, bool report);
// Condition, action and return in that order, stopping at the first failure; when all pass the
// message is the translated "Compiled successfully".
TZRConvScriptCheck CheckAllConvScripts(const CZRConvPhrase& phrase);

// The row of the phrase list: 0x02 switches between the list's two fonts, "\n" breaks a line.
std::string BuildPhraseRow(const CZRConversation& conv, const CZRConvPhrase& phrase);

// A typed text without the list's font switch byte 0x02.
std::string StripFontSwitches(const std::string& text);

// The exact bytes of the conversation's file.
std::string FormatConversationFile(const CZRConversation& conv);
// Writes the file through "<path>.new" and puts it in place. Answers the first file error, or
// null; on an error the file at `path` is left as it was.
ErrName WriteConversationFileAt(const CZRConversation& conv, const char* path);
// The name of the conversation in a file (the last `conversation` element's `name`, unescaped);
// empty when the file has none, cannot be opened or does not parse.
void ReadConversationName(const char* path, std::string* name);
// Whether the file parses and holds a `conversation` element; its name as ReadConversationName
// reads it (empty when the element has none, as the writer leaves out an empty name).
bool ReadConversationEntry(const char* path, std::string* name);

class CZRConvDocument {
public:
    // A new conversation: no actors, no phrases, startup "first", restore view 0.
    CZRConvDocument();

    // Empties the record and reads the file into it through the game's reader, without
    // translation. The current phrase is kept when it still exists, else it is 0.
    ErrName Reload(const char* path);

    // Inserts a default phrase (no actor, follow-up "first") after the current one and makes it
    // current.
    void InsertPhrase();
    // Removes the current phrase; the one before becomes current when the last was removed.
    // Answers false when there was nothing to remove.
    bool DeletePhrase();
    // Exchange the current phrase with its neighbour; false (and no change) at the ends.
    bool MovePhraseUp();
    bool MovePhraseDown();
    // Sets the phrase's actor by name: an existing name is reused; otherwise the phrase's own
    // actor is renamed, or a new one appended when other phrases share it; an empty name
    // detaches the phrase. Then actors that no phrase uses are removed. A null name changes
    // nothing.
    void SetPhraseActor(const char* name, int32_t index);

    bool HasPhrases() const { return !conv.phrases.empty(); }
    CZRConvPhrase* CurrentPhrase();

    CZRConversation conv;
    int32_t current = 0;
};
