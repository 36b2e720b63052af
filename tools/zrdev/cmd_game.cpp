// zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes] [--ai-report]
//                [--objects T ...] [--trace] [--peer A0,A1 --slot I [--port P] [--key-file FILE] [--orders FILE]
//                 [--fault-at T] [--forge-at T] [--nack-scale PERCENT]] [--exec T STATEMENT ...] [--sequences]
// -- plays a game without a window on a simulated clock, the way the program plays the settings
// file, and prints the game time of every tick (and its eight state hashes on request).
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "app/config.h"
#include "app/dev_commands.h"
#include "engine/files/os_files.h"
#include "app/game_ports.h"
#include "ai/ai_settlement_natives.h"
#include "ai/squads.h"
#include "app/program.h"
#include "engine/core/debug_trace.h"
#include "engine/core/failure_note.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "platform/os_file.h"
#include "game/objects/object_lines.h"
#include "net/lockstep_game.h"
#include "net/orders_text.h"
#include "game/world/player.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "game/map/map.h"
#include "game/map/sequence_manager.h"
#include "game/map/random_map_settings.h"
#include "session/adventure_game.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/replay_file.h"
#include "script/script_errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// Plays a game without a window, either alone on a simulated clock or in lockstep with other
// computers, and turns the result into printed lines and an exit code. CmdGame gathers the options
// into a headless run and a lockstep run, refuses combinations that do not fit, and resolves typed
// paths before it enters the data folder. It then mounts folders, starts the program and hands one
// of the two runs to its runner. The callbacks set on that run do the printing at each tick, and
// solo play also sends orders and writes the replay there.
const char kGameHelp[] =
    "usage: zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]\n"
    "                      [--orders FILE] [--replay OUT] | --play-replay FILE\n"
    "                      [--objects T ...] [--trace] [--peer A0,A1[,...] --slot I [--port P] [--key-file FILE]\n"
    "                       [--orders FILE] [--fault-at T]] [--random-map FILE,SIZE [--peoples P,...]] [--ai-report]\n"
    "                      [--console]\n"
    "                      [--exec T STATEMENT ...] [--sequences]\n"
    "  Plays the game of the settings file (default: data/settings.xml below DIR) without a window\n"
    "  on a simulated clock of 50 ms frames until tick N has begun, then ends it. DIR (default:\n"
    "  \"content\" when the current folder has one, else the current folder) is the game data folder.\n"
    "  Every tick prints \"tick K time G\" (G the game time when tick K began); --hashes adds the\n"
    "  eight state hashes, their XOR and the objects' checksum. --save-at saves the game once tick T\n"
    "  has begun (given again with later ticks, it saves at each); --load continues a saved game\n"
    "  instead of starting the settings' game.\n"
    "  --objects T (repeatable) lists, after the line of tick T, every object of the game (on the\n"
    "  map or in a holder), one line each in handle order: \"object HANDLE CLASS owner P pos X Y\n"
    "  health H [experience E level L food F] queued Q command C\" (P the player the object belongs\n"
    "  to, counted from 1 as below, 0 for none; the bracketed part for units; Q the commands queued,\n"
    "  the running one among them; C its current command, \"-\" for none), then one line per\n"
    "  settlement: \"settlement HANDLE gold G food F population N\".\n"
    "  A player of 1 to 8 whose game ends prints \"player P won at tick K\" or \"player P lost at tick K\"\n"
    "  after the line of the tick in which it ended.\n"
    "  --orders FILE without --peer gives the local player's orders (the format is below); an order\n"
    "  of tick K runs when tick K + 1 begins.\n"
    "  --replay OUT writes the game's replay file once tick N has begun; --play-replay FILE plays a\n"
    "  replay file instead of the settings' game, to the time its recording ended, watched by player\n"
    "  10 (zrdev replay play does the same).\n"
    "  --ai-report prints, after the line of tick N, per player its army (\"army P military UNITS\n"
    "  eval E civil UNITS eval E\"), its \"class NAME COUNT\" lines and its live squads (\"squad ID eval\n"
    "  E members M GAIKAIn G DestGAIKA D order O state NAME\") and its computer player's send orders\n"
    "  (\"send-order SLOT squad N gaika G priority P\"), then per GAIKA \"gaika G squads ID ...\"; then\n"
    "  per settlement of a computer player its books (\"economy N player P gold G food F army A tech\n"
    "  T reserve R\") and the game's environment entries (\"env KEY = \"VALUE\"\"), where research and\n"
    "  upgrades show.\n"
    "  --random-map FILE,SIZE starts the settings' game on a random map instead of its own: the\n"
    "  generator makes it from the template FILE (a path below DIR, such as\n"
    "  data/RandomMap/Continent.rm.xml) at SIZE map units (8192, 16384 or 32768), with the settings'\n"
    "  players (human or computer) on teams of their own and peoples drawn. --peoples P,... gives the\n"
    "  playing players their peoples in player order instead: 0 the green people, 1 the red, 2 drawn.\n"
    "  --sequences prints, after the line of tick N, the status of every sequence of the map in the\n"
    "  order the game visits them: \"sequence 'NAME' waiting.\", \"... running. [Line L]\" (L the\n"
    "  script's current line), \"... finished.\" or \"... ERROR\" (running without a script).\n"
    "  --console prints every line the game writes into its console (notifications among them) as\n"
    "  it comes, \"console: LINE\", in the order of the tick lines.\n"
    "  --exec T STATEMENT (repeatable) runs the script statement through the game's prompt once tick\n"
    "  T has begun, after its line (a bare function name is called with no arguments); a statement\n"
    "  that does not compile is said on standard error (\"exec T: STATEMENT: ERROR\") and the game\n"
    "  goes on. The errors scripts report while --exec is given are printed as \"script error: TEXT\"\n"
    "  on standard error.\n"
    "  --dev-folder DIR turns the developer switch on for the run: the developer commands' files\n"
    "  (Desync, AppendFile, ScreenShot, ...) go into DIR (made when missing); without it they refuse.\n"
    "  An adventure (a game folder whose description says so) prints \"map KEY\" when its party has\n"
    "  travelled to another map (ChangeMap(\"MAP\", \"ENTRY\") through --exec, say); its pack of left\n"
    "  maps lives in a temporary folder of the run and goes with a saved game.\n"
    "  --trace prints what the game's scripts write (Write) on standard error, each line after\n"
    "  \"trace: \".\n"
    "  --peer A0,A1[,...] --slot I: plays as player I of a lockstep game with the computers at the\n"
    "  IPv4 addresses A0, A1, ... (one per player, in player order; this computer's own among them),\n"
    "  on the real clock. Every tick prints \"tick K time G hash H\" (H the state hash the tick\n"
    "  carries). The UDP port is P (default: \"TransPort\" of the [Network] section of DIR/Config.ini,\n"
    "  else 40446); one that cannot be bound ends the run at once. Every datagram carries a tag under\n"
    "  the shared key, which every computer of the game must be given: the first line of the\n"
    "  --key-file FILE, else \"SharedKey\" of the [Network] section of Config.ini. Datagrams with a\n"
    "  wrong tag are dropped unread; so are datagrams of another game under the same key (each\n"
    "  computer puts a fresh nonce of its own into its datagrams). The first refusal of each kind is\n"
    "  said at once on standard error (\"Datagrams from A:P are refused: ...\": a wrong key, another\n"
    "  game, or a peer dropped after a long silence, whose game went on apart); the counts are\n"
    "  printed at the end.\n"
    "  --orders FILE gives this player's orders, one a line (\"#\" starts a comment):\n"
    "    TICK select HANDLE [HANDLE ...]    adds the objects to the player's selection\n"
    "    TICK deselect HANDLE [HANDLE ...]  takes them out of the selection\n"
    "    TICK default X Y [HANDLE]          the right-click order on the selection: at the map\n"
    "                                       point X Y, or on the object HANDLE\n"
    "    TICK bar NAME                      the command bar's order NAME (\"Train Soldier\") for the\n"
    "                                       selection, as a click on its button\n"
    "  An order of tick K goes to the command pump when tick K begins, travels with the next tick's\n"
    "  data and runs on every computer when tick K + 2 begins.\n"
    "  A peer silent for about a minute is dropped (said once on standard error) and the game goes\n"
    "  on; a run that ends with a peer dropped ends with exit code 4, for its game was not the\n"
    "  peers' game to the end. --fault-at T changes this computer's state hash from tick T on. A\n"
    "  desynchronisation writes DIR/logs/peer-<address>/desync.txt (the tick whose hashes first\n"
    "  differed -- tick 1 holds the state of the start --, the words that differ, this computer's\n"
    "  words of the last ticks, the peer's words, the game's objects), names it on standard error\n"
    "  and ends the run with exit code 3.\n"
    "  Exit codes of a --peer run: 0 played to the end with every peer, 1 an error, 2 a usage\n"
    "  error, 3 a desynchronisation, 4 played to the end with a peer dropped.\n"
    "  For tests: --forge-at T sends every peer, at tick T, an end of the game and a tick's data\n"
    "  with a wrong tag; --nack-scale PERCENT runs the rounds that ask a silent peer for its data\n"
    "  (and drop it) at PERCENT percent of their intervals.\n";

namespace cmd_game_detail {

// Set once a replay being played has reached the time its recording ended.
bool g_ReplayEnded = false;

// Adds no line end of its own: the text must bring it. Null becomes an empty string, because
// printf's %s must not be given a null pointer.
void TraceToStderr(const char* text) { std::fprintf(stderr, "trace: %s", text ? text : ""); }

// Standard output is flushed first, so the tick lines printed so far come before the error when
// both streams go to one terminal or file.
void PrintScriptError(const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "script error: %s\n", text ? text : "");
    std::fflush(stderr);
}

// The console of a run without a window: each line on standard output as it comes.
class CPrintedConsole : public IZRConsole {
public:
    // A null line is kept and printed as an empty one. The line is stored before it is printed,
    // and LastLine answers from that copy, so the caller's buffer may go away afterwards.
    void Print(const char* line) override {
        m_Last = line ? line : "";
        std::printf("console: %s\n", m_Last.c_str());
    }
    std::string LastLine() override { return m_Last; }

private:
    std::string m_Last;
};

// Returns 2, the exit code of a usage error, so a caller can write "return Usage(...)" in one
// step. With a null problem only the help text is printed.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev %s: %s\n", ShownCommand("game"), problem);
    std::fputs(kGameHelp, stderr);
    return 2;
}

// Accepts a whole decimal number from 1 to 4294967295 and leaves *out alone otherwise. Null is
// refused too, so callers can pass the result of next() unchecked. Since 0 is never accepted,
// callers can use 0 to mean "not given".
bool ParseCount(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull stops at the first character that is no digit, so "12x" leaves end on the x and is
    // refused. It also accepts a leading minus sign and wraps the value round, which is why the
    // sign is tested by itself. A number too large for it comes back as the greatest value and
    // fails the upper bound.
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || v == 0 || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// "a.b.c.d,a.b.c.d,...": at most eight, into slot order (host byte order).
bool ParsePeers(const char* text, uint32_t out[8]) {
    std::string all = text;
    size_t start = 0;
    int count = 0;
    while (start <= all.size()) {
        const size_t comma = all.find(',', start);
        const std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned a = 0, b = 0, c = 0, d = 0;
        char tail = 0;
        if (count == 8 || std::sscanf(one.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
            c > 255 || d > 255)
            return false;
        out[count++] = a << 24 | b << 16 | c << 8 | d;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return count >= 1;
}

// The text of a file named on the command line; false when it cannot be read.
bool ReadTextFile(const char* path, std::string* out) {
    // Binary mode keeps the bytes as they are in the file, which the callers count on: one strips
    // a carriage return itself, another looks for zero bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Dotted(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

}  // namespace cmd_game_detail

// The order of the stages matters: options, then files under their typed names, then the change of
// folder, the mounts, the program and its ports, and last the game. What is set up late is taken
// down early, so the ports go before the program and the program before the mounts.
int CmdGame(int argc, char** argv) {
    using namespace cmd_game_detail;
    // argv[0] is the command's own word and argv[1] the subcommand, so the options start at index
    // 2.
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* data = nullptr;
    const char* settings = nullptr;
    // Pairs of tick and typed file name. The pointers lead into argv, which lasts as long as the
    // process, so no copy is needed.
    std::vector<std::pair<uint32_t, const char*>> saves;
    const char* loadFile = nullptr;
    const char* replayOut = nullptr;   // --replay: the recording is written at the last tick
    const char* replayIn = nullptr;    // --play-replay: a recording is played instead
    uint32_t ticks = 0;
    bool hashes = false;
    bool aiReport = false;
    bool sequences = false;
    bool console = false;
    std::set<uint32_t> objectTicks;
    std::vector<std::pair<uint32_t, std::string>> execs;
    const char* devFolder = nullptr;  // --dev-folder: the developer commands' files go there
    // Lockstep play (--peer).
    const char* peers = nullptr;
    const char* keyFile = nullptr;
    const char* ordersFile = nullptr;
    // Holds the orders of a solo game as well: --orders fills options.orders with or without
    // --peer, and the solo tick callback reads them from here.
    TZRLockstepRun lockstepRun;
    bool slotGiven = false;
    std::string randomTemplate;
    long randomSize = 0;
    std::vector<uint8_t> peoples;  // --peoples: race bytes of the playing slots, in order
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the option's value and moves i on, so the loop does not meet the value again as an
        // option. At the end of the arguments it returns null and leaves i where it is; each use
        // has to handle that null.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--data")) {
            if (!(data = next())) return Usage("--data needs a folder");
        } else if (!std::strcmp(a, "--dev-folder")) {
            if (!(devFolder = next())) return Usage("--dev-folder needs a folder");
        } else if (!std::strcmp(a, "--settings")) {
            if (!(settings = next())) return Usage("--settings needs a file");
        } else if (!std::strcmp(a, "--ticks")) {
            if (!ParseCount(next(), &ticks)) return Usage("--ticks needs a positive number");
        } else if (!std::strcmp(a, "--save-at")) {
            uint32_t saveAt = 0;
            const char* saveFile = nullptr;
            if (!ParseCount(next(), &saveAt)) return Usage("--save-at needs a positive tick number");
            if (!(saveFile = next())) return Usage("--save-at needs a file");
            // Ticks must rise strictly, so two saves cannot share a tick and the last entry is the
            // latest. The check against --ticks further down looks at that last entry alone.
            if (!saves.empty() && saveAt <= saves.back().first) return Usage("--save-at ticks must rise");
            saves.emplace_back(saveAt, saveFile);
        } else if (!std::strcmp(a, "--load")) {
            if (!(loadFile = next())) return Usage("--load needs a file");
        } else if (!std::strcmp(a, "--replay")) {
            if (!(replayOut = next())) return Usage("--replay needs a file");
        } else if (!std::strcmp(a, "--play-replay")) {
            if (!(replayIn = next())) return Usage("--play-replay needs a file");
        } else if (!std::strcmp(a, "--hashes")) {
            hashes = true;
        } else if (!std::strcmp(a, "--ai-report")) {
            aiReport = true;
        } else if (!std::strcmp(a, "--sequences")) {
            sequences = true;
        } else if (!std::strcmp(a, "--console")) {
            console = true;
        } else if (!std::strcmp(a, "--random-map")) {
            const char* t = next();
            // The last comma divides the two parts, so the template's path may hold commas itself:
            // "maps/a,b.xml,8192" gives the template "maps/a,b.xml" and the size 8192.
            const char* comma = t ? std::strrchr(t, ',') : nullptr;
            char* end = nullptr;
            if (comma) randomSize = std::strtol(comma + 1, &end, 10);
            // Refuses a missing comma, an empty template name, characters after the number and a
            // size below 1. "FILE," falls under the last, as strtol gives 0 for an empty text.
            // Whether the size is one the generator takes is not decided here.
            if (!comma || comma == t || !end || *end || randomSize < 1)
                return Usage("--random-map needs a template file and a size, FILE,SIZE");
            randomTemplate.assign(t, comma);
        } else if (!std::strcmp(a, "--peoples")) {
            const char* t = next();
            // Cleared first, so a second --peoples replaces the first instead of adding to it.
            peoples.clear();
            for (const char* p = t; p && *p; ++p) {
                // Each character looked at must be a digit 0 to 2 with a comma or the end after
                // it. The loop steps over the comma itself: "0,2,1" gives 0, 2, 1, and "12" is
                // refused at its first digit.
                if (*p < '0' || *p > '2' || (p[1] && p[1] != ',')) return Usage("--peoples needs 0, 1 or 2 for each player, P,...");
                peoples.push_back(static_cast<uint8_t>(*p - '0'));
                if (p[1]) ++p;
            }
            if (peoples.empty()) return Usage("--peoples needs 0, 1 or 2 for each player, P,...");
        } else if (!std::strcmp(a, "--trace")) {
            // Takes effect during parsing, so what the scripts write while the program and the
            // game start is traced as well.
            SetDebugTraceSink(TraceToStderr);
        } else if (!std::strcmp(a, "--objects")) {
            uint32_t t = 0;
            if (!ParseCount(next(), &t)) return Usage("--objects needs a positive tick number");
            // A set, so a tick named twice is listed once, and the ticks may be given in any
            // order.
            objectTicks.insert(t);
        } else if (!std::strcmp(a, "--exec")) {
            uint32_t t = 0;
            if (!ParseCount(next(), &t)) return Usage("--exec needs a positive tick number");
            const char* statement = next();
            if (!statement) return Usage("--exec needs a statement after its tick");
            // Statements keep the order of the command line. Those of one tick run in that order,
            // and the ticks themselves need not rise.
            execs.emplace_back(t, statement);
        } else if (!std::strcmp(a, "--peer")) {
            if (!(peers = next()) || !ParsePeers(peers, lockstepRun.options.addresses)) return Usage("--peer needs IPv4 addresses separated by commas");
        } else if (!std::strcmp(a, "--slot")) {
            uint32_t slot = 0;
            const char* t = next();
            // ParseCount refuses 0, but 0 is the first player's slot, so it is recognised by its
            // text before the general parse.
            if (t && !std::strcmp(t, "0")) slot = 0;
            else if (!ParseCount(t, &slot) || slot > 7) return Usage("--slot needs a player number 0 to 7");
            // slotGiven is kept beside the number because slot 0 cannot be told from an option
            // that was left out.
            lockstepRun.options.slot = static_cast<int32_t>(slot);
            slotGiven = true;
        } else if (!std::strcmp(a, "--port")) {
            uint32_t port = 0;
            if (!ParseCount(next(), &port) || port > 65535) return Usage("--port needs a port number");
            lockstepRun.port = static_cast<uint16_t>(port);
        } else if (!std::strcmp(a, "--key-file")) {
            if (!(keyFile = next())) return Usage("--key-file needs a file");
        } else if (!std::strcmp(a, "--orders")) {
            if (!(ordersFile = next())) return Usage("--orders needs a file");
        } else if (!std::strcmp(a, "--fault-at")) {
            if (!ParseCount(next(), &lockstepRun.options.faultAtTick)) return Usage("--fault-at needs a positive tick number");
        } else if (!std::strcmp(a, "--forge-at")) {
            if (!ParseCount(next(), &lockstepRun.options.forgeAtTick)) return Usage("--forge-at needs a positive tick number");
        } else if (!std::strcmp(a, "--nack-scale")) {
            if (!ParseCount(next(), &lockstepRun.nackScalePercent) || lockstepRun.nackScalePercent > 100)
                return Usage("--nack-scale needs a percentage 1 to 100");
        } else {
            return Usage((std::string("unknown argument ") + a).c_str());
        }
    }
    // A replay needs no tick count because it stops at the time its recording ended.
    if (!ticks && !replayIn) return Usage("--ticks is required");
    if (replayIn && (ticks || loadFile || settings || !saves.empty() || replayOut || peers || ordersFile ||
                     !randomTemplate.empty()))
        return Usage("--play-replay plays the replay to its end alone (no --ticks, --load, --settings, --save-at, "
                     "--replay, --peer, --orders or --random-map)");
    if (replayOut && (peers || loadFile))
        return Usage("--replay records a new game played alone (no --peer or --load)");
    // The last entry has the greatest tick, so one comparison covers all saves. A save at the last
    // tick itself is allowed: --ticks 20 takes --save-at 20 and refuses --save-at 21.
    if (!saves.empty() && saves.back().first > ticks)
        return Usage(("--save-at " + std::to_string(saves.back().first) + " comes after the last tick (--ticks " +
                      std::to_string(ticks) + "): nothing would be saved").c_str());
    // An address of 0 counts as an empty slot. With two addresses given, slots 0 and 1 can be
    // chosen, and slot 2 is refused here.
    if (peers && (!slotGiven || !lockstepRun.options.addresses[lockstepRun.options.slot]))
        return Usage("--peer needs --slot naming one of its addresses");
    if (peers && (!saves.empty() || loadFile)) return Usage("--peer plays a new game only");
    if (!randomTemplate.empty() && loadFile) return Usage("--random-map starts a new game only");
    if (!peoples.empty() && randomTemplate.empty()) return Usage("--peoples needs --random-map");
    // These options act on the lockstep run alone, so without --peer they are refused rather than
    // passed over. A port or tick of 0 and a scale of 100 stand for "not given"; an explicit
    // --nack-scale 100 therefore passes.
    if (!peers && (keyFile || lockstepRun.port || lockstepRun.options.faultAtTick ||
                   lockstepRun.options.forgeAtTick || lockstepRun.nackScalePercent != 100))
        return Usage("--port, --key-file, --fault-at, --forge-at and --nack-scale need --peer");
    if (ordersFile && loadFile) return Usage("--orders plays a new game only");
    // The key and the orders are read before the data folder becomes the working folder: they are
    // named as typed. The key is never printed.
    if (keyFile) {
        std::string text;
        if (!ReadTextFile(keyFile, &text)) return ReportFailure("game", keyFile, ERR_FILENOTFOUND, "cannot read the key file");
        // Without a line end find returns npos and substr keeps the whole text, so a key file of a
        // single unfinished line works. With Windows line ends a carriage return is left at the
        // end; it is removed next, or the key would differ from the same key saved with plain line
        // ends.
        text = text.substr(0, text.find('\n'));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) return ReportFailure("game", keyFile, ERR_BADPARAMS, "the key file's first line is empty");
        lockstepRun.sharedKey = std::move(text);
    }
    if (ordersFile) {
        std::string text, problem;
        if (!ReadTextFile(ordersFile, &text)) return ReportFailure("game", ordersFile, ERR_FILENOTFOUND, "cannot read the orders");
        // The orders are parsed before the game starts, so a mistake in the file ends the run here
        // with the parser's own words and not in the middle of play.
        if (!ParseOrders(text, &lockstepRun.options.orders, &problem))
            return ReportFailure("game", ordersFile, ERR_BADPARAMS, problem.c_str());
    }

    // Passed to the filesystem calls so that they report trouble through their result instead of
    // throwing. Its value is not read: an entry that cannot be examined counts as not being a
    // folder or a file.
    std::error_code ec;
    namespace fs = std::filesystem;
    const std::string root = data ? data : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(root, ec)) return ReportFailure("game", root, ERR_PATHNOTFOUND, "--data names no folder");
    // The program refuses a configuration it cannot read: a folder, a FIFO (which would wait for a
    // writer for ever), a device or a link to nothing stands where the file should be.
    // The error names are the ones the program's own open answers.
    const std::string configPath = (fs::path(root) / "Config.ini").string();
    if (const char* words = os::DescribeNonFile(configPath))
        return ReportFailure("game", configPath,
                             os::EntryKind(configPath) == os::TEntryKind::DANGLING_LINK ? ERR_FILENOTFOUND
                                                                                         : ERR_ACCESSDENIED,
                             (std::string("cannot be read: ") + words).c_str());
    // As the program does: a configuration holding a zero byte is no text, and the lines the INI
    // reader passes over or cuts are named while the game goes on.
    if (fs::is_regular_file(fs::path(root) / "Config.ini", ec)) {
        const std::string configName = (fs::path(root) / "Config.ini").string();
        std::string text;
        if (!ReadTextFile(configName.c_str(), &text))
            return ReportFailure("game", configName, ERR_READFAIL, "cannot be read");
        // The search is for the character, not for a string literal: the literal "\0" would be
        // taken as empty text and be found in any file.
        if (text.find('\0') != std::string::npos)
            return ReportFailure("game", configName, ERR_INVALIDFORMAT, "not a text file");
        // These problems are only printed. They do not enter the exit code, and the run goes on
        // with the same configuration.
        for (const std::string& problem : CheckConfigText(text))
            std::fprintf(stderr, "zrdev game: %s: %s (INVALIDFORMAT)\n", configName.c_str(), problem.c_str());
    }
    // Files named on the command line are checked before the game starts: a save that cannot be
    // written, a saved game or a settings file that is not there fails at once under its typed name.
    for (const auto& save : saves) {
        const fs::path target(save.second);
        // A bare name has an empty parent path, which is no folder to the filesystem calls, so "."
        // stands in for it: "a.sav" is checked against the current folder and "out/a.sav" against
        // "out".
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        if (fs::is_directory(target, ec))
            return ReportFailure("game", save.second, ERR_ACCESSDENIED, "is a folder; --save-at needs a file name");
        if (!fs::is_directory(folder, ec))
            return ReportFailure("game", save.second, ERR_PATHNOTFOUND,
                                 ("cannot save at tick " + std::to_string(save.first) + ": no folder " +
                                  folder.string()).c_str());
    }
    if (replayOut) {
        const fs::path target(replayOut);
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // The folder test on the target is made again in the message to choose the error name: a
        // target that is a folder is ACCESSDENIED, a parent folder that is missing is
        // PATHNOTFOUND.
        if (fs::is_directory(target, ec) || !fs::is_directory(folder, ec))
            return ReportFailure("game", replayOut, fs::is_directory(target, ec) ? ERR_ACCESSDENIED : ERR_PATHNOTFOUND,
                                 "--replay needs a file name in an existing folder");
    }
    if (replayIn && !fs::is_regular_file(replayIn, ec))
        return ReportFailure("game", replayIn, fs::exists(replayIn, ec) ? ERR_ACCESSDENIED : ERR_FILENOTFOUND,
                             fs::exists(replayIn, ec) ? "is not a replay file" : "no such replay");
    // Something that exists but is no regular file, such as a folder, gets a different error and
    // wording from a name that leads nowhere.
    if (loadFile && !fs::is_regular_file(loadFile, ec))
        return ReportFailure("game", loadFile, fs::exists(loadFile, ec) ? ERR_ACCESSDENIED : ERR_FILENOTFOUND,
                             fs::exists(loadFile, ec) ? "is not a saved game file" : "no such saved game");
    // A settings file named relative to the data folder is named as the game names it; an absolute
    // name (which `root / name` would return unchanged) or one outside the folder is reached by
    // the typed path below.
    const bool settingsInRoot = settings && fs::path(settings).is_relative() && !TypedPathLeavesRoot(settings) &&
                                fs::is_regular_file(fs::path(root) / settings, ec);
    // Fails only when the name fits neither way, below the data folder or as typed from the
    // current folder. When both exist, the one in the data folder is taken.
    if (settings && !settingsInRoot && !fs::is_regular_file(settings, ec))
        return ReportFailure("game", settings, fs::exists(settings, ec) ? ERR_ACCESSDENIED : ERR_FILENOTFOUND,
                             fs::exists(settings, ec) ? "is not a settings file" : "no such settings file");
    // Files typed on the command line are taken from the current folder, except a settings file
    // that lies inside the data folder, which is named as the game names it.
    auto absolute = [](const char* typed) { std::error_code e; return fs::absolute(typed, e).string(); };
    TZRHeadlessRun run;
    run.ticks = ticks;
    // A random map: the generator checks the record (size, template) when the game starts.
    if (!randomTemplate.empty()) {
        // The values are captured as copies because the function is stored in the run and called
        // later. It changes the settings it is handed, so the settings file on disk stays as it
        // is.
        run.adjustSettings = [randomTemplate, randomSize, peoples](TZRBasicGameSettings& s) {
            s.random = 1;
            SetDefaultRandomMapSettings(&s.rmsettings, randomTemplate);
            s.rmsettings.mapsize = static_cast<int32_t>(randomSize);
            uint8_t team = 0;
            for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) {
                const CZRPlayerData& p = s.playerdata[i];
                // A slot plays when its control is 0 or it names a computer player's script. Other
                // slots get kNoSlot for both team and race.
                const bool plays = p.control == 0 || !p.aiscript.empty();
                // Must be read before the next line raises team: it is this player's place among
                // the playing ones, counted from 0. With slots 0 and 2 playing and --peoples 1,0,
                // slot 0 gets team 1 and people 1, slot 2 gets team 2 and people 0. Playing slots
                // beyond the end of the list have their people drawn.
                const size_t nth = team;
                s.rmsettings.teams[i] = plays ? ++team : CZRRandomMapSettings::kNoSlot;
                s.rmsettings.race[i] = !plays ? CZRRandomMapSettings::kNoSlot
                                       : nth < peoples.size() ? peoples[nth]
                                                              : kRandomMapRaceRandom;
            }
        };
        // The lockstep run needs its own copy; otherwise --random-map with --peer would play the
        // settings' own map.
        lockstepRun.adjustSettings = run.adjustSettings;
    }
    // Absolute forms of the typed names. They are made before the working folder changes, since a
    // relative name would afterwards be looked up below the data folder, and they are turned into
    // names the game can open once the mounts stand.
    std::string settingsOs, loadOs, replayOutOs, replayInOs, replayOutName;
    std::vector<std::string> saveOs;
    if (settings) {
        // A settings file inside the data folder keeps its relative name, which stays right
        // because that folder becomes the working folder. Any other is carried as an absolute
        // path.
        if (settingsInRoot) run.settingsFile = settings;
        else settingsOs = absolute(settings);
    }
    // Stays in step with saves: entry i here is the file of entry i there, and the loop over both
    // below depends on it.
    for (const auto& save : saves) saveOs.push_back(absolute(save.second));
    if (loadFile) loadOs = absolute(loadFile);
    std::string devFolderOs;
    if (devFolder) {
        std::error_code dec;
        // The result of making the folder is not looked at; the folder test that follows decides,
        // so a folder that already exists is accepted too.
        fs::create_directories(devFolder, dec);
        if (!fs::is_directory(devFolder, dec))
            return ReportFailure("game", devFolder, ERR_PATHNOTFOUND, "--dev-folder names no folder");
        devFolderOs = absolute(devFolder);
    }
    if (replayOut) replayOutOs = absolute(replayOut);
    if (replayIn) replayInOs = absolute(replayIn);
    // The data folder becomes the working folder: the game folder the settings name is found
    // relative to it, as the program finds it.
    if (chdir(root.c_str()) != 0) return ReportFailure("game", root, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("game", ".")) return 1;
    if (devFolder) {
        // The developer commands write to the mount name kDevCommandFolder, and this ties that
        // name to the folder typed. The switch is turned on only after the mount has succeeded.
        if (ErrName err = MountOSFolder(kDevCommandFolder, devFolderOs)) {
            FreeMounts();
            return ReportFailure("game", devFolder, err, "cannot use the developer folder");
        }
        SetDevCommandSwitchSource([] { return true; });
    }
    // An adventure's pack of left maps goes to a folder of this run, never into the data folder.
    struct TPackFolder {
        std::string path;
        // Runs on each return from here on, the failing ones included. The folder is unmounted
        // before it is deleted. remove_all is given an error code because an exception that leaves
        // a destructor ends the process, and an empty path, left when no folder could be made, is
        // skipped.
        ~TPackFolder() {
            UnmountAdventurePackFolder();
            std::error_code e;
            if (!path.empty()) std::filesystem::remove_all(path, e);
        }
    } packFolder;
    {
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zrdev-adventure-XXXXXX";
        if (const char* made = mkdtemp(pattern)) packFolder.path = made;
        // The mount is tried only when there is a path. It returns an error name, so a result that
        // is not null means failure.
        if (packFolder.path.empty() || MountAdventurePackFolder(packFolder.path))
            return ReportFailure("game", "/tmp", ERR_PATHNOTFOUND, "no folder for the adventure's pack");
    }
    // The first failure sets rc and the remaining steps are skipped, so the mounts are freed in
    // one place below.
    int rc = 0;
    if (!settingsOs.empty() && !ReachTypedPath("game", ".", settingsOs.c_str(), false, &run.settingsFile)) rc = 1;
    for (size_t i = 0; !rc && i < saves.size(); ++i) {
        // One entry is added for each save, in the same order, so the index that onSaveFailed is
        // given later also fits the typed names in saves.
        run.saves.push_back({saves[i].first, {}});
        if (!ReachTypedPath("game", ".", saveOs[i].c_str(), false, &run.saves.back().file)) rc = 1;
    }
    if (!rc && !loadOs.empty() && !ReachTypedPath("game", ".", loadOs.c_str(), false, &run.loadFile)) rc = 1;
    if (!rc && !replayInOs.empty() && !ReachTypedPath("game", ".", replayInOs.c_str(), false, &run.replayFile)) rc = 1;
    // Kept outside the run because the tick callback below writes the replay itself, at the last
    // tick.
    if (!rc && !replayOutOs.empty() && !ReachTypedPath("game", ".", replayOutOs.c_str(), false, &replayOutName)) rc = 1;
    if (rc) {
        FreeMounts();
        return rc;
    }
    // Notes and reports are shared by the whole process. They are emptied here so that what is
    // read after the game comes from this run; the exit code depends on them.
    ClearFailureNote();
    ClearDataProblems();
    ClearContentReports();
    if (ErrName err = StartProgram()) {
        // The note is copied before the program is stopped, so that nothing done while stopping
        // can change the reason given.
        const std::string note = FailureNote();
        StopProgram();
        FreeMounts();
        return ReportFailure("game", root, err, ("cannot start the game module" + (note.empty() ? "" : ": " + note)).c_str());
    }
    InstallProgramPorts();
    // Set only with --exec, and taken out again once the solo game has returned.
    if (!execs.empty()) SetScriptErrorSinkForTests(PrintScriptError);
    // Each statement runs once, also when an adventure's return to a map it left sets the clock
    // back to that map's time and its tick comes round again.
    std::vector<bool> execDone(execs.size(), false);
    // Prints what belongs to a tick, in a fixed order: the tick line, the objects, the statements
    // due, then the reports of the last tick, which so come after that tick's statements. The
    // lists are captured by reference, which holds because they live in this function and the game
    // returns before it does. In solo play another callback is wrapped around this one below.
    run.onTick = [hashes, aiReport, sequences, ticks, &objectTicks, &execs, &execDone](const TZRTickReport& t) {
        if (!hashes) {
            std::printf("tick %u time %u\n", t.tick, t.gameTime);
        } else {
            const CZRGameHashes& h = t.hashes;
            std::printf("tick %u time %u slots %08x threads %08x pathfinder %08x exploration %08x scriptstate %08x "
                        "netcmds %08x extra %08x ai %08x hash %08x objects %08x\n",
                        t.tick, t.gameTime, h.slots, h.threads, h.pathfinder, h.exploration, h.scriptstate, h.netcmds,
                        h.extra, h.ai, h.Combined(), t.objects);
        }
        if (objectTicks.count(t.tick)) std::fputs(DescribeObjects().c_str(), stdout);
        for (size_t i = 0; i < execs.size(); ++i) {
            const auto& [tick, statement] = execs[i];
            if (tick != t.tick || execDone[i]) continue;
            // Marked before the statement runs, so one that fails is not tried again either.
            execDone[i] = true;
            std::fflush(stdout);
            CZRBasicGame* game = GetCurrentGame();
            // Cleared for each statement, so a note left by an earlier one is not printed with
            // this one's error. Without a current game the result is ERR_NOTFOUND. The error is
            // only printed here and does not stop the game.
            ClearFailureNote();
            if (ErrName err = game ? game->Prompt(statement.c_str()) : ERR_NOTFOUND) {
                const std::string note = FailureNote();
                std::fprintf(stderr, "exec %u: %s: %s%s(%s)\n", tick, statement.c_str(), note.c_str(), note.empty() ? "" : " ", err);
            }
            std::fflush(stderr);
        }
        if (aiReport && t.tick == ticks) std::fputs(DescribeArmies().c_str(), stdout);
        if (aiReport && t.tick == ticks) std::fputs(DescribeEconomies().c_str(), stdout);
        if (sequences && t.tick == ticks) {
            // A missing map or a map without a sequence manager prints nothing and is no error.
            CZRMap* map = GetWorld().GetMap();
            if (CZRSequenceManager* m = map ? map->GetSequenceManager() : nullptr)
                for (const std::string& line : m->StatusLines()) std::printf("sequence %s\n", line.c_str());
        }
    };
    if (peers) {
        // The settings name was worked out on the headless run, so it is handed over here. From
        // this point the headless run is not used, and this branch returns by itself.
        lockstepRun.settingsFile = run.settingsFile;
        lockstepRun.ticks = ticks;
        lockstepRun.options.runName = "peer";
        // A callback of its own, shorter than the solo one: the tick line with the one hash and
        // the listed objects. It flushes at each tick because this game runs on the real clock and
        // a reader at the other end of a pipe would otherwise see the lines late.
        lockstepRun.onTick = [&objectTicks](uint32_t tick, uint32_t gameTime, uint32_t hash) {
            std::printf("tick %u time %u hash %08x\n", tick, gameTime, hash);
            if (objectTicks.count(tick)) std::fputs(DescribeObjects().c_str(), stdout);
            std::fflush(stdout);
        };
        lockstepRun.onRefusing = [](CZRNetTransport::ERefusal, const std::string& text) {
            std::fflush(stdout);
            std::fprintf(stderr, "zrdev game: %s\n", text.c_str());
            std::fflush(stderr);
        };
        lockstepRun.onPlayerDropped = [](int32_t slot, uint32_t address, uint32_t tick) {
            std::fprintf(stderr, "zrdev game: player %d (%s) dropped in tick %u; the game goes on without it\n", slot,
                         Dotted(address).c_str(), tick);
        };
        TZRLockstepOutcome outcome;
        const ErrName err = RunLockstepGame(lockstepRun, &outcome);
        // Everything is taken down before the outcome is judged, so the many returns below need no
        // clean-up of their own. They use only outcome, err and local strings.
        std::fflush(stdout);
        RemoveProgramPorts();
        StopProgram();
        FreeMounts();
        if (outcome.forged)
            std::fprintf(stderr, "zrdev game: %u datagrams with a wrong tag were dropped\n", outcome.forged);
        if (outcome.otherGame)
            std::fprintf(stderr, "zrdev game: %u datagrams of another game were dropped\n", outcome.otherGame);
        const std::string address = Dotted(outcome.address) + ":" + std::to_string(outcome.port);
        // The outcome's flags are tested before the plain error, from the special to the general,
        // so a run that failed for a known cause is reported with that cause and not as just an
        // error.
        if (outcome.missingKey)
            return ReportFailure("game", "Config.ini", ERR_BADPARAMS,
                                 "no shared key: give --key-file FILE, or SharedKey in the [Network] section");
        if (outcome.bindFailed) return ReportFailure("game", address, err, "the UDP port cannot be bound");
        if (outcome.desync) {
            const CZRNetTransport::TDesync& r = outcome.report;
            std::error_code e;
            // The report's path may be relative to the data folder, which is the working folder by
            // now. It is made absolute so that the message holds in the folder where the command
            // was typed.
            const std::string path = r.path.empty() ? std::string("(not written)") : fs::absolute(r.path, e).string();
            std::fprintf(stderr,
                         "zrdev game: the game instances have become inconsistent in tick %u (first differing word: "
                         "%s); the report is %s\n",
                         r.tick, r.firstWord.empty() ? "-" : r.firstWord.c_str(), path.c_str());
            return 3;
        }
        if (outcome.stalled) return ReportFailure("game", address, err, "no tick ended for too long");
        if (err) return ReportFailure("game", settings ? settings : run.settingsFile, err, "the lockstep game ended with an error");
        // Reached only without an error: the game was played to its end, but a peer was lost on
        // the way, and 4 tells that apart from a full success.
        if (outcome.droppedPeers) {
            std::fprintf(stderr, "zrdev game: the game ended with %u of its peers lost\n", outcome.droppedPeers);
            return 4;
        }
        return 0;
    }
    // What failed, for the message: a save (its index and tick), else the load, else the game.
    size_t failedSave = saves.size();
    // lastTick stays 0 until a tick has begun. The messages at the end use that to tell a game
    // that could not start from one that failed later.
    uint32_t failedSaveTick = 0, lastTick = 0;
    run.onSaveFailed = [&](size_t save, uint32_t tick, ErrName) {
        failedSave = save;
        failedSaveTick = tick;
    };
    // Copied because run.onTick is replaced just below and the new function calls the old one.
    // Calling run.onTick from inside it would call itself without end.
    auto onTick = run.onTick;
    // Orders of a game played alone go to the local player's pending commands when their tick
    // begins (the pump runs them when the next tick begins).
    const std::vector<TZROrder>& orders = lockstepRun.options.orders;
    // The next order still to be sent. It only moves forward, so an order is sent once even if the
    // clock goes back and a tick comes round again.
    size_t nextOrder = 0;
    // Players 1 to 8 as they stood at the last tick: a change from playing to lost or won is said.
    int32_t status[8];
    // False until one tick has been seen. The first tick only records how the players stand, so a
    // player who had already won or lost by then is not announced.
    bool statusKnown = false;
    ErrName replayError = nullptr;
    // The flag is a global that outlives this call, so an earlier replay in the same process must
    // not stop this one.
    g_ReplayEnded = false;
    std::string lastMap;
    // Wraps the printing callback: a change of map is said before the tick line, while ended
    // players, orders and the replay file come after it. It captures by reference, so the
    // variables above must last until the game has returned.
    run.onTick = [&](const TZRTickReport& t) {
        lastTick = t.tick;
        CZRBasicGame* game = GetCurrentGame();
        // An adventure's change of map is said before the first tick on the new map.
        if (game && game->IsKindOf("CZRGameAdv") && game->mapName != lastMap) {
            // An empty lastMap means the first tick, when the party has not travelled yet, so the
            // starting map is not printed.
            if (!lastMap.empty()) std::printf("map %s\n", game->mapName.c_str());
            lastMap = game->mapName;
        }
        onTick(t);
        if (!game) return;
        for (int32_t i = 0; i < 8; ++i) {
            // Status 3 is printed as won and 2 as lost, and only when the player was still playing
            // at the tick before. Slot 0 going from playing to 3 at tick 41 gives "player 1 won at
            // tick 41", and later ticks stay silent because the new status is stored.
            const int32_t now = game->GetPlayer(i)->status;
            if (statusKnown && status[i] == kPlayerInGame && (now == 2 || now == 3))
                std::printf("player %d %s at tick %u\n", i + 1, now == 3 ? "won" : "lost", t.tick);
            status[i] = now;
        }
        statusKnown = true;
        // Sends the orders that are due and stops at the first whose tick lies ahead. With orders
        // at ticks 3, 3 and 7, tick 3 sends two and the third waits for tick 7. One order may give
        // several commands; release() gives each up to SendCmd, so it is not freed here.
        for (; nextOrder < orders.size() && orders[nextOrder].tick <= t.tick; ++nextOrder)
            for (auto& cmd : OrderCommands(orders[nextOrder], game->GetLocalPlayer())) game->SendCmd(cmd.release());
        // Done after the orders and inside the callback, while the game still exists. A failure is
        // kept in replayError and reported once the program has stopped.
        if (!replayOutName.empty() && t.tick == ticks && !replayError) replayError = SaveReplay(replayOutName.c_str());
        // A replay ends where its recording ended.
        if (game->playingDemo && t.gameTime >= game->Replays().GetSavedTime()) g_ReplayEnded = true;
    };
    // A replay is played without --ticks, so the run asks this function whether to end. The tick
    // callback sets the flag when the game time reaches the recording's saved time.
    if (replayIn) run.stopWanted = [] { return g_ReplayEnded; };
    ClearFailureNote();
    CPrintedConsole printed;
    // The console object is a local of this function, so it is removed again right after the game,
    // before it goes out of scope.
    if (console) GetWorld().Ports().console.Install(&printed);
    const ErrName err = RunHeadlessGame(run);
    if (console) GetWorld().Ports().console.Remove(&printed);
    if (!execs.empty()) SetScriptErrorSinkForTests(nullptr);
    // The note names files as the mounts reach them: a file typed on the command line goes back
    // to the name typed.
    std::string note = FailureNote();
    // Nothing is done without a typed name, for an empty internal name, which find would match
    // everywhere, or when both are equal.
    auto retype = [&note](const std::string& internal, const char* typed) {
        if (!typed || internal.empty() || internal == typed) return;
        // The search goes on behind the text just put in. If "a.xml" becomes "data/a.xml", a
        // search from the same place would find "a.xml" again inside the new name and never
        // finish.
        for (size_t at = note.find(internal); at != std::string::npos; at = note.find(internal, at + std::strlen(typed)))
            note.replace(at, internal.size(), typed);
    };
    retype(run.settingsFile, settings);
    retype(run.loadFile, loadFile);
    retype(run.replayFile, replayIn);
    // The printed ticks go out before the messages on standard error that follow.
    std::fflush(stdout);
    RemoveProgramPorts();
    StopProgram();
    SetDevCommandSwitchSource(nullptr);
    FreeMounts();
    // The game reads past broken data, as a player's game does; each piece is named, and the run
    // fails.
    for (const std::string& problem : DataProblems())
        std::fprintf(stderr, "zrdev %s: %s\n", ShownCommand("game"), problem.c_str());
    // Adds the failure note, if there is one, after a colon. It reads the note as it stands after
    // retype has put the typed names back.
    auto with = [&note](std::string words) { return note.empty() ? words : words + ": " + note; };
    // An index below the number of saves means that a save failed. This comes first because err
    // alone would be reported as a failure of the whole game.
    if (failedSave < saves.size())
        return ReportFailure("game", saves[failedSave].second, err,
                             with("cannot save at tick " + std::to_string(failedSaveTick) + ": " + DescribeError(err)).c_str());
    // An error before the first tick is put down to the file that was to be loaded. Once a tick
    // has begun the loading had worked, and the general message below is used.
    if (err && loadFile && !lastTick) return ReportFailure("game", loadFile, err, with("cannot load the saved game").c_str());
    if (err && replayIn && !lastTick) return ReportFailure("game", replayIn, err, with("cannot play the replay").c_str());
    if (replayError) return ReportFailure("game", replayOut, replayError, "the replay cannot be written");
    const std::string settingsName = settings ? settings : run.settingsFile;
    if (err) {
        const std::string at = lastTick ? "the game failed after tick " + std::to_string(lastTick)
                                        : std::string("the game cannot start");
        return ReportFailure("game", settingsName, err, with(at).c_str());
    }
    // No error was given, yet nothing was played. This counts as a failure, so that a caller who
    // looks only at the exit code does not take it for a finished run.
    if (!lastTick)
        return ReportFailure("game", loadFile ? loadFile : settingsName.c_str(), ERR_UNKNOWN,
                             "the game ended before its first tick");
    // Mistakes of the content were said as they were met; an error among them fails the run.
    if (!DataProblems().empty() || ContentErrorCount() > 0) return 1;
    // A game may end before the ticks asked for. With --ticks 100 and --save-at 80, a game that
    // stops at tick 60 never reached its save, so the run fails and names the first save left out.
    for (const auto& save : saves)
        if (save.first > lastTick)
            return ReportFailure("game", save.second, ERR_OUTOFRANGE,
                                 ("not saved: the game ended at tick " + std::to_string(lastTick) + ", before tick " +
                                  std::to_string(save.first)).c_str());
    return 0;
}
