/*
 * Runs module tables through a real engine Setup and checks the resulting function records, slot
 * order and log text. Module callbacks register the rows during Setup; the tests then look records
 * up by name and read the captured output. One table uses the shared row type, the other a struct
 * of its own that has to be converted first.
 */
#include "script/module_natives.h"

#include "engine/core/log.h"
#include "script/script_engine.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace module_natives_test {

using namespace script_test;

int First(CScriptStack&, const ScriptOperand&) {
    return kNativeDone;
}
int Wait(CScriptStack&, const ScriptOperand&) {
    return kNativeDone;
}
int Local(CScriptStack&, const ScriptOperand&) {
    return kNativeDone;
}
int Last(CScriptStack&, const ScriptOperand&) {
    return kNativeDone;
}

std::vector<std::string> g_Lines;
// Carries the count out of the module callback, whose own return value is 0 whatever was
// registered.
uint32_t g_Registered = 0;

const uint16_t kInt[] = {kTypeInt};

// Plain, latent and signature rows, one the engine refuses (its return type is not registered)
// and one after it.
const TModuleNative kRows[] = {
    {First, "First", kTypeInt, 1, kInt},
    LatentNative(Wait, "Wait", 12, 0, 1, kInt),
    SigNative(Local, "Local", "bool, int n", kNativeLocal),
    {Last, "Refused", 60, 0, nullptr},
    {Last, "Last", 0, 0, nullptr},
};

uint32_t RegisterRows(CScriptEngine& e) {
    g_Registered = RegisterModuleNatives(e, "RegisterRows", kRows);
    return 0;
}

// A module's own row type, with the fields the conversion reads.
struct TOwnRow {
    const char* name;
    ScriptNative native;
    uint16_t stateSize;
    bool latent;
    uint16_t ret;
    uint8_t count;
    // The converted row points into this array instead of copying it, so the source row must
    // outlive the registration call.
    uint16_t params[2];
};
const TOwnRow kOwnRows[] = {
    {"OwnPlain", First, 0, false, kTypeBool, 2, {kTypeInt, kTypeInt}},
    {"OwnWait", Wait, 8, true, 0, 0, {}},
};

// Compares text, not pointers, and answers null for an unknown name, so the tests assert the
// results before dereferencing them.
const ScriptFunctionRecord* Find(const char* name) {
    for (const ScriptFunctionRecord& r : GetScriptEngine().Functions())
        if (std::string(r.name) == name) return &r;
    return nullptr;
}

class ModuleNatives : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_Lines.clear();
        // Installed after the base SetUp and removed before the base TearDown, so output from
        // those two is not captured.
        m_Old = SetDebugOutputSink([](const char* t) { g_Lines.emplace_back(t); });
    }
    void TearDown() override {
        SetDebugOutputSink(m_Old);
        ScriptFixture::TearDown();
    }
    DebugOutputSink m_Old = nullptr;
};

TEST_F(ModuleNatives, RegistersEveryKindOfRowInOrderAndLogsARefusedOne) {
    ResetScriptEngine();
    const ScriptModuleCallback module = RegisterRows;
    ASSERT_EQ(GetScriptEngine().Setup(&module, 1, nullptr), nullptr);
    EXPECT_EQ(g_Registered, 4u);

    const ScriptFunctionRecord* first = Find("First");
    const ScriptFunctionRecord* wait = Find("Wait");
    const ScriptFunctionRecord* local = Find("Local");
    const ScriptFunctionRecord* last = Find("Last");
    ASSERT_TRUE(first && wait && local && last);
    // Consecutive native slots in table order: the refused row takes none.
    EXPECT_EQ(wait->nativeIndex, first->nativeIndex + 1);
    EXPECT_EQ(local->nativeIndex, first->nativeIndex + 2);
    // Had the refused row used up a slot, this would be first + 4.
    EXPECT_EQ(last->nativeIndex, first->nativeIndex + 3);

    EXPECT_EQ(first->latent, 0u);
    EXPECT_EQ(first->returnType, kTypeInt);
    EXPECT_NE(wait->latent, 0u);
    // The record holds one byte more than the row asked for: 12 becomes 13.
    EXPECT_EQ(wait->latentStateSize, 12 + 1);
    // The type comes from the leading "bool" of the signature text; the row's own result field is
    // 0.
    EXPECT_EQ(local->returnType, kTypeBool);
    ASSERT_EQ(local->paramCount, 1u);
    EXPECT_EQ(local->paramTypes[0], kTypeInt);
    EXPECT_TRUE(GetScriptEngine().IsLocalNative(local->nativeIndex));
    EXPECT_FALSE(GetScriptEngine().IsLocalNative(first->nativeIndex));

    std::string log;
    for (const std::string& l : g_Lines) log += l;
    EXPECT_EQ(Find("Refused"), nullptr);
    EXPECT_NE(log.find("RegisterRows: Refused not registered: "), std::string::npos) << log;
    // The row after the refused one shares its function, so only the name tells them apart in the
    // log.
    EXPECT_EQ(log.find("Last"), std::string::npos) << log;
}

TEST_F(ModuleNatives, ConvertsAModulesOwnRowsAndListsNames) {
    ResetScriptEngine();
    const ScriptModuleCallback module = [](CScriptEngine& e) {
        // EXPECT, since ASSERT cannot be used in a lambda that returns a value.
        EXPECT_EQ(RegisterModuleNatives(e, "Own", kOwnRows), 2u);
        return 0u;
    };
    ASSERT_EQ(GetScriptEngine().Setup(&module, 1, nullptr), nullptr);
    const ScriptFunctionRecord* plain = Find("OwnPlain");
    const ScriptFunctionRecord* wait = Find("OwnWait");
    ASSERT_TRUE(plain && wait);
    EXPECT_EQ(plain->paramCount, 2u);
    EXPECT_EQ(plain->returnType, kTypeBool);
    EXPECT_EQ(plain->latent, 0u);
    EXPECT_EQ(wait->latentStateSize, 8 + 1);
    // This compares pointers, so the expected list takes them from the table itself.
    EXPECT_EQ(ModuleNativeNames(kOwnRows), (std::vector<const char*>{kOwnRows[0].name, kOwnRows[1].name}));
}

} // namespace module_natives_test
