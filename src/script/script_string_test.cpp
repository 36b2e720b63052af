// Concatenation in place must give the block a new one would: same total size, text, length and
// zeros after the text (what the saved form is made of), and never touch a text held twice.
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace script_string_test {

class ScriptStrings : public ::testing::Test {
protected:
    void SetUp() override { ResetScriptStrings(); }
    void TearDown() override {
        EXPECT_EQ(ScriptStringLiveCount(), 0u);
        ResetScriptStrings();
    }

    // The block as the saved form sees it: total size, then the text and the bytes after it.
    static std::string Saved(const ScriptStringBlock* b) {
        return std::to_string(b->totalSize) + ":" + std::string(b->Text(), b->totalSize - 5u);
    }
};

TEST_F(ScriptStrings, ConcatenationAppendsInPlaceOnlyToATextHeldOnce) {
    ScriptStringBlock* held = NewScriptString("abc");
    ScriptStringBlock* twice = AddScriptStringRef(held);
    ASSERT_EQ(twice, held);
    // Held twice: a new block, the old text unchanged.
    ScriptStringBlock* r = ConcatScriptStrings(twice, NewScriptString("d"));
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, held);
    EXPECT_STREQ(ScriptStringText(held), "abc");
    EXPECT_EQ(held->refCount, 1u);
    // Held once: the same block grows, and reads as a new block of the longer text.
    std::string expect = "abcd";
    for (int i = 0; i < 600; ++i) {
        std::string piece(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26));
        ScriptStringBlock* before = r;
        bool inPlace = r->room >= expect.size() + piece.size() + 2;
        r = ConcatScriptStrings(r, NewScriptStringN(piece.data(), piece.size()));
        expect += piece;
        if (expect.size() > kMaxScriptStringLength) {
            EXPECT_EQ(r, nullptr);
            break;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r == before, inPlace) << i;
        ScriptStringBlock* fresh = NewScriptStringN(expect.data(), expect.size());
        ASSERT_EQ(Saved(r), Saved(fresh)) << i;
        EXPECT_EQ(ScriptStringLength(r), expect.size());
        EXPECT_EQ(std::strlen(r->Text()), expect.size());
        ReleaseScriptString(fresh);
    }
    ReleaseScriptString(r);
    ReleaseScriptString(held);
}

TEST_F(ScriptStrings, LengthsStopAtTheFirstNulAndReachTheLongestText) {
    ScriptStringBlock* b = NewScriptStringN("ab\0cd", 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ScriptStringLength(b), 2u);
    ScriptStringBlock* c = NewScriptStringConcat("x", 1, "y\0z", 3);
    EXPECT_EQ(ScriptStringLength(c), 2u);
    ScriptStringBlock* joined = ConcatScriptStrings(b, c);
    EXPECT_STREQ(ScriptStringText(joined), "abxy");
    EXPECT_EQ(ScriptStringLength(joined), 4u);
    // A writer that changes the characters directly recounts.
    joined->Text()[1] = 0;
    RecountScriptString(joined);
    EXPECT_EQ(ScriptStringLength(joined), 1u);
    ReleaseScriptString(joined);

    std::string longest(kMaxScriptStringLength, 'q');
    ScriptStringBlock* big = NewScriptStringN(longest.data(), longest.size());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(ScriptStringLength(big), kMaxScriptStringLength);
    // One more character is too long: both references are dropped, nothing leaks.
    EXPECT_EQ(ConcatScriptStrings(big, NewScriptString("!")), nullptr);
    // Two empty texts give an empty block.
    ScriptStringBlock* empty = ConcatScriptStrings(nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Saved(empty), std::string("6:") + std::string(1, '\0'));
    ReleaseScriptString(empty);
}

}  // namespace script_string_test
