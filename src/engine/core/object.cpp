/*
 * Defines the string whose address identifies the root class to `IsKindOf`.
 */
#include "engine/core/object.h"

const char CObject::s_ClassName[] = "CObject";
