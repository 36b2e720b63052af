// fake_class_compiler_test.h -- a stand-in for the script library in the class tests.
//
// It "compiles" a script file by opening it through the global file functions (so paths are
// confined exactly as for real scripts) and reading the signature of its first "//" line; type
// names map to fixed words. Value scripts compile unless their text contains "error".
#pragma once

#include "engine/files/mounts.h"
#include "game/objects/script_class_services.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Signatures enter m_Library only through a successful LoadWithSignature, and FindScriptSignature
// answers from there without opening a file. The public counters and sets let a test check what
// was loaded and whether value scripts were released.
class CFakeClassCompiler : public IScriptClassCompiler {
public:
    // The path is compared as an exact string, and on a miss the output is left untouched.
    bool FindScriptSignature(const char* path, TScriptSigKey* out) override {
        auto it = m_Library.find(path);
        if (it == m_Library.end()) return false;
        *out = it->second;
        return true;
    }
    // The signature is stored last, after every check has passed, so a failed load leaves an
    // earlier entry for the path in place. The output may nevertheless have been changed by then.
    // Failed attempts count in loads too.
    ErrName LoadWithSignature(const char* path, TScriptSigKey* out) override {
        ++loads;
        std::string text;
        if (ErrName err = ReadText(path, &text)) return err;
        if (text.compare(0, 2, "//") != 0) return ERR_UNKNOWN;
        size_t end = text.find_first_of("\r\n");
        // The text between the slashes and the line end is parsed: for "//void,Unit" and a line
        // break at index 11, that is the 9 characters from index 2. Without a line break the rest
        // of the file is taken.
        if (!ParseSignature(text.substr(2, end == std::string::npos ? std::string::npos : end - 2).c_str(), out))
            return ERR_UNKNOWN;
        if (text.find("syntax error") != std::string::npos) return ERR_UNKNOWN;
        m_Library[path] = *out;
        return nullptr;
    }
    // Needs no signature line and leaves loads alone; success is visible only in the behaviours
    // set.
    ErrName LoadBehaviour(const char* path) override {
        std::string text;
        if (ErrName err = ReadText(path, &text)) return err;
        if (text.find("syntax error") != std::string::npos) return ERR_UNKNOWN;
        behaviours.insert(path);
        return nullptr;
    }
    TCompiledScript* CompileValueScript(const char* text) override {
        if (std::string(text).find("error") != std::string::npos) return nullptr;
        ++liveValueScripts;
        // The handle is really a heap string behind a cast, so it must go back through
        // FreeValueScript and must not be used as a real compiled script.
        return reinterpret_cast<TCompiledScript*>(new std::string(text));
    }
    // Call it once for each successful compile; liveValueScripts then returns to zero.
    void FreeValueScript(TCompiledScript* script) override {
        --liveValueScripts;
        delete reinterpret_cast<std::string*>(script);
    }
    // Splits at commas and takes the first word of each part as a type, ignoring a parameter name
    // after it. The words become return type, parameter count, parameter types: "void,Unit u,int
    // n" gives 0, 2, 21, 1. Unknown types and empty parts fail, leaving the output empty.
    bool ParseSignature(const char* text, TScriptSigKey* out) override {
        static const std::map<std::string, uint16_t> kTypes = {
            {"void", 0}, {"int", 1}, {"float", 2}, {"bool", 3}, {"str", 5}, {"point", 6}, {"Obj", 20}, {"Unit", 21}};
        std::vector<std::string> parts;
        std::string s = text;
        size_t start = 0;
        // The part is pushed before the end test, so even an empty text yields one part and
        // types[0] exists once the checks below have passed.
        for (;;) {
            size_t comma = s.find(',', start);
            parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        out->words.clear();
        std::vector<uint16_t> types;
        for (std::string& p : parts) {
            size_t b = p.find_first_not_of(" \t");
            if (b == std::string::npos) return false;
            size_t e = p.find_first_of(" \t", b);
            auto it = kTypes.find(p.substr(b, e == std::string::npos ? std::string::npos : e - b));
            if (it == kTypes.end()) return false;
            types.push_back(it->second);
        }
        out->words.push_back(types[0]);
        out->words.push_back(static_cast<uint16_t>(types.size() - 1));
        out->words.insert(out->words.end(), types.begin() + 1, types.end());
        return true;
    }
    void WriteCompileLog(const char* text) override { compileLog += text; }

    std::string compileLog;
    std::set<std::string> behaviours;
    int loads = 0;
    int liveValueScripts = 0;

private:
    static ErrName ReadText(const char* path, std::string* out) {
        ErrName err = nullptr;
        std::unique_ptr<CFile> f = FileOpen(path, 65, &err);
        if (!f) return err ? err : ERR_FILE;
        char buf[512];
        for (;;) {
            uint32_t n = 0;
            ErrName r = f->Read(buf, sizeof buf, &n);
            // Appending before looking at the status keeps bytes that arrive together with it.
            out->append(buf, n);
            if (r || n == 0) break;
        }
        return nullptr;
    }

    std::map<std::string, TScriptSigKey> m_Library;
};
