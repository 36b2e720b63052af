/*
 * Exercises the global script library from source text to result: files go into a mounted
 * temporary folder, the library compiles them, and the tests inspect the stored code, its
 * signature and what a run returns. The fixture resets the handle table, blocks, strings, engine
 * and library around each test, so no script carries over into the next. Code addresses and
 * parameter counts tell a kept script from a recompiled one.
 */
#include "script/script_library.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace library_test {

namespace fs = std::filesystem;

class ScriptLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        ASSERT_EQ(GetScriptEngine().Setup(nullptr, 0, nullptr), nullptr);
        ResetScriptLibrary();
        // The test's name keeps the folders of different tests apart.
        m_Dir = fs::temp_directory_path() / ("zr_lib_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_Dir);
        ResetMountsForTests();
        ASSERT_EQ(MountOSFolder("", m_Dir.string()), nullptr);
    }
    // Undoes SetUp in reverse order; the mount goes before the folder beneath it is deleted.
    void TearDown() override {
        ResetMountsForTests();
        fs::remove_all(m_Dir);
        ResetScriptLibrary();
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }
    // Binary mode keeps line ends as given. The stream is a temporary, so the file is closed
    // before the next statement loads it.
    void WriteFile(const char* name, const std::string& text) { std::ofstream(m_Dir / name, std::ios::binary) << text; }
    // An unknown name answers -12345, which no script here returns, so a failed lookup cannot pass
    // for a result of 0.
    int32_t RunInt(const char* name) {
        int32_t result = -12345;
        const ScriptLibraryEntry* e = GetScriptLibrary().Find(name);
        if (!e) return result;
        // Every script here has the signature "int OUT": its one argument is the result's slot.
        int32_t initial = 0;
        ScriptArg arg = ScriptArg::Value(&initial, 4);
        CInterpreter interp(e->code, &arg, 1);
        int32_t interval = 0;
        interp.Run(100000, &interval);
        interp.GetReturnValue(&result, 4);
        return result;
    }

    fs::path m_Dir;
};

TEST_F(ScriptLibraryTest, SignatureLineOfAFile) {
    EXPECT_EQ(ScriptSignatureLine("// void, Obj this\r\nx"), " void, Obj this");
    // White space before the slashes is skipped, but a blank after them stays in the signature, as
    // in the case above.
    EXPECT_EQ(ScriptSignatureLine("\n\t  //int OUT"), "int OUT");
    EXPECT_EQ(ScriptSignatureLine("int a; // int"), "");
    EXPECT_EQ(ScriptSignatureLine(""), "");
}

TEST_F(ScriptLibraryTest, LoadsOnceUnlessForced) {
    CScriptLibrary& lib = GetScriptLibrary();
    WriteFile("a.zs", "// int OUT\n1 + 1");
    ASSERT_EQ(lib.LoadWithSignature("a", "a.zs", false, nullptr), nullptr) << GetLastCompileMessages();
    ASSERT_NE(lib.Find("a"), nullptr);
    EXPECT_EQ(RunInt("a"), 2);
    const uint8_t* first = lib.Find("a")->code;
    EXPECT_STREQ(lib.FindNameByCode(first), "a");
    EXPECT_EQ(lib.Find("A"), nullptr);

    // The file now declares a parameter, yet the unforced load reports success and keeps the old
    // block. paramCount stays 0 because OUT is not counted.
    WriteFile("a.zs", "// int OUT, int x\n7");
    ASSERT_EQ(lib.LoadWithSignature("a", "a.zs", false, nullptr), nullptr);
    EXPECT_EQ(lib.Find("a")->code, first);
    EXPECT_EQ(lib.FindSignature("a").paramCount, 0);

    ASSERT_EQ(lib.LoadWithSignature("a", "a.zs", true, nullptr), nullptr);
    EXPECT_EQ(lib.FindSignature("a").paramCount, 1);
    // Relies on the new block lying at another address: at the same one the lookup would answer
    // "a" again.
    EXPECT_EQ(lib.FindNameByCode(first), nullptr);

    // A known name answers the stored signature without reading the file.
    ScriptSignature sig;
    EXPECT_EQ(lib.LoadWithSignature("a", "missing.zs", false, &sig), nullptr);
    EXPECT_EQ(sig.paramCount, 1);
    EXPECT_EQ(lib.Count(), 1u);
}

TEST_F(ScriptLibraryTest, FailuresStoreNothingAndKeepOlderScripts) {
    CScriptLibrary& lib = GetScriptLibrary();
    WriteFile("nosig.zs", "1 + 1");
    // A file without a signature line is no error, so a null result alone does not prove that a
    // script was stored.
    EXPECT_EQ(lib.LoadWithSignature("n", "nosig.zs", false, nullptr), nullptr);
    EXPECT_EQ(lib.Find("n"), nullptr);
    EXPECT_NE(lib.LoadFile("m", "absent.zs", "void", false), nullptr);
    EXPECT_EQ(lib.Find("m"), nullptr);

    ASSERT_EQ(lib.CompileAndStore("k", "3", "int OUT", false), nullptr);
    EXPECT_EQ(lib.CompileAndStore("k", "3 +", "int OUT", true), ERR_UNKNOWN);
    ASSERT_NE(lib.Find("k"), nullptr);
    EXPECT_EQ(RunInt("k"), 3);
    EXPECT_EQ(lib.Run("nothing", nullptr, 0), ERR_NOTFOUND);
    // "int OUT" needs one argument, the result's slot, even though its paramCount is 0.
    EXPECT_EQ(lib.Run("k", nullptr, 0), ERR_BADPARAMS);
    int32_t initial = 0;
    ScriptArg arg = ScriptArg::Value(&initial, 4);
    EXPECT_EQ(lib.Run("k", &arg, 1), nullptr);

    // A name starting with byte 1 (the mark of a thread's own id copy) is never stored, so a
    // saved thread naming one is refused rather than pointed at the library's text.
    EXPECT_EQ(lib.CompileAndStore("\x01\x01seq", "3", "int OUT", true), ERR_BADPARAMS);
    EXPECT_EQ(lib.Find("\x01\x01seq"), nullptr);

    // An unknown name's signature is entered preset.
    ScriptSignature& s = lib.FindSignature("unknown");
    // -1 tells an unknown signature from one without parameters, which has 0.
    EXPECT_EQ(s.paramCount, -1);
    EXPECT_EQ(s.returnType, 0x101);
}

TEST_F(ScriptLibraryTest, ChecksumCoversCodeSizeBytesFromTheBlockStart) {
    uint32_t size = 0;
    uint8_t* block = CompileScript("int a = 1; while (a < 100) a += a; return a;", "int OUT", &size);
    ASSERT_NE(block, nullptr);
    uint32_t sum = ScriptCodeChecksum(block);
    block[size - 1] ^= 0x55;  // among the last 54 bytes
    EXPECT_EQ(ScriptCodeChecksum(block), sum);
    // The last byte is still flipped here, which is harmless as it does not count. This byte is
    // covered only if the code size exceeds kCodeHeaderSize, so a much shorter script would not
    // do.
    block[kCodeHeaderSize] ^= 0x55;
    EXPECT_NE(ScriptCodeChecksum(block), sum);
    FreeCodeBlock(block);
    EXPECT_EQ(ScriptNameHash("a"), 0xC2u);
}

}  // namespace library_test
