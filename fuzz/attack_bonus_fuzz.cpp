// The attack bonus file ("data/bonus.xml") read against a small fixed tree of script classes:
// Base > Melee > Sword, Base > Shooter > Bow, Base > Beast. Any XML, any names, any percentages;
// the table must load or refuse without harm, and every look-up must answer.
#include "fuzz_files.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/units/attack_bonus.h"
#include "script/script_engine.h"
#include "script/game/script_modules.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CZRSCRegistry* registry = [] () -> CZRSCRegistry* {
        MountFuzzScratch();
        if (SetupScriptEngine(nullptr) != nullptr) return nullptr;
        InstallLibraryClassCompiler();
        WriteFuzzFile("bonusfuzz/idle.zs", "// void, Obj this\nSleep(1000);\n");
        const char* const classes[][2] = {{"Base", ""}, {"Melee", "Base"}, {"Sword", "Melee"},
                                          {"Shooter", "Base"}, {"Bow", "Shooter"}, {"Beast", "Base"}};
        for (const auto& c : classes) {
            std::string text = std::string("<class id='") + c[0] + "'" + (*c[1] ? std::string(" parent='") + c[1] + "'" : "") +
                               " cpp_class='CZRScriptObj'><method sig='idle' zs='bonusfuzz/idle.zs'/></class>";
            WriteFuzzFile(std::string("bonusfuzz/") + c[0] + ".sc.xml", text);
        }
        CZRSCRegistry* reg = CreateSCRegistry();
        return reg->LoadAll("bonusfuzz") == nullptr ? reg : nullptr;
    }();
    if (!registry) std::abort();
    CZRAttackBonusTable table;
    table.LoadBuffer(reinterpret_cast<const char*>(data), size, registry);
    int64_t sum = 0;
    for (const auto& [na, a] : registry->GetClassMap())
        for (const auto& [nd, d] : registry->GetClassMap()) sum += table.LookupClasses(a, d);
    // Every pair the table holds comes from the six classes: at most 36.
    if (table.Size() > 36 || sum < 0) std::abort();
    return 0;
}
