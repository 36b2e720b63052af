// script_compiler.h -- the compiler context: the tables that registration fills and the
// compiler reads.
//
// The script engine owns one context, rebuilt by every CScriptEngine::Setup: the type table
// (256 records, ids 1..63 usable), the operator table (at most 40, sorted by text when set-up
// ends), the function table (one record per registered native function, operators included),
// the symbol table of the token generator and the token buffer. Signature strings are parsed
// here because they name registered types.
//
// Names keep at most 31 characters and a NUL everywhere: a function or type name of 32
// characters is refused, a word in a signature is cut to 31 characters.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/file.h"
#include "script/script_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CTokenGenerator;
class CTokenSymbols;

constexpr uint32_t kScriptNameSize = 32;  // 31 characters and a NUL
constexpr uint32_t kMaxScriptParams = 16;
constexpr uint32_t kMaxTypeConversions = 16;
constexpr uint32_t kMaxScriptOperators = 40;
// Type ids 1..63: the five handler slots of id 64 (320..324) would overlap the first regular
// natives.
constexpr uint32_t kMaxScriptTypeId = 63;
// One record per type id (id 0 stays empty).
constexpr uint32_t kScriptTypeTableSize = kMaxScriptTypeId + 1;
constexpr uint32_t kTokenBufferSize = 1024;

// Pushes one argument that native code gives as a text (pstr, str); false when it cannot.
using ScriptArgHook = bool (*)(CScriptStack& stack, const char* text);
// Copies the value at `value` (within `avail` readable bytes) out as a text; false when it
// cannot.
using ScriptResultHook = bool (*)(const uint8_t* value, uint32_t avail, std::string& out);

struct ScriptConversion {
    uint16_t target;  // type word
    uint16_t native;
    uint16_t cost;
};

struct ScriptTypeRecord {
    char name[kScriptNameSize];  // empty: id not registered
    uint16_t id;
    uint16_t size;
    uint16_t defaultCons;  // native index 5*id, or 0
    uint16_t copyCons;     // 5*id+1, or 0
    uint16_t destructor;   // 5*id+2, or 0
    uint16_t truthTest;    // 5*id+3, or 0
    ScriptConversion conversions[kMaxTypeConversions];
    uint16_t conversionCount;
    uint16_t baseType;
    ScriptArgHook argHook;
    ScriptResultHook resultHook;
};

// Function flags.
enum : uint8_t {
    // Reads or changes local interface state (selection, local dialogs, key bindings): peers of a
    // network game disagree on it, so a synchronised script calling it is reported in the log.
    kNativeLocal = 1,
};

struct ScriptFunctionRecord {
    char name[kScriptNameSize];
    uint16_t paramCount;
    uint16_t paramTypes[kMaxScriptParams];
    uint16_t returnType;
    uint16_t latentStateSize;  // state size + 1 for latent functions, else 0
    uint32_t latent;
    int32_t stackEffect;
    uint16_t nativeIndex;
    uint8_t flags;
};

enum : uint8_t { kOpKindPrefix = 1, kOpKindBinary = 2, kOpKindPostfix = 3, kOpKindIndex = 4 };
enum : uint8_t { kAssocNone = 0, kAssocLeft = 1, kAssocRight = 2 };

struct ScriptOperatorRecord {
    char text[8];  // index operators: opening text, NUL, closing text
    uint8_t level;
    uint8_t kind;
    uint8_t assoc;
};

struct ScriptSignatureParam {
    uint16_t type;
    uint32_t out;
    char name[kScriptNameSize];
};

struct ScriptSignature {
    uint16_t returnType = 0x101;
    uint32_t returnOut = 0;
    int16_t paramCount = -1;
    ScriptSignatureParam params[kMaxScriptParams];

    ScriptSignature() {
        for (auto& p : params) {
            p.type = 0x101;
            p.out = 0;
            p.name[0] = 0;
        }
    }
};

// A letter or "_", then at most 32 letters, digits or "_", then optional spaces, then the end.
bool IsScriptIdentifier(const char* text);

class CScriptCompiler {
public:
    CScriptCompiler();
    ~CScriptCompiler();

    // The type record whose name is the text, or whose name followed by "*" is the text (then
    // *isRef is true); null when none.
    const ScriptTypeRecord* FindType(const char* text, bool* isRef) const;
    // True when the whole signature parsed; refuses a 17th parameter.
    bool ParseSignature(const char* signature, ScriptSignature& out) const;
    // Builds the token generator's symbol table; answers ERR_BADKEYVAL (and prints the reason)
    // when no operator "=" exists.
    ErrName BuildSymbolTable();

    // Compiles the tokens of one script against a signature string (script_compile.cpp).
    // Answers a new code block (AllocCodeBlock; the caller frees it with FreeCodeBlock) and its
    // total size, or null after an error, whose messages went to `log` (may be null).
    uint8_t* Compile(CTokenGenerator& gen, uint32_t* blockSize, CFile* log, const char* signature);
    uint8_t* CompileBlock(CTokenGenerator& gen, uint32_t* blockSize, CFile* log, const ScriptSignature& signature);

    ErrName error = nullptr;
    std::vector<ScriptTypeRecord> types;  // kScriptTypeTableSize records once set up
    std::vector<ScriptOperatorRecord> operators;
    uint8_t highestLevel = 0;
    std::vector<ScriptFunctionRecord> functions;
    // The indices into `functions` of the functions of one name, in registration order.
    class TFunctionList {
    public:
        class iterator {
        public:
            iterator(const std::vector<uint32_t>* next, uint32_t at) : m_Next(next), m_At(at) {}
            uint32_t operator*() const { return m_At - 1; }
            iterator& operator++() {
                m_At = (*m_Next)[m_At - 1];
                return *this;
            }
            bool operator!=(const iterator& other) const { return m_At != other.m_At; }

        private:
            const std::vector<uint32_t>* m_Next;
            uint32_t m_At;  // function index + 1, 0 past the end
        };
        TFunctionList(const std::vector<uint32_t>* next, uint32_t first) : m_Next(next), m_First(first) {}
        iterator begin() const { return iterator(m_Next, m_First); }
        iterator end() const { return iterator(m_Next, 0); }
        bool empty() const { return m_First == 0; }
        size_t size() const;

    private:
        const std::vector<uint32_t>* m_Next;
        uint32_t m_First;  // function index + 1, 0 for none
    };
    // The functions of that name (empty for none). The index is kept across compilations and
    // takes in functions registered since; a list is valid until the next call.
    TFunctionList FunctionsNamed(std::string_view name);
    // Filled by BuildSymbolTable.
    std::vector<std::pair<std::string, uint32_t>> symbols;
    // The token generators' index of `symbols`, built at the first call after BuildSymbolTable
    // and shared by every generator the compiler reads (null when memory is short).
    std::shared_ptr<const CTokenSymbols> TokenSymbols();
    uint32_t symIndexOpen = 0;   // id of the operator text "["
    uint32_t symIndexClose = 0;  // id of the closing text "]"
    uint32_t symAssign = 0;      // id of the operator text "="
    std::vector<uint8_t> tokenBuffer;
    std::unique_ptr<CFile> log;

private:
    // The slot of a name in m_NameFirst: its own, or the empty one where it would go.
    size_t NameSlot(std::string_view name) const;
    // Takes in one function (its index) under its name.
    void IndexFunction(uint32_t index);
    // The function index by name, open addressing over a power-of-two table at most half full:
    // per slot the first and the last function of a name (index + 1; 0 for an empty slot), and
    // per function the next one of its name. Some 2,000 natives fit in a few flat arrays.
    std::vector<uint32_t> m_NameFirst, m_NameLast;
    std::vector<uint32_t> m_NextOfName;
    size_t m_Names = 0;
    size_t m_FunctionsIndexed = 0;
    std::shared_ptr<const CTokenSymbols> m_TokenSymbols;
};
