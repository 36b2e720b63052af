// integrity_checks.h -- what the integrity checks share beyond integrity_test.h: one report call
// that counts, the game's map list, and the per-file steps of the conversation check.
#pragma once

#include "editor/documents/integrity_test.h"
#include "engine/core/errors.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CScriptPrelude;

namespace integrity_detail {

// One check's reporting: the sink and count it was given (either may be null) and its result.
struct TCheckReport {
    int32_t* count = nullptr;
    IntegrityReportFn sink = nullptr;
    bool passed = true;

    TCheckReport(int32_t* c, IntegrityReportFn s) : count(c), sink(s) {}
    // Sends the line; a counted report adds 1 to the count. `fails` sets the result to false.
    void Report(const std::string& line, const char* name, int32_t severity, bool counted = true, bool fails = true);
    void Error(const std::string& line, const char* name) { Report(line, name, kIntegrityError); }
    void Warning(const std::string& line, const char* name) { Report(line, name, kIntegrityWarning); }
};

// The game's map list of the running host (folder -> map name); empty without a host.
const std::map<std::string, std::string>& MapList();
// Whether some map of the game's list bears that map name (exact).
bool IsMapName(const std::string& name);

// A compiler message without its "(line, column): " position prefix: the text after the first
// ':' and the blank that follows it (the whole text when it holds no ':').
std::string CompileMessageText(const std::string& message);
// The last message line of the latest compilation.
std::string LastCompileMessage();
// Compiles the text after a compiled prelude (null: the whole text); true when it compiled. On
// failure *message is the compiler's message as TestCompileScript gives it.
bool TestCompileAfter(const CScriptPrelude* prelude, const std::string& source, const char* signature,
                      std::string* message);

}  // namespace integrity_detail

// Checks one conversation file; true when nothing was reported.
bool TestConversationFile(const std::string& path, int32_t* count, IntegrityReportFn sink);
// Appends the names of the folder's conversation files (".conv.xml", any case, more than that
// ending; folders left out) in listing order. Null when the listing ran to its end; the error of
// the first look (so "NOMOREFILES" for an empty folder) or of a later one otherwise.
ErrName ListConversationFiles(const char* folder, std::vector<std::string>* names);
