/*
 * Converts text between UTF-8 and 16-bit characters, steps through UTF-8 by character, and holds
 * small helpers for line ends, comparison and decimal numbers. Both Utf8ToWide forms only work out
 * where the text ends and leave the rest to Decode, which takes one character at a time from
 * DecodeOne. The converters answer 1 for success and 0 when the output is missing or too small. A
 * negative count means the whole text with its terminator.
 */
#include "engine/graphics/text_encoding.h"

#include <cstring>

const char ERR_BUFFEROVERFLOW[] = "BUFFEROVERFLOW";

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the character at p (p < end, *p != 0) and moves p behind what it used. A sequence
// that its lead byte promises but the text does not hold ends before the first byte that is not
// a continuation byte (the terminator, the end, or the next character) and gives U+FFFD.
char16_t DecodeOne(const char*& p, const char* end) {
    const auto b = static_cast<uint8_t>(*p);
    if (b < 0x80) {
        ++p;
        return b;
    }
    // Counts the leading one bits, which give the sequence length: 0xE2 is 11100010, so 3 bytes.
    int d = 0;
    while (d < 8 && (b & (0x80 >> d))) ++d;
    if (d == 1 || d > 6) {  // a stray continuation byte, or 0xFE / 0xFF
        ++p;
        return kReplacementChar;
    }
    // Keeps the lead byte's payload bits. For E2 82 AC the value goes 2, then 130, then 8364,
    // which is U+20AC.
    uint32_t value = b & (0x7Fu >> d);
    for (int i = 1; i < d; ++i) {
        if (p + i >= end || !IsContinuation(static_cast<uint8_t>(p[i]))) {
            // At least the lead byte is used up, so callers that loop always move on.
            p += i;
            return kReplacementChar;
        }
        value = (value << 6) | (static_cast<uint8_t>(p[i]) & 0x3Fu);
    }
    p += d;
    return static_cast<char16_t>(value);
}

// Characters the decoder makes from the text, without the terminator.
int32_t DecodedLength(const char* p, const char* end) {
    int32_t n = 0;
    while (p < end && *p) {
        DecodeOne(p, end);
        ++n;
    }
    return n;
}

// The size is checked before anything is written, so a 0 leaves the output untouched. A positive
// count that the text fills exactly gets no terminator; a shorter text is terminated and the rest
// of the output is left as it was.
int Decode(char16_t* out, int32_t outSize, const char* text, const char* end, int32_t count) {
    if (count == 0) return 1;
    if (count < 0) count = DecodedLength(text, end) + 1;
    if (!out || outSize < count) return 0;
    const char* p = text;
    for (int32_t i = 0; i < count; ++i) {
        if (p >= end || !*p) {
            out[i] = 0;
            break;
        }
        out[i] = DecodeOne(p, end);
    }
    return 1;
}

}  // namespace

// Counts bytes that start a character. On malformed text this can differ from what the decoder
// makes: a lone 0x80 counts 0 here but decodes to one U+FFFD.
int32_t Utf8Length(const char* text) {
    int32_t n = 0;
    for (const char* p = text; p && *p; ++p)
        if (!IsContinuation(static_cast<uint8_t>(*p))) ++n;
    return n;
}

int Utf8ToWide(char16_t* out, int32_t outSize, const char* text, int32_t count) {
    if (!text) text = "";
    // A terminated text: its terminator is the bound.
    return Decode(out, outSize, text, text + std::strlen(text) + 1, count);
}

int Utf8ToWide(char16_t* out, int32_t outSize, const char* text, size_t textBytes, int32_t count) {
    if (!text) textBytes = 0;
    return Decode(out, outSize, text ? text : "", (text ? text : "") + textBytes, count);
}

int WideToUtf8(char* out, int32_t outSize, const char16_t* text, int32_t count) {
    if (!text) return count <= 0 ? 1 : 0;
    if (count < 0) {
        count = 0;
        while (text[count]) ++count;
        ++count;
    }
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char16_t u = text[i];
        const int32_t need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // Checked for each character, so on failure the characters before it are already in the
        // output.
        if (!out || used + need > outSize) return 0;
        if (need == 1) {
            out[used] = static_cast<char>(u);
        } else if (need == 2) {
            // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
            out[used] = static_cast<char>(0xC0 | (u >> 6));
            out[used + 1] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out[used] = static_cast<char>(0xE0 | (u >> 12));
            out[used + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out[used + 2] = static_cast<char>(0x80 | (u & 0x3F));
        }
        used += need;
    }
    return 1;
}

const char* Utf8Advance(const char* text, int32_t n, const char* begin) {
    if (!text) return text;
    const char* p = text;
    for (; n > 0; --n) {
        if (!*p) break;
        ++p;
        while (*p && IsContinuation(static_cast<uint8_t>(*p))) ++p;
    }
    // Steps back to the nearest byte that starts a character, but not before begin. With a null
    // begin nothing bounds the walk.
    for (; n < 0; ++n) {
        if (begin && p <= begin) break;
        --p;
        while ((!begin || p > begin) && IsContinuation(static_cast<uint8_t>(*p))) --p;
    }
    return p;
}

ErrName LfToCrLf(char* text, size_t size) {
    if (!text) return ERR_BADPARAMS;
    const size_t len = std::strlen(text);
    size_t lf = 0;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '\n') ++lf;
    if (len + lf > size) return ERR_BUFFEROVERFLOW;
    size_t dst = len + lf;
    text[dst] = '\0';
    // Works from the back so that no byte is overwritten before it is read: the gap between dst
    // and src equals the line feeds still to come.
    for (size_t src = len; src-- > 0;) {
        text[--dst] = text[src];
        if (text[src] == '\n') text[--dst] = '\r';
    }
    return nullptr;
}

void RemoveCr(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r; ++r)
        if (*r != '\r') *w++ = *r;
    *w = '\0';
}

const char16_t* FindLineEnd(const char16_t* text) {
    while (*text && *text != 10 && *text != kSoftLineBreak && *text != kSoftLineBreak2) ++text;
    return text;
}

// Bytes from 0x80 up compare as negative and so sort before ASCII, unlike strcmp: 0xE9 against 'a'
// gives -23 - 97 = -120.
int StrCompareSigned(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int d = static_cast<int>(static_cast<signed char>(*a)) - static_cast<int>(static_cast<signed char>(*b));
        if (d != 0 || !*a) return d;
    }
}

char* LongToText(int32_t value, char* out) {
    char digits[kLongTextSize];
    int n = 0;
    // Work in 64 bits so that the most negative value has a positive magnitude.
    int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    // Runs at least once so that 0 gives "0"; the digits come out last first and are reversed
    // below.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    char* w = out;
    if (negative) *w++ = '-';
    while (n) *w++ = digits[--n];
    *w = '\0';
    return out;
}

int32_t TextToLong(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Holding the value here keeps long digit strings from overflowing, yet still lets
        // -2147483648 through; a positive value is cut to INT32_MAX below.
        if (v > 0x80000000LL) v = 0x80000000LL;  // held at the end of the range
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}
