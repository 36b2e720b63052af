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

void* Open(Library& lib, int flags) {
    std::call_once(lib.once, [&lib, flags] { lib.handle = dlopen(lib.file, RTLD_NOW | flags); });
    return lib.handle;
}

}  // namespace

void* Symbol(const char* name) {
    // The encoder's library uses functions of the decoder's without naming it as a dependency:
    // the decoder's goes first, its symbols visible to the libraries opened after it.
    void* lib = Open(g_Decoder, RTLD_GLOBAL);
    if (std::strncmp(name, "th_encode_", 10) == 0) lib = lib ? Open(g_Encoder, RTLD_LOCAL) : nullptr;
    return lib ? dlsym(lib, name) : nullptr;
}

}  // namespace theora_dynamic
