// Script files with signature lines, read from a real file by the script library
// (LoadWithSignature: the first line "//" and the signature, then the script); a script that
// compiles is loaded a second time with force (freeing the first block), and the file is also
// loaded against a given signature. Nothing runs: a script may loop for its whole budget, and
// running is bytecode_fuzz's part. (script_compile_fuzz covers the compiler over plain texts.)
#include "fuzz_files.h"
#include "object/handle_table.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        return SetupScriptEngine(nullptr) == nullptr;
    }();
    if (!ready) return 0;
    WriteFuzzFile("scripts/input.zs", data, size);
    {
        CScriptLibrary library;
        ScriptSignature sig;
        if (library.LoadWithSignature("input", "scripts/input.zs", false, &sig) == nullptr && library.Find("input")) {
            library.LoadWithSignature("input", "scripts/input.zs", true, nullptr);
        }
        library.LoadFile("plain", "scripts/input.zs", "void", false);
    }
    if (ScriptStringLiveCount() != 0) std::abort();
    ResetScriptStrings();
    ResetHandleTable();
    return 0;
}
