#include "engine/graphics/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(TextEncoding, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x82\xAC"), 3);  // 1, 2 and 3 bytes
    EXPECT_EQ(Utf8Length(""), 0);
}

TEST(TextEncoding, EncodesAtTheTwoAndThreeByteBorders) {
    struct Case {
        char16_t unit;
        std::string bytes;
    };
    const Case cases[] = {{0x7F, "\x7F"},
                          {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"},
                          {0xD800, "\xED\xA0\x80"},  // a surrogate is encoded by itself
                          {0xFFFF, "\xEF\xBF\xBF"}};
    for (const Case& c : cases) {
        char out[8] = {};
        const char16_t text[2] = {c.unit, 0};
        ASSERT_EQ(WideToUtf8(out, sizeof out, text, -1), 1);
        EXPECT_EQ(std::string(out), c.bytes) << std::hex << int(c.unit);
        char16_t back[4] = {};
        ASSERT_EQ(Utf8ToWide(back, 4, out, -1), 1);
        EXPECT_EQ(back[0], c.unit);
        EXPECT_EQ(back[1], 0);
    }
}

TEST(TextEncoding, WideToUtf8StopsBeforePassingTheBuffer) {
    const char16_t text[] = {'a', 0xE9, 0};  // needs 1 + 2 + 1 bytes
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(WideToUtf8(out, 3, text, -1), 0);  // one byte too small
    EXPECT_EQ(out[3], 'x');
    EXPECT_EQ(WideToUtf8(out, 4, text, -1), 1);
    EXPECT_STREQ(out, "a\xC3\xA9");
}

TEST(TextEncoding, Utf8ToWideCountsAndRoom) {
    char16_t out[8];
    std::fill(std::begin(out), std::end(out), char16_t(0x55));
    EXPECT_EQ(Utf8ToWide(out, 8, "abc", 0), 1);  // nothing to do
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(Utf8ToWide(out, 1, "abc", 2), 0);  // room for fewer than asked
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(Utf8ToWide(out, 8, "abc", 2), 1);  // no terminator added
    EXPECT_EQ(out[1], 'b');
    EXPECT_EQ(out[2], 0x55);
    EXPECT_EQ(Utf8ToWide(out, 3, "abc", -1), 0);  // -1 needs the terminator's room too
    EXPECT_EQ(Utf8ToWide(out, 4, "abc", -1), 1);
    EXPECT_EQ(out[3], 0);
}

// Hostile text: lead bytes whose sequence the text does not hold never read past the terminator
// or the given length; every broken sequence is one U+FFFD.
TEST(TextEncoding, DecodingIsBoundedAndReplacesBrokenSequences) {
    struct Case {
        const char* text;
        std::u16string expect;
    };
    const Case cases[] = {
        {"\xE2\x82", u"\xFFFD"},            // truncated by the terminator
        {"\xE2" "a", u"\xFFFD" "a"},        // the next character is kept
        {"\x80z", u"\xFFFD" "z"},           // stray continuation byte
        {"\xFF\xFE", u"\xFFFD\xFFFD"},      // bytes that lead nothing
        {"\xF0\x9F\x98\x80", u"\xF600"},    // four bytes, cut to 16 bits
        {"\xC3\xA9t\xC3", u"\xE9t\xFFFD"},  // a good character, then a cut one at the end
    };
    for (const Case& c : cases) {
        char16_t out[16] = {};
        ASSERT_EQ(Utf8ToWide(out, 16, c.text, -1), 1) << c.text;
        EXPECT_EQ(std::u16string(out), c.expect) << c.text;
    }
    // A length-bounded text without terminator: the last lead byte finds its length's end.
    const char bytes[3] = {'a', '\xE2', '\x82'};
    std::vector<char16_t> out(8, 0x55);
    ASSERT_EQ(Utf8ToWide(out.data(), 8, bytes, 2, -1), 1);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0xFFFD);
    EXPECT_EQ(out[2], 0);
    // Asking for more characters than the text holds stops after its terminator.
    std::fill(out.begin(), out.end(), char16_t(0x55));
    ASSERT_EQ(Utf8ToWide(out.data(), 8, "ab", 6), 1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0x55);
}

TEST(TextEncoding, AdvanceWalksWholeCharactersWithinTheText) {
    const char* text = "a\xC3\xA9";  // "aé"
    const char* end = text + 3;
    EXPECT_EQ(Utf8Advance(end, -1, text), text + 1);  // the lead byte of "é"
    EXPECT_EQ(Utf8Advance(end, -5, text), text);      // never before the buffer
    EXPECT_EQ(Utf8Advance(text, 1, text), text + 1);
    EXPECT_EQ(Utf8Advance(text, 2, text), end);
    EXPECT_EQ(Utf8Advance(text, 9, text), end);  // never past the terminator
    const char* broken = "\xC3";
    EXPECT_EQ(Utf8Advance(broken, 3, broken), broken + 1);
}

TEST(TextEncoding, LineEnds) {
    char buf[8] = "a\nb";
    EXPECT_EQ(LfToCrLf(buf, 3), ERR_BUFFEROVERFLOW);
    EXPECT_STREQ(buf, "a\nb");
    EXPECT_EQ(LfToCrLf(buf, 4), nullptr);
    EXPECT_STREQ(buf, "a\r\nb");
    char two[16] = "\n\nx\n";
    EXPECT_EQ(LfToCrLf(two, 7), nullptr);
    EXPECT_STREQ(two, "\r\n\r\nx\r\n");
    RemoveCr(two);
    EXPECT_STREQ(two, "\n\nx\n");

    const char16_t soft[] = {'a', 'b', 0xFFFE, 'c', 0};
    EXPECT_EQ(FindLineEnd(soft), soft + 2);
    const char16_t none[] = {'a', 0};
    EXPECT_EQ(FindLineEnd(none), none + 1);
}

TEST(TextEncoding, CompareTakesBytesAsSigned) {
    EXPECT_EQ(StrCompareSigned("abc", "abc"), 0);
    EXPECT_LT(StrCompareSigned("ab", "abc"), 0);
    EXPECT_EQ(StrCompareSigned("\x80", "a"), -128 - 'a');  // 0x80 is negative as a signed byte
}

TEST(TextEncoding, Numbers) {
    char buf[kLongTextSize];
    EXPECT_STREQ(LongToText(0, buf), "0");
    EXPECT_STREQ(LongToText(-42, buf), "-42");
    EXPECT_STREQ(LongToText(INT32_MIN, buf), "-2147483648");
    EXPECT_STREQ(LongToText(INT32_MAX, buf), "2147483647");
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"  \t17", 17},     {"-5x", -5},        {"+8", 8},
                          {"abc", 0},         {"", 0},            {"65535", 65535},
                          {"99999999999", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(TextToLong(c.text), c.value) << c.text;
}
