// random_map.h -- the random map generator as the simulation reaches it: making a new current map
// from a random-map settings record, and stamping a settlement template.
//
// Without a generator every generation answers "Not implemented yet" and leaves the current map
// as it is, and stamping does nothing.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CZRRandomMapSettings;

class IZRRandomMap {
public:
    virtual ~IZRRandomMap() = default;
    // Replaces the world's current map by one generated from the record (whose random races it
    // resolves in place); null or an error name. After an error in the generator itself the
    // partly built map is current; a record refused before it starts leaves the old map.
    virtual ErrName Generate(CZRRandomMapSettings& settings) {
        (void)settings;
        return ERR_NOTIMPL;
    }
    // Stamps the named settlement template at (x, y) for a player number (index + 1, 0 none).
    virtual void PlaceSettlement(int32_t index, const char* templateName, int32_t x, int32_t y, int32_t player,
                                 int32_t a, int32_t b) {
        (void)index, (void)templateName, (void)x, (void)y, (void)player, (void)a, (void)b;
    }
};
