#include "game/objects/script_class_services.h"

#include "engine/files/language_list.h"
#include "game/world/world.h"

namespace {
bool g_VisibleDestLocks = false;
} // namespace

std::string TranslateClassText(const char* value, const char* context) {
    if (!value) return std::string();
    if (ScriptClassTranslator translate = GetWorld().Hooks().classTranslator) return translate(value, context);
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? std::string(table->Translate(value, context)) : std::string(value);
}

void SetVisibleDestLocks(bool on) { g_VisibleDestLocks = on; }
bool GetVisibleDestLocks() { return g_VisibleDestLocks; }

void ResetScriptClassServices() {
    TZRHooks& hooks = GetWorld().Hooks();
    hooks.classCompiler = nullptr;
    hooks.classView = TScriptClassViewHooks();
    hooks.classTranslator = nullptr;
    g_VisibleDestLocks = false;
}
