#include "game/objects/script_class_services.h"

#include "engine/files/language_list.h"

namespace {
IScriptClassCompiler* g_Compiler = nullptr;
TScriptClassViewHooks g_ViewHooks;
ScriptClassTranslator g_Translator = nullptr;
bool g_VisibleDestLocks = false;
} // namespace

IScriptClassCompiler* GetScriptClassCompiler() { return g_Compiler; }
void SetScriptClassCompiler(IScriptClassCompiler* compiler) { g_Compiler = compiler; }

const TScriptClassViewHooks& GetScriptClassViewHooks() { return g_ViewHooks; }
void SetScriptClassViewHooks(const TScriptClassViewHooks& hooks) { g_ViewHooks = hooks; }

void SetScriptClassTranslator(ScriptClassTranslator translator) { g_Translator = translator; }
std::string TranslateClassText(const char* value, const char* context) {
    if (!value) return std::string();
    if (g_Translator) return g_Translator(value, context);
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? std::string(table->Translate(value, context)) : std::string(value);
}

void SetVisibleDestLocks(bool on) { g_VisibleDestLocks = on; }
bool GetVisibleDestLocks() { return g_VisibleDestLocks; }

void ResetScriptClassServices() {
    g_Compiler = nullptr;
    g_ViewHooks = TScriptClassViewHooks();
    g_Translator = nullptr;
    g_VisibleDestLocks = false;
}
