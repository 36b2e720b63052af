/*
 * Draws pictures of a whole map: one composed from terrain art and entity icons, the other
 * captured block by block through a live view. Both start from the world rectangle and a
 * power-of-two reduction chosen from its width, build a bitmap, and hand it to a common step that
 * either writes it to a named file or gives it to its keeper. The view capture borrows shared
 * state, namely the view's rectangle and bounds and the game's fog, and puts these back before it
 * reports success or failure. A separate routine moves a stored picture through a persist stream,
 * with one sequence of fields for both saving and loading.
 */
#include "view/map_pictures.h"

#include "engine/core/scope_trace.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "object/persist_stream.h"
#include "session/basic_game.h"
#include "view/bitmap_helpers.h"
#include "view/entity_library.h"
#include "view/map_view.h"
#include "view/view_render.h"
#include "view/zoom_map_art.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace map_pictures_detail {

// Sizes below 1 are refused before Create is tried. `err` may be null and is written only on
// failure, with ERR_BMPNOMEM turned into ERR_ALLOCFAIL so callers see a single out-of-memory name.
std::unique_ptr<CBitmap> NewBitmap(int32_t w, int32_t h, int type, ErrName* err) {
    auto b = std::make_unique<CBitmap>();
    ErrName e = w > 0 && h > 0 ? b->Create(w, h, type, nullptr, 1) : ERR_BADPARAMS;
    if (e) {
        if (err) *err = e == ERR_BMPNOMEM ? ERR_ALLOCFAIL : e;
        return nullptr;
    }
    return b;
}

// A null or empty name passes ownership to `keep` and counts as success. Otherwise the picture is
// written and then freed on return, so nothing of it outlives the call but the file.
ErrName WriteOrKeep(std::unique_ptr<CBitmap> picture, const char* name,
                    const std::function<void(std::unique_ptr<CBitmap>)>& keep) {
    if (!name || !*name) {
        keep(std::move(picture));
        return nullptr;
    }
    return WriteBitmapPath(name, picture.get(), 0);
}

} // namespace map_pictures_detail

// The products are taken in 64 bits so that large bounds do not overflow before the shift. A
// bottom of 8191 becomes 1482571 >> 8 = 5791; left and right pass unchanged.
TRect MapWorldRect(const CZRMap& map) {
    const TRect& b = map.GetBounds();
    return TRect{b.left, static_cast<int32_t>((int64_t{b.top} * 181) >> 8), b.right,
                 static_cast<int32_t>((int64_t{b.bottom} * 181) >> 8)};
}

// A width of 8192 gives 8192 / 1024 = 8, which is still >= 2^3, so k ends at 4. The limit of 30
// keeps 1 << k inside a signed 32-bit integer.
int32_t WorldReduction(int32_t worldWidth) {
    int32_t k = 1;
    while (k < 30 && (worldWidth / 1024) >= (1 << k)) ++k;
    return k;
}

int32_t WorldSampleStep(int32_t worldWidth) {
    return worldWidth > 0x4000 ? 4 : worldWidth > 8192 ? 2 : 1;
}

// Walks the object grid, then the decor grid, and sorts what it found. The records hold plain
// entity pointers and own nothing.
std::vector<TZoomIconRecord> CollectZoomIconRecords(CZRMap& map) {
    const TRect world = MapWorldRect(map);
    const int32_t ww = world.right - world.left + 1, wh = world.bottom - world.top + 1;
    const int32_t d = 1 << WorldReduction(ww);
    std::vector<TZoomIconRecord> records;
    // Positions are multiplied by the reduced size before the division by the full size, which
    // keeps precision. With ww = 8192 and d = 16, scaleW is 512 and X = 3000 lands on 3000 * 512 /
    // 8192 = 187.
    const int64_t scaleW = ww / d, scaleH = wh / d;
    auto place = [&](int32_t X, int32_t Y, Entity* e) {
        if (!e) return;
        // The ground height is taken off after projection, so an icon on a hill sits higher in the
        // picture, as the displaced terrain does.
        const int32_t vy = static_cast<int32_t>((int64_t{Y} * 181) >> 8) - map.GetHeight(X, Y);
        const int32_t x = static_cast<int32_t>(int64_t{X - world.left} * scaleW / ww + world.left / d);
        const int32_t y = static_cast<int32_t>(int64_t{vy - world.top} * scaleH / wh + world.top / d);
        records.push_back(TZoomIconRecord{x, y, e});
    };
    CZRObjGrid& grid = map.GetObjGrid();
    for (int32_t r = 0; r < grid.GetRows(); ++r)
        for (int32_t c = 0; c < CZRObjGrid::kCellsPerRow; ++c)
            for (CZRGridObj* g = grid.GetCell(c, r)->first; g; g = g->NextInCell) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                if (o->dwFlags & kMapObjUnit) continue;
                const TPoint p = o->GetCurrentPos();
                place(p.x, p.y, o->GetEntity());
            }
    const TRect& b = map.GetBounds();
    ZRGridDecor& decor = map.GetDecorGrid();
    // Starts are rounded down to a multiple of 64, one decor cell per step.
    for (int32_t ty = b.top & ~63; ty <= b.bottom; ty += 64)
        for (int32_t tx = b.left & ~63; tx <= b.right; tx += 64) {
            const uint32_t cell =
                decor.Get(static_cast<uint32_t>(tx - b.left), static_cast<uint32_t>(ty - b.top));
            if (!cell) continue;
            const TPoint off = GetDecorOffset(cell);
            // The low eight bits of the cell pick the entity; the offset moves the icon from the
            // cell's corner to where the decoration stands.
            place(tx + off.x, ty + off.y, GetDecorTable().GetEntity(cell & 0xFF));
        }
    // Stable, so icons at the same spot keep the order of collection: objects first, then
    // decorations over them.
    std::stable_sort(records.begin(), records.end(), [](const TZoomIconRecord& a, const TZoomIconRecord& c) {
        return a.y != c.y ? a.y < c.y : a.x < c.x;
    });
    return records;
}

std::unique_ptr<CBitmap> BuildZoomMapImage(CZRMap& map, const TZoomImageArt& art, ErrName* err) {
    CScopeEntry scope("RenderZoomMapImage");
    CZRTerrain* terrain = map.GetTerrain();
    if (!terrain) {
        if (err) *err = ERR_BADPARAMS;
        return nullptr;
    }
    const TRect world = MapWorldRect(map);
    const int32_t ww = world.right - world.left + 1, wh = world.bottom - world.top + 1;
    const int32_t k = WorldReduction(ww), d = 1 << k;
    const int32_t w = static_cast<int32_t>(map.GetWidth() >> k), h = wh >> k;
    // Terrain at twice the size, projected, halved.
    auto flat = map_pictures_detail::NewBitmap(2 * w, 2 * h, PIXEL_RGB24, err);
    // Each bitmap is made only if the one before it was, so `err` keeps the first failure and a
    // single test of `picture` covers all three.
    auto projected = flat ? map_pictures_detail::NewBitmap(2 * w, 2 * h, PIXEL_RGB24, err) : nullptr;
    auto picture = projected ? map_pictures_detail::NewBitmap(w, h, PIXEL_RGB24, err) : nullptr;
    if (!picture) return nullptr;
    for (CBitmap* b : {flat.get(), projected.get(), picture.get()}) {
        uint8_t* p = b->Lock();
        // Clearing first leaves black, not leftover memory, wherever the drawing below sets no
        // pixel. The pitch can be negative, hence its absolute value for the byte count.
        std::memset(p, 0, static_cast<size_t>(std::abs(b->Pitch())) * b->Height());
        b->Unlock();
    }
    // A shift of k - 1 matches the doubled bitmaps; with k = 4 the terrain is drawn at 1:8 and
    // halved to 1:16. Each large bitmap is released as soon as the next stage has read it.
    RenderMinimapTerrain(flat.get(), k - 1, *terrain, art.types, art.count, art.season);
    ProjectTerrainPicture(flat.get(), projected.get(), k - 1, *terrain);
    flat.reset();
    HalveBitmap24(projected.get(), picture.get());
    projected.reset();

    const std::vector<TZoomIconRecord> records = CollectZoomIconRecords(map);
    CZREntityIconCache icons(d);
    for (const TZoomIconRecord& r : records) icons.DrawEntityIcon(picture.get(), r.x, r.y, r.entity);
    icons.ClearEntityIconCache();

    // Dithered to 15 bits, then cut to the world rectangle.
    CBitmap* dithered = nullptr;
    // The converter hands back a raw pointer, which `full` takes over right after the error check.
    if (ErrName e = ConvertBitmapTo16(picture.get(), &dithered, true)) {
        if (err) *err = e == ERR_BMPNOMEM ? ERR_ALLOCFAIL : e;
        return nullptr;
    }
    std::unique_ptr<CBitmap> full(dithered);
    picture.reset();
    // Counts the reduced pixels from edge to edge: a world from 0 to 8191 at d = 16 gives 8191 /
    // 16 + 1 = 512 columns.
    const int32_t cw = (world.right - world.left) / d + 1, ch = (world.bottom - world.top) / d + 1;
    auto cut = map_pictures_detail::NewBitmap(cw, ch, PIXEL_555, err);
    if (!cut) return nullptr;
    uint8_t* s = full->Lock();
    uint8_t* t = cut->Lock();
    const int32_t sx = world.left / d, sy = world.top / d;
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            // Stays 0, black, for a pixel of the world rectangle that lies past the right or
            // bottom edge of the full picture.
            uint16_t p = 0;
            if (sx + x < full->Width() && sy + y < full->Height())
                std::memcpy(&p, full->AddressIn(s, sx + x, sy + y), 2);
            std::memcpy(cut->AddressIn(t, x, y), &p, 2);
        }
    cut->Unlock();
    full->Unlock();
    return cut;
}

ErrName RenderZoomMapImage(CZRMap& map, const TZoomImageArt& art, const char* name) {
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture = BuildZoomMapImage(map, art, &err);
    if (!picture) return err ? err : ERR_ALLOCFAIL;
    return map_pictures_detail::WriteOrKeep(
        std::move(picture), name, [&](std::unique_ptr<CBitmap> p) { map.SetZoomImage(std::move(p)); });
}

// One set of hooks for the whole program. Whatever a callback captures must outlive its stay here,
// or the callback must be reset first.
TMapPictureHooks& MapPictureHooks() {
    static TMapPictureHooks hooks;
    return hooks;
}

// The output is allocated before the view or fog is touched, so that early return has nothing to
// undo. Past that point every path runs through the restoring lines after the loops.
std::unique_ptr<CBitmap> BuildMapPicture(CZRMap& map, CZRView& view, ErrName* err) {
    CScopeEntry scope("RenderMapToBMP");
    const TRect world = MapWorldRect(map);
    const int32_t ww = world.right - world.left + 1, wh = world.bottom - world.top + 1;
    const int32_t shift = WorldReduction(ww) - 1, f = 1 << shift;
    const int32_t step = WorldSampleStep(ww);
    // The base-2 logarithm of the samples per output pixel, so a shift can replace the division.
    // Width 8192: f = 8, step 1, 64 samples, shift 6. Width 8193: f = 8, step 2, 16 samples, shift
    // 4.
    const int32_t sumShift = 2 * shift - (step == 2 ? 2 : step == 4 ? 4 : 0);
    const int32_t ow = ww >> shift, oh = wh >> shift;
    auto out = map_pictures_detail::NewBitmap(ow, oh, PIXEL_555, err);
    if (!out) return nullptr;

    TMapPictureHooks& hooks = MapPictureHooks();
    if (hooks.clearConsole) hooks.clearConsole();
    const TRect saved = view.GetVisibleRect();
    // The view's own bounds keep it off the map's last rows and columns: the picture needs them all.
    const TRect savedBounds = view.GetBounds();
    view.SetBounds(world);
    CZRBasicGame* game = GetCurrentGame();
    const bool fogWasOn = game && game->IsFogEnabled();
    if (fogWasOn) game->SetFogOff();

    ErrName failure = nullptr;
    uint8_t* o = out->Lock();
    for (int32_t by = world.top; by <= world.bottom && !failure; by += 1024)
        for (int32_t bx = world.left; bx <= world.right && !failure; bx += 1024) {
            view.Draw(TRect{bx, by, bx + 1023, by + 1023});
            if (hooks.prepareView) hooks.prepareView();
            std::unique_ptr<CBitmap> work = RenderView(view, &failure);
            if (!work) break;
            // Read back because Draw aligns the rectangle and pushes it into the bounds. In a
            // world ending at row 5791, the block asked for at 5120..6143 is drawn at 4768..5791,
            // and sampling must use the latter.
            const TRect v = view.GetVisibleRect();
            uint8_t* wp = work->Lock();
            auto sample = [&](int32_t X, int32_t Y) -> uint32_t {
                if (X < v.left || X > v.right || Y < v.top || Y > v.bottom) return CZRView::kFlatColour;
                uint16_t p;
                std::memcpy(&p, work->AddressIn(wp, X - v.left, Y - v.top), 2);
                return p;
            };
            // The output pixels whose first world column and row lie in this block.
            const int32_t bx1 = std::min(bx + 1023, world.right), by1 = std::min(by + 1023, world.bottom);
            // Rounded up, so a pixel belongs to the block that holds its first column and row and
            // is written once. At f = 8 the block starting 1024 columns in begins with output
            // column 128.
            const int32_t ox0 = (bx - world.left + f - 1) >> shift, oy0 = (by - world.top + f - 1) >> shift;
            for (int32_t oy = oy0; oy < oh && world.top + (oy << shift) <= by1; ++oy)
                for (int32_t ox = ox0; ox < ow && world.left + (ox << shift) <= bx1; ++ox) {
                    uint32_t sb = 0, sg = 0, sr = 0;
                    const int32_t X0 = world.left + (ox << shift), Y0 = world.top + (oy << shift);
                    for (int32_t dy = 0; dy < f; dy += step)
                        for (int32_t dx = 0; dx < f; dx += step) {
                            const uint32_t p = sample(X0 + dx, Y0 + dy);
                            sb += p & 31, sg += p >> 5 & 31, sr += p >> 10 & 31;
                        }
                    // The shift drops the fraction, so averages round down in each five-bit
                    // channel.
                    const uint16_t q =
                        static_cast<uint16_t>(((sb >> sumShift) & 31) | ((sg >> sumShift) & 31) << 5 |
                                              ((sr >> sumShift) & 31) << 10);
                    std::memcpy(out->AddressIn(o, ox, oy), &q, 2);
                }
            work->Unlock();
        }
    out->Unlock();
    // Bounds go back before the rectangle does, so the final Draw is held to the view's usual
    // limits again.
    view.SetBounds(savedBounds);
    if (RectInside(saved, world) && saved.left <= saved.right) view.Draw(saved);
    if (fogWasOn) game->SetFogOn();
    // Checked only after view and fog are restored; the partly filled picture is dropped.
    if (failure) {
        if (err) *err = failure;
        return nullptr;
    }
    return out;
}

ErrName RenderMapToBMP(CZRMap& map, CZRView& view, const char* name) {
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture = BuildMapPicture(map, view, &err);
    if (!picture) return err ? err : ERR_ALLOCFAIL;
    return map_pictures_detail::WriteOrKeep(std::move(picture), name, [&](std::unique_ptr<CBitmap> p) {
        // The hook gets a borrowed pointer. The picture is freed when this callback ends, so the
        // hook must take what it needs during the call.
        if (MapPictureHooks().setZoomMapPicture) MapPictureHooks().setZoomMapPicture(p.get());
        map.SetZoomImage(nullptr);
    });
}

// Saving an empty slot writes three zeros and no rows.
void PersistZoomImage(std::unique_ptr<CBitmap>& slot, CZRPersistStream& stream) {
    int32_t width = slot ? slot->Width() : 0, height = slot ? slot->Height() : 0,
            type = slot ? slot->Type() : 0;
    stream.PersistInt(width, "width");
    stream.PersistInt(height, "height");
    stream.PersistInt(type, "pixeltype");
    if (stream.IsLoading) {
        // The old picture goes before the checks, so bad values leave the slot empty.
        slot.reset();
        if (width == 0 && height == 0) return;
        if (width < 1 || height < 1 || width > kMaxZoomImageSide || height > kMaxZoomImageSide ||
            BitsPerPixelOf(type) == 0)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // Rows that the stream cannot hold are refused before the bitmap is made.
        const uint64_t need = uint64_t{static_cast<uint32_t>(width)} *
                              static_cast<uint32_t>(BitsPerPixelOf(type)) / 8 * static_cast<uint32_t>(height);
        // A 4096 x 4096 picture at 32 bits needs 67108864 bytes, so a short stream claiming that
        // size fails here without a large allocation.
        if (const CZRPersistPort* port = stream.GetPort(); port && port->Remaining() < need)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        auto b = std::make_unique<CBitmap>();
        if (b->Create(width, height, type, nullptr, 1)) throw CZRPersistException(ERR_ALLOCFAIL);
        slot = std::move(b);
    } else if (!slot) {
        return;
    }
    // Pixel bytes only, without row padding: 5 pixels of 16 bits make 10 bytes whatever the
    // bitmap's pitch.
    const uint32_t rowBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(BitsPerPixelOf(type)) / 8;
    uint8_t* base = slot->Lock();
    if (!base) throw CZRPersistException(ERR_ALLOCFAIL);
    // Unlocks on every way out, since PersistMemory can throw in the middle of the rows.
    struct TUnlock {
        CBitmap* b;
        ~TUnlock() { b->Unlock(); }
    } unlock{slot.get()};
    for (int32_t y = 0; y < height; ++y) stream.PersistMemory(slot->AddressIn(base, 0, y), rowBytes, "data");
}
