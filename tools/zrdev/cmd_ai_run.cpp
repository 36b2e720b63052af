// zrdev ai run [--root DIR] [--settings FILE] --player N [--ticks T] SCRIPT.zs -- start the game
// of the settings file (default data/settings.xml below DIR) without a window and with the
// computer players on, compile SCRIPT (its signature from its first line, else "void") and start
// it in computer player N's first free general slot as soon as the game has started (a player
// without one gets a computer player first), play T ticks (default 200), then print the script
// trace, the console and player N's AI state: its variables, its LAIKAs in order and its orders.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "ai/ai_game.h"
#include "ai/ai_scripts.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "app/game_ports.h"
#include "app/program.h"
#include "engine/core/debug_trace.h"
#include "engine/files/mounts.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "script/script_library.h"
#include "session/headless_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace cmd_ai_run_detail {

const char kAiRunUsage[] =
    "usage: zrdev ai run [--root DIR] [--settings FILE] --player N [--ticks T] SCRIPT.zs\n";

// Collects the script trace while the sink is installed; the onTick callback prints it at the last
// tick.
std::vector<std::string> g_Trace;
// A null text is stored as an empty string, since building a std::string from null is undefined.
void CollectTrace(const char* text) { g_Trace.emplace_back(text ? text : ""); }

// Indexed by an order's kind, so the names must stay in that numbering; kind 2, "train", is the
// one for which PrintState adds class and count.
const char* const kOrderKinds[] = {"free", "send-squad", "train", "upgrade", "supply-settlement", "supply-squad"};

void PrintState(CZRAI& ai) {
    // Players are counted from 0 inside the game and from 1 on the command line, so the printed
    // number matches the --player argument.
    std::printf("player %d profile \"%s\" difficulty %u slots %u\n", ai.GetPlayer() + 1, ai.GetProfile().c_str(),
                ai.GetDifficulty(), ai.GetMaxScripts());
    for (size_t i = 0; i < ai.Vars().size(); ++i)
        std::printf("var %s = %d\n", GetAIVarName(static_cast<int32_t>(i)).c_str(), ai.Vars()[i]);
    std::string order;
    // Written as GAIKA:priority pairs in stored order, for example "4:10 7:3", or "-" when there
    // are none.
    for (const TZRLAIKA& l : ai.LAIKAs())
        order += (order.empty() ? "" : " ") + std::to_string(l.GAIKA) + ":" + std::to_string(l.priority);
    std::printf("laikas %s\n", order.empty() ? "-" : order.c_str());
    const std::vector<TZRAIOrder>& orders = ai.GetExecutionAI().Orders();
    for (size_t i = 0; i < orders.size(); ++i) {
        const TZRAIOrder& o = orders[i];
        std::printf("order %zu %s first %d second %u", i, kOrderKinds[o.kind], o.first, o.second);
        if (o.kind == 2) std::printf(" class \"%s\" count %u", o.unitClass.c_str(), o.count);
        std::printf(" priority %d\n", o.priority);
    }
}

}  // namespace cmd_ai_run_detail

// Receives the words after "run". Returns 2 for wrong usage, ReportFailure's result or 1 when a
// step fails, and 0 when the script was started and the game ran through.
int CmdAiRun(int argc, char** argv) {
    using namespace cmd_ai_run_detail;
    const char* root = nullptr;
    const char* settings = nullptr;
    const char* script = nullptr;
    // Player 0 means "not given", which works because the option accepts 1 to 16.
    long player = 0, ticks = 200;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        // Moves the loop's own index forward, so a value taken here isn't read again as an option.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](long* out, long lo, long hi) {
            const char* t = next();
            char* end = nullptr;
            *out = t ? std::strtol(t, &end, 10) : 0;
            // The whole word must be a number in range: "12x" leaves end at the "x" and is
            // refused, as are a missing or empty word. An overflowing number is clamped by strtol
            // and then fails the upper limit.
            return t && *t && !*end && *out >= lo && *out <= hi;
        };
        if (!std::strcmp(a, "--root")) {
            if (!(root = next())) break;
        } else if (!std::strcmp(a, "--settings")) {
            if (!(settings = next())) break;
        } else if (!std::strcmp(a, "--player")) {
            if (!number(&player, 1, 16)) return std::fputs("zrdev ai run: --player needs 1 to 16\n", stderr), 2;
        } else if (!std::strcmp(a, "--ticks")) {
            if (!number(&ticks, 1, 1000000)) return std::fputs("zrdev ai run: --ticks needs a positive number\n", stderr), 2;
        } else if (!script && a[0] != '-') {
            script = a;
        } else {
            std::fputs(kAiRunUsage, stderr);
            return 2;
        }
    }
    if (!script || !player) {
        std::fputs(kAiRunUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string rootDir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_regular_file(script, ec)) return ReportFailure("ai run", script, ERR_FILENOTFOUND, "no such script");
    // Both typed paths are made absolute before the chdir below; afterwards a relative path would
    // be looked up from the data folder.
    const std::string scriptOs = fs::absolute(script, ec).string();
    std::string settingsOs = settings ? fs::absolute(settings, ec).string() : std::string();
    // A settings name that exists below the data folder takes precedence over one relative to the
    // caller's folder. Clearing settingsOs makes the name go into the run as typed.
    if (settings && fs::is_regular_file(fs::path(rootDir) / settings, ec)) settingsOs.clear();
    // The process stays in the data folder from here on, which is why the calls below take "." as
    // the root.
    if (chdir(rootDir.c_str()) != 0) return ReportFailure("ai run", rootDir, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("ai run", ".")) return 1;
    TZRHeadlessRun run;
    run.ticks = static_cast<uint32_t>(ticks);
    if (settings && settingsOs.empty()) run.settingsFile = settings;
    if (!settingsOs.empty() && !ReachTypedPath("ai run", ".", settingsOs.c_str(), false, &run.settingsFile)) {
        FreeMounts();
        return 1;
    }
    std::string scriptFile;
    if (!ReachTypedPath("ai run", ".", scriptOs.c_str(), false, &scriptFile)) {
        FreeMounts();
        return 1;
    }
    if (ErrName err = StartProgram()) {
        // Nothing but the mounts precedes StartProgram, so this exit needs no more undoing than
        // these two calls.
        StopProgram();
        FreeMounts();
        return ReportFailure("ai run", rootDir, err, "cannot start the game module");
    }
    InstallProgramPorts();
    // The override, the ports and the trace sink must be in place before RunHeadlessGame starts
    // the game; each is undone after it returns.
    SetAIEnabledOverride(1);
    DebugTraceSink oldSink = SetDebugTraceSink(CollectTrace);
    const int32_t index = static_cast<int32_t>(player - 1);
    // The onStarted callback returns nothing, so it leaves its failure here. The game still plays
    // on, and the text is reported after the shutdown.
    std::string problem;
    bool printed = false;
    // Both callbacks capture locals by reference, which holds because RunHeadlessGame is called
    // within this function.
    run.onStarted = [&]() {
        CZRAI* ai = GetComputerPlayer(index);
        if (!ai && GetGlobalAI() && GetWorld().GetMap()) {
            // A player without a computer player gets one for the run.
            ai = new CZRAI(GetGameScheduler(0), index, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
            // The new object is entered in the world's player state before it is started, and this
            // function doesn't delete it.
            GetWorld().State().players[index].ai = ai;
            ai->Start(GetWorld().GetMap()->GetSettlementCount());
        }
        // Still null here means that there is no map analysis or no map to build a computer player
        // from.
        if (!ai) {
            problem = "the game has no computer players (no map analysis)";
            return;
        }
        if (ErrName err = GetScriptLibrary().LoadWithSignature(scriptFile.c_str(), scriptFile.c_str(), true, nullptr)) {
            problem = std::string("does not compile: ") + err;
            return;
        }
        // Loading can report no error and still leave no script under this name; the file is then
        // loaded with the signature "void".
        if (!GetScriptLibrary().Find(scriptFile.c_str()) &&
            GetScriptLibrary().LoadFile(scriptFile.c_str(), scriptFile.c_str(), "void", true)) {
            problem = "does not compile";
            return;
        }
        uint32_t slot = 0;
        // The search is limited to the general slots from kFirstFreeSlot on. The qualified call
        // picks CZRScriptable's own RunScript, whatever CZRAI declares under that name, and a
        // nonzero result counts as failure.
        if (!ai->FindFreeScriptSlot(&slot, CZRAI::kFirstFreeSlot, CZRAI::kGeneralSlots - 1) ||
            ai->CZRScriptable::RunScript(slot, scriptFile.c_str(), 0, 100, nullptr, 0)) {
            problem = "cannot be started (no free slot, or it takes arguments)";
            return;
        }
        ai->NameScriptThread(slot);
        std::printf("script %s started in slot %u of player %ld\n", script, slot, player);
    };
    run.onTick = [&](const TZRTickReport& t) {
        // Reports once, at the tick that was asked for. A game that ends earlier prints no state.
        if (t.tick != run.ticks || printed) return;
        printed = true;
        for (const std::string& line : g_Trace) std::printf("trace: %s", line.c_str());
        if (!g_Trace.empty() && g_Trace.back().back() != '\n') std::printf("\n");
        for (const std::string& line : GetWorld().Console().Lines()) std::printf("console: %s\n", line.c_str());
        // The state is read inside the callback, while the game is still running, because the
        // shutdown follows as soon as the run returns.
        if (CZRAI* ai = GetComputerPlayer(index)) PrintState(*ai);
    };
    const ErrName err = RunHeadlessGame(run);
    SetDebugTraceSink(oldSink);
    SetAIEnabledOverride(-1);
    // Pushes the report out before the program is taken down and before a failure message is
    // written.
    std::fflush(stdout);
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    // A script problem is reported ahead of a game error, since without the script the run has
    // missed its purpose.
    if (!problem.empty()) return ReportFailure("ai run", script, ERR_BADPARAMS, problem.c_str());
    if (err) return ReportFailure("ai run", run.settingsFile, err, "the game failed");
    return 0;
}
