/*
 * Converts colours between RGB and fixed-point HSV, reduces a picture's colours to a small set,
 * and dithers 24-bit rows to 5-5-5. For the reduction, a histogram function locks the bitmap,
 * counts its colours and lists them with weighted channels; MedianCut then reorders that list in
 * place so that a box is a contiguous run of it, and ColorsToPalette divides the weights out
 * again. BuildColorShades passes through HSV and back, while BuildDitherMatrix prepares the signed
 * offsets that DitherBlit24To555 adds to pixels. The functions share no mutable state, and a null
 * error return means success.
 */
#include "engine/graphics/colour_quant.h"

#include "engine/graphics/bitmap.h"

#include <algorithm>
#include <memory>
#include <new>

namespace colour_quant_detail {

// The part of the bitmap the rectangle covers; false when nothing is left.
bool ClipToBitmap(CBitmap* bitmap, const TRect16* rect, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    *left = 0;
    *top = 0;
    *right = bitmap->Width() - 1;
    *bottom = bitmap->Height() - 1;
    if (rect) {
        *left = std::max<int32_t>(*left, rect->left);
        *top = std::max<int32_t>(*top, rect->top);
        *right = std::min<int32_t>(*right, rect->right);
        *bottom = std::min<int32_t>(*bottom, rect->bottom);
    }
    // Both edges are inclusive, so a single pixel has left == right, and a bitmap of width 0 gives
    // right = -1 and fails here.
    return *left <= *right && *top <= *bottom;
}

// Unlocks the bitmap when the scope ends.
struct BitmapLock {
    explicit BitmapLock(CBitmap* b) : bitmap(b), base(b->Lock()) {}
    ~BitmapLock() {
        // A null base means the lock failed, so there is nothing to unlock.
        if (base) bitmap->Unlock();
    }
    // A copy would unlock the same bitmap a second time.
    BitmapLock(const BitmapLock&) = delete;
    BitmapLock& operator=(const BitmapLock&) = delete;
    CBitmap* bitmap;
    uint8_t* base;
};

// One exact colour in a bucket's search tree; children are pool indices, -1 for none.
struct TColourNode {
    uint32_t rgb;
    uint32_t count;
    // Smaller rgb values hang on the left, larger ones on the right. Indices stay valid when the
    // pool grows and moves its nodes, where pointers would dangle.
    int32_t left;
    int32_t right;
};

// 2^15, one bucket for each value of a 5-5-5 pixel; both histogram functions index by it.
constexpr uint32_t kBuckets = 32768;
constexpr size_t kFirstNodes = 1024;

// Recomputes the extents from the entries themselves. The box must hold at least one entry,
// because the first one seeds the minima and maxima.
void MeasureBox(TCutBox* box, const THistEntry* entries) {
    const THistEntry* e = entries + box->first;
    box->minRed = box->maxRed = e->red2;
    box->minGreen = box->maxGreen = e->green3;
    box->minBlue = box->maxBlue = e->blue;
    for (uint32_t i = 1; i < box->count; ++i) {
        const THistEntry& c = e[i];
        box->minRed = std::min(box->minRed, c.red2);
        box->maxRed = std::max(box->maxRed, c.red2);
        box->minGreen = std::min(box->minGreen, c.green3);
        box->maxGreen = std::max(box->maxGreen, c.green3);
        box->minBlue = std::min(box->minBlue, c.blue);
        box->maxBlue = std::max(box->maxBlue, c.blue);
    }
    const uint32_t r = box->maxRed - box->minRed, g = box->maxGreen - box->minGreen, b = box->maxBlue - box->minBlue;
    // Zero exactly when the entries share one weighted colour, which marks the box as impossible
    // to split. The largest 8-bit extents, 510, 765 and 255, give 910350, far within 32 bits.
    box->diagonal = r * r + g * g + b * b;
}

uint16_t Channel(const THistEntry& e, int axis) { return axis == 0 ? e.red2 : axis == 1 ? e.green3 : e.blue; }

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

}  // namespace colour_quant_detail

void RgbToHsv(THsv* out, const TColor& c) {
    const int32_t r = c.red, g = c.green, b = c.blue;
    const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int32_t delta = mx - mn;
    out->value = static_cast<uint16_t>(mx * 16);
    // Black has mx = 0 and would divide by zero. For other colours delta >= 1 gives at least 4096
    // / 255 = 16, so saturation is 0 only when delta is 0, and the return below also protects the
    // hue divisions.
    out->saturation = mx ? static_cast<uint16_t>(delta * kHsvFull / mx) : 0;
    if (out->saturation == 0) {
        out->hue = kHueUndefined;
        return;
    }
    int32_t hue;
    if (r == mx) {
        // The offset from the sector's main colour runs from -682 to 682. For (200, 100, 50),
        // delta is 150 and the hue is 50 * 682 / 150 = 227, with saturation 3072 and value 3200.
        hue = (g - b) * kHueSector / delta;
        // Reds leaning to blue come out negative and wrap to the top of the circle. With g - b =
        // -1 and delta 255 the quotient is -2, so the hue becomes 4094, past the six sectors;
        // HSVToRGB has to accept such hues.
        if (g < b) hue += kHsvFull;
    } else if (g == mx) {
        hue = (b - r) * kHueSector / delta + 2 * kHueSector;
    } else {
        hue = (r - g) * kHueSector / delta + 4 * kHueSector;
    }
    out->hue = static_cast<uint16_t>(hue);
}

void HSVToRGB(TColor* out, const THsv& hsv) {
    using colour_quant_detail::ClampByte;
    out->reserved = 0;
    const int32_t value = hsv.value;
    // Tested before the hue is used, since greys carry kHueUndefined there.
    if (hsv.saturation == 0) {
        out->red = out->green = out->blue = ClampByte(value >> 4);
        return;
    }
    const int32_t s = hsv.saturation;
    int32_t sector = hsv.hue / kHueSector;
    // 4092..4095 lie past the sixth sector; they are red, as sector 0.
    if (sector >= 6) sector = 0;
    // Saturation scaled by the position inside the sector; q falls with it and t rises with it,
    // which gives the blend between neighbouring main colours.
    const int32_t f = s * (hsv.hue % kHueSector) / kHueSector;
    const uint8_t v = ClampByte(value >> 4);
    // The shift by 16 removes the 12 bits of the saturation scale and the 4 bits of the value
    // scale. Hue 227, saturation 3072, value 3200 give v = 200, p = 50 and t = 99, so a round trip
    // from (200, 100, 50) may lose a step to truncation.
    const uint8_t p = ClampByte((kHsvFull - s) * value >> 16);
    const uint8_t q = ClampByte((kHsvFull - f) * value >> 16);
    const uint8_t t = ClampByte((kHsvFull - s + f) * value >> 16);
    uint8_t r, g, b;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    out->red = r;
    out->green = g;
    out->blue = b;
}

void BuildColorShades(uint16_t colour, uint16_t out[kColorShadeCount]) {
    // Five bits widen by a plain shift, so the brightest channel is 248, not 255.
    const TColor wide{static_cast<uint8_t>((colour & 31) << 3), static_cast<uint8_t>(((colour >> 5) & 31) << 3),
                      static_cast<uint8_t>(((colour >> 10) & 31) << 3), 0};
    THsv hsv;
    RgbToHsv(&hsv, wide);
    for (int32_t v = 0; v < 8; ++v)
        for (int32_t s = 0; s < 8; ++s) {
            THsv shade = hsv;
            // A grey keeps saturation 0 at each step, so its undefined hue is never used. The
            // factors run from 256 for s = 0 through 790 for s = 1 to 4000 for s = 7.
            shade.saturation = static_cast<uint16_t>((256 + 3744 * s / 7) * int32_t{hsv.saturation} / kHsvFull);
            shade.value = static_cast<uint16_t>((256 + 3744 * v / 7) * int32_t{hsv.value} / kHsvFull);
            TColor c;
            HSVToRGB(&c, shade);
            out[v * 8 + s] = ColorTo555(c);
        }
}

ErrName BuildHistogram16(std::vector<THistEntry>* out, CBitmap* bitmap, const TRect16* rect) {
    using namespace colour_quant_detail;
    out->clear();
    if (!bitmap || !bitmap->PixelsHandle()) return ERR_UNKNOWN;
    // Reading another type as 16-bit pixels would walk past the rows.
    if (bitmap->BitsPerPixel() != 16) return ERR_NOTIMPL;
    int32_t left, top, right, bottom;
    if (!ClipToBitmap(bitmap, rect, &left, &top, &right, &bottom)) return ERR_UNKNOWN;
    // The trailing parentheses zero the counters; the list below relies on unused colours staying
    // at 0.
    std::unique_ptr<uint32_t[]> counts(new (std::nothrow) uint32_t[kBuckets]());
    if (!counts) return ERR_ALLOCFAIL;
    {
        BitmapLock lock(bitmap);
        if (!lock.base) return ERR_LOCKFAIL;
        for (int32_t y = top; y <= bottom; ++y) {
            const uint8_t* p = bitmap->AddressIn(lock.base, left, y);
            // Pixels are read low byte first, and the mask drops the top bit, so two pixels that
            // differ only there count as one colour.
            for (int32_t x = left; x <= right; ++x, p += 2) ++counts[(p[0] | p[1] << 8) & 0x7FFF];
        }
    }
    try {
        for (uint32_t i = 0; i < kBuckets; ++i) {
            if (!counts[i]) continue;
            THistEntry e;
            // Widening from 5 to 8 bits (x 8) and the channel weight are done in one factor: 8 x
            // 2, 8 x 3 and 8 x 1. Pixel value 0x7FFF becomes 496, 744, 248.
            e.red2 = static_cast<uint16_t>((i >> 10) * 16);
            e.green3 = static_cast<uint16_t>(((i >> 5) & 31) * 24);
            e.blue = static_cast<uint16_t>((i & 31) * 8);
            e.count = counts[i];
            out->push_back(e);
        }
    } catch (const std::bad_alloc&) {
        // A partial list must not reach the caller, so failure leaves it empty.
        out->clear();
        return ERR_ALLOCFAIL;
    }
    return nullptr;
}

ErrName BuildHistogram24(std::vector<THistEntry>* out, CBitmap* bitmap, const TRect16* rect) {
    using namespace colour_quant_detail;
    out->clear();
    if (!bitmap) return ERR_UNKNOWN;
    if (bitmap->Type() != PIXEL_RGB24 && bitmap->Type() != PIXEL_RGB32) return ERR_NOTIMPL;
    if (!bitmap->PixelsHandle()) return ERR_UNKNOWN;
    int32_t left, top, right, bottom;
    if (!ClipToBitmap(bitmap, rect, &left, &top, &right, &bottom)) return ERR_UNKNOWN;
    const int step = bitmap->BytesPerPixel();
    try {
        // Each bucket (top five bits per channel) is a search tree of exact colours; the pool
        // keeps the nodes in the order their colours were first seen.
        std::vector<int32_t> heads(kBuckets, -1);
        std::vector<TColourNode> pool;
        pool.reserve(kFirstNodes);
        {
            BitmapLock lock(bitmap);
            if (!lock.base) return ERR_LOCKFAIL;
            for (int32_t y = top; y <= bottom; ++y) {
                const uint8_t* p = bitmap->AddressIn(lock.base, left, y);
                for (int32_t x = left; x <= right; ++x, p += step) {
                    // Bytes lie blue, green, red in memory; a fourth byte in 32-bit pixels is
                    // skipped by the step and does not separate colours.
                    const uint32_t rgb = p[0] | p[1] << 8 | uint32_t{p[2]} << 16;
                    // 0xFF8000 falls in bucket 31 << 10 | 16 << 5 = 32256, and so does 0xFF8107;
                    // the tree then tells them apart.
                    const uint32_t bucket = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
                    int32_t parent = -1, node = heads[bucket];
                    bool goLeft = false;
                    // Ends at the matching node or at an empty link. In the second case parent and
                    // goLeft remember where the new node has to be attached.
                    while (node >= 0 && pool[static_cast<size_t>(node)].rgb != rgb) {
                        const TColourNode& n = pool[static_cast<size_t>(node)];
                        parent = node;
                        goLeft = rgb < n.rgb;
                        node = goLeft ? n.left : n.right;
                    }
                    if (node >= 0) {
                        ++pool[static_cast<size_t>(node)].count;
                        continue;
                    }
                    const auto added = static_cast<int32_t>(pool.size());
                    // This may move the pool, so the links are set afterwards through indices and
                    // no node reference is held across it.
                    pool.push_back(TColourNode{rgb, 1, -1, -1});
                    if (parent < 0) heads[bucket] = added;
                    else if (goLeft) pool[static_cast<size_t>(parent)].left = added;
                    else pool[static_cast<size_t>(parent)].right = added;
                }
            }
        }
        if (pool.empty()) return ERR_UNKNOWN;
        out->reserve(pool.size());
        for (size_t i = pool.size(); i-- > 0;) {
            const TColourNode& n = pool[i];
            THistEntry e;
            e.red2 = static_cast<uint16_t>(((n.rgb >> 16) & 0xFF) * 2);
            e.green3 = static_cast<uint16_t>(((n.rgb >> 8) & 0xFF) * 3);
            e.blue = static_cast<uint16_t>(n.rgb & 0xFF);
            e.count = n.count;
            out->push_back(e);
        }
    } catch (const std::bad_alloc&) {
        // By now unwinding has already destroyed the lock object, so the bitmap is unlocked even
        // when the pool could not grow.
        out->clear();
        return ERR_ALLOCFAIL;
    }
    return nullptr;
}

int32_t ChooseBoxToSplit(const TCutBox* boxes, int32_t boxCount, int32_t wanted) {
    int32_t best = -1;
    // With 16 wanted, the entry count decides while there are up to 8 boxes and the diagonal from
    // 9 on. The 64-bit product cannot overflow.
    if (int64_t{wanted} >= 2 * int64_t{boxCount}) {
        // Early on, split the crowded boxes so that the colours spread over many boxes.
        for (int32_t i = 0; i < boxCount; ++i) {
            // Here count is the number of distinct entries, not of pixels.
            if (boxes[i].diagonal && (best < 0 || boxes[i].count > boxes[best].count)) best = i;
        }
        return best;
    }
    for (int32_t i = 0; i < boxCount; ++i) {
        if (boxes[i].diagonal && (best < 0 || boxes[i].diagonal > boxes[best].diagonal)) best = i;
    }
    return best;
}

ErrName MedianCut(std::vector<THistEntry>* colours, THistEntry* entries, uint32_t entryCount, int32_t wanted,
                  TChooseBox chooseBox) {
    using namespace colour_quant_detail;
    colours->clear();
    // More boxes than entries is impossible. The cast is safe because entryCount is below a 32-bit
    // signed value here, and zero entries lead to the early return.
    if (int64_t{wanted} > int64_t{entryCount}) wanted = static_cast<int32_t>(entryCount);
    if (wanted < 1 || !entries) return nullptr;
    if (!chooseBox) chooseBox = ChooseBoxToSplit;
    std::vector<TCutBox> boxes;
    try {
        // The loop holds a reference into boxes and both vectors are filled outside the try block;
        // reserving the full size up front means that no later push_back reallocates.
        boxes.reserve(static_cast<size_t>(wanted));
        colours->reserve(static_cast<size_t>(wanted));
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCFAIL;
    }
    TCutBox all;
    all.count = entryCount;
    MeasureBox(&all, entries);
    boxes.push_back(all);
    while (static_cast<int32_t>(boxes.size()) < wanted) {
        const int32_t index = chooseBox(boxes.data(), static_cast<int32_t>(boxes.size()), wanted);
        // A box without extent cannot be cut in two: every entry would stay and the new box
        // would be empty, so splitting ends here.
        if (index < 0 || index >= static_cast<int32_t>(boxes.size()) || boxes[static_cast<size_t>(index)].diagonal == 0)
            break;
        TCutBox& box = boxes[static_cast<size_t>(index)];
        int axis = 0;
        int32_t extent = box.maxRed - box.minRed;
        // On equal extents green beats red, and blue has to be strictly longer than both.
        if (box.maxGreen - box.minGreen >= extent) axis = 1, extent = box.maxGreen - box.minGreen;
        if (box.maxBlue - box.minBlue > extent) axis = 2;
        const uint16_t lo = axis == 0 ? box.minRed : axis == 1 ? box.minGreen : box.minBlue;
        const uint16_t hi = axis == 0 ? box.maxRed : axis == 1 ? box.maxGreen : box.maxBlue;
        // Rounding down keeps cut below hi, so the lowest entry goes to the first part and the
        // highest to the second, and neither is empty. With lo = 10 and hi = 11 the cut is 10.
        const uint16_t cut = static_cast<uint16_t>((lo + hi) / 2);
        THistEntry* begin = entries + box.first;
        // Moves entries only within this box's own run, so the ranges of the other boxes stay
        // valid. Order inside each part is not kept.
        THistEntry* mid = std::partition(begin, begin + box.count,
                                         [axis, cut](const THistEntry& e) { return Channel(e, axis) <= cut; });
        TCutBox upper;
        upper.first = box.first + static_cast<uint32_t>(mid - begin);
        // Needs the old box.count, so it must come before the next line shrinks it.
        upper.count = box.count - static_cast<uint32_t>(mid - begin);
        box.count = static_cast<uint32_t>(mid - begin);
        MeasureBox(&box, entries);
        MeasureBox(&upper, entries);
        boxes.push_back(upper);
    }
    for (const TCutBox& box : boxes) {
        uint64_t total = 0, red = 0, green = 0, blue = 0;
        for (uint32_t i = 0; i < box.count; ++i) {
            const THistEntry& e = entries[box.first + i];
            total += e.count;
            red += uint64_t{e.count} * e.red2;
            green += uint64_t{e.count} * e.green3;
            blue += uint64_t{e.count} * e.blue;
        }
        THistEntry c;
        // Entries whose counts are all 0 would divide by zero; such a box yields colour 0, 0, 0.
        if (total) {
            // Adding half the total rounds to nearest: 3 pixels of 10 and 1 of 20 sum to 50, and
            // (50 + 2) / 4 = 13. The result stays weighted like the input.
            c.red2 = static_cast<uint16_t>((red + total / 2) / total);
            c.green3 = static_cast<uint16_t>((green + total / 2) / total);
            c.blue = static_cast<uint16_t>((blue + total / 2) / total);
        }
        // Held at the 32-bit maximum instead of wrapping.
        c.count = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
        colours->push_back(c);
    }
    return nullptr;
}

ErrName ColorsToPalette(CPalette** out, const THistEntry* colours, uint32_t count) {
    *out = nullptr;
    // Owned here until the final release, so an error on the way frees the palette and leaves *out
    // null.
    std::unique_ptr<CPalette> palette(new (std::nothrow) CPalette());
    if (!palette) return ERR_ALLOCFAIL;
    if (ErrName err = palette->SetSize(count)) return err;
    for (uint32_t i = 0; i < count; ++i) {
        TColor c;
        c.red = static_cast<uint8_t>(std::min(colours[i].red2 >> 1, 255));
        // An averaged green need not be a multiple of 3; the division truncates, so 100 becomes
        // 33.
        c.green = static_cast<uint8_t>(std::min(colours[i].green3 / 3, 255));
        c.blue = static_cast<uint8_t>(std::min<int>(colours[i].blue, 255));
        if (ErrName err = palette->SetEntry(i, &c)) return err;
    }
    *out = palette.release();
    return nullptr;
}

const uint8_t kOrderedDither[kDitherSize * kDitherSize] = {
    0,  48, 12, 60, 3,  51, 15, 63,  //
    32, 16, 44, 28, 35, 19, 47, 31,  //
    8,  56, 4,  52, 11, 59, 7,  55,  //
    40, 24, 36, 20, 43, 27, 39, 23,  //
    2,  50, 14, 62, 1,  49, 13, 61,  //
    34, 18, 46, 30, 33, 17, 45, 29,  //
    10, 58, 6,  54, 9,  57, 5,  53,  //
    42, 26, 38, 22, 41, 25, 37, 21,
};

void BuildDitherMatrix(int8_t matrix[kDitherSize * kDitherSize], int32_t strength) {
    for (int i = 0; i < kDitherSize * kDitherSize; ++i) {
        // Subtracting 32 centres the table around zero and adding 32 before the shift rounds.
        // Strength 16 turns 0 into -480 >> 6 = -8, 32 into 0 and 63 into 528 >> 6 = 8.
        const int64_t v = (int64_t{strength} * (kOrderedDither[i] - 32) + 32) >> 6;
        matrix[i] = static_cast<int8_t>(std::clamp<int64_t>(v, INT8_MIN, INT8_MAX));
    }
}

ErrName DitherBlit24To555(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
                          int32_t height, uint32_t key, const uint8_t* matrix, CPalette* /*srcPalette*/,
                          CPalette* /*dstPalette*/) {
    if (width <= 0 || height <= 0 || !matrix) return ERR_UNKNOWN;
    const auto* m = reinterpret_cast<const int8_t*>(matrix);
    for (int32_t r = 0; r < height; ++r) {
        // The 64-bit product keeps large offsets from overflowing, and a negative pitch steps
        // upwards through memory.
        const uint8_t* s = src + int64_t{r} * srcPitch;
        uint8_t* d = dst + int64_t{r} * dstPitch;
        // The matrix is anchored at the last row and last column of the block and runs backwards
        // from there. In a block 10 rows high, row 0 uses matrix row 1 and row 9 uses matrix row
        // 0.
        const int8_t* row = m + ((height - 1 - r) % kDitherSize) * kDitherSize;
        for (int32_t c = 0; c < width; ++c, s += 3, d += 2) {
            // The key is compared with the undithered source as 0xRRGGBB, so a key above 0xFFFFFF
            // matches no pixel.
            if ((s[0] | s[1] << 8 | uint32_t{s[2]} << 16) == key) continue;
            const int32_t delta = row[(width - 1 - c) % kDitherSize];
            // One offset serves the three channels. Blue 100 alone gives 12 after the shift, but
            // with an offset of 6 it gives 106 >> 3 = 13. Without the clamp, an overflow would
            // spill into the neighbouring bit field.
            const int32_t blue = std::clamp(s[0] + delta, 0, 255);
            const int32_t green = std::clamp(s[1] + delta, 0, 255);
            const int32_t red = std::clamp(s[2] + delta, 0, 255);
            const uint16_t pixel = static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
            // Stored low byte first, the order in which BuildHistogram16 reads pixels; the top bit
            // is 0.
            d[0] = static_cast<uint8_t>(pixel);
            d[1] = static_cast<uint8_t>(pixel >> 8);
        }
    }
    return nullptr;
}
