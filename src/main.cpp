// The program. Until the game shell exists it starts the engine services, loads the game's
// script classes from the content folder through the mounts, the compressed-file opener, the
// script compiler and the language's text table, reports what it loaded and exits.
//
// usage: zr [DATA]. DATA is the game data folder; without it "content" below the current folder,
// else the current folder. The debugger output (the log's messages) reaches stderr only when the
// environment variable ZR_DEBUG_OUTPUT is set to anything but "" or "0".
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
#include "script/game/script_modules.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char kUsage[] =
    "usage: zr [DATA]\n"
    "  Starts the engine services on the game data folder DATA (default: \"content\" below the\n"
    "  current folder, else the current folder), loads its text table and script classes, prints\n"
    "  what it loaded and exits. The game itself is not playable yet.\n"
    "  ZR_DEBUG_OUTPUT=1 also prints the log's messages on stderr.\n";

bool IsFolder(const char* path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// The log writes each message as CR LF, a blank and the text, in two writes and without a line
// end of its own (the next message starts the line). On stderr every message becomes lines that
// end with a line end: CR LF is a plain LF, the blanks that open a line wait for its text, and a
// write that leaves a line open ends it, so no message sticks to what the program prints next.
std::string g_DebugIndent;

void DebugToStderr(const char* text) {
    std::string out;
    bool open = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '\r') continue;
        if (*c == '\n') {
            if (open) out += '\n';
            open = false;
            g_DebugIndent.clear();
            continue;
        }
        if (!open && *c == ' ') {
            g_DebugIndent += ' ';
            continue;
        }
        out += g_DebugIndent;
        g_DebugIndent.clear();
        out += *c;
        open = true;
    }
    if (open) out += '\n';
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

int Run(const char* dataRoot) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dataRoot, ec);
    if (!std::filesystem::exists(st)) {
        std::fprintf(stderr, "zr: cannot open data folder %s: no such folder\n", dataRoot);
        return 1;
    }
    if (!std::filesystem::is_directory(st)) {
        std::fprintf(stderr, "zr: cannot open data folder %s: not a folder\n", dataRoot);
        return 1;
    }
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
            std::printf("script classes: data/classes: %s(%s)\n", err == ERR_PATHNOTFOUND ? "no such folder " : "",
                        err);
            rc = 1;
        } else {
            // The registry also files each class under its alias; the list shows every class once
            // and its aliases after it, and the count is of the classes listed.
            std::string lines, aliases;
            size_t classes = 0;
            for (const auto& entry : registry.GetClassMap()) {
                const CZRScriptClass& c = *entry.second;
                if (entry.first != c.GetName()) {
                    aliases += "  " + entry.first + " = " + c.GetName() + "\n";
                    continue;
                }
                ++classes;
                std::string shown;
                c.GetTextProperty("display_name", &shown);
                if (texts && shown != kUnsetText) shown = texts->Translate(shown.c_str());
                char line[512];
                std::snprintf(line, sizeof line, "  %-14s %-13s %s", c.GetName().c_str(), c.GetCppClass().c_str(),
                              shown == kUnsetText ? "" : shown.c_str());
                std::string text = line;
                text.erase(text.find_last_not_of(' ') + 1);
                lines += text + "\n";
            }
            std::printf("script classes: %zu loaded\n%s", classes, lines.c_str());
            if (!aliases.empty()) std::printf("aliases:\n%s", aliases.c_str());
        }
    }
    ResetLanguageList();
    GetScriptEngine().Shutdown();
    FreeMounts();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // No options yet: anything else that starts with "-" is a mistake, not a folder name.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        if (argc == 2) std::fprintf(stderr, "zr: unknown option %s\n", argv[1]);
        else std::fprintf(stderr, "zr: one data folder at most\n");
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The run's log folder does not exist yet: reports go to the current folder.
    InstallCrashHandler(nullptr);
    if (DebugOutputWanted()) SetDebugOutputSink(DebugToStderr);
    std::printf("%s %s\n", ZrProductName(), ZrVersion());
    // The game data: the folder given on the command line, else "content" below the current
    // folder, else the current folder itself.
    const char* root = argc > 1 ? argv[1] : (IsFolder("content") ? "content" : ".");
    std::fflush(stdout);
    int rc = Run(root);
    std::fflush(stdout);
    SetDebugOutputSink(nullptr);
    std::printf("The game itself is not playable yet: see README.md for what works today.\n");
    return rc;
}
