// "data/scdebug.xml", the developer's script debug file, read from a real file with the switch
// on over two loaded classes (a parent and its heir): key bindings, watch scripts compiled into
// the classes' information values, "file" attributes read through the file layer. Bound scripts
// are not run (a script may loop for its whole budget; running is bytecode_fuzz's part).
#include "fuzz_files.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "object/handle_table.h"
#include "script/game/script_debug_file.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/game/script_modules.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        if (SetupScriptEngine(nullptr) != nullptr) return false;
        InstallLibraryClassCompiler();
        SetScriptDebugKeys(true);
        const char* idle = "<method sig='idle' zs='idle.zs'/>";
        WriteFuzzFile("idle.zs", "// void, Obj this\n");
        WriteFuzzFile("keys/hit.zs", "// void\nint a = 1;\n");
        WriteFuzzFile("data/classes/worker.sc.xml", std::string("<class id='Worker' cpp_class='CZRMapObj'>") + idle +
                                                        "<value0 script=\"\\'hp\\'\"/></class>");
        WriteFuzzFile("data/classes/soldier.sc.xml",
                      std::string("<class id='Soldier' parent='Worker' cpp_class='CZRMapObj'>") + idle + "</class>");
        return true;
    }();
    if (!ready) return 0;
    if (CreateSCRegistry()->LoadAll("data/classes") == nullptr) {
        WriteFuzzFile("data/scdebug.xml", data, size);
        LoadScriptDebugFile(kScriptDebugFile);
    }
    ClearKeyScriptTable();
    DeleteSCRegistry();
    ResetScriptLibrary();
    if (ScriptStringLiveCount() != 0) std::abort();
    ResetScriptStrings();
    ResetHandleTable();
    return 0;
}
