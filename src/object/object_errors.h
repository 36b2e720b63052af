// object_errors.h -- error names of the object model.
// The persist code answers mostly core and file names; these are the ones of its own.
#pragma once

#include "engine/core/errors.h"

// A handle slot that already holds an object (the same one included).
extern const char ERR_HANDLENOTFREE[];
