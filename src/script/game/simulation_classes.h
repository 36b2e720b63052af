// simulation_classes.h -- the simulation's persistent classes, entered by the layer above.
#pragma once

#include "engine/core/errors.h"

class CZRClassRegistry;

// Enters the object model's classes and then the simulation's, one subsystem after another in
// the fixed order: game objects, movement, units, buildings, queries, scenario content.
void RegisterSimulationClasses(CZRClassRegistry& registry);

// Creates a fresh registry holding the object model's and the simulation's classes (a whole game
// without a session: tests and tools of the simulation). ERR_ALLOCFAIL when it cannot be made.
ErrName RegisterSimulationClasses();
