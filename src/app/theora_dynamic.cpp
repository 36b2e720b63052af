#include "app/theora_dynamic.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace theora_dynamic {

namespace {

struct Library {
    explicit Library(const char* soname) : file(soname) {}
    const char* file;  // the soname Debian's package installs
    void* handle = nullptr;
    std::once_flag once;
};

Library g_Decoder("libtheoradec.so.1");
Library g_Encoder("libtheoraenc.so.1");

void* Open(Library& lib) {
    std::call_once(lib.once, [&lib] { lib.handle = dlopen(lib.file, RTLD_NOW | RTLD_LOCAL); });
    return lib.handle;
}

}  // namespace

void* Symbol(const char* name) {
    void* lib = Open(std::strncmp(name, "th_encode_", 10) == 0 ? g_Encoder : g_Decoder);
    return lib ? dlsym(lib, name) : nullptr;
}

}  // namespace theora_dynamic
