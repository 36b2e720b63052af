// obj_script_test_util.h -- a small world for the object script tests: the shared test world with
// a map, a scheduler and the script engine with every module; script objects made directly, and
// scripts compiled from text and run to their end. Test code only.
#pragma once

#include "engine/core/debug_trace.h"
#include "game/map/map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/objects/store_bin.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace objscript {

inline std::string g_Trace;
inline void TraceSink(const char* text) { g_Trace += text; }
// The script errors the natives reported during the last Run, in order.
inline std::vector<std::string> g_Errors;
inline void ErrorSink(const char* message) { g_Errors.push_back(message); }

// A script and what Run answers for it.
struct Case {
    const char* text;
    const char* expect;
};

// A list the test holds a reference to for its whole life.
struct HeldList {
    ObjList* list = NewObjList();
    HeldList() { list->AddRef(); }
    ~HeldList() { list->Release(); }
    std::vector<uint16_t> Handles() const { return {list->Handles().begin(), list->Handles().end()}; }
};

inline uint16_t H(CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); }

class ObjScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        world = std::make_unique<zrtest::CTestWorld>();
        ASSERT_EQ(world->SetupScripts(), nullptr);
        world->MakeMap(TRect{0, 0, 8191, 8191});
        world->StartScheduler(64, 64, false);
        m_OldSink = SetDebugTraceSink(TraceSink);
        m_OldErrorSink = SetScriptErrorSinkForTests(ErrorSink);
        g_Trace.clear();
        g_Errors.clear();
        GetStoreBin();  // the bin's own list lives for the whole run
        m_ListsKept = ObjListLiveCount();
    }
    void TearDown() override {
        SetDebugTraceSink(m_OldSink);
        SetScriptErrorSinkForTests(m_OldErrorSink);
        for (uint16_t h : m_Spawned)
            if (CZRMapObj* o = ResolveObjRef({h, 0})) delete o;
        m_Spawned.clear();
        ResetStoreBin();
        // Every list a script made must be gone with its last value.
        EXPECT_EQ(ObjListLiveCount(), m_ListsKept) << "leaked object lists";
        world.reset();
        ResetAll();
    }
    // The process's state as a fresh start has it, besides what the world puts back: the name
    // registries, the object lists, the console, user input and the teardown flag too.
    static void ResetAll() {
        ReleaseNameRegistries();
        ResetScriptEngine();
        ResetObjLists();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
        GetWorld().ResetState();
        GetWorld().Console().Clear();
        GetWorld().State().teardown = 0;
        ResetItemRegistries();
    }

    CZRScriptObj* Spawn(TPoint p, int32_t player = 1, int32_t health = 100, CZRScriptClass* cls = nullptr) {
        auto* o = new CZRScriptObj(cls, 1, world->scheduler.get());
        o->maxhealth = o->health = health;
        o->sight = 300;
        o->SetPos(p, true, true);
        if (player >= 1) o->SetPlayer(player - 1);
        m_Spawned.push_back(static_cast<uint16_t>(o->GetHandle()));
        return o;
    }

    // Compiles `text` with the signature "int OUT, Obj a, Obj b, ObjList l" and runs it to its
    // end with the given objects; answers the trace, then "=" and the result, or "error:" and
    // the compiler's messages.
    std::string Run(const char* text, CZRMapObj* a = nullptr, CZRMapObj* b = nullptr, ObjList* l = nullptr) {
        uint32_t size = 0;
        g_Trace.clear();
        g_Errors.clear();
        uint8_t* block = CompileScript(text, "int OUT, Obj a, Obj b, ObjList l", &size);
        if (!block) return "error:" + GetLastCompileMessages();
        EXPECT_EQ(VerifyCodeBlock(block, size, GetScriptEngine()), nullptr);
        int32_t zero = 0;
        uint8_t va[6], vb[6];
        StoreObj(va, a);
        StoreObj(vb, b);
        ObjList* list = l ? l : NewObjList();
        std::string index = std::to_string(list->GetIndex());
        ScriptArg args[4] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6),
                             ScriptArg::Text(index.c_str())};
        std::string out;
        {
            CInterpreter interp(block, args, 4);
            EXPECT_EQ(interp.GetError(), nullptr);
            int32_t interval = 0;
            ScriptRunScope scope(&interp, true, &interval);
            interp.Run(1000000, &interval);
            out = g_Trace;
            if (interp.GetStatus() == CInterpreter::kError) out += std::string("!") + interp.GetError();
            int32_t result = 0;
            EXPECT_EQ(interp.GetReturnValue(&result, 4), nullptr);
            out += "=" + std::to_string(result);
        }
        FreeCodeBlock(block);
        return out;
    }

    static void StoreObj(uint8_t* v, CZRMapObj* o) {
        StoreLE16(v, o ? static_cast<uint16_t>(o->GetHandle()) : 0xFFFF);
        StoreLE32(v + 2, 0);
    }

    std::unique_ptr<zrtest::CTestWorld> world;
    std::vector<uint16_t> m_Spawned;
    uint32_t m_ListsKept = 0;
    DebugTraceSink m_OldSink = nullptr;
    ScriptErrorSink m_OldErrorSink = nullptr;
};

}  // namespace objscript
