#include "script/script_modules.h"

#include "engine/files/file.h"

#include <initializer_list>

namespace {

// Append only. The built-ins are not listed: Setup registers them before the first entry.
constexpr std::initializer_list<ScriptModuleCallback> kScriptModules = {};

}  // namespace

const ScriptModuleCallback* GetScriptModuleCallbacks(size_t* count) {
    *count = kScriptModules.size();
    return kScriptModules.begin();
}

ErrName SetupScriptEngine(std::unique_ptr<CFile> log) {
    size_t count = 0;
    const ScriptModuleCallback* callbacks = GetScriptModuleCallbacks(&count);
    return GetScriptEngine().Setup(callbacks, count, std::move(log));
}
