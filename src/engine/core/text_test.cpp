/*
 * Pins down the exact output of the formatter and the text, memory and hash helpers. Formatter
 * cases go through a small variadic wrapper that returns a std::string, except the one that needs
 * a tiny buffer of its own. The remaining tests call the helpers directly with short literals,
 * choosing bytes above 0x7F where signedness or case folding matters.
 */
#include "engine/core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Passes its arguments on as a va_list, which exercises FormatCompactV directly. The result is
// copied into a string before the local buffer goes away, and text beyond 255 characters would be
// cut.
std::string Fmt(const char* f, ...) {
    char buf[256];
    va_list a;
    va_start(a, f);
    FormatCompactV(buf, sizeof buf, f, a);
    va_end(a);
    return buf;
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(FormatCompact, Conversions) {
    EXPECT_EQ(Fmt("%x", 255), "000000FF");
    EXPECT_EQ(Fmt("%d", -5), "-5");
    // The positive counterpart of this value does not fit in an int32_t, so it checks the negation
    // of the lowest number.
    EXPECT_EQ(Fmt("%d", INT32_MIN), "-2147483648");
    EXPECT_EQ(Fmt("%u", 4000000000u), "4000000000");
    EXPECT_EQ(Fmt("%d|%d", 1000, 1000000), "1000|1000000");
    EXPECT_EQ(Fmt("a%sb", "xyz"), "axyzb");
    EXPECT_EQ(Fmt("%g", 0.5), "0.5");
    // %f follows the %g rules: six significant digits, so 1234567 is rounded and written with an
    // exponent.
    EXPECT_EQ(Fmt("%f", 1234567.0), "1.23457e+06");
    EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(0xABC)), "0000000000000ABC");
}

TEST(FormatCompact, NoFlagsWidthsOrPercent) {
    EXPECT_EQ(Fmt("%%d"), "d");     // a doubled percent writes only the letter after it
    EXPECT_EQ(Fmt("%5d", 7), "d");  // the digit is swallowed, the letter written, no argument taken
    // A '%' directly before the terminator must end the formatting without reading further.
    EXPECT_EQ(Fmt("end%"), "end");
    EXPECT_EQ(Fmt("%q!"), "!");
}
#pragma GCC diagnostic pop

TEST(FormatCompact, CutsToTheBufferAndTerminates) {
    char buf[6];
    // Six bytes hold five characters and the terminator. The answer counts what was written,
    // whereas snprintf would answer the full length, 8.
    EXPECT_EQ(FormatCompact(buf, sizeof buf, "%s", "abcdefgh"), 5u);
    EXPECT_STREQ(buf, "abcde");
}

TEST(TextHelpers, ComparisonsAnswerMinusOneZeroOne) {
    EXPECT_EQ(StrCompareNoCase("Data/ABC", "data/abc"), 0);
    // The shorter text meets its terminator against 'd', and 0 is the smaller byte.
    EXPECT_EQ(StrCompareNoCase("abc", "abcd"), -1);
    EXPECT_EQ(StrCompareNoCase("abd", "ABC"), 1);
    // Only A to Z fold: Windows-1252 letters stay apart.
    EXPECT_NE(StrCompareNoCase("\xC4", "\xE4"), 0);
    EXPECT_EQ(StrCompare("a", "z"), -1);
    EXPECT_EQ(StrCompare("\x80", "a"), 1);  // bytes compare unsigned
    EXPECT_EQ(MemCompare("abc", "abd", 3), -1);
    EXPECT_EQ(MemCompareNoCase("ABC", "abc", 3), 0);
}

TEST(TextHelpers, CopyAndSearch) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    char* end = StrCopyN(buf, "abc", 3);
    EXPECT_EQ(end, buf + 3);
    EXPECT_EQ(buf[3], 'x');  // n equal to the length: no terminator
    end = StrCopyN(buf, "ab", 5);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(end, buf + 2);

    char a = 'q';
    MemMove(&a, nullptr, 0);  // n = 0 touches nothing
    EXPECT_EQ(a, 'q');

    const char* t = "a/b/c";
    EXPECT_EQ(StrFindChar(t, '/'), t + 1);
    EXPECT_EQ(StrFindLastChar(t, '/'), t + 3);
    EXPECT_EQ(StrFindChar(t, 'z'), nullptr);
    // 'z' is no hex digit, so the escape ends at \xE4 and the letter behind it is a character of
    // its own.
    char up[] = "abc1\xE4z";
    EXPECT_STREQ(StrUpper(up), "ABC1\xE4Z");

    const char16_t w[] = u"wide";
    EXPECT_EQ(WideTextLength(w), 4u);
    EXPECT_EQ(WideStrFindChar(w, u'd'), w + 2);
    EXPECT_EQ(WideStrFindChar(w, u'x'), nullptr);
}

TEST(TextHashes, Rules) {
    EXPECT_EQ(StrHashSum("ab", 1000), 97u + 98u);
    // The byte counts as -1, so the sum is 4294967295 and the bucket is 295. An unsigned reading
    // would give 255.
    EXPECT_EQ(StrHashSum("\xFF", 1000), (0xFFFFFFFFu) % 1000);  // bytes are signed
    EXPECT_EQ(StrHashSumUpper("ab", 1000), 65u + 66u);
    // h = h + rotr(h,1) + v: "a" gives 194; "ab" gives 194 + 97 + 196.
    EXPECT_EQ(StrHash("a", 0xFFFFFFFFu), 194u);
    EXPECT_EQ(StrHash("ab", 0xFFFFFFFFu), 194u + 97u + 196u);
    // The high byte adds 0xFFFFFFFF, which equals the modulus, so the bucket is 0.
    EXPECT_EQ(StrHash("\x80", 0xFFFFFFFFu), 0xFFFFFFFFu % 0xFFFFFFFFu);
    const uint8_t bytes[] = {0x80, 0x01};
    // 0x80 -> v = 257; then h = 257 + rotr(257) + 2.
    uint32_t h = 257;
    // 257 is odd, so the rotation carries its low bit to bit 31: 257 + 0x80000080 + 2 =
    // 0x80000183.
    h = h + ((h >> 1) | (h << 31)) + 2;
    EXPECT_EQ(MemHash(bytes, 2, 0xFFFFFFFFu), h % 0xFFFFFFFFu);
    EXPECT_EQ(StrHash16("", 0x1234), 0x1234);
    EXPECT_EQ(StrHash16("a", 0), 194);
    // Rotating 2 gives 1, and 1 + 2 + 65535 = 65538 wraps to 2 in 16 bits.
    EXPECT_EQ(StrHash16("\xFF", 2), static_cast<uint16_t>(1 + 2 + 0xFFFF));
}
