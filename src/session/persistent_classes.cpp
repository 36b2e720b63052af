/*
 * Enters the simulation's classes first and, only if that succeeds, adds the session's to the same
 * registry.
 */
#include "session/persistent_classes.h"

#include "script/game/simulation_classes.h"
#include "object/class_registry.h"
#include "session/game_settings.h"

ErrName RegisterPersistentClasses() {
    if (ErrName err = RegisterSimulationClasses()) return err;
    RegisterSessionClasses(*GetClassRegistry());
    return nullptr;
}
