/*
 * Reads typed values from one ini section, falling back to a template section it names and filling
 * in parameters and arithmetic. The parameter section has to be set before the main one, since the
 * Template value may itself refer to parameters. Getters go through Read, which finds the raw
 * text, has ExpandValue replace %name% references and then #expression# parts, and stores an
 * expanded result in the ini under ';' plus the key. Expressions try those stored values first, so
 * a section read earlier can feed the rectangle or id of a later one.
 */
#include "engine/ui/ui_template.h"

#include "engine/core/debug_trace.h"
#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ui_template_detail {

// The debug state is global, so switching it affects every reader at once.
bool g_Debug = false;
std::string g_LastPrinted;
bool g_HavePrinted = false;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number at the start of the text: blanks, then "0x" and at least one hex digit, or an
// optional sign and at least one decimal digit. The magnitude is held at 2^32 so that callers
// can saturate; false when no digit is there.
struct TNumber {
    bool hex = false;
    bool negative = false;
    uint64_t magnitude = 0;
};

constexpr uint64_t kMagnitudeCap = uint64_t{1} << 32;

bool ReadNumber(std::string_view t, TNumber* out) {
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    TNumber n;
    // Only a lowercase "0x" followed by a hex digit counts as hex. "0x" alone falls through to the
    // decimal branch and reads as 0, since text after the digits is ignored.
    if (i + 2 < t.size() && t[i] == '0' && t[i + 1] == 'x' && HexDigit(t[i + 2]) >= 0) {
        n.hex = true;
        for (i += 2; i < t.size() && HexDigit(t[i]) >= 0; ++i) {
            n.magnitude = n.magnitude * 16 + static_cast<uint64_t>(HexDigit(t[i]));
            // Capping at each digit keeps the 64-bit product from overflowing however long the
            // digit string is.
            if (n.magnitude > kMagnitudeCap) n.magnitude = kMagnitudeCap;
        }
        *out = n;
        return true;
    }
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negative = t[i++] == '-';
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        n.magnitude = n.magnitude * 10 + static_cast<uint64_t>(t[i] - '0');
        if (n.magnitude > kMagnitudeCap) n.magnitude = kMagnitudeCap;
    }
    *out = n;
    return true;
}

// Hex numbers keep their low 32 bits (held at all ones beyond them).
uint32_t HexBits(const TNumber& n) {
    return n.magnitude >= kMagnitudeCap ? 0xFFFFFFFFu : static_cast<uint32_t>(n.magnitude);
}

// Hex is taken as a bit pattern, so 0xFFFFFFFF gives -1, while decimals saturate: 3000000000 gives
// 2147483647. The negative limit is returned directly because 2^31 has no positive int32_t to
// negate.
int32_t SignedValue(const TNumber& n) {
    if (n.hex) return static_cast<int32_t>(HexBits(n));
    if (n.negative) {
        return n.magnitude >= uint64_t{1} << 31 ? std::numeric_limits<int32_t>::min()
                                                : -static_cast<int32_t>(n.magnitude);
    }
    return n.magnitude > 0x7FFFFFFF ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n.magnitude);
}

void PrintSectionOnce(const std::string& section) {
    // Only consecutive repeats are suppressed; going from section A to B and back to A prints A's
    // heading again.
    if (g_HavePrinted && g_LastPrinted == section) return;
    DebugTrace("\n[%s]\n", section.c_str());
    g_LastPrinted = section;
    g_HavePrinted = true;
}

// The four shorts of a rectangle value; a "RectWH" value is turned into edges.
bool ReadRectValue(const char* value, bool widthHeight, TRect16* out) {
    if (!value) return false;
    int16_t v[4];
    std::string_view rest = value;
    for (int i = 0; i < 4; ++i) {
        std::string_view item;
        // Passing rest as both input and output works because NextToken takes its text by value.
        // When items run out, the next one is empty and ParseShort rejects it, so a rectangle with
        // fewer than four numbers fails.
        NextToken(rest, &item, &rest);
        if (!ParseShort(item, &v[i])) return false;
    }
    // Edges are inclusive, hence the -1: "10,20,30,40" as width and height becomes left 10, top
    // 20, right 39, bottom 59.
    if (widthHeight) {
        *out = TRect16{v[0], v[1], static_cast<int16_t>(v[0] + v[2] - 1), static_cast<int16_t>(v[1] + v[3] - 1)};
    } else {
        *out = TRect16{v[0], v[1], v[2], v[3]};
    }
    return true;
}

enum ExprFunction { kLeft, kTop, kRight, kBottom, kWidth, kHeight, kId, kFunctionCount };
constexpr const char* kFunctionNames[kFunctionCount] = {"left", "top", "right", "bottom", "width", "height", "id"};

ErrName ReadFunction(const CHashIni* ini, int function, const std::string& section, int32_t* out) {
    if (function == kId) {
        int32_t id = 0;
        // A zero return from GetInt is taken as success. The ';' key is tried first because Read
        // stores the expanded text there, while the plain key may still hold references.
        if (ini && (!ini->GetInt(section.c_str(), ";id", &id) || !ini->GetInt(section.c_str(), "id", &id))) {
            *out = id;
            return nullptr;
        }
        if (g_Debug) DebugTrace("Id not fount in section [%s]\n", section.c_str());
        return ERR_INVALIDFORMAT;
    }
    // Expanded values come before raw ones, as for the id. A raw value that starts with an
    // unexpanded reference does not parse as a number, so its section must have been read through
    // a CUITemplate before an expression can use it. Templates of the named section are not
    // consulted here.
    static constexpr struct {
        const char* key;
        bool widthHeight;
    } kRectKeys[] = {{";Rect", false}, {";RectWH", true}, {"Rect", false}, {"RectWH", true}};
    TRect16 r{};
    bool found = false;
    for (const auto& k : kRectKeys) {
        if (ini && ReadRectValue(ini->GetValue(section.c_str(), k.key), k.widthHeight, &r)) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (g_Debug) DebugTrace("Constant rect not found in section [%s]\n", section.c_str());
        return ERR_INVALIDFORMAT;
    }
    switch (function) {
    case kLeft: *out = r.left; break;
    case kTop: *out = r.top; break;
    case kRight: *out = r.right; break;
    case kBottom: *out = r.bottom; break;
    // Undoes the inclusive edges: left 10 and right 39 give a width of 30.
    case kWidth: *out = static_cast<int16_t>(r.right - r.left + 1); break;
    default: *out = static_cast<int16_t>(r.bottom - r.top + 1); break;
    }
    return nullptr;
}

// Reads one unsigned number or one call such as width(Panel), and moves *pos past it only on
// success. There is no sign handling, so a negative constant has to be written as a subtraction,
// such as 0-5.
ErrName ReadOperand(const CHashIni* ini, std::string_view t, size_t* pos, int32_t* out) {
    size_t i = *pos;
    if (i >= t.size()) return ERR_INVALIDFORMAT;
    if (t[i] >= '0' && t[i] <= '9') {
        // Unsigned arithmetic makes long numbers wrap modulo 2^32, unlike ReadNumber, which caps
        // them.
        uint32_t v = 0;
        if (t[i] == '0' && i + 1 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
            for (i += 2; i < t.size() && HexDigit(t[i]) >= 0; ++i) v = v * 16u + static_cast<uint32_t>(HexDigit(t[i]));
        } else {
            for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(t[i] - '0');
        }
        *out = static_cast<int32_t>(v);
        *pos = i;
        return nullptr;
    }
    for (int f = 0; f < kFunctionCount; ++f) {
        const std::string_view name = kFunctionNames[f];
        if (t.size() - i < name.size() || !EqualNoCase(t.substr(i, name.size()), name)) continue;
        size_t j = i + name.size();
        while (j < t.size() && IsBlank(t[j])) ++j;
        // Once a function name matches, no other reading is tried, so "identity(" fails at the
        // letter after "id".
        if (j >= t.size() || t[j] != '(') return ERR_INVALIDFORMAT;
        ++j;
        while (j < t.size() && IsBlank(t[j])) ++j;
        const size_t close = t.find(')', j);
        if (close == std::string_view::npos || close == j) return ERR_INVALIDFORMAT;
        // Blanks before the section name were skipped, but any before the closing parenthesis stay
        // part of it.
        const std::string section(t.substr(j, close - j));
        if (ErrName err = ReadFunction(ini, f, section, out)) return err;
        *pos = close + 1;
        return nullptr;
    }
    return ERR_INVALIDFORMAT;
}

// Addition, subtraction and multiplication run on unsigned values so that overflow wraps instead
// of being undefined. A zero divisor yields 0 for both '/' and '%', and -1 is handled apart
// because INT32_MIN / -1 does not fit.
int32_t Apply(int32_t left, char op, int32_t right) {
    const uint32_t l = static_cast<uint32_t>(left), r = static_cast<uint32_t>(right);
    switch (op) {
    case '+': return static_cast<int32_t>(l + r);
    case '-': return static_cast<int32_t>(l - r);
    case '*': return static_cast<int32_t>(l * r);
    // The one quotient that does not fit wraps as the additions do.
    case '/':
        if (right == 0) return 0;
        if (right == -1) return static_cast<int32_t>(0u - l);
        return left / right;
    case '%':
        if (right == 0 || right == -1) return 0;
        return left % right;
    case '|': return static_cast<int32_t>(l | r);
    default: return static_cast<int32_t>(l & r);
    }
}

}  // namespace ui_template_detail

bool TemplateDebug() { return ui_template_detail::g_Debug; }
void SetTemplateDebug(bool on) { ui_template_detail::g_Debug = on; }
// Forgetting the last printed section makes the next traced read print its heading again, even for
// the same section.
void ResetTemplateDebug() {
    ui_template_detail::g_Debug = false;
    ui_template_detail::g_LastPrinted.clear();
    ui_template_detail::g_HavePrinted = false;
}

// Splits at the first ',' or ';' and returns whether a separator was found, not whether the item
// has text. "a,b" gives "a" and true, then "b" and false; "a," ends with an empty item and false.
// Blanks are skipped before the item and before the rest, but those in front of a separator stay
// in the item.
bool NextToken(std::string_view text, std::string_view* item, std::string_view* rest) {
    using ui_template_detail::IsBlank;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t end = text.find_first_of(",;", i);
    if (end == std::string_view::npos) {
        *item = text.substr(i);
        *rest = std::string_view();
        return false;
    }
    *item = text.substr(i, end - i);
    size_t j = end + 1;
    while (j < text.size() && IsBlank(text[j])) ++j;
    *rest = text.substr(j);
    return true;
}

// Negative decimals wrap, so "-1" gives 0xFFFFFFFF. From 2^32 up the result is all ones, whatever
// the sign. *out is untouched when no number is found.
int ParseLong(std::string_view text, uint32_t* out) {
    using namespace ui_template_detail;
    TNumber n;
    if (!ReadNumber(text, &n)) return 0;
    if (n.hex || n.magnitude >= kMagnitudeCap) {
        *out = HexBits(n);
    } else {
        const uint32_t m = static_cast<uint32_t>(n.magnitude);
        *out = n.negative ? 0u - m : m;
    }
    return 1;
}

int ParseSignedLong(std::string_view text, int32_t* out) {
    ui_template_detail::TNumber n;
    if (!ui_template_detail::ReadNumber(text, &n)) return 0;
    *out = ui_template_detail::SignedValue(n);
    return 1;
}

// The value saturates to 32 bits first and is then cut to its low 16, so 70000 becomes 4464 rather
// than an error.
int ParseShort(std::string_view text, int16_t* out) {
    ui_template_detail::TNumber n;
    if (!ui_template_detail::ReadNumber(text, &n)) return 0;
    *out = static_cast<int16_t>(ui_template_detail::SignedValue(n));
    return 1;
}

// Out-of-range input fails instead of being cut. Negative numbers fail too, since ParseLong turns
// "-1" into a value far above 255.
int ParseByte(std::string_view text, uint8_t* out) {
    uint32_t v = 0;
    if (!ParseLong(text, &v) || v >= 256) return 0;
    *out = static_cast<uint8_t>(v);
    return 1;
}

int ParsePoint(std::string_view text, int16_t* x, int16_t* y) {
    std::string_view first, rest;
    NextToken(text, &first, &rest);
    int16_t vx = 0, vy = 0;
    if (!ParseShort(first, &vx)) return 0;
    *x = vx;
    // By now *x is already stored, so a bad second number returns 0 with the point half updated.
    if (!ParseShort(rest, &vy)) return 0;
    *y = vy;
    return 1;
}

// Components are written as they are parsed: on "10,20,x" the result is 0, yet red and green have
// changed and blue has not.
int ParseColor(std::string_view text, TColor* out) {
    out->reserved = 0;
    uint8_t* parts[3] = {&out->red, &out->green, &out->blue};
    std::string_view rest = text;
    for (uint8_t* part : parts) {
        std::string_view item;
        NextToken(rest, &item, &rest);
        if (!ParseByte(item, part)) return 0;
    }
    return 1;
}

// Changes the bits already in *style instead of starting from zero, so callers supply the
// defaults. Items apply from left to right: "A,!A" leaves A's bits cleared. Unknown words are
// traced and skipped, and only a null text returns 0.
int ParseStyle(const char* text, uint32_t* style, const TStyleTable* table) {
    using ui_template_detail::EqualNoCase;
    if (!text) return 0;
    std::string_view rest = text;
    for (;;) {
        std::string_view item;
        const bool more = NextToken(rest, &item, &rest);
        if (!item.empty()) {
            std::string_view name = item;
            const bool clearing = name.front() == '!';
            if (clearing) name.remove_prefix(1);
            uint32_t bits = 0;
            bool matched = false;
            for (uint32_t i = 0; table && i < table->count; ++i) {
                // The search does not stop at a match, so the last of several equal names decides.
                if (EqualNoCase(name, table->words[i].name)) {
                    bits = table->words[i].value;
                    matched = true;
                }
            }
            // Words that are not in the table, or have the value 0 there, are tried as numbers, so
            // "!0x10" clears bit 4. A number that comes to 0 is reported as unknown.
            if (!matched || bits == 0) {
                bits = 0;
                ParseLong(name, &bits);
            }
            if (bits == 0) {
                const std::string whole(item);
                DebugTrace("Unknown style: %s\n", whole.c_str());
            } else if (clearing) {
                *style &= ~bits;
            } else {
                *style |= bits;
            }
        }
        if (!more) break;
    }
    return 1;
}

// Operators have no precedence and apply strictly from left to right: 2+3*4 is (2+3)*4 = 20. Blank
// text gives 0, but a trailing operator fails because ReadOperand finds nothing after it. *out is
// written only on success.
ErrName EvaluateTemplateExpression(const CHashIni* ini, std::string_view t, int32_t* out) {
    using namespace ui_template_detail;
    size_t i = 0;
    auto skip = [&] {
        while (i < t.size() && IsBlank(t[i])) ++i;
    };
    skip();
    if (i == t.size()) {
        *out = 0;
        return nullptr;
    }
    int32_t value = 0;
    char op = 0;
    for (;;) {
        skip();
        int32_t operand = 0;
        if (ErrName err = ReadOperand(ini, t, &i, &operand)) return err;
        value = op ? Apply(value, op, operand) : operand;
        skip();
        if (i == t.size()) break;
        const char c = t[i];
        // The test for 0 is needed because strchr also matches the string's terminator, which
        // would let a NUL character through as an operator.
        if (c == 0 || !std::strchr("+-*/%|&", c)) return ERR_INVALIDFORMAT;
        op = c;
        ++i;
    }
    *out = value;
    return nullptr;
}

// ---- the reader ----

CUITemplate::CUITemplate(CHashIni* ini, const char* paramSection, const char* section) : m_Ini(ini) {
    // Parameters come first so that SetSection can expand a Template value that uses them. Errors
    // from both calls are dropped here; an unknown section shows as an empty Section().
    SetParamSection(paramSection);
    if (section) SetSection(section);
}

namespace ui_template_detail {

void GiveBack(CHashIni** ini) {
    if (!*ini) return;
    // Free takes the address of a void*, so a local copy is passed. The caller's pointer is then
    // cleared, which turns a second call into a no-op.
    void* object = *ini;
    GetRLCache()->Free(RES_INI, &object);
    *ini = nullptr;
}

}  // namespace ui_template_detail

CUITemplate::~CUITemplate() {
    ui_template_detail::GiveBack(&m_TemplateIni);
    ui_template_detail::GiveBack(&m_ParamTemplateIni);
}

// Accepts "section" or "file,section". With a file, the loaded ini goes to *outIni and the caller
// must give it back; without one, *outIni is null and the section belongs to m_Ini. Outputs are
// written only on success.
ErrName CUITemplate::ResolveTemplate(const std::string& value, CHashIni** outIni, std::string* outSection) {
    std::string_view item, rest;
    const bool separated = NextToken(value, &item, &rest);
    CHashIni* file = nullptr;
    std::string name(item);
    // A trailing separator with nothing behind it, as in "Base,", still means section Base of
    // m_Ini.
    if (separated && !rest.empty()) {
        const std::string fileName(item);
        void* object = nullptr;
        if (ErrName err = GetRLCache()->Load(RES_INI, fileName.c_str(), &object, nullptr)) return err;
        if (!object) return ERR_NOTFOUND;
        file = static_cast<CHashIni*>(object);
        name.assign(rest);
    }
    const TIniSection* found = (file ? file : m_Ini)->FindSection(name.c_str());
    if (!found) {
        // The file was loaded just for this lookup, so its cache reference is returned before
        // failing.
        ui_template_detail::GiveBack(&file);
        return ERR_NOTFOUND;
    }
    *outIni = file;
    *outSection = CHashIni::GetSectionName(found);
    return nullptr;
}

ErrName CUITemplate::SetSection(const char* name) {
    if (!m_Ini || !name) return ERR_UNKNOWN;
    const TIniSection* found = m_Ini->FindSection(name);
    // The old template must go before GetString runs below, or its Template key could answer for a
    // new section that has none. It also means only one level applies: a template's own Template
    // key is not followed.
    m_TemplateSection.clear();
    ui_template_detail::GiveBack(&m_TemplateIni);
    if (!found) {
        m_Section.clear();
        return ERR_NOTFOUND;
    }
    m_Section = CHashIni::GetSectionName(found);
    std::string value;
    ErrName err = GetString("Template", &value);
    // A section without a Template key is normal and succeeds. Later errors leave m_Section set,
    // so the section's own keys stay readable even though its template failed.
    if (err == ERR_NOTFOUND) return nullptr;
    if (err) return err;
    if (value.size() >= kTemplateNameSize) return ERR_BUFFERTOOSMALL;
    if (value.empty()) return nullptr;
    return ResolveTemplate(value, &m_TemplateIni, &m_TemplateSection);
}

ErrName CUITemplate::SetParamSection(const char* name) {
    m_ParamTemplateSection.clear();
    ui_template_detail::GiveBack(&m_ParamTemplateIni);
    m_ParamSection.clear();
    if (!name || !*name) return nullptr;
    if (!m_Ini) return ERR_UNKNOWN;
    const TIniSection* found = m_Ini->FindSection(name);
    if (!found) return ERR_NOTFOUND;
    // Set before ExpandValue so that ParamValue can resolve references in the Template value from
    // this section's own keys.
    m_ParamSection = CHashIni::GetSectionName(found);
    const char* raw = m_Ini->GetValue(m_ParamSection.c_str(), "Template");
    if (!raw || !*raw) return nullptr;
    // The parameter section has no template yet, so only its own keys feed the references.
    std::string value = raw;
    if (value.size() >= kTemplateNameSize) return ERR_BUFFERTOOSMALL;
    bool expanded = false;
    if (ErrName err = ExpandValue(&value, kTemplateNameSize, &expanded)) return err;
    if (value.empty()) return nullptr;
    return ResolveTemplate(value, &m_ParamTemplateIni, &m_ParamTemplateSection);
}

// The parameter section's own key wins over its template's. The result points to raw text, whose
// references ExpandValue resolves when it scans the inserted value; null means neither section has
// the key.
const char* CUITemplate::ParamValue(const std::string& key) const {
    if (m_ParamSection.empty() || !m_Ini) return nullptr;
    if (const char* v = m_Ini->GetValue(m_ParamSection.c_str(), key.c_str())) return v;
    if (m_ParamTemplateSection.empty()) return nullptr;
    const CHashIni* ini = m_ParamTemplateIni ? m_ParamTemplateIni : m_Ini;
    return ini->GetValue(m_ParamTemplateSection.c_str(), key.c_str());
}

// Works in place in two passes, so parameters can supply parts of an expression. With w=10,
// "#%w%*2#" becomes "#10*2#" and then "20". Doubled marks stand for one literal mark, so a
// remainder is written "#7%%4#": the first pass leaves "#7%4#", the second gives 3. The limit
// includes the terminator. A mark with no partner ends expansion successfully with the rest left
// as it is.
ErrName CUITemplate::ExpandValue(std::string* text, size_t limit, bool* expanded) {
    std::string& t = *text;
    const size_t room = limit > 0 ? limit - 1 : 0;
    *expanded = false;
    uint32_t references = 0;
    // References: the inserted value is scanned again from its first character.
    for (size_t i = 0; (i = t.find('%', i)) != std::string::npos;) {
        *expanded = true;
        if (i + 1 < t.size() && t[i + 1] == '%') {
            t.erase(i, 1);
            ++i;
            continue;
        }
        const size_t close = t.find('%', i + 1);
        if (close == std::string::npos) return nullptr;
        // Because inserted values are scanned again, a parameter that refers to itself would loop
        // forever without this count.
        if (++references > kTemplateMaxReferences) return ERR_INVALIDFORMAT;
        const char* value = ParamValue(t.substr(i + 1, close - i - 1));
        const size_t valueSize = value ? std::strlen(value) : 0;
        // The size is checked before replacing: current length, minus the reference with both its
        // marks, plus the new value. An unknown parameter counts as empty text.
        if (t.size() - (close - i + 1) + valueSize > room) return ERR_BUFFERTOOSMALL;
        t.replace(i, close - i + 1, value ? value : "");
    }
    // Expressions: the result is not scanned again.
    for (size_t i = 0; (i = t.find('#', i)) != std::string::npos;) {
        *expanded = true;
        if (i + 1 < t.size() && t[i + 1] == '#') {
            t.erase(i, 1);
            ++i;
            continue;
        }
        const size_t close = t.find('#', i + 1);
        if (close == std::string::npos) return nullptr;
        int32_t v = 0;
        // Functions in the expression look up sections in m_Ini, even when the text came from a
        // template in another file.
        if (ErrName err = EvaluateTemplateExpression(m_Ini, std::string_view(t).substr(i + 1, close - i - 1), &v)) return err;
        char number[kLongTextSize];
        LongToText(v, number);
        const size_t n = std::strlen(number);
        if (t.size() - (close - i + 1) + n > room) return ERR_BUFFERTOOSMALL;
        t.replace(i, close - i + 1, number);
        // Steps past the inserted number, so scanning goes on with the text behind the expression.
        i += n;
    }
    return nullptr;
}

ErrName CUITemplate::GetString(const char* key, std::string* out) { return Read(key, out, kTemplateTextMax + 1); }

ErrName CUITemplate::Read(const char* key, std::string* out, size_t limit) {
    out->clear();
    if (!m_Ini || m_Section.empty() || !key) return ERR_UNKNOWN;
    const char* raw = m_Ini->GetValue(m_Section.c_str(), key);
    // The template is consulted only when the section lacks the key; a key that is present but
    // empty still overrides it.
    if (!raw && !m_TemplateSection.empty()) {
        const CHashIni* ini = m_TemplateIni ? m_TemplateIni : m_Ini;
        raw = ini->GetValue(m_TemplateSection.c_str(), key);
    }
    if (!raw) return ERR_NOTFOUND;
    std::string value = raw;
    if (value.size() + 1 > limit) return ERR_BUFFERTOOSMALL;
    bool expanded = false;
    if (ErrName err = ExpandValue(&value, limit, &expanded)) return err;
    if (expanded) {
        // Stored under the section being read even if the raw text came from its template, which
        // lets expressions naming this section see inherited values. Lookups above use the plain
        // key, so each read expands afresh with the current parameters.
        const std::string cacheKey = std::string(";") + key;
        m_Ini->SetString(m_Section.c_str(), cacheKey.c_str(), value.c_str());
    }
    if (ui_template_detail::g_Debug) {
        ui_template_detail::PrintSectionOnce(m_Section);
        DebugTrace("%s = %s\n", key, value.c_str());
    }
    *out = std::move(value);
    return nullptr;
}

ErrName CUITemplate::GetString(const char* key, char* buffer, uint32_t size) {
    // Leaves an empty string for the caller on any later failure, provided the buffer has room for
    // one character.
    if (buffer && size > 0) buffer[0] = 0;
    if (!buffer || size == 0) return ERR_BUFFERTOOSMALL;
    std::string value;
    if (ErrName err = Read(key, &value, std::min<size_t>(size, kTemplateTextMax + 1))) return err;
    // Read was given the buffer size as its limit, so the text and its terminator fit.
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return nullptr;
}

// *out is written only on success, so a caller can preset a default and ignore the result. The
// signed and short versions below behave the same way.
int CUITemplate::GetLong(const char* key, uint32_t* out) {
    std::string value;
    uint32_t v = 0;
    if (GetString(key, &value) || !ParseLong(value, &v)) return 0;
    *out = v;
    return 1;
}

int CUITemplate::GetSignedLong(const char* key, int32_t* out) {
    std::string value;
    int32_t v = 0;
    if (GetString(key, &value) || !ParseSignedLong(value, &v)) return 0;
    *out = v;
    return 1;
}

int CUITemplate::GetShort(const char* key, int16_t* out) {
    std::string value;
    int16_t v = 0;
    if (GetString(key, &value) || !ParseShort(value, &v)) return 0;
    *out = v;
    return 1;
}

int CUITemplate::GetColor(const char* key, TColor* out) {
    std::string value;
    if (GetString(key, &value)) return 0;
    return ParseColor(value, out);
}

// The value is either a number or the name of a section whose own Id is used. Numbers are tried
// first, so a section name starting with a digit is read as a number.
int CUITemplate::GetId(const char* key, uint32_t* out) {
    std::string value;
    if (GetString(key, &value)) return 0;
    uint32_t v = 0;
    if (ParseLong(value, &v)) {
        *out = v;
        return 1;
    }
    // A separate reader keeps this one's section and template in place while sharing its
    // parameters, so the other section's Id may use them as well.
    CUITemplate other(m_Ini, m_ParamSection.c_str(), nullptr);
    if (value.empty()) return 0;
    other.SetSection(value.c_str());
    if (other.Section().empty()) return 0;
    if (!other.GetLong("Id", &v)) return 0;
    *out = v;
    return 1;
}

// On success the loaded object is passed on without a Free, so its cache reference goes to the
// caller. *out is null on every failure.
int CUITemplate::GetResource(const char* key, uint32_t type, void** out) {
    *out = nullptr;
    std::string value;
    if (GetString(key, &value)) return 0;
    void* object = nullptr;
    if (GetRLCache()->Load(type, value.c_str(), &object, nullptr) || !object) return 0;
    *out = object;
    return 1;
}

// The value has the form "name,x,y". The whole text goes to the cache as the resource name, and
// the key point is then parsed from the same text.
int CUITemplate::GetImage(const char* key, CBitmap** out, TPoint16* keyPoint) {
    *out = nullptr;
    std::string value;
    if (GetString(key, &value)) return 0;
    void* object = nullptr;
    if (GetRLCache()->Load(RES_BITMAP_OPTIONS, value.c_str(), &object, nullptr) || !object) return 0;
    CBitmap* bitmap = ZrCast<CBitmap>(static_cast<CObject*>(object));
    if (!bitmap) {
        // An object that is not a CBitmap is not handed out, so its reference has to be returned
        // here.
        GetRLCache()->Free(RES_BITMAP_OPTIONS, &object);
        return 0;
    }
    std::string_view name, rest, x;
    NextToken(value, &name, &rest);
    NextToken(rest, &x, &rest);
    int16_t v = 0;
    // Each coordinate is stored on its own, so one that is missing or unreadable keeps the
    // caller's value and the image still loads.
    if (keyPoint && ParseShort(x, &v)) keyPoint->x = v;
    if (keyPoint && ParseShort(rest, &v)) keyPoint->y = v;
    *out = bitmap;
    return 1;
}
