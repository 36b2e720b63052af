/*
 * Splits the compiler's message text into records and turns one failed script into a single
 * content report. The reporting function tries causes in a fixed order, and the first that fits
 * ends it: file absent, signature line empty, signature not parsing, no messages, then the first
 * message. It reads the latest messages from the compiler's shared state, so another compilation
 * in between would change what is reported.
 */
#include "script/script_report.h"

#include "engine/files/mounts.h"
#include "engine/files/file_utils.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <cstdio>
#include <memory>

std::vector<TCompileMessage> ParseCompileMessages(const std::string& messages) {
    std::vector<TCompileMessage> out;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        const std::string line = messages.substr(start, end - start);
        // At a last line without a newline this lands past the end, which stops the loop.
        start = end + 1;
        if (line.empty()) continue;
        TCompileMessage m;
        m.text = line;
        // "NAME(LINE, COLUMN): TEXT": the position is the first "(" that holds one.
        for (size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
            unsigned long l = 0, c = 0;
            int used = 0;
            if (std::sscanf(line.c_str() + open, "(%lu, %lu): %n", &l, &c, &used) == 2 && used > 0) {
                m.line = static_cast<uint32_t>(l);
                m.column = static_cast<uint32_t>(c);
                m.text = line.substr(open + static_cast<size_t>(used));
                break;
            }
        }
        out.push_back(m);
    }
    return out;
}

void ReportScriptFailure(EContentIssue kind, const std::string& path, const std::string& what, bool signatureInFile) {
    const std::string after = what.empty() ? std::string() : " (" + what + ")";
    if (!FileExists(path.c_str())) {
        ReportContent(kind, path, 0, 0, "no such script file" + after);
        return;
    }
    const std::vector<TCompileMessage> messages = ParseCompileMessages(GetLastCompileMessages());
    // The compilation that failed may not have begun: a first line that gives no signature the
    // compiler reads leaves the messages of an earlier run, so the signature is checked first.
    ErrName err = nullptr;
    std::unique_ptr<char[]> text = ReadWholeFile(path.c_str(), &err);
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    ScriptSignature sig;
    // If the file exists but cannot be read, the signature checks are skipped and the messages
    // decide.
    const std::string signature = text ? ScriptSignatureLine(text.get()) : std::string();
    if (text && signatureInFile && signature.empty()) {
        ReportContent(kind, path, 1, 0, "the first line gives no signature (\"// RETURN, TYPE NAME, ...\")" + after);
        return;
    }
    if (text && signatureInFile && compiler && !compiler->ParseSignature(signature.c_str(), sig)) {
        ReportContent(kind, path, 1, 0, "the signature \"" + signature + "\" does not parse" + after);
        return;
    }
    if (messages.empty()) {
        ReportContent(kind, path, 0, 0, "does not compile" + after);
        return;
    }
    // Later messages are dropped.
    const TCompileMessage& first = messages.front();
    ReportContent(kind, path, first.line, first.column, first.text + after);
}
