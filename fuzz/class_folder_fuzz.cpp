// A folder of script classes loaded with the real script compiler: parents, aliases, parent
// loops, methods, verifiers, behaviour and value scripts. The input carries several files,
// separated by lines "=====": each part's first line names the file, the rest is its content.
// A name ending in ".sc.xml" goes to "data/classes/", any other to "data/scripts/" (class
// files name their scripts as "data/scripts/<name>"). (classfile_fuzz covers one class file
// with a stand-in compiler.)
#include "fuzz_files.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Letters, digits, "_" and "." only, not starting with "." and at most 40 characters: the
// input never names a path outside its folder.
std::string SafeName(const std::string& line) {
    std::string n;
    for (char c : line) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (ok) n += c;
        if (n.size() >= 40) break;
    }
    while (!n.empty() && n[0] == '.') n.erase(0, 1);
    return n;
}

bool EndsWith(const std::string& s, const char* tail) {
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        if (SetupScriptEngine(nullptr) != nullptr) return false;
        InstallLibraryClassCompiler();
        return true;
    }();
    if (!ready) return 0;
    RemoveFuzzPath("data");
    int files = 0;
    for (const std::string& part : SplitFuzzParts(data, size)) {
        size_t eol = part.find('\n');
        std::string name = SafeName(part.substr(0, eol));
        if (name.empty() || ++files > 16) continue;
        std::string body = eol == std::string::npos ? std::string() : part.substr(eol + 1);
        WriteFuzzFile((EndsWith(name, ".sc.xml") ? "data/classes/" : "data/scripts/") + name, body);
    }
    {
        CCmdRegistry commands;  // default commands keep class pointers: fresh each run
        commands.AddCmd("go");
        GetWorld().SetCmdRegistry(&commands);
        {
            CZRSCRegistry registry;
            registry.LoadAll("data/classes");
        }
        GetWorld().SetCmdRegistry(nullptr);
    }
    // Scripts are library entries named by their paths: the next input compiles its own.
    ResetScriptLibrary();
    if (ScriptStringLiveCount() != 0) std::abort();
    ResetScriptStrings();
    ResetHandleTable();
    return 0;
}
