// ai_hooks.h -- what the unit, ship, holder, building and settlement code tells the computer
// players (through the world's port), the squads' reports to the map analysis, and every
// computer player's view of each GAIKA.
//
// Common guard of the unit hooks: the AI is set up, the object is no template (object flag
// 0x8000000) and the AI does not ignore it (unit flag 0x800000). Objects that are gone do
// nothing. A unit is counted into its army once and out once (squads.h); a unit announced before
// the map analysis exists is queued and announced by AIInitGame.
//
// A player's view of a GAIKA (its LAIKA): flag 2 explored, 4 present (one of its own or shared-
// view players' squads stands there, or it owns the GAIKA's settlement); when presence is lost,
// "LastSeen" takes the game time (milliseconds) and "enemies" the strength of the enemy squads
// that stand there heading for it.
#pragma once

#include <cstdint>

class TZRSquad;

void AIOnObjectAdded(uint16_t unit);
void AIOnObjectRemoved(uint16_t unit);
void AINoteSquadFight(uint16_t unit);
void AIOnUnitOwnerSet(uint16_t unit);
void AIOnObjectMoved(uint16_t unit, int32_t oldX, int32_t oldY, int32_t newX, int32_t newY);
void AIOnUnitPathSet(uint16_t unit, int32_t x, int32_t y);
void AIReassignUnit(uint16_t unit);
void AIRemoveUnitValue(uint16_t unit);
void AIAddUnitValue(uint16_t unit);
void AIOnSettlementChanged(int32_t settlementNumber);

// Squad reports.
void AISquadMoved(uint16_t squad, uint16_t from, uint16_t to);
void AISquadDestChanged(uint16_t squad, uint16_t from, uint16_t to);
// 0 for from or to stands for the squad's own destination.
void AIOrderDestChanged(uint16_t squad, uint16_t from, uint16_t to);
void AICancelSquadOrder(uint16_t squad);

// The players' views.
constexpr int32_t kEnemyDistanceLimit[4] = {0, 1000, 6000, 32000};
void UpdateLAIKAs(uint16_t gaika);
// 0 none, 1 heading there, 2 standing there, 4 both; civil squads count only when asked.
int32_t SquadGAIKARelation(const TZRSquad* squad, uint16_t gaika, bool includeFlagged);
// 0 outside 0..15, 1 the same player, 2 allied, 4 enemy.
int32_t PlayerRelation(int32_t p, int32_t q);
int32_t FilterEnemySquad(int32_t v, const TZRSquad* squad, uint16_t gaika, int32_t player);

// The execution AI's view of the armies' squads (installed with the computer players' port).
void InstallSquadAccess();
