/*
 * Turns names into the numbers the compiler works with. Signature strings become type words by way
 * of FindType, function names lead to chains of overloads through a hash index that FunctionsNamed
 * extends on demand, and BuildSymbolTable lists keywords, types and operators with their token
 * ids. The type and operator tables must be filled, and the operators sorted by text, before
 * BuildSymbolTable runs. TokenSymbols then builds its shared index from that list and keeps it
 * until the next BuildSymbolTable.
 */
#include "script/script_compiler.h"

#include "engine/files/file.h"
#include "script/script_errors.h"
#include "script/token_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips blanks only. A tab in a signature stays in place and makes the parse fail.
void SkipSpaces(const char*& p) {
    while (*p == ' ') ++p;
}

// Reads a run of word characters; keeps the first 31 of them.
void ReadWord(const char*& p, char (&out)[kScriptNameSize]) {
    uint32_t n = 0;
    while (IsWordChar(*p)) {
        // Characters beyond the 31st are dropped but still consumed, so the next read does not
        // start in the middle of a word.
        if (n < kScriptNameSize - 1) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
}

}  // namespace

bool IsScriptIdentifier(const char* text) {
    const char* p = text;
    char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    ++p;
    int n = 0;
    while (IsWordChar(*p)) {
        // The first character is not counted, so 33 characters in total pass. Names from
        // ParseSignature were already cut to 31, so there this function refuses only empty names
        // and names starting with a digit.
        if (++n > 32) return false;
        ++p;
    }
    SkipSpaces(p);
    return *p == 0;
}

CScriptCompiler::CScriptCompiler() = default;
CScriptCompiler::~CScriptCompiler() = default;

const ScriptTypeRecord* CScriptCompiler::FindType(const char* text, bool* isRef) const {
    if (isRef) *isRef = false;
    for (size_t id = 1; id < types.size(); ++id) {
        const ScriptTypeRecord& t = types[id];
        // An empty name is a prefix of any text, so without this test an unregistered id would
        // match "" and "*".
        if (!t.name[0]) continue;
        size_t n = std::strlen(t.name);
        if (std::strncmp(text, t.name, n) != 0) continue;
        // The prefix must be followed by the end or by a single "*": "pointer" starts with "point"
        // but is refused here.
        if (text[n] == 0) return &t;
        if (text[n] == '*' && text[n + 1] == 0) {
            if (isRef) *isRef = true;
            return &t;
        }
    }
    return nullptr;
}

// On false, `out` may be partly filled. paramCount is raised only after a parameter has parsed
// completely, so it covers whole entries.
bool CScriptCompiler::ParseSignature(const char* signature, ScriptSignature& out) const {
    const char* p = signature;
    char word[kScriptNameSize];
    SkipSpaces(p);
    ReadWord(p, word);
    SkipSpaces(p);
    if (std::strcmp(word, "void") == 0) {
        out.returnType = 0;
    } else {
        const ScriptTypeRecord* t = FindType(word, nullptr);
        if (!word[0] || !t) return false;
        out.returnType = t->id;
        if (std::strncmp(p, "OUT", 3) == 0) {
            p += 3;
            out.returnOut = 1;
        } else {
            out.returnOut = 0;
        }
    }
    out.paramCount = 0;
    while (*p == ',') {
        ++p;
        SkipSpaces(p);
        if (out.paramCount >= static_cast<int16_t>(kMaxScriptParams)) return false;
        ScriptSignatureParam& prm = out.params[out.paramCount];
        ReadWord(p, word);
        SkipSpaces(p);
        bool byRef = false;
        // "*" and OUT exclude each other. In "int* OUT x" the name is read as "OUT", and the
        // left-over "x" makes the final end test fail.
        if (*p == '*') {
            ++p;
            byRef = true;
            prm.out = 0;
        } else if (std::strncmp(p, "OUT", 3) == 0) {
            p += 3;
            prm.out = 1;
        } else {
            prm.out = 0;
        }
        const ScriptTypeRecord* t = word[0] ? FindType(word, nullptr) : nullptr;
        if (!t) return false;
        prm.type = static_cast<uint16_t>(t->id | (byRef ? kTypeRef : 0));
        SkipSpaces(p);
        ReadWord(p, prm.name);
        SkipSpaces(p);
        if (!IsScriptIdentifier(prm.name)) return false;
        ++out.paramCount;
    }
    return *p == 0;
}

size_t CScriptCompiler::TFunctionList::size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

// Linear probing that ends at the name or at an empty slot. The table must not be empty, its size
// must be a power of two for the mask, and one slot must be free, or the loop would not end.
size_t CScriptCompiler::NameSlot(std::string_view name) const {
    const size_t mask = m_NameFirst.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
        const uint32_t first = m_NameFirst[at];
        if (first == 0 || std::string_view(functions[first - 1].name) == name) return at;
    }
}

void CScriptCompiler::IndexFunction(uint32_t index) {
    const size_t at = NameSlot(functions[index].name);
    if (m_NameFirst[at] == 0) {
        m_NameFirst[at] = index + 1;
        ++m_Names;
    } else {
        // The old tail is linked before m_NameLast moves on, which keeps registration order. If
        // functions 3 and 7 share a name, the slot holds first 4 and last 8, and m_NextOfName[3]
        // is 8.
        m_NextOfName[m_NameLast[at] - 1] = index + 1;
    }
    m_NameLast[at] = index + 1;
    m_NextOfName[index] = 0;
}

CScriptCompiler::TFunctionList CScriptCompiler::FunctionsNamed(std::string_view name) {
    // Functions are only ever appended; a shorter table is a new one.
    if (functions.size() < m_FunctionsIndexed) {
        m_NameFirst.clear();
        m_NameLast.clear();
        m_Names = 0;
        m_FunctionsIndexed = 0;
    }
    if (m_FunctionsIndexed < functions.size()) {
        m_NextOfName.resize(functions.size());
        for (; m_FunctionsIndexed < functions.size(); ++m_FunctionsIndexed) {
            // At most three quarters full, counting this function as a new name: else at least
            // twice the slots, and the functions so far placed again.
            if ((m_Names + 1) * 4 > m_NameFirst.size() * 3) {
                // With 64 slots, 48 names fit; the 49th gives 49 * 4 = 196 > 192 and forces
                // growth. For 2000 functions the size doubles up to 4096 at once, so they are not
                // placed again midway.
                size_t slots = std::max<size_t>(64, m_NameFirst.size() * 2);
                while (slots * 3 < functions.size() * 4) slots *= 2;  // room for all at once
                m_NameFirst.assign(slots, 0);
                m_NameLast.assign(slots, 0);
                m_Names = 0;
                for (size_t i = 0; i < m_FunctionsIndexed; ++i) IndexFunction(static_cast<uint32_t>(i));
            }
            IndexFunction(static_cast<uint32_t>(m_FunctionsIndexed));
        }
    }
    // With no functions there is no table, and NameSlot would read from an empty vector.
    if (m_NameFirst.empty()) return TFunctionList(&m_NextOfName, 0);
    return TFunctionList(&m_NextOfName, m_NameFirst[NameSlot(name)]);
}

std::shared_ptr<const CTokenSymbols> CScriptCompiler::TokenSymbols() {
    if (!m_TokenSymbols) {
        try {
            m_TokenSymbols = std::make_shared<const CTokenSymbols>(symbols);
        } catch (const std::bad_alloc&) {
            // Nothing is cached on failure, so the next call tries again.
            return nullptr;
        }
    }
    return m_TokenSymbols;
}

ErrName CScriptCompiler::BuildSymbolTable() {
    static const struct {
        const char* text;
        uint32_t id;
    } kFixed[] = {
        {".", 0x20001},     {",", 0x20002},      {";", 0x20003},      {"(", 0x20004},      {")", 0x20005},
        {"[", 0x20006},     {"]", 0x20007},      {"{", 0x20008},      {"}", 0x20009},      {"if", 0x2000A},
        {"then", 0x2000B},  {"else", 0x2000C},   {"while", 0x2000D},  {"do", 0x2000E},     {"return", 0x2000F},
        {"false", 0x20012}, {"true", 0x20013},   {"break", 0x20014},  {"continue", 0x20015}, {"for", 0x20016},
    };
    symbols.clear();
    m_TokenSymbols.reset();
    symIndexOpen = symIndexClose = symAssign = 0;
    for (const auto& f : kFixed) symbols.emplace_back(f.text, f.id);
    for (size_t id = 1; id < types.size(); ++id)
        if (types[id].name[0]) symbols.emplace_back(types[id].name, 0x80000u | static_cast<uint32_t>(id));
    for (size_t i = 0; i < operators.size(); ++i) {
        const ScriptOperatorRecord& op = operators[i];
        // Operators with the same text are neighbours after sorting and share one symbol, whose id
        // holds the index of the first.
        if (i > 0 && std::strcmp(operators[i - 1].text, op.text) == 0) continue;
        uint32_t id = 0x40000u | static_cast<uint32_t>(i);
        symbols.emplace_back(op.text, id);
        if (std::strcmp(op.text, "[") == 0) symIndexOpen = id;
        if (std::strcmp(op.text, "=") == 0) symAssign = id;
        if (op.kind == kOpKindIndex) {
            // For "[", the closing text starts at offset 2, behind the NUL.
            const char* close = op.text + std::strlen(op.text) + 1;
            uint32_t cid = 0x100000u | static_cast<uint32_t>(i);
            symbols.emplace_back(close, cid);
            if (std::strcmp(close, "]") == 0) symIndexClose = cid;
        }
    }
    // Operator ids carry 0x40000, so 0 can only mean that "=" was not found.
    if (symAssign == 0) {
        if (log) log->Write("Assignment operator must be defined.\n", 37);
        error = ERR_BADKEYVAL;
        return ERR_BADKEYVAL;
    }
    return nullptr;
}
