// zoom_map_art.h -- what the zoom map and the whole-map pictures draw with: the object pass that
// decides which objects the zoom map plots and which it hides, the outline pictures of
// buildings, the terrain drawn from the small minimap terrain art, and two picture helpers.
//
// The pass's hidden mark is display state of this computer only: it lives in a side table of
// object handles here, never in an object's synchronised flags word, so no query, grid cell mask
// or state hash can see it. The sighted list (handles of the local player's objects whose sight
// circles the zoom map opens in its fog) is local too.
//
// Minimap terrain art: "assets/minimap/zoom<2 << z>/terrain/<the type's minimap name>" (the name
// translated for the season), one picture per terrain type, and the transition masks
// "assets/minimap/zoom<2 << z>/terrain/transitions/c<bits>.bmp" and "d<bits>.bmp" (mask n named
// by its bits 3..0 as "0"/"1", c0001 .. c1110), 8-bit pictures of one tile. A picture or mask
// that is missing leaves its slot empty and nothing is drawn for it.
//
// Everything here is display only and may use floating point.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CZRMap;
class CZRMapObj;
class CZRTerrain;
class CZRTerrainType;
class Entity;

// ---- the zoom-map object pass ----

// Flags the pass reads (the object's flags word).
constexpr uint32_t kZoomMapHiddenMark = 0x100000u; // kept in the side table, never in dwFlags
constexpr uint32_t kZoomMapSkipFlags = 0x8000000u | 0x40000u;

// What the pass found to plot: units and catapults the local player may see.
struct TZoomMapPlot {
    CZRMapObj* object = nullptr;
    bool catapult = false;
};

struct TZoomMapContext {
    uint32_t flagMask = 0;   // the objects (by their flags) the pass looks at
    int32_t localPlayer = 0; // whose exploration counts
    uint32_t seeFlags = 0;   // the local player's "seeflags": players whose objects it sees
    std::vector<TZoomMapPlot> plotted;
};

// The local player's context from the game state (player record's sight mask).
TZoomMapContext MakeZoomMapContext(uint32_t flagMask);

// Walks the objects of the rectangle (map units, clipped to the map) whose flags meet the mask,
// over the map's 256-unit object grid: whole cells inside the rectangle give all their objects,
// cells on its border only those whose position lies in it (borders included).
void CollectZoomMapObjects(CZRMap& map, const TRect& rect, TZoomMapContext& context);
// The per-object rules; always answers true (go on).
bool ZoomMapVisitObject(TZoomMapContext& context, CZRMapObj* object);

// The sighted list, filled by the pass; the zoom map empties it before each pass.
std::vector<uint16_t>& GetZoomMapSightedList();
// The hidden mark of the side table.
bool IsZoomMapHidden(const CZRMapObj* object);
void SetZoomMapHidden(const CZRMapObj* object);
// Clears every mark (the zoom map does so; marks stay until then).
void ClearZoomMapHidden();
// Clears one object's mark (its sight circle opened it).
void ClearZoomMapHidden(const CZRMapObj* object);

// ---- outlines ----

// The outline zoom of a map: 8, 16 or 32 when the right edge of its bounds is 0x1FFF, 0x3FFF or
// 0x7FFF, else 0 (no outlines).
int32_t OutlineZoomForMap(const TRect& mapBounds);
// "assets/outlines/zoom<zoom>/<colour>_<outline base name of the entity's path>.bmp" as a new
// 15-bit bitmap scaled from the zoom map's picture (sourceRect) to its window (windowRect):
// width' = width x window width / source width, the heights alike (inclusive sizes). Null for a
// missing or unreadable file, an entity without a path, or a source rectangle whose right edge
// is not greater than its left.
CBitmap* LoadEntityOutline(Entity* entity, const char* colour, const TRect& mapBounds,
                           const TRect16& windowRect, const TRect16& sourceRect);

// ---- terrain from the minimap art ----

class CZRMinimapTerrainRenderer {
public:
    static constexpr int32_t kTypes = 16;
    static constexpr int32_t kMasks = 14;

    // A flat picture of one tile row band per 64 map rows; z the zoom shift (0..5), tiles of
    // 64 >> z pixels.
    CZRMinimapTerrainRenderer(int32_t zoomShift) : m_Shift(zoomShift) {}

    // Loads one picture per terrain type (at most 16) and masks 1..14 of the sets "c" and "d";
    // missing files leave empty slots. Answers the number of files that could not be loaded.
    int32_t LoadMinimapTerrainArt(const CZRTerrainType* types, int32_t count, int32_t season);
    // Draws the map's terrain into the 24-bit bitmap (see the file comment).
    void Render(CBitmap* target, CZRTerrain& terrain);
    void ReleaseArt();

    // The art, for tests: RGB pixels (blue | green << 8 | red << 16) and mask weights.
    struct TArt {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> rgb;
        bool Empty() const { return rgb.empty(); }
    };
    struct TMask {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> weight;
        bool Empty() const { return weight.empty(); }
    };
    TArt& Art(int32_t type) { return m_Art[type]; }
    TMask& Mask(int32_t set, int32_t number) { return m_Masks[set][number - 1]; }
    int32_t Zoom() const { return 2 << m_Shift; }
    int32_t TileSize() const { return 64 >> m_Shift; }

private:
    int32_t m_Shift;
    TArt m_Art[kTypes];
    TMask m_Masks[2][kMasks];
};

// The mask number through which a type is blended over a tile with these corner types
// (top-left, top-right, bottom-right, bottom-left): 15 - (8, 4, 2, 1 for each corner of the type).
int32_t MinimapMaskNumber(uint32_t type, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                          uint32_t bottomLeft);
// The file of minimap mask `number` (1..14) of set 'c' or 'd' at a zoom.
std::string MinimapMaskPath(int32_t zoom, char set, int32_t number);

// Loads the art (types from the game's table, for the season), renders, releases.
void RenderMinimapTerrain(CBitmap* target, int32_t zoomShift, CZRTerrain& terrain,
                          const CZRTerrainType* types, int32_t count, int32_t season);

// The light of the zoom pictures on one 8-bit channel: S + trunc(S x (light - 16) / 20), held
// within 0..255.
inline int32_t LightChannel(int32_t s, int32_t light) {
    const int32_t v = s + s * (light - 16) / 20;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// Displaces the flat 24-bit picture (map row y at pixel row floor(y x 181 / 256) >> z) by the
// terrain's heights into the 24-bit target and shades it by the light grid.
void ProjectTerrainPicture(CBitmap* flat, CBitmap* target, int32_t zoomShift, CZRTerrain& terrain);
// Each target pixel (24-bit, half the source's size) is the mean of a 2 x 2 source block.
void HalveBitmap24(CBitmap* source, CBitmap* target);
// Moves the 15-bit target's pixels towards a colour (0x00BBGGRR, the top 5 bits of each channel)
// by the 16-bit mask's weights C (capped at 4096): ch' = ch - trunc((ch - colour) x C / 4096). The
// mask is centred on the point and clipped to `clip` and to every rectangle of `windows`.
void BlendMaskTowardsColor(CBitmap* target, const TRect& clip, TPoint centre, CBitmap* mask, uint32_t colour,
                           const std::vector<TRect>& windows = {});
