// env_natives.h -- the script natives of the environment store.
//
// RegisterEnvironmentFunctions is one of the module callbacks of the script engine's set-up; its
// natives take their indices in the order of the table in env_natives.cpp, which is frozen like
// every registration order. The `Settlement` and `Building` overloads need those types, so the
// callback must come after the module that registers the object types.
//
// Object keys are absolute, so the running script's name never goes in front of them:
//   settlement  "/<map>/Settlement<ID>/<key>"
//   building    "/<map>/Settlement<ID of its settlement>/Bld<handle>/<key>"
//   player      "/<map>/Player<number as given>/<key>"
// An object argument that is no object of its kind is reported (ReportScriptError) and gives the
// neutral result (0 or the empty str), and the store is not touched.
//
// EnvList and EnvFind show a listing in a chooser dialog and wait until the user closes it; they
// are registered as local natives. EnvExport writes the listing of every entry into a file of the
// run's log folder, and only under a plain file name.
#pragma once

#include <cstdint>
#include <string>

class CScriptEngine;

uint32_t RegisterEnvironmentFunctions(CScriptEngine& engine);
// The registration callback of six natives that other modules implement: GAIKA::SetControlFlag,
// GAIKA::GetControlFlag, GAIKA::ControlledNeighbors (by signature; left out without a message
// while the type GAIKA is not registered), then Unit::SetFreedom, EndGame and
// Hero::IsArmyOutside (by type ids 21, 7, 1, 11, 24). Frozen order.
uint32_t RegisterMiscScriptFunctions(CScriptEngine& engine);

// The folder EnvExport writes into, with its trailing separator; the game shell sets the run's
// log folder. Default "logs/".
void SetEnvExportFolder(const char* folder);
const char* GetEnvExportFolder();
// A name EnvExport accepts: not empty, no "/", "\" or ":", not "." or "..".
bool IsPlainExportName(const char* name);

// The settlement, building and player keys (see above).
std::string MakeSettlementKey(int32_t settlementId, const char* key);
std::string MakeBuildingKey(int32_t settlementId, uint32_t buildingHandle, const char* key);
std::string MakePlayerKey(int32_t player, const char* key);

// Dialogs of EnvList and EnvFind that are still open. For tests.
uint32_t OpenEnvDialogCount();
void CloseAllEnvDialogs();
