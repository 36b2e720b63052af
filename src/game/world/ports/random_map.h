// random_map.h -- the random map generator as the simulation reaches it: generating a new map on
// the current one from a settings file, and stamping a settlement template.
//
// Without a generator every generation answers "Not implemented yet" and stamping does nothing.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CZRMap;

class IZRRandomMap {
public:
    virtual ~IZRRandomMap() = default;
    // Generates onto the map from the settings file; null or an error name.
    virtual ErrName Generate(CZRMap& map, const char* settingsFile) {
        (void)map, (void)settingsFile;
        return ERR_NOTIMPL;
    }
    // Stamps the named settlement template at (x, y) for a player number (index + 1, 0 none).
    virtual void PlaceSettlement(int32_t index, const char* templateName, int32_t x, int32_t y, int32_t player,
                                 int32_t a, int32_t b) {
        (void)index, (void)templateName, (void)x, (void)y, (void)player, (void)a, (void)b;
    }
};
