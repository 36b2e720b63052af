// dev_natives.h -- the developers' script functions: exporting the game's translation table,
// the map point under the mouse, the computer player's area at a point, jumping the view, the
// passability grid overlay, rebuilding the decoration drawables and two tools for the hero
// animations. They are meant for the chat line's "/" statements and for test scripts.
//
// Registration order, frozen (the module's place in the list is kDevModuleIndex):
//   GenTransGame      "void, str Language"
//   MousePtm          "point"                 (local)
//   point::GetGAIKA   "GAIKA, point pt"       (only once the GAIKA type exists)
//   Goto              "void, int x, int y"
//   ToggleFD          "void"
//   Catch             "void, Obj o"
//   point::ClampToMap "point, point pt"
//   RemakeVis         "void"
//   HeroStats         "void"
//   EqualHeroes       "void"
//
// HeroStats writes to the user's developer folder ("developer/"); GenTransGame writes into the
// game folder through the export the editor installs. EqualHeroes changes the shared hero
// animation timings on this computer alone, so it is refused while a network game with peers
// runs.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CScriptEngine;
struct TEntityAnim;
struct TModuleNative;

// The module list's slot of the developer functions (0-based).
constexpr size_t kDevModuleIndex = 43;
// The folder developer files are written to (the program mounts it in the user's data folder).
constexpr char kDevFolder[] = "developer/";
constexpr char kHeroStatsFile[] = "developer/HeroEntities.txt";

uint32_t RegisterDevScriptFunctions(CScriptEngine& engine);
// The rows in registration order (the area lookup among them).
const TModuleNative* GetDevNatives(size_t* count);
void FillDevScriptModuleSlot();

// The point clamped into the map (unchanged without a map).
TPoint ClampToMap(TPoint p);
// Gives the animation the duration `duration`: every non-zero frame scaled, the rounding
// remainder on the second-to-last frame (the only one when it has one); a non-zero `actionTime`
// replaces the animation's. False (nothing changed) for an animation without frame time.
bool RescaleAnimation(TEntityAnim& anim, uint32_t duration, uint32_t actionTime);
// The hero animation report into kHeroStatsFile and, with a game, the console; false when the
// file cannot be written.
bool WriteHeroStats();
// The standard timing on every hero class's animations; false (nothing changed) in a network
// game with peers.
bool EqualizeHeroes();
// GenTransGame's work, the translators' tables of the current game for a language, is the
// editor's (editor/tools/translation_export.h); the editor installs it here. Without it the
// function says so on the console.
using GameTranslationExportFn = ErrName (*)(const std::string& language);
void SetGameTranslationExport(GameTranslationExportFn fn);
