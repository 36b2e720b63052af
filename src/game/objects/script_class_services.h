// script_class_services.h -- what the script classes need from the script library, the view and
// the text tables, behind small hooks that the game installs at start-up in the world's hook table
// (GetWorld().Hooks(): classCompiler, classView, classTranslator).
//
// A class file names scripts by path (`zs`, `verify`, `onfinish`, `script`) and bitmaps by file
// name (`icon`). Every such name goes through the file layer's global functions, whose
// operating-system service refuses absolute paths, drive letters and ".." components; nothing
// here opens a file by itself.
//
// The compile step is one narrow interface, `IScriptClassCompiler`, so the class reader does not
// depend on how the script library stores its code. Without an installed compiler every method
// and behaviour script fails to compile (methods: "Error in script").
#pragma once

#include "engine/core/errors.h"
#include "game/world/hook_entries.h"  // TScriptClassViewHooks, ScriptClassTranslator

#include <cstdint>
#include <string>
#include <vector>

// Opaque to the classes: a compiled value script, a shared bitmap and an entity description.
struct TCompiledScript;
struct TSharedBitmap;
class Entity;

// A script signature as the ordered words that method keys compare: the return type word, the
// parameter count, then each parameter's type word. Parameter names and OUT flags take no part.
struct TScriptSigKey {
    std::vector<uint16_t> words;
    bool operator<(const TScriptSigKey& o) const { return words < o.words; }
    bool operator==(const TScriptSigKey& o) const { return words == o.words; }
};

class IScriptClassCompiler {
public:
    virtual ~IScriptClassCompiler() = default;
    // The stored signature of a script the library already holds under `path`; false when it
    // holds none.
    virtual bool FindScriptSignature(const char* path, TScriptSigKey* out) = 0;
    // Loads `path` (name and file name alike) and compiles it even when the library holds the
    // name, with the signature of the file's first "//" line; stores it under the path.
    virtual ErrName LoadWithSignature(const char* path, TScriptSigKey* out) = 0;
    // Loads and compiles a behaviour script with the signature "void, Obj This", forced.
    virtual ErrName LoadBehaviour(const char* path) = 0;
    // Compiles a script text with "str OUT, Obj this"; null when it does not compile. The
    // caller owns the result and frees it with FreeValueScript.
    virtual TCompiledScript* CompileValueScript(const char* text) = 0;
    virtual void FreeValueScript(TCompiledScript* script) = 0;
    // Parses a signature text such as "void, Obj this"; false when it does not parse.
    virtual bool ParseSignature(const char* text, TScriptSigKey* out) = 0;
    // Writes to the script engine's compile log when there is one.
    virtual void WriteCompileLog(const char* text) = 0;
    // The first message of the last compilation that failed ("file(line, column): words"); empty
    // when there is none.
    virtual std::string LastCompileMessage() { return {}; }
};

// The installed compiler (GetWorld().Hooks().classCompiler) is null while there is none. The
// caller keeps ownership of what it installs.

// The view's shared bitmap cache and entity descriptions (TScriptClassViewHooks): unset hooks
// fail every load with "Not implemented yet", so icons and entities stay empty.

// Translation of shown names (ScriptClassTranslator): without an installed translator the
// language's main table answers (the value itself while no language is chosen).
std::string TranslateClassText(const char* value, const char* context);

// The switch "VisibleDestLocks" of section "system" of "Config.ini" (off by default).
void SetVisibleDestLocks(bool on);
bool GetVisibleDestLocks();

// Puts every hook above back to its start state; for tests.
void ResetScriptClassServices();
