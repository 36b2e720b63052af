// obj_combat.h -- the combat rules applied to script objects: one blow between two objects, the
// splash of a catapult shot, when a blow lands, and the entity points a shot flies between.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class CZRScriptObj;
struct TEntityPoint;

// The global spell that makes every blow do maximum damage (the buildings' subsystem sets it).
void SetMaxDamageSpell(bool on);
bool GetMaxDamageSpell();

// h: change of the attacker's health, d: change of the target's.
void CalcDamage(CZRScriptObj* attacker, CZRScriptObj* target, int32_t* h, int32_t* d);
// Every unit or building whose edge lies within `radius` of the point takes its share of
// `damage`, scaled by the bonus percentage of the shot's class against the object's class.
// Buildings catching fire from it come with the buildings' subsystem.
void ApplySplashDamage(const void* shotClass, int32_t radius, int32_t damage, int32_t x, int32_t y);
// The game time the running attack lands: the action moment, plus the projectile's flight
// (animation 0 of the projectile class's entity) for a shooter.
uint32_t GetHitTime(CZRScriptObj* attacker);
// Entity point offsets placed at the view position of a map point, back to map points.
void EntityPointsToMap(const TEntityPoint* points, int count, int32_t x, int32_t y, TPoint* out);
// The closest pair of a's shot origins (type 3) and b's targets (type 4); an object without
// such points uses its position. The first pair found wins a tie.
void FindClosestEntityPoints(CZRScriptObj* a, CZRScriptObj* b, TPoint* outA, TPoint* outB);
