// lazy_library.h -- a shared library opened at its first use, by the soname Debian's package
// installs, so that a program that never calls into it neither loads nor relocates it at start.
// Handle() and Symbol() answer null when the library cannot be opened; the first call opens it,
// once, from any thread.
#pragma once

#include <dlfcn.h>

#include <mutex>

namespace os {

class LazyLibrary {
public:
    // `flags` is RTLD_LOCAL, or RTLD_GLOBAL for a library whose symbols libraries opened later
    // use without naming it as a dependency.
    // Constant: a library object at namespace scope costs the program's start nothing.
    constexpr LazyLibrary(const char* soname, int flags) : m_File(soname), m_Flags(flags) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    void* Handle() {
        std::call_once(m_Once, [this] { m_Handle = dlopen(m_File, RTLD_NOW | m_Flags); });
        return m_Handle;
    }
    void* Symbol(const char* name) {
        void* handle = Handle();
        return handle ? dlsym(handle, name) : nullptr;
    }

private:
    const char* m_File;
    int m_Flags;
    void* m_Handle = nullptr;
    std::once_flag m_Once;
};

}  // namespace os
