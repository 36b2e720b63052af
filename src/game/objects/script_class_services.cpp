/*
 * Reads and writes the hooks and the switch kept in the world object, so this code holds no state
 * of its own.
 */
#include "game/objects/script_class_services.h"

#include "engine/files/language_list.h"
#include "game/world/world.h"

std::string TranslateClassText(const char* value, const char* context) {
    if (!value) return std::string();
    // An installed translator wins outright; the language table is asked only without one.
    if (ScriptClassTranslator translate = GetWorld().Hooks().classTranslator) return translate(value, context);
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? std::string(table->Translate(value, context)) : std::string(value);
}

void SetVisibleDestLocks(bool on) { GetWorld().Values().visibleDestLocks = on; }
bool GetVisibleDestLocks() { return GetWorld().Values().visibleDestLocks; }

void ResetScriptClassServices() {
    TZRHooks& hooks = GetWorld().Hooks();
    // Only unhooked, not freed: the installer still owns it.
    hooks.classCompiler = nullptr;
    hooks.classView = TScriptClassViewHooks();
    hooks.classTranslator = nullptr;
    GetWorld().Values().visibleDestLocks = false;
}
