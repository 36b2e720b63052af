// hook_entries.h -- the value types that the world's hook table (hooks.h) holds, declared with
// the world so that it stays below the folders that ask them and fill them in. Each is described
// with the code that uses it: the settlement queries (game/buildings/settlement_queries.h), the
// unit queries (game/units/unit_queries.h), the order dispatchers (game/objects/cmd_dispatch.h)
// and the script classes' view hooks and translator (game/objects/script_class_services.h).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "script/script_value.h"

#include <cstdint>
#include <string>
#include <vector>

class CCmdDesc;
class Entity;
struct TSharedBitmap;

struct TSettlementQueries {
    // The ID of the settlement with this handle; false when the handle is no settlement.
    bool (*settlementId)(uint16_t handle, int32_t* id) = nullptr;
    // The ID of the settlement that the building with this handle belongs to; false when the
    // handle is no building.
    bool (*buildingSettlementId)(uint16_t handle, int32_t* id) = nullptr;
};

struct TUnitQueries {
    // Sets or clears the freedom bit (0x1000) of the unit's state word; false for no unit.
    bool (*setFreedom)(uint16_t handle, bool free) = nullptr;
    // Whether every unit of the hero's army is outside; false for no hero.
    bool (*isArmyOutside)(uint16_t handle, bool* outside) = nullptr;
};

// The default command of a group, as for a right click. player: an index, or -1 for a list.
using DefaultCmdDispatcher = void (*)(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1,
                                      bool flag2, int32_t player);
// A named command for a group.
using CmdDispatcher = void (*)(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                               bool flag1, bool flag2, int32_t player);
// A command-bar order for a player's selection, which the installed dispatcher splits into
// groups.
using GroupCmdDispatcher = void (*)(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target,
                                    bool flag1, bool flag2, int32_t player);

// The installed dispatchers (null: none).
struct TCmdDispatchers {
    DefaultCmdDispatcher defaultCmd = nullptr;
    CmdDispatcher cmd = nullptr;
    GroupCmdDispatcher groups = nullptr;
};

// The view's shared bitmap cache and entity descriptions. Unset hooks fail every load with
// "Not implemented yet", so icons and entities stay empty.
struct TScriptClassViewHooks {
    // A bitmap by file name with one reference, or null with the error in *outErr.
    TSharedBitmap* (*loadBitmap)(const char* name, ErrName* outErr) = nullptr;
    void (*addRefBitmap)(TSharedBitmap* bitmap) = nullptr;
    void (*releaseBitmap)(TSharedBitmap* bitmap) = nullptr;
    // The entity of that name, loaded and cached by the view, which keeps it.
    ErrName (*loadEntity)(const char* name, Entity** out) = nullptr;
};

// Translation of shown names: `value` looked up with the context; the value itself when the
// table has no entry.
using ScriptClassTranslator = std::string (*)(const char* value, const char* context);
