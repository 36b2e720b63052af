/*
 * Turns attribute text into range-checked integers and floats, and keeps the first value that had
 * to be refused. Int and Float follow the same path: FindAttr picks the attribute, its text is
 * unescaped and parsed by ParseRmInt or ParseRmFloat, and the result is compared with the caller's
 * range before it is stored. Refuse records an error that stays until Clear, so a caller may read
 * many attributes in a row and ask Error once at the end.
 */
#include "randommap/rm_numbers.h"

#include "engine/core/failure_note.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace rm_numbers_detail {

// A fixed set of characters, so the answer depends neither on the locale nor on the sign of char.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Gives text.size() when only blanks are left, which is what the `whole` tests of both parsers
// compare against.
size_t SkipBlanks(const std::string& text, size_t i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

// The loop does not stop at a match, so a later duplicate replaces an earlier one. The pointer
// returned still belongs to the element.
const char* FindAttr(const TXMLElement* e, const char* name) {
    const char* found = nullptr;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (!strcasecmp(e->attributes[i].name, name)) found = e->attributes[i].value;
    return found;
}

// The value as the refusal shows it: short, and without control characters.
std::string Shown(const std::string& value) {
    std::string out;
    for (char c : value.substr(0, 40)) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
    return value.size() > 40 ? out + "..." : out;
}

std::string FormatFloat(float v) {
    char text[32];
    // %g keeps six significant digits, so a bound of 1.0e6f is shown as 1e+06.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

}  // namespace rm_numbers_detail

bool ParseRmInt(const std::string& text, int64_t* out, bool* whole) {
    using namespace rm_numbers_detail;
    size_t i = SkipBlanks(text, 0);
    bool negative = false;
    // A sign must be followed directly by a digit: "-" and "- 5" both fail the next test.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int64_t v = 0;
    constexpr int64_t kSaturated = int64_t{1} << 40;  // beyond every range
    // The test comes before the multiplication, so v is below 2^40 when it is multiplied and
    // cannot overflow. Twenty nines grow to 9999999999999 after 13 digits, and the next digit pins
    // v at 2^40. The remaining digits are still consumed, so `whole` stays right.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v >= kSaturated ? kSaturated : v * 10 + (text[i] - '0');
    *out = negative ? -v : v;
    if (whole) *whole = SkipBlanks(text, i) == text.size();
    return true;
}

bool ParseRmFloat(const std::string& text, float* out, bool* whole) {
    using namespace rm_numbers_detail;
    size_t i = SkipBlanks(text, 0);
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    float v = 0.0f;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for a float is out of every range, as infinity is; too small is 0.
        double d = 0.0;
        const auto rd = std::from_chars(text.data() + i, text.data() + text.size(), d);
        // from_chars leaves v alone when out of range, so the double tells the two cases apart:
        // 1e39 is large, 1e-50 is small. If even the double fails, a minus after the first
        // character is taken as that of the exponent: 1e400 becomes infinity and 1e-400 becomes 0.
        const bool large = rd.ec == std::errc() ? std::fabs(d) > 1.0 : text.find_first_of("-", i + 1) == std::string::npos;
        const bool minus = i < text.size() && text[i] == '-';
        v = large ? (minus ? -HUGE_VALF : HUGE_VALF) : 0.0f;
    } else if (r.ec != std::errc()) {
        return false;
    }
    *out = v;
    if (whole) *whole = SkipBlanks(text, static_cast<size_t>(r.ptr - text.data())) == text.size();
    return true;
}

ERmNumber CRmNumbers::Int(const TXMLElement* e, const char* name, TRmIntRange range, int32_t* out, bool whole) {
    using namespace rm_numbers_detail;
    const char* raw = FindAttr(e, name);
    if (!raw) return ERmNumber::kAbsent;
    const std::string text = UnescapeXMLText(raw);
    int64_t v = 0;
    bool all = true;
    // With `whole`, "12x" is no number rather than a refused one, so no error is recorded and the
    // caller's value stays.
    if (!ParseRmInt(text, &v, &all) || (whole && !all)) return ERmNumber::kNoNumber;
    // Compared in 64 bits, before the cast below narrows the value; a saturated 2^40 is still seen
    // as too large here.
    if (v < range.lo || v > range.hi) {
        Refuse(e, name, text,
               "not in " + std::to_string(range.lo) + ".." + std::to_string(range.hi));
        return ERmNumber::kRefused;
    }
    *out = static_cast<int32_t>(v);
    return ERmNumber::kRead;
}

ERmNumber CRmNumbers::Float(const TXMLElement* e, const char* name, TRmFloatRange range, float* out) {
    using namespace rm_numbers_detail;
    const char* raw = FindAttr(e, name);
    if (!raw) return ERmNumber::kAbsent;
    const std::string text = UnescapeXMLText(raw);
    float v = 0.0f;
    if (!ParseRmFloat(text, &v)) return ERmNumber::kNoNumber;
    // NaN compares false with both bounds and would pass the range test, so it has to be caught
    // first.
    if (!std::isfinite(v)) {
        Refuse(e, name, text, "not a finite number");
        return ERmNumber::kRefused;
    }
    if (v < range.lo || v > range.hi) {
        Refuse(e, name, text, "not in " + FormatFloat(range.lo) + ".." + FormatFloat(range.hi));
        return ERmNumber::kRefused;
    }
    *out = v;
    return ERmNumber::kRead;
}

void CRmNumbers::Refuse(const TXMLElement* e, const char* name, const std::string& value, const std::string& why) {
    using namespace rm_numbers_detail;
    // Later refusals are dropped, so the reason and the note describe the first one.
    if (m_Error) return;
    m_Error = ERR_OUTOFRANGE;
    m_Reason = std::string("<") + (e->name ? e->name : "") + "> " + name + "=\"" + Shown(value) + "\" is " + why;
    NoteFailure("%.300s: %.300s", m_File.c_str(), m_Reason.c_str());
}
