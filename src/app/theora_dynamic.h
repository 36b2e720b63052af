// theora_dynamic.h -- the Theora video codec, loaded when a program first calls into it.
//
// Debian's decoder library brings in cairo and, behind it, X11, fontconfig, freetype and a dozen
// more libraries: linked, they would load at every start of every program, the developer tool's
// quick commands included, for the few that play or make a movie. The movie reader and the
// movie maker call Theora through ZR_THEORA(th_name)(args...): the first call of a function
// opens the decoder's shared library (th_encode_* the encoder's), by its soname, and looks the
// function up by name; its type is the one Theora's headers declare. When a library cannot be
// loaded, every function answers failure: TH_EFAULT for int results, -1 for a time, null
// pointers, nothing for the others.
#pragma once

#include <theora/theoradec.h>
#include <theora/theoraenc.h>

#include <type_traits>

namespace theora_dynamic {

// The function of that name in the decoder's library (the encoder's for th_encode_*), or null
// (library or symbol missing).
void* Symbol(const char* name);

template <class R, class... A> struct Missing {
    static R Call(A...) {
        if constexpr (std::is_same_v<R, int>) return TH_EFAULT;
        else if constexpr (std::is_same_v<R, double>) return -1;
        else if constexpr (!std::is_void_v<R>) return R{};
    }
};

template <class R, class... A> R (*Resolve(R (*)(A...), const char* name))(A...) {
    void* p = Symbol(name);
    return p ? reinterpret_cast<R (*)(A...)>(p) : &Missing<R, A...>::Call;
}

}  // namespace theora_dynamic

// The function, resolved once per call site. decltype does not make the program link Theora.
#define ZR_THEORA(name) \
    ([] { \
        static const auto fn = ::theora_dynamic::Resolve(static_cast<decltype(&::name)>(nullptr), #name); \
        return fn; \
    }())
