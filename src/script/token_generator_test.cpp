/*
 * Checks the script tokenizer by scanning short texts and comparing the tokens, rendered as words,
 * with expected lists. MakeSymbols builds the vocabulary, and OpId and Sym turn an operator text
 * into the same word that ScanWith prints for a symbol. A generator takes its symbols first,
 * either as a list of its own or as a shared index, and is then read token by token until the end
 * or an error. The raw readers are tested apart, on a generator without symbols.
 */
#include "script/token_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace token_test {

// The symbols of the built-in vocabulary: keywords, a few types and the sorted operator texts.
ScriptSymbolList MakeSymbols() {
    ScriptSymbolList list;
    // The keyword table goes in first because a later entry of equal text wins: operators added
    // below take precedence over it.
    for (const ScriptKeyword& k : kScriptKeywords) list.emplace_back(k.text, k.id);
    list.emplace_back("int", kSymTypeFlag | 1);
    list.emplace_back("float", kSymTypeFlag | 3);
    list.emplace_back("point", kSymTypeFlag | 6);
    list.emplace_back("bool", kSymTypeFlag | 7);
    list.emplace_back("str", kSymTypeFlag | 11);
    const char* ops[] = {"!", "!=", "%", "&&", "*", "+", "+=", "-", "-=", "/", "<", "<=", "=", "==", ">", ">=", "[",
                         "^", "||"};
    uint32_t index = 0;
    for (const char* op : ops) {
        list.emplace_back(op, kSymOperatorFlag | index);
        if (std::strcmp(op, "[") == 0) list.emplace_back("]", kSymCloseFlag | index);
        // "+" and "-" each take up two indexes, so "+" is 5 but "+=" is 7, "-" is 8 and "-=" is
        // 10. That puts "[" at 18, and "]" carries the same 18 under the close flag. Inserting an
        // operator shifts the ids of all that follow.
        index += (std::strcmp(op, "-") == 0 || std::strcmp(op, "+") == 0) ? 2 : 1;
    }
    return list;
}

uint32_t OpId(const char* text) {
    for (auto& s : MakeSymbols())
        if (s.first == text && (s.second & kSymOperatorFlag)) return s.second;
    // A text that is no operator gives 0, so a mistyped operator in a test shows up as "sym:0" in
    // the expected list.
    return 0;
}

// Tokens of a text rendered as short words: "i:5", "f:12.5", "s:abc", "id:x", "sym:0x..",
// or "err:NAME" for a failure (scanning stops there).
// Scans with an index of its own, or with `shared` when given.
std::vector<std::string> ScanWith(CTokenGenerator& gen, size_t bufferSize);
std::vector<std::string> Scan(const std::string& text, size_t bufferSize = 1024,
                              std::shared_ptr<const CTokenSymbols> shared = nullptr) {
    CTokenGenerator gen(text.c_str(), text.size(), false, 2);
    // The caller's index is used as it is; calling SetSymbols as well would test an own index
    // instead of the shared one.
    if (shared) gen.ShareSymbols(std::move(shared));
    else EXPECT_TRUE(gen.SetSymbols(MakeSymbols()));
    return ScanWith(gen, bufferSize);
}

std::vector<std::string> ScanWith(CTokenGenerator& gen, size_t bufferSize) {
    std::vector<std::string> out;
    std::vector<uint8_t> buf(bufferSize);
    for (;;) {
        ErrName err = gen.NextToken(buf.data(), buf.size());
        // The end adds no word, so an empty text gives an empty list.
        if (err == ERR_EOF) break;
        if (err) {
            out.push_back(std::string("err:") + err);
            break;
        }
        uint32_t kind = TokenKind(buf.data());
        char tmp[64];
        switch (kind) {
            case kTokInteger: out.push_back("i:" + std::to_string(TokenInt(buf.data()))); break;
            case kTokFloat:
                // %g drops trailing zeros: 12.50 becomes "f:12.5" and "5." becomes "f:5".
                std::snprintf(tmp, sizeof tmp, "f:%g", TokenFloat(buf.data()));
                out.push_back(tmp);
                break;
            case kTokString:
                // The stored length is used here, so a zero byte inside a string constant would
                // survive; an identifier is read up to its terminator.
                out.push_back("s:" + std::string(TokenText(buf.data()), TokenStringLength(buf.data())));
                break;
            case kTokIdent: out.push_back(std::string("id:") + TokenText(buf.data())); break;
            default:
                std::snprintf(tmp, sizeof tmp, "sym:%x", kind);
                out.push_back(tmp);
        }
    }
    return out;
}

// The format must stay the same as in the default branch of ScanWith, or no expected symbol would
// match.
std::string Sym(uint32_t id) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, "sym:%x", id);
    return tmp;
}

TEST(CTokenGenerator, ScansTheCasesOfTheLanguage) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const std::string eq = Sym(OpId("==")), as = Sym(OpId("=")), plus = Sym(OpId("+"));
    // Integers wrap at 32 bits: 0xFFFFFFFF reads as -1 and 4294967297, which is 2^32 + 1, as 1. A
    // number may end in a point but not begin with one. String escapes are decimal (\65 is "A",
    // and 255 is the largest) or hexadecimal after \0x, while \x41 is refused. A backslash before
    // the line break carries a // comment on to the next line, which is why b vanishes there.
    const Case cases[] = {
        {"a==b", {"id:a", eq, "id:b"}},
        {"a=+b", {"id:a", as, plus, "id:b"}},
        {"forx", {"id:forx"}},
        {"for(", {Sym(kSymFor), Sym(kSymLParen)}},
        {"iffy int2 int", {"id:iffy", "id:int2", Sym(kSymTypeFlag | 1)}},
        {"point::Len(p)", {"id:point::Len", Sym(kSymLParen), "id:p", Sym(kSymRParen)}},
        {"x.y", {"id:x", Sym(kSymDot), "id:y"}},
        {"12.50", {"f:12.5"}},
        {"5.", {"f:5"}},
        {".5", {Sym(kSymDot), "i:5"}},
        {"0xg", {"i:0", "id:xg"}},
        {"0xFFFFFFFF 0x1aB", {"i:-1", "i:427"}},
        {"4294967297", {"i:1"}},
        {"'a''b'", {"s:a", "s:b"}},
        {"\"\\0x41\"", {"s:A"}},
        {"\"\\x41\"", {"err:NOTVALIDCONST"}},
        {"\"\\0x00041\"", {"err:NOTVALIDCONST"}},
        {"\"\\65\\t\\\\\\\"\\?\"", {"s:A\t\\\"?"}},
        {"\"\\256\"", {"err:NOTVALIDCONST"}},
        {"\"\\255\"", {"s:\xff"}},
        {"\"abc", {"err:EXPECTED_INVERTED_COMMAS"}},
        {"\"ab\ncd\"", {"err:EXPECTED_INVERTED_COMMAS"}},
        {"a // note \\\n b\n c", {"id:a", "id:c"}},
        {"a // note\n b", {"id:a", "id:b"}},
        {"a /* x \n y */ b", {"id:a", "id:b"}},
        {"a /* x", {"id:a", "err:EXPECTEDCOMMENTEND"}},
        {"a # b", {"id:a", "err:UNKNOWNCHAR"}},
        {"a\0b", {"id:a"}},
        {"x<=y>=z<w", {"id:x", Sym(OpId("<=")), "id:y", Sym(OpId(">=")), "id:z", Sym(OpId("<")), "id:w"}},
        {"a[1]", {"id:a", Sym(OpId("[")), "i:1", Sym(kSymCloseFlag | (OpId("[") & 0xFFFF))}},
        {"{;}", {Sym(kSymLBrace), Sym(kSymSemicolon), Sym(kSymRBrace)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scan(c.text), c.tokens) << "text: " << c.text;
    }
}

TEST(CTokenGenerator, OperatorEntriesShadowPunctuationOfTheSameText) {
    auto tokens = Scan("[ ]");
    // This must stop the test on failure, since the checks below index both tokens.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], Sym(OpId("[")));
    EXPECT_NE(tokens[1], Sym(kSymRBracket));
}

// The limits are exact. An identifier needs five bytes besides its text, so six letters fill 11
// bytes and a seventh fails. A string needs nine, so two letters fit and three do not. A float
// needs more than 11 however short its text.
TEST(CTokenGenerator, TooSmallBuffersAnswerNotEnoughSize) {
    EXPECT_EQ(Scan("abcdef", 11), std::vector<std::string>{"id:abcdef"});
    EXPECT_EQ(Scan("abcdefg", 11), std::vector<std::string>{"err:NOTENOUGHSIZE"});
    EXPECT_EQ(Scan("'ab'", 11), std::vector<std::string>{"s:ab"});
    EXPECT_EQ(Scan("'abc'", 11), std::vector<std::string>{"err:NOTENOUGHSIZE"});
    EXPECT_EQ(Scan("1.5", 11), std::vector<std::string>{"err:NOTENOUGHSIZE"});
}

TEST(CTokenGenerator, PositionsCountLinesColumnsAndTabs) {
    const char* text = "a\r\n\tb\n\rc\r\rd";
    CTokenGenerator gen(text, false, 2);
    ASSERT_TRUE(gen.SetSymbols(MakeSymbols()));
    uint8_t buf[64];
    uint32_t expect[][2] = {{1, 1}, {2, 3}, {3, 1}, {5, 1}};
    for (auto& e : expect) {
        ASSERT_EQ(gen.NextToken(buf, sizeof buf), nullptr);
        uint32_t line = 0, col = 0;
        gen.GetPosition(&line, &col);
        EXPECT_EQ(line, e[0]);
        EXPECT_EQ(col, e[1]);
    }
    EXPECT_EQ(gen.NextToken(buf, sizeof buf), ERR_EOF);
    EXPECT_STREQ(gen.GetSourceName(), "");
}

// The calls share one read position, so their order matters.
TEST(CTokenGenerator, RawReaders) {
    CTokenGenerator gen("key=value;\nnext line\nz", false, 2);
    char buf[16];
    EXPECT_EQ(gen.ReadUntil(buf, sizeof buf, '='), nullptr);
    EXPECT_STREQ(buf, "key");
    // "value" does not fit in 4 bytes. The failed read does not go past the ";", so the SkipTo
    // that follows still finds it.
    EXPECT_EQ(gen.ReadUntil(buf, 4, ';'), ERR_NOTENOUGHSIZE);
    EXPECT_EQ(gen.SkipTo(';'), nullptr);
    // SkipTo has passed the ";", leaving only the line break ahead. The error does not consume
    // that break: the first SkipLine ends this line and the second passes "next line", which
    // leaves "z".
    EXPECT_EQ(gen.ReadUntil(buf, sizeof buf, ';'), ERR_ENDOFLINE);
    EXPECT_EQ(gen.SkipLine(), nullptr);
    EXPECT_EQ(gen.SkipLine(), nullptr);
    char c = 0;
    EXPECT_EQ(gen.ReadChar(&c), nullptr);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(gen.ReadChar(&c), ERR_EOF);
    EXPECT_EQ(gen.SkipTo('x'), ERR_EOF);
    // No symbols were ever set; the raw readers do not need them.
    EXPECT_FALSE(gen.IsReady());
}

TEST(CTokenGenerator, SharedIndexMatchesLikeAnOwnOne) {
    // One index for many generators: the longest text first, a later entry of equal text
    // shadowing an earlier one, word symbols only as whole words, and a text cut short.
    auto shared = std::make_shared<const CTokenSymbols>(MakeSymbols());
    // No entry is dropped from the count, not even one shadowed by a later entry.
    EXPECT_EQ(shared->Count(), MakeSymbols().size());
    const char* texts[] = {"a==b", "x<=y<z", "a[1]", "iffy if int2 int", "for(;;){break;continue}",
                           "str s='a'", "!", "!=", "p: point", "=", "&&|"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Scan receives its own copy of the pointer and moves that one, so the index stays usable
        // for the next text.
        EXPECT_EQ(Scan(text, 1024, shared), Scan(text));
    }
    // The loop only shows that both ways agree; this pins the actual result.
    EXPECT_EQ(Scan("a[1]", 1024, shared)[1], Sym(OpId("[")));
    // The generator stops at the text's length, even where the symbol goes on in memory.
    CTokenGenerator cut("==", 1, false, 2);
    cut.ShareSymbols(shared);
    EXPECT_EQ(ScanWith(cut, 64), std::vector<std::string>{Sym(OpId("="))});
}

TEST(CTokenGenerator, OwnSymbolsLeaveASharedIndexAlone) {
    auto shared = std::make_shared<const CTokenSymbols>(MakeSymbols());
    CTokenGenerator plain("elif x", false, 2);
    // The index is shared before the other generator gets its longer list, and this one is scanned
    // after it, so a change leaking into the index would turn "elif" into a symbol here.
    plain.ShareSymbols(shared);
    ScriptSymbolList more = MakeSymbols();
    more.emplace_back("elif", 0x20030);
    more.emplace_back("=", 0x20031);  // shadows the operator "="
    CTokenGenerator extended("elif x = 1", false, 2);
    ASSERT_TRUE(extended.SetSymbols(more));
    EXPECT_EQ(ScanWith(extended, 64), (std::vector<std::string>{Sym(0x20030), "id:x", Sym(0x20031), "i:1"}));
    EXPECT_EQ(ScanWith(plain, 64), (std::vector<std::string>{"id:elif", "id:x"}));
    EXPECT_EQ(Scan("x = 1", 1024, shared), (std::vector<std::string>{"id:x", Sym(OpId("=")), "i:1"}));
    EXPECT_EQ(shared->Count(), MakeSymbols().size());
    // Without an index a generator is not ready and matches no symbol.
    CTokenGenerator none("if", false, 2);
    none.ShareSymbols(nullptr);
    EXPECT_FALSE(none.IsReady());
}

}  // namespace token_test
