/*
 * Reads the file-based sets of opacity masks, blends pairs of them into the animated sets, and
 * turns every mask into the row format used for drawing. Loading and blending work on raw bytes
 * from 0 to 255; quantising comes last and overwrites the same buffers. The table owns the masks,
 * and an empty slot means there is none, which the later stages pass over.
 */
#include "view/terrain/terrain_masks.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"

#include <cstdio>
#include <cstring>
#include <new>

void TransitionMaskName(int32_t set, int32_t mask, char out[64]) {
    // Bits go out highest first: set 2 with mask 6 (binary 0110) gives "c0110".
    std::snprintf(out, 64, "assets/terrain/transitions/%c%d%d%d%d.bmp", 'a' + set, mask >> 3 & 1, mask >> 2 & 1,
                  mask >> 1 & 1, mask & 1);
}

namespace terrain_masks_detail {

std::unique_ptr<TZRTransitionMask> LoadMaskFile(const char* name) {
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmapPath(name, &err, false));
    if (!bitmap || bitmap->BitsPerPixel() != 8 || bitmap->Width() < kMaskMinWidth || bitmap->Height() < kMaskMinHeight)
        return nullptr;
    uint8_t* base = bitmap->Lock();
    if (!base) return nullptr;
    auto mask = std::make_unique<TZRTransitionMask>();
    mask->width = bitmap->Width();
    mask->height = bitmap->Height();
    mask->pixels.resize(static_cast<size_t>(mask->width) * mask->height);
    for (int32_t y = 0; y < mask->height; ++y) std::memcpy(mask->Row(y), bitmap->AddressIn(base, 0, y), mask->width);
    bitmap->Unlock();
    return mask;
}

}  // namespace terrain_masks_detail

int32_t LoadTransitionMasks(TZRMaskTable& masks) {
    using terrain_masks_detail::LoadMaskFile;
    for (auto& set : masks)
        for (auto& m : set) m.reset();
    int32_t missing = 0;
    char name[64];
    for (int32_t set = 0; set < 4; ++set)
        for (int32_t i = 1; i <= 14; ++i) {
            TransitionMaskName(set, i, name);
            masks[set][i] = LoadMaskFile(name);
            missing += masks[set][i] == nullptr;
        }
    // Blending must precede quantising, because BlendMaskPixel compares against the raw 0 to 255
    // scale.
    BlendTransitionMasks(masks, 0, 2, 4, 14, 1);
    BlendTransitionMasks(masks, 1, 3, 5, 14, 1);
    for (auto& set : masks)
        for (auto& m : set)
            if (m) QuantizeTransitionMask(*m);
    return missing;
}

// k climbs to half the steps and falls again, so the weight m runs from 0 to 1 and back. Only
// three bands of t give a nonzero result. With g = f = 200 and 14 steps, step 0 has t = 216 and
// returns 88; step 7 has t = 184 and returns 152.
uint8_t BlendMaskPixel(uint8_t g, uint8_t f, int32_t j, int32_t steps) {
    if (g < 16 || f < 96 || g > 240 || f > 240) return 0;
    const int32_t half = steps / 2;
    const int32_t k = j <= half ? j : steps - j;
    const float m = static_cast<float>(k) / (static_cast<float>(steps) * 0.5f);
    const float t = (1.0f - 0.8333333f * m) * g + 0.8333333f * m * f - 32.0f * (m - 0.5f);
    if (t > 208 && t < 224) return static_cast<uint8_t>(t - 128);
    if (t > 160 && t < 192) return static_cast<uint8_t>(t - 32);
    if (t > 128 && t < 144) return static_cast<uint8_t>(t - 64);
    return 0;
}

ErrName BlendTransitionMasks(TZRMaskTable& masks, int32_t a, int32_t b, int32_t target, int32_t steps, int32_t mode) {
    if (mode != 1 || a < 0 || b < 0 || a >= kMaskSets || b >= kMaskSets || target < 0) return nullptr;
    for (int32_t i = 1; i <= 14; ++i) {
        // These are plain pointers into the table, and storing a result below frees the slot's old
        // mask, so the target sets must not include a or b.
        const TZRTransitionMask* g = masks[a][i].get();
        const TZRTransitionMask* f = masks[b][i].get();
        if (!g || !f || f->width != g->width || f->height != g->height) continue;
        for (int32_t j = 0; j < steps && target + 2 * j < kMaskSets; ++j) {
            std::unique_ptr<TZRTransitionMask> out(new (std::nothrow) TZRTransitionMask);
            if (!out) return ERR_ALLOCFAIL;
            out->width = g->width;
            out->height = g->height;
            try {
                out->pixels.resize(g->pixels.size());
            } catch (const std::bad_alloc&) {
                return ERR_ALLOCFAIL;
            }
            for (size_t p = 0; p < g->pixels.size(); ++p) out->pixels[p] = BlendMaskPixel(g->pixels[p], f->pixels[p], j, steps);
            masks[target + 2 * j][i] = std::move(out);
        }
    }
    return nullptr;
}

void QuantizeTransitionMask(TZRTransitionMask& mask) {
    for (int32_t y = 0; y < mask.height; ++y) {
        uint8_t* row = mask.Row(y);
        bool allLow = true, allHigh = true;
        for (int32_t x = 0; x < mask.width; ++x) {
            // Tested before the shift replaces the byte. The limits match it: 7 >> 3 is 0 and 248
            // >> 3 is 31. A second run would shift the markers too, turning 128 into 16.
            allLow &= row[x] < 8;
            allHigh &= row[x] > 247;
            row[x] = static_cast<uint8_t>(row[x] >> 3);
        }
        if (allLow) std::memset(row, kMaskRowClear, mask.width);
        else if (allHigh) std::memset(row, kMaskRowSolid, mask.width);
    }
}
