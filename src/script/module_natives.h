// module_natives.h -- one native of a script module's table and the loop that registers a table.
//
// A module callback of the fixed module list registers its natives in a frozen order (the order
// is part of every compiled code block). Modules keep that order in a table of rows and hand the
// table to RegisterModuleNatives, which registers each row in order, logs a row the engine
// refuses and goes on with the next one.
#pragma once

#include "engine/core/errors.h"
#include "script/script_value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CScriptEngine;

// One native of a module table, in registration order. A row with `sig` is registered by its
// signature text ("ret, type name, ..."), otherwise by `result`, `count` and `params`; a latent
// row keeps `stateSize` bytes of state between its calls.
struct TModuleNative {
    ScriptNative fn;
    const char* name;
    uint16_t result;
    uint32_t count;
    const uint16_t* params;
    bool latent = false;
    uint16_t stateSize = 0;
    const char* sig = nullptr;
    uint8_t flags = 0;
};

// A row registered by its signature text.
constexpr TModuleNative SigNative(ScriptNative fn, const char* name, const char* sig, uint8_t flags = 0) {
    return TModuleNative{fn, name, 0, 0, nullptr, false, 0, sig, flags};
}
// A latent row.
constexpr TModuleNative LatentNative(ScriptNative fn, const char* name, uint16_t stateSize, uint16_t result,
                                     uint32_t count, const uint16_t* params) {
    return TModuleNative{fn, name, result, count, params, true, stateSize};
}

// Registers one row; answers the engine's error name or null.
ErrName RegisterModuleNative(CScriptEngine& engine, const TModuleNative& row);

// Registers one row and logs a refusal as "<module>: <name> not registered: <error>"; answers 1
// when the row was registered, else 0.
uint32_t RegisterModuleNativeLogged(CScriptEngine& engine, const char* module, const TModuleNative& row);

// A module's own row type (fields `name`, `native`, `ret`, `count` and `params`, and `latent` and
// `stateSize` where it has them) as a TModuleNative.
template <class Row> constexpr TModuleNative ToModuleNative(const Row& row) {
    TModuleNative n{row.native, row.name, row.ret, row.count, row.params};
    if constexpr (requires { row.latent; }) n.latent = row.latent;
    if constexpr (requires { row.stateSize; }) n.stateSize = row.stateSize;
    return n;
}
constexpr const TModuleNative& ToModuleNative(const TModuleNative& row) {
    return row;
}

// Registers the rows of a table (any range of TModuleNative or of a module's own rows) in order,
// each turned into a TModuleNative by `toNative`. A refused row is logged and skipped. Answers
// how many rows were registered.
template <class Rows, class ToNative>
uint32_t RegisterModuleNatives(CScriptEngine& engine, const char* module, const Rows& rows,
                               ToNative toNative) {
    uint32_t registered = 0;
    for (const auto& row : rows) registered += RegisterModuleNativeLogged(engine, module, toNative(row));
    return registered;
}
template <class Rows>
uint32_t RegisterModuleNatives(CScriptEngine& engine, const char* module, const Rows& rows) {
    return RegisterModuleNatives(engine, module, rows, [](const auto& row) { return ToModuleNative(row); });
}

// The rows' names in registration order (the golden tests compare them with the frozen lists).
template <class Rows> std::vector<const char*> ModuleNativeNames(const Rows& rows) {
    std::vector<const char*> names;
    for (const auto& row : rows) names.push_back(row.name);
    return names;
}
