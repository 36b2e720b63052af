// hooks.h -- the world's hook tables: where one part of the simulation answers another that is
// built without it or that must not include it (the items' rules answer the item commands,
// the named-object registry the store bin, the global spells the buildings' script functions,
// the gates the path finder, the settlements and holders the units and buildings, the orders'
// dispatch the script functions that give orders, the attack bonus table the combat rules, the
// conversation windows the world's reset).
//
// Each entry is a small interface, declared beside the code that asks it, whose default methods
// are its null form: what the asker gets while nothing is installed. They are held as the ports
// are (ports/ports.h: TZRPort, TZRPortScope for tests); the part that answers installs itself and
// removes itself when it stops. Like the ports, the hooks are wiring: CZRWorld::Reset leaves them.
#pragma once

#include "engine/core/errors.h"
#include "game/world/hook_entries.h"
#include "game/world/ports/ports.h"

#include <cstdint>

class IScriptClassCompiler;
class IZRObjectNames;
class IZRItemRules;
class IBuildingScriptHooks;
class IZRPathGates;
class IZRUnitHolder;
class IZRBuildingSettlement;
class ObjList;
class Entity;
struct TArgBytes;

struct TZRHooks {
    TZRPort<IZRObjectNames> objectNames;  // game/objects/store_bin.h: the names of stored objects
    TZRPort<IZRItemRules> items;          // game/objects/item_use.h: using items, what they aim at
    TZRPort<IBuildingScriptHooks> buildingScripts;  // game/buildings/building_natives.h: spells, inns
    // game/movement/tile_pathfinder.h: the gates' part in path finding; null: no gate takes part.
    IZRPathGates* pathGates = nullptr;
    // game/units/unit_links.h: the holder (garrison, passengers) with a handle; null: none is.
    IZRUnitHolder* (*unitHolder)(uint16_t handle) = nullptr;
    // game/buildings/building_links.h: the settlement with a handle; null: none is.
    IZRBuildingSettlement* (*buildingSettlement)(uint16_t handle) = nullptr;
    TSettlementQueries settlementQueries;  // game/buildings/settlement_queries.h
    TUnitQueries unitQueries;              // game/units/unit_queries.h
    TCmdDispatchers dispatchers;           // game/objects/cmd_dispatch.h: orders to groups of objects
    // game/objects/script_class_services.h: the script classes' compiler (null: none), the view's
    // bitmaps and entities (filled in by the view; unset: every load fails), the translation of
    // shown names (null: the language's main table).
    IScriptClassCompiler* classCompiler = nullptr;
    TScriptClassViewHooks classView;
    ScriptClassTranslator classTranslator = nullptr;
    // game/objects/cmd.h: an ObjList argument handed to a script (the ObjList script type).
    bool (*cmdObjListArg)(ObjList* list, TArgBytes& bytes) = nullptr;
    // game/objects/combat_rules.h: the attack bonus table (the units' one); null: always 100.
    int32_t (*combatBonus)(const void* attackerClass, const void* defenderClass) = nullptr;
    // game/map/footprints.h: the entity of a decoration type (the decor table's); null: none.
    Entity* (*decorEntity)(uint32_t type) = nullptr;
    // game/map/decors.h: how the decor file's entity names become entities; null: the default.
    ErrName (*decorLoader)(const char* decorFile, const char* name, Entity** out) = nullptr;
    // scenario/conv_windows.h: ends the game's conversation windows when the world resets; the
    // list installs it when it makes its first window (null: none was ever made, none to end).
    void (*endConversations)() = nullptr;
};
