/*
 * Edits, checks, displays and writes one conversation of phrases and actors. The document class
 * holds the record and the index of the current phrase, and its editing steps change both together
 * so that the index stays on the phrase in hand. The free functions work on the same record and
 * turn it into a list row, the text of a file or the result of a script compilation. Rows and
 * files look an actor up by the phrase's index, so removing an actor must renumber the phrases.
 * Whole records are read by the record's own Load; a small XML handler here fetches just the name.
 */
#include "editor/documents/conv_document.h"

#include "engine/core/cp1252.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/files/xml_reader.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "session/game_desc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <strings.h>

namespace {

// BuildPhraseRow puts this byte in pairs around a label, so an odd one inside a field would flip
// the fonts of the rest of the row.
const char kFontSwitch = '\x02';
const char kRowIndent[] = "      "; // six blanks

// Without a main table the key itself comes back, so the result may point into the caller's
// string; the callers here copy it at once.
const char* TranslateText(const char* key) {
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? table->Translate(key) : key;
}

// An unlisted kind counts as the condition, as it does in SuccessMessageOf and
// ConvScriptSignature. A new kind needs its own case in all three.
const std::string& ScriptOf(const CZRConvPhrase& phrase, EZRConvScript kind) {
    switch (kind) {
        case kConvActionScript:
            return phrase.action;
        case kConvReturnScript:
            return phrase.return_script;
        default:
            return phrase.condition;
    }
}

const char* SuccessMessageOf(EZRConvScript kind) {
    switch (kind) {
        case kConvActionScript:
            return "Action script compiled successfully";
        case kConvReturnScript:
            return "Return script compiled successfully";
        default:
            return "Condition script compiled successfully";
    }
}

// The last message line of the compilation ("source(line, column): text").
std::string LastCompileMessage() {
    const std::string& all = GetLastCompileMessages();
    // Trailing line breaks are cut first, or the last line would be the empty one after them. For
    // "a\nb\n" the end goes from 4 to 3, the search finds the break at 1 and the result is "b".
    size_t end = all.size();
    while (end > 0 && (all[end - 1] == '\n' || all[end - 1] == '\r')) --end;
    const size_t start = all.rfind('\n', end == 0 ? 0 : end - 1);
    return all.substr(start == std::string::npos ? 0 : start + 1,
                      end - (start == std::string::npos ? 0 : start + 1));
}

// The 1-based "(line, column)" of a message's position prefix; false when it has none.
bool MessagePosition(const std::string& message, int32_t* line, int32_t* column) {
    const size_t colon = message.find(':');
    // Searching backwards from the first colon keeps brackets in the message text itself out of
    // the position.
    const size_t open = message.rfind('(', colon);
    if (colon == std::string::npos || open == std::string::npos) return false;
    char* end = nullptr;
    // Each number must be followed by its separator. In "(2, 17): text" the first call stops on
    // the comma, the second skips the blank and stops on the closing bracket. The outputs are
    // written only after both have matched.
    const long l = std::strtol(message.c_str() + open + 1, &end, 10);
    if (!end || *end != ',') return false;
    const long c = std::strtol(end + 1, &end, 10);
    if (!end || *end != ')') return false;
    *line = static_cast<int32_t>(l);
    *column = static_cast<int32_t>(c);
    return true;
}

// An attribute value as the file holds it: escaped, then UTF-8 (the record holds the engine's
// 8-bit text, as the reader delivers it). A tab survives as a character reference (a reader turns
// a raw one into a blank); other control bytes and the unassigned Windows-1252 codes become "?".
void AppendAttribute(std::string& out, const char* indent, const char* name, const std::string& value) {
    out += "\r\n";
    out += indent;
    out += name;
    out += "=\"";
    // Escaping runs on the 8-bit text, before any byte is widened to UTF-8; what it leaves
    // unescaped is then sorted by value below.
    for (char ch : EscapeXMLText(value.c_str())) {
        // Where char is signed, a byte such as 0xE9 would be negative and be taken for a control
        // byte without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            out += "&#9;";
        } else if (c < 0x20) {
            out += '?';
        } else if (c < 0x80) {
            out += ch;
        } else if (const uint32_t cp = Cp1252ToCodePoint(c); cp == 0) {
            out += '?';
        } else if (cp < 0x800) {
            // Two bytes: 0xE9 is U+00E9 and becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are enough, as no Windows-1252 character lies above U+FFFF: 0x80 is
            // U+20AC and becomes 0xE2 0x82 0xAC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out += '"';
}

void AppendRowField(std::string& row, const char* label, const std::string& value) {
    if (value.empty()) return;
    row += '\n';
    row += kRowIndent;
    row += kFontSwitch;
    row += label;
    row += kFontSwitch;
    row += ' ';
    row += value;
}

// Matches the element name without regard to case and at any depth. Each match with a name
// overwrites the one before, and "found" is kept apart from the name so that an unnamed
// conversation still counts as present.
class CConvNameReader : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* element) override {
        if (!element->name || strcasecmp(element->name, "conversation") != 0) return;
        found = true;
        if (const char* value = FindXMLAttribute(element, "name")) name = UnescapeXMLText(value);
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}

    std::string name;
    bool found = false;
};

} // namespace

const char* ConvScriptSignature(EZRConvScript kind) {
    switch (kind) {
        case kConvActionScript:
            return "void, Unit prev_actor, Unit actor";
        case kConvReturnScript:
            return "str OUT, Unit prev_actor, Unit actor";
        default:
            return "bool, Unit prev_actor, Unit actor";
    }
}

// Compiles the text only to learn whether it compiles. The line and column stay -1 for an empty
// script, a success, or a message without a position prefix.
TZRConvScriptCheck CheckConvScript(const CZRConvPhrase& phrase, EZRConvScript kind, bool report) {
    TZRConvScriptCheck check;
    check.script = kind;
    const std::string& text = ScriptOf(phrase, kind);
    if (text.empty()) return check;
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.c_str(), ConvScriptSignature(kind), &size);
    if (!block) {
        check.passed = false;
        std::string message = LastCompileMessage();
        int32_t line = 0, column = 0;
        if (MessagePosition(message, &line, &column)) {
            check.line = line > 0 ? line - 1 : 0;
            check.column = column > 0 ? column - 1 : 0;
        }
        const size_t colon = message.find(':');
        // Drops the prefix with its colon and the blank after it, because the bare message is the
        // key for translation. The position has to be read before this.
        if (colon != std::string::npos) message.erase(0, std::min(message.size(), colon + 2));
        check.message = TranslateText(message.c_str());
        return check;
    }
    // The caller owns the compiled block, and a check has no further use for it.
    FreeCodeBlock(block);
    if (report) check.message = TranslateText(SuccessMessageOf(kind));
    return check;
}

TZRConvScriptCheck CheckAllConvScripts(const CZRConvPhrase& phrase) {
    for (EZRConvScript kind : {kConvConditionScript, kConvActionScript, kConvReturnScript}) {
        TZRConvScriptCheck check = CheckConvScript(phrase, kind, false);
        if (!check.passed) return check;
    }
    // On success "script" keeps its default, so it tells something only when "passed" is false.
    TZRConvScriptCheck all;
    all.message = TranslateText("Compiled successfully");
    return all;
}

std::string BuildPhraseRow(const CZRConversation& conv, const CZRConvPhrase& phrase) {
    std::string row;
    if (!phrase.label.empty()) {
        row += kFontSwitch;
        row += '[';
        row += phrase.label;
        row += ']';
        row += kFontSwitch;
        row += '\n';
    }
    // An actor of -1 or one beyond the list gives no name, and the text then starts without the
    // indent.
    if (phrase.actor >= 0 && static_cast<size_t>(phrase.actor) < conv.actors.size()) {
        row += kRowIndent;
        row += kFontSwitch;
        row += conv.actors[static_cast<size_t>(phrase.actor)];
        row += ": ";
        row += kFontSwitch;
    }
    row += phrase.text;
    AppendRowField(row, "Choice text:", phrase.choice_text);
    AppendRowField(row, "Condition:", phrase.condition);
    AppendRowField(row, "Action:", phrase.action);
    AppendRowField(row, "Return:", phrase.return_script);
    AppendRowField(row, "Comments:", phrase.comments);
    // The plain default, follow-up "first" without listed phrases, is left out to keep rows short;
    // either part being set brings the line back.
    if (phrase.followup != kConvFirst || !phrase.followup_phrases.empty()) {
        row += '\n';
        row += kRowIndent;
        row += kFontSwitch;
        row += "Follow-up:";
        row += kFontSwitch;
        row += ' ';
        row += ConvModeText(phrase.followup);
        if (!phrase.followup_phrases.empty()) {
            row += "   ";
            row += kFontSwitch;
            row += "Follow-ups:";
            row += kFontSwitch;
            row += ' ';
            row += phrase.followup_phrases;
        }
    }
    // Reached only when every field is blank and the follow-up is the default; the placeholder
    // gives the list something to draw for such a phrase.
    if (row.empty()) {
        row = "    ";
        row += kFontSwitch;
        row += '<';
        row += TranslateText("empty phrase");
        row += '>';
        row += kFontSwitch;
    }
    return row;
}

std::string StripFontSwitches(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != kFontSwitch) out += c;
    return out;
}

// Optional fields are left out when empty, while startup, restore_view and followup are always
// written. The order of attributes is part of the exact byte form, so moving a line here changes
// every saved file.
std::string FormatConversationFile(const CZRConversation& conv) {
    std::string out = "\t<conversation";
    if (!conv.name.empty()) AppendAttribute(out, "\t\t", "name", conv.name);
    AppendAttribute(out, "\t\t", "startup", ConvModeText(conv.startup));
    if (!conv.startup_phrases.empty()) AppendAttribute(out, "\t\t", "startup_phrases", conv.startup_phrases);
    if (!conv.comments.empty()) AppendAttribute(out, "\t\t", "comments", conv.comments);
    AppendAttribute(out, "\t\t", "restore_view", std::to_string(conv.restore_view));
    out += ">\r\n";
    for (const std::string& actor : conv.actors) {
        out += "\t\t<actor";
        AppendAttribute(out, "\t\t\t", "name", actor);
        out += "/>\r\n";
    }
    for (const CZRConvPhrase& p : conv.phrases) {
        out += "\t\t<phrase";
        if (!p.label.empty()) AppendAttribute(out, "\t\t\t", "label", p.label);
        // The file refers to an actor by name, not by index; an index outside the list leaves the
        // attribute out.
        if (p.actor >= 0 && static_cast<size_t>(p.actor) < conv.actors.size())
            AppendAttribute(out, "\t\t\t", "actor", conv.actors[static_cast<size_t>(p.actor)]);
        if (!p.text.empty()) AppendAttribute(out, "\t\t\t", "text", p.text);
        if (!p.choice_text.empty()) AppendAttribute(out, "\t\t\t", "choice_text", p.choice_text);
        if (!p.condition.empty()) AppendAttribute(out, "\t\t\t", "condition", p.condition);
        if (!p.action.empty()) AppendAttribute(out, "\t\t\t", "action", p.action);
        if (!p.return_script.empty()) AppendAttribute(out, "\t\t\t", "return", p.return_script);
        AppendAttribute(out, "\t\t\t", "followup", ConvModeText(p.followup));
        if (!p.followup_phrases.empty())
            AppendAttribute(out, "\t\t\t", "followup_phrases", p.followup_phrases);
        if (!p.comments.empty()) AppendAttribute(out, "\t\t\t", "comments", p.comments);
        out += "/>\r\n";
    }
    out += "\t</conversation>\r\n";
    return out;
}

// Formats the whole text in memory first, so a bad path or an oversized text is refused before any
// file is touched. A null result means success.
ErrName WriteConversationFileAt(const CZRConversation& conv, const char* path) {
    if (!path || !*path) return ERR_BADPARAMS;
    const std::string text = FormatConversationFile(conv);
    if (text.size() > UINT32_MAX) return ERR_WRITEFAIL;
    return WriteFileReplacing(path, [&](CFile* file) { return WriteText(file, text); });
}

void ReadConversationName(const char* path, std::string* name) {
    if (!name) return;
    name->clear();
    if (!path) return;
    CConvNameReader handler;
    CXMLReader reader(&handler);
    // ParseFile answers null on success. The name is handed over only then, so a file that breaks
    // off after the conversation element still gives an empty name.
    if (reader.ParseFile(path, 2048) == nullptr) *name = std::move(handler.name);
}

bool ReadConversationEntry(const char* path, std::string* name) {
    if (name) name->clear();
    if (!path) return false;
    CConvNameReader handler;
    CXMLReader reader(&handler);
    // Unlike ReadConversationName, this tells a conversation without a name (true, empty name)
    // from a file without a conversation (false).
    if (reader.ParseFile(path, 2048) != nullptr || !handler.found) return false;
    if (name) *name = std::move(handler.name);
    return true;
}

CZRConvDocument::CZRConvDocument() = default;

ErrName CZRConvDocument::Reload(const char* path) {
    // These defaults must be set before the load; afterwards they would overwrite what was read.
    conv.startup = kConvFirst;
    conv.restore_view = 0;
    const ErrName err = conv.Load(path, 0);
    // Runs whether or not the load succeeded, since the list may have changed either way. An empty
    // list leaves 0, for which CurrentPhrase answers null.
    if (current < 0 || static_cast<size_t>(current) >= conv.phrases.size()) current = 0;
    return err;
}

// The pointer goes into the vector, so inserting, deleting or reloading phrases can leave it
// dangling.
CZRConvPhrase* CZRConvDocument::CurrentPhrase() {
    if (current < 0 || static_cast<size_t>(current) >= conv.phrases.size()) return nullptr;
    return &conv.phrases[static_cast<size_t>(current)];
}

void CZRConvDocument::InsertPhrase() {
    auto& list = conv.phrases;
    if (list.empty()) {
        list.emplace_back();
        current = 0;
        return;
    }
    // A negative index counts as 0 and one past the end appends. With two phrases, current 0
    // inserts at 1 and current 9 inserts at 2.
    const size_t at = std::min(static_cast<size_t>(std::max(current, 0)) + 1, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), CZRConvPhrase());
    current = static_cast<int32_t>(at);
}

bool CZRConvDocument::DeletePhrase() {
    auto& list = conv.phrases;
    if (current < 0 || static_cast<size_t>(current) >= list.size()) return false;
    list.erase(list.begin() + current);
    // After the erase the index already names the next phrase. Only when the last was removed does
    // it step back: deleting index 2 of three leaves size 2, so current becomes 1. An emptied list
    // keeps 0.
    if (current != 0 && static_cast<size_t>(current) == list.size()) --current;
    return true;
}

// The index moves along with the phrase, so repeated calls carry the same phrase further up.
bool CZRConvDocument::MovePhraseUp() {
    if (current <= 0 || static_cast<size_t>(current) >= conv.phrases.size()) return false;
    std::swap(conv.phrases[static_cast<size_t>(current)], conv.phrases[static_cast<size_t>(current) - 1]);
    --current;
    return true;
}

bool CZRConvDocument::MovePhraseDown() {
    if (current < 0 || static_cast<size_t>(current) + 1 >= conv.phrases.size()) return false;
    std::swap(conv.phrases[static_cast<size_t>(current)], conv.phrases[static_cast<size_t>(current) + 1]);
    ++current;
    return true;
}

// Expects every stored actor index to be -1 or within the list, because the phrase's index is used
// below to write into the list.
void CZRConvDocument::SetPhraseActor(const char* name, int32_t index) {
    if (!name || index < 0 || static_cast<size_t>(index) >= conv.phrases.size()) return;
    auto& actors = conv.actors;
    auto& phrases = conv.phrases;
    CZRConvPhrase& phrase = phrases[static_cast<size_t>(index)];
    int32_t found = -1;
    for (size_t k = 0; k < actors.size(); ++k)
        if (actors[k] == name) {
            found = static_cast<int32_t>(k);
            break;
        }
    if (found >= 0) {
        phrase.actor = found;
    } else {
        int32_t old = phrase.actor;
        bool shared = false;
        // Phrases without an actor all hold -1, which does not count as sharing.
        for (size_t i = 0; i < phrases.size() && old >= 0; ++i)
            if (static_cast<int32_t>(i) != index && phrases[i].actor == old) shared = true;
        // Renaming a shared slot would rename the actor for the other phrases too, so this phrase
        // gets a blank slot of its own. If the name is empty, the slot stays unused and the sweep
        // below removes it.
        if (shared) {
            actors.emplace_back();
            old = static_cast<int32_t>(actors.size()) - 1;
        }
        if (*name) {
            if (old < 0) {
                actors.emplace_back();
                old = static_cast<int32_t>(actors.size()) - 1;
            }
            actors[static_cast<size_t>(old)] = name;
            phrase.actor = old;
        } else {
            phrase.actor = -1;
        }
    }
    // Drop the actors no phrase uses any more.
    for (int32_t k = 0; static_cast<size_t>(k) < actors.size();) {
        // The index does not advance after an erase, because the next actor has moved into the
        // same place.
        bool used = false;
        for (const CZRConvPhrase& p : phrases)
            if (p.actor == k) used = true;
        if (used) {
            ++k;
            continue;
        }
        actors.erase(actors.begin() + k);
        // Later actors have moved down by one. With actors A, B, C and a phrase on 2, dropping A
        // and then B takes the phrase to 1 and then 0, still C.
        for (CZRConvPhrase& p : phrases)
            if (p.actor > k) --p.actor;
    }
}
