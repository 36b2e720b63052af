// terrain_type.h -- CZRTerrainType, one of the sixteen terrain types a terrain index selects: its
// texture name and kind, animation frames, transition masks and the terrain drawn over its
// borders, and its passability.
//
// The game fills its table from "assets/terrain/terrains.xml", one type per "layer" element in
// file order (ReadTerrainLayers). ReadXML keeps what the element says; the texture itself is
// loaded by the terrain drawing, which is not part of this build yet, so the record carries no
// picture and the average colour stays 0.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>

struct TXMLElement;

class CZRTerrainType {
public:
    // The table's defaults.
    CZRTerrainType() = default;

    // Fills the record from one "layer" element: frames back to 1 and dark to 0, then the
    // attributes (names without case, decimal numbers, unknown ones ignored); the kind from the
    // image's extension ("vq" 1, "bmp" 0, anything else keeps it); the image name translated for
    // `season` (1..3; another value keeps the name as written).
    ErrName ReadXML(const TXMLElement* element, int32_t season);

    enum : int32_t { kBitmap = 0, kVQ = 1 };

    int32_t kind = kBitmap;
    int32_t frame = 0;
    int32_t frames = 1;
    int32_t type = 0;
    int32_t transition = 2;
    int32_t transitionTerrain = -1;
    int32_t animateTransition = 0;
    uint16_t averageColor = 0;
    int32_t passable = 1;
    int32_t passableWater = 0;
    int32_t dark = 0;
    std::string image;        // as the file writes it
    std::string seasonImage;  // the image name for the season
    std::string display;
    std::string minimap;
};

// Reads the "layer" elements of the file (names without case; other elements ignored) into
// table[0], table[1], ... in file order for the season; *count is the number read, also after a
// failure. A file with more layers than `capacity` is refused ("INVALIDFORMAT") rather than half
// used: a terrain index could never select the rest. The XML reader's error or the first layer's.
ErrName ReadTerrainLayers(const char* path, int32_t season, CZRTerrainType* table, int32_t capacity, int32_t* count);
