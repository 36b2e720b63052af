/*
 * Keeps one process-wide cache of bitmaps and counts their users. The cache holds two maps that
 * must change together: byName owns the entries, and names lets a bare pointer be recognised
 * without reading through it. Loading fills both, while the sweep and the reset empty both.
 */
#include "view/shared_bitmap.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"

#include <map>
#include <string>
#include <unordered_map>

namespace shared_bitmap_detail {

constexpr int32_t kReleasesPerSweep = 200;

struct TCache {
    std::map<std::string, std::unique_ptr<CZRSharedBitmap>> byName;
    std::unordered_map<const CZRSharedBitmap*, std::string> names;
    int32_t releases = 0;
};

TCache& Cache() {
    static TCache s_Cache;
    return s_Cache;
}

}  // namespace shared_bitmap_detail

CZRSharedBitmap::CZRSharedBitmap(std::unique_ptr<CBitmap> bitmap) : m_Bitmap(std::move(bitmap)) {}
CZRSharedBitmap::~CZRSharedBitmap() = default;

TRect CZRSharedBitmap::GetRect() const {
    // The corners are inclusive: a 64 x 32 bitmap gives (0, 0, 63, 31), and no bitmap gives an
    // empty rectangle.
    return m_Bitmap ? TRect{0, 0, m_Bitmap->Width() - 1, m_Bitmap->Height() - 1} : TRect{0, 0, -1, -1};
}

CZRSharedBitmap* LoadSharedBitmap(const char* name, ErrName* err) {
    if (err) *err = nullptr;
    if (!name || !*name) {
        if (err) *err = ERR_FILENOTFOUND;
        return nullptr;
    }
    shared_bitmap_detail::TCache& cache = shared_bitmap_detail::Cache();
    // An entry whose count had dropped to 0 is revived here without reading the file.
    if (auto it = cache.byName.find(name); it != cache.byName.end()) {
        ++it->second->m_Refs;
        return it->second.get();
    }
    // Stays null if the loader gives no reason. A failure is not cached, so the next call tries
    // the file again.
    const char* why = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmapPath(name, &why, false));
    if (!bitmap) {
        if (err) *err = why ? why : ERR_FILENOTFOUND;
        return nullptr;
    }
    auto entry = std::make_unique<CZRSharedBitmap>(std::move(bitmap));
    entry->m_Refs = 1;
    // Taken before the move below empties the unique_ptr.
    CZRSharedBitmap* e = entry.get();
    cache.names[e] = name;
    cache.byName[name] = std::move(entry);
    return e;
}

void SharedBitmapAddRef(CZRSharedBitmap* entry) {
    if (entry) ++entry->m_Refs;
}

void ReleaseSharedBitmap(CZRSharedBitmap* entry) {
    shared_bitmap_detail::TCache& cache = shared_bitmap_detail::Cache();
    // The order matters: the count is read only after the address is found in the cache. A count
    // already at 0 neither goes negative nor advances the sweep counter.
    if (!entry || !cache.names.count(entry) || entry->m_Refs <= 0) return;
    if (--entry->m_Refs > 0) return;
    if (++cache.releases > shared_bitmap_detail::kReleasesPerSweep) {
        cache.releases = 0;
        // This may free the entry just released, so the caller must not use its pointer
        // afterwards.
        FreeUnusedSharedBitmaps();
    }
}

void SharedBitmapBlit(CZRSharedBitmap* entry, CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t sourceX, int32_t sourceY, uint32_t key, const uint8_t* remap) {
    if (!entry || !dc || !entry->GetBitmap()) return;
    dc->Blit(entry->GetBitmap(), x, y, width, height, sourceX, sourceY, key, remap);
}

void FreeUnusedSharedBitmaps() {
    shared_bitmap_detail::TCache& cache = shared_bitmap_detail::Cache();
    for (auto it = cache.byName.begin(); it != cache.byName.end();) {
        if (it->second->RefCount() > 0) {
            ++it;
            continue;
        }
        // The address has to leave names while the entry still exists; the next line destroys it.
        cache.names.erase(it->second.get());
        it = cache.byName.erase(it);
    }
}

int32_t SharedBitmapCount() { return static_cast<int32_t>(shared_bitmap_detail::Cache().byName.size()); }

// Pointers handed out earlier are invalid after this, whatever their count.
void ResetSharedBitmaps() {
    shared_bitmap_detail::TCache& cache = shared_bitmap_detail::Cache();
    cache.names.clear();
    cache.byName.clear();
    cache.releases = 0;
}
