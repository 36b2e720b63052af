// map_pictures.h -- pictures of the whole map.
//
// The world rectangle is the map's extent in view coordinates: left and right of the map's
// bounds, top and bottom projected ((y x 181) >> 8). Both renderers reduce by d = 2^k, k the
// smallest number with (world width / 1024) < 2^k (at least 1).
//
// RenderZoomMapImage: the zoom map's background. The terrain is drawn flat from the minimap
// terrain art at twice the size (shift k - 1), displaced and lit by the heights and light grid,
// halved; the icons of every non-unit object and decoration are blended in, sorted by y then x
// so lower ones cover higher ones; the result is dithered to 15 bits and cut to the world
// rectangle. Units never appear in it (the zoom map draws them live).
//
// RenderMapToBMP: the map drawn through a map view block by block (1024 x 1024 world units at a
// time, never more), each block shrunk by f = 2^(k - 1) by averaging the f x f pixels it covers,
// every second pixel of them on worlds wider than 8192 and every fourth on worlds wider than
// 16384. The console is cleared first and the fog switched off while it draws.
//
// Both are display only: nothing here touches synchronised state.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CBitmap;
class CZRMap;
class CZRPersistStream;
class CZRTerrainType;
class CZRView;
class Entity;

// The world rectangle of a map.
TRect MapWorldRect(const CZRMap& map);
// The reduction k of a world width: the smallest k >= 1 with (width / 1024) < 2^k.
int32_t WorldReduction(int32_t worldWidth);
// The averaging step of RenderMapToBMP: 1, 2 above 8192, 4 above 16384.
int32_t WorldSampleStep(int32_t worldWidth);

struct TZoomImageArt {
    const CZRTerrainType* types = nullptr; // the game's terrain types (minimap art names)
    int32_t count = 0;
    int32_t season = 0;
};

// The icons of the zoom image: every map object that is not a unit (at its current position) and
// every decoration of the decor grid, mapped onto the picture reduced by d = 2^k, sorted by y then
// x (both ascending). Objects and decorations without an entity give none.
struct TZoomIconRecord {
    int32_t x = 0, y = 0;
    Entity* entity = nullptr;
};
std::vector<TZoomIconRecord> CollectZoomIconRecords(CZRMap& map);

// Renders the zoom image. An empty name gives it to the map (its zoom image); another name writes
// it as a BMP file (mounted path) and leaves the map's own image alone. "ALLOCFAIL" when a
// picture cannot be had; the writer's error.
ErrName RenderZoomMapImage(CZRMap& map, const TZoomImageArt& art, const char* name);
// The same, answering the picture instead of keeping or writing it.
std::unique_ptr<CBitmap> BuildZoomMapImage(CZRMap& map, const TZoomImageArt& art, ErrName* err);

// Where RenderMapToBMP sends its picture when it has no name: the zoom map's SetPicture (none:
// the picture is dropped). And how it clears the console on screen (none: nothing).
struct TMapPictureHooks {
    std::function<void(CBitmap* picture)> setZoomMapPicture;
    std::function<void()> clearConsole;
    // Runs after the view moved to each block, before it is drawn (the drawables' update).
    std::function<void()> prepareView;
};
TMapPictureHooks& MapPictureHooks();

// Renders the map through the view (the view's rectangle is put back afterwards when it lies in
// the world). An empty name hands the picture to the zoom map and clears the map's zoom image;
// another writes a BMP file. The game's fog is off while it draws and on again when it was.
ErrName RenderMapToBMP(CZRMap& map, CZRView& view, const char* name);
std::unique_ptr<CBitmap> BuildMapPicture(CZRMap& map, CZRView& view, ErrName* err);

// The zoom image of saved games before version 112: "width", "height", "pixeltype", then one
// "data" record per row. Reading bounds the size (1..4096 each way), the pixel type (a known one)
// and the rows (no more than the stream still holds) before the bitmap is made, and throws the
// stream's exception ("INVALIDFORMAT") on bad values; 0 x 0 reads as no picture.
constexpr int32_t kMaxZoomImageSide = 4096;
void PersistZoomImage(std::unique_ptr<CBitmap>& slot, CZRPersistStream& stream);
