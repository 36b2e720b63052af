// entity_library.h -- the entity library as the view uses it (one entity per path, shared by
// every object that names it), the asset names derived from entity paths, and the minimap icons
// of entities.
//
// Paths are cache keys byte for byte: "a.ent.xml" and "A.ent.xml" are two entries (the file
// layer may find one file for both). Entities load their data through the game's library
// (game/entity/entity_data.h) and their pictures here, on first use.
//
// Asset name of an entity path: the path without its first 7 characters ("assets/") and its last
// 8 (".ent.xml"), every "/" replaced by "-". Outline base name: the path without its season
// suffix (the first of " as.ent.xml", " w.ent.xml", "_as.ent.xml", "_w.ent.xml", "_a.ent.xml",
// " a.ent.xml" that ends it, any case; else ".ent.xml"), "/" replaced by "-", letters lowered.
//
// Minimap icons: the entity's first state is drawn around the centre of a 1536 x 1536 work area
// with and without shadow images; shadow-only pixels become black at alpha 128, the others the
// picture's colour at alpha 255. For zoom z (8, 16, 32) the half width f (the larger reach left or
// right of the centre) grows to the next multiple of z above it, the icon is (2f + 1) / z wide
// (the same for the height), and each icon pixel averages its z x z block: alpha over all pixels,
// colour over those with alpha 17 or more. Icons are 32-bit BMP pictures
// "assets/minimap/zoom<z>/entities/<asset name>.bmp".
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class Entity;

// Entity::Load: the shared entity of the path with its pictures loaded; the reader's error (and
// nothing cached) when it cannot be read.
ErrName LoadEntity(const char* path, Entity** out);
// The path an entity was loaded under, or null.
const char* GetEntityFileName(const Entity* entity);
// Deletes every entity of the library (their drawables must be gone).
void ClearEntityCache();

std::string GetEntityAssetName(const char* path);
std::string GetOutlineBaseName(const char* path);

// The block grid of an icon at one zoom, from the extremes of the drawn pixels in the work area.
struct TIconGrid {
    int32_t halfWidth = 0, halfHeight = 0;
    int32_t width = 0, height = 0;
    int32_t left = 0, top = 0;  // the grid's first pixel in the work area
};
constexpr int32_t kIconWorkSize = 1536;
constexpr int32_t kIconCentre = 768;
TIconGrid IconGridFor(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY, int32_t zoom);

// Draws an entity's first state into a 15-bit bitmap with the entity's position at (x, y);
// shadow images only when asked.
void RenderEntityPicture(CBitmap* target, int32_t x, int32_t y, Entity* entity, bool withShadows);
// The 32-bit icons of one entity (zooms 8, 16, 32 in this order); none when nothing is drawn.
std::vector<std::unique_ptr<CBitmap>> BuildEntityIcons(Entity* entity);

// Where the icons go: (mounted path, picture) -> error. The default writes through the file layer.
using TIconWriter = std::function<ErrName(const std::string& path, CBitmap* icon)>;
// Writes the icons of every ".ent.xml" file under `root` (default "assets/", folders in sorted
// order); answers the number written.
int32_t BuildMinimapEntityIcons(const char* root = "assets/", const TIconWriter& writer = nullptr);

// The icons of one zoom, loaded when first asked for; failures are not kept.
class CZREntityIconCache {
public:
    explicit CZREntityIconCache(int32_t zoom) : m_Zoom(zoom) {}
    ~CZREntityIconCache();
    CBitmap* GetEntityIcon(Entity* entity);
    // Blends the icon centred at (x, y) into a 24-bit bitmap: channel = (icon x a + target x
    // (256 - a)) >> 8 for every icon pixel with alpha a > 0.
    void DrawEntityIcon(CBitmap* target, int32_t x, int32_t y, Entity* entity);
    void ClearEntityIconCache();

private:
    int32_t m_Zoom;
    std::map<const Entity*, std::unique_ptr<CBitmap>> m_Icons;
};
