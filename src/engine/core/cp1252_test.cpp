#include "engine/core/cp1252.h"

#include <gtest/gtest.h>

#include <string>

// Windows-1252 text to UTF-8 and back: ASCII stays, high bytes take their Unicode forms (two or
// three bytes), the five unassigned bytes become "?".
TEST(Cp1252, ToUtf8AndBack) {
    const struct {
        std::string cp1252, utf8;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80 5", "\xE2\x82\xAC 5"},
        {"a\x81z", "a?z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
        std::string back;
        Utf8ToCp1252(c.utf8.data(), c.utf8.size(), back);
        if (c.cp1252.find('\x81') == std::string::npos) { EXPECT_EQ(back, c.cp1252); }
    }
}
