/*
 * Keeps compiled scripts by name in one replaceable current library. Both load paths read a file
 * and end in CompileAndStore, which compiles the text, swaps the block into the entry, registers
 * its source and records the parsed signature. The entry owns its block, so replacing the entry or
 * destroying the library frees it, after its source registration is dropped. Signatures sit in a
 * second map keyed by name alone, which can hold names that have no script.
 */
#include "script/script_library.h"

#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_line_trace.h"

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<CScriptLibrary>& LibrarySlot() {
    static std::unique_ptr<CScriptLibrary> library;
    return library;
}

}  // namespace

uint32_t ScriptNameHash(const char* name) { return StrHash(name, 0xFFFFFFFFu); }

uint32_t ScriptCodeChecksum(const uint8_t* block) {
    // The header's code size counts the bytes covered from the block's start, so the last 54
    // bytes of the code are outside the sum; kept that way because saved games carry the value.
    return MemHash(block, ReadCodeBlockHeader(block).codeSize, 0xFFFFFFFFu);
}

std::string ScriptSignatureLine(const char* text) {
    const char* p = text;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') ++p;
    // On a one-character text, p[1] is the terminating zero, so the test stays within the string.
    if (p[0] != '/' || p[1] != '/') return std::string();
    p += 2;
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    // Blanks after the slashes are kept: " \n// ab\r\n" gives " ab".
    return std::string(p, end);
}

CScriptLibrary::~CScriptLibrary() {
    for (auto& kv : m_Scripts) {
        // The registration is keyed by the block's address, so it goes before that address is
        // freed and can be reused.
        ForgetScriptSource(kv.second.code);
        FreeCodeBlock(kv.second.code);
    }
}

// The pair compares the hash first and then the full name, so two names with equal hashes still
// get separate entries.
CScriptLibrary::Key CScriptLibrary::MakeKey(const char* name) { return Key(ScriptNameHash(name), name); }

ErrName CScriptLibrary::LoadFile(const char* name, const char* path, const char* signature, bool force) {
    if (!force && Find(name)) return nullptr;
    ErrName err = nullptr;
    std::unique_ptr<char[]> text = ReadWholeFile(path, &err);
    if (!text) return err ? err : ERR_UNKNOWN;
    return CompileAndStore(name, text.get(), signature, force);
}

ErrName CScriptLibrary::LoadWithSignature(const char* name, const char* path, bool force, ScriptSignature* out) {
    if (out && !force) {
        auto it = m_Signatures.find(name);
        if (it != m_Signatures.end()) {
            *out = it->second;
            return nullptr;
        }
    }
    ErrName err = nullptr;
    std::unique_ptr<char[]> text = ReadWholeFile(path, &err);
    if (!text) return err ? err : ERR_UNKNOWN;
    std::string signature = ScriptSignatureLine(text.get());
    ScriptSignature local;
    // Parsing needs a target even when the caller wants no signature back.
    ScriptSignature& parsed = out ? *out : local;
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (!compiler || !compiler->ParseSignature(signature.c_str(), parsed)) return nullptr;
    return CompileAndStore(name, text.get(), signature.c_str(), force);
}

ErrName CScriptLibrary::CompileAndStore(const char* name, const char* text, const char* signature, bool force,
                                        const CScriptPrelude* prelude) {
    // A first byte 1 marks a thread's own copy of a script id (see CZRScriptable): a stored name
    // must never look like one, or a thread pointing at it would free the library's text.
    if (!name || static_cast<uint8_t>(name[0]) == 1) return ERR_BADPARAMS;
    Key key = MakeKey(name);
    auto it = m_Scripts.find(key);
    if (it != m_Scripts.end() && !force) return nullptr;
    uint32_t size = 0;
    // Compilation comes before the stored entry is touched, so a failure returns with the old
    // block still in place.
    uint8_t* block = prelude ? CompileScriptAfter(prelude, text, signature, &size) : CompileScript(text, signature, &size);
    if (!block) return ERR_UNKNOWN;
    uint32_t checksum = ScriptCodeChecksum(block);
    ScriptLibraryEntry* e = nullptr;
    if (it != m_Scripts.end()) {
        e = &it->second;
        ForgetScriptSource(e->code);
        FreeCodeBlock(e->code);
    } else {
        e = &m_Scripts[key];
        e->name = name;
    }
    e->code = block;
    e->checksum = checksum;
    e->source = text;
    // Runs after the entry's name and source are assigned, because the pointers passed are into
    // the entry's own strings.
    RegisterScriptSource(block, e->name.c_str(), e->name.size(), e->source.c_str(), e->source.size());
    ScriptSignature sig;
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (compiler) compiler->ParseSignature(signature, sig);
    // Assigning in place keeps references from FindSignature valid, and they then show the new
    // signature.
    m_Signatures[name] = sig;
    return nullptr;
}

ScriptSignature& CScriptLibrary::FindSignature(const char* name) { return m_Signatures[name]; }

const ScriptLibraryEntry* CScriptLibrary::Find(const char* name) const {
    auto it = m_Scripts.find(MakeKey(name));
    return it == m_Scripts.end() ? nullptr : &it->second;
}

const char* CScriptLibrary::FindNameByCode(const uint8_t* code) const {
    // The map is ordered by name, so finding a block's address takes a walk over the entries.
    for (const auto& kv : m_Scripts)
        if (kv.second.code == code) return kv.second.name.c_str();
    return nullptr;
}

ErrName CScriptLibrary::Run(const char* name, const ScriptArg* args, uint32_t count) {
    const ScriptLibraryEntry* e = Find(name);
    if (!e) return ERR_NOTFOUND;
    return RunScriptCodeArgs(e->code, args, count);
}

CScriptLibrary& GetScriptLibrary() {
    // Bound by reference, so the library created below stays in the slot for later calls.
    auto& slot = LibrarySlot();
    if (!slot) slot = std::make_unique<CScriptLibrary>();
    return *slot;
}

void ResetScriptLibrary() { LibrarySlot().reset(); }

// Moving from the slot leaves it null, which makes the next GetScriptLibrary call create an empty
// library.
std::unique_ptr<CScriptLibrary> TakeScriptLibrary() { return std::move(LibrarySlot()); }
void PutScriptLibrary(std::unique_ptr<CScriptLibrary> library) { LibrarySlot() = std::move(library); }
