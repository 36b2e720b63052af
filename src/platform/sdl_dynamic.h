// sdl_dynamic.h -- SDL2, loaded when a program first calls into it.
//
// The engine does not link SDL2: a program that never opens a window (the developer tool's
// script, file and game commands, the headless game) would otherwise load SDL and the forty-odd
// libraries behind it (X11, Wayland, sound servers) at every start, which costs more than most
// of those commands. The platform files call SDL through ZR_SDL(SDL_Name)(args...): the first
// call of a function opens the SDL2 shared library (its soname, as installed by the Debian
// package) and looks the function up by name; its type is the one SDL's header declares.
// When SDL cannot be loaded, every function answers failure: -1 for int results, null
// pointers, zero for the others, and SDL_GetError says why.
#pragma once

#include <SDL.h>

#include <type_traits>

namespace sdl_dynamic {

// The function of that name in the SDL2 library, or null (library or symbol missing).
void* Symbol(const char* name);
// Why SDL could not be loaded ("" while it could).
const char* LoadError();

template <class R, class... A> struct Missing {
    static R Call(A...) {
        if constexpr (std::is_same_v<R, int>) return -1;
        else if constexpr (!std::is_void_v<R>) return R{};
    }
};
template <class... A> struct Missing<const char*, A...> {
    static const char* Call(A...) { return LoadError(); }
};

template <class R, class... A> R (*Resolve(R (*)(A...), const char* name))(A...) {
    void* p = Symbol(name);
    return p ? reinterpret_cast<R (*)(A...)>(p) : &Missing<R, A...>::Call;
}

}  // namespace sdl_dynamic

// The function, resolved once per call site. decltype does not make the program link SDL.
#define ZR_SDL(name) \
    ([] { \
        static const auto fn = ::sdl_dynamic::Resolve(static_cast<decltype(&::name)>(nullptr), #name); \
        return fn; \
    }())
