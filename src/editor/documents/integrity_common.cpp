// integrity_common.cpp -- the routines the integrity checks share: blank names, ';' lists, test
// compiles, and the counted report.
#include "editor/documents/integrity_checks.h"

#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/token_generator.h"

namespace integrity_detail {

// Counting and failing are independent: a finding can raise the shared count and still leave
// passed as it was. Nothing here sets passed back to true, so one failing finding decides the
// result. Both sink and count may be empty.
void TCheckReport::Report(const std::string& line, const char* name, int32_t severity, bool counted, bool fails) {
    if (sink) sink(line.c_str(), name, severity);
    if (counted && count) ++*count;
    if (fails) passed = false;
}

// The empty map is static because a reference is returned; it must outlive the call when there is
// no host.
const std::map<std::string, std::string>& MapList() {
    static const std::map<std::string, std::string> none;
    IZRIntegrityHost* host = GetIntegrityHost();
    return host ? host->MapList() : none;
}

// Matches the map's values, not its folder keys, hence the linear scan.
bool IsMapName(const std::string& name) {
    for (const auto& [folder, mapName] : MapList())
        if (mapName == name) return true;
    return false;
}

// Cuts at the first colon only, so later colons in the text survive: "(3, 7): a: b" gives "a: b".
// A message without a colon comes back whole.
std::string CompileMessageText(const std::string& message) {
    size_t colon = message.find(':');
    if (colon == std::string::npos) return message;
    ++colon;
    // The compiler writes "(line, column): text"; the blank belongs to the separator.
    if (colon < message.size() && message[colon] == ' ') ++colon;
    return message.substr(colon);
}

// Trailing line breaks are dropped first, or the search would stop at the final one and yield
// nothing. For "a\nbc\n", end becomes 4, the break is found at 1, and "bc" is returned.
std::string LastCompileMessage() {
    const std::string& all = GetLastCompileMessages();
    size_t end = all.size();
    while (end > 0 && (all[end - 1] == '\n' || all[end - 1] == '\r')) --end;
    // With end at 0, end - 1 would wrap round to the largest size_t.
    const size_t start = end == 0 ? std::string::npos : all.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return all.substr(from, end - from);
}

bool TestCompileAfter(const CScriptPrelude* prelude, const std::string& source, const char* signature,
                      std::string* message) {
    if (!GetScriptEngine().Compiler()) {
        if (message) *message = "no script compiler";
        return false;
    }
    uint32_t size = 0;
    uint8_t* block = CompileScriptAfter(prelude, source.c_str(), signature, &size);
    if (block) {
        // The block only proves that the source compiles, so it is released unused.
        FreeCodeBlock(block);
        return true;
    }
    if (message) *message = CompileMessageText(LastCompileMessage());
    return false;
}

}  // namespace integrity_detail

// Empty text counts as blank too, but a tab does not.
bool IsBlankName(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Callers loop while pos is below the list's size. "a;;b" yields "a", "" and "b" with pos at 2, 3
// and 4; "a;" yields only "a", as pos then equals the size.
std::string NextListToken(const std::string& list, size_t& pos) {
    if (pos >= list.size()) {
        pos = list.size();
        return std::string();
    }
    const size_t end = list.find(';', pos);
    std::string token = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? list.size() : end + 1;
    return token;
}

// On success line, column and message are left untouched, so callers set their own defaults.
bool TestCompileScript(const std::string& source, const std::string& signature, int32_t* line, int32_t* column,
                       std::string* message) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (!compiler) {
        // Without a script engine nothing compiles; say so rather than pass unchecked scripts.
        if (line) *line = 0;
        if (column) *column = 0;
        if (message) *message = "no script compiler";
        return false;
    }
    CTokenGenerator gen(source.c_str(), false, 2);
    uint32_t size = 0;
    uint8_t* block = compiler->Compile(gen, &size, compiler->log.get(), signature.c_str());
    if (block) {
        FreeCodeBlock(block);
        return true;
    }
    // The position comes from the generator, so it must be the same one the compile consumed.
    uint32_t l = 0, c = 0;
    gen.GetPosition(&l, &c);
    if (line) *line = static_cast<int32_t>(l);
    if (column) *column = static_cast<int32_t>(c);
    if (message) *message = integrity_detail::CompileMessageText(integrity_detail::LastCompileMessage());
    return false;
}
