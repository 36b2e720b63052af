/*
 * Loads a terrain type's picture, either as plain 5-5-5 pixels or as an index map with a codebook,
 * and copies wrapped runs of a row out of it. Loading fills a fresh texture, checks its shape,
 * works out the average colour and hands the texture to the type only at the end. CopyRow relies
 * on those shape checks and does none of its own. The same loader is offered to the world through
 * a port.
 */
#include "view/terrain/terrain_texture.h"

#include "engine/graphics/bitmap.h"
#include "game/map/terrain_type.h"
#include "game/world/world.h"
#include "view/bitmap_helpers.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The starting column must lie within the width, since only the run's end is wrapped. For a bitmap
// 64 wide, column 60 and count 10 copy 4 pixels, then 6 from column 0.
void TZRTerrainTexture::CopyRow(int32_t row, int32_t column, int32_t count, uint16_t* out) const {
    if (kind == 0) {
        const uint16_t* src = pixels.data() + static_cast<size_t>(row) * width;
        while (count > 0) {
            const int32_t n = std::min(count, width - column);
            std::memcpy(out, src + column, static_cast<size_t>(n) * 2);
            out += n;
            count -= n;
            column = 0;
        }
        return;
    }
    const int32_t columns = vq.indexColumns;
    int32_t c = column / 4;
    const uint8_t* idx = vq.indices.data() + static_cast<size_t>(row) * columns * vq.bytesPerIndex;
    for (int32_t i = 0; i < count; i += 4) {
        // Two-byte indices are stored low byte first. Each code names four pixels lying side by
        // side in one row, so index rows and pixel rows correspond one to one.
        const uint32_t code = vq.bytesPerIndex == 1 ? idx[c] : static_cast<uint32_t>(idx[2 * c] | idx[2 * c + 1] << 8);
        const uint16_t* block = vq.codebook.data() + static_cast<size_t>(code) * 4;
        // The last block may be cut short: a count of 10 copies 4, 4 and 2 pixels, never writing
        // past the end of out.
        const int32_t n = std::min(4, count - i);
        std::memcpy(out + i, block, static_cast<size_t>(n) * 2);
        if (++c == columns) c = 0;
    }
}

namespace terrain_texture_detail {

uint16_t Pack555(uint64_t r, uint64_t g, uint64_t b) {
    return static_cast<uint16_t>((r & 31) << 10 | (g & 31) << 5 | (b & 31));
}

}  // namespace terrain_texture_detail

ErrName LoadTerrainTexture(CZRTerrainType& type, const char* name) {
    using terrain_texture_detail::Pack555;
    // Cleared first so that every early return leaves the type without a texture rather than with
    // the previous one.
    type.texture.reset();
    type.rowsPerFrame = 0;
    auto t = std::make_shared<TZRTerrainTexture>();
    t->kind = type.kind;
    if (type.kind == CZRTerrainType::kVQ) {
        if (ErrName err = LoadVQImage(name, &t->vq)) return err;
        // Drawing reads whole blocks of four: a picture width that is not a whole number of
        // blocks would read past a row of the index map.
        if (t->vq.width % 4 != 0 || t->vq.indexColumns * 4 != t->vq.width || t->vq.indexRows != t->vq.height)
            return ERR_INVALIDFORMAT;
        t->width = t->vq.width;
        t->height = t->vq.height;
        // Each code's count in the index map, then the four pixels of each code weighted by it.
        std::vector<uint64_t> counts(static_cast<size_t>(t->vq.entries), 0);
        const int64_t n = int64_t{t->vq.indexColumns} * t->vq.indexRows;
        for (int32_t y = 0; y < t->vq.indexRows; ++y)
            for (int32_t x = 0; x < t->vq.indexColumns; ++x) ++counts[t->vq.IndexAt(x, y)];
        uint64_t r = 0, g = 0, b = 0;
        // Weighting each codebook pixel by its code's count gives the same sums as visiting every
        // picture pixel. The divisor is 4 * n because each of the n indices stands for four
        // pixels.
        for (size_t code = 0; code < counts.size(); ++code)
            for (int k = 0; k < 4; ++k) {
                const uint16_t p = t->vq.codebook[code * 4 + k];
                r += counts[code] * (p >> 10 & 31), g += counts[code] * (p >> 5 & 31), b += counts[code] * (p & 31);
            }
        const uint64_t d = static_cast<uint64_t>(4 * n);
        type.averageColor = d ? Pack555(r / d, g / d, b / d) : 0;
    } else {
        ErrName err = nullptr;
        std::unique_ptr<CBitmap> bitmap(LoadBitmap16(name, &err));
        if (!bitmap) return err ? err : ERR_FILENOTFOUND;
        t->width = bitmap->Width();
        t->height = bitmap->Height();
        if (t->width % 4 != 0) return ERR_INVALIDFORMAT;
        t->pixels.resize(static_cast<size_t>(t->width) * t->height);
        uint8_t* base = bitmap->Lock();
        if (!base) return ERR_ALLOCFAIL;
        uint64_t r = 0, g = 0, b = 0;
        for (int32_t y = 0; y < t->height; ++y) {
            std::memcpy(&t->pixels[static_cast<size_t>(y) * t->width], bitmap->AddressIn(base, 0, y),
                        static_cast<size_t>(t->width) * 2);
            for (int32_t x = 0; x < t->width; ++x) {
                const uint16_t p = t->pixels[static_cast<size_t>(y) * t->width + x];
                r += p >> 10 & 31, g += p >> 5 & 31, b += p & 31;
            }
        }
        bitmap->Unlock();
        const uint64_t d = static_cast<uint64_t>(t->width) * t->height;
        type.averageColor = Pack555(r / d, g / d, b / d);
    }
    // Having at least as many rows as frames keeps rowsPerFrame from becoming 0. The division
    // truncates: 130 rows in 4 frames give 32 each, and the last two rows belong to no frame.
    if (t->width < 4 || t->height < type.frames) return ERR_INVALIDFORMAT;
    type.rowsPerFrame = t->height / type.frames;
    type.texture = std::move(t);
    return nullptr;
}

namespace terrain_texture_detail {
// One object, created on first use and kept until the program ends, so installing and removing
// pass the port the same address.
CZRTerrainArt& ProgramTerrainArt() {
    static CZRTerrainArt s_Art;
    return s_Art;
}
}  // namespace terrain_texture_detail

void InstallTerrainArt() { GetWorld().Ports().terrainArt.Install(&terrain_texture_detail::ProgramTerrainArt()); }
void RemoveTerrainArt() { GetWorld().Ports().terrainArt.Remove(&terrain_texture_detail::ProgramTerrainArt()); }
