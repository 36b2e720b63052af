/*
 * Connects script classes to the script library and the script compiler through the world's
 * classCompiler hook. Method and behaviour paths become library entries, and a stored signature is
 * turned into the word list that the method tables compare. Value scripts stay outside the library
 * as code blocks, which FreeValueScript releases. One static object serves the hook, and its only
 * state is the message of the last behaviour load.
 */
#include "game/objects/script_class_compiler.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/world/world.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
CLibraryClassCompiler g_LibraryCompiler;
}

void InstallLibraryClassCompiler() { GetWorld().Hooks().classCompiler = &g_LibraryCompiler; }

void UninstallLibraryClassCompiler() {
    // The hook is cleared only while it still points at this object, so a different compiler
    // installed since then stays in place.
    if (GetWorld().Hooks().classCompiler == &g_LibraryCompiler) GetWorld().Hooks().classCompiler = nullptr;
}

// Parameter names do not enter the key, so "Obj this" and "Obj This" compare equal. "bool, Obj
// this, Obj other" gives four words: the bool type, 2, then the Obj type twice. A negative count
// becomes 0, because -1 would turn into 65535 in the cast.
TScriptSigKey MakeScriptSigKey(const ScriptSignature& sig) {
    TScriptSigKey key;
    const int count = sig.paramCount < 0 ? 0 : sig.paramCount;
    key.words.push_back(sig.returnType);
    key.words.push_back(static_cast<uint16_t>(count));
    for (int i = 0; i < count && i < static_cast<int>(kMaxScriptParams); ++i) key.words.push_back(sig.params[i].type);
    return key;
}

const uint8_t* GetValueScriptCode(const TCompiledScript* script) {
    return reinterpret_cast<const uint8_t*>(script);
}

bool CLibraryClassCompiler::FindScriptSignature(const char* path, TScriptSigKey* out) {
    CScriptLibrary& lib = GetScriptLibrary();
    // An unknown path leaves *out untouched.
    if (!lib.Find(path)) return false;
    *out = MakeScriptSigKey(lib.FindSignature(path));
    return true;
}

ErrName CLibraryClassCompiler::LoadWithSignature(const char* path, TScriptSigKey* out) {
    CScriptLibrary& lib = GetScriptLibrary();
    ScriptSignature sig;
    if (ErrName err = lib.LoadWithSignature(path, path, true, &sig)) return err;
    if (!lib.Find(path)) return ERR_UNKNOWN;
    *out = MakeScriptSigKey(lib.FindSignature(path));
    return nullptr;
}

ErrName CLibraryClassCompiler::LoadBehaviour(const char* path) {
    const ErrName err = GetScriptLibrary().LoadFile(path, path, "void, Obj This", true);
    // The compiler's messages are its last run's: they belong to this script only when it was
    // read (a file that cannot be read is never compiled). The first one, "(line, column): words"
    // (a text compiled has no source name), names the place.
    m_LastMessage.clear();
    if (err && FileExists(path)) {
        const std::string& all = GetLastCompileMessages();
        std::string first = all.substr(0, all.find('\n'));
        unsigned long line = 0, column = 0;
        int used = 0;
        if (std::sscanf(first.c_str(), "(%lu, %lu): %n", &line, &column, &used) == 2 && used > 0)
            first = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + first.substr(used);
        m_LastMessage = first;
    }
    return err;
}

TCompiledScript* CLibraryClassCompiler::CompileValueScript(const char* text) {
    uint32_t size = 0;
    return reinterpret_cast<TCompiledScript*>(CompileScript(text, "str OUT, Obj this", &size));
}

void CLibraryClassCompiler::FreeValueScript(TCompiledScript* script) {
    FreeCodeBlock(reinterpret_cast<uint8_t*>(script));
}

bool CLibraryClassCompiler::ParseSignature(const char* text, TScriptSigKey* out) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    ScriptSignature sig;
    if (!compiler || !compiler->ParseSignature(text, sig)) return false;
    *out = MakeScriptSigKey(sig);
    return true;
}

void CLibraryClassCompiler::WriteCompileLog(const char* text) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (compiler && compiler->log) compiler->log->Write(text, static_cast<uint32_t>(std::strlen(text)));
}
