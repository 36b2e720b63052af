// script_test_util.h -- a small assembler and fixture for the script runtime's tests.
// Test code only: included by the *_test.cpp files of this folder.
#pragma once

#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace script_test {

// A fresh handle table, string table and engine set up with the built-ins.
class ScriptFixture : public ::testing::Test {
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

// The native index of the function `name` with exactly these parameter type words; fails the
// test when there is none.
inline uint16_t Fn(const char* name, std::initializer_list<uint16_t> params) {
    for (const ScriptFunctionRecord& r : GetScriptEngine().Functions()) {
        if (std::strcmp(r.name, name) != 0 || r.paramCount != params.size()) continue;
        if (std::equal(params.begin(), params.end(), r.paramTypes)) return r.nativeIndex;
    }
    ADD_FAILURE() << "no native " << name;
    return 0;
}

inline uint16_t TypeHandler(uint16_t typeId, int k) { return static_cast<uint16_t>(5 * typeId + k); }

struct BlockDeleter {
    void operator()(uint8_t* b) const { FreeCodeBlock(b); }
};
using BlockPtr = std::unique_ptr<uint8_t, BlockDeleter>;

// The test assembler: an emitter with a few conveniences for hand-built scripts.
class Asm : public CCodeEmitter {
public:
    explicit Asm(uint32_t stackSize, uint32_t paramBlockSize = 0) {
        header.stackSize = stackSize;
        header.paramBlockSize = paramBlockSize;
    }
    void IntConst(int32_t v) { ConsI(GetScriptEngine().intConstNative, v); }
    void StrConst(const char* s) { ConsS(GetScriptEngine().strConstNative, s); }
    BlockPtr Build() { return BlockPtr(Finish()); }
};

inline int32_t FrameI32(CInterpreter& in, uint32_t offset) {
    return static_cast<int32_t>(LoadLE32(in.Stack().base + offset));
}

// The text of the str value at a frame offset.
inline std::string FrameStr(CInterpreter& in, uint32_t offset) {
    return ScriptStringText(ScriptStringFromIndex(LoadLE32(in.Stack().base + offset)));
}

}  // namespace script_test
