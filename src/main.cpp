// The program. Until the game shell exists it starts the engine services, loads the game's
// script classes from the content folder through the mounts, the compressed-file opener, the
// script compiler and the language's text table, reports what it loaded and exits.
#include "app/build_info.h"
#include "app/crash_handler.h"
#include "engine/core/log.h"
#include "engine/files/compressed_file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "script/script_engine.h"
#include "script/script_modules.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool IsFolder(const char* path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

void ToStderr(const char* text) { std::fputs(text, stderr); }

int Run(const char* dataRoot) {
    InitMounts(kDefaultMountCapacity);
    if (ErrName err = MountOSFolder("", dataRoot)) {
        std::fprintf(stderr, "zr: cannot mount %s: %s\n", dataRoot, err);
        return 1;
    }
    InstallCompressedOpener();
    std::printf("data: %s\n", dataRoot);

    CZRLanguageList* languages = GetLanguageList();
    const auto& names = languages->GetLanguages();
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    std::printf("languages: %s\n", list.empty() ? "(none)" : list.c_str());
    if (!names.empty()) languages->SetLanguage(names.front().c_str());
    CTextTable* texts = languages->GetMainTable();

    int rc = 0;
    if (ErrName err = SetupScriptEngine(nullptr)) {
        std::printf("script engine: %s\n", err);
        rc = 1;
    } else {
        InstallLibraryClassCompiler();
        CZRSCRegistry registry;
        if (ErrName err = registry.LoadAll("data/classes")) {
            std::printf("script classes: %s\n", err);
            rc = 1;
        } else {
            std::printf("script classes: %zu loaded\n", registry.GetClassMap().size());
            for (const auto& entry : registry.GetClassMap()) {
                const CZRScriptClass& c = *entry.second;
                if (entry.first != c.GetName()) continue;  // an alias
                std::string shown;
                c.GetTextProperty("display_name", &shown);
                if (texts && shown != kUnsetText) shown = texts->Translate(shown.c_str());
                std::printf("  %-14s %-12s %s\n", c.GetName().c_str(), c.GetCppClass().c_str(),
                            shown == kUnsetText ? "" : shown.c_str());
            }
        }
    }
    ResetLanguageList();
    GetScriptEngine().Shutdown();
    FreeMounts();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // The run's log folder does not exist yet: reports go to the current folder.
    InstallCrashHandler(nullptr);
    SetDebugOutputSink(ToStderr);
    std::printf("%s %s\n", ZrProductName(), ZrVersion());
    // The game data: the folder given on the command line, else "content" below the current
    // folder, else the current folder itself.
    const char* root = argc > 1 ? argv[1] : (IsFolder("content") ? "content" : ".");
    int rc = Run(root);
    std::printf("The game itself is not playable yet: see README.md for what works today.\n");
    return rc;
}
