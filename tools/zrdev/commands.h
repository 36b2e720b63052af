// commands.h -- the subcommands of zrdev. Each lives in its own cmd_*.cpp and answers the
// process exit code. On failure a subcommand says what failed and why, with the error name
// (ReportFailure in messages.h), and exits 1; a usage mistake exits 2. "zrdev NAME --help" prints
// the command's usage line from the table in main.cpp, or its own help text where it has one.
#pragma once

#include <cstdint>
#include <string>

struct ZrdevCommand {
    const char* name;
    const char* usage;  // one line: arguments and what it does
    int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
    // The whole text "zrdev NAME --help" prints (null: "usage: zrdev " and the usage line). A
    // command that has one prints the same text after a usage mistake.
    const char* help = nullptr;
    // The command leaves nothing behind that the process's exit would still write (no files of
    // its own open, no game, no threads): once it has returned and the log and standard output
    // are flushed, the tool ends at once, without running every global's destructor.
    bool endsAtOnce = false;
};

// "zrdev game --help": every option of game run, one place for all of them.
extern const char kGameHelp[];

int CmdErrors(int argc, char** argv);
int CmdLs(int argc, char** argv);
int CmdCat(int argc, char** argv);
int CmdIni(int argc, char** argv);
int CmdConfig(int argc, char** argv);
int CmdPack(int argc, char** argv);
int CmdLz(int argc, char** argv);
int CmdBfhp(int argc, char** argv);
int CmdPool(int argc, char** argv);
int CmdScript(int argc, char** argv);
int CmdClasses(int argc, char** argv);
int CmdContent(int argc, char** argv);
int CmdGfx(int argc, char** argv);
int CmdFont(int argc, char** argv);
int CmdUi(int argc, char** argv);
int CmdMap(int argc, char** argv);
// map noise and map random (cmd_map_random.cpp), reached through CmdMap.
int CmdMapNoise(int argc, char** argv);
int CmdMapRandom(int argc, char** argv);
// map layers and map stamp (cmd_map_stamp.cpp), reached through CmdMap.
int CmdMapLayers(int argc, char** argv);
int CmdMapStamp(int argc, char** argv);
// map picture (cmd_map_picture.cpp), reached through CmdMap.
int CmdMapPicture(int argc, char** argv);
// A whole decimal number within lo..hi: the map commands' numeric options (cmd_map_random.cpp).
bool ParseMapArg(const char* text, long lo, long hi, long* out);
// map template (cmd_map_template.cpp), reached through CmdMap.
int CmdMapTemplate(int argc, char** argv);
// map env (cmd_map_env.cpp), reached through CmdMap.
int CmdMapEnv(int argc, char** argv);
int CmdPath(int argc, char** argv);
// path areas (cmd_path_areas.cpp), reached through CmdPath.
int CmdPathAreas(int argc, char** argv);
int CmdGame(int argc, char** argv);
// The saved-game and replay files (cmd_save.cpp).
int CmdSave(int argc, char** argv);
int CmdReplay(int argc, char** argv);
int CmdSound(int argc, char** argv);
int CmdArt(int argc, char** argv);
int CmdImage(int argc, char** argv);
int CmdView(int argc, char** argv);
int CmdAi(int argc, char** argv);
// "zrdev ai run" (cmd_ai_run.cpp): the arguments after "run".
int CmdAiRun(int argc, char** argv);
int CmdTerrain(int argc, char** argv);
int CmdEntity(int argc, char** argv);
int CmdScenario(int argc, char** argv);
int CmdConv(int argc, char** argv);
int CmdActions(int argc, char** argv);
int CmdSetup(int argc, char** argv);
// The lobby session between processes (cmd_net.cpp).
int CmdNet(int argc, char** argv);
int CmdDevcmd(int argc, char** argv);
// The adventure integrity test without a window (cmd_adv.cpp).
int CmdAdv(int argc, char** argv);
// The minimap icons of the entities under DIR/assets, written below DIR or (check) compared with
// the files there; answers how many differ or failed (cmd_entity.cpp, used by art make).
int MakeEntityIcons(const std::string& dir, bool check, int32_t* made);
