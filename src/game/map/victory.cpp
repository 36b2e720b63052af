/*
 * Finds, compiles and starts the script that decides when a game is won, and gives scripts two map
 * functions. The chosen condition lives as a part of the world; CompileVictoryScripts turns its
 * name into a path, loads that file into the script library and runs it once per victory slot. It
 * must therefore be set before the map compiles its scripts. A failure at any of these steps is
 * returned to the caller, a missing or broken script being reported as a content error first.
 */
#include "game/map/victory.h"

#include "engine/core/log.h"
#include "engine/files/content_report.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_compiler.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_report.h"

#include <cstring>
#include <iterator>
#include <vector>

const char kVictoryScriptFolder[] = "data/GameScripts/";
const char kVictoryScriptSignature[] = "void, int player, str param";
const char kRandomMapSettingsFolder[] = "data/RandomMap/";

// Made on first use, so callers need no null check and no set-up call.
TVictoryCondition& GetVictoryCondition() {
    std::unique_ptr<TVictoryCondition>& condition = GetWorld().Part<TVictoryCondition>();
    if (!condition) condition = std::make_unique<TVictoryCondition>();
    return *condition;
}

// Assigns over the existing object instead of replacing it, so references handed out earlier stay
// valid.
void ResetVictoryCondition() { GetVictoryCondition() = TVictoryCondition{}; }

namespace victory_detail {

// Refuses separators and the drive colon, so a name joined to a folder stays a direct entry of it:
// "conquest" passes, ".." and "a/b" do not.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

void WriteCompileOutput(const std::string& text) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (compiler && compiler->log) compiler->log->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// The names of the victory scripts present ("conquest" for data/GameScripts/conquest.zs).
std::vector<std::string> VictoryScriptNames() {
    std::vector<std::string> names;
    TFindData fd;
    for (ErrName e = FileFindFirst(&fd, "data/GameScripts"); !e; e = FileFindNext(&fd)) {
        const std::string file = fd.name ? fd.name : "";
        // The length test keeps a file called just ".zs" from giving an empty name. The comparison
        // minds case, so "X.ZS" is not listed.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".zs") == 0) names.push_back(file.substr(0, file.size() - 3));
    }
    FileFindClose(&fd);
    return names;
}

}  // namespace victory_detail

// An empty answer marks a name that is not plain; CompileVictoryScripts treats it like a missing
// file.
std::string VictoryScriptPath(const std::string& name) {
    if (!victory_detail::IsPlainFileName(name)) return std::string();
    return kVictoryScriptFolder + name + ".zs";
}

ErrName CZRMap::CompileVictoryScripts() {
    const TVictoryCondition& condition = GetVictoryCondition();
    const std::string path = VictoryScriptPath(condition.name);
    // Used for messages alone: a refused name still appears in full there, while the empty path
    // keeps it from being opened.
    const std::string shown = path.empty() ? kVictoryScriptFolder + condition.name + ".zs" : path;
    victory_detail::WriteCompileOutput("\r\nNow compiling '" + shown + "'...\r\n");
    ErrName err = path.empty() || !FileExists(path.c_str()) ? ERR_FILENOTFOUND : nullptr;
    // The script is loaded under its path, the same text RunScript gets below. The signature fixes
    // the parameters that the argument array there must match in order and type.
    if (!err) err = GetScriptLibrary().LoadFile(path.c_str(), path.c_str(), kVictoryScriptSignature, true);
    if (err) {
        CLog* log = GetLog();
        if (log && log->IsEnabled()) log->Print("\r\n Error compiling victory condition script %s", shown.c_str());
        // A game whose end no script decides would never end: it does not start.
        if (err == ERR_FILENOTFOUND) {
            // The report points at the file that set the condition when that is known, otherwise
            // at the script path, and suggests a similar name from the scripts present.
            const std::string source = condition.source.empty() ? shown : condition.source;
            ContentError(source, FindNameLine(source.c_str(), "victory_condition"),
                         "victory_condition %s names no script (%s does not exist)%s; the game cannot start",
                         QuoteValue(condition.name).c_str(), shown.c_str(),
                         DidYouMean(condition.name, victory_detail::VictoryScriptNames()).c_str());
            return ERR_FILENOTFOUND;
        }
        ReportScriptFailure(EContentIssue::Error, path,
                            "the victory condition script does not compile; the game cannot start");
        return ERR_SC_SCRIPT;
    }
    for (uint32_t slot = 0; slot < kVictoryScriptSlots; ++slot) {
        // Slots count from 0 and players from 1, so slot 0 runs the script for player 1. All slots
        // share the one compiled script and the same param text.
        const int32_t player = static_cast<int32_t>(slot) + 1;
        const ScriptArg args[2] = {ScriptArg::Value(&player, 4), ScriptArg::Text(condition.param.c_str())};
        // The first slot that fails to start ends the loop; the slots before it are not stopped
        // here.
        if (ErrName e = RunScript(slot, path.c_str(), 0, kVictoryCallInterval, args, 2)) return e;
    }
    return nullptr;
}

// Script functions.

namespace victory_detail {

int NativeGetMapSize(CScriptStack& stack, const ScriptOperand&) {
    CZRMap* map = GetCurrentMap();
    TPoint size{0, 0};
    if (map) {
        const TRect& b = map->GetBounds();
        // The bounds are inclusive, so 0 to 1023 gives a size of 1024; without a map the script
        // gets 0, 0.
        size = TPoint{b.right - b.left + 1, b.bottom - b.top + 1};
    }
    PushScriptPoint(stack, size);
    return kNativeDone;
}

int NativeRandomTerrain2(CScriptStack& stack, const ScriptOperand&) {
    ScriptStrArg file(stack);
    const char* name = file.Text() ? file.Text() : "";
    // The settings file is named by a script: only a plain name inside the random-map folder.
    // The name is a template in the random-map folder; the map is made with the default record.
    CZRMap* map = GetCurrentMap();
    // Set to an error beforehand, so a missing map or a refused name ends in the same console
    // message as a failed generation.
    ErrName err = ERR_BADPARAMS;
    if (map && IsPlainFileName(name)) {
        CZRRandomMapSettings settings;
        SetDefaultRandomMapSettings(&settings, std::string(kRandomMapSettingsFolder) + name);
        err = GetWorld().Ports().randomMap->Generate(settings);
    }
    if (err) GetWorld().Console().Print("Error generating map with settings from '%s'.", name);
    // Runs after a failure as well; the script itself gets no result and learns of an error only
    // through the console.
    RedrawMapView();
    return kNativeDone;
}

}  // namespace victory_detail

uint32_t RegisterMapScriptFunctions(CScriptEngine& engine) {
    using namespace victory_detail;
    // GetMapSize states its point result and its lack of parameters by hand, while the other entry
    // takes both from its signature text.
    static const TModuleNative kNatives[] = {
        {NativeGetMapSize, "GetMapSize", kTypePoint, 0, nullptr},
        SigNative(NativeRandomTerrain2, "_RandomTerrain2", "void, str filename"),
    };
    RegisterModuleNatives(engine, "RegisterMapScriptFunctions", kNatives);
    return 0;
}
