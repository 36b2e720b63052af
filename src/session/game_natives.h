// game_natives.h -- the game-level script natives and the diplomacy natives: two modules of the
// fixed module list (script/game/script_modules.h) that the session fills at start-up.
//
// The game-level module registers, in one frozen order, the natives that move or pin the camera,
// play music, sounds and movies, block the player's input, run other script files, translate
// texts, and read or change the running game's speed, time, constants, random numbers,
// exploration, players, scores, status lines and maps. The diplomacy module registers the ten
// natives that set and read the players' relations.
//
// Natives never stop the calling script: a bad argument is reported (ReportScriptError) and the
// native gives its neutral result. Those that answer this computer's own state (the view, the
// music, the selection, the translated texts) are registered as local.
#pragma once

#include "engine/core/geometry.h"
#include "script/module_natives.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;
class CTextTable;

// 0-based places in the module list.
constexpr size_t kGameModuleIndex = 23;
constexpr size_t kDiplomacyModuleIndex = 28;

uint32_t RegisterGameScriptFunctions(CScriptEngine& engine);
uint32_t RegisterDiplomacyScriptFunctions(CScriptEngine& engine);
// Fills both modules' slots (before the engine is set up).
void FillGameScriptModuleSlots();

// The modules' rows in registration order (the golden tests read them).
const TModuleNative* GetGameNatives(size_t* count);
const TModuleNative* GetDiplomacyNatives(size_t* count);

// Centres the view on a map point and sets the view lock; a point outside the map (bounds
// inclusive) changes nothing. The view's left edge is rounded toward zero to a multiple of 4.
void CenterViewOn(TPoint where, bool lock);
// The view rectangle centred on a view point, its left edge (and the right with it) rounded
// toward zero to a multiple of 4.
TRect CenteredViewRect(const TRect& view, TPoint centre);

// Whether the frame functions show the frame-rate line (ToggleFPS switches it; it keeps its value
// between games).
bool IsFrameRateShown();

// The text the end-of-game dialog shows; EndGame empties or sets it.
const std::string& GetEndGameMessage();
void SetEndGameMessage(const char* text);

// (len x dx / d, len x dy / d) with d the rounded square root of dx² + dy²; (0, 0) for equal
// points.
TPoint GameVector(TPoint from, TPoint to, int32_t length);
// Whether the map point is inside the current map and its 16-unit pass cell is clear; the 3 x 3
// form asks it of the point and its eight neighbours one unit away.
bool IsMapPointPassable(TPoint p);
bool IsMapPointPassable3x3(TPoint p);

// One member's scores as the team scores take them: military and achievements from its record,
// power as the game has it now (CZRBasicGame::CurrentPowerScore, nothing stored), overall
// gold / 500 + power * military / 100 (the product and its division signed).
class CZRBasicGame;
uint32_t MemberMilitaryScore(CZRBasicGame& game, int32_t member);
uint32_t MemberPowerScore(CZRBasicGame& game, int32_t member);
uint32_t MemberAchievementsScore(CZRBasicGame& game, int32_t member);
int32_t MemberOverallScore(CZRBasicGame& game, int32_t member);
// The team averages of the members' scores over the team of a player index (0..15), summed and
// divided in unsigned 32-bit arithmetic (rounding down); 0 for an index outside or an empty team.
// Nothing is stored: a member who left counts with the power score its record kept.
int32_t CalcTeamMilitaryScore(int32_t player);
int32_t CalcTeamPowerScore(int32_t player);
int32_t CalcTeamAchievementsScore(int32_t player);
int32_t CalcTeamOverallScore(int32_t player);

// Translate's text: the game table's translation of the key (the running library script's name
// as context), else the adventure table's when the game table gave the key back; the key without
// tables. Translatef's: the game table formats the key with the texts as parameters 1, 2, 3; when
// that gives the key itself, the adventure table formats it; "" without tables.
std::string TranslateText(CTextTable* game, CTextTable* adventure, const char* key, const char* context);
std::string TranslateFormat(CTextTable* game, CTextTable* adventure, const char* key,
                            const std::vector<std::string>& params);

// Every map load forgets whether the map holds tents; the speed TogglePause keeps is per run.
void ResetTentsCache();
// Both values back to a program start (tests).
void ResetGameNativesState();
