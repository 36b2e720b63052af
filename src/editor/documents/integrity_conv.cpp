// integrity_conv.cpp -- the integrity checks of conversations and sequences.
//
// Conversations: every ".conv.xml" of the level's folder is loaded and its labels, lists and
// scripts checked; names must differ within the level, and a map's conversations may not take a
// game conversation's name. Sequences: names must differ across the map's and the game's files,
// prerequisites must name a sequence the level can see, and every script file must open and
// compile as the game compiles it (a map's behind the declarations of its named objects).
#include "editor/documents/integrity_checks.h"
#include "engine/core/failure_note.h"

#include "editor/documents/conv_document.h"
#include "editor/documents/conv_pages.h"
#include "editor/tools/sequences_file.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "scenario/conversation.h"
#include "script/script_compile.h"

#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace integrity_conv_detail {

using integrity_detail::TCheckReport;

const char kConditionSignature[] = "bool, Unit prev_actor, Unit actor";
const char kActionSignature[] = "void, Unit prev_actor, Unit actor";
const char kReturnSignature[] = "str OUT, Unit prev_actor, Unit actor";
const char kSequenceSignature[] = "void";

// The error text of a failed load: the loader's own message when it wrote one, else the name.
constexpr int32_t kLoadMessageSize = 1024;

void CheckPhraseScript(TCheckReport& r, const std::string& script, const char* signature, const char* what,
                       const char* name, int32_t phrase, const std::string& conversation) {
    if (script.empty()) return;
    int32_t line = 0, column = 0;
    std::string message;
    if (TestCompileScript(script, signature, &line, &column, &message)) return;
    r.Error(std::string("[Conv] unable to compile ") + what + " script in phrase " + std::to_string(phrase) +
                " in conversation '" + conversation + "', line " + std::to_string(line) + ", col " +
                std::to_string(column) + ": " + message,
            name);
}

}  // namespace integrity_conv_detail

ErrName ListConversationFiles(const char* folder, std::vector<std::string>* names) {
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder);
    if (err) {
        FileFindClose(&fd);
        return err;
    }
    for (; !err; err = FileFindNext(&fd)) {
        if (fd.name && !(fd.attributes & FILE_ATTR_DIRECTORY) && IsConversationFileName(fd.name))
            names->push_back(fd.name);
    }
    FileFindClose(&fd);
    return err == ERR_NOMOREFILES ? nullptr : err;
}

bool TestConversationFile(const std::string& path, int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_conv_detail;
    TCheckReport r(count, sink);
    CZRConversation conv;
    std::vector<char> loadMessage(kLoadMessageSize, '\0');
    if (ErrName err = conv.Load(path.c_str(), 0, loadMessage.data(), kLoadMessageSize)) {
        const std::string text = loadMessage[0] ? std::string(loadMessage.data()) : std::string(err);
        r.Error("[Conv] unable to load conversation '" + path + "': " + text, "ACCESS_DATA");
        return false;
    }
    const std::string& name = conv.name;
    if (IsBlankName(name)) r.Warning("[Conv] bad conversation name '" + name + "' in " + path, "BAD_NAME");

    std::unordered_set<std::string> labels;
    for (const CZRConvPhrase& p : conv.phrases)
        if (!p.label.empty()) labels.insert(p.label);

    for (size_t pos = 0; pos < conv.startup_phrases.size();) {
        const std::string item = NextListToken(conv.startup_phrases, pos);
        if (!labels.count(item))
            r.Error("[Conv] unknown startup followup '" + item + "' for conversation '" + name + "'",
                    "UNKNOWN_STARTUP_FOLLOWUP");
    }

    int32_t number = 0;
    for (const CZRConvPhrase& p : conv.phrases) {
        ++number;
        const std::string n = std::to_string(number);
        if (!p.label.empty() && IsBlankName(p.label))
            r.Warning("[Conv] bad label '" + p.label + "' in phrase " + n + " in conversation '" + name + "'",
                      "BAD_LABEL_IN_PHRASE");
        CheckPhraseScript(r, p.condition, kConditionSignature, "condition", "BAD_CONDITION", number, name);
        CheckPhraseScript(r, p.action, kActionSignature, "action", "BAD_ACTION", number, name);
        CheckPhraseScript(r, p.return_script, kReturnSignature, "return", "BAD_RETURN", number, name);
        for (size_t pos = 0; pos < p.followup_phrases.size();) {
            const std::string item = NextListToken(p.followup_phrases, pos);
            if (!labels.count(item))
                r.Error("[Conv] unknown followup '" + item + "' in phrase " + n + " in conversaion '" + name + "'",
                        "UNKNOWN_FOLLOWUP");
        }
    }
    return r.passed;
}

bool TestConversations(int32_t level, int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_conv_detail;
    const char* folder = level == 0 ? "CurrentGame/Conversations" : "CurrentMap/Conversations";
    TCheckReport r(count, sink);
    std::set<std::string> names;
    if (level != 0) {
        // A map's conversation may not reuse a game conversation's name.
        std::vector<std::string> gameFiles;
        ListConversationFiles("CurrentGame/Conversations", &gameFiles);
        for (const std::string& file : gameFiles) {
            std::string name;
            ReadConversationName(("CurrentGame/Conversations/" + file).c_str(), &name);
            names.insert(name);
        }
    }
    std::vector<std::string> files;
    if (ErrName err = ListConversationFiles(folder, &files)) return err == ERR_NOMOREFILES;
    for (const std::string& file : files) {
        const std::string path = std::string(folder) + "/" + file;
        if (!TestConversationFile(path, count, sink)) r.passed = false;
        std::string name;
        ReadConversationName(path.c_str(), &name);
        if (name.empty()) continue;
        if (!names.insert(name).second)
            r.Error("[Conv] conversation name '" + name + "' already used", "CONVERSATION_NAME_REUSED");
    }
    return r.passed;
}

bool TestSequences(int32_t level, int32_t* count, IntegrityReportFn sink, const std::string& declarations) {
    using namespace integrity_conv_detail;
    const bool game = level == kSequencesOfGame;
    TZRSequenceList own, gameList;
    const char* path = SequencesFilePath(game ? kSequencesOfGame : kSequencesOfMap);
    // No file (or no map mounted where it would be) means no sequences.
    if (!FileExists(path)) return true;
    ClearFailureNote();
    if (ErrName err = ReadSequencesFileAt(&own, path)) {
        // No file means no sequences; a file the game cannot read is an error of the data.
        if (err == ERR_FILENOTFOUND || err == ERR_PATHNOTFOUND || err == ERR_VOLUMENOTFOUND || err == ERR_NOTFOUND)
            return true;
        TCheckReport r(count, sink);
        const std::string& note = FailureNote();
        r.Error(std::string("[Seq] sequences file '") + path + "' cannot be read" + (note.empty() ? "" : ": " + note),
                "ACCESS_DATA");
        return false;
    }
    if (!game) ReadSequencesFileAt(&gameList, SequencesFilePath(kSequencesOfGame));

    std::unordered_map<std::string, int32_t> uses;
    for (const TZRSequenceList* list : {&own, &gameList})
        for (const TZRSequenceRecord& s : *list) ++uses[s.name];

    // A map's scripts all begin with the same declarations: compiled once, shared by each.
    std::unique_ptr<CScriptPrelude> prelude;
    if (!game && !declarations.empty()) prelude = CompileScriptPrelude(declarations.c_str(), kSequenceSignature);

    TCheckReport r(count, sink);
    for (const TZRSequenceRecord& s : own) {
        if (uses[s.name] > 1)
            r.Error("[Seq] sequence name '" + s.name + "' used more than once", "SEQUENCE_NAME_REUSED");
        if (IsBlankName(s.name)) r.Warning("[Seq] bad sequence name - '" + s.name + "'", "BAD_NAME");
        for (size_t pos = 0; pos < s.prerequisites.size();) {
            const std::string item = NextListToken(s.prerequisites, pos);
            if (!uses.count(item))
                r.Error("[Seq] unknown prerequisite name - '" + item + "' in sequence " + s.name, "BAD_NAME");
            if (IsBlankName(item))
                r.Warning("[Seq] bad prerequisite name - '" + item + "' in sequence " + s.name, "BAD_PREREQ_NAME");
        }

        ErrName err = nullptr;
        std::unique_ptr<CFile> file = FileOpen(s.script.c_str(), FILE_READ | FILE_SHARE_READ, &err);
        if (!file) {
            r.Error("[Seq] unable to found script file '" + s.script + "' in sequence '" + s.name + "'",
                    "ACCESS_DATA");
            continue;
        }
        // The whole file, as the game reads it: a longer script is not cut to a false error.
        std::string text(file->GetSize(), '\0');
        uint32_t got = 0;
        err = text.empty() ? nullptr : file->Read(text.data(), static_cast<uint32_t>(text.size()), &got);
        file.reset();
        if (err) {
            r.Error("[Seq] unable to read from script file '" + s.script + "' in sequence '" + s.name + "': " + err,
                    "ACCESS_DATA");
            continue;
        }
        text.resize(got);

        std::string message;
        const std::string source = game ? text : declarations + text + "\n}";
        if (!integrity_detail::TestCompileAfter(prelude.get(), source, kSequenceSignature, &message))
            r.Error("[Seq] unable to compile script for sequence '" + s.name + "': " + message, "SCRIPT_COMPILE");
    }
    return r.passed;
}
