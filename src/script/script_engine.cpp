/*
 * Builds the flat table of native functions that script code calls by index, and answers questions
 * about it. Setup empties everything, registers the built-in types and then runs the module
 * callbacks; a registration checks its input, writes a record into the compiler context or a slot
 * of the table, and folds what it added into a running check value. Only afterwards are the
 * operators sorted, the symbol table built and the opcode shortcuts mapped, because these steps
 * read what registration left. The name registry works backwards, from a slot index to readable
 * text, by searching the same records.
 */
#include "script/script_engine.h"

#include "engine/core/crc32.h"
#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"
#include "script/builtin_types.h"
#include "script/opcodes.h"
#include "script/script_errors.h"

#include <algorithm>
#include <cstring>

namespace {

// TypeName hands out a reference, so its empty answer must be an object that outlives the call.
const std::string kNoName;
ScriptNetworkGameQuery g_NetworkGameQuery = nullptr;

// Cuts `src` to 31 characters so that the NUL fits. Bytes after the NUL are left alone; the
// callers pass records they have just zeroed.
void CopyName(char (&dest)[kScriptNameSize], const char* src) {
    size_t n = std::strlen(src);
    if (n > kScriptNameSize - 1) n = kScriptNameSize - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

}  // namespace

// Looks first at names set by hand, then at the type handlers, the function records, the special
// constructors and hooks, and last at the conversions, which only a scan of the type records can
// find. Slot 56 gives type 56 / 5 = 11 and handler 56 % 5 = 1, so a type called str answers
// "str(str&)". A handler's name says what the slot is for, not that a native sits in it.
std::string CScriptNameRegistry::NativeName(uint32_t index) const {
    auto it = m_Natives.find(index);
    if (it != m_Natives.end()) return it->second;
    if (!m_Engine || index >= kMaxNatives) return kNoName;
    const CScriptEngine& e = *m_Engine;
    if (index < kFirstRegularNative) {
        // The five handler slots of a type id.
        const ScriptTypeRecord* t = e.Type(index / 5);
        // Also taken for slots 0 to 4, since type id 0 means "no type".
        if (!t) return kNoName;
        const std::string n = t->name;
        switch (index % 5) {
            case 0: return n + "()";
            case 1: return n + "(" + n + "&)";
            case 2: return "~" + n + "()";
            case 3: return n + " -> bool";
            default: return n + "::Persist";
        }
    }
    // Functions are appended with rising native indices.
    const std::vector<ScriptFunctionRecord>& functions = e.Functions();
    auto f = std::lower_bound(functions.begin(), functions.end(), index,
                              [](const ScriptFunctionRecord& r, uint32_t n) { return r.nativeIndex < n; });
    // Conversions, constants and hooks take slots without a function record, so the search can
    // stop at a later function; only an exact match counts.
    if (f != functions.end() && f->nativeIndex == index) {
        std::string name;
        e.AppendFunctionName(name, *f);
        return name;
    }
    if (index >= e.NativeCount()) return kNoName;
    // A hook or constant that was never registered holds 0, which cannot match here because the
    // index is at least 320.
    if (index == e.ptrCopyNative) return "ptr()";
    if (index == e.ptrDestroyNative) return "~ptr()";
    if (index == e.intConstNative) return "int()";
    if (index == e.floatConstNative) return "float()";
    if (index == e.strConstNative) return "str()";
    if (index == e.boolConstNative) return "bool()";
    for (uint32_t id = 1; id <= kMaxScriptTypeId; ++id) {
        const ScriptTypeRecord* t = e.Type(id);
        if (!t) continue;
        for (uint32_t i = 0; i < t->conversionCount; ++i)
            if (t->conversions[i].native == index) return std::string(t->name) + " -> " + e.TypeWordName(t->conversions[i].target);
    }
    return kNoName;
}

// Keeps the made name in the map so that the reference stays good: growing an unordered_map does
// not move its elements. An unregistered id is not stored, so asking too early does not hide a
// type registered later.
const std::string& CScriptNameRegistry::TypeName(uint32_t id) const {
    auto it = m_Types.find(id);
    if (it != m_Types.end()) return it->second;
    const ScriptTypeRecord* t = m_Engine ? m_Engine->Type(id) : nullptr;
    return t ? m_Types.emplace(id, t->name).first->second : kNoName;
}

CScriptEngine::CScriptEngine() = default;
CScriptEngine::~CScriptEngine() = default;

// Can be run again on the same engine: the first half puts back the state of a new one. A
// registration that fails inside a module reports to that module and does not stop the set-up;
// only an error stored in the compiler context does.
ErrName CScriptEngine::Setup(const ScriptModuleCallback* callbacks, size_t count, std::unique_ptr<CFile> log) {
    m_Compiler.reset();
    m_Names.reset();
    m_NativeMap.reset();
    std::fill(std::begin(m_Natives), std::end(m_Natives), nullptr);
    std::fill(std::begin(m_NativeFlags), std::end(m_NativeFlags), 0);
    std::fill(std::begin(m_PersistHandlers), std::end(m_PersistHandlers), nullptr);
    std::fill(std::begin(m_SaveScrubs), std::end(m_SaveScrubs), nullptr);
    // Zero stands for "not registered", which works because regular natives start at 320.
    intConstNative = floatConstNative = strConstNative = boolConstNative = 0;
    ptrCopyNative = ptrDestroyNative = 0;

    m_Compiler = std::make_unique<CScriptCompiler>();
    m_Names = std::make_unique<CScriptNameRegistry>(this);
    m_NativeMap = std::make_unique<std::unordered_map<ScriptNative, uint8_t>>(100);
    // The count starts after the slots reserved for type handlers, so the first regular native
    // gets index 320.
    m_NativeCount = kFirstRegularNative;
    m_RegistrationTotal = 0;
    m_Fingerprint = 0;

    CScriptCompiler& c = *m_Compiler;
    c.error = nullptr;
    c.types.assign(kScriptTypeTableSize, ScriptTypeRecord{});
    c.operators.clear();
    c.highestLevel = 0;
    // Room for every native at once: a block this size comes straight from the system and only
    // the pages the records fill are touched, where growing by doubling copied the table at each
    // step and left the old copies behind.
    c.functions.reserve(kMaxNatives);

    // The built-ins go first so that their slots do not depend on which modules are passed, and so
    // that module signatures can name the built-in types.
    m_RegistrationTotal += RegisterBuiltinScriptTypes(*this);
    if (c.error) return c.error;

    for (size_t i = 0; i < count; ++i) m_RegistrationTotal += callbacks[i](*this);

    // Must come before the symbol table is built, as sorting moves the records. It is stable so
    // that operators with equal text, such as prefix and binary "-", keep their registration
    // order.
    std::stable_sort(c.operators.begin(), c.operators.end(),
                     [](const ScriptOperatorRecord& a, const ScriptOperatorRecord& b) {
                         return std::strcmp(a.text, b.text) < 0;
                     });
    if (c.error) return c.error;
    // The log takes the symbol table's complaint too (never standard output).
    c.log = std::move(log);
    if (ErrName e = c.BuildSymbolTable()) return e;

    c.tokenBuffer.assign(kTokenBufferSize, 0);
    // Last, because it reads the handler slots that registration filled.
    RegisterOptimisedOpcodes();
    return nullptr;
}

// Leaves the native slots and the count as they are. Without a compiler context Type answers null,
// Functions answers an empty list and registrations are refused.
void CScriptEngine::Shutdown() {
    m_Compiler.reset();  // closes the log with it
    m_Names.reset();
    m_NativeMap.reset();
}

// An empty name marks an unused table entry. The pointer leads into the compiler context and ends
// with it, at Shutdown or the next Setup.
const ScriptTypeRecord* CScriptEngine::Type(uint32_t id) const {
    if (!m_Compiler || id == 0 || id >= m_Compiler->types.size()) return nullptr;
    const ScriptTypeRecord& t = m_Compiler->types[id];
    return t.name[0] ? &t : nullptr;
}

uint32_t CScriptEngine::TypeWordSize(uint16_t typeWord) const {
    uint32_t id = typeWord & kTypeIdMask;
    if (id == 0) return 0;
    // Tested before the type is looked up: a reference has the same size whatever it refers to.
    if (typeWord & kTypeRef) return kScriptRefSize;
    const ScriptTypeRecord* t = Type(id);
    return t ? t->size : 0;
}

const std::vector<ScriptFunctionRecord>& CScriptEngine::Functions() const {
    // Gives callers something to refer to when there is no compiler context.
    static const std::vector<ScriptFunctionRecord> kEmpty;
    return m_Compiler ? m_Compiler->functions : kEmpty;
}

std::string CScriptEngine::TypeWordName(uint16_t typeWord) const {
    uint32_t id = typeWord & kTypeIdMask;
    if (id == 0) return "void";
    const ScriptTypeRecord* t = Type(id);
    std::string s = t ? t->name : "?";
    if (typeWord & kTypeRef) s += "*";
    return s;
}

// Chains each entry onto the value so far, so the result depends on the order of registration as
// well as on the content. The two numbers are stored in a fixed byte order, which keeps the value
// independent of the machine's own.
void CScriptEngine::FoldFingerprint(uint32_t index, std::string_view text, uint32_t extra) {
    uint8_t words[8];
    StoreLE32(words, index);
    StoreLE32(words + 4, extra);
    m_Fingerprint = Crc32(words, sizeof words, m_Fingerprint);
    // The text with its terminating NUL.
    static const uint8_t kNul = 0;
    // The NUL folded after the text marks where it ends. An empty view may hold a null pointer, so
    // it is not passed on.
    if (!text.empty()) m_Fingerprint = Crc32(text.data(), text.size(), m_Fingerprint);
    m_Fingerprint = Crc32(&kNul, 1, m_Fingerprint);
}

// Takes the next free slot without a check; callers make sure beforehand that one is left.
uint16_t CScriptEngine::AddNative(ScriptNative native, std::string_view readableName) {
    uint16_t index = m_NativeCount++;
    m_Natives[index] = native;
    FoldFingerprint(index, readableName, 0);
    return index;
}

void CScriptEngine::AppendFunctionName(std::string& out, const ScriptFunctionRecord& r) const {
    out += TypeWordName(r.returnType);
    out += ' ';
    out += r.name;
    out += '(';
    for (uint32_t i = 0; i < r.paramCount; ++i) {
        if (i) out += ", ";
        out += TypeWordName(r.paramTypes[i]);
    }
    out += ')';
}

// Needs a free id and a free name. All checks come before the first change, since a fold into the
// fingerprint cannot be undone. With id 63 the handlers take slots 315 to 319, the last ones
// before the regular natives.
ErrName CScriptEngine::RegisterType(const char* name, uint32_t id, uint32_t size, ScriptNative defaultCons,
                                    ScriptNative copyCons, ScriptNative destructor, ScriptNative truthTest,
                                    ScriptPersistHandler persist) {
    if (!m_Compiler) return ERR_BADPARAMS;
    CScriptCompiler& c = *m_Compiler;
    if (id == 0 || id > kMaxScriptTypeId || id >= c.types.size()) return ERR_BADPARAMS;
    if (!name || !IsScriptIdentifier(name) || std::strlen(name) > kScriptNameSize - 1) return ERR_BADPARAMS;
    if (c.FindType(name, nullptr) || c.types[id].name[0]) return ERR_BADPARAMS;
    if (size > 0xFFFF) return ERR_BADPARAMS;

    // Adding 4096 to the id keeps type entries apart from native slot numbers in the fingerprint.
    FoldFingerprint(kMaxNatives + id, name, size);

    ScriptTypeRecord& t = c.types[id];
    t = ScriptTypeRecord{};
    CopyName(t.name, name);
    t.id = static_cast<uint16_t>(id);
    t.size = static_cast<uint16_t>(size);
    // The record holds slot indices, with 0 for an absent handler. No handler can have index 0, as
    // the lowest id is 1 and its first slot is 5.
    t.defaultCons = defaultCons ? static_cast<uint16_t>(5 * id) : 0;
    t.copyCons = copyCons ? static_cast<uint16_t>(5 * id + 1) : 0;
    t.destructor = destructor ? static_cast<uint16_t>(5 * id + 2) : 0;
    t.truthTest = truthTest ? static_cast<uint16_t>(5 * id + 3) : 0;
    m_Natives[5 * id] = defaultCons;
    m_Natives[5 * id + 1] = copyCons;
    m_Natives[5 * id + 2] = destructor;
    m_Natives[5 * id + 3] = truthTest;
    m_Natives[5 * id + 4] = nullptr;
    m_PersistHandlers[id] = persist;
    return nullptr;
}

// Call it after RegisterType, which replaces the whole record and would drop hooks set earlier.
// The same holds for SetBaseType.
ErrName CScriptEngine::SetTypeHook(uint32_t id, ScriptArgHook argHook, ScriptResultHook resultHook) {
    if (!m_Compiler || id == 0 || id >= m_Compiler->types.size()) return ERR_BADPARAMS;
    m_Compiler->types[id].argHook = argHook;
    m_Compiler->types[id].resultHook = resultHook;
    return nullptr;
}

ErrName CScriptEngine::SetBaseType(uint32_t id, uint32_t baseId) {
    if (!m_Compiler || id == 0 || id >= m_Compiler->types.size()) return ERR_BADPARAMS;
    m_Compiler->types[id].baseType = static_cast<uint16_t>(baseId);
    return nullptr;
}

ErrName CScriptEngine::RegisterConversion(uint32_t fromId, uint16_t toType, ScriptNative native, uint16_t cost) {
    if (!m_Compiler) return ERR_BADPARAMS;
    if (m_NativeCount >= kMaxNatives) return ERR_UNKNOWN;
    const ScriptTypeRecord* from = Type(fromId);
    if (!from) return ERR_BADPARAMS;
    ScriptTypeRecord& t = m_Compiler->types[fromId];
    if (t.conversionCount >= kMaxTypeConversions) return ERR_UNKNOWN;
    // The record notes the next free slot, and AddNative then takes that same slot, so nothing may
    // be registered between the two steps.
    t.conversions[t.conversionCount++] = {toType, m_NativeCount, cost};
    AddNative(native, std::string(t.name) + " -> " + TypeWordName(toType));
    return nullptr;
}

ErrName CScriptEngine::RegisterBasicConversions(ScriptNative intConst, ScriptNative floatConst, ScriptNative strConst,
                                                ScriptNative boolConst) {
    if (!m_Compiler) return ERR_BADPARAMS;
    // Checks room for all four at once, so that a nearly full table does not end up with half the
    // set. The error is stored in the compiler context as well, which makes Setup fail even if the
    // caller ignores the answer.
    if (m_NativeCount > kMaxNatives - 4) {
        m_Compiler->error = ERR_UNKNOWN;
        return ERR_UNKNOWN;
    }
    intConstNative = AddNative(intConst, "int()");
    floatConstNative = AddNative(floatConst, "float()");
    strConstNative = AddNative(strConst, "str()");
    boolConstNative = AddNative(boolConst, "bool()");
    return nullptr;
}

ErrName CScriptEngine::RegisterPtrHooks(ScriptNative copy, ScriptNative destroy) {
    if (!m_Compiler) return ERR_BADPARAMS;
    if (m_NativeCount > kMaxNatives - 2) {
        m_Compiler->error = ERR_UNKNOWN;
        return ERR_UNKNOWN;
    }
    ptrCopyNative = AddNative(copy, "ptr()");
    ptrDestroyNative = AddNative(destroy, "~ptr()");
    return nullptr;
}

// For an index operator `text` must hold two strings back to back, the opening and the closing
// text, each with its NUL.
ErrName CScriptEngine::RegisterOperator(const char* text, uint8_t level, uint8_t kind, uint8_t assoc) {
    if (!m_Compiler || !text) return ERR_BADPARAMS;
    size_t n = std::strlen(text);
    if (n > 7) return ERR_BADPARAMS;
    ScriptOperatorRecord r{};
    std::memcpy(r.text, text, n);
    if (kind == kOpKindIndex) {
        // The closing text follows the opening text's NUL and must fit as well.
        const char* close = text + n + 1;
        size_t m = std::strlen(close);
        // "[" and "]" need 1 + 1 + 1 + 1 = 4 of the 8 bytes. The zeroed record supplies both NULs.
        if (n + 1 + m + 1 > sizeof r.text) return ERR_BADPARAMS;
        std::memcpy(r.text + n + 1, close, m);
    }
    if (m_Compiler->operators.size() >= kMaxScriptOperators) return ERR_UNKNOWN;
    r.level = level;
    r.kind = kind;
    r.assoc = assoc;
    m_Compiler->operators.push_back(r);
    if (level > m_Compiler->highestLevel) m_Compiler->highestLevel = level;
    return nullptr;
}

// The common end of the four function registrations. Functions must be appended together with
// their slot, as NativeName searches the records by rising native index.
ErrName CScriptEngine::AddFunction(ScriptNative native, const char* name, uint16_t returnType, uint32_t count,
                                   const uint16_t* types, uint32_t latent, uint16_t stateSize, uint8_t flags) {
    if (!m_Compiler || !name) return ERR_BADPARAMS;
    if (m_NativeCount >= kMaxNatives) return ERR_UNKNOWN;
    if (std::strlen(name) >= kScriptNameSize) return ERR_BADPARAMS;
    if (count > kMaxScriptParams) return ERR_BADPARAMS;
    if ((returnType & kTypeIdMask) != 0 && !Type(returnType & kTypeIdMask)) return ERR_BADPARAMS;
    // One is added to the state size below, and 0xFFFF would wrap to 0.
    if (latent && stateSize == 0xFFFF) return ERR_BADPARAMS;

    ScriptFunctionRecord r{};
    CopyName(r.name, name);
    r.returnType = returnType;
    r.paramCount = static_cast<uint16_t>(count);
    // The net change of the stack in bytes: the result's size, less the parameters and the latent
    // state. A latent "int, int ms" with a state of 6 gives 4 - 4 - 7 = -7.
    int32_t effect = static_cast<int32_t>(TypeWordSize(returnType));
    for (uint32_t i = 0; i < count; ++i) {
        r.paramTypes[i] = types[i];
        effect -= static_cast<int32_t>(TypeWordSize(types[i]));
    }
    r.latent = latent;
    r.latentStateSize = latent ? static_cast<uint16_t>(stateSize + 1) : 0;
    effect -= r.latentStateSize;
    r.stackEffect = effect;
    r.nativeIndex = m_NativeCount;
    r.flags = flags;

    // The member string is reused to spare an allocation for each function.
    m_FunctionName.clear();
    AppendFunctionName(m_FunctionName, r);
    m_Compiler->functions.push_back(r);
    // Latent natives keep their state on the script's stack: its size is part of the table.
    FoldFingerprint(m_NativeCount, {}, (uint32_t{flags} << 16) | r.latentStateSize);
    // Same index as in the record above; the count moves on only now.
    const uint16_t index = m_NativeCount++;
    m_Natives[index] = native;
    FoldFingerprint(index, m_FunctionName, 0);
    m_NativeFlags[index] = flags;
    return nullptr;
}

ErrName CScriptEngine::RegisterFunction(ScriptNative native, const char* name, uint16_t returnType, uint32_t count,
                                        const uint16_t* types, uint8_t flags) {
    return AddFunction(native, name, returnType, count, types, 0, 0, flags);
}

ErrName CScriptEngine::RegisterLatentFunction(ScriptNative native, const char* name, uint16_t stateSize,
                                              uint16_t returnType, uint32_t count, const uint16_t* types,
                                              uint8_t flags) {
    return AddFunction(native, name, returnType, count, types, 1, stateSize, flags);
}

// The types named in the signature must be registered already, or parsing fails. Only the type
// words are passed on; parameter names and OUT marks are not kept in the function record.
ErrName CScriptEngine::RegisterFunctionSig(ScriptNative native, const char* name, const char* signature,
                                           uint8_t flags) {
    if (!m_Compiler || !name || !signature) return ERR_BADPARAMS;
    ScriptSignature sig;
    if (!m_Compiler->ParseSignature(signature, sig)) return ERR_BADPARAMS;
    if (std::strlen(name) >= kScriptNameSize) return ERR_BADPARAMS;
    uint16_t types[kMaxScriptParams];
    for (int i = 0; i < sig.paramCount; ++i) types[i] = sig.params[i].type;
    return AddFunction(native, name, sig.returnType, static_cast<uint32_t>(sig.paramCount), types, 0, 0, flags);
}

ErrName CScriptEngine::RegisterLatentFunctionSig(ScriptNative native, const char* name, uint16_t stateSize,
                                                 const char* signature, uint8_t flags) {
    if (!m_Compiler || !name || !signature) return ERR_BADPARAMS;
    ScriptSignature sig;
    if (!m_Compiler->ParseSignature(signature, sig)) return ERR_BADPARAMS;
    if (std::strlen(name) >= kScriptNameSize) return ERR_BADPARAMS;
    uint16_t types[kMaxScriptParams];
    for (int i = 0; i < sig.paramCount; ++i) types[i] = sig.params[i].type;
    return AddFunction(native, name, sig.returnType, static_cast<uint32_t>(sig.paramCount), types, 1, stateSize,
                       flags);
}

// The key is the function itself, not its slot, so a function registered under several indices
// gets the opcode for each of them. A later mapping replaces an earlier one.
void CScriptEngine::MapNativeToOpcode(ScriptNative native, uint8_t opcode) {
    if (m_NativeMap) (*m_NativeMap)[native] = opcode;
}

uint8_t CScriptEngine::OpcodeForNative(ScriptNative native) const {
    if (!m_NativeMap) return 0;
    auto it = m_NativeMap->find(native);
    return it == m_NativeMap->end() ? 0 : it->second;
}

// A handler index of 0 means the type has none, and it is passed over so that no null native is
// mapped.
void CScriptEngine::RegisterOptimisedOpcodes() {
    const ScriptTypeRecord* b = Type(kTypeBool);
    const ScriptTypeRecord* i = Type(kTypeInt);
    if (b && b->truthTest) MapNativeToOpcode(m_Natives[b->truthTest], OP_JFALSE_BOOL);
    if (i && i->truthTest) MapNativeToOpcode(m_Natives[i->truthTest], OP_JFALSE_INT);
    if (i && i->defaultCons) MapNativeToOpcode(m_Natives[i->defaultCons], OP_PUSH_INT0);
    if (i && i->copyCons) MapNativeToOpcode(m_Natives[i->copyCons], OP_PUSH_INT_VAR);
    if (ptrCopyNative) MapNativeToOpcode(m_Natives[ptrCopyNative], OP_PUSH_REF_VAR);
}

// Writes the functions in registration order. The records hold no parameter names, so each
// parameter is called "number".
ErrName CScriptEngine::DumpFunctionsXML(const char* path) const {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path, 14, &err);
    if (!f) return err ? err : ERR_FILE;
    std::string out = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n";
    auto attr = [&](int depth, const char* name, const std::string& value) {
        out.append(static_cast<size_t>(depth), '\t');
        out += name;
        out += "=\"";
        out += EscapeXMLText(value.c_str());
        out += "\"\r\n";
    };
    for (const ScriptFunctionRecord& r : Functions()) {
        out += "<func\r\n";
        attr(1, "name", r.name);
        attr(1, "returns", TypeWordName(r.returnType & kTypeIdMask));
        // The reference bit is stripped from the type's name and shown as an attribute of its own.
        if (r.returnType & kTypeRef) attr(1, "ptr", "1");
        if (r.latent) attr(1, "latent", "1");
        out += ">\r\n";
        for (uint32_t i = 0; i < r.paramCount; ++i) {
            out += "\t<param\r\n";
            attr(2, "name", "number");
            attr(2, "type", TypeWordName(r.paramTypes[i] & kTypeIdMask));
            if (r.paramTypes[i] & kTypeRef) attr(2, "ptr", "1");
            out += "\t/>\r\n";
        }
        out += "\t<description>\r\n\t</description>\r\n";
        out += "</func>\r\n";
        // Written per function so that a write error stops the dump where it happened.
        if (ErrName e = f->Write(out.data(), static_cast<uint32_t>(out.size()))) return e;
        out.clear();
    }
    // With no functions the loop never writes, and the XML header is still waiting here.
    if (!out.empty())
        if (ErrName e = f->Write(out.data(), static_cast<uint32_t>(out.size()))) return e;
    return nullptr;
}

namespace {
// A static inside the function is built on first use, so it is ready even for callers that run
// during static initialisation.
std::unique_ptr<CScriptEngine>& EngineSlot() {
    static std::unique_ptr<CScriptEngine> engine;
    return engine;
}
}  // namespace

CScriptEngine& GetScriptEngine() {
    auto& slot = EngineSlot();
    if (!slot) slot = std::make_unique<CScriptEngine>();
    return *slot;
}

// References got from GetScriptEngine earlier are dead after this call; fetch the engine again.
void ResetScriptEngine() { EngineSlot() = std::make_unique<CScriptEngine>(); }

void SetScriptNetworkGameQuery(ScriptNetworkGameQuery query) { g_NetworkGameQuery = query; }
// Answers false while no query is installed.
bool ScriptIsNetworkGame() { return g_NetworkGameQuery && g_NetworkGameQuery(); }
