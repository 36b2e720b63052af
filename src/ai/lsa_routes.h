// lsa_routes.h -- routes across water: chains of land and sea areas (LSAs) from one area to
// another in which every water area offers a usable transport ship of the player, the ship need
// noted where a ship is missing, and the small LSA and ship queries behind them.
//
// Every LSA and player index is checked: an LSA at or beyond the count, or a player outside
// 0..15, answers 0 (or none) and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

uint16_t GetGAIKALSA(uint16_t gaika);
uint16_t GetLSAAtPoint(int32_t x, int32_t y);
int32_t GetShipsOf(int32_t player, uint16_t lsa);
// The ship counts of the player's allies (relation 2) or enemies (relation 4) in the LSA.
int32_t GetAllyShips(int32_t player, uint16_t lsa);
int32_t GetEnemyShips(int32_t player, uint16_t lsa);
int32_t GetShipNeed(int32_t player, uint16_t lsa);

// A ship of the player in the water LSA that can carry a transport (idle; advancing towards no
// enemy; or already boarding for this same transport: its "aitranssig" is text and its "aitrans"
// pair is (key, object)); 0xFFFF for none. Ships gone or dead are erased from the LSA's list.
uint16_t FindTransportShip(uint16_t lsa, const std::string& text, int32_t key, int32_t object, int32_t player);
// The number of LSAs on the route from src to dst (both included), 0 for none; the route in
// order when asked for. A water area on the way without a usable ship stops the search there;
// when no route exists, the nearest such area where the player has no ship gets a ship need.
int32_t FindLSARoute(uint16_t src, uint16_t dst, int32_t player, const std::string& text, int32_t key, int32_t object,
                     std::vector<uint16_t>* route = nullptr);

// The distinct squad ids of the units of the list, in order of first appearance.
void AICollectUnitSquads(const std::vector<uint16_t>& handles, std::vector<uint32_t>* out);
