// unit_food.h -- the food search of a hungry unit (its game-time thread 31).
//
// A unit of an eating class whose food has run out looks around for a ration of its class's
// "max_food": first through the stores of the settlements whose owners support the unit's player,
// then through a circle walk over the objects that carry food. Of what it may use (owned by a
// player it is allied with, within its sight) it remembers the best store, the best food wagon and
// the best unit, and takes from the first of those that can give: a store gives up to the ration,
// a wagon the smaller of the ration and its load, a unit at most half of its food (a unit with 1
// food is never taken from). A search that finds nothing is scheduled again, and the local
// player is told that the army is starving.
//
// A unit inside a settlement's garrison eats from the settlement's store (the feeding chain), so
// it only schedules its search again, unless the settlement's central building is a catapult: then
// the crew member searches from the catapult's place with the catapult's sight, at most once per
// 500 ms of game time for the whole crew (IZRFoodSearchSite, unit_links.h). A unit off the map
// (aboard a ship) finds nothing: the feeding chain feeds it from the wagons aboard.
#pragma once

#include <cstdint>

class CZRUnit;

// What one run of the search did (the tests read it).
struct TFoodSearchResult {
    bool searched = false;   // the search ran (the unit eats, had no food and was not held back)
    bool forSite = false;    // it ran for a catapult, from its place
    int32_t judged = 0;      // objects weighed as sources
    int32_t ration = 0;      // food the unit gained
};

// A catapult's crew searches at most once per this many ms of game time.
constexpr int32_t kFoodSearchSiteInterval = 500;
// The search reaches this far beyond the unit's sight (the sight test still applies).
constexpr int32_t kFoodSearchExtraReach = 512;

// Runs the unit's food search once; CZRUnit::OnFeedThread calls it.
TFoodSearchResult RunUnitFoodSearch(CZRUnit* unit);
