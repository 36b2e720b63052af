// The script class file reader over arbitrary bytes: every element handler, the integer and
// list readers, then completion of a second class loaded from the same bytes as the first's
// heir. Scripts "compile" without reading any file, so method, verifier and value paths run.
#include "game/objects/cmd_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <cstdint>
#include <string>

namespace {

class CAcceptAll : public IScriptClassCompiler {
public:
    bool FindScriptSignature(const char*, TScriptSigKey*) override { return false; }
    ErrName LoadWithSignature(const char* path, TScriptSigKey* out) override {
        if (path[0] == 'x') return ERR_UNKNOWN;
        out->words = {0, 1, static_cast<uint16_t>(path[0])};
        return nullptr;
    }
    ErrName LoadBehaviour(const char* path) override { return path[0] == 'x' ? ERR_UNKNOWN : nullptr; }
    TCompiledScript* CompileValueScript(const char* text) override {
        return text[0] ? reinterpret_cast<TCompiledScript*>(new std::string(text)) : nullptr;
    }
    void FreeValueScript(TCompiledScript* s) override { delete reinterpret_cast<std::string*>(s); }
    bool ParseSignature(const char*, TScriptSigKey* out) override {
        out->words = {0, 1, 'v'};
        return true;
    }
    void WriteCompileLog(const char*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CAcceptAll compiler;
    CCmdRegistry commands;  // fresh each run: default commands keep class pointers
    commands.AddCmd("go");
    GetWorld().Hooks().classCompiler = &compiler;
    GetWorld().SetCmdRegistry(&commands);
    {
        const char* text = reinterpret_cast<const char*>(data);
        CZRScriptClass parent, child;
        parent.LoadBuffer(text, size, "fuzz.sc.xml");
        child.LoadBuffer(text, size, "fuzz.sc.xml");
        child.SetParent(&parent);
        child.InheritProperties();
        child.InheritMethods();
        CZRScriptClass::CommonAncestor(&child, &parent);
    }
    GetWorld().SetCmdRegistry(nullptr);
    GetWorld().Hooks().classCompiler = nullptr;
    return 0;
}
