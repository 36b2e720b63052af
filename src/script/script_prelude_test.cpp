// A prelude compiled once and shared by many texts must give each text exactly the block (or the
// failure and messages) that compiling the text whole gives.
#include "script/script_compile.h"

#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace prelude_test {

class ScriptPrelude : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        ASSERT_EQ(GetScriptEngine().Setup(nullptr, 0, nullptr), nullptr);
    }
    void TearDown() override {
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }
};

// The block's bytes, or "error:" and the messages.
std::string Outcome(uint8_t* block, uint32_t size) {
    if (!block) return "error:" + GetLastCompileMessages();
    std::string bytes(reinterpret_cast<const char*>(block), size);
    FreeCodeBlock(block);
    return bytes + "|" + GetLastCompileMessages();
}

std::string Whole(const std::string& text, const char* signature) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.c_str(), signature, &size);
    return Outcome(block, size);
}

std::string Shared(const CScriptPrelude* prelude, const std::string& text, const char* signature) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptAfter(prelude, text.c_str(), signature, &size);
    return Outcome(block, size);
}

TEST_F(ScriptPrelude, EveryTextCompilesAsIfWhole) {
    struct Case {
        const char* prelude;
        const char* signature;
        bool shared;  // the prelude can be shared
    };
    const Case preludes[] = {
        {"int a;int b;a=1;b=a+2;{", "void", true},
        // One statement before the block: it is not the script's value, since the block follows.
        {"int a;a=5;{", "void", true},
        // Declarations only: the block is the outer block's first statement.
        {"int a;str s=\"x\";{", "void", true},
        {"int a;\nint b;\r\na=1;\n  b=2;\n{", "void", true},
        {"int a;a=3;{", "int OUT", true},
        {"int a;a=1;b=2;{", "void", false},  // does not compile
        {"{", "void", false},                // braced from the start
        {"", "void", false},
        {"int a;a=1;", "void", false},       // no block to go on with
    };
    const char* const bodies[] = {
        "",
        "a=a+1;",
        "int c; c = a; while (c < 3) c = c + 1;",
        "if (a == 1) { return; } a = 2;",
        "return;\na = 4;",  // code after return: a warning, the block still made
        "return a;",
        "a = ;",
        "}",
        "}\nint z;",
        "\n\n  unknown(1);",
        "int a; a = 2;",
    };
    for (const Case& c : preludes) {
        std::unique_ptr<CScriptPrelude> prelude = CompileScriptPrelude(c.prelude, c.signature);
        EXPECT_EQ(prelude != nullptr, c.shared) << c.prelude;
        for (const char* body : bodies) {
            const std::string text = std::string(c.prelude) + body + "\n}";
            const std::string whole = Whole(text, c.signature);
            EXPECT_EQ(Shared(prelude.get(), text, c.signature), whole) << c.prelude << " / " << body;
            // A second text after the first: the prelude's state is not used up.
            EXPECT_EQ(Shared(prelude.get(), text, c.signature), whole) << c.prelude << " / " << body;
        }
    }
}

TEST_F(ScriptPrelude, OtherTextsAndSignaturesCompileWhole) {
    std::unique_ptr<CScriptPrelude> prelude = CompileScriptPrelude("int a;a=1;{", "void");
    ASSERT_NE(prelude, nullptr);
    EXPECT_EQ(prelude->Text(), "int a;a=1;{");
    // Not starting with the prelude's text, cut inside it, or under another signature.
    for (const std::string text : {"int a;a=2;{a=3;\n}", "int a;a=1;", "int a;a=1;{return 1;\n}"}) {
        const char* signature = text.find("return 1") != std::string::npos ? "int OUT" : "void";
        EXPECT_EQ(Shared(prelude.get(), text, signature), Whole(text, signature)) << text;
    }
    EXPECT_EQ(Shared(nullptr, "int a;a=1;{a=2;\n}", "void"), Whole("int a;a=1;{a=2;\n}", "void"));
}

}  // namespace prelude_test
