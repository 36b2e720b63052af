// unit_movement.h -- the movement natives of the script type Unit: walking to points and objects
// (Unit::Goto, GotoEnter, GotoAttack), stopping, the formation moves, path queries, holders, the
// unexplored-point search and the walk animations.
//
// The destination natives are latent: they give the unit a retrying path (path_retry.h) and
// then ask to be called again after their interval until the unit has arrived, gives up (the
// give-up time aborts the script thread) or should look round again. Their 4-byte state word
// lies on the script stack between the arguments and the call byte and is read and written as
// a little-endian 32-bit value (1: a walk was ordered; 0: the unit stands). While such a native
// waits, unit flag 0x10000 is set, and the end of the walk calls the waiting native again at once
// (unit.h). Each native computes its own result when it is called again, so no result is ever
// handed into a script thread from outside.
//
// An argument that names no unit is reported ("The function 'Unit::Stop' called for an
// uninitialized or invalid object.") and gives the native's fixed invalid result; a unit on a
// ship cannot be sent anywhere (the natives wait in steps of 100 ms).
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CScriptEngine;
class CZRUnit;

// The module callback of the units' natives (the seventh of the module list). It registers,
// in this fixed order, the natives of the units' properties, those of fighting, then the movement
// natives below; the properties group registers nothing until it is built.
uint32_t RegisterUnitScriptFunctions(CScriptEngine& engine);
// The movement natives alone, in their fixed order.
void RegisterUnitMovementNatives(CScriptEngine& engine);
// Their names in registration order (two forms of Goto, PathTo and SetWalkAnim each).
std::vector<const char*> UnitMovementNativeNames();

// The unexplored point search of Unit::GetUnexploredPoint: a random probe of the square round
// the unit that its player has not explored, that is passable and whose terrain suits the unit;
// (-1, -1) when none. Draws once from the synchronised generator when it finds any.
TPoint FindUnexploredPoint(CZRUnit* unit, int32_t radius);
// Whether a destination native renews the unit's order without searching an exhausted path, or
// one whose last search failed, again: never before a failure; after e ms of failures true except
// for about one call in 2k + 1, k = min(10, e / 2048). Draws once from the synchronised generator.
bool KeepsExhaustedPath(CZRUnit* unit, uint32_t now);
// The side of the square the search probes for that radius and sight.
int32_t UnexploredSearchRadius(int32_t radius, int32_t sight);
