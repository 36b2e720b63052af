// ai_scripts.h -- the computer players' scripts: "ai.ini" of the default folder "data/ai/" and of
// every profile folder below it, the names and numbers it gives, compiling the scripts at game
// start, finding a script through a player's profile, and running the fixed decision scripts.
//
// Every sub-folder of "data/ai/" whose name does not begin with "." is a profile; its name,
// upper-cased, joins the sorted profile list. The keys of "SquadStates", "GAIKAStrat" and
// "EconomyScripts" of all the files form one set of state names in byte order, numbered from 1
// ("SS_IDLE" is 0); the keys of the three "Vars." sections form the variable names, numbered from
// 0. Both numberings exist as script functions without arguments that answer their number, so
// scripts write the names as constants; they are fixed when the script engine is set up
// (AIScriptSetup, at the end of the computer players' registration).
//
// Library names: "data/ai/" + file for the default folder, "data/ai/" + PROFILE + "/" + file for
// a profile folder (the upper-cased folder name). A player whose profile text names a profile
// finds that folder's script first, else the default one.
//
// Failures are quiet for the caller: an "ai.ini" that does not load adds nothing, a script that
// does not compile is logged ("Error compiling %s: %s") and left out, an unknown script run by
// AIRun logs "Unknown script: %s" and does nothing.
#pragma once

#include "engine/core/errors.h"
#include "script/interpreter.h"

#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;

extern const char kAIFolder[];  // "data/ai/"

// The names found by the last set-up; profiles upper-cased and sorted.
struct TZRAINames {
    std::vector<std::string> profiles;
    std::vector<std::string> states;  // value 1 is states[0]
    std::vector<std::string> vars;    // number 0 is vars[0]
};
const TZRAINames& GetAINames();

// Reads the folders and fills the names (what AIScriptSetup does before it registers); for tests
// and tools. Answers the names read.
const TZRAINames& LoadAINames();
// Registers the AI constants, the state and variable names and the script functions of the
// runner (AIVar, SetAIVar, AIRun, AIIRun and the three object AIRun).
void AIScriptSetup(CScriptEngine& engine);

// The state name of a value ("SS_IDLE" for 0) and a variable's name; "?!?" when unknown.
std::string GetAIStateName(int32_t value);
std::string GetAIVarName(int32_t number);
// The number of AI variables; the value of a state name (-1 when unknown).
int32_t GetAIVarCount();
int32_t FindAIStateValue(const std::string& name);

// Compiles the "Scripts" of the default folder, then of every profile, then the order scripts;
// answers how many failed.
int32_t CompileAllAIScripts();
// Compiles one file under its own name (skipped when the library holds it); false on failure,
// which is logged.
bool CompileAIScript(const std::string& file, const char* signature);

// The library name of `file` for the player index (0..15): the player's profile folder's when
// its computer player has a profile and the library holds that name, else the default folder's.
std::string ResolveAIScriptName(int32_t player, const std::string& file);

// Runs the library script to its end with its interpreter named after the player index; null
// on success, the run's error, or ERR_NOTFOUND.
ErrName RunAIScriptNamed(const std::string& name, int32_t player, const ScriptArg* args, uint32_t count);
// Runs a decision script whose first parameter is an int reference: its result through `out`
// (starting at 0). `second`, when given, is a second int reference after the ints.
ErrName RunAIIntScript(const std::string& name, int32_t player, int32_t* out, const std::vector<int32_t>& ints,
                       int32_t* second = nullptr);

// The fixed decision scripts; p is the player index 0..15.
int32_t RunGetArmyNeed(uint16_t gaika, int32_t p, int32_t flag, int32_t own, int32_t ally, int32_t enemy);
int32_t RunEvalRecruit(int32_t p, uint16_t squadId, uint16_t gaika, uint16_t* outGaika);
bool RunSendSquad(int32_t p, uint16_t squadId, uint16_t gaika);
int32_t RunCalcMaxTake(int32_t p, int32_t value);
int32_t RunGetGAIKAStrat(uint16_t gaika, int32_t p);
int32_t RunCheckMAIKA(int32_t p, uint16_t first, uint16_t second, uint16_t third);
uint16_t FindMAIKATransit(int32_t p, uint16_t source, uint16_t destination);
int32_t RunGetEconomyScript(uint16_t settlementHandle, int32_t p);
int32_t RunCalcGAIKAPriority(int32_t p, uint16_t gaika);

// Whether the AI log lines are written (the log is enabled), and writing one ("\r\n" + text).
void AILogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
