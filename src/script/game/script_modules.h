// script_modules.h -- the one ordered list of the modules that register script natives.
//
// CScriptEngine::Setup registers the built-ins first and then calls these callbacks in list
// order; native indices follow that order and are saved in every compiled code block. New
// modules are appended at the end, never inserted.
//
// The list names only modules of the simulation. A module of a layer above it (the computer
// players, the editor, the network, the program) keeps its fixed place as a slot that registers
// nothing until that layer fills it at start-up, before the engine is set up
// (FillScriptModuleSlot); the simulation never includes the layer to name its callback.
#pragma once

#include "engine/core/errors.h"
#include "script/script_engine.h"

#include <cstddef>
#include <memory>

class CFile;

// The number of module callbacks: the list is complete at this length, with placeholders that
// register nothing for the modules not built yet.
constexpr size_t kScriptModuleCount = 45;
// The index of the environment store's and of the computer-player and end-of-game natives'
// callbacks.
constexpr size_t kEnvironmentModuleIndex = 21;
constexpr size_t kMiscModuleIndex = 44;
// The computer players' module (src/ai), filled at start-up: it registers their script types
// before the developer functions and the misc module, whose GAIKA natives need them.
constexpr size_t kAIModuleIndex = 35;

// The game's module callbacks, in their fixed order, and their number.
const ScriptModuleCallback* GetScriptModuleCallbacks(size_t* count);
// Fills the slot of a module not built in the simulation (0-based index) with its layer's
// callback. "BADPARAMS" for an index outside the list or a null callback; "ALREADYEXISTS" for a
// slot that holds a module of the simulation or another layer's callback. Filling a slot again
// with the same callback is harmless.
ErrName FillScriptModuleSlot(size_t index, ScriptModuleCallback callback);
// Every slot back to the list as frozen (for tests).
void ResetScriptModuleSlots();
// Sets the global engine up with the built-ins and every module of the list.
ErrName SetupScriptEngine(std::unique_ptr<CFile> log);
