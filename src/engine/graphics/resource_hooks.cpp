/*
 * Routes bitmap and font loading through one shared table of function pointers. Each call reads
 * the table anew, so a newly installed set takes effect at once, and an empty slot gives a failure
 * answer instead of a call.
 */
#include "engine/graphics/resource_hooks.h"

ZR_IMPLEMENT_CLASS(CFontResource, CObject, "CFontResource")

namespace {
TGraphicsLoaders g_Loaders;
}

// Replaces the whole table: a slot left null in the argument is uninstalled.
void SetGraphicsLoaders(const TGraphicsLoaders& loaders) { g_Loaders = loaders; }
const TGraphicsLoaders& GetGraphicsLoaders() { return g_Loaders; }
void ResetGraphicsLoaders() { g_Loaders = TGraphicsLoaders{}; }

CObject* LoadBitmapFile(const char* path, ErrName* outErr, uint32_t flags) {
    if (g_Loaders.loadBitmapFile) return g_Loaders.loadBitmapFile(path, outErr, flags);
    if (outErr) *outErr = ERR_NOTIMPL;
    return nullptr;
}

ErrName SaveBitmapFile(const char* path, CObject* bitmap, uint32_t flags) {
    if (g_Loaders.saveBitmapFile) return g_Loaders.saveBitmapFile(path, bitmap, flags);
    return ERR_NOTIMPL;
}

CObject* LoadABCFFont(const char* path) {
    return g_Loaders.loadABCFFont ? g_Loaders.loadABCFFont(path) : nullptr;
}

CFontResource* CreateFontResource(bool sfnt) {
    return g_Loaders.createFont ? g_Loaders.createFont(sfnt) : nullptr;
}
