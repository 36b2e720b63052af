/*
 * Defines the one error name that the object model itself adds.
 */
#include "object/object_errors.h"

const char ERR_HANDLENOTFREE[] = "HANDLENOTFREE";
