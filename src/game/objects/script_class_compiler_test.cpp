/*
 * Runs the library-backed class compiler on a real script engine with a fixture folder mounted,
 * and checks what loading a class leaves in the script library and in the class. The engine,
 * library, handle table, mounts and hook are shared by the whole program, so the fixture resets
 * them before and after each test. One test loads a class whose method scripts compile; the other
 * expects a failing method script to fail its class and leave no library entry.
 */
#include "game/objects/script_class_compiler.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string g_CompilerMessages;
// Appends, because one load can write several pieces; a test that checks a single load must clear
// the text first.
void CaptureCompilerLog(const char* text) { g_CompilerMessages += text; }

// Signatures name "Obj"; these tests declare a bare one when the module list does not.
uint32_t RegisterBareObj(CScriptEngine& e) {
    // Answers 0 when the type was registered and 1 when it was not, the reverse of RegisterType's
    // own truth value.
    return e.RegisterType("Obj", 20, 6, nullptr, nullptr, nullptr, nullptr, nullptr) ? 0 : 1;
}

class LibraryClassCompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_CompilerMessages.clear();
        m_OldSink = SetDebugOutputSink(CaptureCompilerLog);
        DeleteLog();
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        ResetScriptLibrary();
        std::vector<ScriptModuleCallback> list = zrtest::GameScriptModules();
        bool isRef = false;
        ASSERT_EQ(zrtest::SetupGameScriptEngine(), nullptr);
        // Without an Obj type, signatures such as "void, Obj this" could not be parsed. The engine
        // is therefore shut down and set up again with the same modules plus the bare type.
        if (!GetScriptEngine().Compiler()->FindType("Obj", &isRef)) {
            list.push_back(RegisterBareObj);
            GetScriptEngine().Shutdown();
            ASSERT_EQ(GetScriptEngine().Setup(list.data(), list.size(), nullptr), nullptr);
        }
        ResetMountsForTests();
        // Script paths in the tests are resolved below this folder, so scripts/idle.zs is read
        // from tests/fixtures/classes/scripts.
        ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/classes"), nullptr);
        ResetScriptClassServices();
        InstallLibraryClassCompiler();
    }
    void TearDown() override {
        // The hook is checked before the services are reset, so a null there is the work of the
        // uninstall itself.
        UninstallLibraryClassCompiler();
        EXPECT_EQ(GetWorld().Hooks().classCompiler, nullptr);
        ResetScriptClassServices();
        ResetMountsForTests();
        ResetScriptLibrary();
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
        DeleteLog();
        SetDebugOutputSink(m_OldSink);
    }
    ErrName LoadText(CZRScriptClass& c, const std::string& xml) {
        return c.LoadBuffer(xml.data(), xml.size(), "inline.sc.xml");
    }

    DebugOutputSink m_OldSink = nullptr;
};

TEST_F(LibraryClassCompilerTest, MethodsCompileIntoTheLibrary) {
    CZRScriptClass c;
    // The script of value1 does not compile, yet the load must succeed: a bad value script only
    // leaves its pointer null, unlike a bad method script.
    ASSERT_EQ(LoadText(c, "<class id='X' cpp_class='CZRMapObj'><method sig='idle' zs='scripts/idle.zs'/>"
                          "<method sig='attack' zs='scripts/attack.zs' verify='scripts/attack_ok.zs' "
                          "onfinish='scripts/attack_done.zs'/><behavior script='scripts/behave.zs'/>"
                          "<value0 script=\"\\'full\\'\"/><value1 script='nonsense ('/></class>"),
              nullptr)
        << g_CompilerMessages << GetLastCompileMessages();
    CScriptLibrary& lib = GetScriptLibrary();
    EXPECT_NE(lib.Find("scripts/idle.zs"), nullptr);
    EXPECT_NE(lib.Find("scripts/attack_ok.zs"), nullptr);
    EXPECT_NE(lib.Find("scripts/behave.zs"), nullptr);
    EXPECT_EQ(c.GetBehaviourCount(), 1);
    EXPECT_NE(c.GetInfoValue(0).script, nullptr);
    EXPECT_EQ(c.GetInfoValue(1).script, nullptr);

    TScriptSigKey idle;
    ASSERT_TRUE(GetWorld().Hooks().classCompiler->ParseSignature("void, Obj this", &idle));
    EXPECT_EQ(c.GetMethods().count(TMethodKey{"idle", idle}), 1u);
    // The class has no parent, so this passes only because its own idle script has the required
    // signature.
    EXPECT_EQ(c.InheritMethods(), nullptr);
    TScriptSigKey done;
    ASSERT_TRUE(GetWorld().Hooks().classCompiler->ParseSignature("void, Obj This, bool bCanceled", &done));
    EXPECT_EQ(c.GetCompletions().count(TMethodKey{"attack", done}), 1u);
}

TEST_F(LibraryClassCompilerTest, ScriptsThatDoNotCompileFailTheClass) {
    // The last path leads back to the idle script that the other test loads by its plain path;
    // written with "..", it must fail like the rest.
    struct Case {
        const char* zs;
        const char* message;
    } cases[] = {
        {"scripts/broken.zs", "Compilation failed for script scripts/broken.zs"},
        {"scripts/badsig.zs", "Compilation failed for script scripts/badsig.zs"},
        {"scripts/none.zs", "Compilation failed for script scripts/none.zs"},
        {"../classes/scripts/idle.zs", "Compilation failed for script ../classes/scripts/idle.zs"},
    };
    for (const Case& k : cases) {
        // Cleared for each case, so that a message from an earlier path cannot satisfy the search
        // below.
        g_CompilerMessages.clear();
        CZRScriptClass c;
        EXPECT_EQ(LoadText(c, std::string("<class id='X' cpp_class='C'><method sig='idle' zs='") + k.zs + "'/></class>"),
                  ERR_SC_SCRIPT)
            << k.zs;
        EXPECT_NE(g_CompilerMessages.find(k.message), std::string::npos) << g_CompilerMessages;
        EXPECT_EQ(GetScriptLibrary().Find(k.zs), nullptr);
    }
}

} // namespace
