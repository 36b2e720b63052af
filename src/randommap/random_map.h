// random_map.h -- making a new current map from a random-map settings record.
//
// GenerateRandomMap checks the record first ("BADPARAMS", and the running map untouched, for a
// size other than 8192, 16384 or 32768 units, a race byte outside 0, 1, 2 and 0xFF, or a template
// name over 1024 bytes). It then resolves the slots of race 2 in slot order, one draw of the
// world's synchronised generator each (the record is changed in place, so the caller sees the
// peoples drawn), replaces the world's current map by an empty one of the record's size, runs
// the generator, rebuilds the pass grid and erases the units that ended up where they cannot
// stand. A generator error is answered unchanged and the partly built map stays current: game
// start fails with it rather than playing that map.
//
// The program installs the generator into the world's port (game/world/ports/random_map.h), so
// that game start and the script function _RandomTerrain2 reach it.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "randommap/random_map_generator.h"

#include <cstdint>
#include <vector>

class CZRMap;
class CZRMapObj;
class CZRRandomMapSettings;

// Generates a new current map from the record, with the stages given (the built ones by default);
// the generator's time line goes to *timeline when given (also after a failure).
ErrName GenerateRandomMap(CZRRandomMapSettings& settings, const TRandomMapStages& stages = GetRandomMapStages(),
                          std::vector<TRmStageTime>* timeline = nullptr);
// The same with the default record around a template file (DefaultRandomMapSettings).
ErrName GenerateRandomMapFromFile(const char* templateName);

// Appends the objects inside the rectangle whose flags meet the mask and that cannot stay where
// they stand: on a blocked pass cell with a class that keeps the default "initial_z", or a water
// unit off water (code 13). Object cells are walked row by row, left to right, each in its order.
void CollectMisplacedUnits(CZRMap& map, const TRect& rect, uint32_t mask, std::vector<CZRMapObj*>* out);

// The generator in the world's port, and out again.
void InstallRandomMapPort();
void RemoveRandomMapPort();
