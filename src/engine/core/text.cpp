/*
 * Implements the formatter, the memory and text helpers and the hashes declared in the header.
 * Formatting walks the format string once and sends its output through a small bounded writer,
 * which drops what does not fit. The compare functions reduce their results to -1, 0 or 1, and the
 * caseless ones fold each byte first. The hashes run over their bytes from front to back and
 * differ in how they treat bytes of 128 and above.
 */
#include "engine/core/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Appends to a bounded output, counting what fits.
struct Out {
    char* buf;
    size_t size;
    size_t len = 0;
    void Put(char c) {
        // Keeps one byte back for the terminator, so len never exceeds size - 1. Written as len +
        // 1 < size, the test also rejects everything when size is 0, where size - 1 would wrap.
        if (len + 1 < size) buf[len++] = c;
    }
    void Put(const char* s) {
        while (*s) Put(*s++);
    }
};

void PutUnsigned(Out& o, uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 bytes suffice. Digits come out lowest first
    // and are written backwards; the do loop makes 0 print as one digit.
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) o.Put(tmp[--n]);
}

void PutHex(Out& o, uint64_t v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Starts at the highest digit and keeps leading zeros: 8 digits begin at shift 28, so 255
    // becomes 000000FF.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) o.Put(kDigits[(v >> shift) & 0xF]);
}

inline int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

inline uint32_t Rotr32(uint32_t h) { return (h >> 1) | (h << 31); }

} // namespace

size_t FormatCompactV(char* out, size_t outSize, const char* format, va_list args) {
    Out o{out, outSize};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            o.Put(*p);
            continue;
        }
        char c = *++p;
        // A lone '%' at the end must leave the loop here, or the ++p of the for statement would
        // step past the terminator.
        if (c == '\0') break;
        switch (c) {
            case 'd': {
                int32_t v = va_arg(args, int32_t);
                if (v < 0) {
                    o.Put('-');
                    // Widened before negating, because the positive counterpart of INT32_MIN does
                    // not fit in 32 bits.
                    PutUnsigned(o, static_cast<uint64_t>(-static_cast<int64_t>(v)));
                } else {
                    PutUnsigned(o, static_cast<uint64_t>(v));
                }
                break;
            }
            case 'u': PutUnsigned(o, va_arg(args, uint32_t)); break;
            case 'x': PutHex(o, va_arg(args, uint32_t), 8); break;
            case 'p': PutHex(o, reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16); break;
            case 's': {
                const char* s = va_arg(args, const char*);
                // A null string writes nothing, but its argument has been consumed, so later
                // conversions still read the right ones.
                if (s) o.Put(s);
                break;
            }
            case 'f':
            case 'g': {
                char tmp[64];
                std::snprintf(tmp, sizeof tmp, "%g", va_arg(args, double));
                o.Put(tmp);
                break;
            }
            default: break;  // swallowed, no argument taken
        }
    }
    // Out keeps len below outSize, so the terminator stays inside the buffer even when the text
    // was cut.
    if (outSize) out[o.len] = '\0';
    return o.len;
}

size_t FormatCompact(char* out, size_t outSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = FormatCompactV(out, outSize, format, args);
    va_end(args);
    return n;
}

void MemFill(void* dest, uint8_t value, size_t n) {
    // With n = 0 the pointer is not used, so it may be null. The copy, move and compare functions
    // below follow the same rule.
    if (n) std::memset(dest, value, n);
}
void MemCopy(void* dest, const void* src, size_t n) {
    if (n) std::memcpy(dest, src, n);
}
void MemMove(void* dest, const void* src, size_t n) {
    if (n && dest != src) std::memmove(dest, src, n);
}
// memcmp promises only the sign of its answer, so Sign brings it to -1, 0 or 1.
int MemCompare(const void* a, const void* b, size_t n) { return n ? Sign(std::memcmp(a, b, n)) : 0; }

int MemCompareNoCase(const void* a, const void* b, size_t n) {
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        // The folded bytes are compared as unsigned, so 0x80 and above sort after ASCII even where
        // char is signed.
        uint8_t ca = static_cast<uint8_t>(FoldLower(static_cast<char>(pa[i])));
        uint8_t cb = static_cast<uint8_t>(FoldLower(static_cast<char>(pb[i])));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

size_t StrLength(const char* text) { return std::strlen(text); }
char* StrCopy(char* dest, const char* src) { return std::strcpy(dest, src); }
char* StrAppend(char* dest, const char* src) { return std::strcat(dest, src); }

char* StrCopyN(char* dest, const char* src, size_t n) {
    size_t i = 0;
    // Tests i < n before reading src[i], so src needs no terminator within its first n characters.
    for (; i < n && src[i]; ++i) dest[i] = src[i];
    if (i < n) dest[i] = '\0';
    return dest + i;
}

int StrCompare(const char* a, const char* b) { return Sign(std::strcmp(a, b)); }

int StrCompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        uint8_t ca = static_cast<uint8_t>(FoldLower(*a));
        uint8_t cb = static_cast<uint8_t>(FoldLower(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Reached only when both characters are equal, so a zero here means both texts ended
        // together. Texts of different length have already differed at the shorter one's
        // terminator.
        if (!ca) return 0;
    }
}

const char* StrFindChar(const char* text, char c) { return std::strchr(text, c); }
const char* StrFindLastChar(const char* text, char c) { return std::strrchr(text, c); }

char* StrUpper(char* text) {
    for (char* p = text; *p; ++p) *p = FoldUpper(*p);
    return text;
}

size_t WideTextLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

const char16_t* WideStrFindChar(const char16_t* text, char16_t c) {
    for (; *text; ++text)
        if (*text == c) return text;
    // Searching for 0 answers the position of the terminator, as strchr does.
    return c == 0 ? text : nullptr;
}

uint32_t StrHashSum(const char* text, uint32_t n) {
    uint32_t sum = 0;
    // Sign extension makes a high byte subtract modulo 2^32: 0xFF adds 0xFFFFFFFF, which is -1.
    for (; *text; ++text) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*text)));
    return sum % n;
}

uint32_t StrHashSumUpper(const char* text, uint32_t n) {
    uint32_t sum = 0;
    for (; *text; ++text)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(FoldUpper(*text))));
    return sum % n;
}

uint32_t StrHash(const char* text, uint32_t n) {
    uint32_t h = 0;
    for (; *text; ++text) {
        int8_t c = static_cast<int8_t>(*text);
        // A byte of 128 or above adds all ones whatever its value, while the others add twice
        // their code, so 'a' (97) adds 194.
        uint32_t v = c < 0 ? 0xFFFFFFFFu : 2u * static_cast<uint32_t>(c);
        h = h + Rotr32(h) + v;
    }
    return h % n;
}

uint32_t MemHash(const void* block, size_t length, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(block);
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t d = p[i];
        // Unlike in StrHash, high bytes stay distinct here: 0x80 adds 257. For bytes below 128
        // both functions compute the same hash.
        uint32_t v = d >= 128 ? 2 * d + 1 : 2 * d;
        h = h + Rotr32(h) + v;
    }
    return h % n;
}

uint16_t StrHash16(const char* text, uint16_t seed) {
    uint16_t h = seed;
    for (; *text; ++text) {
        int8_t c = static_cast<int8_t>(*text);
        uint16_t v = c < 0 ? 0xFFFF : static_cast<uint16_t>(2 * c);
        uint16_t r = static_cast<uint16_t>((h >> 1) | (h << 15));
        // The sum is cut back to 16 bits at each step. As h starts from the seed and is returned
        // as it stands, the hash of one piece can seed the next, and the result equals that of the
        // joined text.
        h = static_cast<uint16_t>(r + h + v);
    }
    return h;
}
