// The expat functions the XML reader calls, each resolved in the library on its first call.
#include "engine/files/expat_dynamic.h"

#include "platform/lazy_library.h"

#include <expat.h>

#include <atomic>
#include <memory>

namespace expat_dynamic_detail {

constexpr const char* kSoname = "libexpat.so.1";

// The library the functions are looked up in: the installed one, or a test's.
constinit os::LazyLibrary g_Installed(kSoname, RTLD_LOCAL);
// Owns the library that g_Library points at while a test has replaced the installed one; null
// otherwise.
std::unique_ptr<os::LazyLibrary> g_TestLibrary;
// The name LoadError opens and prints. UseLibraryForTest stores the caller's pointer here, not a
// copy, so that string has to outlive its use.
const char* g_Soname = kSoname;
std::atomic<os::LazyLibrary*> g_Library{&g_Installed};

os::LazyLibrary& Library() { return *g_Library.load(std::memory_order_acquire); }

// The functions' addresses once looked up, by the order of kNames.
enum EFunction {
    kParserCreate, kParserFree, kSetUserData, kSetElementHandler, kSetCharacterDataHandler, kParse,
    kGetErrorCode, kErrorString, kGetCurrentLineNumber, kGetCurrentColumnNumber, kFunctionCount
};
// Each name must stand at the position of its enumerator: Find casts the address to the type its
// caller asks for, so a swapped pair would call a function through the wrong signature.
constexpr const char* kNames[kFunctionCount] = {
    "XML_ParserCreate", "XML_ParserFree", "XML_SetUserData", "XML_SetElementHandler",
    "XML_SetCharacterDataHandler", "XML_Parse", "XML_GetErrorCode", "XML_ErrorString",
    "XML_GetCurrentLineNumber", "XML_GetCurrentColumnNumber",
};
std::atomic<void*> g_Functions[kFunctionCount];

// Answers the remembered address, or looks it up and remembers it. A failed lookup is not stored,
// so the next call asks the library again. Two threads may both look up a function at first; each
// then stores the answer for the same name.
template <class F> F Find(EFunction f) {
    void* p = g_Functions[f].load(std::memory_order_acquire);
    if (!p) {
        p = Library().Symbol(kNames[f]);
        if (p) g_Functions[f].store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
}

}  // namespace expat_dynamic_detail

using namespace expat_dynamic_detail;

namespace expat_dynamic {

bool Loaded() { return Library().Handle() != nullptr; }

std::string LoadError() {
    if (Loaded()) return {};
    // Opening it again fails again, and the loader says why.
    void* h = dlopen(g_Soname, RTLD_NOW | RTLD_LOCAL);
    // The message is read before another loader call can replace it. If this second attempt
    // succeeds there is no reason to add, and the extra handle is closed again.
    const char* why = h ? nullptr : dlerror();
    if (h) dlclose(h);
    std::string text = std::string("the XML library ") + g_Soname + " could not be loaded";
    if (why) text += std::string(" (") + why + ")";
    return text;
}

// The cached addresses belong to the library used before, so they are emptied and the next call of
// each function looks it up anew. Replacing g_TestLibrary destroys the earlier test library while
// g_Library may still point at it, hence the rule that no other thread parses.
void UseLibraryForTest(const char* soname) {
    g_Soname = soname ? soname : kSoname;
    g_TestLibrary = soname ? std::make_unique<os::LazyLibrary>(soname, RTLD_LOCAL) : nullptr;
    g_Library.store(soname ? g_TestLibrary.get() : &g_Installed, std::memory_order_release);
    for (auto& f : g_Functions) f.store(nullptr, std::memory_order_relaxed);
}

}  // namespace expat_dynamic

// Each answers as expat does for a parser it could not make: no parser, an error status.
extern "C" {

XML_Parser XML_ParserCreate(const XML_Char* encoding) {
    // The type comes from the declaration in expat.h, so the cast follows that header's signature.
    auto fn = Find<decltype(&::XML_ParserCreate)>(kParserCreate);
    return fn ? fn(encoding) : nullptr;
}
void XML_ParserFree(XML_Parser parser) {
    if (auto fn = Find<decltype(&::XML_ParserFree)>(kParserFree)) fn(parser);
}
void XML_SetUserData(XML_Parser parser, void* userData) {
    if (auto fn = Find<decltype(&::XML_SetUserData)>(kSetUserData)) fn(parser, userData);
}
void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end) {
    if (auto fn = Find<decltype(&::XML_SetElementHandler)>(kSetElementHandler)) fn(parser, start, end);
}
void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler) {
    if (auto fn = Find<decltype(&::XML_SetCharacterDataHandler)>(kSetCharacterDataHandler)) fn(parser, handler);
}
enum XML_Status XML_Parse(XML_Parser parser, const char* s, int len, int isFinal) {
    auto fn = Find<decltype(&::XML_Parse)>(kParse);
    return fn ? fn(parser, s, len, isFinal) : XML_STATUS_ERROR;
}
enum XML_Error XML_GetErrorCode(XML_Parser parser) {
    auto fn = Find<decltype(&::XML_GetErrorCode)>(kGetErrorCode);
    // There is no library to ask, so a fixed code stands for the failed load.
    return fn ? fn(parser) : XML_ERROR_NO_MEMORY;
}
const XML_LChar* XML_ErrorString(enum XML_Error code) {
    auto fn = Find<decltype(&::XML_ErrorString)>(kErrorString);
    // Null when the function cannot be found; a caller must test it before using it as text.
    return fn ? fn(code) : nullptr;
}
XML_Size XML_GetCurrentLineNumber(XML_Parser parser) {
    auto fn = Find<decltype(&::XML_GetCurrentLineNumber)>(kGetCurrentLineNumber);
    return fn ? fn(parser) : 0;
}
XML_Size XML_GetCurrentColumnNumber(XML_Parser parser) {
    auto fn = Find<decltype(&::XML_GetCurrentColumnNumber)>(kGetCurrentColumnNumber);
    return fn ? fn(parser) : 0;
}

}  // extern "C"
