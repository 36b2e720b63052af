#include "platform/sdl_dynamic.h"

#include <dlfcn.h>

#include <mutex>

namespace sdl_dynamic {

namespace {

void* g_Library = nullptr;
const char* g_Error = "";
std::once_flag g_Once;

void Open() {
    // The soname of SDL 2's shared library; the development package's unversioned name as a
    // fallback.
    for (const char* file : {"libSDL2-2.0.so.0", "libSDL2.so"}) {
        g_Library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (g_Library) return;
    }
    g_Error = "the SDL2 library (libSDL2-2.0.so.0) could not be loaded";
}

}  // namespace

void* Symbol(const char* name) {
    std::call_once(g_Once, Open);
    return g_Library ? dlsym(g_Library, name) : nullptr;
}

const char* LoadError() {
    std::call_once(g_Once, Open);
    return g_Error;
}

}  // namespace sdl_dynamic
