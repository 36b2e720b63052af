// random_map.h -- the random map generator as the map's script functions reach it.
//
// The generator makes a new map on the current map from a settings file. Until it is built,
// no generator is installed and every request answers "Not implemented yet".
#pragma once

#include "engine/core/errors.h"

class CZRMap;

class IZRRandomMapGenerator {
public:
    virtual ~IZRRandomMapGenerator() = default;
    // Generates onto the map from the settings file; null or an error name.
    virtual ErrName Generate(CZRMap& map, const char* settingsFile) = 0;
};

// Installs the generator (null: none); the caller keeps ownership.
void SetRandomMapGenerator(IZRRandomMapGenerator* generator);
IZRRandomMapGenerator* GetRandomMapGenerator();
// Generates with the installed generator; "Not implemented yet" without one.
ErrName GenerateRandomMap(CZRMap& map, const char* settingsFile);
