// script_engine.h -- the script engine: the native table and the registration API.
//
// One engine (GetScriptEngine) holds the flat table of 4096 natives that compiled code calls by
// index. Slots 0..319 hold the five handlers of each type id (slot 5*id + k: default
// constructor, copy, destroy, truth test, persist); regular natives take slots from 320 in the
// order they are registered. That order is part of every compiled and saved code block, so
// registration happens only inside CScriptEngine::Setup, in a fixed order: the built-in types
// and functions first, then the module callbacks in the order of the one list the game passes
// (script/game/script_modules.h). The list is append-only; a module inserted in the middle shifts every
// later native index and breaks saved games.
//
// Persist handlers do not share the natives' calling convention; they sit in their own table
// by type id, and slot 5*id + 4 of the native table stays empty so that code cannot call one.
//
// Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "script/script_compiler.h"
#include "script/script_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CFile;
class CScriptEngine;
class CZRPersistStream;

constexpr uint32_t kMaxNatives = 4096;
constexpr uint16_t kFirstRegularNative = 320;

// A module's registration callback; the number it answers is added to the registration total.
using ScriptModuleCallback = uint32_t (*)(CScriptEngine& engine);

// Saves or loads the chained value whose last byte ends at frame offset `valueEnd`; answers an
// error name, which the interpreter throws.
using ScriptPersistHandler = ErrName (*)(CScriptStack& stack, uint32_t valueEnd, CZRPersistStream& stream);
// Clears, in a copy of a saved frame, the words of a value that mean something in this process
// only (an index into a table of live blocks); `valueEnd` is one past the value's last byte. The
// value's persist handler carries what they named, and a loaded value gets new ones: a game saved
// again after loading writes the same bytes.
using ScriptSaveScrub = void (*)(uint8_t* valueEnd);

class CScriptEngine;

// Readable names of natives and types, for diagnostics only. Every name ("int F(str, point)",
// "str(str&)", "int -> float", "int()") is made from the engine's tables when asked for, not
// kept: a start registers some 2,000 natives and asks for none of their names. Names set here
// stand before the made ones.
class CScriptNameRegistry {
public:
    explicit CScriptNameRegistry(const CScriptEngine* engine = nullptr) : m_Engine(engine) {}
    void SetNativeName(uint32_t index, std::string name) { m_Natives[index] = std::move(name); }
    void SetTypeName(uint32_t id, std::string name) { m_Types[id] = std::move(name); }
    // "" when unnamed.
    std::string NativeName(uint32_t index) const;
    const std::string& TypeName(uint32_t id) const;

private:
    const CScriptEngine* m_Engine;
    std::unordered_map<uint32_t, std::string> m_Natives;
    mutable std::unordered_map<uint32_t, std::string> m_Types;  // set, or made when first asked
};

class CScriptEngine {
public:
    CScriptEngine();
    ~CScriptEngine();
    CScriptEngine(const CScriptEngine&) = delete;
    CScriptEngine& operator=(const CScriptEngine&) = delete;

    // Registers the built-ins, then runs each callback in order; answers null, ERR_ALLOCFAIL or
    // the error the compiler context holds (ERR_BADKEYVAL without an "=" operator). `log`
    // receives the compiler's error lines; the engine owns it from now on.
    ErrName Setup(const ScriptModuleCallback* callbacks, size_t count, std::unique_ptr<CFile> log);
    // Drops the compiler context, the name registry and the native map.
    void Shutdown();

    // Every registration answers null or an error name and changes nothing on failure.
    // Type ids 1..63; names must be identifiers of at most 31 characters and not yet taken.
    ErrName RegisterType(const char* name, uint32_t id, uint32_t size, ScriptNative defaultCons, ScriptNative copyCons,
                         ScriptNative destructor, ScriptNative truthTest, ScriptPersistHandler persist);
    ErrName SetTypeHook(uint32_t id, ScriptArgHook argHook, ScriptResultHook resultHook);
    ErrName SetBaseType(uint32_t id, uint32_t baseId);
    ErrName RegisterConversion(uint32_t fromId, uint16_t toType, ScriptNative native, uint16_t cost);
    ErrName RegisterBasicConversions(ScriptNative intConst, ScriptNative floatConst, ScriptNative strConst,
                                     ScriptNative boolConst);
    ErrName RegisterPtrHooks(ScriptNative copy, ScriptNative destroy);
    ErrName RegisterOperator(const char* text, uint8_t level, uint8_t kind, uint8_t assoc);
    // `types` holds `count` type words (bit 8: by reference).
    ErrName RegisterFunction(ScriptNative native, const char* name, uint16_t returnType, uint32_t count,
                             const uint16_t* types, uint8_t flags = 0);
    ErrName RegisterLatentFunction(ScriptNative native, const char* name, uint16_t stateSize, uint16_t returnType,
                                   uint32_t count, const uint16_t* types, uint8_t flags = 0);
    ErrName RegisterFunctionSig(ScriptNative native, const char* name, const char* signature, uint8_t flags = 0);
    ErrName RegisterLatentFunctionSig(ScriptNative native, const char* name, uint16_t stateSize, const char* signature,
                                      uint8_t flags = 0);

    // Writes the XML reference of every registered function; answers the opener's or a write
    // error, or null.
    ErrName DumpFunctionsXML(const char* path) const;

    void MapNativeToOpcode(ScriptNative native, uint8_t opcode);
    void RegisterOptimisedOpcodes();
    // The optimised opcode for a native, or 0.
    uint8_t OpcodeForNative(ScriptNative native) const;

    uint32_t NativeCount() const { return m_NativeCount; }
    // The native in slot `index`, or null (empty slot, persist slot, outside the table).
    ScriptNative Native(uint32_t index) const { return index < kMaxNatives ? m_Natives[index] : nullptr; }
    bool IsLocalNative(uint32_t index) const { return index < kMaxNatives && (m_NativeFlags[index] & kNativeLocal); }
    ScriptPersistHandler PersistHandler(uint32_t typeId) const {
        return typeId <= kMaxScriptTypeId ? m_PersistHandlers[typeId] : nullptr;
    }
    uint32_t RegistrationTotal() const { return m_RegistrationTotal; }
    void SetSaveScrub(uint32_t typeId, ScriptSaveScrub scrub) {
        if (typeId <= kMaxScriptTypeId) m_SaveScrubs[typeId] = scrub;
    }
    ScriptSaveScrub SaveScrub(uint32_t typeId) const { return typeId <= kMaxScriptTypeId ? m_SaveScrubs[typeId] : nullptr; }
    // A check value of the native table as Setup built it: every slot's index, readable
    // signature and flags, and every type's id, name and size. Compiled code saved under another
    // value would call other natives than it was compiled for.
    uint32_t NativeFingerprint() const { return m_Fingerprint; }

    // The registered type with this id, or null.
    const ScriptTypeRecord* Type(uint32_t id) const;
    // Bytes a value of the type word takes on the stack: 0 for no value, 6 by reference, the
    // type's size, or 0 for an unregistered id.
    uint32_t TypeWordSize(uint16_t typeWord) const;
    const std::vector<ScriptFunctionRecord>& Functions() const;
    CScriptCompiler* Compiler() const { return m_Compiler.get(); }
    const CScriptNameRegistry* Names() const { return m_Names.get(); }

    // The constant constructors and reference hooks the compiler emits (native indices).
    uint16_t intConstNative = 0, floatConstNative = 0, strConstNative = 0, boolConstNative = 0;
    uint16_t ptrCopyNative = 0, ptrDestroyNative = 0;

private:
    ErrName AddFunction(ScriptNative native, const char* name, uint16_t returnType, uint32_t count,
                        const uint16_t* types, uint32_t latent, uint16_t stateSize, uint8_t flags);
    friend class CScriptNameRegistry;
    std::string TypeWordName(uint16_t typeWord) const;
    // Appends "ret name(type, type)".
    void AppendFunctionName(std::string& out, const ScriptFunctionRecord& r) const;
    uint16_t AddNative(ScriptNative native, std::string_view readableName);
    // Folds a slot's index, its readable name and one more word into the fingerprint.
    void FoldFingerprint(uint32_t index, std::string_view text, uint32_t extra);

    ScriptNative m_Natives[kMaxNatives] = {};
    uint8_t m_NativeFlags[kMaxNatives] = {};
    ScriptPersistHandler m_PersistHandlers[kMaxScriptTypeId + 1] = {};
    ScriptSaveScrub m_SaveScrubs[kMaxScriptTypeId + 1] = {};
    uint32_t m_RegistrationTotal = 0;
    uint32_t m_Fingerprint = 0;
    uint16_t m_NativeCount = kFirstRegularNative;
    std::unique_ptr<std::unordered_map<ScriptNative, uint8_t>> m_NativeMap;
    std::unique_ptr<CScriptNameRegistry> m_Names;
    std::unique_ptr<CScriptCompiler> m_Compiler;
    std::string m_FunctionName;  // room to make each function's name in
};

CScriptEngine& GetScriptEngine();
// Shuts the engine down and empties its native table. For tests.
void ResetScriptEngine();

// Natives flagged local report themselves only in a network game; the game installs the
// question. Without it nothing is reported.
using ScriptNetworkGameQuery = bool (*)();
void SetScriptNetworkGameQuery(ScriptNetworkGameQuery query);
bool ScriptIsNetworkGame();
