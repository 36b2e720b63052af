// dev_commands.h -- the developer commands: script natives typed on the chat line's "/" prompt
// (or run by `--exec`) that print values, drive the session (quit, pause, save, load, change the
// map), write diagnostic files and switch the view's debugging aids. They act on this computer
// alone and never travel as commands.
//
// The module always registers the same rows in the same order (compiled code calls natives by
// index), whether or not a command does anything yet in this program; GetDevCommands lists them.
// A command that is not available here prints so into the console.
//
// Safety: the commands that read or write files work only with the developer switch on and take
// plain names (no folders, no ".."): their files go to the developer folder ("developer/" of the
// user's data folder); Save and Load hand the plain name to the game loop's requests.
// While a network game with peers runs, the commands that would change state on this computer
// alone are refused with a console line.
#pragma once

#include "engine/core/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CScriptEngine;
struct TModuleNative;

// The module list's slot of the developer commands (0-based).
constexpr size_t kDevCommandModuleIndex = 36;
// Where the commands' files go.
constexpr char kDevCommandFolder[] = "developer/";

uint32_t RegisterDevCommands(CScriptEngine& engine);
const TModuleNative* GetDevCommands(size_t* count);
void FillDevCommandModuleSlot();

// "h:mm:ss" of a game time in milliseconds (milliseconds dropped).
std::string FormatDevClock(uint32_t ms);
// The save or load request for a name: "test.svg" for none (null); in the editor's edit mode
// "Scenarios/" + name; otherwise the name, with ".svg" appended when it holds no '.'.
std::string DevSaveName(const char* name, bool editMode);
// The offset of the next adventure explorer: 25 k + 10 with a run-wide k that stops at 10.
int32_t NextAdvExplorerOffset();
// The next screenshot name "developer/frame%04d.bmp" of a run-wide counter, skipping names that
// exist.
std::string NextDevFrameName();
void ResetDevCommandState();
// The editor's own commands ("TestAdventure", "TestAdventureDebug", "TestSave", "TestLoad",
// "Explorer") answer "not available outside the editor" until the editor registers what they do;
// null puts the answer back. False for a name that is not one of them.
using TEditorCommandFn = void (*)();
bool SetEditorCommand(const char* name, TEditorCommandFn fn);
// "AdvExplorer" / "ae" open an explorer at (x, y) through this while the editor edits a map (the
// opener answers false outside the edit mode); "UndoMemory" asks the edit mode's undo store for
// its size (false outside the edit mode). Null: not available.
using TEditorAtFn = bool (*)(int32_t x, int32_t y);
using TEditorBytesFn = bool (*)(uint64_t* bytes);
void SetAdvExplorerOpener(TEditorAtFn fn);
void SetUndoMemoryQuery(TEditorBytesFn fn);

// The developer folder's path of a file name typed by a developer, or false (with a console line
// naming `command`) when the developer switch is off or the name is not plain: empty, absolute,
// holding a separator or "..".
bool DevFilePath(const char* command, const std::string& name, std::string* path);
// True (with a console line naming `command`) while a network game with peers runs.
bool RefusedInNetworkGame(const char* command);

// The developer switch the file commands obey (the chat prompt's switch by default).
void SetDevCommandSwitchSource(bool (*source)());
