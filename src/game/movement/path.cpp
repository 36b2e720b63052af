/*
 * Registers the abstract path base with the persistent class system.
 */
#include "game/movement/path.h"

ZR_IMPLEMENT_CLASS(CZRPath, CZRPersistent, "CZRPath")
