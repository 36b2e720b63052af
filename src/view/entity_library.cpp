/*
 * Loads entities together with their pictures, derives names from their paths, and makes, stores
 * and draws their minimap icons. BuildMinimapEntityIcons walks the asset folders and passes each
 * entity it can load to BuildEntityIcons, which renders it through RenderEntityPicture and shrinks
 * the result on the grid from IconGridFor. The finished files are later read back by
 * CZREntityIconCache, which finds them by the same folder pattern and GetEntityAssetName, so
 * writer and reader must change together. Pixel access goes through locked bitmaps.
 */
#include "view/entity_library.h"

#include "engine/core/debug_trace.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "game/entity/entity.h"
#include "game/entity/entity_data.h"
#include "view/entity_data.h"
#include "view/palette_shader.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

// Only a failure to read the entity itself is an error. Pictures that do not load are counted in
// the drawing, and the call still succeeds.
ErrName LoadEntity(const char* path, Entity** out) {
    CScopeEntry scope("Entity.Load");
    if (ErrName err = LoadEntityCached(path, out)) return err;
    GetEntityDrawing(*out);
    return nullptr;
}

const char* GetEntityFileName(const Entity* entity) { return GetCachedEntityPath(entity); }

void ClearEntityCache() { ResetEntityCache(); }

std::string GetEntityAssetName(const char* path) {
    std::string p = path ? path : "";
    // 15 is the 7 characters cut in front plus the 8 cut behind. They are counted, not compared:
    // "assets/units/guard.ent.xml" has 26, so 11 remain, "units/guard".
    if (p.size() < 15) return std::string();
    p = p.substr(7, p.size() - 15);
    std::replace(p.begin(), p.end(), '/', '-');
    return p;
}

std::string GetOutlineBaseName(const char* path) {
    std::string p = path ? path : "";
    if (p.size() > 511) p.resize(511);
    static const char* const kSuffixes[] = {" as.ent.xml", " w.ent.xml", "_as.ent.xml", "_w.ent.xml", "_a.ent.xml", " a.ent.xml"};
    auto endsWith = [&](const char* s) {
        const size_t n = std::strlen(s);
        return p.size() >= n && StrCompareNoCase(p.c_str() + p.size() - n, s) == 0;
    };
    bool cut = false;
    for (const char* s : kSuffixes)
        if (endsWith(s)) {
            p.resize(p.size() - std::strlen(s));
            cut = true;
            break;
        }
    // Skipped after a season suffix was cut, because that suffix already included ".ent.xml" and a
    // name must lose one ending at most.
    if (!cut && endsWith(".ent.xml")) p.resize(p.size() - 8);
    for (char& c : p) {
        if (c == '/') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return p;
}

TIconGrid IconGridFor(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY, int32_t zoom) {
    TIconGrid g;
    // The result is strictly above f: at zoom 8, 100 becomes 104, and at zoom 16, 96 becomes 112.
    // The grid covers centre - half to centre + half - 1, so a half equal to the reach would lose
    // the outermost pixel on the right or bottom. For 104 the width is 209 / 8 = 26 blocks, 208
    // pixels.
    auto half = [zoom](int32_t f) { return f + zoom - f % zoom; };
    g.halfWidth = half(std::max(maxX - kIconCentre, kIconCentre - minX));
    g.halfHeight = half(std::max(maxY - kIconCentre, kIconCentre - minY));
    g.width = (2 * g.halfWidth + 1) / zoom;
    g.height = (2 * g.halfHeight + 1) / zoom;
    g.left = kIconCentre - g.halfWidth;
    g.top = kIconCentre - g.halfHeight;
    return g;
}

namespace {

// Two different backgrounds let BuildEntityIcons tell an untouched pixel from one painted in a
// background colour.
constexpr uint16_t kMagenta = 0x7C1F;
constexpr uint16_t kYellow = 0x7FE0;

std::unique_ptr<CBitmap> MakeBitmap(int32_t w, int32_t h, int type) {
    auto b = std::make_unique<CBitmap>();
    // Create answers an error or null, so a non-null result is the failure. The bitmap is returned
    // locked, ready for GetPixelAddress.
    if (b->Create(w, h, type, nullptr, 1) || !b->Lock()) return nullptr;
    return b;
}

void Fill15(CBitmap* b, uint16_t colour) {
    for (int32_t y = 0; y < b->Height(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(b->GetPixelAddress(0, y));
        std::fill(row, row + b->Width(), colour);
    }
}

uint16_t Pixel15(CBitmap* b, int32_t x, int32_t y) { return *reinterpret_cast<uint16_t*>(b->GetPixelAddress(x, y)); }

// 5-bit channels widened to 8 bits (v x 255 / 31).
uint32_t Widen555(uint16_t p) {
    // 31 becomes 255 and 16 becomes 131. The top byte of the result stays 0 for the caller's
    // alpha.
    auto w = [](uint32_t v) { return v * 255 / 31; };
    return w(p & 31) | w(p >> 5 & 31) << 8 | w(p >> 10 & 31) << 16;
}

}  // namespace

void RenderEntityPicture(CBitmap* target, int32_t x, int32_t y, Entity* entity, bool withShadows) {
    CZREntityDrawing* d = GetEntityDrawing(entity);
    if (!d) return;
    // Player areas in a neutral grey: the icons serve every player.
    CZRPaletteShader shader;
    shader.AddOp(3, 0x4210);
    CMemoryDC dc(target);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
        const TEntityLayer& l = entity->layers[i];
        // An unnamed layer with an image is kept because the first state may still give it a
        // picture; its own image is drawn only if it has a name.
        if (l.exists && (!l.name.empty() || l.image >= 0)) order.push_back(i);
    }
    // Low z is drawn first and ends up underneath. The stable sort keeps layers of equal z in
    // index order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return entity->layers[a].z < entity->layers[b].z; });
    const TEntityState& s = entity->states[0];
    auto draw = [&](CZRImage* im, int32_t column, int32_t row, int32_t dx, int32_t dy) {
        if (!im || (!withShadows && im->GetMode() == ZRIMAGE_SHADOW)) return;
        if (row < 0 || row >= im->GetRows()) row = 0;
        im->SetFrame(column, row);
        im->DrawToDC(&dc, x + dx, y + dy, &shader);
    };
    for (int32_t i : order) {
        const TEntityLayer& l = entity->layers[i];
        // The state's animation comes first, then the state's image, then the layer's own. The
        // first two use the state's offset, the last one the layer's.
        if (s.exists && s.anim >= 0 && entity->HasAnim(s.anim)) {
            draw(d->Image(entity->GetAnim(s.anim)->ReplaceImage(i)), 0, s.animFrame, s.offsetX, s.offsetY);
        } else if (s.exists && s.image >= 0) {
            draw(d->Image(s.image), 0, s.row, s.offsetX, s.offsetY);
        } else if (!l.name.empty()) {
            draw(d->Image(l.image), 0, 0, l.offsetX, l.offsetY);
        }
    }
}

std::vector<std::unique_ptr<CBitmap>> BuildEntityIcons(Entity* entity) {
    std::vector<std::unique_ptr<CBitmap>> icons;
    auto a = MakeBitmap(kIconWorkSize, kIconWorkSize, PIXEL_555);
    auto b = MakeBitmap(kIconWorkSize, kIconWorkSize, PIXEL_555);
    auto c = MakeBitmap(kIconWorkSize, kIconWorkSize, PIXEL_555);
    if (!a || !b || !c || !entity) return icons;
    Fill15(a.get(), kMagenta);
    Fill15(b.get(), kYellow);
    Fill15(c.get(), kYellow);
    RenderEntityPicture(a.get(), kIconCentre, kIconCentre, entity, true);
    RenderEntityPicture(b.get(), kIconCentre, kIconCentre, entity, true);
    RenderEntityPicture(c.get(), kIconCentre, kIconCentre, entity, false);
    std::vector<uint32_t> work(static_cast<size_t>(kIconWorkSize) * kIconWorkSize);
    // The extremes start inverted, so maxX is still -1 after the scan if nothing was drawn.
    int32_t minX = kIconWorkSize, maxX = -1, minY = kIconWorkSize, maxY = -1;
    for (int32_t y = 0; y < kIconWorkSize; ++y)
        for (int32_t x = 0; x < kIconWorkSize; ++x) {
            const uint16_t pa = Pixel15(a.get(), x, y), pb = Pixel15(b.get(), x, y), pc = Pixel15(c.get(), x, y);
            uint32_t r;
            // Untouched means that both backgrounds survived. A pixel that is changed with shadows
            // but still yellow without them is shadow alone and becomes half transparent black.
            // The rest take the colour from the first rendering.
            if (pa == kMagenta && pb == kYellow) r = 0;
            else if (pc == kYellow && pb != kYellow) r = 0x80000000u;
            else r = Widen555(pa) | 0xFF000000u;
            work[static_cast<size_t>(y) * kIconWorkSize + x] = r;
            if (r) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    if (maxX < 0) return icons;
    for (int32_t zoom : {8, 16, 32}) {
        const TIconGrid g = IconGridFor(minX, maxX, minY, maxY, zoom);
        auto icon = MakeBitmap(std::max(1, g.width), std::max(1, g.height), PIXEL_RGB32);
        if (!icon) continue;
        for (int32_t iy = 0; iy < icon->Height(); ++iy)
            for (int32_t ix = 0; ix < icon->Width(); ++ix) {
                uint64_t alpha = 0, sr = 0, sg = 0, sb = 0, n = 0;
                for (int32_t by = 0; by < zoom; ++by)
                    for (int32_t bx = 0; bx < zoom; ++bx) {
                        const int32_t x = g.left + ix * zoom + bx, y = g.top + iy * zoom + by;
                        // The grid can reach past the work area: a reach of 768 at zoom 32 gives
                        // half 800 and left -32. Such pixels count as transparent, since the alpha
                        // divisor stays zoom x zoom.
                        if (x < 0 || y < 0 || x >= kIconWorkSize || y >= kIconWorkSize) continue;
                        const uint32_t p = work[static_cast<size_t>(y) * kIconWorkSize + x];
                        const uint32_t pa = p >> 24;
                        alpha += pa;
                        if (pa >= 17) {
                            sb += p & 0xFF, sg += p >> 8 & 0xFF, sr += p >> 16 & 0xFF;
                            ++n;
                        }
                    }
                // Alpha shows how much of the block is covered, while colour is averaged over
                // drawn pixels only, so empty ones do not darken edges. At zoom 8, 16 opaque
                // pixels of 64 give alpha 16 x 255 / 64 = 63 with the colour undiluted.
                const uint32_t al = static_cast<uint32_t>(alpha / (static_cast<uint64_t>(zoom) * zoom));
                const uint32_t rgb = n ? static_cast<uint32_t>(sb / n | (sg / n) << 8 | (sr / n) << 16) : 0;
                *reinterpret_cast<uint32_t*>(icon->GetPixelAddress(ix, iy)) = n ? (rgb | al << 24) : (al << 24);
            }
        icon->Unlock();
        icons.push_back(std::move(icon));
    }
    return icons;
}

int32_t BuildMinimapEntityIcons(const char* root, const TIconWriter& writer) {
    const TIconWriter write = writer ? writer : [](const std::string& path, CBitmap* icon) {
        return WriteBitmapPath(path.c_str(), icon, 1);
    };
    // File names are appended directly, so root must end in "/". The queue makes the walk breadth
    // first.
    std::deque<std::string> folders{root ? root : "assets/"};
    int32_t written = 0;
    while (!folders.empty()) {
        const std::string folder = folders.front();
        folders.pop_front();
        // The sets sort the names, so the order does not depend on how the file system lists them.
        std::set<std::string> subs, files;
        TFindData fd;
        if (!FileFindFirst(&fd, folder.c_str())) {
            do {
                // Following "." or ".." would queue the same folders without end.
                if (!fd.name || !std::strcmp(fd.name, ".") || !std::strcmp(fd.name, "..")) continue;
                if (fd.attributes & FILE_ATTR_DIRECTORY) subs.insert(folder + fd.name + "/");
                else files.insert(fd.name);
            } while (!FileFindNext(&fd));
        }
        FileFindClose(&fd);
        folders.insert(folders.end(), subs.begin(), subs.end());
        for (const std::string& name : files) {
            if (name.size() < 8 || StrCompareNoCase(name.c_str() + name.size() - 8, ".ent.xml") != 0) continue;
            const std::string path = folder + name;
            Entity* e = nullptr;
            if (LoadEntity(path.c_str(), &e) || !e) continue;
            const std::string asset = GetEntityAssetName(path.c_str());
            std::vector<std::unique_ptr<CBitmap>> icons = BuildEntityIcons(e);
            // Must list the zooms in the order of the loop in BuildEntityIcons, since the index
            // alone links an icon to its folder.
            const int32_t zooms[] = {8, 16, 32};
            for (size_t i = 0; i < icons.size(); ++i) {
                const std::string out = "assets/minimap/zoom" + std::to_string(zooms[i]) + "/entities/" + asset + ".bmp";
                if (write(out, icons[i].get())) continue;
                DebugTrace("%s (%d)\n", out.c_str(), written + 1);
                ++written;
            }
        }
    }
    DebugTrace("\nEntities shrinked: %d\n", written);
    return written;
}

CZREntityIconCache::~CZREntityIconCache() { ClearEntityIconCache(); }

CBitmap* CZREntityIconCache::GetEntityIcon(Entity* entity) {
    // The key is the entity's address. Clear this cache whenever the entities are deleted, or a
    // new entity at a reused address would get the old icon.
    auto it = m_Icons.find(entity);
    if (it != m_Icons.end()) return it->second.get();
    const char* path = GetEntityFileName(entity);
    if (!path) return nullptr;
    const std::string name =
        "assets/minimap/zoom" + std::to_string(m_Zoom) + "/entities/" + GetEntityAssetName(path) + ".bmp";
    const char* err = nullptr;
    std::unique_ptr<CBitmap> icon(ReadBitmapPath(name.c_str(), &err, false));
    // DrawEntityIcon reads four bytes per pixel with alpha on top, so other depths are refused.
    // The lock is held until ClearEntityIconCache.
    if (!icon || icon->BitsPerPixel() != 32 || !icon->Lock()) return nullptr;
    // Taken before the move, which leaves icon empty. The pointer is valid until the cache is
    // cleared.
    CBitmap* out = icon.get();
    m_Icons[entity] = std::move(icon);
    return out;
}

void CZREntityIconCache::DrawEntityIcon(CBitmap* target, int32_t x, int32_t y, Entity* entity) {
    CBitmap* icon = GetEntityIcon(entity);
    if (!icon || !target || target->BitsPerPixel() != 24) return;
    if (!target->Lock()) return;
    const int32_t left = x - icon->Width() / 2, top = y - icon->Height() / 2;
    for (int32_t iy = 0; iy < icon->Height(); ++iy) {
        const int32_t ty = top + iy;
        if (ty < 0 || ty >= target->Height()) continue;
        for (int32_t ix = 0; ix < icon->Width(); ++ix) {
            const int32_t tx = left + ix;
            if (tx < 0 || tx >= target->Width()) continue;
            const uint32_t p = *reinterpret_cast<uint32_t*>(icon->GetPixelAddress(ix, iy));
            const uint32_t a = p >> 24;
            if (!a) continue;
            uint8_t* t = target->GetPixelAddress(tx, ty);
            // The weights a and 256 - a add up to 256, so the result fits a byte: icon 200 at
            // alpha 128 over 100 gives (25600 + 12800) >> 8 = 150. At alpha 255 the target still
            // counts for 1/256.
            for (int ch = 0; ch < 3; ++ch)
                t[ch] = static_cast<uint8_t>(((p >> (8 * ch) & 0xFF) * a + t[ch] * (256 - a)) >> 8);
        }
    }
    target->Unlock();
}

void CZREntityIconCache::ClearEntityIconCache() {
    // Releases the lock taken in GetEntityIcon before the bitmaps are destroyed.
    for (auto& [e, icon] : m_Icons) icon->Unlock();
    m_Icons.clear();
}
