// terrain_type.h -- CZRTerrainType, one of the sixteen terrain types a terrain index selects: its
// texture name and kind, animation frames, transition masks and the terrain drawn over its
// borders, and its passability.
//
// The game fills its table from "assets/terrain/terrains.xml", one type per "layer" element in
// file order (ReadTerrainLayers). ReadXML keeps what the element says and has the layer that
// draws load the texture through the world's terrain art port (game/world/ports/terrain_art.h):
// the picture, its average colour and the rows of one frame. Without that layer the record
// carries no picture and the average colour stays 0. A game reads its layers with the textures
// left for later: nothing of the simulation looks at a picture, so a game without a view never
// reads them, and the view loads them when it first draws the terrain (LoadTerrainTextures).
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <memory>
#include <string>

struct TXMLElement;
// A loaded texture; only the layer that draws knows its contents.
struct TZRTerrainTexture;

class CZRTerrainType {
public:
    // The table's defaults.
    CZRTerrainType() = default;

    // Fills the record from one "layer" element: frames back to 1 and dark to 0, then the
    // attributes (names without case, decimal numbers, unknown ones ignored); the kind from the
    // image's extension ("vq" 1, "bmp" 0, anything else keeps it); the image name translated for
    // `season` (1..3; another value keeps the name as written); then the texture
    // "assets/terrain/<translated name>" through the terrain art port, whose error is answered;
    // with `loadTexture` false the texture is only noted, for LoadTexture.
    ErrName ReadXML(const TXMLElement* element, int32_t season, bool loadTexture = true);

    // Loads the texture ReadXML noted and has not loaded yet, through the terrain art port; the
    // port's error (the type keeps no picture and is not asked again until the next ReadXML).
    // Nothing to do (null) for a type without an image or whose texture was asked for already.
    ErrName LoadTexture();
    // Whether ReadXML noted a texture that has not been asked for yet.
    bool TexturePending() const { return m_TexturePending; }

    enum : int32_t { kBitmap = 0, kVQ = 1 };
    // The highest "transition" kept: the set and the set below it for odd tile rows must be
    // among the 32 sets; larger values are clamped to it, negative ones to 0.
    static constexpr int32_t kLastTransitionSet = 30;

    int32_t kind = kBitmap;
    int32_t frame = 0;
    int32_t frames = 1;
    int32_t rowsPerFrame = 0;  // texture height / frames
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
    std::shared_ptr<TZRTerrainTexture> texture;  // null: no picture (none loaded, or none loads)

private:
    std::string m_TexturePath;  // "assets/terrain/<seasonImage>"; empty without an image
    bool m_TexturePending = false;
};

// When ReadTerrainLayers loads the types' textures: as each layer is read (a failing texture
// stops the file), or when LoadTerrainTextures asks.
enum class TTerrainTextures { kNow, kOnFirstUse };

// Reads the "layer" elements of the file (names without case; other elements ignored) into
// table[0], table[1], ... in file order for the season; *count is the number read, also after a
// failure. Layers past `capacity` are ignored with a log line (a terrain index could never select
// them). The XML reader's error or the first failing layer's, which stops the file.
ErrName ReadTerrainLayers(const char* path, int32_t season, CZRTerrainType* table, int32_t capacity, int32_t* count,
                          TTerrainTextures textures = TTerrainTextures::kNow);

// Loads the pending textures of table[0 .. count - 1] (CZRTerrainType::LoadTexture): every type
// is tried, the first error is answered. A second call loads nothing more.
ErrName LoadTerrainTextures(CZRTerrainType* table, int32_t count);
