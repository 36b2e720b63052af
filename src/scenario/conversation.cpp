/*
 * Turns a conversation's XML into the actor and phrase lists, and writes an unfilled translation
 * table from the phrases it holds. Load clears the lists, opens the translation and speech tables
 * when asked to translate, then runs the XML reader, which calls back into BeginElement for the
 * elements of the file. Those callbacks return nothing, so a failure inside them is kept in
 * m_Failed and answered by Load after the parse. The two tables exist only while a load runs.
 */
#include "scenario/conversation.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"

#include <cstring>

namespace {

const char kConvMapFolder[] = "LocalMapData/conversations/";
const char kConvGameFolder[] = "LocalGameData/conversations/";
const char kConvEnding[] = ".conv.xml";

// A text's index here is its mode number, for parsing and printing alike, so the order must match
// the kConv mode constants and the count the 7 in both functions below.
const char* const kConvModeTexts[] = {"choice", "random", "first", "end", "cycle", "cycle then first",
                                      "cycle then random"};

bool IsElement(const TXMLElement* e, const char* name) { return StrCompareNoCase(e->name, name) == 0; }

// An attribute's value with the engine's escapes undone; "" when the element has none.
std::string ConvAttr(const TXMLElement* e, const char* name) {
    // A missing attribute and an empty one look the same to callers; where the difference matters,
    // FindXMLAttribute is asked first, as for restore_view.
    const char* v = FindXMLAttribute(e, name);
    return v ? UnescapeXMLText(v) : std::string();
}

// A decimal integer as the old reader took it: sign and leading digits, 0 without any.
int32_t ConvAttrInt(const TXMLElement* e, const char* name) {
    const std::string v = ConvAttr(e, name);
    const char* p = v.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Unsigned, so too many digits wrap around instead of overflowing a signed value: "4294967297"
    // gives 1. "-12abc" stops at the "a" and gives -12.
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = n * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

}  // namespace

// Null or empty text counts as "first" and succeeds. The match is case-sensitive, and an unknown
// text leaves *mode untouched.
ErrName ParseConvStartupMode(const char* text, int32_t* mode) {
    if (!text || !*text) {
        *mode = kConvFirst;
        return nullptr;
    }
    for (int32_t i = 0; i < 7; ++i) {
        if (std::strcmp(text, kConvModeTexts[i]) == 0) {
            *mode = i;
            return nullptr;
        }
    }
    return ERR_UNKNOWN;
}

const char* ConvModeText(int32_t mode) { return mode >= 0 && mode < 7 ? kConvModeTexts[mode] : "!error!"; }

// The result points into path and lives only as long as it does. "a/b.xml" gives "b.xml", "a/"
// gives an empty name, and a path whose only slash is its first character comes back whole.
const char* ConvFileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return !slash || slash == path ? path : slash + 1;
}

CZRConversation::CZRConversation() = default;
CZRConversation::~CZRConversation() = default;

ErrName CZRConversation::Load(const char* path, uint32_t flags, char* errorBuffer, int32_t errorBufferSize) {
    actors.clear();
    phrases.clear();
    name.clear();
    startup_phrases.clear();
    comments.clear();
    m_ErrorBuffer = errorBuffer;
    m_ErrorBufferSize = errorBufferSize;
    m_Global = (flags & kConvLoadGlobal) != 0;
    m_Failed = nullptr;
    m_Texts.reset();
    m_Speech.reset();
    // Checked after the clearing, so a null path still empties the lists.
    if (!path) return ERR_BADPARAMS;

    if (flags & kConvLoadTranslate) {
        const std::string table = std::string(m_Global ? kConvGameFolder : kConvMapFolder) + ConvFileNameOf(path);
        m_Texts = GetLanguageList()->OpenTextTable(table.c_str());
        m_Speech = std::make_unique<CTextTable>();
        // A non-null answer is an error: without speech the load goes on and the phrases get no
        // sound.
        if (m_Speech->LoadFileWithAttribute(table.c_str(), "sound")) m_Speech.reset();
    }

    CXMLReader reader(this);
    ErrName err = reader.ParseFile(path, 2048);
    m_Texts.reset();
    m_Speech.reset();
    // The callback's error comes first, since the reader can parse the whole file without one of
    // its own.
    return m_Failed ? m_Failed : err;
}

void CZRConversation::BeginElement(CXMLReader*, TXMLElement* e) {
    // After a failure the remaining elements are skipped; what was read before stays in the lists.
    if (m_Failed) return;
    if (IsElement(e, "conversation")) {
        ReadConversation(e);
    } else if (IsElement(e, "actor")) {
        std::string actor = ConvAttr(e, "name");
        if (m_Texts) actor = m_Texts->Translate(actor.c_str());
        actors.push_back(std::move(actor));
    } else if (IsElement(e, "phrase")) {
        ReadPhrase(e);
    }
}

void CZRConversation::EndElement(CXMLReader*, TXMLElement*) {}

void CZRConversation::ReadConversation(const TXMLElement* e) {
    name = ConvAttr(e, "name");
    startup_phrases = ConvAttr(e, "startup_phrases");
    comments = ConvAttr(e, "comments");
    if (FindXMLAttribute(e, "restore_view")) restore_view = ConvAttrInt(e, "restore_view");
    if (!ParseConvStartupMode(ConvAttr(e, "startup").c_str(), &startup)) return;

    const char* key = "Bad conversation startup string";
    CTextTable* main = GetLanguageList()->GetMainTable();
    const char* message = main ? main->Translate(key, "conv") : key;
    if (m_ErrorBuffer && m_ErrorBufferSize != 0) {
        size_t n = std::strlen(message);
        // The text is cut to leave room for the terminator: a buffer of 8 takes 7 bytes and the
        // zero.
        if (m_ErrorBufferSize > 0 && n > static_cast<size_t>(m_ErrorBufferSize) - 1)
            n = static_cast<size_t>(m_ErrorBufferSize) - 1;
        std::memcpy(m_ErrorBuffer, message, n);
        m_ErrorBuffer[n] = '\0';
    }
    m_Failed = ERR_UNKNOWN;
}

std::string CZRConversation::FindSpeech(const std::string& text) const {
    if (!m_Speech) return std::string();
    // Only the file name of the table's answer is used; the folder comes from the constants above.
    const char* file = ConvFileNameOf(m_Speech->Translate(text.c_str()));
    if (!*file || std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) return std::string();
    // A global conversation looks in the game folder first and falls back to the map's; others
    // look only in the map's.
    if (m_Global) {
        std::string game = std::string(kConvGameFolder) + file;
        if (FileExists(game.c_str())) return game;
    }
    std::string map = std::string(kConvMapFolder) + file;
    return FileExists(map.c_str()) ? map : std::string();
}

void CZRConversation::ReadPhrase(const TXMLElement* e) {
    CZRConvPhrase p;
    p.label = ConvAttr(e, "label");
    p.text = ConvAttr(e, "text");
    p.choice_text = ConvAttr(e, "choice_text");
    p.condition = ConvAttr(e, "condition");
    p.action = ConvAttr(e, "action");
    p.return_script = ConvAttr(e, "return");
    p.followup_phrases = ConvAttr(e, "followup_phrases");
    p.comments = ConvAttr(e, "comments");

    // Must come before the translation below, because the speech table is looked up by the
    // original text.
    p.sound = FindSpeech(p.text);
    if (m_Texts) {
        p.text = m_Texts->Translate(p.text.c_str());
        p.choice_text = m_Texts->Translate(p.choice_text.c_str());
    }
    const std::string actor = ConvAttr(e, "actor");
    // Searches the actors read so far, so they must stand before the phrases that name them. The
    // first of equal names wins; without a match p.actor keeps its default.
    for (size_t i = 0; i < actors.size(); ++i) {
        if (actors[i] == actor) {
            p.actor = static_cast<int32_t>(i);
            break;
        }
    }
    const std::string followup = ConvAttr(e, "followup");
    // Unlike a bad startup mode, an unknown follow-up mode does not fail the load.
    if (ParseConvStartupMode(followup.c_str(), &p.followup)) {
        p.followup = kConvFirst;
        LogMessage("Unknown followup mode '%s' of phrase '%s' in conversation '%s', taken as 'first'",
                   followup.c_str(), p.text.c_str(), name.c_str());
    }
    phrases.push_back(std::move(p));
}

// Writes the phrase texts as they are held, so a conversation loaded with kConvLoadTranslate
// exports translated texts as the keys.
ErrName CZRConversation::ExportTranslationTable(const char* outputPath, const char* soundPrefix) const {
    if (!outputPath) return ERR_BADPARAMS;
    std::string base = ConvFileNameOf(outputPath);
    const size_t endingLength = sizeof kConvEnding - 1;
    // The length test keeps the pointer below from starting before the name. "out/talk.conv.xml"
    // leaves "talk".
    if (base.size() >= endingLength &&
        StrCompareNoCase(base.c_str() + base.size() - endingLength, kConvEnding) == 0)
        base.resize(base.size() - endingLength);

    // A translator's earlier table is the old file or the new one at every moment, never a cut one.
    return WriteFileReplacing(outputPath, [&](CFile* file) -> ErrName {
        auto put = [&](const std::string& text) -> ErrName {
            return file->Write(text.data(), static_cast<uint32_t>(text.size()));
        };
        if (ErrName err = put("\t<translationtable>\r\n")) return err;
        // Sound names count from 1: with the prefix "v/" and the base "talk", the first phrase
        // gets "v/talk_Phrase1.wav".
        for (size_t i = 0; i < phrases.size(); ++i) {
            const std::string sound =
                std::string(soundPrefix ? soundPrefix : "") + base + "_Phrase" + std::to_string(i + 1) + ".wav";
            std::string entry = "\t\t<translationtableentry\r\n";
            entry += "\t\t\ttext=\"" + ExportAttributeText(phrases[i].text.c_str()) + "\"\r\n";
            entry += "\t\t\tresult=\"\"\r\n";
            entry += "\t\t\tsound=\"" + ExportAttributeText(sound.c_str()) + "\"/>\r\n";
            // Write takes a 32-bit length, so a longer entry is refused before the cast in put
            // could shorten it.
            if (entry.size() > UINT32_MAX) return ERR_WRITEFAIL;
            if (ErrName err = put(entry)) return err;
        }
        return put("\t</translationtable>\r\n");
    });
}
