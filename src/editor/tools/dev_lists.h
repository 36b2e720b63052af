// dev_lists.h -- the developers' list functions for scripts, in the editor lists' place (12th,
// index 11) of the module list:
//   _Choose        "str, str caption, str items"   latent: the chosen row, "" for a closing button
//   _ListClasses   "str"                           script classes with a graphics entity, by name
//   _ListFolder    "str, str pattern"              the names the folder search finds
//   _ListFolderEx  "str, str pattern, str suffix"  the same, only names ending with the suffix
//   _ListTerrains  "str"                           the current game's terrain types
//
// Lists are joined with "\n" between the names; the terrains end every name with "\n". A pattern
// is a mounted folder, or a folder and a last component with the wildcards "*" and "?" (letters
// matched without case). Patterns stay inside the mounts: one with "..", a leading "/" or a
// backslash lists nothing.
//
// _Choose keeps its dialog in a 4-byte state on the script stack, saved with the game; so the
// state holds an id into a table of this program, never an address. A saved id finds no dialog
// after loading, and the waiting script goes on with "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;
class CZRChooser;
struct TModuleNative;

constexpr size_t kDevListsModuleIndex = 11;

uint32_t RegisterDevListFunctions(CScriptEngine& engine);
void FillDevListsModuleSlot();
const TModuleNative* GetDevListNatives(size_t* count);

// A folder or pattern that stays inside the mounts.
bool IsMountedPattern(const std::string& pattern);
// The names a pattern finds, in the search's order (empty for a refused pattern or a failed search).
std::vector<std::string> ListFolderNames(const std::string& pattern);
std::string ListClasses();
std::string ListFolder(const std::string& pattern);
std::string ListFolderEx(const std::string& pattern, const std::string& suffix);
std::string ListTerrains();
// The chooser a waiting `_Choose` of this state id holds (null: none), for tests and tools.
CZRChooser* FindChooseDialog(uint32_t id);
// Every chooser of waiting scripts closed (program end, tests).
void CloseChooseDialogs();
