// persistent_classes.h -- the class registry of a whole game, built at the start of a session.
#pragma once

#include "engine/core/errors.h"

// Creates the registry and enters every persistent class: the simulation's (with the object
// model's), then the session's own. Answers ERR_ALLOCFAIL when the registry cannot be made.
// Calling it again rebuilds it; DestroyPersistentClasses (object/class_registry.h) ends it.
ErrName RegisterPersistentClasses();
