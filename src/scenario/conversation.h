// conversation.h -- a conversation document: actors and phrases read from a ".conv.xml" file.
//
// A conversation is one XML file with one `conversation` element holding `actor` and `phrase`
// elements. Element and attribute names compare without case; the selection-mode texts compare
// exactly. Attribute values carry the engine's backslash escapes (UnescapeXMLText).
//
// Read with translation (flag kConvLoadTranslate), the document takes the file of the same name
// under "LocalMapData/conversations/" (a local conversation) or "LocalGameData/conversations/"
// (a global one, flag kConvLoadGlobal) twice: once as the text table ("result") for actor names,
// phrase texts and choice texts, once as the speech table ("sound") that names each phrase's
// recorded speech. A speech entry counts by its file name alone: it is looked for under
// "LocalMapData/conversations/" and, for a global conversation, first under
// "LocalGameData/conversations/" where the exported table names it; a file that is not there
// leaves the phrase without sound.
//
// A follow-up mode text that is not a mode is read as "first" and logged. Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextTable;

// Selection modes of the startup and follow-up phrases; the values are those of the file texts'
// table and never change.
enum EZRConvMode : int32_t {
    kConvChoice = 0,          // "choice"
    kConvRandom = 1,          // "random"
    kConvFirst = 2,           // "first" (also the empty text)
    kConvEnd = 3,             // "end"
    kConvCycle = 4,           // "cycle"
    kConvCycleThenFirst = 5,  // "cycle then first"
    kConvCycleThenRandom = 6, // "cycle then random"
};

// The mode of a text (exact case; the empty text is "first") into *mode; any other text leaves
// *mode untouched and answers the generic error.
ErrName ParseConvStartupMode(const char* text, int32_t* mode);
// The text of a mode as the writer spells it; "!error!" outside 0..6.
const char* ConvModeText(int32_t mode);

// Load flags.
constexpr uint32_t kConvLoadGlobal = 1;     // the conversation is global (its tables lie under LocalGameData)
constexpr uint32_t kConvLoadTranslate = 2;  // read the text and speech tables

struct CZRConvPhrase {
    std::string label;
    std::string choice_text;
    std::string text;
    int32_t actor = -1;
    std::string condition;
    std::string action;
    std::string return_script;  // the `return` attribute
    int32_t followup = kConvFirst;
    std::string followup_phrases;
    std::string comments;
    std::string sound;
};

class CZRConversation : public CXMLElementHandler {
public:
    CZRConversation();
    ~CZRConversation() override;
    CZRConversation(const CZRConversation&) = delete;
    CZRConversation& operator=(const CZRConversation&) = delete;

    // Reads one file into the document. The lists and texts are emptied first; the startup mode
    // and restore_view keep their values until the file sets them. A failure is the reader's
    // error (the file's, a parse error) or the generic error of a bad startup mode, whose
    // translated message goes to `errorBuffer` (at most size - 1 characters and a terminating
    // zero; size -1: unbounded; null: nowhere).
    ErrName Load(const char* path, uint32_t flags, char* errorBuffer = nullptr, int32_t errorBufferSize = -1);

    // Writes the translation table of the phrases for translators: per phrase (counting from 1)
    // its text, an empty result and the speech file "<soundPrefix><base>_Phrase<n>.wav", where
    // base is the output's file name without its ".conv.xml" ending. The file is created or
    // replaced; answers the first file error, or null.
    ErrName ExportTranslationTable(const char* outputPath, const char* soundPrefix) const;

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

    std::string name;
    int32_t startup = kConvFirst;
    std::string startup_phrases;
    std::string comments;
    int32_t restore_view = 0;
    std::vector<std::string> actors;
    std::vector<CZRConvPhrase> phrases;

private:
    void ReadConversation(const TXMLElement* e);
    void ReadPhrase(const TXMLElement* e);
    std::string FindSpeech(const std::string& text) const;

    char* m_ErrorBuffer = nullptr;
    int32_t m_ErrorBufferSize = -1;
    bool m_Global = false;
    ErrName m_Failed = nullptr;  // set by a bad startup mode; the rest of the file is skipped
    std::unique_ptr<CTextTable> m_Texts;
    std::unique_ptr<CTextTable> m_Speech;
};

// The part of a path after its last "/" (the whole path when it has none).
const char* ConvFileNameOf(const char* path);
