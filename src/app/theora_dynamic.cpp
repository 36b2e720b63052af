#include "app/theora_dynamic.h"

#include "platform/lazy_library.h"

#include <cstring>

namespace theora_dynamic {

namespace {

// The encoder's library uses functions of the decoder's without naming it as a dependency: the
// decoder's is opened first, its symbols visible to the libraries opened after it.
os::LazyLibrary g_Decoder("libtheoradec.so.1", RTLD_GLOBAL);
os::LazyLibrary g_Encoder("libtheoraenc.so.1", RTLD_LOCAL);

}  // namespace

void* Symbol(const char* name) {
    void* lib = g_Decoder.Handle();
    if (std::strncmp(name, "th_encode_", 10) == 0) lib = lib ? g_Encoder.Handle() : nullptr;
    return lib ? dlsym(lib, name) : nullptr;
}

}  // namespace theora_dynamic
