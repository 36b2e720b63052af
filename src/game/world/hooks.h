// hooks.h -- the world's hook tables: where one part of the simulation answers another that is
// built without it (the scenario content answers the item commands, the named-object registry
// answers the store bin).
//
// Each entry is a small interface, declared beside the code that asks it, whose default methods
// are its null form: what the asker gets while nothing is installed. They are held as the ports
// are (ports/ports.h: TZRPort, TZRPortScope for tests); the part that answers installs itself and
// removes itself when it stops. Like the ports, the hooks are wiring: CZRWorld::Reset leaves them.
#pragma once

#include "game/world/ports/ports.h"

class IZRObjectNames;
class IZRItemRules;

struct TZRHooks {
    TZRPort<IZRObjectNames> objectNames;  // game/objects/store_bin.h: the names of stored objects
    TZRPort<IZRItemRules> items;          // scenario/item_use.h: using items, what they aim at
};
