// script_library.h -- the store of compiled named scripts.
//
// Modules load ".zs" files (or texts) under a name, with a signature they give or with the one
// written in the file's first line ("//" and the signature string), and later find, run or start
// them by name. Each script is compiled once and its code block is shared by every thread that
// runs it. Every block gets a checksum when it is stored (before any instruction carries an
// executed mark), so that a saved script thread can prove on loading that its code is the same.
//
// Names are matched exactly (case-sensitive); the name hash only orders the map. A forced load
// frees the old block of its name: no thread may still be running it.
#pragma once

#include "engine/core/errors.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

struct ScriptLibraryEntry {
    std::string name;
    uint8_t* code = nullptr;  // owned
    uint32_t checksum = 0;
    std::string source;  // the compiled text, for the crash report's script lines
};

class CScriptLibrary {
public:
    CScriptLibrary() = default;
    ~CScriptLibrary();
    CScriptLibrary(const CScriptLibrary&) = delete;
    CScriptLibrary& operator=(const CScriptLibrary&) = delete;

    // Reads the file through the global file functions and compiles it against `signature`.
    // Null when the name is present and `force` is false (nothing is read); the file functions'
    // error; or CompileAndStore's answer.
    ErrName LoadFile(const char* name, const char* path, const char* signature, bool force);
    // Takes the signature from the file's first line. With `out`, an already known name (and no
    // force) answers its stored signature without reading. A signature line that does not parse
    // answers null and stores nothing.
    ErrName LoadWithSignature(const char* name, const char* path, bool force, ScriptSignature* out);
    // Compiles and stores; keeps an older script of the name when the compilation fails
    // (ERR_UNKNOWN; the messages are in the compile log).
    // With a prelude, a text that starts with the prelude's text goes on from its compiled state
    // (the same block as compiling it whole).
    ErrName CompileAndStore(const char* name, const char* text, const char* signature, bool force,
                            const CScriptPrelude* prelude = nullptr);

    // The signature stored under the name; a preset (unparsed) one is entered when none is.
    ScriptSignature& FindSignature(const char* name);
    const ScriptLibraryEntry* Find(const char* name) const;
    // The name of the script whose block this is, or null.
    const char* FindNameByCode(const uint8_t* code) const;
    // Runs the named script to its end (RunScriptCodeArgs): its error name, or ERR_NOTFOUND.
    ErrName Run(const char* name, const ScriptArg* args, uint32_t count);

    size_t Count() const { return m_Scripts.size(); }

private:
    using Key = std::pair<uint32_t, std::string>;
    static Key MakeKey(const char* name);

    std::map<Key, ScriptLibraryEntry> m_Scripts;
    std::map<std::string, ScriptSignature> m_Signatures;
};

// The signature text of a script file: the rest of its first non-blank line when that line
// starts with "//", up to the line's end; otherwise empty.
std::string ScriptSignatureLine(const char* text);
// The checksum saved with script threads: the text hash over the first code-size bytes of the
// block, header included.
uint32_t ScriptCodeChecksum(const uint8_t* block);
// The name hash that orders the library.
uint32_t ScriptNameHash(const char* name);

// The current library, created at first use. Each game's start loads its classes' scripts into it
// by force, which frees the blocks of the same names: a game that runs beside another keeps a
// library of its own, taken out with TakeScriptLibrary when it stops being current and put back
// with PutScriptLibrary.
CScriptLibrary& GetScriptLibrary();
// Destroys the current library and its blocks. For shut-down and tests.
void ResetScriptLibrary();
// Hands the current library to the caller (null when none was made; the next use makes a new
// one), and makes one current (destroying the one there was; null: a new one at the next use).
std::unique_ptr<CScriptLibrary> TakeScriptLibrary();
void PutScriptLibrary(std::unique_ptr<CScriptLibrary> library);
