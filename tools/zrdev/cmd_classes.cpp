// zrdev classes check [--root DIR] FOLDER -- load every script class file of a mounted folder the
// way a game does (scripts compiled into the script library), then print each class with its
// completed properties, or the error with the loader's messages.
#include "commands.h"

#include "engine/core/failure_note.h"
#include "engine/files/content_report.h"
#include "file_args.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/cmd_registry.h"
#include "game/world/world.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/game/script_modules.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kClassesUsage[] =
    "usage: zrdev classes check [--root DIR] [--lang LANGUAGE] FOLDER\n"
    "  DIR (default: the current folder) is mounted as the root; FOLDER and the scripts the class\n"
    "  files name are paths below it. With a language, shown names are translated through\n"
    "  local/LANGUAGE/game.loc.xml. The orders of data/commands.xml, when DIR has it, are read first,\n"
    "  as a game does, so that the classes' default orders resolve. Messages of the loader go to\n"
    "  standard error.\n";

constexpr uint32_t kObjTypeId = 20;
constexpr char kCommandsFile[] = "data/commands.xml";

// Class files name "Obj" in every signature. Until the game's module list registers the object
// types, the tool declares a bare "Obj" of the same id and size, enough to compile signatures.
uint32_t RegisterPlaceholderObjType(CScriptEngine& engine) {
    return engine.RegisterType("Obj", kObjTypeId, 6, nullptr, nullptr, nullptr, nullptr, nullptr) ? 0 : 1;
}

ErrName SetupEngineForClasses() {
    if (ErrName err = SetupScriptEngine(nullptr)) return err;
    bool isRef = false;
    if (GetScriptEngine().Compiler()->FindType("Obj", &isRef)) return nullptr;
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    std::vector<ScriptModuleCallback> list(modules, modules + count);
    list.push_back(RegisterPlaceholderObjType);
    GetScriptEngine().Shutdown();
    return GetScriptEngine().Setup(list.data(), list.size(), nullptr);
}

// The loader's messages begin with a line break ("\r\n Text"): each goes on a line of its own,
// so that the content reports said between them keep theirs.
void ToStderr(const char* text) {
    while (*text == '\r' || *text == '\n' || *text == ' ') ++text;
    if (!*text) return;
    const size_t n = std::strlen(text);
    std::fputs(text, stderr);
    if (text[n - 1] != '\n') std::fputc('\n', stderr);
}

CTextTable* g_Table = nullptr;
std::string TranslateWithTable(const char* value, const char* context) { return g_Table->Translate(value, context); }

void PrintClass(const std::string& key, const CZRScriptClass& c) {
    if (key != c.GetName()) {
        std::printf("alias %s = %s\n\n", key.c_str(), c.GetName().c_str());
        return;
    }
    std::printf("class %s\n", c.GetName().c_str());
    std::printf("  cpp_class = %s\n", c.GetCppClass().c_str());
    if (!c.GetParentName().empty()) std::printf("  parent = %s (depth %d)\n", c.GetParentName().c_str(), c.GetDepth());
    if (!c.GetAltId().empty()) std::printf("  altid = %s\n", c.GetAltId().c_str());
    static const char* const kEntityAttrs[] = {"entity", "entity_spring", "entity_autumn", "entity_winter"};
    for (int i = 0; i < 4; ++i)
        if (!c.GetEntityName(i).empty()) std::printf("  %s = %s\n", kEntityAttrs[i], c.GetEntityName(i).c_str());
    for (int i = 0; i < CZRScriptClass::GetIntPropertyCount(); ++i) {
        const char* name = CZRScriptClass::GetIntPropertyName(i);
        int32_t v = 0;
        c.GetIntProperty(name, &v);
        if (v == kUnsetInt || (!std::strcmp(name, "damage_type") && v == kDamageNotGiven)) continue;
        if (!std::strcmp(name, "interface") || !std::strcmp(name, "speciality"))
            std::printf("  %s = 0x%X\n", name, static_cast<unsigned>(v));
        else
            std::printf("  %s = %d\n", name, static_cast<int>(v));
    }
    for (int i = 0; i < CZRScriptClass::GetTextPropertyCount(); ++i) {
        const char* name = CZRScriptClass::GetTextPropertyName(i);
        std::string v;
        c.GetTextProperty(name, &v);
        if (v != kUnsetText) std::printf("  %s = \"%s\"\n", name, v.c_str());
    }
    for (int s = 0; s < kAnimSoundCount; ++s)
        if (!c.GetAnimSound(s).empty()) std::printf("  sound anim%d = %s\n", s + 1, c.GetAnimSound(s).c_str());
    if (c.GetSelectSound() != kUnsetText) std::printf("  sound select = %s\n", c.GetSelectSound().c_str());
    if (c.GetCommandSound() != kUnsetText) std::printf("  sound command = %s\n", c.GetCommandSound().c_str());
    struct Table {
        const char* label;
        const TMethodTable* table;
    } tables[] = {{"method", &c.GetMethods()}, {"verify", &c.GetVerifiers()}, {"onfinish", &c.GetCompletions()}};
    for (const Table& t : tables)
        for (const auto& m : *t.table) std::printf("  %s %s -> %s\n", t.label, m.first.name.c_str(), m.second.c_str());
    std::string script;
    for (int i = 0; c.GetBehaviourScript(i, &script); ++i) std::printf("  behavior %s\n", script.c_str());
    for (int i = 0; i < kInfoValueCount; ++i) {
        const TClassInfoValue& v = c.GetInfoValue(i);
        if (v.state == 0) continue;
        std::printf("  value%d help=\"%s\" flags=0x%X script=%s\n", i, v.help.c_str(), v.visibilityMask,
                    v.script ? "yes" : "no");
    }
    std::printf("\n");
}

} // namespace

int CmdClasses(int argc, char** argv) {
    const char* root = nullptr;
    const char* language = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--lang") && i + 1 < argc) language = argv[++i];
        else args.push_back(argv[i]);
    }
    if (args.size() != 2 || std::strcmp(args[0], "check") != 0) {
        std::fputs(kClassesUsage, stderr);
        return 2;
    }
    if (!MountToolRoot("classes check", root)) return 1;
    ErrName err = nullptr;
    DebugOutputSink oldSink = SetDebugOutputSink(ToStderr);
    int rc = 0;
    // A table of its own, without the export list a game keeps: checking writes no files.
    CTextTable table;
    if (language) {
        std::string file = std::string("local/") + language + "/game.loc.xml";
        if ((err = table.LoadFile(file.c_str()))) std::fprintf(stderr, "%s: %s\n", file.c_str(), err);
        g_Table = &table;
        GetWorld().Hooks().classTranslator = TranslateWithTable;
    }
    if ((err = SetupEngineForClasses())) {
        std::printf("error: %s (script engine set-up)\n", err);
        rc = 1;
    } else {
        InstallLibraryClassCompiler();
        // The orders first, as a game reads them: class files name them as their default orders.
        CCmdRegistry commands;
        if (FileExists(kCommandsFile)) {
            if (ErrName cmdErr = commands.RegisterCmds(kCommandsFile))
                std::fprintf(stderr, "%s: %s\n", kCommandsFile, cmdErr);
            else
                GetWorld().SetCmdRegistry(&commands);
        }
        {
            CZRSCRegistry registry;
            ClearDataProblems();
            ClearContentReports();
            err = registry.LoadAll(args[1]);
            if (err) {
                std::printf("error: %s\n", err);
                rc = 1;
            } else {
                for (const auto& entry : registry.GetClassMap()) PrintClass(entry.first, *entry.second);
                std::printf("%zu classes loaded\n", registry.GetClassMap().size());
            }
            // Parts a class drops (a behaviour script that does not compile) fail the check; they
            // were said where they are as they were met.
            for (const std::string& problem : DataProblems()) std::fprintf(stderr, "zrdev classes check: %s\n", problem.c_str());
            if (!DataProblems().empty() || ContentErrorCount() > 0) rc = 1;
            ClearDataProblems();
            ClearContentReports();
        }
        if (GetWorld().GetCmdRegistry() == &commands) GetWorld().SetCmdRegistry(nullptr);
        UninstallLibraryClassCompiler();
    }
    ResetScriptClassServices();
    g_Table = nullptr;
    ResetScriptLibrary();
    ResetScriptEngine();
    DeleteLog();
    SetDebugOutputSink(oldSink);
    FreeMounts();
    return rc;
}
