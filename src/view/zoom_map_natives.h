// zoom_map_natives.h -- the script functions of the minimap window and the zoom map, in two
// modules of the script module list (their places are fixed: indices 12 and 13 of the list,
// counted from 0; 11 before them holds the editor's list functions):
//   first:  MiniMap(), SetMiniMapRect(rect)
//   second: BuildMiniMap(str), ToggleZoomMap(), ShowZoomMap(), HideZoomMap()
// Every function continues the script at once.
//
// MiniMap opens the minimap window (telling the other players with the message "I'm a cheater.
// Just used the MiniMap.", sent as the local player's command like chat) or closes it; a run
// without a desktop opens nothing and sends nothing.
// BuildMiniMap writes the whole map drawn through the view as a BMP file; the name must be a
// plain file name (no folder separators, no ".."), and the file goes to "screenshots/" (the
// user's screenshots folder, which the program mounts in the user's data folder).
// The empty name gives the picture to the zoom map instead. Without a zoom map (no window) the
// zoom functions do nothing.
#pragma once

#include "engine/core/geometry.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;
struct TModuleNative;

constexpr size_t kMiniMapModuleIndex = 12;
constexpr size_t kZoomMapModuleIndex = 13;
constexpr const char kMiniMapCheatMessage[] = "I'm a cheater. Just used the MiniMap.";

uint32_t RegisterMiniMapScriptFunctions(CScriptEngine& engine);
uint32_t RegisterZoomMapScriptFunctions(CScriptEngine& engine);
// Puts both callbacks into their slots of the module list (before the engine is set up).
void FillViewScriptModuleSlots();
// The rows of each module, in registration order (for tests and the listing).
const TModuleNative* GetMiniMapNatives(size_t* count);
const TModuleNative* GetZoomMapNatives(size_t* count);

// What the functions do.
void ScriptMiniMap();
void ScriptSetMiniMapRect(const TRect& rect);
// False (and logged) for a name that is not a plain file name, or without a map and a view.
bool ScriptBuildMiniMap(const char* name);
// A plain file name: not empty, at most 128 characters, no '/', '\\' or ':', no "..", and no
// control characters.
bool IsPlainPictureName(const char* name);
