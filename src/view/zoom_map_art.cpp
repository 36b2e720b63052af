/*
 * Decides what the zoom map shows of the objects and builds its outline and terrain pictures. The
 * object pass takes a context with the local player's sight, walks a rectangle, and sorts each
 * visited object into the context's plot list, the sighted list, the hidden set or none of them;
 * the two lists and the set keep growing until a caller empties them. Terrain goes through two
 * stages: the renderer blends tile art into a flat 24-bit picture, and the projection step bends
 * such a picture by the height grid and shades it by the light grid. The renderer must load its
 * art before it draws, because empty slots are passed over. Halving, outline scaling and mask
 * blending are independent helpers that share no state with the rest.
 */
#include "view/zoom_map_art.h"

#include "engine/core/memory.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/buildings/building.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/objects/seasons.h"
#include "game/units/catapult.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "view/bitmap_helpers.h"
#include "view/entity_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace zoom_map_art_detail {

// Class integers that were never given hold this value.
constexpr int32_t kUnsetClassValue = -15000000;

// Passes only append here, so an object visited by two passes is listed twice unless the list is
// emptied between them.
std::vector<uint16_t> g_Sighted;
// Keyed by handle rather than pointer, so a lookup never follows a stored object; marking the same
// object twice leaves one entry.
std::unordered_set<uint32_t> g_Hidden;

// The unset value is itself nonzero, so it needs its own test, or a flag that was never given
// would read as switched on. A missing class also reads as off.
bool ClassFlag(const CZRScriptClass* cls, int32_t CZRScriptClass::*field) {
    return cls && cls->*field != 0 && cls->*field != kUnsetClassValue;
}

// A missing class or a sight that was never given counts as 0, which the object pass treats as
// opening no fog.
int32_t SightOf(const CZRScriptObj* obj) {
    const CZRScriptClass* cls = obj->GetScriptClass();
    return cls && cls->m_sight != kUnsetClassValue ? cls->m_sight : 0;
}

// Dead for the maps: a unit at 0 health, and a building at 0 health (buildings never die, they
// break, and a broken building shows nothing of its owner's sight).
bool IsGone(CZRScriptObj* obj) {
    return obj->IsDead() || obj->GetHealth() <= 0;
}

// A picture file as RGB pixels (blue | green << 8 | red << 16) or as mask weights.
CBitmap* ReadPicture(const std::string& path) {
    // The error text is dropped; callers judge success by the returned pointer alone and own the
    // bitmap they get.
    const char* err = nullptr;
    return ReadBitmapPath(path.c_str(), &err, false);
}

// Widens each channel to 0..255 by scaling, not shifting, so full intensity stays full: 31 x 255 /
// 31 = 255, and 16 becomes 131. The result is always packed with blue in the low byte, whatever
// the source format.
uint32_t ToRgb(CBitmap* b, uint32_t p) {
    switch (b->Type()) {
        case PIXEL_555: {
            const uint32_t r = p >> 10 & 31, g = p >> 5 & 31, bl = p & 31;
            return (bl * 255 / 31) | (g * 255 / 31) << 8 | (r * 255 / 31) << 16;
        }
        case PIXEL_565: {
            const uint32_t r = p >> 11 & 31, g = p >> 5 & 63, bl = p & 31;
            return (bl * 255 / 31) | (g * 255 / 63) << 8 | (r * 255 / 31) << 16;
        }
        case PIXEL_INDEX8: {
            TColor c;
            // GetEntry answers zero on success, hence the negation. Without a palette or a valid
            // entry the index itself is used as a grey level.
            if (b->Palette() && !b->Palette()->GetEntry(p, &c))
                return c.blue | c.green << 8 | uint32_t{c.red} << 16;
            return p | p << 8 | p << 16;
        }
        default:
            return p & 0xFFFFFF;
    }
}

} // namespace zoom_map_art_detail

// ---- the object pass ----

TZoomMapContext MakeZoomMapContext(uint32_t flagMask) {
    TZoomMapContext c;
    c.flagMask = flagMask;
    TGameState& state = GetWorld().State();
    c.localPlayer = state.localPlayer;
    // With no player record seeFlags stays 0, so no object counts as seen and only always-visible
    // classes on explored ground can be plotted.
    if (CZRPlayer* p = state.GetPlayer(state.localPlayer)) c.seeFlags = p->sightMask;
    return c;
}

// Adds to the context's plot list without clearing it, so a context used for a second rectangle
// keeps the finds of the first.
void CollectZoomMapObjects(CZRMap& map, const TRect& rect, TZoomMapContext& context) {
    map.WalkSlots(TRectWalkShape{rect}, context.flagMask, [&](CZRGridObj* g) {
        ZoomMapVisitObject(context, CZRMapObj::FromGrid(g));
        return false;
    });
}

// Sorts one object by type and visibility. Units are tried first, then buildings, with catapults
// handled as a kind of building; whatever is left can only reach the sighted list.
bool ZoomMapVisitObject(TZoomMapContext& c, CZRMapObj* object) {
    if (object->dwFlags & kZoomMapSkipFlags) return true;
    auto* obj = ZrCast<CZRScriptObj>(object);
    if (!obj) return true;
    // Limiting the match to the player bits keeps other flags that both words might share from
    // making an object look seen.
    const bool seen = (obj->dwFlags & c.seeFlags & kMapObjPlayerMask) != 0;
    const CZRScriptClass* cls = obj->GetScriptClass();
    if (auto* unit = ZrCast<CZRUnit>(obj)) {
        if (zoom_map_art_detail::IsGone(unit) || unit->TestUnitFlags(kUnitMinimap)) return true;
        // Being seen is tested before the hidden flag, so a seen unit is plotted even when that
        // flag is set. An unseen one needs both an always-visible class and explored ground;
        // failing that, it gets the hidden mark.
        if (seen) {
            c.plotted.push_back(TZoomMapPlot{unit, false});
        } else if (unit->dwFlags & kMapObjHidden) {
            return true;
        } else if (zoom_map_art_detail::ClassFlag(cls, &CZRScriptClass::m_always_visible_on_minimap) &&
                   IsExplored(unit->GetPos(), c.localPlayer)) {
            c.plotted.push_back(TZoomMapPlot{unit, false});
        } else {
            SetZoomMapHidden(unit);
        }
        return true;
    }
    const bool catapult = ZrCast<CZRCatapult>(obj) != nullptr;
    if (ZrCast<CZRBuilding>(obj)) {
        if (zoom_map_art_detail::IsGone(obj)) return true;
        // A seen catapult with a positive sight lands in both lists, as a plot and as a sight
        // circle. Other seen buildings are never plotted here and count only through their sight.
        if (seen) {
            if (catapult) c.plotted.push_back(TZoomMapPlot{obj, true});
            if (zoom_map_art_detail::SightOf(obj) > 0)
                zoom_map_art_detail::g_Sighted.push_back(static_cast<uint16_t>(obj->GetHandle()));
        } else if ((obj->dwFlags & kMapObjHidden) || !catapult) {
            return true;
        } else if (zoom_map_art_detail::ClassFlag(cls, &CZRScriptClass::m_always_visible_on_minimap) &&
                   IsExplored(obj->GetPos(), c.localPlayer)) {
            c.plotted.push_back(TZoomMapPlot{obj, true});
        } else {
            SetZoomMapHidden(obj);
        }
        return true;
    }
    if (!zoom_map_art_detail::IsGone(obj) && seen && zoom_map_art_detail::SightOf(obj) > 0)
        zoom_map_art_detail::g_Sighted.push_back(static_cast<uint16_t>(obj->GetHandle()));
    return true;
}

// Hands out the live list, not a copy, so a caller can empty it through this reference.
std::vector<uint16_t>& GetZoomMapSightedList() {
    return zoom_map_art_detail::g_Sighted;
}
bool IsZoomMapHidden(const CZRMapObj* object) {
    return object && zoom_map_art_detail::g_Hidden.count(object->GetHandle()) != 0;
}
void SetZoomMapHidden(const CZRMapObj* object) {
    if (object) zoom_map_art_detail::g_Hidden.insert(object->GetHandle());
}
void ClearZoomMapHidden() {
    zoom_map_art_detail::g_Hidden.clear();
}
void ClearZoomMapHidden(const CZRMapObj* object) {
    if (object) zoom_map_art_detail::g_Hidden.erase(object->GetHandle());
}

// ---- outlines ----

int32_t OutlineZoomForMap(const TRect& b) {
    // The match is exact, so a right edge of 0x2000 gives 0 and LoadEntityOutline then returns
    // null.
    switch (b.right) {
        case 0x1FFF:
            return 8;
        case 0x3FFF:
            return 16;
        case 0x7FFF:
            return 32;
        default:
            return 0;
    }
}

CBitmap* LoadEntityOutline(Entity* entity, const char* colour, const TRect& mapBounds,
                           const TRect16& windowRect, const TRect16& sourceRect) {
    const char* path = entity ? GetEntityFileName(entity) : nullptr;
    // An inclusive source width of at least 2 is required here, which also keeps the later
    // division by srcW away from zero.
    if (!path || !colour || sourceRect.right <= sourceRect.left) return nullptr;
    const int32_t zoom = OutlineZoomForMap(mapBounds);
    if (!zoom) return nullptr;
    char name[512];
    std::snprintf(name, sizeof name, "assets/outlines/zoom%d/%s_%s.bmp", zoom, colour,
                  GetOutlineBaseName(path).c_str());
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture(LoadBitmap16(name, &err));
    if (!picture) return nullptr;
    // Bounds are inclusive, hence the + 1. Using 64 bits keeps the products below from
    // overflowing.
    const int64_t winW = windowRect.right - windowRect.left + 1,
                  winH = windowRect.bottom - windowRect.top + 1;
    const int64_t srcW = sourceRect.right - sourceRect.left + 1,
                  srcH = sourceRect.bottom - sourceRect.top + 1;
    // The source height has to be checked before it becomes a divisor on the next line.
    if (srcH <= 0 || winW <= 0 || winH <= 0) return nullptr;
    // A picture 100 wide, a window 0..799 and a source 0..399 give 100 x 800 / 400 = 200 pixels.
    // The 4096 limit bounds the allocation and keeps the corner casts within int16_t.
    const int64_t w = picture->Width() * winW / srcW, h = picture->Height() * winH / srcH;
    if (w < 1 || h < 1 || w > 4096 || h > 4096) return nullptr;
    auto scaled = std::make_unique<CBitmap>();
    // Create answers nonzero on failure; both bitmaps are then freed by their owners.
    if (scaled->Create(static_cast<int32_t>(w), static_cast<int32_t>(h), PIXEL_555, nullptr, 1))
        return nullptr;
    const TRect16 to{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
    StretchBlit16(scaled.get(), to, picture.get(), picture->GetBounds(), to);
    // Ownership passes to the caller, who must delete the bitmap.
    return scaled.release();
}

// ---- terrain from the minimap art ----

int32_t MinimapMaskNumber(uint32_t type, uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl) {
    // A set bit marks a corner that is not of this type. With the type at top-left and bottom-left
    // the result is 15 - (8 + 1) = 6, which MinimapMaskPath spells 0110.
    return 15 - ((tl == type ? 8 : 0) + (tr == type ? 4 : 0) + (br == type ? 2 : 0) + (bl == type ? 1 : 0));
}

std::string MinimapMaskPath(int32_t zoom, char set, int32_t number) {
    char name[96];
    std::snprintf(name, sizeof name, "assets/minimap/zoom%d/terrain/transitions/%c%c%c%c%c.bmp", zoom, set,
                  number & 8 ? '1' : '0', number & 4 ? '1' : '0', number & 2 ? '1' : '0',
                  number & 1 ? '1' : '0');
    return name;
}

int32_t CZRMinimapTerrainRenderer::LoadMinimapTerrainArt(const CZRTerrainType* types, int32_t count,
                                                         int32_t season) {
    // Emptying the slots first means a picture that fails to load leaves nothing behind from an
    // earlier season or table.
    ReleaseArt();
    int32_t missing = 0;
    const std::string folder = "assets/minimap/zoom" + std::to_string(Zoom()) + "/terrain/";
    // The table index doubles as the slot number, and Render looks slots up by the value in the
    // terrain grid, so the table must be in grid value order. Entries past count are not reported
    // as missing.
    for (int32_t t = 0; t < std::min(count, kTypes); ++t) {
        if (types[t].minimap.empty()) {
            ++missing;
            continue;
        }
        std::string name = types[t].minimap;
        // A season outside this range, or a null translation, keeps the plain name. The translated
        // string belongs to the memory manager, so it is copied before it is freed.
        if (season >= kSeasonSpring && season <= kSeasonWinter) {
            if (char* translated = TranslateSeason(name.c_str(), season)) {
                name = translated;
                GetMemoryManager()->Free(translated);
            }
        }
        std::unique_ptr<CBitmap> b(zoom_map_art_detail::ReadPicture(folder + name));
        if (!b || b->Width() < 1 || b->Height() < 1) {
            ++missing;
            continue;
        }
        // Pixels are converted once and stored row by row, so Render only has to index an array.
        TArt& a = m_Art[t];
        a.width = b->Width();
        a.height = b->Height();
        a.rgb.resize(static_cast<size_t>(a.width) * a.height);
        for (int32_t y = 0; y < a.height; ++y)
            for (int32_t x = 0; x < a.width; ++x)
                a.rgb[static_cast<size_t>(y) * a.width + x] =
                    zoom_map_art_detail::ToRgb(b.get(), b->GetPixel(x, y));
    }
    // Set 0 is "c" and set 1 is "d"; Render picks between them by the parity of the tile row.
    // Masks are numbered from 1 but stored from 0.
    for (int32_t set = 0; set < 2; ++set)
        for (int32_t n = 1; n <= kMasks; ++n) {
            std::unique_ptr<CBitmap> b(
                zoom_map_art_detail::ReadPicture(MinimapMaskPath(Zoom(), set ? 'd' : 'c', n)));
            if (!b || b->Width() < 1 || b->Height() < 1) {
                ++missing;
                continue;
            }
            TMask& m = m_Masks[set][n - 1];
            m.width = b->Width();
            m.height = b->Height();
            // The raw low byte of the pixel is the weight; no palette is applied, unlike for the
            // type pictures.
            m.weight.resize(static_cast<size_t>(m.width) * m.height);
            for (int32_t y = 0; y < m.height; ++y)
                for (int32_t x = 0; x < m.width; ++x)
                    m.weight[static_cast<size_t>(y) * m.width + x] =
                        static_cast<uint8_t>(b->GetPixel(x, y) & 0xFF);
        }
    return missing;
}

void CZRMinimapTerrainRenderer::ReleaseArt() {
    for (TArt& a : m_Art) a = TArt{};
    for (auto& set : m_Masks)
        for (TMask& m : set) m = TMask{};
}

void CZRMinimapTerrainRenderer::Render(CBitmap* target, CZRTerrain& terrain) {
    // Every write below touches three bytes per pixel, so other depths are refused.
    if (!target || target->BitsPerPixel() != 24) return;
    uint8_t* base = target->Lock();
    if (!base) return;
    const TRect& b = terrain.GetMapRect();
    const int32_t mapW = b.right - b.left + 1, mapH = b.bottom - b.top + 1;
    const int32_t tile = TileSize(), width = target->Width(), height = target->Height();
    ZRGridNibble& grid = terrain.GetTerrainGrid();
    // Origin of the last 64-unit cell. Tiles on the right and bottom edges ask for corners one
    // cell further on, and the clamp repeats the edge type for them: on a map 8192 wide, x = 8192
    // reads 8128.
    const int32_t lastX = (mapW - 1) & ~63, lastY = (mapH - 1) & ~63;
    auto typeAt = [&](int32_t x, int32_t y) {
        return grid.Get(static_cast<uint32_t>(std::min(x, lastX)), static_cast<uint32_t>(std::min(y, lastY)));
    };
    auto put = [&](int32_t x, int32_t y, uint32_t rgb) {
        uint8_t* p = target->AddressIn(base, x, y);
        p[0] = static_cast<uint8_t>(rgb), p[1] = static_cast<uint8_t>(rgb >> 8),
        p[2] = static_cast<uint8_t>(rgb >> 16);
    };
    // Each band starts where the previous one ended, so rounding can leave neither gaps nor
    // overlaps between bands.
    int32_t rowStart = 0;
    for (int32_t k = 0; int64_t{64} * k < mapH && rowStart < height; ++k) {
        const int64_t den = int64_t{256} << m_Shift;
        // Rounds up. At shift 0 the first band ends at 11584 / 256 = 45.25, so 46, and the second
        // at 90.5, so 91: bands are 46 and 45 rows high in turn there.
        int32_t rowEnd = static_cast<int32_t>((int64_t{k + 1} * 64 * 181 + den - 1) / den);
        rowEnd = std::min(rowEnd, height);
        const TMask* masks = m_Masks[k & 1];
        const int32_t my = 64 * k;
        for (int32_t tx = 0, mx = 0; tx < width; tx += tile, mx += 64) {
            const uint32_t tl = typeAt(mx, my), tr = typeAt(mx + 64, my), br = typeAt(mx + 64, my + 64),
                           bl = typeAt(mx, my + 64);
            const uint32_t lowest = std::min(std::min(tl, tr), std::min(br, bl));
            const int32_t x1 = std::min(tx + tile, width);
            // The lowest type fills the tile unmasked as a base for the others. If its picture is
            // empty, the target's old pixels stay and the higher types blend over them.
            const TArt& low = m_Art[lowest];
            if (!low.Empty())
                for (int32_t y = rowStart; y < rowEnd; ++y)
                    for (int32_t x = tx; x < x1; ++x)
                        put(x, y, low.rgb[static_cast<size_t>(y % low.height) * low.width + x % low.width]);
            // Every higher type present, in ascending order, through its corners' mask.
            for (uint32_t t = lowest + 1; t < static_cast<uint32_t>(kTypes); ++t) {
                // A type that passes holds at least one corner, and the lowest type holds another,
                // so the mask number is 1..14 and the index below stays in range.
                if (t != tl && t != tr && t != br && t != bl) continue;
                const TArt& art = m_Art[t];
                const TMask& mask = masks[MinimapMaskNumber(t, tl, tr, br, bl) - 1];
                if (art.Empty() || mask.Empty()) continue;
                for (int32_t y = rowStart; y < rowEnd; ++y) {
                    // Masks are indexed from the tile's own corner, whereas the art is indexed by
                    // picture position so that its pattern runs on across tile borders. Where a
                    // mask is smaller than the tile, the rest keeps the lower types.
                    const int32_t my2 = y - rowStart;
                    if (my2 >= mask.height) break;
                    for (int32_t x = tx; x < x1; ++x) {
                        const int32_t mx2 = x - tx;
                        if (mx2 >= mask.width) break;
                        const uint32_t h = mask.weight[static_cast<size_t>(my2) * mask.width + mx2];
                        if (!h) continue;
                        const uint32_t a =
                            art.rgb[static_cast<size_t>(y % art.height) * art.width + x % art.width];
                        uint8_t* p = target->AddressIn(base, x, y);
                        // Weights are out of 256: art 200 over 100 at weight 128 gives (25600 +
                        // 12800) >> 8 = 150. The largest weight, 255, still leaves a trace of what
                        // lies below.
                        for (int c = 0; c < 3; ++c)
                            p[c] = static_cast<uint8_t>(((a >> (8 * c) & 0xFF) * h + p[c] * (256 - h)) >> 8);
                    }
                }
            }
        }
        rowStart = rowEnd;
    }
    target->Unlock();
}

void RenderMinimapTerrain(CBitmap* target, int32_t zoomShift, CZRTerrain& terrain,
                          const CZRTerrainType* types, int32_t count, int32_t season) {
    CZRMinimapTerrainRenderer renderer(zoomShift);
    // The count of missing files is ignored; the terrain is drawn with whatever art was found.
    renderer.LoadMinimapTerrainArt(types, count, season);
    renderer.Render(target, terrain);
    renderer.ReleaseArt();
}

void ProjectTerrainPicture(CBitmap* flat, CBitmap* target, int32_t z, CZRTerrain& terrain) {
    // The shift limit keeps 32 >> z at one column or more and 5 - z from going negative.
    if (!flat || !target || flat->BitsPerPixel() != 24 || target->BitsPerPixel() != 24 || z < 0 || z > 5)
        return;
    uint8_t* src = flat->Lock();
    // The target is locked only after the flat picture, and a failure there must release the first
    // lock before returning.
    uint8_t* dst = src ? target->Lock() : nullptr;
    if (!dst) {
        if (src) flat->Unlock();
        return;
    }
    const TRect& b = terrain.GetMapRect();
    ZRGridHeight& heights = terrain.GetHeightGrid();
    ZRGridHeight& lights = terrain.GetLightGrid();
    const int32_t lastX = (b.right - b.left) & ~31, lastY = (b.bottom - b.top) & ~31;
    // Takes map coordinates, makes them relative to the map's origin and clamps them to the last
    // 32-unit sample.
    auto cell = [&](ZRGridHeight& g, int32_t x, int32_t y) {
        return static_cast<int32_t>(g.Get(static_cast<uint32_t>(std::min(x - b.left, lastX)),
                                          static_cast<uint32_t>(std::min(y - b.top, lastY))));
    };
    const int32_t flatW = flat->Width(), flatH = flat->Height(), outW = target->Width(),
                  outH = target->Height();
    const int32_t cols = 32 >> z, colShift = 5 - z;
    // Cells run from top to bottom, so nearer ground overwrites what it hides; this order must
    // stay. With the bottom edge at 8191 the last cell starts at 8128 and its lower corners use
    // the sample at 8160.
    for (int32_t y0 = b.top; y0 < b.bottom - 32; y0 += 32) {
        const int32_t y1 = y0 + 32;
        const int32_t Y0 = static_cast<int32_t>((int64_t{y0} * 181) >> 8),
                      Y1 = static_cast<int32_t>((int64_t{y1} * 181) >> 8);
        for (int32_t x0 = b.left; x0 < b.right - 32; x0 += 32) {
            const int32_t x1 = x0 + 32;
            // Fixed point with 8 fraction bits, interpolated over the cell's pixel columns.
            int32_t top = (Y0 - cell(heights, x0, y0)) << 8, topEnd = (Y0 - cell(heights, x1, y0)) << 8;
            int32_t bot = (Y1 - cell(heights, x0, y1)) << 8, botEnd = (Y1 - cell(heights, x1, y1)) << 8;
            int32_t lt = cell(lights, x0, y0) << 8, ltEnd = cell(lights, x1, y0) << 8;
            int32_t lb = cell(lights, x0, y1) << 8, lbEnd = cell(lights, x1, y1) << 8;
            // The shift divides by the number of columns: at z = 2 a cell has 8 columns and
            // colShift is 3. The right-hand corner values are never reached, as they belong to the
            // next cell's first column.
            const int32_t dTop = (topEnd - top) >> colShift, dBot = (botEnd - bot) >> colShift;
            const int32_t dLt = (ltEnd - lt) >> colShift, dLb = (lbEnd - lb) >> colShift;
            const int32_t px0 = (x0 - b.left) >> z;
            for (int32_t c = 0; c < cols; ++c, top += dTop, bot += dBot, lt += dLt, lb += dLb) {
                const int32_t px = px0 + c;
                if (px >= outW || px >= flatW) break;
                const int32_t rowTop = (top >> 8) >> z, rowBot = (bot >> 8) >> z;
                // When the heights lift the lower edge to or above the upper one, the strip shows
                // no rows. Skipping it also keeps span from being zero in the divisions below.
                if (rowTop >= rowBot) continue;
                const int32_t span = rowBot - rowTop;
                // Source rows per output row with 8 fraction bits. At z = 0, 22 source rows
                // stretched over 44 give 22 x 256 / 44 = 128, so each row is used twice.
                const int32_t adv = (((Y1 - Y0) >> z) << 8) / span;
                const int32_t dl = (lb - lt) / span;
                int32_t acc = 0, light = lt;
                for (int32_t r = rowTop; r < rowBot; ++r, acc += adv, light += dl) {
                    // Rows above the picture are stepped over, not cut off, so the source position
                    // and light still advance and the first visible row gets the right values.
                    if (r < 0) continue;
                    if (r >= outH) break;
                    const int32_t sr = std::min((Y0 >> z) + (acc >> 8), flatH - 1);
                    const uint8_t* s = flat->AddressIn(src, px, sr);
                    uint8_t* d = target->AddressIn(dst, px, r);
                    // A light of 16 leaves a channel unchanged, while 26 turns 100 into 150 and 6
                    // turns it into 50.
                    const int32_t l = light >> 8;
                    for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(LightChannel(s[ch], l));
                }
            }
        }
    }
    target->Unlock();
    flat->Unlock();
}

void HalveBitmap24(CBitmap* source, CBitmap* target) {
    if (!source || !target || source->BitsPerPixel() != 24 || target->BitsPerPixel() != 24) return;
    uint8_t* s = source->Lock();
    uint8_t* d = s ? target->Lock() : nullptr;
    if (!d) {
        if (s) source->Unlock();
        return;
    }
    // An odd last row or column of the source is dropped: a width of 5 yields 2 pixels. A smaller
    // target simply receives the top-left part.
    const int32_t w = std::min<int32_t>(target->Width(), source->Width() / 2);
    const int32_t h = std::min<int32_t>(target->Height(), source->Height() / 2);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* a = source->AddressIn(s, 2 * x, 2 * y);
            const uint8_t* b = source->AddressIn(s, 2 * x, 2 * y + 1);
            uint8_t* o = target->AddressIn(d, x, y);
            // Offset c + 3 is the same channel of the pixel to the right. The mean rounds down, so
            // 1, 2, 2 and 2 give 7 / 4 = 1.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((a[c] + a[c + 3] + b[c] + b[c + 3]) / 4);
        }
    target->Unlock();
    source->Unlock();
}

void BlendMaskTowardsColor(CBitmap* target, const TRect& clip, TPoint centre, CBitmap* mask, uint32_t colour,
                           const std::vector<TRect>& windows) {
    if (!target || !mask || target->BitsPerPixel() != 16 || mask->BitsPerPixel() != 16) return;
    const int32_t mw = mask->Width(), mh = mask->Height();
    TRect area{centre.x - mw / 2, centre.y - mh / 2, centre.x - mw / 2 + mw - 1, centre.y - mh / 2 + mh - 1};
    // The unclipped position is kept because mask pixels are counted from it; using the clipped
    // corner would shift the picture whenever an edge is cut off.
    const TRect placed = area;
    RectClip(&area, clip);
    // Each window narrows the area further, so only pixels inside all of them change, and two
    // windows that do not overlap leave nothing to draw.
    for (const TRect& w : windows) RectClip(&area, w);
    // Clipping to the bitmap itself keeps pixel addresses valid even when the caller's rectangles
    // reach beyond it.
    RectClip(&area, TRect{0, 0, target->Width() - 1, target->Height() - 1});
    if (area.left > area.right || area.top > area.bottom) return;
    uint8_t* t = target->Lock();
    uint8_t* m = t ? mask->Lock() : nullptr;
    if (!m) {
        if (t) target->Unlock();
        return;
    }
    // Red sits in the low byte of the colour but in the high bits of a target pixel, so the
    // channels are split here to match the 5-bit values below.
    const int32_t cr = (colour & 0xFF) >> 3, cg = (colour >> 8 & 0xFF) >> 3, cb = (colour >> 16 & 0xFF) >> 3;
    for (int32_t y = area.top; y <= area.bottom; ++y)
        for (int32_t x = area.left; x <= area.right; ++x) {
            uint32_t c;
            std::memcpy(&c, mask->AddressIn(m, x - placed.left, y - placed.top), 2);
            c &= 0xFFFF;
            if (!c) continue;
            // Without the cap a larger weight would overshoot the colour and could push a channel
            // out of its 5 bits.
            const int32_t weight = static_cast<int32_t>(std::min<uint32_t>(c, 4096));
            uint16_t p;
            std::memcpy(&p, target->AddressIn(t, x, y), 2);
            int32_t r = p >> 10 & 31, g = p >> 5 & 31, bl = p & 31;
            // From 10 towards 30 at weight 2048 the step is -20 x 2048 / 4096 = -10, giving 20.
            // Truncation means a difference of 1 moves only at the full 4096. Results stay between
            // the old value and the colour, so they can be packed without clamping.
            r -= (r - cr) * weight / 4096;
            g -= (g - cg) * weight / 4096;
            bl -= (bl - cb) * weight / 4096;
            p = static_cast<uint16_t>(r << 10 | g << 5 | bl);
            std::memcpy(target->AddressIn(t, x, y), &p, 2);
        }
    mask->Unlock();
    target->Unlock();
}
