// zrdev -- the developer tool: reaches the engine from outside for tests, fixtures and benchmarks.
#include "commands.h"

#include "engine/core/log.h"
#include "engine/core/sanitizers.h"
#include "ingame/game_controls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Listed in the order `--help` shows them.
const ZrdevCommand kCommands[] = {
    {"errors", "errors                 list every error name, group by group", CmdErrors},
    {"ls", "ls [--root DIR] [--config FILE] PATH\n"
           "                         list a mounted folder (folders end in /); FILE's [mount] applied;\n"
           "                         a PATH outside DIR (absolute, or with ..) is reached directly", CmdLs},
    {"cat", "cat [--root DIR] [--config FILE] PATH\n"
            "                         write a mounted file's bytes to standard output", CmdCat},
    {"config", "config show [--root DIR] [FILE]\n"
               "                         print every key the program reads from a configuration file (default\n"
               "                         Config.ini) with the value it uses, marked default, set or set to the default", CmdConfig},
    {"ini", "ini get [--root DIR] FILE SECTION KEY   print a value of an INI file (NOTFOUND: exit 1)", CmdIni},
    {"pack", "pack make DIR OUT | pack ls PACK | pack cat PACK MEMBER\n"
             "                         write a pack from a folder, list its members, print one", CmdPack},
    {"lz", "lz pack --lzss|--lzis [--level N] IN OUT | lz unpack IN OUT\n"
           "                         write a file as an LZSS/LZIS container, or read one back", CmdLz},
    {"bfhp", "bfhp ls FILE [FOLDER] | bfhp get FILE INNER [LOCAL] | bfhp put [--block-size N] FILE INNER LOCAL\n"
             "                         | bfhp rm FILE INNER\n"
             "                         list, read, write or remove files inside a .bfhp block file", CmdBfhp},
    {"pool", "pool make [--unit N] OUT [DIR]   write a pool file, empty or holding a folder's tree", CmdPool},
    {"script", "script run FILE.zs | script disasm FILE.zs\n"
               "                         compile a script; run it as a script thread on a simulated game\n"
               "                         clock (trace, then the return value), or print its byte code", CmdScript, nullptr, true},
    {"classes", "classes check [--root DIR] [--lang L] FOLDER\n"
                "                         load the script class files of a folder, print the completed classes", CmdClasses},
    {"content", "content check [DIR] | content reference [DIR]\n"
                "                         read a whole game data folder as the game does and list every mistake of its\n"
                "                         content, FILE:LINE: WHAT (exit 1 when one was listed); or print the tables the\n"
                "                         game reads content by (class properties, orders, script functions, constants)",
     CmdContent},
    {"gfx", "gfx demo FILE.bmp      draw lines, patterns, circles, frames, tiles and RLE sprites into a BMP", CmdGfx},
    {"art", "art make [--root DIR] [--check]\n"
            "                         remake the generated images and sounds of a content folder (default\n"
            "                         content) from DIR/art and DIR/sound/src; --check only compares", CmdArt},
    {"image", "image sheet [--root DIR] [--grid CxR] [--mode M] FILE OUT.bmp\n"
              "                         draw every frame of a game image (BMP, image file or container form)\n"
              "                         over a checkerboard, in its drawing mode", CmdImage},
    {"font", "font make DIR | font make --default DIR\n"
             "                         write the demo glyph font and bitmap fonts (zr7.apf, zr7.fnt, zr7s.fnt),\n"
             "                         or the program's default font (Tahoma16b.apf)", CmdFont},
    {"ui", "ui shell|gallery [--root DIR] [--frames N] [--size WxH] [--demo-input] [--checksum] [--screenshot FILE.bmp]\n"
           "                         open a window with a tree of coloured windows (hover, capture, focus),\n"
           "                         or the gallery dialog with one control of every template type\n"
           "ui show TEMPLATE [--game-types] [--select FIXTURE] [--screenshot FILE.bmp] [--frames N]\n"
           "                         open an interface template as the game lays it out, with the game's\n"
           "                         control types, over a selection of demo classes (\"Soldier,Archer\")\n"
           "ui help [TOPIC] [--root DIR] [--screenshot FILE.bmp] [--frames N]\n"
           "                         open the help window on a topic and list the topic's entries", CmdUi},
    {"map", "map make [--root DIR] SRC OUTDIR | map info [--root DIR] PATH\n"
            "                         make a map folder from its text source, or load one and print its contents\n"
            "                         map noise --size N --seed S --octaves FIRST,COUNT,PERSIST OUT.bmp\n"
            "                         write one fractal noise grid as a grey picture, with its draws and hash\n"
            "                         map random --template FILE --seed S --size 8192|16384|32768 [--players P]\n"
            "                         [--root DIR] OUT  generate a random map folder, with a time line per step\n"
            "                         map layers SCRIPT --size N --seed S [--define SYM]... [--root DIR] OUTDIR\n"
            "                         run a generator script over an empty map, each layer as a grey picture\n"
            "                         map stamp [--root DIR] --template NAME --at X,Y --player P MAPDIR\n"
            "                         stamp a settlement template into a map folder\n"
            "                         map picture [--root DIR] MAPDIR OUT.bmp [--minimap 256|512 | --zoom-image\n"
            "                         | --view] [--season S]  write the minimap, the zoom image or the picture\n"
            "                         drawn through a map view of a map folder\n"
            "                         map template [--root DIR] FILE --size N --seed S [--teams 1,2,...] OUT.bmp\n"
            "                         draw a map template as the generator takes it, with the players' strongholds\n"
            "                         map env SRC OUT  write a game folder's starting environment store (env.42)", CmdMap},
    {"path", "path bench [--finder tile|smart|reference] MAP.map SCEN.map.scen | path gen maze|rooms W H SEED OUT.map\n"
             "                         | path areas [--root DIR] MAPDIR OUT.bmp\n"
             "                         run the path finders on an octile grid benchmark map and its queries,\n"
             "                         write a generated map and queries in that format, or draw the smart\n"
             "                         finder's areas of a map folder", CmdPath},
    {"game", "game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes] [--objects T] [--ai-report]\n"
             "                         [--peer A0,A1 --slot I [--port P] [--key-file FILE] [--orders FILE] [--fault-at T]]\n"
             "                         play the settings' game without a window on a simulated clock (or in\n"
             "                         lockstep with peers); print the game time (and the state hashes) of\n"
             "                         every tick; zrdev game --help explains every option", CmdGame, kGameHelp},
    {"save", "save info [--data DIR] FILE\n"
             "                         print a saved game's header and settings, then load it and print its\n"
             "                         desynchronisation text (clock, command pump, [SEEDS], [HASHES], objects)", CmdSave},
    {"replay", "replay play [--data DIR] [--hashes] [--objects T] FILE\n"
               "                         play a replay file headless to where its recording ended, printing\n"
               "                         the recording run's tick lines", CmdReplay},
    {"view", "view render [--root DIR] [--settings FILE] [--tick T] [--rect L,T,R,B] [--print TEXT]... OUT.bmp\n"
             "                         play the settings' game without a window to tick T and draw a map view\n"
             "                         of it, console included, made in memory, into a BMP file", CmdView},
    {"terrain", "terrain render [--root DIR] MAPDIR --rect L,T,R,B [--season S] OUT.bmp\n"
                "                         draw a map folder's terrain (textures, transitions, heights, light)\n"
                "                         for a season into a BMP file", CmdTerrain},
    {"entity", "entity sheet [--root DIR] FILE.ent.xml OUT.bmp [--player N] | entity icons [--root DIR] [--check]\n"
               "                         draw every state and frame of an entity in all directions into a BMP\n"
               "                         file, or write the minimap icons of the entities under DIR/assets", CmdEntity},
    {"sound", "sound make SRC.txt OUT.ogg|OUT.wav | sound play [--root DIR] FILE|ENTITY [--seconds N]\n"
              "                         synthesise a sound from its text description, or play a .ogg or .wav\n"
              "                         file, or a sound entity as the game resolves it, through the audio\n"
              "                         device until it ends | sound scroll [--root DIR] --from L,T --to L,T ...\n"
              "                         scroll a map view over the settings' game with its terrain ambience", CmdSound},
    {"ai", "ai map [--root DIR] MAPFOLDER [--picture OUT.bmp]\n"
           "                         load a map folder, run the computer players' map analysis and print its\n"
           "                         areas, GAIKAs and catapult spots; draw the GAIKAs into a BMP |\n"
           "                         ai run [--root DIR] [--settings FILE] --player N [--ticks T] SCRIPT.zs\n"
           "                         play the settings' game headless with SCRIPT running as an AI script of\n"
           "                         computer player N; print the trace, the console and the player's AI state |\n"
           "                         ai profiles [--root DIR]\n"
           "                         list the computer player profiles the game set-up offers, one a line",
     CmdAi},
    {"scenario", "scenario check [--root DIR] [--save OUT] GAMEFOLDER\n"
                 "                         load a game's and each map's conversations and print them: actors,\n"
                 "                         phrases, modes, speech, and scripts that do not compile; the item\n"
                 "                         types (--save OUT writes them back) and the notes files", CmdScenario},
    {"conv", "conv run [--root DIR] GAMEFOLDER NAME [--choose 1,0,...]\n"
             "                         run a conversation headless on the game's start map: each phrase\n"
             "                         said, the choices offered and the return value\n"
             "                         [--window [--moves K] [--frames N] [--screenshot F.bmp]]: in its window,\n"
             "                         the first K moves made by themselves, the picture after them", CmdConv},
    {"adv", "adv check [--root DIR] PACK_OR_FOLDER\n"
            "                         the editor's adventure integrity test over a pack (read only) or a game\n"
            "                         folder: each report line with its error name, then the error count;\n"
            "                         exit 1 when something counted was reported, 2 when the pack cannot be opened",
     CmdAdv},
    {"actions", "actions check [--root DIR] FILE\n"
                "                         load a keyboard shortcut table (data/zrAction.xml) and list it, or\n"
                "                         print why it was refused", CmdActions},
    {"setup", "setup show [--root DIR] [--clock MS]\n"
              "                         the game set-up's catalogues (victory conditions and options,\n"
              "                         templates per map size, scenarios) and the default game description", CmdSetup},
    {"net", "net host|join|noise [--root DIR] [--name N] [--bind ADDR] [--port P] [--password PW] [--players N]\n"
            "                         [--chat TEXT] [--key-out FILE] [--seconds S] [--count N] [ADDRESS]\n"
            "                         the lobby session between processes: host, find and join, chat, start\n"
            "                         with a key file for game run --peer; noise sends random datagrams", CmdNet},
    {"devcmd", "devcmd list             the developer commands in registration order, with their signatures", CmdDevcmd},
};

// Takes the stream from the caller because the same text serves two cases: standard output when
// the list was asked for or no command was given, standard error after a command name that matched
// nothing. The rows come straight from kCommands, so a new row in the table shows up here with no
// further edit.
void PrintHelp(FILE* out) {
    std::fprintf(out, "usage: zrdev <command> [arguments]    (zrdev <command> --help: that command's usage)\n\n"
                      "commands:\n");
    // Usage text may span several lines, and each continuation line carries its own indentation
    // inside the string. The two leading spaces here therefore reach only the first line of a row,
    // and the newline added here closes the row, so a usage string should not end with one of its
    // own.
    for (const ZrdevCommand& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
}

} // namespace

// Finds the row of kCommands whose name equals argv[1], then either prints that row's help or runs
// its function and hands the function's answer on as the process exit code. Everything for a
// matched command happens inside the loop body, and each path through it ends the process or
// returns, so the code after the loop is reached only when no row matched.
int main(int argc, char** argv) {
    // The count is tested first so that the comparisons are skipped when there is no argv[1]: with
    // argc 1 that entry is a null pointer, which strcmp must not be given. This test covers help
    // asked for in the first position only; "--help" after a command name is handled in the loop
    // below.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintHelp(stdout);
        // The two cases share the text but not the code. "zrdev --help" got what it asked for and
        // answers 0; a bare "zrdev" is a usage mistake and answers 2, so a script that lost its
        // arguments does not take the printed list for success.
        return argc < 2 ? 2 : 0;
    }
    // A linear search in table order in which the first match wins. Names must therefore stay
    // unique: a second row with the same name would still be listed by PrintHelp but could not be
    // run.
    for (const ZrdevCommand& c : kCommands) {
        // The match is exact and case matters: "LS" or "scr" finds nothing and ends in the unknown
        // command message. There are no abbreviations, so adding a command cannot change what an
        // existing command line means.
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // "zrdev CMD [SUBCOMMAND ...] --help" shows the command's own usage, whatever the other
        // arguments look like: no command takes "--help" or "-h" as a file or a value.
        for (int i = 2; i < argc; ++i) {
            // The scan starts at 2, just past the command name, and looks at every later argument,
            // so the position of "--help" does not matter. For "zrdev map noise --help" it matches
            // at i = 3 and prints the whole usage of "map", since "noise" has no row of its own;
            // CmdMapNoise is not reached. The price is that a command reached from here cannot
            // give "--help" or "-h" a meaning of its own.
            if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
            // A row's own help text is written exactly as it stands: fputs adds no prefix and no
            // newline, so the text has to bring its "usage:" wording and its final line end
            // itself. Only the "game" row has one; the other rows take the branch below, which
            // supplies both around the usage line.
            if (c.help) std::fputs(c.help, stdout);
            else std::printf("usage: zrdev %s\n", c.usage);
            // Returns before the bitmap hooks are installed and before the command's function is
            // called, so asking for help has none of the command's effects, even when the other
            // arguments name files to write.
            return 0;
        }
        // Class icons and command buttons load as the game loads them.
        InstallInterfaceBitmapHooks();
        // Shifting by one makes the command name argv[0] of the subcommand, and the count drops to
        // match. "zrdev ls --root d x" has argc 5; CmdLs gets 4, with "ls" at 0 and "--root" at 1.
        // The argument readers in file_args.cpp rely on this, as their loops start at 1 to step
        // over the name. The code is kept in rc instead of being returned at once because the way
        // the process ends is chosen afterwards.
        const int rc = c.run(argc - 1, argv + 1);
        // Address-sanitizer builds end through the normal exit, where the leak check runs.
        if (c.endsAtOnce && !kAddressSanitizerBuild) {
            // The destructors of the program's globals (a few hundred, spread over the whole
            // program) took a tenth of a short run's time.
            DeleteLog();
            // A null argument flushes every open output stream, not just standard output. It is
            // needed because _Exit does not promise to write out buffered data: with output sent
            // to a file or a pipe, the last part of a script's trace could be lost. It comes after
            // DeleteLog so that whatever closing the log may still put into a stream is written
            // too.
            std::fflush(nullptr);
            // Ends the process without atexit handlers or destructors of globals, with the same
            // code the normal path would give. Only "script" sets endsAtOnce. Before setting it on
            // another row, check that the command leaves no work to such a handler or destructor,
            // because that work would be skipped without a message.
            std::_Exit(rc);
        }
        // The ordinary end: returning from main runs the destructors of globals and the atexit
        // handlers and flushes the streams. Rows without endsAtOnce come this way, and so does
        // "script" in an address-sanitizer build.
        return rc;
    }
    // The word that failed to match is named first, ahead of the long list, and both go to
    // standard error. A caller that reads the tool's standard output through a pipe or into a file
    // then gets nothing instead of a help text posing as data.
    std::fprintf(stderr, "zrdev: unknown command '%s'\n", argv[1]);
    PrintHelp(stderr);
    // The same code that subcommands give for a usage mistake, as MountRootFromArgs does. A
    // calling script can so tell a mistyped command (2) from one that ran and failed (1).
    return 2;
}
