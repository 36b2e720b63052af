// script_class_compiler.h -- the script classes' compile step over the script library.
//
// Methods, verifiers and completion scripts are library scripts named by their path; behaviour
// scripts likewise, with the signature "void, Obj This"; value scripts are compiled on their
// own ("str OUT, Obj this") and owned by their class. The script engine must be set up first:
// signatures name the object types its modules register.
#pragma once

#include "game/objects/script_class_services.h"

struct ScriptSignature;

class CLibraryClassCompiler : public IScriptClassCompiler {
public:
    bool FindScriptSignature(const char* path, TScriptSigKey* out) override;
    // A file whose signature line does not parse stores nothing: that answers "Unknown error"
    // here, not success.
    ErrName LoadWithSignature(const char* path, TScriptSigKey* out) override;
    ErrName LoadBehaviour(const char* path) override;
    TCompiledScript* CompileValueScript(const char* text) override;
    void FreeValueScript(TCompiledScript* script) override;
    bool ParseSignature(const char* text, TScriptSigKey* out) override;
    void WriteCompileLog(const char* text) override;
    std::string LastCompileMessage() override { return m_LastMessage; }

private:
    std::string m_LastMessage;
};

// Makes the classes compile through the script library (the game's start-up calls it once the
// script engine is set up); UninstallLibraryClassCompiler takes it out again at shut-down.
void InstallLibraryClassCompiler();
void UninstallLibraryClassCompiler();

// The words a method key compares: return type word, parameter count, parameter type words.
TScriptSigKey MakeScriptSigKey(const ScriptSignature& sig);
// The code block of a value script (it is one; the handle only hides the type).
const uint8_t* GetValueScriptCode(const TCompiledScript* script);
