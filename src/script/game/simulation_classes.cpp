/*
 * Enters the persistent classes of the object model, then those of the simulation's subsystems,
 * into a class registry. One overload fills a registry the caller already has; the other creates
 * an empty one and hands it to the first, so both give the same classes in the same order.
 */
#include "script/game/simulation_classes.h"

#include "game/buildings/building.h"
#include "game/movement/dest_lock.h"
#include "game/objects/game_object_classes.h"
#include "game/queries/map_area_query.h"
#include "game/units/unit.h"
#include "object/class_registry.h"
#include "scenario/scenario_classes.h"

void RegisterSimulationClasses(CZRClassRegistry& registry) {
    // Append only, one line per subsystem, in subsystem order.
    RegisterObjectModelClasses(registry);
    RegisterGameObjectClasses(registry);
    RegisterMovementClasses(registry);
    RegisterUnitClasses(registry);
    RegisterBuildingClasses(registry);
    RegisterQueryClasses(registry);
    RegisterScenarioClasses(registry);
}

ErrName RegisterSimulationClasses() {
    CZRClassRegistry* reg = CreateEmptyClassRegistry();
    if (!reg) return ERR_ALLOCFAIL;
    RegisterSimulationClasses(*reg);
    return nullptr;
}
