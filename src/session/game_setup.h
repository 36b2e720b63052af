// game_setup.h -- the start of the program's game services, the game module, the set-up of each
// game's managers, and the game's pack and map listing.
//
// Order of one run:
//   StartGameServices   the core services (scope trace, log), the mounts of section "mount" of
//                       "Config.ini", the compressed-file opener
//   StartGameModule     once per run: persistent classes (missing ids reported), the script
//                       engine with the 45 module callbacks in their fixed order, the script
//                       class registry and library, the command descriptions
//   per game:           CZRBasicGame::InitGame ... CZRBasicGame::DoneGame
//   EndGameModule, StopGameServices
//
// InitGame makes the game-wide managers (attack bonus table, formation registry, user input,
// environment store), installs the game's map services and schedulers, and loads the game data
// that does not depend on the map. A failing step answers its error at once; DoneGame removes
// whatever InitGame made, whichever step failed, so a failed start leaves no manager, scheduler
// or handle behind when the caller tears down as it must: DoneGame after a failed InitGame,
// UnmountGamePack after a failed start that had mounted the pack.
#pragma once

#include "engine/core/errors.h"

#include <map>
#include <string>

class CBFHP;
class CFileService;
class CHashIni;

// Section "mount" of the configuration: MountFromIni(config, "mount"); the core services and the
// compressed opener. The mounts' error (null when every key mounted); the other steps cannot fail.
ErrName StartGameServices(CHashIni* config);
void StopGameServices(CHashIni* config);

// `compileStatsPath`: the configuration's "ScriptCompileStats" file, created anew as the script
// compiler's statistics file (none when null or when it cannot be created). Answers the first
// error: of the persistent classes, of the script engine's set-up, or of "data/commands.xml".
ErrName StartGameModule(const char* compileStatsPath = nullptr);
// Undoes StartGameModule, also after a failed one.
void EndGameModule();

// The game's pack: "<name>.BFHP", a block file ("HPFS") with a folder tree, mounted as
// "CurrentGame/". Opened for reading and writing, else for reading only (`*readOnly` set).
// "FILENOTFOUND" when it cannot be opened; "Unknown error" for a file without the block-file
// magic (nothing is mounted); the block file's or the folder tree's error for a damaged one.
extern const char kGamePackMount[];  // "CurrentGame/"
ErrName MountGamePack(const char* name, CBFHP** outPool, CFileService** outService, bool* readOnly);
// A game folder (not a pack) mounted at `prefix`: through the mounts when they hold a folder of
// that path (a game inside the game data), else the operating system's folder of that name.
// "FILENOTFOUND" (nothing mounted) when neither is a folder.
ErrName MountGameFolderService(const char* prefix, const char* path);
// Removes the "CurrentGame/" mount (deleting the pack's service) and clears the three outputs.
void UnmountGamePack(CBFHP** pool, CFileService** service, bool* readOnly);

// The maps of a game folder: for each sub-folder with a readable "map.xml", folder name -> the
// map's name. A sub-folder whose "map.xml" is missing or broken is skipped with one log line;
// "BADPARAMS" (logged "Path too long") for a path of 1024 characters or more.
ErrName EnumerateMaps(const char* folder, std::map<std::string, std::string>* table);
// The "name" attribute of the element "map" of a map description file (also when the file
// breaks off after it); the parse error or null.
ErrName ReadMapName(const char* path, std::string* name);
