// session_world.cpp -- see session_world.h.
#include "session/session_world.h"

#include "game/movement/formation_types.h"
#include "game/objects/cmd_registry.h"
#include "game/world/world.h"
#include "session/player_data.h"

// The header writes the table's size as a plain number, so changing only kPlayerColorCount stops
// the build here.
static_assert(sizeof(TZRSessionWorld::playerColors) / sizeof(uint32_t) == static_cast<size_t>(kPlayerColorCount));

// Defined here because destroying the two registry pointers needs their full types, which the
// header only declares.
TZRSessionWorld::TZRSessionWorld() = default;
TZRSessionWorld::~TZRSessionWorld() = default;

TZRSessionWorld& SessionWorldOf(CZRWorld& world) {
    std::unique_ptr<TZRSessionWorld>& part = world.Part<TZRSessionWorld>();
    if (!part) part = std::make_unique<TZRSessionWorld>();
    return *part;
}

TZRSessionWorld& SessionWorld() { return SessionWorldOf(GetWorld()); }
