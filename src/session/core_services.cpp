/*
 * Puts the global engine services in place and takes them down again; the resource cache itself is
 * not deleted here.
 */
#include "session/core_services.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_blend.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "session/current_adventure.h"

namespace {
constexpr size_t kScopeTraceCapacity = 65536;
}

void StartCoreServices(const CHashIni* config) {
    if (!GetScopeTrace()) SetScopeTrace(new CScopeTrace(kScopeTraceCapacity));

    CRLCache* cache = GetRLCache();
    // The previous loader is taken out first and handed to the new one, which keeps it in the
    // chain.
    cache->SetLoader(std::make_unique<CEngineResourceLoader>(cache->TakeLoader()));
    InstallBitmapLoaders();  // bitmaps and fonts load through the resource chain from here on
    InstallFontLoaders();
    CreateBlendCache();

    // A null config is allowed and, like a missing key, opens no log file.
    const char* logFile = config ? config->GetValue("system", "LogFile") : nullptr;
    if (logFile) GetLog()->Open(logFile);  // the log still reaches the debugger output on failure

    InstallAdventureNameHook();
}

void StopCoreServices() {
    ResetLanguageList();
    DestroyBlendCache();
    CScopeTrace* trace = GetScopeTrace();
    // The global pointer is cleared before the delete, so GetScopeTrace does not return a freed
    // trace.
    SetScopeTrace(nullptr);
    delete trace;
    DeleteLog();
}
