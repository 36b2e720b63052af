// zrdev scenario check [--root DIR] GAMEFOLDER -- load a game folder's conversations the way a
// game does (the global ones of GAMEFOLDER/conversations, the local ones of every map under
// GAMEFOLDER/Maps, with the first language's translation and speech tables) and print each one:
// actors, phrases, selection modes, speech, and every phrase script that does not compile.
// Exits 1 when a conversation cannot be read or a script does not compile. Each map is then
// loaded with its objects, and its sequences (the map's and the game's) are listed in the order
// the game visits them: id, origin, automatic start, prerequisites, whether the script compiled,
// and the prelude of the map's named objects and groups.
//
// zrdev conv run [--root DIR] GAMEFOLDER NAME [--choose 1,0,...] -- load the game's start map with
// its objects into a headless world and run the conversation NAME to its end: every phrase said,
// the choices offered (taken from --choose in turn) and the return value.
//
// DIR (default: the current folder) holds the data the game reads (data/classes, local/).
#include "cmd_scenario_items.h"
#include "commands.h"
#include "conv_window_mode.h"
#include "file_args.h"
#include "messages.h"
#include "tool_world.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "object/object_log.h"
#include "engine/files/content_report.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_run.h"
#include "scenario/conversation.h"
#include "game/map/sequence_manager.h"
#include "script/code_block.h"
#include "script/environment.h"
#include "script/script_compile.h"
#include "session/game_desc.h"
#include "session/game_natives.h"
#include "ingame/notifications.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kScenarioUsage[] = "usage: zrdev scenario check [--root DIR] [--save OUT] GAMEFOLDER\n";
// `scenario check --save OUT`: where the item types are written back (null: not at all).
const char* g_ItemsSaveOut = nullptr;
const char kConvUsage[] =
    "usage: zrdev conv run [--root DIR] GAMEFOLDER NAME [--choose 1,0,...]\n"
    "                      [--window [--moves K] [--frames N] [--screenshot F.bmp]]\n";

// The game's log lines (object log and the engine log's messages), one entry each.
std::vector<std::string> g_ScenarioLog;
void CollectScenarioLog(const char* line) { g_ScenarioLog.emplace_back(line); }
void CollectScenarioDebugText(const char* text) {
    // Messages arrive as a line break and a blank, then their text.
    std::string t = text;
    if (t == "\r\n ") g_ScenarioLog.emplace_back();
    else if (g_ScenarioLog.empty()) g_ScenarioLog.push_back(t);
    else g_ScenarioLog.back() += t;
}

// Collects both logs for its lifetime.
class CScenarioLogScope {
public:
    CScenarioLogScope() : m_Object(SetObjectLogSink(CollectScenarioLog)), m_Debug(SetDebugOutputSink(CollectScenarioDebugText)) {}
    ~CScenarioLogScope() {
        SetObjectLogSink(m_Object);
        SetDebugOutputSink(m_Debug);
    }
    CScenarioLogScope(const CScenarioLogScope&) = delete;
    CScenarioLogScope& operator=(const CScenarioLogScope&) = delete;

private:
    ObjectLogSink m_Object;
    DebugOutputSink m_Debug;
};

// The game folder as typed, or below the root.
bool FindGameFolder(const char* command, const char* root, const char* typed, fs::path* out) {
    std::error_code ec;
    fs::path p(typed);
    if (!fs::is_directory(p, ec) && root) p = fs::path(root) / typed;
    if (!fs::is_directory(p, ec)) {
        ReportFailure(command, typed, ERR_PATHNOTFOUND, "names no game folder");
        return false;
    }
    *out = fs::absolute(p, ec);
    return true;
}

std::vector<std::string> ListMaps(const fs::path& game) {
    std::vector<std::string> maps;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(game / "Maps", ec))
        if (e.is_directory(ec)) maps.push_back(e.path().filename().string());
    std::sort(maps.begin(), maps.end());
    return maps;
}

ErrName MountMap(const fs::path& game, const std::string& map) {
    UnmountFileService("CurrentMap/");
    if (ErrName err = MountOSFolder("CurrentMap/", (game / "Maps" / map).string())) return err;
    GetLanguageList()->MountLocalData(map.c_str());
    return nullptr;
}

void ChooseFirstLanguage() {
    CZRLanguageList* list = GetLanguageList();
    if (!list->GetLanguages().empty()) list->SetLanguage(list->GetLanguages().front().c_str());
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') (out += '\\') += c;
        else out += c;
    }
    return out + "\"";
}

// Compiles one phrase script; false (and the compiler's first message) when it does not compile.
bool CheckScript(const char* kind, const std::string& source, const char* signature, std::string* line) {
    if (source.empty()) return true;
    uint32_t size = 0;
    uint8_t* block = CompileScript(source.c_str(), signature, &size);
    if (block) {
        FreeCodeBlock(block);
        *line = std::string("    ") + kind + " compiles: " + Quoted(source);
        return true;
    }
    const std::string& all = GetLastCompileMessages();
    *line = std::string("    ") + kind + " does not compile: " + Quoted(source) + ": " + all.substr(0, all.find('\n'));
    return false;
}

// Prints one conversation; answers the number of problems found.
int PrintConversation(const std::string& name, const std::string& path, uint32_t flags) {
    CZRConversation doc;
    char error[256] = "";
    const ErrName err = doc.Load(path.c_str(), flags, error, sizeof error);
    std::printf("conversation %s (%s)\n", name.c_str(), path.c_str());
    int problems = 0;
    if (err) {
        std::printf("  cannot be read: %s%s%s\n", err, *error ? ": " : "", error);
        ++problems;
    }
    std::printf("  startup %s, startup phrases %s, restore_view %d\n", ConvModeText(doc.startup),
                Quoted(doc.startup_phrases).c_str(), doc.restore_view);
    for (size_t i = 0; i < doc.actors.size(); ++i) std::printf("  actor %zu %s\n", i, doc.actors[i].c_str());
    for (size_t i = 0; i < doc.phrases.size(); ++i) {
        const CZRConvPhrase& p = doc.phrases[i];
        const char* actor = p.actor >= 0 ? doc.actors[static_cast<size_t>(p.actor)].c_str() : "(none)";
        std::printf("  phrase %zu label %s actor %s followup %s %s\n", i, Quoted(p.label).c_str(), actor,
                    ConvModeText(p.followup), Quoted(p.followup_phrases).c_str());
        std::printf("    text %s\n", Quoted(p.text).c_str());
        if (!p.choice_text.empty()) std::printf("    choice %s\n", Quoted(p.choice_text).c_str());
        std::printf("    sound %s\n", p.sound.empty() ? "(none)" : p.sound.c_str());
        const struct {
            const char* kind;
            const std::string& source;
            const char* signature;
        } scripts[] = {{"condition", p.condition, "bool, Unit prev_actor, Unit actor"},
                       {"action", p.action, "void, Unit prev_actor, Unit actor"},
                       {"return", p.return_script, "str OUT, Unit prev_actor, Unit actor"}};
        for (const auto& s : scripts) {
            std::string line;
            if (!CheckScript(s.kind, s.source, s.signature, &line)) ++problems;
            if (!line.empty()) std::printf("%s\n", line.c_str());
        }
    }
    return problems;
}

// The map's sequences as the loaded map holds them; a script that did not compile is a problem.
int PrintSequences(const std::string& map) {
    TMapLoadSettings settings;
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, true)) {
        // The conversations and notes above are checked; the sequences need the map's objects.
        std::printf("map %s: sequences not listed: the map cannot be loaded: %s\n", map.c_str(), err);
        return 0;
    }
    const CZRSequenceManager* manager = GetWorld().GetMap() ? GetWorld().GetMap()->GetSequenceManager() : nullptr;
    if (!manager) return 0;
    int problems = 0;
    std::printf("map %s: %zu sequence(s)\n", map.c_str(), manager->GetSequenceCount());
    for (const CZRSequence* seq : manager->GetSequences()) {
        const char* result = seq->compiled ? "compiled" : seq->script.empty() ? "no script" : "DOES NOT COMPILE";
        if (!seq->compiled && !seq->script.empty()) ++problems;
        std::printf("  sequence %s id %d %s%s: %s %s\n", seq->name.c_str(), seq->id, seq->local ? "map" : "game",
                    seq->autorun ? "" : " manual", seq->script.empty() ? "(none)" : seq->script.c_str(), result);
        for (const std::string& p : seq->prerequisites) std::printf("    after %s\n", p.c_str());
    }
    std::printf("  prelude %s\n", BuildSequencePrelude().c_str());
    return problems;
}

int Check(const fs::path& game) {
    ChooseFirstLanguage();
    const std::vector<std::string> maps = ListMaps(game);
    int problems = CheckScenarioItems(g_ItemsSaveOut);
    problems += CheckScenarioNotes("game", "CurrentGame/Notes.xml", "");
    CZRConvRegistry global;
    global.Load("CurrentGame/conversations");
    std::printf("game %s: %zu global conversation(s), %zu map(s)\n", game.filename().string().c_str(),
                global.GetEntries().size(), maps.size());
    // Global conversations take their tables from the game's local texts, which a map mounts.
    if (!maps.empty()) MountMap(game, maps.front());
    for (const auto& [name, path] : global.GetEntries())
        problems += PrintConversation(name, path, kConvLoadTranslate | kConvLoadGlobal);
    for (const std::string& map : maps) {
        if (ErrName err = MountMap(game, map)) return ReportFailure("scenario check", map, err, "cannot mount the map");
        CZRConvRegistry local;
        local.Load("CurrentMap/conversations");
        std::printf("map %s: %zu local conversation(s)\n", map.c_str(), local.GetEntries().size());
        for (const auto& [name, path] : local.GetEntries()) problems += PrintConversation(name, path, kConvLoadTranslate);
        problems += CheckScenarioNotes("map", "CurrentMap/Notes.xml", map);
        problems += PrintSequences(map);
    }
    for (const std::string& l : g_ScenarioLog)
        if (!l.empty()) std::printf("log: %s\n", l.c_str());
    std::printf("%d problem(s)\n", problems);
    return problems ? 1 : 0;
}

// Prints every phrase as it is said.
class CToolConvRun : public CZRConvRun {
protected:
    void OnPhraseSaid(int32_t index) override {
        const CZRConvPhrase& p = Document().phrases[static_cast<size_t>(index)];
        const int32_t actor = p.actor;
        std::string speaker = "(nobody)";
        if (actor >= 0) {
            speaker = Document().actors[static_cast<size_t>(actor)];
            const uint16_t object = GetActorObject(actor);
            if (object == kConvNoObject) speaker += " (no object)";
        }
        std::printf("phrase %d %s: %s\n", index, speaker.c_str(), Quoted(p.text).c_str());
        if (!p.sound.empty()) std::printf("  sound %s\n", p.sound.c_str());
    }
    void OnEnd() override { std::printf("end\n"); }
};

bool ParseChoices(const char* text, std::vector<int32_t>* out) {
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 0 || v > 1000000) return false;
        out->push_back(static_cast<int32_t>(v));
        p = end;
        if (*p == ',') ++p;
        else if (*p) return false;
    }
    return true;
}

// The game's log of the run, as the game shows it: only when ZR_DEBUG_OUTPUT asks for it. The
// mistakes of the content are said on their own lines whatever the setting.
void PrintConvLog() {
    if (!DebugOutputWanted()) return;
    for (const std::string& l : g_ScenarioLog)
        if (!l.empty()) std::fprintf(stderr, "zrdev conv run: %s\n", l.c_str());
}

int Run(const fs::path& game, const std::string& name, const std::vector<int32_t>& choices,
        const TConvWindowMode& mode) {
    ChooseFirstLanguage();
    CToolWorld world;
    // The game's own orders and entities, as a game has them, so that the classes load without
    // complaints that are none of this conversation's business.
    if (ErrName err = world.Start(CToolWorld::kAsGame)) return ReportFailure("conv run", "data/classes", err);
    // The start map: the game description's, else the first map folder.
    std::string map;
    {
        TZRGameData desc;
        CXMLReader reader(&desc);
        if (!reader.ParseFile("CurrentGame/game.xml")) map = desc.startmap;
    }
    const std::vector<std::string> maps = ListMaps(game);
    if (map.empty() || std::find(maps.begin(), maps.end(), map) == maps.end())
        map = maps.empty() ? std::string() : maps.front();
    if (map.empty()) return ReportFailure("conv run", game.string(), ERR_NOTFOUND, "the game has no map");
    if (ErrName err = MountMap(game, map)) return ReportFailure("conv run", map, err, "cannot mount the map");
    TMapLoadSettings settings;
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, true))
        return ReportFailure("conv run", map, err, "cannot load the map");
    // A name that no conversation of the game or its map bears is a mistake, not a talk that ends
    // at once.
    {
        const CZRConvRegistry* local = GetWorld().GetLocalConversations();
        const CZRConvRegistry* global = GetWorld().GetGlobalConversations();
        if ((!local || local->FindPath(name).empty()) && (!global || global->FindPath(name).empty())) {
            std::vector<std::string> known;
            for (const CZRConvRegistry* r : {local, global})
                if (r)
                    for (const auto& entry : r->GetEntries()) known.push_back(entry.first);
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : ", ") + QuoteValue(k);
            return ReportFailure("conv run", game.string(), ERR_NOTFOUND,
                                 ("no conversation is named " + QuoteValue(name) + DidYouMean(name, known) + "; the game has " +
                                  (list.empty() ? std::string("none") : list))
                                     .c_str());
        }
    }
    CreateEnvironment();
    std::printf("map %s\n", map.c_str());
    if (mode.window) {
        const int windowRc = RunConvWindow(name, choices, mode);
        PrintConvLog();
        DeleteEnvironment();
        return windowRc;
    }

    CToolConvRun run;
    run.Init(name);
    size_t next = 0;
    int rc = 0;
    if (!run.EndIfNoPhrases()) {
        while (!run.IsFinished()) {
            const std::vector<int32_t> candidates = run.GetCandidates();
            if (candidates.empty()) {
                run.End();
            } else if (candidates.size() == 1) {
                run.Advance();
            } else {
                std::printf("choices:");
                for (size_t i = 0; i < candidates.size(); ++i)
                    std::printf(" %zu=%s", i, Quoted(run.ChoiceTextOf(candidates[i])).c_str());
                std::printf("\n");
                if (next >= choices.size() || !run.Choose(choices[next])) {
                    std::fprintf(stderr, "zrdev conv run: %s\n",
                                 next >= choices.size() ? "no choice left (give --choose)" : "that choice is not offered");
                    rc = 1;
                    break;
                }
                std::printf("chose %d\n", choices[next++]);
            }
        }
    }
    const std::string key = "/" + name + "/Return Value";
    std::printf("return value %s\n", Quoted(GetEnvironment()->ReadString(key.c_str())).c_str());
    PrintConvLog();
    DeleteEnvironment();
    return rc;
}

// Parses the shared arguments; answers the exit code of a usage mistake or failure, or -1.
int Prepare(int argc, char** argv, const char* command, const char* subcommand, const char* usage,
            size_t positional, std::vector<const char*>* args, const char** choose, fs::path* game) {
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--choose") && i + 1 < argc && choose) *choose = argv[++i];
        else args->push_back(argv[i]);
    }
    if (args->size() != positional || std::strcmp((*args)[0], subcommand) != 0) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!FindGameFolder(command, root, (*args)[1], game)) return 1;
    if (!MountToolRoot(command, root)) return 1;
    if (ErrName err = MountOSFolder("CurrentGame/", game->string())) {
        FreeMounts();
        return ReportFailure(command, game->string(), err, "cannot mount the game folder");
    }
    return -1;
}

}  // namespace

int CmdScenario(int argc, char** argv) {
    // --save OUT belongs to the items part; the other arguments are the shared ones.
    std::vector<char*> rest;
    g_ItemsSaveOut = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && !std::strcmp(argv[i], "--save") && i + 1 < argc) g_ItemsSaveOut = argv[++i];
        else rest.push_back(argv[i]);
    }
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    std::vector<const char*> args;
    fs::path game;
    if (int rc = Prepare(argc, argv, "scenario check", "check", kScenarioUsage, 2, &args, nullptr, &game); rc >= 0) return rc;
    int rc = 0;
    {
        CScenarioLogScope logs;
        // The script engine that compiles the phrase and sequence scripts, with the natives of the
        // game and the in-game interface that those scripts call.
        FillGameScriptModuleSlots();
        FillNotificationScriptModuleSlot();
        CToolWorld world;
        if (ErrName err = world.Start()) rc = ReportFailure("scenario check", "data/classes", err);
        else rc = Check(game);
    }
    ResetLanguageList();
    FreeMounts();
    return rc;
}

int CmdConv(int argc, char** argv) {
    // The window mode's options first; the rest as the headless run takes them.
    TConvWindowMode mode;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && !std::strcmp(argv[i], "--window")) {
            mode.window = true;
        } else if (i > 0 && i + 1 < argc && !std::strcmp(argv[i], "--moves")) {
            mode.moves = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
        } else if (i > 0 && i + 1 < argc && !std::strcmp(argv[i], "--frames")) {
            mode.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (i > 0 && i + 1 < argc && !std::strcmp(argv[i], "--screenshot")) {
            mode.screenshot = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (mode.moves < 0 || mode.frames < 0 || ((mode.moves || mode.frames || mode.screenshot) && !mode.window)) {
        std::fputs(kConvUsage, stderr);
        return 2;
    }
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    std::vector<const char*> args;
    const char* choose = nullptr;
    fs::path game;
    if (int rc = Prepare(argc, argv, "conv run", "run", kConvUsage, 3, &args, &choose, &game); rc >= 0) return rc;
    std::vector<int32_t> choices;
    if (choose && !ParseChoices(choose, &choices)) {
        FreeMounts();
        std::fputs(kConvUsage, stderr);
        return 2;
    }
    int rc = 0;
    {
        CScenarioLogScope logs;
        // The game's script modules, so that the map's sequences compile as they do in a game.
        FillGameScriptModuleSlots();
        FillNotificationScriptModuleSlot();
        rc = Run(game, args[2], choices, mode);
    }
    ResetLanguageList();
    FreeMounts();
    return rc;
}
